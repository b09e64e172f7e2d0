// Decompress over arbitrary bytes, as a buffer and as a stream in small pieces; both must agree.
#include "Common/ByteBuffer.h"
#include "Common/Compression.h"
#include "Common/Log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Tivor;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

bool Read(void* context, void* buffer, _dword* bytes) {
    Reader& reader = *static_cast<Reader*>(context);
    size_t left = reader.size - reader.position;
    // Odd piece sizes exercise headers and streams split across reads.
    size_t take = left < 777 ? left : 777;
    if (take > *bytes)
        take = *bytes;
    std::memcpy(buffer, reader.data + reader.position, take);
    reader.position += take;
    *bytes = _dword(take);
    return true;
}

bool Write(void* context, void* buffer, _dword* bytes) {
    auto& out = *static_cast<std::vector<uint8_t>*>(context);
    // The fuzzer's inputs are small; keep a runaway stream from eating the memory limit.
    if (out.size() + *bytes > (64u << 20))
        return false;
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    out.insert(out.end(), data, data + *bytes);
    return true;
}

void Quiet(const char16_t*, void*, _dword) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        SetLogSinks(Quiet, nullptr, Quiet, nullptr);
        return true;
    }();
    (void)ready;

    ByteBuffer buffer;
    buffer.Attach(data, _dword(size), true);
    bool compressed = IsCompressed(data, _dword(size));
    bool buffered = Decompress(buffer);

    Reader reader{data, size, 0};
    std::vector<uint8_t> streamed;
    bool viaStream = DecompressStream(Read, &reader, Write, &streamed);

    if (!compressed) {
        // Plain data is left as it is by the buffer form and refused by the stream form.
        if (!buffered || buffer.Size() != size || (size && std::memcmp(buffer.Data(), data, size) != 0))
            std::abort();
        if (viaStream)
            std::abort();
        return 0;
    }
    // Both forms agree (the stream writer stops at 64 MiB on purpose).
    if (viaStream && !buffered)
        std::abort();
    if (buffered && buffer.Size() <= (64u << 20)) {
        if (!viaStream || streamed.size() != buffer.Size() ||
            (buffer.Size() && std::memcmp(streamed.data(), buffer.Data(), buffer.Size()) != 0))
            std::abort();
    }
    if (!buffered) {
        // A failure keeps the buffer as it was.
        if (buffer.Size() != size || std::memcmp(buffer.Data(), data, size) != 0)
            std::abort();
    }
    // A round trip of whatever came out must give it back.
    if (buffered && buffer.Size() && buffer.Size() < 4096) {
        ByteBuffer again;
        again.Attach(buffer.Data(), buffer.Size(), true);
        if (!IsCompressed(again.Data(), again.Size())) {
            if (!Compress(again, (size & 1) ? CompressionMethod::Zlib : CompressionMethod::Lzma) || !Decompress(again) ||
                again.Size() != buffer.Size() || std::memcmp(again.Data(), buffer.Data(), buffer.Size()) != 0)
                std::abort();
        }
    }
    return 0;
}
