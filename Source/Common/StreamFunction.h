// A byte stream as a callback, so that the engine core reads and writes files, memory or sockets
// without knowing which.
#pragma once

#include "Common/Base.h"

namespace Tivor {

// Takes (context, buffer, in: room / out: bytes moved) and returns success; a read of 0 bytes
// means the end of the input.
using StreamFunction = bool (*)(void* context, void* buffer, _dword* bytes);

// Exactly count bytes in as many reads as the stream needs; false when it ends or fails first.
inline bool ReadFully(StreamFunction read, void* context, void* buffer, _dword count) {
    _byte* bytes = static_cast<_byte*>(buffer);
    for (_dword got = 0; got < count;) {
        _dword piece = count - got;
        if (!read(context, bytes + got, &piece) || piece == 0 || piece > count - got)
            return false;
        got += piece;
    }
    return true;
}

} // namespace Tivor
