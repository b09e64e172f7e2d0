// The engine's block digest against OpenSSL's MD5 over the same 64 MiB.
#include "Common/Digest.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Built on the first call and then shared, so each benchmark must fetch it before its timed loop.
// The fixed seed 1 gives the same 67,108,864 bytes in every run.
const std::vector<unsigned char>& Data() {
    static std::vector<unsigned char> data = [] {
        std::vector<unsigned char> bytes(64u << 20);
        std::mt19937 random(1);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(random());
        return bytes;
    }();
    return data;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Hashes in one call: EVP_Digest sets up, feeds and finishes its own context. The buffer has room
// for the largest digest OpenSSL can produce, though MD5 fills only 16 bytes. DoNotOptimize keeps
// the otherwise unread result from being dropped.
void OpenSslMd5(const std::vector<unsigned char>& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), md, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(md);
}

void BM_BlockDigest(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(Tivor::BlockDigest(data.data(), Tivor::_dword(data.size())));
    // Total bytes over all iterations; the library divides them by the elapsed time to print a
    // throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_OpenSslMd5(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state)
        OpenSslMd5(data);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Both in the same iterations; "ratio" is engine time / OpenSSL time (below 1 is faster).
void BM_BlockDigestVsOpenSsl(benchmark::State& state) {
    const auto& data = Data();
    // Sums over all iterations, so the ratio compares total times and not single noisy passes.
    double engine = 0, baseline = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Tivor::BlockDigest(data.data(), Tivor::_dword(data.size())));
        engine += Seconds(start);
        start = std::chrono::steady_clock::now();
        OpenSslMd5(data);
        baseline += Seconds(start);
        state.SetIterationTime(engine + baseline);
    }
    // With 0.30 s for the engine and 0.40 s for OpenSSL this gives 0.75.
    state.counters["ratio"] = engine / baseline;
    std::printf("BlockDigest / OpenSSL MD5 time ratio over 64 MiB: %.3f\n", engine / baseline);
}

} // namespace

BENCHMARK(BM_BlockDigest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslMd5)->Unit(benchmark::kMillisecond);
// Five fixed iterations mean five timings of each digest behind the ratio.
BENCHMARK(BM_BlockDigestVsOpenSsl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_MAIN();
