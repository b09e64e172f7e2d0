// Split over any UTF-16 text with separator and trim sets taken from the input.
#include "Common/Path.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Tivor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t divisionLength = data[0] % 4 + 1;
    size_t trimLength = data[1] % 4;
    data += 2;
    size -= 2;
    std::vector<char16_t> units(size / 2 + 1, 0);
    std::memcpy(units.data(), data, (size / 2) * 2);
    // Separator and trim sets: the first units of the text (zero units are ends).
    char16_t division[5] = {};
    char16_t trim[5] = {};
    for (size_t i = 0; i < divisionLength && i < size / 2; ++i)
        division[i] = units[i] ? units[i] : u',';
    if (division[0] == 0)
        division[0] = u',';
    for (size_t i = 0; i < trimLength && i < size / 2; ++i)
        trim[i] = units[size / 2 - 1 - i] ? units[size / 2 - 1 - i] : u' ';

    Array<String> pieces;
    _dword n = Split(units.data(), pieces, division, trim);
    if (n != pieces.Number() || n == 0)
        __builtin_trap();
    _dword total = 0;
    for (auto& piece : pieces)
        total += piece.Length();
    if (total > size / 2)
        __builtin_trap();
    return 0;
}
