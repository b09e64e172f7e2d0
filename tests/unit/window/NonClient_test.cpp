// The non-client side of the window layer on the headless backend: a procedure's own band with
// children below it, leaving the band, menu bars, tracking limits and edge drags.
#include "Platform/Headless/Headless.h"
#include "Platform/Window/Window.h"
#include "unit/window/SkinPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Tivor;

namespace {

constexpr int cBand = 30, cEdge = 2;
std::vector<_dword> gMessages;
std::vector<WPARAM> gCommands;
Point gMinimum;
bool gFlat = false;         // the band procedure answers no band yet
std::vector<LPARAM> gSizes; // WM_SIZE client sizes

// A window whose procedure answers a band of 30 and edges of 2 as its non-client area.
LRESULT BandProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_NCCALCSIZE:
        if (wp && !gFlat) {
            Rect& r = reinterpret_cast<NcCalcSizeParams*>(lp)->rects[0];
            r = Rect{r.left + cEdge, r.top + cBand, r.right - cEdge, r.bottom - cEdge};
        }
        return 0;
    case WM_NCMOUSEMOVE:
    case WM_NCMOUSELEAVE:
    case WM_MOUSEMOVE:
        gMessages.push_back(m);
        break;
    case WM_GETMINMAXINFO:
        if (gMinimum.x != 0)
            reinterpret_cast<MinMaxInfo*>(lp)->minTrackSize = gMinimum;
        return 0;
    case WM_COMMAND:
        gCommands.push_back(wp);
        return 0;
    case WM_SIZE:
        gSizes.push_back(lp);
        break;
    case WM_PAINT: {
        PaintStruct ps;
        if (Canvas* c = BeginPaint(w, ps)) {
            Rect client;
            GetClientRect(w, client);
            c->FillRect(client, 0xFF336699);
        }
        EndPaint(w, ps);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(w, m, wp, lp);
}

class NonClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Headless));
        WindowClass wc;
        wc.name = u"Band Window";
        wc.procedure = BandProc;
        ASSERT_TRUE(RegisterWindowClass(wc));
        wc.name = u"Plain Window";
        wc.procedure = DefWindowProc;
        ASSERT_TRUE(RegisterWindowClass(wc));
        gMessages.clear();
        gCommands.clear();
        gMinimum = Point{};
        gFlat = false;
        gSizes.clear();
    }
    void TearDown() override { ShutdownWindowing(); }
    HWND Band(_dword style = WS_POPUP | WS_THICKFRAME) {
        HWND w = CreateWindowEx(0, u"Band Window", u"band", style, 100, 100, 400, 300, nullptr);
        ShowWindow(w, SW_SHOW);
        Headless::PumpMessages();
        return w;
    }
    Rect Frame(HWND w) {
        Rect r;
        GetWindowRect(w, r);
        return r;
    }
};

} // namespace

TEST_F(NonClient, ChildrenSitBelowTheBandAndHitTestsFindIt) {
    HWND w = Band();
    HWND child = CreateWindowEx(0, u"Band Window", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, w);
    Headless::PumpMessages();
    Rect r;
    GetWindowRect(child, r);
    EXPECT_EQ(r.left, 100 + cEdge);
    EXPECT_EQ(r.top, 100 + cBand);
    EXPECT_EQ(WindowFromPoint(Point{100 + cEdge + 5, 100 + cBand + 5}), child);
    struct Case {
        int x, y, hit;
    } cases[] = {{200, 110, HTCAPTION}, {100, 200, HTLEFT},      {499, 399, HTBOTTOMRIGHT}, {300, 100, HTTOP},
                 {200, 250, HTCLIENT},  {101, 101, HTTOPLEFT}}; // the sizing frame is 4 wide, inside the band
    for (const Case& c : cases)
        EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MakeLParam(c.x, c.y)), c.hit) << c.x << ", " << c.y;
}

// A window that learns its frame after creation (its procedure had no band for the first question)
// gets the new client area from a frame change at the same size, and its child moves below the band.
TEST_F(NonClient, AFrameChangeAsksForTheClientAreaAgain) {
    gFlat = true;
    HWND w = Band();
    HWND child = CreateWindowEx(0, u"Plain Window", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, w);
    Rect client;
    GetClientRect(w, client);
    EXPECT_EQ(client.Width(), 400);
    gFlat = false;
    gSizes.clear();
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    GetClientRect(w, client);
    EXPECT_EQ(client, (Rect{0, 0, 400 - 2 * cEdge, 300 - cBand - cEdge}));
    EXPECT_EQ(gSizes, std::vector<LPARAM>{MakeLParam(400 - 2 * cEdge, 300 - cBand - cEdge)});
    EXPECT_EQ(Frame(w), (Rect{100, 100, 500, 400})) << "the window keeps its place and size";
    Rect r;
    GetWindowRect(child, r);
    EXPECT_EQ(r.left, 100 + cEdge);
    EXPECT_EQ(r.top, 100 + cBand);
    // Nothing changed the second time: no size message.
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    EXPECT_EQ(gSizes.size(), 1u);
}

TEST_F(NonClient, LeavingTheBandForTheClientAreaReportsANonClientLeave) {
    Band();
    Headless::MouseMove(300, 110);
    Headless::PumpMessages();
    Headless::MouseMove(300, 250);
    Headless::PumpMessages();
    EXPECT_EQ(gMessages, (std::vector<_dword>{WM_NCMOUSEMOVE, WM_NCMOUSELEAVE, WM_MOUSEMOVE}));
    gMessages.clear();
    Headless::MouseMove(300, 260); // within the client area: nothing more to leave
    Headless::PumpMessages();
    EXPECT_EQ(gMessages, (std::vector<_dword>{WM_MOUSEMOVE}));
}

TEST_F(NonClient, TheMinimumTrackingSizeHoldsForPlacementAndEdgeDrags) {
    gMinimum = Point{250, 200};
    HWND w = Band();
    MoveWindow(w, 100, 100, 50, 50, true);
    EXPECT_EQ(Frame(w), (Rect{100, 100, 350, 300}));
    // Dragging the top-left corner inwards stops at the minimum; the bottom-right corner stays.
    MoveWindow(w, 100, 100, 400, 300, true);
    Headless::MouseDown(101, 101);
    Headless::PumpMessages();
    Headless::MouseMove(400, 350);
    Headless::MouseUp(400, 350);
    EXPECT_EQ(Frame(w), (Rect{250, 200, 500, 400}));
    // A popup without sizing frame is not held.
    HWND popup = Band(WS_POPUP);
    MoveWindow(popup, 0, 0, 50, 50, true);
    EXPECT_EQ(Frame(popup), (Rect{0, 0, 50, 50}));
}

TEST_F(NonClient, PlacingAMaximisedWindowKeepsItMaximised) {
    HWND w = Band();
    ShowWindow(w, SW_MAXIMIZE);
    SetWindowPos(w, nullptr, -4, -4, 1928, 1048, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    EXPECT_EQ(Frame(w), (Rect{100, 100, 500, 400}));
}

TEST_F(NonClient, AMenuBarTakesTheBandAboveTheClientArea) {
    HWND w = CreateWindowEx(0, u"Plain Window", u"menu", WS_CAPTION | WS_THICKFRAME, 100, 100, 400, 300, nullptr);
    ShowWindow(w, SW_SHOW);
    HMENU menu = CreateMenu();
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 11, u"File"));
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 12, u"View"));
    ASSERT_FALSE(AppendMenu(menu, MF_BITMAP, 13, u"", nullptr));
    ASSERT_TRUE(AppendMenu(menu, MF_STRING | MF_RIGHTJUSTIFY, 14, u"Help"));
    ASSERT_TRUE(SetMenu(w, menu));
    Headless::PumpMessages();
    Rect client;
    GetClientRect(w, client);
    EXPECT_EQ(client, (Rect{0, 0, 400, 300 - GetSystemMetrics(SM_CYMENU)}));
    Rect file, view, help;
    ASSERT_TRUE(GetMenuItemRect(w, menu, 0, file));
    ASSERT_TRUE(GetMenuItemRect(w, menu, 1, view));
    ASSERT_TRUE(GetMenuItemRect(w, menu, 2, help));
    EXPECT_EQ(file.left, 100);
    EXPECT_EQ(view.left, file.right);
    EXPECT_EQ(help.right, 500);
    // A window with the system's caption has its frame outside: the bar's top row is the bar.
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MakeLParam(view.left + 2, 100)), HTMENU);
    // The band's pixels show the bar.
    EXPECT_EQ(Headless::ScreenPixel(file.left + 1, file.top + 1), 0xFFF0F0F0u);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(GetMenu(w), nullptr);
    GetClientRect(w, client);
    EXPECT_EQ(client.Height(), 300);
}

TEST_F(NonClient, MenuCommandsReachTheProcedureAndTheMenuGoesWithItsWindow) {
    HWND w = CreateWindowEx(0, u"Band Window", u"menu", WS_CAPTION, 100, 100, 400, 300, nullptr);
    ShowWindow(w, SW_SHOW);
    HMENU menu = CreateMenu();
    AppendMenu(menu, MF_STRING, 21, u"One");
    AppendMenu(menu, MF_STRING, 22, u"Two");
    SetMenu(w, menu);
    Rect two;
    ASSERT_TRUE(GetMenuItemRect(w, menu, 1, two));
    EXPECT_EQ(two.bottom, 100 + cBand) << "the bar sits right above the client area";
    Headless::Click(two.left + 3, two.top + 3);
    Headless::PumpMessages();
    EXPECT_EQ(gCommands, (std::vector<WPARAM>{22}));
    DestroyWindow(w);
    EXPECT_FALSE(DestroyMenu(menu)) << "destroyed with its window";
}
