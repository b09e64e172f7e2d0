// Zip images of any content: loading stops cleanly at the first bad header, entries read back.
#include "Storage/DataArchive.h"

using namespace Tivor;

namespace {
void ReadOne(StringPtr name, void* argument, void*) {
    IDataArchive* archive = static_cast<IDataArchive*>(argument);
    IDataStream* stream = archive->OpenStream(name);
    if (stream == nullptr)
        __builtin_trap(); // an enumerated entry must open
    ByteBuffer buffer;
    stream->ReadAll(buffer, false);
    ReleaseStream(stream);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZipArchive all(nullptr, u"", u"");
    all.Load(data, _dword(size));
    all.Enumerate(ReadOne, &all, nullptr);
    ZipArchive lua(nullptr, u"lua", u"lua");
    lua.Load(data, _dword(size));
    lua.Enumerate(ReadOne, &lua, nullptr);
    return 0;
}
