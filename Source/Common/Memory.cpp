#include "Common/Log.h"

#include <cstdlib>

namespace Tivor {

void* Allocate(size_t bytes) {
    if (bytes == 0 || bytes > 0x7FFFFFFE)
        return nullptr;
    void* pointer = std::malloc(bytes);
    TIVOR_ASSERT(pointer != _null);
    return pointer;
}

void Free(void* pointer) { std::free(pointer); }

} // namespace Tivor
