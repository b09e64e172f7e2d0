/*
 * Finds embedded data by name in a linked list of tables. A new table goes to the head of the
 * list, so a name held by two tables comes from the one registered last. FindResourceData returns
 * a pointer into the table's own data, not a copy.
 */
#include "Platform/Resource.h"

#include <atomic>

namespace Tivor {

// Tables register during static initialisation, before any lookup runs; the head is a constant-
// initialised atomic so that registration order across translation units does not matter.
static std::atomic<ResourceTable*> gTables{nullptr};

void RegisterResourceTable(ResourceTable* table) {
    if (table == nullptr)
        return;
    ResourceTable* head = gTables.load();
    // A failed exchange loads the current head into head, so next is set again before the retry.
    do
        table->next = head;
    while (!gTables.compare_exchange_weak(head, table));
}

// Makes separators and case irrelevant: Img\A.png finds img/a.png.
static char16_t FoldName(char16_t c) {
    if (c == u'\\')
        return u'/';
    return Text::FoldLower(c);
}

static bool SameName(const char16_t* a, const char16_t* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (FoldName(*a) != FoldName(*b))
            return false;
    }
    return *a == *b;
}

static const ResourceEntry* FindEntry(StringPtr name) {
    if (name.IsEmpty())
        return nullptr;
    for (ResourceTable* table = gTables.load(); table != nullptr; table = table->next)
        for (_dword i = 0; i < table->number; ++i)
            if (SameName(table->entries[i].name, name.Str()))
                return &table->entries[i];
    return nullptr;
}

bool FindResourceData(StringPtr name, const _byte** data, _dword* size) {
    const ResourceEntry* entry = FindEntry(name);
    // An entry of size 0 counts as missing here and for LoadResourceData, while ResourceExists
    // still reports it.
    if (entry == nullptr || entry->size == 0)
        return false;
    if (data != nullptr)
        *data = entry->data;
    if (size != nullptr)
        *size = entry->size;
    return true;
}

bool ResourceExists(StringPtr name) { return FindEntry(name) != nullptr; }

bool LoadResourceData(StringPtr name, ByteBuffer& buffer) {
    const _byte* data = nullptr;
    _dword size = 0;
    if (!FindResourceData(name, &data, &size))
        return false;
    return buffer.Attach(data, size, true);
}

} // namespace Tivor
