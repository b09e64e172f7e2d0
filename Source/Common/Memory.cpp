/*
 * Puts a size limit and failure reporting over malloc, and builds reference-counted byte blocks on
 * top of it. A shared block begins with a guard word and a count, and callers hold the address
 * just past them, so the functions that take a buffer step back eight bytes to find its header.
 * The count is a plain word without locking, so threads that share a block must take turns at
 * changing it.
 */
#include "Common/Memory.h"

#include "Common/Log.h"

#include <cstdlib>
#include <cstring>

namespace Tivor {

namespace {
constexpr size_t cMaxAllocation = 0x7FFFFFFE;
constexpr size_t cSharedHeaderSize = 8;

_byte* HeaderOf(const void* buffer) { return const_cast<_byte*>(static_cast<const _byte*>(buffer)) - cSharedHeaderSize; }

// Both header checks; false after an ignored report, and the caller must then leave the block alone.
bool CheckHeader(_byte* realbuffer) {
    // The count is looked at only after the guard matches, since in a foreign block that word
    // means nothing.
    if (!TIVOR_CHECK(( (_dword*) realbuffer )[0] == 0x4642544E))
        return false;
    return TIVOR_CHECK(( (_dword*) realbuffer )[1] >= 1);
}
} // namespace

void* Allocate(size_t bytes) {
    // Refused sizes return quietly; only a failing malloc is logged and asserted.
    if (bytes == 0 || bytes > cMaxAllocation)
        return _null;
    void* pointer = std::malloc(bytes);
    if (pointer == _null) {
        LogFailure(u"[KL] Out of memory");
        TIVOR_ASSERT(pointer != _null);
    }
    return pointer;
}

void Free(void* pointer) {
    if (pointer != _null)
        std::free(pointer);
}

void* CreateBuffer(_dword size) {
    if (size == 0 || size > cMaxAllocation)
        return _null;
    // The eight largest sizes that pass the test above still give null, because the header takes
    // the sum past Allocate's own limit.
    _byte* realbuffer = static_cast<_byte*>(Allocate(cSharedHeaderSize + size));
    if (realbuffer == _null)
        return _null;
    ( (_dword*) realbuffer )[0] = cSharedBufferGuard;
    ( (_dword*) realbuffer )[1] = 1;
    return realbuffer + cSharedHeaderSize;
}

void* CreateBuffer(const void* bytes, _dword size) {
    void* buffer = CreateBuffer(size);
    // Without source bytes the payload stays uninitialised.
    if (buffer != _null && bytes != _null)
        std::memcpy(buffer, bytes, size);
    return buffer;
}

void* AddRef(void* buffer) {
    if (buffer == _null)
        return _null;
    _byte* realbuffer = HeaderOf(buffer);
    if (!CheckHeader(realbuffer))
        return _null;
    ( (_dword*) realbuffer )[1]++;
    return buffer;
}

bool Release(void* buffer) {
    if (buffer == _null)
        return true;
    _byte* realbuffer = HeaderOf(buffer);
    if (!CheckHeader(realbuffer))
        return false;
    if (--( (_dword*) realbuffer )[1] != 0)
        return false;
    // A stale pointer to a freed block must not pass the guard check by chance.
    ( (_dword*) realbuffer )[0] = 0;
    Free(realbuffer);
    return true;
}

_dword ReferenceCount(const void* buffer) {
    if (buffer == _null)
        return 0;
    const _dword* header = reinterpret_cast<const _dword*>(HeaderOf(buffer));
    return header[0] == cSharedBufferGuard ? header[1] : 0;
}

} // namespace Tivor
