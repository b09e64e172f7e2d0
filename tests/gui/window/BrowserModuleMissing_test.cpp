// A program that carries no browser module (nor links the host): the wait ends in a clear failure
// instead of a browser that never loads anything.
#include "Common/Log.h"
#include "Platform/Gtk/BrowserModule.h"
#include "Platform/Window/BrowserHost.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tivor;

namespace {

std::u16string gErrors;

// Appends, so the expected text is found even when other errors come before or after it.
void KeepError(const char16_t* text, void*, _dword) { gErrors += text; }

TEST(BrowserModuleMissing, HostsReportThatNoBrowserCanStart) {
    ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
    // Set before the host exists, so that errors from its creation onwards are kept.
    SetLogSinks(nullptr, nullptr, KeepError, nullptr);
    WindowClass page;
    page.name = u"Missing Module Window";
    page.procedure = DefWindowProc;
    RegisterWindowClass(page);
    HWND window = CreateWindowEx(0, u"Missing Module Window", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr);
    IBrowserHost* host = CreateBrowserHost(window);
    ASSERT_NE(host, nullptr) << "the host waits for the module first";
    // While the module's state is undecided the host accepts the request; the same call is refused
    // once the state is Failed.
    EXPECT_EQ(host->Navigate(u"data:text/html,<p>x</p>"), cNavigateOk);

    _dword start = GetTickCount();
    Message m;
    // Stops at the failure or after ten seconds. The unsigned difference stays right even if the
    // tick count wraps.
    while (BrowserModule::Current() != BrowserModule::State::Failed && GetTickCount() - start < 10000) {
        while (PeekMessage(m, nullptr, PM_REMOVE))
            DispatchMessage(m);
        // Waits between rounds so that the loop does not spin.
        WaitMessage(10);
    }
    ASSERT_EQ(BrowserModule::Current(), BrowserModule::State::Failed);
    EXPECT_NE(gErrors.find(u"The browser cannot start: the program carries no browser module"), std::u16string::npos);
    EXPECT_EQ(host->Navigate(u"data:text/html,<p>y</p>"), cNavigateNoBrowser);
    EXPECT_FALSE(host->IsDocumentComplete());
    // After the failure no new host is made, while the existing one still has to be destroyed,
    // here before its window.
    EXPECT_EQ(CreateBrowserHost(window), nullptr);
    DestroyBrowserHost(host);
    DestroyWindow(window);
    SetLogSinks(nullptr, nullptr, nullptr, nullptr);
}

} // namespace
