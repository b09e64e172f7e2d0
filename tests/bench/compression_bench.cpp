// The engine's compressed format against bare zlib and bare liblzma (raw LZMA1, same options) on
// the same data. Each pair runs in the same iterations; "ratio" is engine time / bare time.
#include "Common/ByteBuffer.h"
#include "Common/Compression.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Tivor;

namespace {

using Bytes = std::vector<_byte>;

// Text-like data from a small vocabulary: compresses about 4:1 with zlib.
const Bytes& Data() {
    // Built once, at first use, and shared by all benchmarks, so each pair works on the same
    // 4,194,304 bytes.
    static Bytes data = [] {
        const char* words[] = {"tivor ", "launcher ", "archive ", "stream ", "digest ", "server ",
                               "cache ", "loader ", "0123 ", "\r\n"};
        // The fixed seed makes the generator give the same sequence in every run, which keeps
        // results comparable between runs.
        std::mt19937 random(3);
        Bytes bytes;
        bytes.reserve(4u << 20);
        while (bytes.size() < (4u << 20)) {
            const char* w = words[random() % 10];
            bytes.insert(bytes.end(), w, w + std::strlen(w));
            // About one word in seven is followed by an arbitrary byte, which breaks up the
            // repeats so that the data is not trivially compressible.
            if (random() % 7 == 0)
                bytes.push_back(_byte(random()));
        }
        // The last word may run past the target, so the surplus is cut off.
        bytes.resize(4u << 20);
        return bytes;
    }();
    return data;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The preset fills in every field, and the lines below then replace some. Encoder and decoder both
// call this because a raw LZMA stream carries no header with its options. The dictionary of 16 MiB
// is larger than the whole input.
lzma_options_lzma LzmaOptions() {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 9);
    options.dict_size = 1u << 24;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.nice_len = 32;
    return options;
}

// Prepares the input of the decompression pairs. It returns a copy, since the buffer ends with
// this function.
Bytes EngineCompressed(CompressionMethod method) {
    ByteBuffer buffer;
    buffer.Attach(Data().data(), _dword(Data().size()), true);
    Compress(buffer, method);
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

void EngineCompress(CompressionMethod method) {
    ByteBuffer buffer;
    buffer.Attach(Data().data(), _dword(Data().size()), true);
    // A failure aborts the program, so the time of a failed run is never reported as a result.
    if (!Compress(buffer, method))
        std::abort();
}

void EngineDecompress(const Bytes& packed) {
    ByteBuffer buffer;
    buffer.Attach(packed.data(), _dword(packed.size()), true);
    if (!Decompress(buffer) || buffer.Size() != Data().size())
        std::abort();
}

void BareZlibCompress() {
    const Bytes& data = Data();
    // compressBound gives the worst case, so the output always fits. The allocation lies inside
    // the timed part.
    Bytes out(compressBound(uLong(data.size())));
    uLongf length = uLongf(out.size());
    if (compress(out.data(), &length, data.data(), uLong(data.size())) != Z_OK)
        std::abort();
}

void BareZlibUncompress(const Bytes& packed) {
    Bytes out(Data().size());
    uLongf length = uLongf(out.size());
    // Decodes the engine's own output from byte 20 to the end, so it depends on a plain zlib
    // stream starting there. A change to what precedes the stream must be followed here and in
    // BareLzmaDecode.
    if (uncompress(out.data(), &length, packed.data() + 20, uLong(packed.size() - 20)) != Z_OK)
        std::abort();
}

void BareLzmaEncode() {
    const Bytes& data = Data();
    lzma_options_lzma options = LzmaOptions();
    // The entry with LZMA_VLI_UNKNOWN ends the filter chain; liblzma reads on until it finds one.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Leaves room for data that grows: a third more plus 128 bytes, which is 5,592,533 bytes for
    // this input.
    Bytes out(data.size() + data.size() / 3 + 128);
    size_t position = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &position, out.size()) != LZMA_OK)
        std::abort();
}

void BareLzmaDecode(const Bytes& packed) {
    lzma_options_lzma options = LzmaOptions();
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(Data().size());
    size_t in = 0, position = 0;
    lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, packed.data() + 20, &in, packed.size() - 20,
                                             out.data(), &position, out.size());
    // Either code will do, because the raw stream may or may not carry an end marker. The full
    // output length shows that everything was decoded.
    if ((result != LZMA_OK && result != LZMA_STREAM_END) || position != out.size())
        std::abort();
}

// Times both sides back to back in every iteration, so a change in the machine's load touches
// both. The ratio comes from the summed times: 60 ms against 50 ms gives 1.2.
template <typename Engine, typename Bare>
void Pair(benchmark::State& state, const char* name, Engine engine, Bare bare) {
    double engineTime = 0, bareTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        engine();
        engineTime += Seconds(start);
        start = std::chrono::steady_clock::now();
        bare();
        bareTime += Seconds(start);
        state.SetIterationTime(engineTime + bareTime);
    }
    state.counters["ratio"] = engineTime / bareTime;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
    std::printf("%s: engine / bare time ratio %.3f\n", name, engineTime / bareTime);
}

void BM_ZlibCompress(benchmark::State& state) {
    Pair(state, "zlib compress", [] { EngineCompress(CompressionMethod::Zlib); }, BareZlibCompress);
}

void BM_ZlibDecompress(benchmark::State& state) {
    // Packed once, before the timed loop, so compression does not count. Being static, it can be
    // used by the lambdas without a capture, and both sides decode the same bytes.
    static const Bytes packed = EngineCompressed(CompressionMethod::Zlib);
    Pair(state, "zlib decompress", [] { EngineDecompress(packed); }, [] { BareZlibUncompress(packed); });
}

void BM_LzmaCompress(benchmark::State& state) {
    Pair(state, "lzma compress", [] { EngineCompress(CompressionMethod::Lzma); }, BareLzmaEncode);
}

void BM_LzmaDecompress(benchmark::State& state) {
    static const Bytes packed = EngineCompressed(CompressionMethod::Lzma);
    Pair(state, "lzma decompress", [] { EngineDecompress(packed); }, [] { BareLzmaDecode(packed); });
}

} // namespace

// Manual time goes with the SetIterationTime call in Pair, which reads the clock itself. The
// iteration counts are fixed, so each ratio rests on a known number of runs.
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ZlibDecompress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
// Just two iterations, so this ratio rests on fewer runs than the others.
BENCHMARK(BM_LzmaCompress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_LzmaDecompress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_MAIN();
