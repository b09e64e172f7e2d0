/*
 * Holds a block of bytes with a size and a read cursor, and either owns the block or only points
 * at memory held elsewhere, as mOwned tells. Append and Resize build the new block before
 * releasing the old one, so a failed allocation leaves the contents as they were, while Allocate
 * and Attach drop the old contents first. Read and Seek refuse to move the cursor past the end.
 */
#include "Common/ByteBuffer.h"

#include <cstring>
#include <new>
#include <utility>

namespace Tivor {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        // Emptying this buffer first means the swaps leave other empty, so the two never share a
        // block.
        Reset();
        std::swap(mOwned, other.mOwned);
        std::swap(mSize, other.mSize);
        std::swap(mData, other.mData);
        std::swap(mCursor, other.mCursor);
    }
    return *this;
}

void ByteBuffer::Reset() {
    if (mOwned)
        delete[] mData;
    mOwned = 1;
    mSize = 0;
    mData = nullptr;
    mCursor = nullptr;
}

bool ByteBuffer::Allocate(_dword size) {
    Reset();
    if (size == 0)
        return true;
    mData = new (std::nothrow) _byte[size];
    if (mData == nullptr)
        return false;
    mSize = size;
    mCursor = mData;
    return true;
}

bool ByteBuffer::Attach(const void* data, _dword size, bool copy) {
    Reset();
    if (size == 0 || data == nullptr)
        return true;
    if (copy) {
        if (!Allocate(size))
            return false;
        std::memcpy(mData, data, size);
        return true;
    }
    // The memory is borrowed: the caller must keep it alive until a later Append or change of size
    // replaces it with an owned copy.
    mOwned = 0;
    mData = static_cast<_byte*>(const_cast<void*>(data));
    mSize = size;
    mCursor = mData;
    return true;
}

bool ByteBuffer::Append(const void* bytes, _dword count) {
    if (count == 0)
        return true;
    if (mSize > 0xFFFFFFFFu - count)
        return false;
    _byte* block = new (std::nothrow) _byte[mSize + count];
    if (block == nullptr)
        return false;
    _dword offset = Offset();
    if (mSize)
        std::memcpy(block, mData, mSize);
    // The old block is still alive here, so bytes may point into this buffer itself.
    std::memcpy(block + mSize, bytes, count);
    if (mOwned)
        delete[] mData;
    mOwned = 1;
    mData = block;
    mSize += count;
    mCursor = mData + offset;
    return true;
}

bool ByteBuffer::Resize(_dword size) {
    if (size == mSize)
        return true;
    if (size == 0) {
        Reset();
        return true;
    }
    _byte* block = new (std::nothrow) _byte[size];
    if (block == nullptr)
        return false;
    _dword offset = Offset();
    if (mSize)
        std::memcpy(block, mData, mSize < size ? mSize : size);
    if (mOwned)
        delete[] mData;
    mOwned = 1;
    mData = block;
    mSize = size;
    // Shrinking pulls the cursor back to the new end: offset 10 resized to 4 becomes 4.
    mCursor = mData + (offset < size ? offset : size);
    return true;
}

bool ByteBuffer::Read(void* destination, _dword count) {
    if (Remaining() < count)
        return false;
    if (count)
        std::memcpy(destination, mCursor, count);
    mCursor += count;
    return true;
}

bool ByteBuffer::Seek(_dword offset) {
    if (offset > mSize)
        return false;
    mCursor = mData + offset;
    return true;
}

_byte* ByteBuffer::Detach() {
    _byte* data = mData;
    if (!mOwned && mSize) {
        data = new _byte[mSize];
        std::memcpy(data, mData, mSize);
    }
    // Keeps Reset from deleting the block that now belongs to the caller.
    mOwned = 0;
    Reset();
    return data;
}

} // namespace Tivor
