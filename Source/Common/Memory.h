// The engine heap (Allocate/Free, declared with String) and reference-counted shared byte buffers.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Guard word in front of every shared buffer ("NTBF" read as a little-endian word).
inline constexpr _dword cSharedBufferGuard = 0x4642544E;

// A block of 8 + size bytes (guard, count = 1, payload); the caller sees the payload address.
// Null for size 0 or more than 0x7FFFFFFE.
void* CreateBuffer(_dword size);
void* CreateBuffer(const void* bytes, _dword size);
// Takes one more reference; null stays null, and so does a block that fails its header check.
void* AddRef(void* buffer);
// Drops one reference; true when the block was freed (or the pointer was null).
bool Release(void* buffer);
// The current reference count, 0 for null or a damaged block (for diagnostics and tests).
_dword ReferenceCount(const void* buffer);

} // namespace Tivor
