// A cheap look at a PNG file without decoding it.
#pragma once

#include "Common/Base.h"

namespace Tivor {

// True when the bytes hold a whole PNG file: the signature, the header chunk first, every chunk
// inside the bytes with a right checksum, image data and the end chunk; width and height (at most
// 32767 each, what a drawing surface takes) come from the header. Without checksums only the
// chunks' order and lengths are looked at, which reads a few bytes of each chunk.
bool PngComplete(const void* bytes, _dword size, int* width, int* height, bool checksums = true);

} // namespace Tivor
