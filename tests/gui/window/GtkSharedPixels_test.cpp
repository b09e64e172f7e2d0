// Large window bitmaps under an X server live in memory that the server reads itself: a layered
// window's picture reaches the screen from it, and pixels handed back by the window and drawn into
// again after they were shown reach it too. Small bitmaps stay ordinary memory.
#include "Platform/Window/Window.h"
#include "gui/window/MessagePump.h"
#include "gui/window/ScreenPixels.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace Tivor;

namespace {

constexpr int cLeft = 100, cTop = 100, cWidth = 400, cHeight = 300;

// True once the screen shows colour at the point (the window manager-less server maps at once,
// the paint follows within a few loop turns).
bool ShowsSoon(int x, int y, _dword colour) {
    return TivorTest::PumpUntil([&] { return TivorTest::ScreenPixel(x, y) == colour; }, 5000);
}

bool Shared(const Surface& s) { return cairo_surface_get_device(s.NativeSurface()) != nullptr; }

void Halves(Surface& s, _dword left, _dword right) {
    Canvas c(s);
    c.FillRect(Rect{0, 0, cWidth / 2, cHeight}, left);
    c.FillRect(Rect{cWidth / 2, 0, cWidth, cHeight}, right);
}

} // namespace

TEST(GtkSharedPixels, LayeredPicturesReachTheScreenFromPixelsSharedWithTheServer) {
    ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
    WindowClass wc;
    wc.name = u"Shared";
    wc.procedure = DefWindowProc;
    ASSERT_TRUE(RegisterWindowClass(wc));
    HWND w = CreateWindowEx(WS_EX_LAYERED, u"Shared", u"", WS_POPUP, cLeft, cTop, cWidth, cHeight, nullptr);
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOW);

    Surface small(20, 20);
    Canvas(small).FillRect(Rect{0, 0, 20, 20}, 0xFFFF0000);
    EXPECT_FALSE(Shared(small));

    Surface picture(cWidth, cHeight);
    Halves(picture, 0xFFFF0000, 0xFF0000FF);
    ASSERT_TRUE(Shared(picture));
    Point at{cLeft, cTop};
    Size size{cWidth, cHeight};
    ASSERT_TRUE(UpdateLayeredWindow(w, &at, &size, std::move(picture)));
    EXPECT_TRUE(ShowsSoon(cLeft + 50, cTop + 150, 0xFFFF0000));
    EXPECT_TRUE(ShowsSoon(cLeft + 350, cTop + 150, 0xFF0000FF));

    // The next picture is taken over; the window's old pixels come back and are drawn into
    // while the server may still be reading them.
    Surface next(cWidth, cHeight);
    Halves(next, 0xFF00FF00, 0xFFFFFF00);
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, std::move(next)));
    EXPECT_TRUE(ShowsSoon(cLeft + 50, cTop + 150, 0xFF00FF00));
    ASSERT_TRUE(Shared(next));
    Halves(next, 0xFFFFFFFF, 0xFF00FFFF);
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, std::move(next)));
    EXPECT_TRUE(ShowsSoon(cLeft + 50, cTop + 150, 0xFFFFFFFF));
    EXPECT_TRUE(ShowsSoon(cLeft + 350, cTop + 150, 0xFF00FFFF));

    DestroyWindow(w);
    ShutdownWindowing();
}
