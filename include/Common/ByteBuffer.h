// Bytes with an owned flag, a size and a read cursor.
#pragma once

#include "Common/Base.h"

namespace Tivor {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer() { Reset(); }

    void Reset();
    bool Allocate(_dword size);
    bool Attach(const void* data, _dword size, bool copy);
    bool Append(const void* bytes, _dword count);
    bool Resize(_dword size);
    bool Read(void* destination, _dword count);
    bool Seek(_dword offset);

    bool Owned() const { return mOwned != 0; }
    _dword Size() const { return mSize; }
    _byte* Data() const { return mData; }
    _byte* Cursor() const { return mCursor; }
    _dword Offset() const { return mData ? _dword(mCursor - mData) : 0; }
    _dword Remaining() const { return mSize - Offset(); }
    // Hands the block over to the caller, who frees it with delete[]; the buffer is reset.
    _byte* Detach();

private:
    _dword mOwned = 1;
    _dword mSize = 0;
    _byte* mData = nullptr;
    _byte* mCursor = nullptr;
};

} // namespace Tivor
