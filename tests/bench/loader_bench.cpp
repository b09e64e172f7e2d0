// The game loader's costs, each against a baseline measured in the same run:
//  1. the frame step around a module whose update and render do nothing (focused), against calling
//     the same two entries directly; the difference is the launcher's per-frame overhead;
//  2. download, verify, decompress and write a 64 MiB module over loopback from the stand-in
//     operator, against `curl -o`, `tivor-tool decompress` and `md5sum` of the same file; and the
//     same download with the operator's key (signature fetched and checked over the unpacked bytes)
//     against without, alternating in the same run;
//  3. the launcher's peak memory while a server sends a module without end (bounded by the size the
//     page announces, 64 MB here), against its peak before.
// Medians of several runs. Set TIVOR_BENCH_LZMA=1 to serve the module LZMA-packed (slow to prepare)
// instead of zlib-packed.
#include "Common/Compression.h"
#include "Common/Digest.h"
#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/FileContent.h"
#include "Platform/SystemInfo.h"
#include "Platform/Window/Window.h"
#include "launcher/app/CacheFolder.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/GameModule.h"
#include "launcher/app/LoaderDownload.h"
#include "launcher/app/LoaderParameters.h"
#include "launcher/app/LoaderState.h"
#include "launcher/app/LoadingScreen.h"
#include "launcher/core/Launcher.h"
#include "support/KeyPair.h"
#include "support/LoopbackServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Tivor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The loader's shared state. The benchmarks fill its fields through this reference after
// ResetLoaderState() and before starting the loader, so only one of them can use it at a time.
LoaderState& loader = gameLoaderState();

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Sorts its own copy, so the caller's order stays. The vector must not be empty; five runs give
// index 2, the middle value.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

String Wide(const std::string& s) { return Utf8ToString(s.c_str()); }

// ---- 1. the frame step ----

void FrameStep(const fs::path& module) {
    InitializeWindowing(WindowBackend::Headless);
    WindowClass wc;
    wc.name = u"Bench Game";
    wc.procedure = DefWindowProc;
    RegisterWindowClass(wc);
    HWND game = CreateWindowEx(0, u"Bench Game", u"", WS_VISIBLE, 0, 0, 640, 480, nullptr);
    ResetLoaderState();
    // The expected digest is taken from the same file, so it matches whatever module is passed in.
    loader.source = LoaderSource::LocalFile(Wide(module.string()), DigestText(FileDigest(Wide(module.string()))));
    loader.loaderFile = Wide(module.string());
    startLoaderOnWindow(game);
    if (!isGameModuleLoaded()) {
        std::printf("frame step: the module did not load\n");
        return;
    }
    SetFocus(game);
    gameFrameStep(); // the first frame ends the loading screen
    // One step is far too short for a single clock reading, so the time of 200,000 steps is
    // divided by their number.
    const int frames = 200000;
    std::vector<double> steps, direct;
    uintptr_t id = uintptr_t(GetNativeWindowId(game));
    // Direct calls and full frame steps take turns in each run, so a slow change in machine speed
    // touches both sides.
    for (int run = 0; run < 5; ++run) {
        auto a = Clock::now();
        for (int i = 0; i < frames; ++i) {
            // Render is called only when update returns nonzero, so the baseline depends on what
            // the module's update answers.
            if (loader.entries.update(id, 1) != 0)
                loader.entries.render(id);
        }
        auto b = Clock::now();
        for (int i = 0; i < frames; ++i)
            gameFrameStep();
        auto c = Clock::now();
        // Seconds per run become milliseconds per frame: 0.01 s / 200000 * 1000 = 0.00005 ms.
        direct.push_back(Seconds(a, b) / frames * 1000.0);
        steps.push_back(Seconds(b, c) / frames * 1000.0);
    }
    double step = Median(steps), bare = Median(direct);
    std::printf("frame step (focused, empty module): %.6f ms per frame; direct entry calls %.6f ms; "
                "overhead %.6f ms per frame (goal < 0.05); ratio %.2f\n",
                step, bare, step - bare, step / bare);
    // Taken down in reverse order of setup: the module first, then the window it was started on,
    // then windowing.
    unloadLoader();
    DestroyWindow(game);
    ShutdownWindowing();
}

// ---- 2. the 64 MiB download ----

std::string ModuleBytes(size_t size) {
    // Text-like, so that it packs as a real module would: words from a small vocabulary.
    static const char* words[] = {"render", "mesh", "texture", "shader", "vertex", "index", "bone", "frame",
                                  "sound", "world", "entity", "script", "light", "shadow", "terrain", "sky"};
    std::string bytes;
    bytes.reserve(size);
    // State of a xorshift generator. It must not be zero, because shifts and exclusive-ors would
    // then yield zero forever. Being fixed, it gives the same module in every run.
    unsigned x = 2463534242u;
    while (bytes.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Different bits of one random value choose the word, the digit and the separator; the low
        // four bits cover exactly the 16 words.
        bytes += words[x % 16];
        bytes += char('0' + (x >> 8) % 10);
        bytes += (x >> 12) % 7 == 0 ? '\n' : ' ';
        // About one word in five is followed by an arbitrary byte, so the data is not pure text.
        if ((x >> 4) % 5 == 0)
            bytes += char(x >> 20);
    }
    // The last round can run past the requested size, so the surplus is cut off.
    bytes.resize(size);
    return bytes;
}

// Starts the server as a child process and waits for its port file. The pid is returned even if
// the file never appears, so the caller has to check the port and must end and reap the child.
pid_t StartOperator(const std::string& program, const fs::path& module, const fs::path& portFile) {
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes to /dev/null, so it does not mix with the printed
        // results.
        FILE* quiet = std::fopen("/dev/null", "w");
        if (quiet != nullptr)
            dup2(fileno(quiet), 1);
        // The argument list is variadic, so its end needs a null of pointer type, hence the cast.
        execl(program.c_str(), program.c_str(), "--port", "0", "--port-file", portFile.c_str(), "--game-module",
              module.c_str(), "--cdn", "0", (char*)nullptr);
        // Reached only when execl fails. _exit skips the exit handlers and the buffered output the
        // child inherited from its parent.
        _exit(127);
    }
    // Up to 200 waits of 25 ms, about five seconds in all.
    for (int i = 0; i < 200 && !fs::exists(portFile); ++i)
        usleep(25000);
    return pid;
}

// Removes the module and its signature first, so nothing from the previous run is left when the
// clock starts. Completion is polled every 500 microseconds, which is small beside a transfer of
// this size. Unloading happens after the second clock reading and is not counted.
double LoaderRun(const std::string& url, const String& digest, const fs::path& target) {
    fs::remove(target);
    fs::remove(target.string() + ".sig");
    ResetLoaderState();
    loader.source = LoaderSource::FromAddress(Wide(url), digest);
    loader.loaderFile = Wide(target.string());
    auto a = Clock::now();
    StartLoaderDownload(loader);
    while (!LoaderDownloadReady(loader))
        usleep(500);
    auto b = Clock::now();
    unloadLoader();
    return Seconds(a, b);
}

// durable: the decompressed file is flushed to the disk too (sync FILE), as the loader does.
double ToolRun(const std::string& url, const std::string& tool, const fs::path& folder, bool durable) {
    std::string packed = (folder / "curl.lod").string(), plain = (folder / "curl-plain.lod").string();
    fs::remove(packed);
    fs::remove(plain);
    // The steps are joined with &&, so a failed download is not followed by decompressing or
    // hashing. md5sum stands for the loader's digest check, and the optional sync flushes just the
    // unpacked file.
    std::string command = "curl -s -o '" + packed + "' '" + url + "' && '" + tool + "' decompress '" + packed + "' '" +
                          plain + "' && md5sum '" + plain + "' > /dev/null" + (durable ? " && sync '" + plain + "'" : "");
    auto a = Clock::now();
    int status = std::system(command.c_str());
    auto b = Clock::now();
    if (status != 0)
        std::printf("baseline command failed: %s\n", command.c_str());
    return Seconds(a, b);
}

void Download(const std::string& operatorProgram, const std::string& tool) {
    char pattern[] = "/tmp/tivor-loader-bench-XXXXXX";
    fs::path folder = mkdtemp(pattern);
    std::string bytes = ModuleBytes(64u << 20);
    // Taken over the unpacked bytes, before packing, so the loader's check covers the decompressed
    // result and not the file as served.
    Digest digest = BlockDigest(bytes.data(), _dword(bytes.size()));
    bool lzma = std::getenv("TIVOR_BENCH_LZMA") != nullptr;
    ByteBuffer packed;
    packed.Attach(bytes.data(), _dword(bytes.size()), true);
    auto p0 = Clock::now();
    // Works in place: afterwards the buffer holds the packed form, which is what gets saved and
    // whose size is printed.
    Compress(packed, lzma ? CompressionMethod::Lzma : CompressionMethod::Zlib);
    auto p1 = Clock::now();
    fs::path module = folder / "tivor3d.lod";
    SaveFile(Wide(module.string()), packed);
    std::printf("module: 64 MiB, served %s-packed as %.1f MiB (packed in %.1f s)\n", lzma ? "LZMA" : "zlib",
                packed.Size() / 1048576.0, Seconds(p0, p1));
    packed.Reset();
    fs::path portFile = folder / "port";
    pid_t op = StartOperator(operatorProgram, module, portFile);
    std::ifstream in(portFile);
    // Stays 0 when the port file is missing or unreadable, which the check below treats as a
    // failed start.
    int port = 0;
    in >> port;
    if (port <= 0) {
        std::printf("download: the stand-in operator did not start\n");
        kill(op, SIGTERM);
        waitpid(op, nullptr, 0);
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/files/tivor3d.lod";
    // The operator's signature over the unpacked module, served beside the packed one.
    TivorTest::KeyPair key;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any download can ask for the signature. What is signed is the unpacked module, matching the
    // digest.
    std::ofstream(module.string() + ".sig", std::ios::binary) << key.Sign(bytes);
    std::vector<double> ours, tools, durable, signedRuns;
    // Each round runs all four variants in turn, so changes in system load spread over them
    // instead of hitting one.
    for (int run = 0; run < 5; ++run) {
        ours.push_back(LoaderRun(url, DigestText(digest), folder / "cache" / "tivor3d.lod"));
        tools.push_back(ToolRun(url, tool, folder, false));
        durable.push_back(ToolRun(url, tool, folder, true));
        // The key is set for this one run only and cleared below; left in place, it would make the
        // next round's plain run check signatures too.
        launcher.updateKey = Wide(key.PublicText());
        signedRuns.push_back(LoaderRun(url, DigestText(digest), folder / "cache" / "tivor3d.lod"));
        // LoaderRun deleted any older signature before starting, so a file found here was written
        // by this run.
        bool kept = fs::exists(folder / "cache" / "tivor3d.lod.sig");
        launcher.updateKey = String();
        if (!kept)
            std::printf("signed run: the signature was not kept\n");
    }
    // Ratios below 1 favour the loader: 0.9 s against 1.2 s gives 0.75.
    double a = Median(ours), b = Median(tools), c = Median(durable), d = Median(signedRuns);
    std::printf("download+verify+decompress+write 64 MiB: loader %.3f s (written to the disk before use); "
                "curl -o + tivor-tool decompress + md5sum %.3f s, ratio %.2f; the same + sync FILE %.3f s, "
                "ratio %.2f (goal <= 1)\n",
                a, b, a / b, c, a / c);
    std::printf("the same with signature checking: %.3f s against %.3f s without, ratio %.2f\n", d, a, d / a);
    kill(op, SIGTERM);
    // Reaps the child, so it does not stay behind as a zombie, before the folder it serves from is
    // removed.
    waitpid(op, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// ---- 3. a module without end ----

long PeakKiB() {
    // On Linux this is a high-water mark in KiB for the whole process. It never falls, so a peak
    // from earlier work would hide later growth.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void EndlessBody() {
    TivorTest::LoopbackServer server;
    // The handlers capture these two by reference, so the server is stopped explicitly below while
    // both still exist.
    std::atomic<bool> stopping{false};
    std::atomic<int> requests{0};
    server.server.Get("/files/tivor3d.lod", [&](const httplib::Request&, httplib::Response& r) {
        ++requests;
        // A chunked response carries no Content-Length, so the loader cannot learn the size in
        // advance and has to count what arrives.
        r.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            // One shared block of 1 MiB is sent over and over. The server lives in this same
            // process, so a fresh block per write would add to the peak being measured.
            static const std::string piece(1 << 20, 'e');
            return !stopping && sink.write(piece.data(), piece.size());
        });
    });
    if (!server.Start()) {
        std::printf("endless body: no server\n");
        return;
    }
    long before = PeakKiB();
    ResetLoaderState();
    loader.source = LoaderSource::FromAddress(Wide(server.Url("/files/tivor3d.lod")), String(u"00000000000000000000000000000000"));
    // Has to follow ResetLoaderState() and precede the start, like the other fields, so that the
    // download begins with this bound.
    loader.sizeLimit = moduleDownloadLimit(64);
    loader.loaderFile = Wide("/tmp/tivor-endless-bench.lod");
    auto start = Clock::now();
    StartLoaderDownload(loader);
    // Readiness is polled for its effect on the loader and its answer is ignored, since the loop
    // ends by time alone.
    while (Seconds(start, Clock::now()) < 4.0) {
        LoaderDownloadReady(loader);
        usleep(2000);
    }
    unloadLoader();
    // Set before Stop(), so a provider that is still sending returns false and its endless
    // response comes to an end.
    stopping = true;
    server.Stop();
    long after = PeakKiB();
    // One request, the last, is left out of the count. Peaks of 20480 and 86016 KiB would print a
    // growth of 64.0 MiB and a ratio of 1.00.
    std::printf("endless body for 4 s: %d transfers refused at the bound; peak memory %.1f MiB before, %.1f MiB "
                "during, growth %.1f MiB against the 64 MiB bound (ratio %.2f)\n",
                requests.load() - 1, before / 1024.0, after / 1024.0, (after - before) / 1024.0,
                (after - before) / 1024.0 / 64.0);
}

} // namespace

int main(int argc, char** argv) {
    // Set before anything else runs, replacing any value from the environment, so that no display
    // is needed.
    setenv("TIVOR_PLATFORM", "headless", 1);
    // First, while the process's peak is still its own start.
    EndlessBody();
    FrameStep(TIVOR_BENCH_NOOP_MODULE);
    // The environment variable replaces the operator program chosen at build time.
    const char* op = std::getenv("TIVOR_DEMO_OPERATOR");
    std::string operatorProgram = op != nullptr ? op : TIVOR_BENCH_OPERATOR;
    Download(operatorProgram, TIVOR_BENCH_TOOL);
    (void)argc;
    (void)argv;
    return 0;
}
