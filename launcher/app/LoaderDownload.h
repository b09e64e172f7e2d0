// The game module's file: the local one or the verified copy in the cache folder, and its download
// over the CDN addresses.
#pragma once

#include "Common/Base.h"
#include "Common/String.h"

namespace Tivor {

struct LoaderState;
// The host of an address: its first non-empty "/"-separated element that does not start with
// "http", trimmed of blanks and tabs; empty when there is none.
String AddressHost(StringPtr address);
// The address the download uses for the current CDN index.
String LoaderDownloadAddress(const LoaderState& loader);
// Starts (or restarts) the download of the source's address.
void StartLoaderDownload(LoaderState& loader);
// Stops and frees the running download.
void StopLoaderDownload(LoaderState& loader);
// Updates the stall clock for the progress at now; true when the progress has stood still for
// more than 5000 ms (the caller then moves to the next CDN entry).
bool LoaderStallTimedOut(LoaderState& loader, float progress, _dword now);
// Moves to the next CDN entry (wrapping to the address's own host) and restarts the download.
void AdvanceLoaderCdn(LoaderState& loader);
// The idle ready check: true once the downloaded module is verified and written to loaderFile.
bool LoaderDownloadReady(LoaderState& loader);
// The loader start's file check: a local loader, or loaderFile present with the right digest.
bool LoaderFileReady(LoaderState& loader);
// The check right before loading: loaderFile has the source's digest and, for a downloaded module
// under the operator's key, a valid signature beside it ("<file>.sig"). Refusals are logged.
bool LoaderFileTrusted(const LoaderState& loader);
// The bound of the module's transfer and of what it unpacks to: the size the page announces in
// megabytes, at most cModuleCeilingMb (0 or less: the ceiling).
_qword moduleDownloadLimit(int announcedMb);

} // namespace Tivor
