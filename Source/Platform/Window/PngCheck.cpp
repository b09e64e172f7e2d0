/*
 * Checks PNG bytes by their structure and checksums alone, without decompressing any pixels. One
 * check reads just the fixed-size start, the other walks chunk by chunk to the end chunk. Both
 * take the picture's size from the header chunk and refuse a side of zero or above the limit.
 */
#include "Platform/Window/PngCheck.h"

#include <zlib.h>

#include <cstring>

namespace Tivor {

namespace {

const _byte cSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr _dword cLargestSide = 32767;

// Each byte is widened before its shift, so a high first byte cannot overflow a signed int. The
// bytes 0, 0, 0, 13 give 13.
_dword BigEndian(const _byte* p) { return _dword(p[0]) << 24 | _dword(p[1]) << 16 | _dword(p[2]) << 8 | p[3]; }

} // namespace

bool PngHeader(const void* bytes, _dword size, int* width, int* height) {
    constexpr _dword cHeaderEnd = sizeof cSignature + 8 + 13 + 4;
    const _byte* p = static_cast<const _byte*>(bytes);
    if (p == nullptr || size < cHeaderEnd || std::memcmp(p, cSignature, sizeof cSignature) != 0)
        return false;
    const _byte* chunk = p + sizeof cSignature;
    // The checksum covers the type and the 13 data bytes, 17 in all, and is stored right behind
    // them at offset 21.
    if (BigEndian(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0 ||
        crc32(0, chunk + 4, 17) != BigEndian(chunk + 21))
        return false;
    _dword w = BigEndian(chunk + 8), h = BigEndian(chunk + 12);
    if (w == 0 || h == 0 || w > cLargestSide || h > cLargestSide)
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

bool PngComplete(const void* bytes, _dword size, int* width, int* height) {
    const _byte* p = static_cast<const _byte*>(bytes);
    if (p == nullptr || size < sizeof cSignature || std::memcmp(p, cSignature, sizeof cSignature) != 0)
        return false;
    _dword at = sizeof cSignature;
    bool header = false, data = false;
    // The offset never passes the size, so this unsigned difference cannot wrap. Twelve bytes are
    // the least a chunk takes: length, type and checksum.
    while (size - at >= 12) {
        _dword length = BigEndian(p + at);
        // Subtracting on the right avoids a wrap: a length of 0xFFFFFFFF added to the offset would
        // look small.
        if (length > size - at - 12)
            return false;
        const _byte* type = p + at + 4;
        if (crc32(0, type, length + 4) != BigEndian(type + 4 + length))
            return false;
        if (!header) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return false;
            _dword w = BigEndian(type + 4), h = BigEndian(type + 8);
            if (w == 0 || h == 0 || w > cLargestSide || h > cLargestSide)
                return false;
            *width = int(w);
            *height = int(h);
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            data = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            // Bytes behind the end chunk are not looked at.
            return data;
        }
        at += 12 + length;
    }
    return false;
}

} // namespace Tivor
