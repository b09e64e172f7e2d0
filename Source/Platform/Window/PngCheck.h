// A cheap look at a PNG file without decoding it.
#pragma once

#include "Common/Base.h"

namespace Tivor {

// True when the bytes hold a whole PNG file: the signature, the header chunk first, every chunk
// inside the bytes with a right checksum, image data and the end chunk; width and height (at most
// 32767 each, what a drawing surface takes) come from the header.
bool PngComplete(const void* bytes, _dword size, int* width, int* height);
// Only the signature and the header chunk (its checksum included), at the start of the bytes: for
// files whose whole is known good, read without touching the rest.
bool PngHeader(const void* bytes, _dword size, int* width, int* height);

} // namespace Tivor
