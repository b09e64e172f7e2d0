// The real WebKitGTK host under an X server: a top-level frame window with a child page window that
// carries the host, both recording the browser's messages, and the stand-in operator to load from.
#pragma once

#include "Common/StringEncoding.h"
#include "Platform/Gtk/GtkWindows.h"
#include "Platform/Window/BrowserHost.h"
#include "Platform/Window/Window.h"
#include "gui/window/MessagePump.h"
#include "unit/browser/OperatorProcess.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TivorTest {

struct Seen {
    Tivor::HWND window;
    Tivor::_dword message;
    Tivor::LPARAM lParam;
    std::u16string text;    // page calls: the whole text
    std::string location;   // browser events: the host's location at that moment
    bool complete = false;  // ... and whether its document was complete
    int depth = 0;          // main-loop dispatch depth at delivery: 0 outside any dispatch
};

inline std::vector<Seen>& Record() {
    static std::vector<Seen> seen;
    return seen;
}

inline Tivor::IBrowserHost*& CurrentHost() {
    static Tivor::IBrowserHost* host = nullptr;
    return host;
}

inline bool IsBrowserMessage(Tivor::_dword m) {
    return (m >= Tivor::WM_PAGE_NEWMSG && m <= Tivor::WM_PAGE_CONSOLE) || m == Tivor::WM_BEFORE_NAVIGATE ||
           m == Tivor::WM_NAVIGATE_COMPLETE || m == Tivor::WM_DOCUMENT_COMPLETE || m == Tivor::WM_NAVIGATE_ERROR ||
           m == Tivor::WM_SCRIPT_START;
}

inline Tivor::LRESULT RecordingProc(Tivor::HWND w, Tivor::_dword m, Tivor::WPARAM wp, Tivor::LPARAM lp) {
    using namespace Tivor;
    if (IsBrowserMessage(m)) {
        Seen s{w, m, lp, {}, {}, false, int(g_main_depth())};
        if ((m == WM_PAGE_GSNAME || m == WM_PAGE_CONSOLE) && wp != 0)
            s.text.assign(reinterpret_cast<const char16_t*>(wp), PageTextLength(wp));
        if (m >= WM_BEFORE_NAVIGATE && CurrentHost() != nullptr) {
            s.location = StringToAnsi(CurrentHost()->LocationUrl());
            s.complete = CurrentHost()->IsDocumentComplete();
        }
        Record().push_back(std::move(s));
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

// UTF-8 of a page text, embedded nulls kept.
inline std::string Utf8(const std::u16string& text) {
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(u'\0', start);
        std::u16string piece = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        out += Tivor::StringToAnsi(Tivor::String(piece.c_str()));
        if (end == std::u16string::npos)
            return out;
        out += '\0';
        start = end + 1;
    }
}

// Console texts (1226) in order, as UTF-8.
inline std::vector<std::string> ConsoleTexts() {
    std::vector<std::string> out;
    for (const Seen& s : Record())
        if (s.message == Tivor::WM_PAGE_CONSOLE)
            out.push_back(Utf8(s.text));
    return out;
}

inline bool HasConsole(const std::string& text) {
    for (const std::string& t : ConsoleTexts())
        if (t == text)
            return true;
    return false;
}

// A private data folder for the browser (its cookie file included) for the whole program.
class BrowserEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/tivor-browser-gui-XXXXXX";
        mRoot = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", (mRoot / "data").c_str(), 1);
        setenv("HOME", mRoot.c_str(), 1);
        std::filesystem::create_directories(mRoot / "data");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    std::filesystem::path mRoot;
};

// A top-level frame window (820 x 620) with a child page window that hosts the browser.
class BrowserWindows {
public:
    BrowserWindows() {
        using namespace Tivor;
        if (!IsWindowClassRegistered(u"Test Frame")) {
            WindowClass frame;
            frame.name = u"Test Frame";
            frame.procedure = RecordingProc;
            RegisterWindowClass(frame);
            WindowClass page = frame;
            page.name = u"Test Page";
            RegisterWindowClass(page);
        }
        frame = CreateWindowEx(0, u"Test Frame", u"浏览器测试", WS_POPUP | WS_VISIBLE, 40, 40, 820, 620, nullptr);
        page = CreateWindowEx(0, u"Test Page", u"", WS_CHILD | WS_VISIBLE, 10, 10, 800, 600, frame);
        host = CreateBrowserHost(page);
        CurrentHost() = host;
        Record().clear();
    }
    ~BrowserWindows() {
        CurrentHost() = nullptr;
        Tivor::DestroyBrowserHost(host);
        Tivor::DestroyWindow(frame);
        PumpFor(50);
    }

    // Navigates and runs the loop until the document is complete (or the navigation failed).
    bool Load(const std::string& url) {
        Record().clear();
        if (host->Navigate(Tivor::AnsiToString(url.c_str())) != Tivor::cNavigateOk)
            return false;
        return PumpUntil([] {
            for (const Seen& s : Record())
                if (s.message == Tivor::WM_DOCUMENT_COMPLETE || s.message == Tivor::WM_NAVIGATE_ERROR)
                    return true;
            return false;
        });
    }

    GtkWidget* Toplevel() const { return gtk_widget_get_toplevel(Tivor::WindowInternal::GtkContainerOf(frame)); }

    // A key pressed and released on the frame's X window, as the X server would deliver it.
    void Key(guint keyval) {
        GtkWidget* top = Toplevel();
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        for (int release = 0; release < 2; ++release) {
            GdkEvent* e = gdk_event_new(release ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
            e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
            e->key.keyval = keyval;
            e->key.hardware_keycode = count > 0 ? guint16(keys[0].keycode) : 0;
            e->key.send_event = TRUE;
            e->key.time = GDK_CURRENT_TIME;
            gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
            gtk_main_do_event(e);
            gdk_event_free(e);
        }
        g_free(keys);
    }

    Tivor::HWND frame = nullptr;
    Tivor::HWND page = nullptr;
    Tivor::IBrowserHost* host = nullptr;
};

// The stand-in operator for the whole suite and fresh windows with a host for each test.
class HostFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(Tivor::InitializeWindowing(Tivor::WindowBackend::Gtk));
        server = new OperatorProcess();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        Tivor::ShutdownWindowing();
    }
    void SetUp() override {
        ASSERT_EQ(Tivor::CurrentWindowBackend(), Tivor::WindowBackend::Gtk);
        ASSERT_TRUE(server->Running()) << "TIVOR_DEMO_OPERATOR";
        windows = std::make_unique<BrowserWindows>();
        ASSERT_NE(windows->host, nullptr);
    }
    void TearDown() override { windows.reset(); }

    inline static OperatorProcess* server = nullptr;
    std::unique_ptr<BrowserWindows> windows;
};

// Collects until the host answers at least count pairs (collection answers once the frames have).
inline Tivor::Array<Tivor::NameValue> CollectUntil(Tivor::IBrowserHost* host, Tivor::StringPtr tag, Tivor::_dword count) {
    Tivor::Array<Tivor::NameValue> pairs;
    PumpUntil([&] {
        pairs = host->CollectNameValues(tag);
        return pairs.Number() >= count;
    }, 10000);
    return pairs;
}

inline std::vector<Tivor::_dword> Events() {
    std::vector<Tivor::_dword> out;
    for (const Seen& s : Record())
        if (s.message >= Tivor::WM_BEFORE_NAVIGATE)
            out.push_back(s.message);
    return out;
}

// A click of a mouse button (1 left, 3 right) sent to a widget's window as the pointer's.
inline void Click(GtkWidget* widget, int button, int x, int y) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (int release = 0; release < 2; ++release) {
        GdkEvent* e = gdk_event_new(release ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS);
        e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        e->button.button = guint(button);
        e->button.x = x;
        e->button.y = y;
        e->button.send_event = TRUE;
        e->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(e, gdk_seat_get_pointer(seat));
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
}

// The WebKit view inside a browser host's window.
inline WebKitWebView* ViewOf(Tivor::IBrowserHost* host) {
    GList* children =
        gtk_container_get_children(GTK_CONTAINER(Tivor::WindowInternal::GtkContainerOf(host->View())));
    WebKitWebView* view = children != nullptr ? WEBKIT_WEB_VIEW(children->data) : nullptr;
    g_list_free(children);
    return view;
}

} // namespace TivorTest
