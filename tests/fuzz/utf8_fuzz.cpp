// Engine UTF-8 and ANSI conversions over any bytes, into destinations of every small size.
#include "Common/StringEncoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Tivor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    _dword destinationSize = data[0] % 16; // 0 = no room at all
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    int count = int(size - 1);

    // Exactly sized heap blocks so that any overrun is caught.
    char16_t* wide = destinationSize ? new char16_t[destinationSize] : nullptr;
    bool cut = false;
    _dword n = Utf8ToWide(bytes, count, wide, destinationSize, &cut);
    if (wide && n >= destinationSize)
        std::abort();
    delete[] wide;

    _dword all = 0;
    char16_t* whole = Utf8ToWide(bytes, count, &all);
    if (whole[all] != 0)
        std::abort();

    // Back to bytes: the engine form round-trips what the decoder produced.
    char* narrow = destinationSize ? new char[destinationSize] : nullptr;
    n = WideToUtf8(whole, int(all), narrow, destinationSize, &cut);
    if (narrow && n >= destinationSize)
        std::abort();
    delete[] narrow;

    _dword bytesOut = 0;
    char* encoded = WideToUtf8(whole, int(all), &bytesOut);
    _dword again = 0;
    char16_t* decoded = Utf8ToWide(encoded, int(bytesOut), &again);
    // The encoder stops at a zero unit (C0 80 decodes to one), so compare up to it.
    _dword prefix = 0;
    while (prefix < all && whole[prefix] != 0)
        ++prefix;
    if (again != prefix || std::memcmp(decoded, whole, prefix * sizeof(char16_t)) != 0)
        std::abort();
    delete[] decoded;
    delete[] encoded;

    // The wide view of the raw bytes (any units, lone surrogates included).
    std::vector<char16_t> units((size - 1) / 2 + 1, 0);
    std::memcpy(units.data(), data + 1, ((size - 1) / 2) * 2);
    char* ansi = WideToAnsi(units.data(), int((size - 1) / 2));
    char16_t* back = AnsiToWide(ansi, -1);
    delete[] back;
    delete[] ansi;
    char16_t* fromAnsi = AnsiToWide(bytes, count);
    delete[] fromAnsi;

    delete[] whole;
    return 0;
}
