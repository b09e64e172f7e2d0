// Packed memory-archive blocks of any content, compressed or not: opening fails cleanly or gives
// entries that read back and pack again.
#include "Common/Compression.h"
#include "Storage/DataArchive.h"

#include <cstring>

using namespace Tivor;

namespace {
void ReadOne(StringPtr name, void* argument, void*) {
    IDataArchive* archive = static_cast<IDataArchive*>(argument);
    IDataStream* stream = archive->OpenStream(name);
    if (stream == nullptr)
        __builtin_trap();
    ByteBuffer buffer;
    stream->ReadAll(buffer, true);
    ReleaseStream(stream);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A header may announce up to 4 GiB; the fuzzer's memory limit is not what is being tested.
    if (IsCompressed(data, _dword(size))) {
        _dword announced;
        std::memcpy(&announced, data + 16, 4);
        if (announced > (64u << 20))
            return 0;
    }
    MemArchive archive(nullptr, u"", u"");
    if (!archive.Open(data, _dword(size)))
        return 0;
    archive.Enumerate(ReadOne, &archive, nullptr);
    if (archive.Enumerate(nullptr, nullptr, nullptr) < 50) {
        ByteBuffer packed;
        if (archive.PackAll(packed)) {
            MemArchive again(nullptr, u"", u"");
            if (!again.Open(packed.Data(), packed.Size()))
                __builtin_trap(); // what PackAll writes must open
        }
    }
    return 0;
}
