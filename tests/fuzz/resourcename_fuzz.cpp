// Resource-name and path helpers over any UTF-16 text.
#include "Common/Path.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Tivor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The extra unit stays zero and ends the text, even for empty input. With 5 bytes, two units
    // are copied and the odd byte is dropped.
    std::vector<char16_t> units(size / 2 + 1, 0);
    std::memcpy(units.data(), data, (size / 2) * 2);
    // Mostly path characters, so that the interesting branches are reached.
    static const char16_t alphabet[] = u"\\/:.aB.\\.:/hH:tTp";
    // The modulus is the alphabet's length without its closing zero: 0xF000 % 17 is 2, which picks
    // a colon.
    for (size_t i = 0; i < size / 2; ++i)
        if (units[i] >= 0xF000)
            units[i] = alphabet[units[i] % 17];
    StringPtr text(units.data());
    _dword length = text.Length();

    String name = ResourceName(text);
    if (name.Length() > length)
        __builtin_trap();
    // Canonical names stay canonical.
    if (!name.StartsWith(u'.') && !name.StartsWith(u"http://") && ResourceName(name) != name)
        __builtin_trap();
    // Half never exceeds the length, so the offset stays inside the text: 5 units split into 2 and
    // 3.
    size_t half = length / 2;
    String directory(text, int(half));
    JoinResourceName(directory, text + _dword(half));
    GetFileName(text, false, false);
    GetFileName(text, false, true);
    GetDirectory(text, true);
    GetDirectory(text, false);
    GetExtension(text);
    RemoveExtension(text);
    NormalisePath(text);
    IsAbsolutePath(text);
    return 0;
}
