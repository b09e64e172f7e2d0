// The gtk backend's non-client side under an X server: child windows sit below their parent's
// painted band, a window whose children fill it can still be made smaller, a maximised window
// paints its band and places its children at the new size, also when one of them was handed to
// another X client; an owned window stays over its owner on the screen.
#include "Platform/Gtk/GtkWindows.h"
#include "Platform/Window/Window.h"
#include "gui/window/ScreenPixels.h"

#include <gtest/gtest.h>
// After the test framework: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>

using namespace Tivor;

namespace {

constexpr int cBand = 30, cEdge = 3;
constexpr _dword cBandColour = 0xFF0000C0, cChildColour = 0xFFC00000;

LRESULT Fill(HWND w, _dword colour) {
    PaintStruct ps;
    if (Canvas* c = BeginPaint(w, ps)) {
        Rect client;
        GetClientRect(w, client);
        c->FillRect(client, colour);
    }
    EndPaint(w, ps);
    return 0;
}

// Maximised, the band's window lies over the work area with its side edges off-screen, as the
// launcher's main window does.
bool gInflateMaximised = false;
int gNarrowestWidth = 0; // the narrowest client width the procedure was told of

void PlaceOverWorkArea(HWND w) {
    Rect work;
    GetWorkArea(work);
    SetWindowPos(w, nullptr, work.left - cEdge, work.top, work.Width() + 2 * cEdge, work.Height() + cEdge,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
}

LRESULT BandProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_NCCALCSIZE:
        if (wp) {
            Rect& r = reinterpret_cast<NcCalcSizeParams*>(lp)->rects[0];
            r = Rect{r.left + cEdge, r.top + cBand, r.right - cEdge, r.bottom - cEdge};
        }
        return 0;
    case WM_NCPAINT:
        if (Canvas* c = GetWindowDC(w)) {
            Rect r;
            GetWindowRect(w, r);
            c->FillRect(Rect{0, 0, r.Width(), r.Height()}, cBandColour);
            ReleaseDC(w, c);
        }
        return 0;
    case WM_PAINT:
        return Fill(w, 0xFFFFFFFF);
    case WM_SIZE:
        gNarrowestWidth = std::min(gNarrowestWidth, int(LoWord(lp)));
        if (wp == SIZE_MAXIMIZED && gInflateMaximised) {
            PlaceOverWorkArea(w);
            Rect client;
            GetClientRect(w, client);
            lp = MakeLParam(client.Width(), client.Height());
        }
        // Pages follow the client area, as the launcher's do.
        if (HWND child = GetWindow(w, GW_CHILD))
            MoveWindow(child, 0, 0, LoWord(lp), HiWord(lp), true);
        return 0;
    default:
        return DefWindowProc(w, m, wp, lp);
    }
}

LRESULT ChildProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    return m == WM_PAINT ? Fill(w, cChildColour) : DefWindowProc(w, m, wp, lp);
}

void Pump(int ms) {
    _dword start = GetTickCount();
    Message m;
    while (GetTickCount() - start < _dword(ms)) {
        while (PeekMessage(m, nullptr, PM_REMOVE))
            DispatchMessage(m);
        WaitMessage(5);
    }
}

class GtkNonClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
        ASSERT_EQ(CurrentWindowBackend(), WindowBackend::Gtk);
        WindowClass wc;
        wc.name = u"Band";
        wc.procedure = BandProc;
        ASSERT_TRUE(RegisterWindowClass(wc));
        wc.name = u"Child";
        wc.procedure = ChildProc;
        ASSERT_TRUE(RegisterWindowClass(wc));
    }
    void TearDown() override { ShutdownWindowing(); }
};

} // namespace

TEST_F(GtkNonClient, ChildrenSitBelowTheBandAndFullChildrenDoNotHoldTheSize) {
    HWND top = CreateWindowEx(0, u"Band", u"band", WS_POPUP | WS_THICKFRAME, 200, 150, 400, 300, nullptr);
    Rect client;
    GetClientRect(top, client);
    HWND child = CreateWindowEx(0, u"Child", u"", WS_CHILD | WS_VISIBLE, 0, 0, client.Width(), client.Height(), top);
    ASSERT_NE(child, nullptr);
    ShowWindow(top, SW_SHOW);
    Pump(600);
    EXPECT_EQ(TivorTest::ScreenPixel(200 + 10, 150 + 10), cBandColour) << "the band is not covered";
    EXPECT_EQ(TivorTest::ScreenPixel(200 + cEdge + 1, 150 + cBand + 1), cChildColour);
    EXPECT_EQ(TivorTest::ScreenPixel(200 + 398, 150 + 298), cBandColour) << "nor the edges";

    // The program makes the window smaller; the child follows the new client size.
    MoveWindow(top, 200, 150, 300, 200, true);
    Pump(600);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(WindowInternal::GtkToplevelOf(top)));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(gdk_window_get_width(window), 300);
    EXPECT_EQ(gdk_window_get_height(window), 200);
    EXPECT_EQ(TivorTest::ScreenPixel(200 + 298, 150 + 198), cBandColour);
    EXPECT_NE(TivorTest::ScreenPixel(200 + 350, 150 + 250), cChildColour);

    // The player drags the bottom-right corner inwards: the filling child does not hold it. The
    // drag runs beside this process, which keeps dispatching meanwhile.
    ASSERT_EQ(std::system("(xdotool mousemove 498 348 mousedown 1 sleep 0.3 mousemove 470 330 sleep 0.2 "
                          "mousemove 448 318 sleep 0.3 mouseup 1 &)"),
              0);
    Pump(2500);
    EXPECT_EQ(gdk_window_get_width(window), 250);
    EXPECT_EQ(gdk_window_get_height(window), 170);
    Rect r;
    GetWindowRect(child, r);
    EXPECT_EQ(r.Width(), 250 - 2 * cEdge);
}

// Maximised without a window manager, the band is painted across the whole new width and the child
// that fills the client area follows it, whether the window takes the work area as it is or lies
// over it with its edges off-screen.
TEST_F(GtkNonClient, MaximisedWindowPaintsTheWholeBandAndPlacesItsChild) {
    for (bool inflate : {false, true}) {
        SCOPED_TRACE(inflate ? "edges off-screen" : "over the work area");
        gInflateMaximised = inflate;
        HWND top = CreateWindowEx(0, u"Band", u"band", WS_POPUP | WS_THICKFRAME, 200, 150, 400, 300, nullptr);
        Rect client;
        GetClientRect(top, client);
        HWND child = CreateWindowEx(0, u"Child", u"", WS_CHILD | WS_VISIBLE, 0, 0, client.Width(), client.Height(), top);
        ASSERT_NE(child, nullptr);
        // Maximised as soon as it is shown, as the launcher's main window is: the server's reports
        // of the mapping arrive afterwards.
        ShowWindow(top, SW_SHOW);
        gNarrowestWidth = 1 << 30;
        ShowWindow(top, SW_MAXIMIZE);
        Pump(800);
        // Focus and mapping reports from the server do not undo a state no window manager keeps.
        SetForegroundWindow(top);
        Pump(300);
        EXPECT_TRUE(IsZoomed(top));

        Rect work, frame, inner;
        GetWorkArea(work);
        // The server's reports of the steps on the way are not sizes the system gave.
        EXPECT_GE(gNarrowestWidth, work.Width() - 2 * cEdge) << "the old size came back in between";
        GetWindowRect(top, frame);
        GetClientRect(top, client);
        EXPECT_EQ(client.Width(), frame.Width() - 2 * cEdge);
        EXPECT_EQ(client.Height(), frame.Height() - cBand - cEdge);
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(WindowInternal::GtkToplevelOf(top)));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(gdk_window_get_width(window), frame.Width());
        EXPECT_EQ(gdk_window_get_height(window), frame.Height());
        GetWindowRect(child, inner);
        EXPECT_EQ(inner, (Rect{frame.left + cEdge, frame.top + cBand, frame.right - cEdge, frame.bottom - cEdge}));

        int right = std::min(frame.right, work.right) - 2;
        EXPECT_EQ(TivorTest::ScreenPixel(right, frame.top + 10), cBandColour) << "the band at the far right";
        EXPECT_EQ(TivorTest::ScreenPixel(work.left + work.Width() / 2, frame.top + 10), cBandColour);
        EXPECT_EQ(TivorTest::ScreenPixel(right - cEdge, frame.top + cBand + 10), cChildColour) << "the child at the far right";
        EXPECT_EQ(TivorTest::ScreenPixel(right - cEdge, std::min(frame.bottom, work.bottom) - cEdge - 2), cChildColour);
        DestroyWindow(top);
        Pump(200);
    }
    gInflateMaximised = false;
}

// A game module gets a child's window id as soon as the window exists and draws into it over its own
// X connection: the server must already hold the window at its size, and the top level, whose id goes
// along, must still paint its band across the new width once maximised.
TEST_F(GtkNonClient, WindowHandedToAnotherClientHasItsSizeAndTheTopLevelStillPaints) {
    HWND top = CreateWindowEx(0, u"Band", u"band", WS_POPUP | WS_THICKFRAME, 200, 150, 400, 300, nullptr);
    ShowWindow(top, SW_SHOW);
    Pump(300);
    HWND game = CreateWindowEx(0, u"Child", u"", WS_CHILD | WS_VISIBLE, 20, 10, 200, 120, top);
    ASSERT_NE(game, nullptr);
    Window gameId = Window(GetNativeWindowId(game)), topId = Window(GetNativeWindowId(top));
    ASSERT_NE(gameId, 0u);
    EXPECT_EQ(topId, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(WindowInternal::GtkToplevelOf(top)))));

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(other, gameId, &attributes));
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 120);
    XCloseDisplay(other);

    gInflateMaximised = true;
    ShowWindow(top, SW_MAXIMIZE);
    Pump(800);
    Rect work, frame;
    GetWorkArea(work);
    GetWindowRect(top, frame);
    EXPECT_GE(frame.Width(), work.Width());
    int right = std::min(frame.right, work.right) - 2;
    EXPECT_EQ(TivorTest::ScreenPixel(right, frame.top + 10), cBandColour) << "the band at the far right";
    // The band's procedure makes its first child fill the client area.
    EXPECT_EQ(TivorTest::ScreenPixel(work.right - cEdge - 10, work.bottom - cEdge - 10), cChildColour) << "the handed child";
    gInflateMaximised = false;
    DestroyWindow(top);
    Pump(200);
}

// Without a window manager only the program keeps owned windows over their owner: the owner coming to
// the front, whichever way, leaves the window it owns on top.
TEST_F(GtkNonClient, AnOwnedWindowStaysOverItsOwnerOnTheScreen) {
    HWND owner = CreateWindowEx(0, u"Band", u"owner", WS_POPUP, 100, 100, 400, 300, nullptr);
    HWND owned = CreateWindowEx(0, u"Child", u"owned", WS_POPUP, 200, 200, 100, 80, owner);
    ASSERT_NE(owned, nullptr);
    ShowWindow(owner, SW_SHOW);
    ShowWindow(owned, SW_SHOWNA);
    Pump(400);
    ASSERT_EQ(TivorTest::ScreenPixel(250, 240), cChildColour);
    SetWindowPos(owner, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Pump(300);
    EXPECT_EQ(TivorTest::ScreenPixel(250, 240), cChildColour) << "placed at the top";
    SetForegroundWindow(owner);
    Pump(300);
    EXPECT_EQ(TivorTest::ScreenPixel(250, 240), cChildColour) << "brought to the foreground";
    ShowWindow(owner, SW_SHOW);
    Pump(300);
    EXPECT_EQ(TivorTest::ScreenPixel(250, 240), cChildColour) << "shown again";
    EXPECT_EQ(TivorTest::ScreenPixel(120, 110), cBandColour) << "the owner beside it";
    DestroyWindow(owner);
    Pump(200);
}
