// The JSON tree reader on arbitrary bytes: parse, walk every node without recursion, read every
// value in both text forms.
#include "Common/Json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tivor;
    JsonTree tree;
    if (tree.Parse(reinterpret_cast<const char*>(data), _dword(size)) != JsonOk)
        return 0;
    const JsonNode* node = tree.Root();
    while (node != nullptr) {
        JsonPlainText(node);
        JsonDecodedText(node);
        if (node->name != nullptr)
            JsonDecodedText(node->name, node->nameLength);
        if (node->firstChild != nullptr) {
            node = node->firstChild;
            continue;
        }
        while (node != nullptr && node->next == nullptr)
            node = node->parent;
        if (node != nullptr)
            node = node->next;
    }
    return 0;
}
