// Named blobs compiled into the program (skin images, the launcher script, the loader).
// Names match without regard to letter case, and '\' and '/' match each other.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"

namespace Tivor {

struct ResourceEntry {
    const char16_t* name;
    const _byte* data;
    _dword size;
};

// One build-generated table; registered by a static object in the generated source.
struct ResourceTable {
    const ResourceEntry* entries;
    _dword number;
    ResourceTable* next; // set by the registration
};

void RegisterResourceTable(ResourceTable* table);

// The bytes of a resource without copying; false for an empty name, a missing or empty resource.
bool FindResourceData(StringPtr name, const _byte** data, _dword* size);
// True when a resource of the name is embedded, even an empty one.
bool ResourceExists(StringPtr name);
// A copy of a resource's bytes in the buffer.
bool LoadResourceData(StringPtr name, ByteBuffer& buffer);

} // namespace Tivor
