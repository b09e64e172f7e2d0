// The engine's UTF-8 decoder against iconv (UTF-8 to UTF-16LE) on the same mixed CJK/ASCII text.
#include "Common/StringEncoding.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// About 4 MiB of log-like lines: ASCII words, CJK runs and a few two-byte letters.
const std::string& Sample() {
    // Built once from a fixed seed, so both decoders read identical text in every run.
    static const std::string text = [] {
        const char* pieces[] = {"[MC] server list ", "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE5\x88\x97\xE8\xA1\xA8 ",
                                "port=8080 ", "\xE6\xB8\xB8\xE6\x88\x8F\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD ",
                                "caf\xC3\xA9 ", "http://example.org/path?sid=42\n"};
        std::string s;
        unsigned seed = 12345;
        // Whole pieces are appended until the size is reached, so the text may run a few bytes
        // over 4 MiB but never ends inside a multi-byte sequence.
        while (s.size() < 4u * 1024 * 1024) {
            // A linear congruential step that relies on unsigned wrap-around. Its low bits repeat
            // quickly, so the index comes from the upper 16: the first seed becomes 3554416254,
            // shifted 54236, and 54236 % 6 = 2 picks "port=8080 ".
            seed = seed * 1103515245u + 12345u;
            s += pieces[(seed >> 16) % 6];
        }
        return s;
    }();
    return text;
}

std::vector<char16_t>& Output() {
    // One unit per input byte is enough: ASCII needs one unit for one byte, a CJK character here
    // one unit for three. Both decoders overwrite this same buffer.
    static std::vector<char16_t> out(Sample().size() + 1);
    return out;
}

double EngineSeconds(int rounds) {
    const std::string& in = Sample();
    auto& out = Output();
    // The clock starts after the sample and the buffer exist, so building them is not counted.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(Tivor::Utf8ToWide(in.data(), int(in.size()), out.data(), Tivor::_dword(out.size())));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t IconvOnce(iconv_t cd) {
    const std::string& in = Sample();
    auto& out = Output();
    // iconv takes a non-const input pointer although it does not change the text. It advances both
    // pointers and lowers both counts, so each call needs fresh local copies.
    char* source = const_cast<char*>(in.data());
    size_t sourceLeft = in.size();
    char* target = reinterpret_cast<char*>(out.data());
    size_t targetLeft = out.size() * sizeof(char16_t);
    // Null buffers put the descriptor back into its initial state, since one descriptor serves
    // many conversions.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &source, &sourceLeft, &target, &targetLeft);
    // Capacity minus what is left is the number of bytes written: "port=8080 " alone would give
    // 20.
    return out.size() * sizeof(char16_t) - targetLeft;
}

double IconvSeconds(iconv_t cd, int rounds) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(IconvOnce(cd));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EngineUtf8ToWide(benchmark::State& state) {
    const std::string& in = Sample();
    auto& out = Output();
    for (auto _ : state)
        benchmark::DoNotOptimize(Tivor::Utf8ToWide(in.data(), int(in.size()), out.data(), Tivor::_dword(out.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_EngineUtf8ToWide)->Unit(benchmark::kMillisecond);

void BM_IconvUtf8ToUtf16(benchmark::State& state) {
    // Naming the byte order keeps iconv from writing a byte order mark, so the output holds only
    // the text.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == iconv_t(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(IconvOnce(cd));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Sample().size()));
    iconv_close(cd);
}
BENCHMARK(BM_IconvUtf8ToUtf16)->Unit(benchmark::kMillisecond);

// Both decoders in alternation in one run; ratio > 1 means the engine is faster than iconv.
void BM_EngineVersusIconvRatio(benchmark::State& state) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == iconv_t(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    double engine = 0, baseline = 0;
    // Three decodes each per pass, fifteen each over the five iterations. The engine goes first,
    // so the shared sample and buffer are already built when iconv is timed.
    for (auto _ : state) {
        engine += EngineSeconds(3);
        baseline += IconvSeconds(cd, 3);
    }
    iconv_close(cd);
    // Baseline over engine: 0.06 s against 0.03 s gives 2.00. A zero engine time yields 0 instead
    // of a division by zero.
    double ratio = engine > 0 ? baseline / engine : 0;
    state.counters["iconv_over_engine"] = ratio;
    std::printf("Utf8ToWide vs iconv on %.1f MiB: iconv time / engine time = %.2f\n",
                double(Sample().size()) / (1024.0 * 1024.0), ratio);
}
BENCHMARK(BM_EngineVersusIconvRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
