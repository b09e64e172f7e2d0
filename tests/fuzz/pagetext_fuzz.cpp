// What the bridge makes of page values on arbitrary input: a call record (number, then the text as
// UTF-8 or as UTF-16 units) turned into a bounded, well-formed text and its log form.
#include "Platform/PageText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(const std::u16string& text) {
    using namespace Tivor;
    if (text.size() > cPageTextLimit)
        std::abort();
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (low)
            std::abort(); // a low half is only ever read as part of a pair below
        if (high) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                std::abort();
            ++i;
        }
    }
    String line = PageTextForLog(text.data(), text.size());
    for (const char16_t* p = line.Str(); *p; ++p)
        if (*p < 0x20 || *p == 0x2028 || *p == 0x2029)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tivor;
    if (size < 1)
        return 0;
    int call = data[0] % 4;
    const uint8_t* text = data + 1;
    size_t length = size - 1;
    std::u16string fromBytes = PageTextFromUtf8(text, length);
    Check(fromBytes);
    std::u16string units(length / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), text, units.size() * 2);
    std::u16string fromUnits = PageTextFromUnits(units.data(), units.size());
    Check(fromUnits);
    // Repair is stable: a repaired text passes unchanged.
    if (PageTextFromUnits(fromBytes.data(), fromBytes.size()) != fromBytes ||
        PageTextFromUnits(fromUnits.data(), fromUnits.size()) != fromUnits)
        std::abort();
    CallAllowance allowance(2, 1000, 0);
    for (size_t i = 0; i < length && i < 64; ++i)
        allowance.Take(_dword(text[i]) * 7 + _dword(call));
    return 0;
}
