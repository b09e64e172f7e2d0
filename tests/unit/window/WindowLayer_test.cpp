// The window layer on the headless backend: messages, loops, timers, painting, layered windows,
// regions, input, controls, message boxes and hot keys.
#include "Platform/Headless/Headless.h"
#include "Platform/Window/Window.h"
#include "unit/window/SkinPictures.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Tivor;

namespace {

// Drives the window layer through its headless backend and checks return values, recorded messages
// and screen pixels, then exercises pictures, surfaces and text without any window. Windows made
// by the fixture share one procedure that appends messages to a global list; a test injects input,
// pumps the queue, and reads that list or the composed screen. The hit code and the fill colour
// are globals as well, so a test steers the procedure by changing them, and the fixture resets
// them before each test. Posted input reaches the list only after a pump, while sent messages are
// there at once.
struct Seen {
    HWND window;
    _dword message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> gSeen;
// The answer to WM_NCHITTEST for every point of the window. A test sets HTBORDER or HTCAPTION to
// make the whole window behave as that part.
int gHitCode = HTCLIENT;
// Colour as 0xAARRGGBB, read while painting. A change therefore shows only in areas painted
// afterwards, which the partial repaint test uses to tell old pixels from new ones.
_dword gFill = 0xFF336699;

// Leaves out the messages that showing, activating, focusing and framing a window produce, so
// tests can rely on gSeen[0] and gSeen.back(). WM_NCHITTEST and WM_MOVE must stay recorded,
// because the pointer and dragging tests look for them.
bool Interesting(_dword m) {
    return m != WM_SETCURSOR && m != WM_NCPAINT && m != WM_ERASEBKGND && m != WM_NCCALCSIZE &&
           m != WM_GETMINMAXINFO && m != WM_NCACTIVATE && m != WM_ACTIVATE && m != WM_SETFOCUS &&
           m != WM_KILLFOCUS && m != WM_MOUSEACTIVATE && m != WM_SHOWWINDOW && m != WM_WINDOWPOSCHANGING &&
           m != WM_WINDOWPOSCHANGED;
}

// Records a message before acting on it, so one that is answered here appears in the list too.
// Whatever is not handled must reach DefWindowProc: dragging by the caption, for example, is
// started there.
LRESULT RecordingProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if (Interesting(m))
        gSeen.push_back(Seen{w, m, wp, lp});
    if (m == WM_NCHITTEST)
        return gHitCode;
    if (m == WM_PAINT) {
        PaintStruct ps;
        // EndPaint below runs whether or not a canvas was given, so the two calls stay paired.
        if (Canvas* c = BeginPaint(w, ps)) {
            Rect client;
            GetClientRect(w, client);
            // Fills the whole client area whatever was invalidated. Keeping pixels outside the
            // update area is the canvas's job, and the painting test depends on the fill not being
            // limited here.
            c->FillRect(client, gFill);
        }
        EndPaint(w, ps);
        return 0;
    }
    // Gives a result that can only come from this procedure, which shows that SendMessage carries
    // the return value back: 2 and 3 give 5.
    if (m == WM_USER + 1)
        return LRESULT(wp + lp);
    return DefWindowProc(w, m, wp, lp);
}

class WindowLayer : public ::testing::Test {
protected:
    // Starts the layer afresh for each test. A fatal assertion here keeps the test body from
    // running. Registering the same class name each time works only because the shutdown in
    // TearDown forgets it; a name that is still registered is refused.
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Headless));
        ASSERT_EQ(CurrentWindowBackend(), WindowBackend::Headless);
        WindowClass wc;
        wc.name = u"Test Window";
        // Without this style a quick second press would arrive as another WM_LBUTTONDOWN, and the
        // double click check would fail.
        wc.style = CS_DBLCLKS;
        wc.procedure = RecordingProc;
        ASSERT_TRUE(RegisterWindowClass(wc));
        gSeen.clear();
        gHitCode = HTCLIENT;
        gFill = 0xFF336699;
    }
    void TearDown() override { ShutdownWindowing(); }

    // Makes a window of the recording class, hidden unless the style has WS_VISIBLE. The last two
    // numbers are width and height, not the far corner; x and y are screen coordinates, or the
    // parent's client coordinates for WS_CHILD.
    HWND Make(int x, int y, int w, int h, _dword style = WS_POPUP, _dword ex = 0, HWND parent = nullptr) {
        return CreateWindowEx(ex, u"Test Window", u"test", style, x, y, w, h, parent);
    }
    // Returns a snapshot of the message numbers for one window in order of arrival, without their
    // parameters. Later messages do not appear in it, so a test calls this again after more input.
    std::vector<_dword> Messages(HWND w) {
        std::vector<_dword> out;
        for (auto& s : gSeen)
            if (s.window == w)
                out.push_back(s.message);
        return out;
    }
};

TEST_F(WindowLayer, ClassesRegisterOnceAndCreationNeedsOne) {
    WindowClass wc;
    wc.name = u"test window"; // names match without regard to case
    wc.procedure = RecordingProc;
    EXPECT_FALSE(RegisterWindowClass(wc));
    EXPECT_EQ(CreateWindowEx(0, u"No Such Class", u"", WS_POPUP, 0, 0, 10, 10, nullptr), nullptr);
    EXPECT_EQ(CreateWindowEx(0, u"Test Window", u"", WS_CHILD, 0, 0, 10, 10, nullptr), nullptr); // child without parent
    HWND w = Make(10, 20, 300, 200);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetClassName(w), String(u"Test Window"));
    EXPECT_FALSE(IsWindowVisible(w));
    Rect r;
    ASSERT_TRUE(GetWindowRect(w, r));
    // The far edges are position plus size, 10 + 300 and 20 + 200, and they are exclusive.
    EXPECT_EQ(r, (Rect{10, 20, 310, 220}));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    // A handle whose window is gone is refused with false, so destroying twice is an ordinary
    // failure.
    EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WindowLayer, SendIsSynchronousAndPostKeepsOrderWithQuitLast) {
    HWND w = Make(0, 0, 50, 50);
    EXPECT_EQ(SendMessage(w, WM_USER + 1, 2, 3), 5);
    gSeen.clear();
    // Posted before the two user messages on purpose. If quit were an ordinary queue entry it
    // would come out first; it is held back until the posted messages have been taken.
    PostQuitMessage(7);
    PostMessage(w, WM_USER + 10, 1, 0);
    PostMessage(w, WM_USER + 11, 2, 0);
    Message m;
    ASSERT_TRUE(GetMessage(m));
    EXPECT_EQ(m.message, WM_USER + 10);
    ASSERT_TRUE(GetMessage(m));
    EXPECT_EQ(m.message, WM_USER + 11);
    EXPECT_FALSE(GetMessage(m)); // posted messages first, then the quit message
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(PeekMessage(m, nullptr, PM_REMOVE)); // taken once
}

TEST_F(WindowLayer, MessagesToDestroyedWindowsAreDropped) {
    HWND a = Make(0, 0, 50, 50), b = Make(0, 0, 50, 50);
    PostMessage(a, WM_USER + 20);
    PostMessage(b, WM_USER + 21);
    DestroyWindow(a);
    EXPECT_FALSE(PostMessage(a, WM_USER + 22));
    // A live window would answer 1 + 1 = 2, so the 0 shows that the procedure was not called.
    EXPECT_EQ(SendMessage(a, WM_USER + 1, 1, 1), 0);
    // Cleared after the destruction, so that messages sent while the window was being destroyed do
    // not count towards the single message expected below.
    gSeen.clear();
    Headless::PumpMessages();
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].message, WM_USER + 21u);
}

// Becomes 2 once the inner loop has ended. The fixture does not reset it, so a second test using
// NestingProc would have to do so itself.
int gNestedDepthAtQuit = 0;
LRESULT NestingProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 30) {
        // A modal wait inside the outer loop: the quit message ends this loop only.
        PostMessage(w, WM_USER + 31);
        Message inner;
        // The first message taken is WM_USER + 31, posted just above. Its handler posts the quit,
        // and the next GetMessage then returns false and ends this loop while the outer
        // DispatchMessage is still waiting.
        while (GetMessage(inner))
            DispatchMessage(inner);
        gNestedDepthAtQuit = 2;
        return 0;
    }
    if (m == WM_USER + 31) {
        PostQuitMessage(3);
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

TEST_F(WindowLayer, QuitEndsTheInnermostLoop) {
    WindowClass wc;
    wc.name = u"Nesting";
    wc.procedure = NestingProc;
    ASSERT_TRUE(RegisterWindowClass(wc));
    HWND w = CreateWindowEx(0, u"Nesting", u"", WS_POPUP, 0, 0, 10, 10, nullptr);
    PostMessage(w, WM_USER + 30);
    Message m;
    ASSERT_TRUE(GetMessage(m));
    // Does not return until the inner loop in NestingProc has finished, so the depth can be
    // checked on the next line.
    DispatchMessage(m);
    EXPECT_EQ(gNestedDepthAtQuit, 2);
    // The quit message was taken by the inner loop; the outer one goes on.
    PostMessage(w, WM_USER + 32);
    ASSERT_TRUE(PeekMessage(m, nullptr, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 32);
    // This is the check that no quit message is left over. Posted messages come before quit, so
    // the peek above would have succeeded even if a second quit were pending.
    EXPECT_FALSE(PeekMessage(m, nullptr, PM_REMOVE));
}

TEST_F(WindowLayer, TimersArriveAsTimerMessagesUntilKilled) {
    HWND w = Make(0, 0, 10, 10);
    ASSERT_EQ(SetTimer(w, 5, 10), 5u);
    Message m;
    int ticks = 0;
    _dword start = GetTickCount();
    // The time limit turns a timer that never fires into a failed count after two seconds instead
    // of a hang. Taking the unsigned difference from the start also keeps working if the tick
    // counter wraps.
    while (ticks < 2 && GetTickCount() - start < 2000) {
        if (PeekMessage(m, nullptr, PM_REMOVE) && m.message == WM_TIMER) {
            EXPECT_EQ(m.wParam, 5u);
            ++ticks;
        } else {
            // Reached when the queue is empty or held some other message. Waiting up to 5 ms keeps
            // the loop from spinning until the next tick.
            WaitMessage(5);
        }
    }
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(KillTimer(w, 5));
    EXPECT_FALSE(KillTimer(w, 5));
    // Three timer periods of 10 ms, so a timer that survived KillTimer would have ticked by now
    // and the loop below would find its message.
    Sleep(30);
    while (PeekMessage(m, nullptr, PM_REMOVE))
        EXPECT_NE(m.message, WM_TIMER);
}

TEST_F(WindowLayer, InvalidWindowsPaintWhenShownAndPixelsReachTheScreen) {
    HWND w = Make(100, 50, 40, 30);
    Message m;
    // Hidden windows never get WM_PAINT.
    while (PeekMessage(m, nullptr, PM_REMOVE))
        EXPECT_NE(m.message, WM_PAINT);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetActiveWindow(), w);
    Headless::PumpMessages();
    // The window covers x 100 to 139 and y 50 to 79 on the screen. The checks below take its first
    // and last pixel, then (140, 80), the first point past the corner, where the bare screen is
    // black.
    EXPECT_EQ(Headless::WindowPixel(w, 5, 5), 0xFF336699u);
    EXPECT_EQ(Headless::ScreenPixel(100, 50), 0xFF336699u);
    EXPECT_EQ(Headless::ScreenPixel(139, 79), 0xFF336699u);
    EXPECT_EQ(Headless::ScreenPixel(140, 80), 0xFF000000u);
    // A part invalidated and painted again.
    gFill = 0xFFFF0000;
    Rect part{0, 0, 10, 10};
    InvalidateRect(w, &part, false);
    // Paints at once, without pumping the queue. Only the 10 by 10 part was invalidated, so (5, 5)
    // turns red while (20, 20) keeps the earlier colour.
    UpdateWindow(w);
    EXPECT_EQ(Headless::WindowPixel(w, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(Headless::WindowPixel(w, 20, 20), 0xFF336699u); // outside the update area
    ShowWindow(w, SW_HIDE);
    // No pump comes between hiding and this check: the screen is already without the window when
    // ShowWindow returns.
    EXPECT_EQ(Headless::ScreenPixel(100, 50), 0xFF000000u);
}

TEST_F(WindowLayer, LayeredWindowsShowPerPixelAlpha) {
    HWND w = Make(0, 0, 20, 10, WS_POPUP, WS_EX_LAYERED);
    ShowWindow(w, SW_SHOW);
    Surface picture(20, 10);
    {
        Canvas c(picture);
        c.Clear(0xFF00FF00);
        // Clearing with a transparent colour must replace the green, not blend over it. If it
        // blended, the blue half drawn next would show green beneath it, and the green channel
        // check below would fail.
        c.Clear(0);
        c.FillRect(Rect{0, 0, 10, 10}, 0xFF00FF00);   // opaque green
        c.FillRect(Rect{10, 0, 20, 10}, 0x800000FF);  // half blue
    }
    Point at{300, 200};
    Size size{20, 10};
    // Moves the window as well as giving it pixels. With its corner at (300, 200), screen x 305
    // falls on picture column 5, in the green half, and x 315 on column 15, in the blue half.
    ASSERT_TRUE(UpdateLayeredWindow(w, &at, &size, picture, Point{0, 0}, 255, ULW_ALPHA));
    Rect r;
    GetWindowRect(w, r);
    EXPECT_EQ(r, (Rect{300, 200, 320, 210}));
    EXPECT_EQ(Headless::ScreenPixel(305, 205), 0xFF00FF00u);
    _dword blended = Headless::ScreenPixel(315, 205);
    EXPECT_EQ(blended >> 24, 0xFFu);
    // An alpha of 0x80 is 128 of 255, so full blue over black comes to about 128; the tolerance of
    // 2 allows for rounding.
    EXPECT_NEAR(int(blended & 0xFF), 128, 2); // half blue over black
    EXPECT_EQ((blended >> 8) & 0xFF, 0u);
    // Without the layered style the call is refused.
    HWND plain = Make(0, 0, 20, 10);
    EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, nullptr, picture, Point{0, 0}, 255, ULW_ALPHA));

    // A surface handed over whole: taken when the sizes match, copied when they do not.
    Surface red(20, 10);
    Canvas(red).FillRect(Rect{0, 0, 20, 5}, 0xFFFF0000);
    // Null for position and size leaves both as they are, so the window is still at (300, 200).
    // The surface is 20 by 10 like the window and may be taken over.
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, std::move(red)));
    EXPECT_EQ(Headless::ScreenPixel(305, 202), 0xFFFF0000u);
    EXPECT_EQ(Headless::ScreenPixel(305, 207), 0xFF000000u); // transparent over black
    Surface small(4, 4);
    small.Clear(0xFF0000FF);
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, std::move(small)));
    // The 4 by 4 picture lands in the top left corner. Screen (301, 201) is its pixel (1, 1),
    // while (305, 202) lies outside it and was red before, so the rest of the window must have
    // become transparent.
    EXPECT_EQ(Headless::ScreenPixel(301, 201), 0xFF0000FFu);
    EXPECT_EQ(Headless::ScreenPixel(305, 202), 0xFF000000u);
    EXPECT_EQ(small.Width(), 4); // kept: nothing was taken
}

TEST_F(WindowLayer, RegionDataRoundTripsAndBadDataGivesNothing) {
    Region region;
    region.Add(Rect{0, 0, 10, 5});
    region.Add(Rect{2, 5, 8, 9});
    ByteBuffer data;
    ASSERT_TRUE(region.ToRegionData(data));
    // A 32-byte header followed by 16 bytes for each of the two rectangles, 64 bytes in all.
    EXPECT_EQ(data.Size(), 32u + 2 * 16);
    Region back = Region::FromRegionData(data.Data(), data.Size());
    ASSERT_EQ(back.Count(), 2u);
    EXPECT_EQ(back.At(1), (Rect{2, 5, 8, 9}));
    EXPECT_EQ(back.Bounds(), (Rect{0, 0, 10, 9}));
    // Each case damages valid data in one way. A cut of 0 keeps the full length, and a field of -1
    // changes no header word; otherwise field counts 32-bit words, so 2 is the rectangle count at
    // byte 8. A count of 0x10000000 times 16 bytes is 2 to the power 32, which wraps to 0 in
    // 32-bit arithmetic and would slip past a careless size check.
    struct Case {
        const char* what;
        size_t cut;
        int field;
        int32_t value;
    } cases[] = {
        {"too short", 31, -1, 0},
        {"rectangles missing", 40, -1, 0},
        {"wrong type", 0, 1, 2},
        {"header larger than the block", 0, 0, 1000},
        {"count overflows", 0, 2, 0x10000000},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that damage from one does not carry over to the next.
        std::vector<uint8_t> bytes(data.Data(), data.Data() + data.Size());
        if (c.cut)
            bytes.resize(c.cut);
        if (c.field >= 0)
            std::memcpy(&bytes[size_t(c.field) * 4], &c.value, 4);
        EXPECT_TRUE(Region::FromRegionData(bytes.data(), _dword(bytes.size())).IsEmpty()) << c.what;
    }
}

TEST_F(WindowLayer, RegionsShapeWhatIsShownAndWhatIsHit) {
    HWND back = Make(0, 0, 100, 100);
    // Exactly covers the other window and lies above it, so what a point hits depends only on the
    // region set below.
    HWND front = Make(0, 0, 100, 100);
    ShowWindow(back, SW_SHOW);
    ShowWindow(front, SW_SHOW);
    Region region(Rect{0, 0, 50, 100});
    ASSERT_TRUE(SetWindowRgn(front, &region, true));
    EXPECT_EQ(WindowFromPoint(Point{10, 10}), front);
    EXPECT_EQ(WindowFromPoint(Point{60, 10}), back); // cut away: clicks fall through
    gFill = 0xFF102030;
    Headless::PumpMessages();
    Region got;
    ASSERT_TRUE(GetWindowRgn(front, got));
    EXPECT_EQ(got.Count(), 1u);
}

TEST_F(WindowLayer, AlphaRegionKeepsPixelsFromAlphaThree) {
    _dword pixels[4 * 3] = {};
    // Row 0: alpha 2, 3, 255, 0; rows 1 and 2 the same shape as row 0 except the last row.
    for (int y = 0; y < 3; ++y) {
        pixels[y * 4 + 0] = 0x02020202;
        pixels[y * 4 + 1] = 0x03030303;
        pixels[y * 4 + 2] = 0xFFFFFFFF;
    }
    // Makes the last row one pixel wider. Rows 0 and 1 keep x 1 to 2 and merge into {1, 0, 3, 2};
    // row 2 keeps x 1 to 3 and needs {1, 2, 4, 3}, so the count is two.
    pixels[2 * 4 + 3] = 0xFF000000;
    std::unique_ptr<Image> image(Image::FromPixels(4, 3, pixels));
    Region r = RegionFromAlpha(*image);
    EXPECT_FALSE(r.Contains(Point{0, 0}));
    EXPECT_TRUE(r.Contains(Point{1, 0}));
    EXPECT_TRUE(r.Contains(Point{2, 1}));
    EXPECT_FALSE(r.Contains(Point{3, 1}));
    EXPECT_TRUE(r.Contains(Point{3, 2}));
    EXPECT_EQ(r.Count(), 2u); // rows 0-1 merged into one rectangle, row 2 its own
}

TEST_F(WindowLayer, PointerInputHitTestsThenPostsClientOrNonClientMessages) {
    HWND w = Make(100, 100, 200, 100);
    ShowWindow(w, SW_SHOW);
    Headless::PumpMessages();
    // Drops what showing and painting recorded, so that the hit test is the first entry after the
    // press.
    gSeen.clear();
    Headless::MouseDown(150, 130);
    // The hit test is sent at once; the button message waits in the queue.
    ASSERT_FALSE(gSeen.empty());
    EXPECT_EQ(gSeen[0].message, WM_NCHITTEST);
    // The hit test carries the screen point, 150. The button message further down carries client
    // coordinates instead: 150 - 100 = 50 and 130 - 100 = 30.
    EXPECT_EQ(XFromLParam(gSeen[0].lParam), 150);
    Headless::PumpMessages();
    EXPECT_EQ(gSeen.back().message, WM_LBUTTONDOWN);
    EXPECT_EQ(XFromLParam(gSeen.back().lParam), 50);
    EXPECT_EQ(YFromLParam(gSeen.back().lParam), 30);
    EXPECT_TRUE(gSeen.back().wParam & MK_LBUTTON);
    Headless::MouseUp(150, 130);
    Headless::PumpMessages();
    EXPECT_EQ(gSeen.back().message, WM_LBUTTONUP);
    // A second press at once is a double click for a class that asks for them.
    Headless::MouseDown(150, 130);
    Headless::PumpMessages();
    EXPECT_EQ(gSeen.back().message, WM_LBUTTONDBLCLK);
    Headless::MouseUp(150, 130);
    // Outside the client area: non-client messages carry the hit code and the screen point.
    gHitCode = HTBORDER;
    // With the hit code now HTBORDER, the same window answers as if the pointer were on its edge,
    // so the move arrives in its non-client form.
    gSeen.clear();
    Headless::MouseMove(160, 140);
    Headless::PumpMessages();
    EXPECT_EQ(gSeen.back().message, WM_NCMOUSEMOVE);
    EXPECT_EQ(int(gSeen.back().wParam), HTBORDER);
    EXPECT_EQ(XFromLParam(gSeen.back().lParam), 160);
}

TEST_F(WindowLayer, CaptionPressDragsTheWindow) {
    HWND w = Make(100, 100, 200, 100);
    ShowWindow(w, SW_SHOW);
    gHitCode = HTCAPTION;
    // The press is 10 pixels in from the window's top left corner, and the move keeps that offset:
    // with the pointer at (150, 170) the corner goes to (140, 160).
    Headless::MouseDown(110, 110);
    Headless::PumpMessages(); // default processing of WM_NCLBUTTONDOWN starts the move
    gSeen.clear();
    Headless::MouseMove(150, 170);
    // There is no pump after this. The window has already moved and WM_MOVE is already recorded,
    // so the drag acts during the input calls themselves.
    Headless::MouseUp(150, 170);
    Rect r;
    GetWindowRect(w, r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 160);
    auto seen = Messages(w);
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_MOVE), seen.end());
}

TEST_F(WindowLayer, ChildrenUseParentClientCoordinatesAndAncestors) {
    HWND top = Make(100, 100, 200, 200);
    HWND child = Make(10, 20, 50, 50, WS_CHILD | WS_VISIBLE, 0, top);
    HWND grandchild = Make(5, 5, 10, 10, WS_CHILD | WS_VISIBLE, 0, child);
    Rect r;
    GetWindowRect(grandchild, r);
    // Offsets add up along the chain: 100 + 10 + 5 = 115 across and 100 + 20 + 5 = 125 down.
    EXPECT_EQ(r, (Rect{115, 125, 125, 135}));
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);
    EXPECT_EQ(GetAncestor(grandchild, GA_PARENT), child);
    EXPECT_EQ(GetParent(child), top);
    // The child has WS_VISIBLE, but that is not enough: a window counts as visible only when its
    // ancestors are shown too. Showing the top window alone makes the grandchild visible.
    EXPECT_FALSE(IsWindowVisible(child)); // parent hidden
    ShowWindow(top, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(grandchild));
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(WindowLayer, MinimiseMaximiseRestore) {
    HWND w = Make(10, 10, 300, 200, WS_POPUP | WS_THICKFRAME);
    ShowWindow(w, SW_SHOW);
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(w));
    Rect r, work;
    GetWindowRect(w, r);
    GetWorkArea(work);
    EXPECT_EQ(r, work);
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(w));
    GetWindowRect(w, r);
    // Restoring brings back the rectangle from before the window was maximised, so the layer has
    // to keep it while the window fills the work area.
    EXPECT_EQ(r, (Rect{10, 10, 310, 210}));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    // Minimised is a state of its own and does not count as hidden.
    EXPECT_TRUE(IsWindowVisible(w));
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
}

TEST_F(WindowLayer, ScreenSizeAndNativeIds) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    HWND a = Make(0, 0, 10, 10), b = Make(0, 0, 10, 10);
    // The headless backend gives out a nonzero id too, even to a window that has not been shown.
    EXPECT_NE(GetNativeWindowId(a), 0u);
    EXPECT_NE(GetNativeWindowId(a), GetNativeWindowId(b));
}

TEST_F(WindowLayer, SetTextAndUserData) {
    HWND w = Make(0, 0, 10, 10);
    SetWindowText(w, u"标题");
    EXPECT_EQ(GetWindowText(w), String(u"标题"));
    SetWindowLongPtr(w, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 1234);
    // WS_VISIBLE in the style word follows ShowWindow; it is not fixed at creation.
    EXPECT_FALSE(GetWindowLongPtr(w, GWL_STYLE) & WS_VISIBLE);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(GetWindowLongPtr(w, GWL_STYLE) & WS_VISIBLE);
}

int gBoxAnswer = IDNO;
String gBoxText, gBoxCaption;
_dword gBoxType = 0;
// Hook that stands for the player's answer. It is a plain function without a context argument, so
// what it was asked and what it answers pass through the globals above.
int AnswerBox(HWND, StringPtr text, StringPtr caption, _dword type) {
    gBoxText = text;
    gBoxCaption = caption;
    gBoxType = type;
    return gBoxAnswer;
}

TEST_F(WindowLayer, MessageBoxesAnswerFromTheHook) {
    EXPECT_EQ(MessageBox(nullptr, u"q", u"c", MB_YESNO), 0); // no hook: the box fails
    Headless::SetMessageBoxAnswer(AnswerBox);
    gBoxAnswer = IDYES;
    EXPECT_EQ(MessageBox(nullptr, u"是否确定退出微端？", u"Tivor", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(gBoxText, String(u"是否确定退出微端？"));
    EXPECT_EQ(gBoxCaption, String(u"Tivor"));
    EXPECT_EQ(gBoxType, MB_YESNO | MB_ICONQUESTION);
    // Taken out again, so that later boxes do not get this test's answer.
    Headless::SetMessageBoxAnswer(nullptr);
}

TEST_F(WindowLayer, HotKeysFireOnTheirWindowAndCannotBeTakenTwice) {
    HWND w = Make(0, 0, 10, 10);
    ASSERT_TRUE(RegisterHotKey(w, 0, MOD_CONTROL | MOD_SHIFT, 'A'));
    EXPECT_FALSE(RegisterHotKey(w, 1, MOD_CONTROL | MOD_SHIFT, 'A')); // combination taken
    EXPECT_FALSE(RegisterHotKey(w, 0, MOD_ALT, 'B'));                 // id taken
    gSeen.clear();
    // Control alone must not fire a key registered with control and shift. The count of exactly
    // one below covers both presses, so a loose match would make it two.
    Headless::PressHotKey(MOD_CONTROL, 'A'); // another combination
    Headless::PressHotKey(MOD_CONTROL | MOD_SHIFT, 'A');
    Headless::PumpMessages();
    auto seen = Messages(w);
    ASSERT_EQ(std::count(seen.begin(), seen.end(), WM_HOTKEY), 1);
    // The low word holds the modifiers and the high word the key. Control (2) with shift (4) and
    // 'A' (0x41) gives 0x00410006.
    EXPECT_EQ(gSeen.back().lParam, MakeLParam(MOD_CONTROL | MOD_SHIFT, 'A'));
    EXPECT_TRUE(UnregisterHotKey(w, 0));
    Headless::PressHotKey(MOD_CONTROL | MOD_SHIFT, 'A');
    // Cleared after the press but before the pump. Had the key still been registered, its message
    // would be waiting in the queue and would show up below.
    gSeen.clear();
    Headless::PumpMessages();
    EXPECT_TRUE(gSeen.empty());
    // Pressing the keys themselves fires it too.
    ASSERT_TRUE(RegisterHotKey(w, 0, MOD_ALT, 'Z'));
    // Alt has to be down before Z, because the combination is complete only when the key goes down
    // with its modifiers held. Releasing the keys must not fire it a second time.
    Headless::KeyDown(VK_MENU);
    Headless::KeyDown('Z');
    Headless::KeyUp('Z');
    Headless::KeyUp(VK_MENU);
    Headless::PumpMessages();
    seen = Messages(w);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_HOTKEY), 1);
}

TEST_F(WindowLayer, TrayIconsPostTheirCallbackMessage) {
    HWND w = Make(0, 0, 10, 10);
    NotifyIconData d;
    d.window = w;
    d.flags = NIF_MESSAGE | NIF_TIP;
    d.callbackMessage = WM_USER + 66;
    d.tip[0] = u'T';
    ASSERT_TRUE(ShellNotifyIcon(NIM_ADD, d));
    // An icon is identified by its window and id together, so adding the same pair again is
    // refused.
    EXPECT_FALSE(ShellNotifyIcon(NIM_ADD, d));
    EXPECT_TRUE(IsTrayIconShown(w, 0));
    gSeen.clear();
    ASSERT_TRUE(Headless::ClickTrayIcon(w, 0));
    Headless::PumpMessages();
    // At least one, because a click gives a press followed by a release. The first is checked:
    // wParam is the icon's id and lParam the mouse message.
    ASSERT_GE(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].message, WM_USER + 66u);
    EXPECT_EQ(gSeen[0].wParam, 0u);
    EXPECT_EQ(gSeen[0].lParam, LPARAM(WM_LBUTTONDOWN));
    // Losing the tray hides the icon without forgetting it: once the tray is back, NIM_DELETE
    // still finds the icon and succeeds.
    Headless::SetTrayAvailable(false);
    EXPECT_FALSE(IsTrayIconShown(w, 0));
    Headless::SetTrayAvailable(true);
    EXPECT_TRUE(ShellNotifyIcon(NIM_DELETE, d));
    EXPECT_FALSE(IsTrayIconShown(w, 0));
}

// ---- controls ----

TEST_F(WindowLayer, CheckBoxKeepsAndTogglesItsMark) {
    HWND parent = Make(0, 0, 200, 100);
    ShowWindow(parent, SW_SHOW);
    HWND box = CreateWindowEx(0, u"Button", u"TIVORCHECKBOX", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 10, 100, 20,
                              parent);
    SetWindowLongPtr(box, GWLP_ID, 42);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(SendMessage(box, BM_GETCHECK), BST_UNCHECKED);
    SendMessage(box, BM_SETCHECK, BST_CHECKED);
    EXPECT_EQ(SendMessage(box, BM_GETCHECK), BST_CHECKED);
    gSeen.clear();
    // The parent's corner is at the screen's origin, so (20, 20) falls inside the box, which
    // starts at (10, 10). The box was checked before, so the click must clear it.
    Headless::Click(20, 20);
    Headless::PumpMessages();
    EXPECT_EQ(SendMessage(box, BM_GETCHECK), BST_UNCHECKED);
    auto seen = Messages(parent);
    // The control reports the click to its parent. The test sees that because the parent uses the
    // recording procedure.
    ASSERT_NE(std::find(seen.begin(), seen.end(), WM_COMMAND), seen.end());
}

TEST_F(WindowLayer, ComboBoxFillsSelectsAndReportsSelectionChanges) {
    HWND parent = Make(0, 0, 200, 100);
    HWND combo = CreateWindowEx(0, u"ComboBox", u"TIVORCOMBOBOX", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, 150, 24,
                                parent);
    SetWindowLongPtr(combo, GWLP_ID, 7);
    EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, LPARAM(u"一区")), 0);
    EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, LPARAM(u"二区")), 1);
    // Inserting at the front moves the others down by one, so index 2 now names the entry that was
    // added second.
    EXPECT_EQ(SendMessage(combo, CB_INSERTSTRING, 0, LPARAM(u"零区")), 0);
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT), 3);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL), CB_ERR);
    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 2), 2);
    char16_t text[16];
    // Lengths count UTF-16 units without the terminator. The buffer passed to CB_GETLBTEXT must
    // have room for one unit more.
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 2), 2);
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 2, LPARAM(text)), 2);
    EXPECT_EQ(std::u16string(text), u"二区");
    // An index past the end is refused and also clears the selection: entry 2 was selected before,
    // and the next line finds none.
    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 9), CB_ERR);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL), CB_ERR);
    // Index -1 addresses the selection field and 0 the list entries. The two heights are kept
    // apart, as the reads below show.
    SendMessage(combo, CB_SETITEMHEIGHT, WPARAM(intptr_t(-1)), 18);
    SendMessage(combo, CB_SETITEMHEIGHT, 0, 16);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, WPARAM(intptr_t(-1))), 18);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, 0), 16);
    // The player moves the selection with the keyboard: the parent hears CBN_SELCHANGE.
    SendMessage(combo, CB_SETCURSEL, 0);
    SetFocus(combo);
    // Cleared after the selection was set by message, so that a notification found below can only
    // come from the key press.
    gSeen.clear();
    Headless::PressKey(VK_DOWN);
    Headless::PumpMessages();
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL), 1);
    bool notified = false;
    // In WM_COMMAND the high word of wParam is the notification and the low word the control's id,
    // 7 here. Both must match, and the message must have reached the parent.
    for (auto& s : gSeen)
        if (s.window == parent && s.message == WM_COMMAND && HiWord(s.wParam) == CBN_SELCHANGE && LoWord(s.wParam) == 7)
            notified = true;
    EXPECT_TRUE(notified);
    SendMessage(combo, CB_RESETCONTENT);
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT), 0);
}

TEST_F(WindowLayer, HotKeyBoxReportsVirtualKeyAndModifierByte) {
    HWND parent = Make(0, 0, 200, 100);
    ShowWindow(parent, SW_SHOW);
    HWND hot = CreateWindowEx(WS_EX_CLIENTEDGE, u"msctls_hotkey32", u"TIVORHOTKEYBOX", WS_CHILD | WS_VISIBLE, 0, 0, 150,
                              24, parent);
    SendMessage(hot, HKM_SETHOTKEY, 512);
    EXPECT_EQ(SendMessage(hot, HKM_GETHOTKEY), 512);
    SetFocus(hot);
    // The expected value has the virtual key in its low byte and the modifiers in its high byte:
    // shift 1, control 2, alt 4, extended key 8. Control, shift and 'A' give 3 and 0x41, so
    // 0x0341; control and Delete give 2 + 8 and 0x2E, so 0x0A2E.
    struct Case {
        std::vector<_dword> modifiers;
        _dword key;
        LRESULT expected;
    } cases[] = {
        {{VK_CONTROL, VK_SHIFT}, 'A', 0x0341},
        {{VK_CONTROL}, VK_F1 + 4, 0x0274},
        {{VK_MENU}, '1', 0x0431},
        {{}, VK_RIGHT, 0x0827},            // arrows carry the extended-key flag
        {{VK_CONTROL}, VK_DELETE, 0x0A2E}, // so do Insert and Delete
        {{}, VK_DELETE, 0},                // Delete alone clears the box
    };
    // All cases run on the same box, so each one must replace the value left by the one before.
    // The last depends on this: 0 proves something only because the box held 0x0A2E.
    for (const Case& c : cases) {
        for (_dword m : c.modifiers)
            Headless::KeyDown(m);
        // The key goes down while the modifiers are held, and they are released after it, so the
        // box reads the full combination.
        Headless::KeyDown(c.key);
        Headless::KeyUp(c.key);
        for (_dword m : c.modifiers)
            Headless::KeyUp(m);
        Headless::PumpMessages();
        EXPECT_EQ(SendMessage(hot, HKM_GETHOTKEY), c.expected) << std::hex << c.expected;
    }
}

// ---- drawing ----

TEST(Drawing, DecodesPicturesAndSelectsGifFrames) {
    auto png = TivorTest::SolidPng(4, 3, 0xFFFF8000);
    std::unique_ptr<Image> image(Image::Decode(png.data(), _dword(png.size())));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), 4);
    EXPECT_EQ(image->Height(), 3);
    EXPECT_EQ(image->FrameCount(), 1u);
    EXPECT_EQ(image->Pixel(1, 1), 0xFFFF8000u);
    const uint32_t palette[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // Each frame is filled with one palette entry. The indices 0, 2, 1 make the frames red, blue
    // and green, so a frame chosen wrongly shows in its colour.
    auto gif = TivorTest::SolidGif(3, 2, palette, {0, 2, 1});
    std::unique_ptr<Image> anim(Image::Decode(gif.data(), _dword(gif.size())));
    ASSERT_TRUE(anim);
    ASSERT_EQ(anim->FrameCount(), 3u);
    EXPECT_EQ(anim->Pixel(0, 0), 0xFFFF0000u);
    ASSERT_TRUE(anim->SelectFrame(1));
    EXPECT_EQ(anim->Pixel(2, 1), 0xFF0000FFu);
    ASSERT_TRUE(anim->SelectFrame(2));
    EXPECT_EQ(anim->Pixel(1, 0), 0xFF00FF00u);
    EXPECT_FALSE(anim->SelectFrame(3));
    const char junk[] = "not a picture";
    EXPECT_EQ(Image::Decode(junk, sizeof junk), nullptr);
    EXPECT_EQ(Image::Decode(nullptr, 0), nullptr);
}

// A PNG is decoded when first drawn; a file that fails the check (cut short, a chunk's checksum
// wrong) is decoded at once and refused, as before.
TEST(Drawing, PngFilesAreCheckedBeforeTheirDecodingWaits) {
    const std::vector<uint8_t> good = TivorTest::SolidPng(6, 5, 0xFF2040C0);
    // Finds a chunk by its type and returns the offset of its length field. A PNG starts with 8
    // signature bytes; each chunk then has a 4-byte big-endian length, a 4-byte type, the data and
    // a 4-byte checksum, so the next one is 12 + length further on. With 13 bytes of header data,
    // the second chunk starts at 8 + 25 = 33. Zero means not found, since no chunk can start
    // inside the signature.
    auto chunk = [&](const char* type) {
        for (size_t at = 8; at + 12 <= good.size();) {
            size_t length = size_t(good[at]) << 24 | size_t(good[at + 1]) << 16 | size_t(good[at + 2]) << 8 | good[at + 3];
            if (std::memcmp(&good[at + 4], type, 4) == 0)
                return at;
            at += 12 + length;
        }
        return size_t(0);
    };
    size_t idat = chunk("IDAT");
    ASSERT_GT(idat, 0u);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> badChecksum = good;
    // Eight bytes of length and type come first, so this changes the third data byte. The length
    // stays right and the file keeps its size, which leaves the damage to be found from the
    // contents.
    badChecksum[idat + 10] ^= 0x55;
    for (const auto& damaged : {truncated, badChecksum})
        EXPECT_EQ(Image::Decode(damaged.data(), _dword(damaged.size())), nullptr);

    std::unique_ptr<Image> fine(Image::Decode(good.data(), _dword(good.size())));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->Pixel(5, 4), 0xFF2040C0u);
}

TEST(Drawing, PicturesDecodedAheadOrFromProgramDataMatchThoseDecodedWhenDrawn) {
    auto png = TivorTest::SolidPng(64, 48, 0xFFFF0000, 0x800000FF, true);
    std::unique_ptr<Image> whenDrawn(Image::Decode(png.data(), _dword(png.size())));
    std::unique_ptr<Image> ahead(Image::Decode(png.data(), _dword(png.size())));
    ASSERT_TRUE(whenDrawn && ahead);
    ahead->DecodeAhead();
    ahead->DecodeAhead(); // a second call while the first runs changes nothing
    EXPECT_EQ(ahead->Width(), 64);
    // The steps take points from both coloured halves without comparing all 3072 pixels.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5)
            ASSERT_EQ(ahead->Pixel(x, y), whenDrawn->Pixel(x, y)) << x << "," << y;
    // The program's own bytes are read where they lie, their header checked.
    std::unique_ptr<Image> carried(Image::DecodeProgramData(png.data(), _dword(png.size())));
    ASSERT_TRUE(carried);
    carried->DecodeAhead();
    EXPECT_EQ(carried->Pixel(63, 47), whenDrawn->Pixel(63, 47));
    EXPECT_EQ(carried->Pixel(0, 0), whenDrawn->Pixel(0, 0));
    std::vector<uint8_t> badHeader = TivorTest::SolidPng(6, 5, 0xFF2040C0);
    // The width occupies bytes 16 to 19, after the signature, the length and the type. Flipping
    // the lowest bit turns 6 into 7, a plausible width that only the checksum shows to be wrong.
    badHeader[19] ^= 0x01; // the width, under the header's checksum
    EXPECT_EQ(Image::DecodeProgramData(badHeader.data(), _dword(badHeader.size())), nullptr);
    // Twenty bytes end right after the width, so the header is incomplete.
    EXPECT_EQ(Image::DecodeProgramData(badHeader.data(), 20), nullptr);
    // Destroyed while the worker may still run: it is waited for.
    std::unique_ptr<Image> dropped(Image::Decode(png.data(), _dword(png.size())));
    ASSERT_TRUE(dropped);
    dropped->DecodeAhead();
    dropped.reset();
}

TEST(Drawing, SurfacesInOneColourGetPixelsOnlyWhenDrawnInto) {
    Surface s(100, 50);
    s.Clear(0xFFFFFFFF);
    {
        Canvas c(s);
        c.Translate(3, 4);
        c.Clip(Rect{0, 0, 10, 10});
        // Drawing in the colour the surface already has changes no pixel, whatever the clip and
        // the translation are, so the surface can remain a single stored colour.
        c.Clear(0xFFFFFFFF);
        c.FillRect(Rect{0, 0, 100, 50}, 0xFFFFFFFF); // an erase in the window's own colour
    }
    EXPECT_TRUE(s.IsUniform());
    ASSERT_TRUE(s.Resize(150, 60, 0xFFFFFFFF));
    EXPECT_TRUE(s.IsUniform());
    EXPECT_EQ(s.Pixel(149, 59), 0xFFFFFFFFu);
    // Reading past the edge gives 0 rather than failing; x 149 is the last column.
    EXPECT_EQ(s.Pixel(150, 0), 0u);

    // Deferred translation, clip, save and restore reach the pixels in order once a drawing needs them.
    {
        Canvas c(s);
        c.Translate(10, 10);
        c.Save();
        // This tiny clip must vanish with the Restore that follows. If it survived, only (10, 10)
        // would turn red and the check at (14, 14) would fail.
        c.Clip(Rect{0, 0, 1, 1});
        c.Restore();
        // The clip is given in translated coordinates, so it covers 10 to 14 in surface pixels.
        // The much larger fill is cut to that, leaving (15, 15) and (9, 9) white.
        c.Clip(Rect{0, 0, 5, 5});
        c.FillRect(Rect{0, 0, 50, 50}, 0xFFFF0000);
    }
    EXPECT_FALSE(s.IsUniform());
    EXPECT_EQ(s.Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(s.Pixel(14, 14), 0xFFFF0000u);
    EXPECT_EQ(s.Pixel(15, 15), 0xFFFFFFFFu);
    EXPECT_EQ(s.Pixel(9, 9), 0xFFFFFFFFu);
    ASSERT_TRUE(s.Resize(160, 60)); // new area transparent, old pixels kept
    EXPECT_EQ(s.Pixel(155, 30), 0u);
    EXPECT_EQ(s.Pixel(12, 12), 0xFFFF0000u);

    // Growing a one-colour surface with another colour, and a colour that cannot stand for
    // premultiplied pixels, both give what a surface with pixels gives.
    Surface grown(4, 4), eager(4, 4);
    grown.Clear(0xFF00FF00);
    // Old and new areas now differ in colour, so one stored colour is no longer enough: columns 0
    // to 3 stay green and 4 to 7 become white.
    ASSERT_TRUE(grown.Resize(8, 4, 0xFFFFFFFF));
    EXPECT_EQ(grown.Pixel(3, 3), 0xFF00FF00u);
    EXPECT_EQ(grown.Pixel(4, 3), 0xFFFFFFFFu);
    Surface half(4, 4);
    half.Clear(0x80FF0000);
    // Asking for the native surface makes the pixels exist before the clear. This surface thus
    // takes the ordinary path and serves as the reference for the other one.
    ASSERT_NE(eager.NativeSurface(), nullptr);
    eager.Clear(0x80FF0000);
    EXPECT_FALSE(half.IsUniform());
    EXPECT_EQ(half.Pixel(1, 1), eager.Pixel(1, 1));
}

// A pixel source serves large surfaces made on its own thread; one that fails or hands out the
// wrong kind of bitmap leaves the surface with ordinary pixels, drawn the same.
TEST(Drawing, LargeSurfacesTakePixelsFromTheSourceOnlyWhenTheyFit) {
    struct Case {
        const char* what;
        int width, height;
        cairo_format_t format;
        int shrink;      // the source's bitmap is this much narrower than asked
        bool otherThread;
        bool taken;
    };
    static cairo_format_t format;
    // Static, like the two beside it, so that the pixel source can use them without a capture.
    // Each case sets them before it draws.
    static int shrink, calls;
    static cairo_surface_t* handed;
    SetPixelSource([](int width, int height) -> cairo_surface_t* {
        ++calls;
        handed = cairo_image_surface_create(format, width - shrink, height);
        // The extra reference is the test's own and has to be released once for each call. Without
        // it, a rejected bitmap could be freed and its address reused, and comparing pointers
        // would prove nothing.
        return cairo_surface_reference(handed); // kept here, so that its address is not reused
    });
    const Case cases[] = {
        {"large, fitting", 400, 300, CAIRO_FORMAT_ARGB32, 0, false, true},
        {"small", 100, 50, CAIRO_FORMAT_ARGB32, 0, false, false},
        {"without alpha", 400, 300, CAIRO_FORMAT_RGB24, 0, false, false},
        {"narrower", 400, 300, CAIRO_FORMAT_ARGB32, 1, false, false},
        {"from another thread", 400, 300, CAIRO_FORMAT_ARGB32, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        format = c.format;
        shrink = c.shrink;
        calls = 0;
        handed = nullptr;
        Surface s(c.width, c.height);
        s.Clear(0xFFFFFFFF);
        auto draw = [&s] {
            Canvas canvas(s);
            canvas.FillRect(Rect{10, 10, 20, 20}, 0xFFFF0000);
        };
        // The surface is made here but first drawn into on the other thread. Joining before the
        // checks keeps the two from touching it together.
        if (c.otherThread)
            std::thread(draw).join();
        else
            draw();
        EXPECT_EQ(s.NativeSurface() == handed, c.taken);
        // The small surface and the one drawn from another thread do not ask the source at all. A
        // bitmap of the wrong format or width is asked for once and then passed over.
        EXPECT_EQ(calls, c.width == 100 || c.otherThread ? 0 : 1);
        EXPECT_EQ(s.Pixel(15, 15), 0xFFFF0000u);
        EXPECT_EQ(s.Pixel(c.width - 1, c.height - 1), 0xFFFFFFFFu);
        // The surface keeps the width it was made with, even in the case where the source handed
        // out a bitmap one column narrower.
        EXPECT_EQ(cairo_image_surface_get_width(s.NativeSurface()), c.width);
        if (handed)
            cairo_surface_destroy(handed);
    }

    // Pixels made ahead go to the next large surface of their size, once; another size drops them.
    format = CAIRO_FORMAT_ARGB32;
    shrink = 0;
    calls = 0;
    // Calls the source right away, before any surface exists, so handed already holds the prepared
    // bitmap on the next line.
    PreparePixels(400, 300);
    cairo_surface_t* prepared = handed;
    EXPECT_EQ(calls, 1);
    Surface small(100, 50), fitting(400, 300), next(400, 300);
    // Surfaces get pixels when first drawn into, so the order of these drawings matters, not the
    // order of construction. The small one comes first and must leave the prepared pixels for the
    // fitting one.
    Canvas(small).FillRect(Rect{0, 0, 10, 10}, 0xFFFF0000);
    Canvas(fitting).FillRect(Rect{0, 0, 10, 10}, 0xFFFF0000);
    EXPECT_EQ(fitting.NativeSurface(), prepared);
    EXPECT_EQ(fitting.Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(fitting.Pixel(399, 299), 0u) << "made transparent";
    EXPECT_EQ(calls, 1);
    Canvas(next).FillRect(Rect{0, 0, 10, 10}, 0xFFFF0000);
    EXPECT_EQ(calls, 2) << "taken once only";
    // Two bitmaps were handed out, the prepared one and the one for the third surface, and the
    // test holds a reference to each.
    cairo_surface_destroy(prepared);
    cairo_surface_destroy(handed);
    PreparePixels(400, 300);
    prepared = handed;
    Surface other(500, 300);
    Canvas(other).FillRect(Rect{0, 0, 10, 10}, 0xFFFF0000);
    EXPECT_NE(other.NativeSurface(), prepared);
    EXPECT_EQ(cairo_surface_get_reference_count(prepared), 1u) << "dropped: only the test's reference is left";
    cairo_surface_destroy(prepared);
    cairo_surface_destroy(handed);
    // Removed at the end so that surfaces in later tests do not call this test's source.
    SetPixelSource(nullptr);
}

TEST(Drawing, ScaledAndPartialImages) {
    auto png = TivorTest::SolidPng(10, 10, 0xFFFF0000, 0xFF0000FF, true);
    std::unique_ptr<Image> image(Image::Decode(png.data(), _dword(png.size())));
    ASSERT_TRUE(image);
    Surface s(40, 20);
    Canvas c(s);
    c.Clear(0);
    // The picture is stretched four times across and twice down, with the colours meeting at x 20.
    // The checks at 2 and 37 stay away from that seam, where scaling may mix them.
    c.DrawImage(*image, Rect{0, 0, 40, 20}); // stretched: red left half, blue right half
    EXPECT_EQ(s.Pixel(2, 10), 0xFFFF0000u);
    EXPECT_EQ(s.Pixel(37, 10), 0xFF0000FFu);
    c.Clear(0);
    // The source rectangle gives edges, so it is 5 wide and 10 high and covers x 20 to 24 and y 5
    // to 14 on the surface. Columns 19 and 25 just outside must stay transparent.
    c.DrawImagePart(*image, 20, 5, Rect{5, 0, 10, 10}); // the blue half, unscaled
    EXPECT_EQ(s.Pixel(20, 5), 0xFF0000FFu);
    EXPECT_EQ(s.Pixel(24, 14), 0xFF0000FFu);
    EXPECT_EQ(s.Pixel(25, 5), 0u);
    EXPECT_EQ(s.Pixel(19, 5), 0u);
}

// Scans column by column and returns the first x that holds a pixel with any alpha. A blank
// surface gives -1, which the caller's check for at least 0 catches.
int InkLeft(const Surface& s) {
    for (int x = 0; x < s.Width(); ++x)
        for (int y = 0; y < s.Height(); ++y)
            if (s.Pixel(x, y) >> 24)
                return x;
    return -1;
}

TEST(Drawing, TextAlignsWrapsAndFallsBackForMissingFaces) {
    TextStyle style;
    style.pixelSize = 16;
    style.colour = 0xFF000000;
    int lefts[3];
    for (int a = 0; a < 3; ++a) {
        // A new transparent surface for each alignment, so that ink from the one before cannot be
        // found first.
        Surface s(200, 40);
        Canvas c(s);
        style.align = TextAlign(a);
        c.DrawText(u"Hi", style, Rect{0, 0, 200, 40});
        lefts[a] = InkLeft(s);
    }
    // The limits are wide because glyph widths depend on the installed fonts. They still separate
    // the three alignments within the 200 pixels.
    EXPECT_GE(lefts[0], 0);
    EXPECT_LT(lefts[0], 5);
    EXPECT_GT(lefts[1], 80);
    EXPECT_LT(lefts[1], 100);
    EXPECT_GT(lefts[2], 170);
    // A face that does not exist still draws (fontconfig fallback), CJK included.
    style.face = u"No Such Face 123";
    style.align = TextAlign::Left;
    Rect ink = Canvas::MeasureInk(u"黑体文字", style);
    EXPECT_GT(ink.Width(), 30);
    EXPECT_GT(ink.Height(), 8);
    // Wrapping: a narrow rectangle takes more lines.
    Size one = Canvas::MeasureText(u"word word word", style);
    Surface narrow(40, 200);
    Canvas n(narrow);
    n.DrawText(u"word word word", style, Rect{0, 0, 40, 200});
    // Rows are scanned downwards, so this ends as the lowest row with ink. It stays -1 if nothing
    // was drawn, which fails the last check.
    int lastRow = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 40; ++x)
            if (narrow.Pixel(x, y) >> 24)
                lastRow = y;
    // Ink more than 4 pixels below the height of the text on one line can only come from a further
    // line.
    EXPECT_GT(lastRow, one.height + 4);
}

} // namespace

TEST_F(WindowLayer, TopLevelSizesStopAtTheMaximumTrackingSize) {
    // An absurd size from a script must not allocate gigabytes of backing surface.
    int limitW = GetSystemMetrics(SM_CXSCREEN) + 12, limitH = GetSystemMetrics(SM_CYSCREEN) + 12;
    // Cut down to 1920 + 12 by 1080 + 12, that is 1932 by 1092. Creation succeeds with the smaller
    // size instead of failing.
    HWND top = Make(0, 0, 99999, 99999);
    Rect r;
    ASSERT_TRUE(GetWindowRect(top, r));
    EXPECT_EQ(r.Width(), limitW);
    EXPECT_EQ(r.Height(), limitH);
    // Each side is limited on its own: the width is cut to the maximum while 300 passes unchanged,
    // and the call still reports success.
    EXPECT_TRUE(SetWindowPos(top, nullptr, 5, 5, 50000, 300, SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(top, r));
    EXPECT_EQ(r.Width(), limitW);
    EXPECT_EQ(r.Height(), 300);
    // Children are bounded only by the coordinate range.
    HWND child = Make(0, 0, limitW + 100, 10, WS_CHILD, 0, top);
    ASSERT_TRUE(GetWindowRect(child, r));
    EXPECT_EQ(r.Width(), limitW + 100);
}
