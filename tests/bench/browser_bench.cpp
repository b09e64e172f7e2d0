// From process start to the login page's first paint: the page in a browser host inside our frame
// window, against a bare WebKitGTK program of ours showing the same page at the same size, in the same
// run and X server, rounds alternating. First paint is the page's own first-contentful-paint time
// (epoch milliseconds) minus the moment the parent started the process. Resident memory is read at
// that point: the program's own and the sum with its WebKit processes.
//
// Runs under its own Xvfb when DISPLAY is unset; starts the stand-in operator (TIVOR_DEMO_OPERATOR,
// else ../tivor-demo-operator beside this program). Switch: --rounds N (default 7).
#include "Common/StringEncoding.h"
#include "bench/support/BenchProcesses.h"
#include "Platform/Gtk/GtkWindows.h"
#include "Platform/Window/BrowserHost.h"
#include "Platform/Window/Window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Wall-clock time, because the page reports its paint in epoch milliseconds and the two are
// subtracted. A monotonic clock would have a different origin.
double EpochMs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// ---- the children: wait for the page's first-contentful-paint and report it ----

struct Probe {
    WebKitWebView* view = nullptr;
    // Zero means that no paint has been reported yet; both children loop until it changes.
    double paint = 0;
};

// Declared ahead because AskPaint and PaintAnswered call each other until the page has painted.
void AskPaint(Probe* probe);

void PaintAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    Probe* probe = static_cast<Probe*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    // A failed evaluation and a page without a paint entry both give 0 and are treated alike: ask
    // again in 10 ms. A page that never paints keeps the child waiting.
    double paint = value != nullptr && jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
    if (value != nullptr)
        g_object_unref(value);
    if (paint > 0)
        probe->paint = paint;
    else
        g_timeout_add(10, [](gpointer p) -> gboolean { AskPaint(static_cast<Probe*>(p)); return G_SOURCE_REMOVE; }, probe);
}

void AskPaint(Probe* probe) {
    // The entry's startTime counts from timeOrigin, so the sum is an absolute time: origin
    // 1700000000000 plus 180.5 gives 1700000000180.5. The polling delay therefore does not enter
    // the result.
    const char* script = "(function () { var e = performance.getEntriesByName('first-contentful-paint')[0];"
                         " return e ? performance.timeOrigin + e.startTime : 0; })()";
    webkit_web_view_evaluate_javascript(probe->view, script, -1, nullptr, nullptr, nullptr, PaintAnswered, probe);
}

// RunChild parses this line with the same format, so the two must change together. Memory is read
// here, before the child takes its windows down.
void Report(double paint) {
    std::printf("paint %.3f rss %ld tree %ld\n", paint, TivorBench::StatusKb(getpid()), TivorBench::TreeRssKb(getpid()));
    std::fflush(stdout);
}

// Set by the window procedure and read by the loop in RunFrameChild, which have no other data in
// common.
bool gDocumentComplete = false;

Tivor::LRESULT PageProc(Tivor::HWND w, Tivor::_dword m, Tivor::WPARAM wp, Tivor::LPARAM lp) {
    if (m == Tivor::WM_DOCUMENT_COMPLETE)
        gDocumentComplete = true;
    return Tivor::DefWindowProc(w, m, wp, lp);
}

int RunFrameChild(const char* url) {
    using namespace Tivor;
    if (!InitializeWindowing(WindowBackend::Gtk))
        return 1;
    WindowClass wc;
    wc.name = u"Bench Frame";
    wc.procedure = PageProc;
    RegisterWindowClass(wc);
    // The page's offset (67, 42) inside a frame at (449, 235) puts it at (516, 277) on the screen,
    // with size 708 by 557. RunBareChild uses the same place and size, which keeps the two
    // comparable.
    HWND frame = CreateWindowEx(0, u"Bench Frame", u"", WS_POPUP | WS_VISIBLE, 449, 235, 1022, 610, nullptr);
    HWND page = CreateWindowEx(0, u"Bench Frame", u"", WS_CHILD | WS_VISIBLE, 67, 42, 708, 557, frame);
    Probe probe;
    IBrowserHost* host = CreateBrowserHost(page);
    if (host == nullptr || host->Navigate(AnsiToString(url)) != cNavigateOk)
        return 1;
    Message m;
    while (probe.paint == 0) {
        while (PeekMessage(m, nullptr, PM_REMOVE)) {
            TranslateMessage(m);
            DispatchMessage(m);
        }
        // The view is looked up only after the document is complete. Once it is found, the test on
        // probe.view keeps a second chain of questions from starting.
        if (gDocumentComplete && probe.view == nullptr) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(WindowInternal::GtkContainerOf(host->View())));
            probe.view = children != nullptr ? WEBKIT_WEB_VIEW(children->data) : nullptr;
            // Only the list belongs to the caller; the widgets in it stay with their container.
            g_list_free(children);
            if (probe.view != nullptr)
                AskPaint(&probe);
        }
        WaitMessage(5);
    }
    Report(probe.paint);
    DestroyBrowserHost(host);
    DestroyWindow(frame);
    return 0;
}

int RunBareChild(const char* url) {
    gtk_init(nullptr, nullptr);
    // Needs XDG_DATA_HOME, which RunChild sets to a new folder for each run. Data, cache and
    // cookies go below it, so no run finds what an earlier one stored.
    std::string data = std::string(g_getenv("XDG_DATA_HOME")) + "/bare";
    std::string cache = data + "/cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 (data + "/cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 708, 557);
    gtk_window_move(GTK_WINDOW(window), 516, 277);
    Probe probe;
    probe.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(probe.view));
    // The first question is asked when loading ends; PaintAnswered repeats it if the paint is not
    // recorded by then.
    g_signal_connect(probe.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                         if (e == WEBKIT_LOAD_FINISHED)
                             AskPaint(static_cast<Probe*>(p));
                     }),
                     &probe);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(probe.view, url);
    // Each pass may block until something happens; the timer of the next question wakes it.
    while (probe.paint == 0)
        g_main_context_iteration(nullptr, TRUE);
    Report(probe.paint);
    gtk_widget_destroy(window);
    return 0;
}

// ---- the parent ----

struct Sample {
    double startToPaint = 0;
    long rss = 0, tree = 0;
};

// Runs this same program again in a child mode and reads its one report line through a pipe. A
// sample counts only if all three numbers could be read; the exit status is not used.
bool RunChild(const std::string& self, const char* mode, const std::string& url, Sample& sample) {
    char pattern[] = "/tmp/tivor-browser-bench-XXXXXX";
    std::string data = mkdtemp(pattern);
    int out[2];
    if (pipe(out) != 0)
        return false;
    // Taken before the fork, so creating the process, loading the program and starting the toolkit
    // all count towards the result.
    double start = EpochMs();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("TIVOR_PLATFORM", "gtk", 1);
        execl(self.c_str(), self.c_str(), mode, url.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // The parent must close its own write end, or the read loop below would never see the end of
    // the stream.
    close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    // Waits only after the pipe is drained, so the child cannot be stuck writing to a full pipe
    // while the parent waits for it.
    waitpid(pid, &status, 0);
    std::error_code ignored;
    fs::remove_all(data, ignored);
    double paint = 0;
    if (std::sscanf(text.c_str(), "paint %lf rss %ld tree %ld", &paint, &sample.rss, &sample.tree) != 3)
        return false;
    sample.startToPaint = paint - start;
    return true;
}

// Sorts its own copy, leaving the caller's order alone. With an even count it takes the upper of
// the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int RunParent(int argc, char** argv) {
    int rounds = 7;
    // Stops one short of the end, so a last --rounds without a number is ignored. Text that is no
    // number reads as 0 and is raised to 1 round.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    std::string self = fs::canonical("/proc/self/exe").string();
    const char* operatorPath = std::getenv("TIVOR_DEMO_OPERATOR");
    // Goes up two levels from the program's own path: /out/bench/browser_bench looks for
    // /out/tivor-demo-operator.
    std::string program = operatorPath != nullptr ? operatorPath
                                                  : (fs::path(self).parent_path().parent_path() / "tivor-demo-operator").string();
    char pattern[] = "/tmp/tivor-bench-operator-XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::string portFile = folder + "/port";
    pid_t server = fork();
    if (server == 0) {
        execl(program.c_str(), program.c_str(), "--port", "0", "--port-file", portFile.c_str(), "--log",
              (folder + "/log").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int port = 0;
    // Up to 500 tries with 20 ms between them, about ten seconds. A file that is missing or still
    // empty leaves port at 0 and leads to another try.
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::ifstream in(portFile);
        if (!(in >> port))
            port = 0;
        if (port == 0)
            usleep(20000);
    }
    if (port == 0) {
        std::fprintf(stderr, "browser_bench: the stand-in operator did not start (%s)\n", program.c_str());
        return 1;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/entry.html";

    std::vector<double> frameTimes, bareTimes;
    std::vector<double> frameRss, bareRss, frameTree, bareTree;
    bool ok = true;
    // One run of each first, not counted: the system's caches fill for both alike.
    Sample warm;
    ok = RunChild(self, "--frame-child", url, warm) && RunChild(self, "--bare-child", url, warm);
    // The first failed child ends the rounds. The incomplete values pushed in that round are never
    // printed, because the test of ok below returns first.
    for (int r = 0; ok && r < rounds; ++r) {
        Sample frame, bare;
        ok = RunChild(self, "--frame-child", url, frame) && RunChild(self, "--bare-child", url, bare);
        frameTimes.push_back(frame.startToPaint);
        bareTimes.push_back(bare.startToPaint);
        frameRss.push_back(double(frame.rss));
        bareRss.push_back(double(bare.rss));
        frameTree.push_back(double(frame.tree));
        bareTree.push_back(double(bare.tree));
    }
    // The server is stopped and its folder removed before ok is tested, so a failed run cleans up
    // as well.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!ok) {
        std::fprintf(stderr, "browser_bench: a child did not report its first paint\n");
        return 1;
    }
    double f = Median(frameTimes), b = Median(bareTimes);
    std::printf("login page, process start to first paint (median of %d rounds)\n", rounds);
    std::printf("  %-28s %9.1f ms   rss %7.0f KiB   with WebKit processes %7.0f KiB\n", "frame window + browser host", f,
                Median(frameRss), Median(frameTree));
    std::printf("  %-28s %9.1f ms   rss %7.0f KiB   with WebKit processes %7.0f KiB\n", "bare WebKitGTK program", b,
                Median(bareRss), Median(bareTree));
    // Above 1 means that the frame window needs more than the bare program. A zero median below
    // the line prints 0 instead of dividing.
    std::printf("  ratio (frame / bare): time %.2f, rss %.2f, rss with WebKit processes %.2f\n", b > 0 ? f / b : 0,
                Median(bareRss) > 0 ? Median(frameRss) / Median(bareRss) : 0,
                Median(bareTree) > 0 ? Median(frameTree) / Median(bareTree) : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The child modes are tested before the display is arranged: children inherit DISPLAY from the
    // parent and must not start a server of their own.
    if (argc >= 3 && std::strcmp(argv[1], "--frame-child") == 0)
        return RunFrameChild(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--bare-child") == 0)
        return RunBareChild(argv[2]);
    TivorBench::RestartUnderXvfb(fs::canonical("/proc/self/exe").string(), argc, argv);
    const char* display = std::getenv("DISPLAY");
    // Still having no display here means that the restart under Xvfb did not take place, hence the
    // error message.
    if (display == nullptr || *display == 0) {
        std::perror("browser_bench: xvfb-run");
        return 1;
    }
    return RunParent(argc, argv);
}
