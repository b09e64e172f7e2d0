// The browser module as the launcher loads it: this program does not link the WebKit host but
// carries the module. A host made before its window shows keeps what it is asked, the module loads
// once the window is painted (or a while later for a window that never shows), and the host then
// has the page it was sent to, with the options it was given.
#include "Platform/Gtk/BrowserModule.h"
#include "Platform/Window/BrowserHost.h"
#include "Platform/Window/Window.h"
#include "gui/window/MessagePump.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace Tivor;
using TivorTest::PumpUntil;

namespace {

std::vector<std::pair<HWND, _dword>> gEvents;

LRESULT Recording(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_BEFORE_NAVIGATE || message == WM_NAVIGATE_COMPLETE || message == WM_DOCUMENT_COMPLETE ||
        message == WM_NAVIGATE_ERROR)
        gEvents.push_back({window, message});
    return DefWindowProc(window, message, wParam, lParam);
}

std::vector<_dword> EventsOf(HWND window) {
    std::vector<_dword> out;
    for (const auto& [w, message] : gEvents)
        if (w == window)
            out.push_back(message);
    return out;
}

class BrowserModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tivor-module-gui-XXXXXX";
        gRoot = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", (gRoot / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (gRoot / "cache").c_str(), 1);
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
        WindowClass page;
        page.name = u"Module Test Window";
        page.procedure = Recording;
        RegisterWindowClass(page);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(gRoot, ignored);
    }
    static HWND Window(bool visible) {
        return CreateWindowEx(0, u"Module Test Window", u"", WS_POPUP | (visible ? WS_VISIBLE : 0), 40, 40, 400, 300,
                              nullptr);
    }
    static inline std::filesystem::path gRoot;
};

TEST_F(BrowserModuleTest, HostsWaitForTheModuleAndThenShowTheirPages) {
    ASSERT_EQ(BrowserModule::Current(), BrowserModule::State::Idle) << "the host must not be linked in";
    HWND hidden = Window(false);
    HWND gone = Window(false);
    HWND shown = Window(false);
    IBrowserHost* waiting = CreateBrowserHost(hidden);
    IBrowserHost* dropped = CreateBrowserHost(gone);
    IBrowserHost* host = CreateBrowserHost(shown);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(dropped, nullptr);

    // Before the module: the view is there, nothing is loaded, what is asked is kept.
    EXPECT_EQ(GetClassName(host->View()), String(cBrowserViewClass));
    EXPECT_EQ(GetParent(host->View()), shown);
    EXPECT_EQ(host->Navigate(u"data:text/html,<title>shown</title><p>shown</p>"), cNavigateOk);
    EXPECT_EQ(waiting->Navigate(u"data:text/html,<p>hidden</p>"), cNavigateOk);
    dropped->Navigate(u"data:text/html,<p>dropped</p>");
    host->SetOption(u'm', false);
    host->SetOption(u'c', false);
    EXPECT_FALSE(host->Options().messageBoxes);
    EXPECT_FALSE(host->IsDocumentComplete());
    EXPECT_TRUE(host->LocationUrl().IsEmpty());
    EXPECT_EQ(host->CollectNameValues(u"input").Number(), 0u);
    DestroyBrowserHost(dropped); // before the module is in: it must not be completed later
    DestroyWindow(gone);
    TivorTest::PumpFor(200);
    EXPECT_EQ(BrowserModule::Current(), BrowserModule::State::Idle) << "nothing painted yet";

    // Painting the window loads the module; the kept navigation runs with the kept options.
    ShowWindow(shown, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return host->IsDocumentComplete(); })) << "the page never completed";
    EXPECT_EQ(BrowserModule::Current(), BrowserModule::State::Ready);
    EXPECT_EQ(EventsOf(shown), (std::vector<_dword>{WM_BEFORE_NAVIGATE, WM_NAVIGATE_COMPLETE, WM_DOCUMENT_COMPLETE}));
    EXPECT_EQ(host->LocationUrl().Search(u"data:text/html"), 0);
    BrowserOptions options = host->Options();
    EXPECT_FALSE(options.messageBoxes);
    EXPECT_FALSE(options.contextMenu);
    EXPECT_TRUE(options.scrollBars);
    EXPECT_TRUE(IsWindow(host->View()));
    EXPECT_EQ(GetParent(host->View()), shown);

    // The host whose window never shows got its page too.
    ASSERT_TRUE(PumpUntil([&] { return waiting->IsDocumentComplete(); }));
    EXPECT_TRUE(EventsOf(gone).empty());

    // Hosts made now are complete at once.
    HWND later = Window(true);
    IBrowserHost* direct = CreateBrowserHost(later);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->Navigate(u"data:text/html,<p>later</p>"), cNavigateOk);
    ASSERT_TRUE(PumpUntil([&] { return direct->IsDocumentComplete(); }));

    for (IBrowserHost* h : {host, waiting, direct})
        DestroyBrowserHost(h);
    for (HWND w : {hidden, shown, later})
        DestroyWindow(w);
}

} // namespace
