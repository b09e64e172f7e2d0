// Loading the browser module: the embedded image goes into an anonymous memory file (or, where
// such files may not hold code, a private file that is removed once loaded) and is loaded from
// there on a thread of its own, so the windows stay responsive meanwhile. The module finds the
// program's own functions by name: the program exports them.
#include "Platform/Gtk/BrowserModule.h"

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/Resource.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" const Tivor::BrowserModuleEntry* TivorBrowserModule() __attribute__((weak));

namespace Tivor::BrowserModule {

namespace {

// A host made before any window was painted still gets its page this long after.
constexpr guint cUnpaintedStartMs = 1000;

struct Waiter {
    HWND topLevel;
    void (*ready)(void*);
    void* who;
};

State gState = State::Idle;
const BrowserModuleEntry* gEntry = nullptr;
std::vector<Waiter> gWaiters;
std::vector<HWND> gPainted; // top-level windows painted so far
guint gFallback = 0;
guint gAfterPaint = 0;

bool Painted(HWND topLevel) { return std::find(gPainted.begin(), gPainted.end(), topLevel) != gPainted.end(); }

struct LoadResult {
    const _byte* image = nullptr;
    _dword size = 0;
    const BrowserModuleEntry* entry = nullptr;
    std::string failure;
};

bool WriteAll(int fd, const _byte* data, _dword size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= _dword(written);
    }
    return true;
}

void* OpenFromFile(int fd, std::string& failure) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        failure = reason != nullptr ? reason : "cannot load";
    }
    return handle;
}

// The image in an anonymous memory file; where the system keeps code out of those, in a file of
// the player's own runtime folder that nobody else can open, removed again once loaded.
void* OpenImage(const _byte* image, _dword size, std::string& failure) {
    int fd = memfd_create("libtivor-webkit", MFD_CLOEXEC);
    if (fd >= 0) {
        void* handle = WriteAll(fd, image, size) ? OpenFromFile(fd, failure) : nullptr;
        close(fd);
        if (handle != nullptr)
            return handle;
    }
    std::string path = std::string(g_get_user_runtime_dir()) + "/libtivor-webkit-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        failure += failure.empty() ? "no private file for the module" : "; no private file for the module";
        return nullptr;
    }
    void* handle = WriteAll(fd, image, size) ? OpenFromFile(fd, failure) : nullptr;
    unlink(path.c_str());
    close(fd);
    return handle;
}

gboolean Loaded(gpointer data) {
    LoadResult* result = static_cast<LoadResult*>(data);
    gEntry = result->entry;
    gState = gEntry != nullptr ? State::Ready : State::Failed;
    if (gEntry == nullptr)
        LogError(u"[MC] The browser cannot start: %ls", AnsiToString(result->failure.c_str()).Str());
    delete result;
    std::vector<Waiter> waiters;
    waiters.swap(gWaiters);
    for (const Waiter& waiter : waiters)
        waiter.ready(waiter.who);
    return G_SOURCE_REMOVE;
}

gpointer LoadOnThread(gpointer data) {
    LoadResult* result = static_cast<LoadResult*>(data);
    void* handle = OpenImage(result->image, result->size, result->failure);
    if (handle != nullptr) {
        auto entry = reinterpret_cast<const BrowserModuleEntry* (*)()>(dlsym(handle, "TivorBrowserModule"));
        const BrowserModuleEntry* answer = entry != nullptr ? entry() : nullptr;
        if (answer != nullptr && answer->version == cBrowserModuleVersion && answer->create != nullptr)
            result->entry = answer; // the module stays loaded for the program's life
        else
            result->failure = "the module is not this program's";
    }
    g_idle_add_full(G_PRIORITY_LOW, Loaded, result, nullptr);
    return nullptr;
}

gboolean StartUnpainted(gpointer) {
    gFallback = 0;
    Start();
    return G_SOURCE_REMOVE;
}

gboolean StartAfterPaint(gpointer) {
    gAfterPaint = 0;
    gdk_display_flush(gdk_display_get_default());
    Start();
    return G_SOURCE_REMOVE;
}

} // namespace

State Current() {
    if (gState == State::Idle && TivorBrowserModule != nullptr) {
        gEntry = TivorBrowserModule();
        gState = State::Ready;
    }
    return gState;
}

const BrowserModuleEntry* Entry() { return Current() == State::Ready ? gEntry : nullptr; }

void Await(HWND window, void (*ready)(void*), void* who) {
    HWND topLevel = GetAncestor(window, GA_ROOTOWNER); // a page glued over a frame shows with it
    gWaiters.push_back({topLevel, ready, who});
    if (Painted(topLevel))
        Start();
    else if (gFallback == 0 && gState == State::Idle)
        gFallback = g_timeout_add(cUnpaintedStartMs, StartUnpainted, nullptr);
}

void Forget(void* who) {
    gWaiters.erase(std::remove_if(gWaiters.begin(), gWaiters.end(), [who](const Waiter& w) { return w.who == who; }),
                   gWaiters.end());
}

void WindowPainted(HWND topLevel) {
    if (gState != State::Idle || Painted(topLevel))
        return;
    gPainted.push_back(topLevel);
    for (const Waiter& waiter : gWaiters)
        if (waiter.topLevel == topLevel) {
            // Once the paint has gone to the X server: a loading thread would compete with the
            // server for the processor while it puts the picture on the screen.
            if (gAfterPaint == 0)
                gAfterPaint = g_idle_add_full(G_PRIORITY_LOW, StartAfterPaint, nullptr, nullptr);
            return;
        }
}

void Start() {
    if (Current() != State::Idle)
        return;
    if (gFallback != 0) {
        g_source_remove(gFallback);
        gFallback = 0;
    }
    gState = State::Loading;
    LoadResult* result = new LoadResult;
    if (!FindResourceData(cBrowserModuleResource, &result->image, &result->size) || result->size == 0) {
        result->failure = "the program carries no browser module";
        g_idle_add_full(G_PRIORITY_LOW, Loaded, result, nullptr);
        return;
    }
    g_thread_unref(g_thread_new("browser module", LoadOnThread, result));
}

} // namespace Tivor::BrowserModule
