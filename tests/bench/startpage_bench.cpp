// From process start to the login page on screen: the real launcher (its embedded script, the
// stand-in operator on 127.0.0.1:18080 where that script points) against a bare WebKitGTK program
// (support/BareBrowser.c) showing the same page at the same size and place, rounds alternating in
// one run under one X server. The page counts as shown when 9 of 10 points of the page's area match
// the page as the bare program shows it once settled. Warm: the programs as started a moment ago.
// Cold: before each run the page cache of both programs, their libraries and WebKit's helper
// programs is dropped (what the benchmark itself holds mapped, GTK's libraries, stays cached).
// Resident memory is read at that moment: the program's own and with its WebKit processes.
// Without DISPLAY the benchmark starts itself again under xvfb-run.
#include "bench/support/BenchProcesses.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Where the launcher's script puts its start page on a 1920 x 1080 screen.
constexpr int cLeft = 516, cTop = 277, cWidth = 708, cHeight = 557, cStep = 16;
constexpr int cRounds = 5;

using Points = std::vector<guint32>;

Points Grab() {
    Points points;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), cLeft, cTop, cWidth, cHeight);
    if (shot == nullptr)
        return points;
    int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    for (int y = cStep / 2; y < cHeight; y += cStep)
        for (int x = cStep / 2; x < cWidth; x += cStep) {
            const guchar* p = pixels + y * stride + x * n;
            points.push_back(guint32(p[0]) << 16 | guint32(p[1]) << 8 | p[2]);
        }
    g_object_unref(shot);
    return points;
}

bool Near(guint32 a, guint32 b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

double Match(const Points& shown, const Points& page) {
    if (shown.size() != page.size() || page.empty())
        return 0;
    size_t same = 0;
    for (size_t i = 0; i < page.size(); ++i)
        same += Near(shown[i], page[i]);
    return double(same) / double(page.size());
}

bool Black(const Points& shown) {
    return std::all_of(shown.begin(), shown.end(), [](guint32 p) { return p == 0; });
}

// One colour all over: the empty screen, or a window whose page has not painted yet (WebKit's
// view shows its background first).
bool Blank(const Points& shown) {
    return shown.empty() || std::all_of(shown.begin(), shown.end(), [&](guint32 p) { return Near(p, shown[0]); });
}

// ---- processes ----

struct Sample {
    double ms = 0;
    long rssKb = 0;
    long treeKb = 0;
};

void Stop(pid_t pid) {
    TivorBench::StopTree(pid);
    for (int i = 0; i < 500 && !Black(Grab()); ++i)
        usleep(10000);
}

// Starts the program and waits until its page area shows the page.
Sample Measure(const std::vector<std::string>& command, const fs::path& home, const Points& page) {
    Sample sample;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = TivorBench::StartInHome(command, home);
    for (int i = 0; i < 6000; ++i) {
        if (Match(Grab(), page) >= 0.9) {
            sample.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            sample.rssKb = TivorBench::StatusKb(pid);
            sample.treeKb = TivorBench::TreeRssKb(pid);
            break;
        }
        usleep(3000);
    }
    Stop(pid);
    return sample;
}

// The page as the bare program shows it once nothing changes for a second. A blank window is not
// the page however long it stays: a first start may show WebKit's empty view for over a second.
Points SettledPage(const std::vector<std::string>& command, const fs::path& home) {
    pid_t pid = TivorBench::StartInHome(command, home);
    Points last;
    auto steady = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) {
        usleep(50000);
        Points now = Grab();
        if (now != last || Blank(now)) {
            last = now;
            steady = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - steady > std::chrono::seconds(1)) {
            break;
        }
    }
    Stop(pid);
    return Blank(last) ? Points() : last;
}

// ---- a cold disk cache ----

void Libraries(const std::string& program, std::set<std::string>& files) {
    files.insert(program);
    std::string command = "ldd '" + program + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    char line[1024];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        const char* arrow = std::strstr(line, "=> /");
        const char* path = arrow != nullptr ? arrow + 3 : (line[0] == '\t' && line[1] == '/' ? line + 1 : nullptr);
        if (path == nullptr)
            continue;
        std::string file(path, std::strcspn(path, " \n"));
        files.insert(fs::weakly_canonical(file).string());
    }
    if (pipe != nullptr)
        pclose(pipe);
}

std::set<std::string> ColdFiles(const std::vector<std::string>& programs) {
    std::set<std::string> files;
    for (const std::string& p : programs)
        Libraries(p, files);
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1", "/usr/libexec/webkit2gtk-4.1"}) {
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
            if (e.is_regular_file())
                Libraries(e.path().string(), files);
    }
    return files;
}

void DropFromCache(const std::set<std::string>& files) {
    for (const std::string& f : files) {
        int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

template <typename T> T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

std::string gSelf;

fs::path Beside(const char* name) { return fs::path(gSelf).parent_path().parent_path() / name; }

void Run(benchmark::State& state, bool cold) {
    fs::path launcher = std::getenv("TIVOR_LAUNCHER") ? fs::path(std::getenv("TIVOR_LAUNCHER")) : Beside("tivor-launcher");
    fs::path operatorProgram = Beside("tivor-demo-operator");
    if (!fs::exists(launcher) || !fs::exists(operatorProgram) || !gtk_init_check(nullptr, nullptr)) {
        state.SkipWithError("needs tivor-launcher, tivor-demo-operator and an X display");
        return;
    }
    char pattern[] = "/tmp/tivor-startpage-bench-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "launcher/Desktop");
    fs::create_directories(root / "bare/Desktop");
    // The script's operator address is fixed: the stand-in listens there.
    pid_t server = fork();
    if (server == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(operatorProgram.c_str(), operatorProgram.c_str(), "--port", "18080", "--log",
              (root / "operator.log").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(300000);
    if (waitpid(server, nullptr, WNOHANG) != 0) {
        state.SkipWithError("the stand-in operator could not listen on 127.0.0.1:18080");
        fs::remove_all(root);
        return;
    }
    const std::string url = "http://127.0.0.1:18080/entry.html";
    std::vector<std::string> bare = {TIVOR_BENCH_BARE_BROWSER, url};
    std::vector<std::string> full = {launcher.string()};
    std::set<std::string> coldFiles = ColdFiles({launcher.string(), TIVOR_BENCH_BARE_BROWSER});

    Points page = SettledPage(bare, root / "bare");
    std::vector<double> launcherMs, bareMs;
    std::vector<long> launcherRss, bareRss, launcherTree, bareTree;
    for (auto _ : state) {
        if (page.empty()) {
            state.SkipWithError("the bare program showed no page");
            break;
        }
        // Uncounted: both programs' folders exist as after a first start.
        Measure(full, root / "launcher", page);
        Measure(bare, root / "bare", page);
        for (int round = 0; round < cRounds; ++round) {
            if (cold)
                DropFromCache(coldFiles);
            Sample b = Measure(bare, root / "bare", page);
            if (cold)
                DropFromCache(coldFiles);
            Sample l = Measure(full, root / "launcher", page);
            bareMs.push_back(b.ms);
            launcherMs.push_back(l.ms);
            bareRss.push_back(b.rssKb);
            launcherRss.push_back(l.rssKb);
            bareTree.push_back(b.treeKb);
            launcherTree.push_back(l.treeKb);
        }
        state.SetIterationTime(Median(launcherMs) / 1000.0);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (launcherMs.empty())
        return;
    double ms = Median(launcherMs), baseMs = Median(bareMs);
    bool missed = std::count(launcherMs.begin(), launcherMs.end(), 0.0) + std::count(bareMs.begin(), bareMs.end(), 0.0) > 0;
    if (missed)
        state.SkipWithError("a run never showed the page");
    state.counters["launcher_ms"] = ms;
    state.counters["bare_webkit_ms"] = baseMs;
    state.counters["time_ratio"] = baseMs > 0 ? ms / baseMs : 0;
    state.counters["launcher_rss_kb"] = double(Median(launcherRss));
    state.counters["bare_rss_kb"] = double(Median(bareRss));
    state.counters["tree_rss_ratio"] = Median(bareTree) > 0 ? double(Median(launcherTree)) / double(Median(bareTree)) : 0;
    std::printf("%s disk cache: launcher to login page %.1f ms, bare WebKitGTK program %.1f ms (ratio %.2f); "
                "resident with WebKit processes %ld kB against %ld kB\n",
                cold ? "cold" : "warm", ms, baseMs, baseMs > 0 ? ms / baseMs : 0, Median(launcherTree), Median(bareTree));
}

void BM_LauncherToLoginPageWarm(benchmark::State& state) { Run(state, false); }
void BM_LauncherToLoginPageCold(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_LauncherToLoginPageWarm)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherToLoginPageCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    gSelf = fs::canonical("/proc/self/exe").string();
    TivorBench::RestartUnderXvfb(gSelf, argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
