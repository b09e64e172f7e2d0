// The operator's signature over downloaded programs. Without a key every download is accepted as
// before; with one, a download is accepted only when the detached Ed25519 signature published at
// its address + ".sig" verifies over its bytes. The self-update uses it for the new launcher; the
// game loader is meant to use it for the loader module it downloads.
#pragma once

#include "Common/String.h"

namespace Tivor {

// The key compiled into the program when there is one, else the script's updateKey.
String updateKey();
// True when no key is set, or when the signature at url + ".sig" (3 s limit) verifies over the
// bytes. Refusals are logged with the address.
bool signatureAccepted(StringPtr url, const void* bytes, _dword size);
// The same for a file's bytes.
bool fileSignatureAccepted(StringPtr url, StringPtr path);

} // namespace Tivor
