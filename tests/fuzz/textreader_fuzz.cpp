// A text reader over any bytes: every read call, in an order picked by the input, and INI lookups.
#include "Common/TextReader.h"

#include <cstdint>
#include <cstring>

using namespace Tivor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint8_t script = data[0];
    uint8_t flags = data[1];
    data += 2;
    size -= 2;

    TextReader reader;
    // Not copied: an exactly sized view, so any read past the end is caught.
    uint8_t* block = new uint8_t[size ? size : 1];
    std::memcpy(block, data, size);
    reader.Attach(block, _dword(size), false);
    reader.SetOneLine(flags & 1);
    if (flags & 2)
        reader.SetSeparators(u"=\u3001");

    String out;
    for (int step = 0; step < 64; ++step) {
        switch ((script + step * (flags | 1)) % 8) {
        case 0: reader.ReadLine(out); break;
        case 1: reader.ReadWord(out); break;
        case 2: reader.ReadWordInLine(out); break;
        case 3: reader.AtEnd(); break;
        case 4: reader.NextLine(); break;
        case 5: reader.Buffer().Seek(_dword(step * 3) % (_dword(size) + 1)); break;
        case 6: reader.GetIniValue(u"net", u"port", out); break;
        default: reader.ReadRest(out); break;
        }
        if (out.Length() > size)
            __builtin_trap();
    }
    while (reader.ReadWord(out)) {
    }
    reader.Rewind();
    while (reader.ReadLine(out)) {
    }
    reader.GetIniValue(u"", u"", out);

    reader.Buffer().Reset();
    delete[] block;
    return 0;
}
