// The launcher's start-up under an X server: from process start to the first paint of the start
// frame, and the resident memory then, against a bare GTK window program (this program started
// with --bare-window) measured the same way in the same run. Medians of several runs.
// Without DISPLAY the benchmark starts itself again under xvfb-run.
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

// The baseline: one undecorated window of the start frame's size and place, painted one colour.
int BareWindow() {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), cFrameWidth, cFrameHeight);
    GdkWindow* root = gdk_get_default_root_window();
    gtk_window_move(GTK_WINDOW(window), gdk_window_get_width(root) / 2 - 511, gdk_window_get_height(root) / 2 - 305);
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         cairo_set_source_rgb(cr, 0.12, 0.25, 0.45);
                         cairo_paint(cr);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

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

long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct Sample {
    double milliseconds = 0;
    long residentKb = 0;
};

// Starts the program, waits for the painted frame, and ends it.
Sample Measure(const std::vector<std::string>& command, const fs::path& home) {
    Sample sample;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (home / "Desktop").c_str(), 1);
        setenv("TIVOR_PLATFORM", "gtk", 1);
        if (chdir(home.c_str()) != 0)
            _exit(127);
        std::vector<char*> argv;
        std::vector<std::string> copies = command;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0; i < 10000; ++i) {
        if (FramePainted()) {
            sample.milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            sample.residentKb = ResidentKilobytes(pid);
            break;
        }
        usleep(2000);
    }
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(10000);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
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
            Sample bare = Measure({gSelf, "--bare-window"}, home);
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
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0)
        return BareWindow();
    const char* display = std::getenv("DISPLAY");
    if ((display == nullptr || *display == 0) && std::getenv("TIVOR_BENCH_XVFB") == nullptr) {
        // Once more under an X server of its own.
        setenv("TIVOR_BENCH_XVFB", "1", 1);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1920x1080x24"), gSelf.data()};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
