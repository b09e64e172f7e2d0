// The launcher's start-up under an X server: from process start to the first paint of the start
// frame, and the resident memory then, against a bare GTK window program (support/BareWindow.c,
// linked with GTK alone) measured the same way in the same run. Medians of several runs.
// Without DISPLAY the benchmark starts itself again under xvfb-run.
#include "bench/support/BenchProcesses.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int cFrameWidth = 1022, cFrameHeight = 610;
constexpr int cRuns = 5;

// True when most points of the start frame's rectangle are no longer the black root window.
bool FramePainted() {
    GdkWindow* root = gdk_get_default_root_window();
    int left = gdk_window_get_width(root) / 2 - 511, top = gdk_window_get_height(root) / 2 - 305;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, left, top, cFrameWidth, cFrameHeight);
    if (shot == nullptr)
        return false;
    int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    int total = 0, painted = 0;
    for (int y = 5; y < cFrameHeight; y += 60)
        for (int x = 5; x < cFrameWidth; x += 100) {
            const guchar* p = pixels + y * stride + x * n;
            ++total;
            if (p[0] > 8 || p[1] > 8 || p[2] > 8)
                ++painted;
        }
    g_object_unref(shot);
    return painted * 10 >= total * 9;
}

struct Sample {
    double milliseconds = 0;
    long residentKb = 0;
};

// Starts the program, waits for the painted frame, and ends it.
Sample Measure(const std::vector<std::string>& command, const fs::path& home) {
    Sample sample;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = TivorBench::StartInHome(command, home);
    for (int i = 0; i < 10000; ++i) {
        if (FramePainted()) {
            sample.milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            sample.residentKb = TivorBench::StatusKb(pid);
            break;
        }
        usleep(2000);
    }
    TivorBench::StopTree(pid);
    // Let the screen go black again before the next run.
    for (int i = 0; i < 500 && FramePainted(); ++i)
        usleep(10000);
    return sample;
}

template <typename T> T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string gSelf;

fs::path LauncherPath() {
    if (const char* path = std::getenv("TIVOR_LAUNCHER"))
        return path;
    return fs::path(gSelf).parent_path().parent_path() / "tivor-launcher";
}

void BM_LauncherStartupToFirstPaint(benchmark::State& state) {
    fs::path launcher = LauncherPath();
    if (!fs::exists(launcher) || !gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("needs tivor-launcher and an X display");
        return;
    }
    char pattern[] = "/tmp/tivor-launcher-bench-XXXXXX";
    fs::path home = mkdtemp(pattern);
    fs::create_directories(home / "Desktop");
    std::vector<double> launcherMs, bareMs;
    std::vector<long> launcherKb, bareKb;
    for (auto _ : state) {
        for (int run = 0; run < cRuns; ++run) {
            Sample bare = Measure({TIVOR_BENCH_BARE_WINDOW}, home);
            Sample full = Measure({launcher.string()}, home);
            bareMs.push_back(bare.milliseconds);
            bareKb.push_back(bare.residentKb);
            launcherMs.push_back(full.milliseconds);
            launcherKb.push_back(full.residentKb);
        }
        state.SetIterationTime(Median(launcherMs) / 1000.0);
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    double ms = Median(launcherMs), baseMs = Median(bareMs);
    long kb = Median(launcherKb), baseKb = Median(bareKb);
    state.counters["launcher_ms"] = ms;
    state.counters["bare_gtk_ms"] = baseMs;
    state.counters["time_ratio"] = baseMs > 0 ? ms / baseMs : 0;
    state.counters["launcher_rss_kb"] = double(kb);
    state.counters["bare_gtk_rss_kb"] = double(baseKb);
    state.counters["rss_ratio"] = baseKb > 0 ? double(kb) / double(baseKb) : 0;
    std::printf("launcher start-up to first paint: median %.1f ms (bare GTK window %.1f ms, ratio %.2f); "
                "resident %ld kB (bare %ld kB, ratio %.2f)\n",
                ms, baseMs, baseMs > 0 ? ms / baseMs : 0, kb, baseKb, baseKb > 0 ? double(kb) / baseKb : 0);
}
BENCHMARK(BM_LauncherStartupToFirstPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    gSelf = fs::canonical("/proc/self/exe").string();
    TivorBench::RestartUnderXvfb(gSelf, argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
