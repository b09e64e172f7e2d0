// Frame windows on the headless backend: the table, painting and composing checked by pixels,
// buttons, labels, progress bars, the hooks and the system controls.
#include "Common/StringFormatter.h"
#include "Platform/Headless/Headless.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/window/SkinPictures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tivor;

namespace {

// The pictures are solid and opaque, each in its own 0xAARRGGBB colour, so one pixel read at a
// known point tells which picture was painted there.
constexpr _dword cBack = 0xFF204060;
constexpr _dword cNormal = 0xFF00A000;
constexpr _dword cHover = 0xFFE0E000;
constexpr _dword cPressed = 0xFFA00000;
constexpr _dword cFill = 0xFF0000FF;
constexpr _dword cRest = 0xFF808080;

// Every SetUp calls this, but the flag lets the pictures be registered only once per process. The
// collection is static as well, so it outlives the call and serves all later tests.
void RegisterPictures() {
    static bool done = false;
    if (done)
        return;
    done = true;
    static TivorTest::PictureResources pictures;
    pictures.Add(u"back.png", TivorTest::SolidPng(8, 8, cBack));
    pictures.Add(u"normal.png", TivorTest::SolidPng(4, 4, cNormal));
    pictures.Add(u"hover.png", TivorTest::SolidPng(4, 4, cHover));
    pictures.Add(u"pressed.png", TivorTest::SolidPng(4, 4, cPressed));
    // The bar pictures are 30 high like the bars and wider than the widest of them (200), and
    // being one colour they look the same whether stretched or cropped.
    pictures.Add(u"fill.png", TivorTest::SolidPng(300, 30, cFill));
    pictures.Add(u"rest.png", TivorTest::SolidPng(300, 30, cRest));
    // Registered under its name but not decodable, unlike "missing.png", which is never added. The
    // two names exercise different failures.
    pictures.Add(u"broken.png", std::vector<uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'});
    // A region: the left half of a 100 x 80 frame.
    Region region(Rect{0, 0, 50, 80});
    ByteBuffer data;
    region.ToRegionData(data);
    pictures.Add(u"half.rgn", std::vector<uint8_t>(data.Data(), data.Data() + data.Size()));
    pictures.Register();
}

// One call of the click handler. The order field is the number of clicks recorded before it, so
// the first gets 0 and the second 1.
struct Click {
    int kind;
    TivorLauncherButton* user;
    int frame;
    int order;
};
std::vector<Click> gClicks;
// Stands in for the launcher's click handler. It copies the frame's id instead of keeping the
// pointer, so a record can still be read after the frame is destroyed.
void RecordClick(int kind, TivorLauncherButton* user, FrameWindow* frame) {
    gClicks.push_back(Click{kind, user, frame->id, int(gClicks.size())});
}

// Each test starts with fresh windowing, an empty click list and the recording handler. The
// handler and the filter are globals, so both are reset at either end; otherwise one test's lambda
// would still be installed in the next.
class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Headless));
        RegisterPictures();
        gClicks.clear();
        frameButtonClicked = RecordClick;
        frameMessageFilter = nullptr;
    }
    void TearDown() override {
        // Frames go before the windowing that their handles belong to.
        DestroyAllFrameWindows();
        frameButtonClicked = nullptr;
        frameMessageFilter = nullptr;
        ShutdownWindowing();
    }
    // A shown frame at (100, 100) with the background.
    FrameWindow* Shown(int id, int style, int w = 300, int h = 200) {
        // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(CreateFrameWindow(id, u"frame", 100, 100, w, h, style));
        SetFrameBackground(u"back.png", id);
        FrameWindow* f = GetFrameWindow(id);
        f->window.Show(true);
        // Handles what creating and showing the frame has queued, so that the test's own input
        // starts from an empty queue.
        Headless::PumpMessages();
        return f;
    }
    // Takes window coordinates, while the mouse functions take screen ones. With the frame at
    // (100, 100), window point (30, 30) is screen point (130, 130).
    static _dword At(FrameWindow* f, int x, int y) { return Headless::WindowPixel(f->Handle(), x, y); }
    static void Button(int frame, int x, int y, int w, int h, const char16_t* n = u"normal.png",
                       const char16_t* hv = u"hover.png", const char16_t* p = u"pressed.png") {
        AddFrameButton(cButtonUser, frame, x, y, w, h, n, hv, p, 1, nullptr);
    }
};

TEST_F(Frames, TableRefusesBadIdsAndTakenSlots) {
    EXPECT_FALSE(CreateFrameWindow(7, u"x", 0, 0, 10, 10, 0));
    EXPECT_FALSE(CreateFrameWindow(-1, u"x", 0, 0, 10, 10, 0));
    EXPECT_TRUE(CreateFrameWindow(2, u"x", 0, 0, 10, 10, 2));
    // Kept to show that the refused second creation leaves the first window in its slot, and to
    // ask about the window after the table has forgotten it.
    HWND first = GetFrameWindow(2)->Handle();
    EXPECT_FALSE(CreateFrameWindow(2, u"y", 0, 0, 20, 20, 1));
    EXPECT_EQ(GetFrameWindow(2)->Handle(), first);
    EXPECT_EQ(GetFrameWindow(7), nullptr);
    EXPECT_EQ(GetFrameWindow(3), nullptr);
    // Styles: tool window without a task-bar entry for 2, popup with system menu for 0 and 1.
    EXPECT_TRUE(GetWindowLongPtr(first, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    ASSERT_TRUE(CreateFrameWindow(0, u"x", 0, 0, 10, 10, 0));
    _dword style = _dword(GetWindowLongPtr(GetFrameWindow(0)->Handle(), GWL_STYLE));
    EXPECT_EQ(style & (WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_FALSE(IsWindowVisible(GetFrameWindow(0)->Handle())); // created hidden
    // Operations on absent frames do nothing.
    SetFrameLabelText(5, 0, u"x");
    EXPECT_FALSE(SetFrameProgress(5, 0, 0.5f));
    EXPECT_FALSE(GetFrameCheck(5, 0));
    EXPECT_EQ(GetFrameHotKey(9, 0), 0);
    DestroyFrameWindow(2);
    EXPECT_EQ(GetFrameWindow(2), nullptr);
    EXPECT_FALSE(IsWindow(first));
}

class FrameStyles : public Frames, public ::testing::WithParamInterface<int> {};

// The 8 x 8 background has to reach the far corner (299, 199) of the 300 x 200 frame. The button
// then goes through normal, hover, pressed and back, with state and pixel checked together at each
// stage.
TEST_P(FrameStyles, BackgroundStretchesAndHoverShowsAfterAHitTest) {
    FrameWindow* f = Shown(1, GetParam());
    Button(1, 20, 20, 40, 30);
    // The button was added after Shown had painted the frame, so a repaint is forced before pixels
    // are read.
    InvalidateRect(f->Handle(), nullptr, true);
    UpdateWindow(f->Handle());
    EXPECT_EQ(At(f, 0, 0), cBack);
    EXPECT_EQ(At(f, 299, 199), cBack);
    EXPECT_EQ(At(f, 30, 30), cNormal);
    if (GetParam() == cFrameLayered)
        EXPECT_TRUE(GetWindowLongPtr(f->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    // No pump follows the move: state, pixel and cursor must already have changed when MouseMove
    // returns.
    Headless::MouseMove(100 + 30, 100 + 30);
    EXPECT_EQ(f->buttons[0].state, cButtonHover);
    EXPECT_EQ(At(f, 30, 30), cHover);
    EXPECT_EQ(Headless::CurrentCursor(), IDC_HAND);
    Headless::MouseDown(130, 130);
    Headless::PumpMessages();
    EXPECT_EQ(f->buttons[0].state, cButtonPressed);
    EXPECT_EQ(At(f, 30, 30), cPressed);
    Headless::MouseUp(130, 130);
    Headless::PumpMessages();
    ASSERT_EQ(gClicks.size(), 1u);
    EXPECT_EQ(gClicks[0].kind, cButtonUser);
    EXPECT_EQ(gClicks[0].frame, 1);
    // Window point (200, 150) is bare background, so the button must fall back to its normal look.
    Headless::MouseMove(100 + 200, 100 + 150);
    EXPECT_EQ(f->buttons[0].state, cButtonNormal);
    EXPECT_EQ(At(f, 30, 30), cNormal);
}

INSTANTIATE_TEST_SUITE_P(LayeredAndPainted, FrameStyles, ::testing::Values(0, 1, 2));

TEST_F(Frames, EdgesAreOutsideTheButton) {
    FrameWindow* f = Shown(1, cFramePainted);
    Button(1, 20, 20, 40, 30); // 20 < x < 60, 20 < y < 50
    // The four edge points count as caption; (21, 21) and (59, 49) are the outermost corners still
    // inside. The last case comes after a hit, so it also shows that hover is cleared.
    struct Case {
        int x, y;
        LRESULT hit;
    } cases[] = {{20, 30, HTCAPTION}, {30, 20, HTCAPTION}, {60, 30, HTCAPTION}, {30, 50, HTCAPTION},
                 {21, 21, HTCLIENT},  {59, 49, HTCLIENT},  {19, 30, HTCAPTION}};
    for (const Case& c : cases) {
        // The cursor and the message's lParam name the same point, so the result does not depend
        // on which of them is read.
        SetCursorPos(100 + c.x, 100 + c.y);
        EXPECT_EQ(SendMessage(f->Handle(), WM_NCHITTEST, 0, MakeLParam(100 + c.x, 100 + c.y)), c.hit)
            << c.x << "," << c.y;
        EXPECT_EQ(f->buttons[0].state, c.hit == HTCLIENT ? cButtonHover : cButtonNormal);
    }
}

// (250, 250) is window point (150, 150): outside the button but still over the frame.
TEST_F(Frames, PressLeaveAndReleaseOutsideClicksNothing) {
    FrameWindow* f = Shown(1, cFramePainted);
    Button(1, 20, 20, 40, 30);
    Headless::MouseMove(130, 130);
    Headless::MouseDown(130, 130);
    Headless::PumpMessages();
    ASSERT_EQ(f->buttons[0].state, cButtonPressed);
    // The window is not dragged (the press was on a button), the pointer leaves and lets go.
    Headless::MouseMove(250, 250);
    Headless::MouseUp(250, 250);
    Headless::PumpMessages();
    EXPECT_TRUE(gClicks.empty());
    EXPECT_EQ(f->buttons[0].state, cButtonNormal);
}

// The release decides which button is clicked. The press lands at window x 30, in the close button
// (20 to 60), and the release at x 120, in the minimise button (100 to 140).
TEST_F(Frames, PressOnOneReleaseOnAnotherClicksTheOther) {
    Shown(1, cFramePainted);
    AddFrameButton(cButtonClose, 1, 20, 20, 40, 30, u"normal.png", u"", u"", 0, nullptr);
    AddFrameButton(cButtonMinimize, 1, 100, 20, 40, 30, u"normal.png", u"", u"", 0, nullptr);
    Headless::MouseMove(130, 130);
    Headless::MouseDown(130, 130);
    Headless::PumpMessages();
    Headless::MouseMove(220, 130);
    Headless::MouseUp(220, 130);
    Headless::PumpMessages();
    ASSERT_EQ(gClicks.size(), 1u);
    EXPECT_EQ(gClicks[0].kind, cButtonMinimize);
}

// The buttons span 20 to 80 and 50 to 110 on both axes, so the click at (60, 60) lies in both.
TEST_F(Frames, OverlappingButtonsBothClickInCreationOrder) {
    Shown(1, cFramePainted);
    AddFrameButton(cButtonMinimize, 1, 20, 20, 60, 60, u"", u"", u"", 0, nullptr);
    AddFrameButton(cButtonClose, 1, 50, 50, 60, 60, u"", u"", u"", 0, nullptr);
    Headless::Click(100 + 60, 100 + 60);
    Headless::PumpMessages();
    ASSERT_EQ(gClicks.size(), 2u);
    EXPECT_EQ(gClicks[0].kind, cButtonMinimize);
    EXPECT_EQ(gClicks[1].kind, cButtonClose);
}

// None of the three names is registered, so the image stays null and the background shows through;
// hit testing needs only the rectangle.
TEST_F(Frames, ButtonWithoutPicturesDrawsNothingButClicks) {
    FrameWindow* f = Shown(4, cFramePainted);
    AddFrameButton(cButtonClose, 4, 10, 10, 50, 50, u"close1.png", u"close2.png", u"close3.png", 0, nullptr);
    EXPECT_EQ(f->buttons[0].normalImage, nullptr);
    InvalidateRect(f->Handle(), nullptr, true);
    UpdateWindow(f->Handle());
    EXPECT_EQ(At(f, 30, 30), cBack);
    Headless::Click(130, 130);
    Headless::PumpMessages();
    ASSERT_EQ(gClicks.size(), 1u);
    EXPECT_EQ(gClicks[0].frame, 4);
}

// The state still advances to hover and pressed; only the picture falls back, both for a name that
// is not found and for data that does not decode.
TEST_F(Frames, MissingHoverPictureShowsTheNormalOne) {
    FrameWindow* f = Shown(1, cFramePainted);
    Button(1, 20, 20, 40, 30, u"normal.png", u"missing.png", u"broken.png");
    Headless::MouseMove(130, 130);
    EXPECT_EQ(f->buttons[0].state, cButtonHover);
    EXPECT_EQ(At(f, 30, 30), cNormal);
    Headless::MouseDown(130, 130);
    Headless::PumpMessages();
    EXPECT_EQ(At(f, 30, 30), cNormal); // undecodable pressed picture
}

// The drag moves the pointer by (30, 20), taking the frame from (100, 100) to (130, 120). The
// follower lands at that corner plus its offset, (135, 126), and takes its 50 x 40 size, ending at
// (185, 166).
TEST_F(Frames, PressOutsideTheButtonsDragsTheFrameAndGluesTheFollower) {
    FrameWindow* f = Shown(0, cFrameLayered);
    Button(0, 20, 20, 40, 30);
    WindowClass wc;
    wc.name = u"Follower";
    wc.procedure = DefWindowProc;
    RegisterWindowClass(wc);
    HWND page = CreateWindowEx(0, u"Follower", u"", WS_POPUP, 0, 0, 10, 10, nullptr);
    f->follower = page;
    f->followerOffset = Point{5, 6};
    f->followerSize = Size{50, 40};
    Headless::MouseMove(250, 250);
    Headless::MouseDown(250, 250);
    Headless::PumpMessages();
    Headless::MouseMove(280, 270);
    Headless::MouseUp(280, 270);
    Headless::PumpMessages();
    Rect r = f->window.WindowRect();
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 120);
    Rect pr;
    GetWindowRect(page, pr);
    EXPECT_EQ(pr, (Rect{135, 126, 185, 166}));
    EXPECT_TRUE(gClicks.empty());
    // Not while following is off.
    f->followEnabled = false;
    // With following on, this move would put the follower's left edge at 0 + 5; it must stay at
    // 135.
    MoveFrameWindow(0, 0, 0, 300, 200);
    GetWindowRect(page, pr);
    EXPECT_EQ(pr.left, 135);
}

// Paints the reference bar with the same Canvas text drawing, so glyph pixels can be compared too.
// Face, size and colour must match what the test's bar uses: the empty face name there means 黑体.
void DrawExpectedBar(Surface& s, int filled, int w, int h, StringPtr text, TextAlign align) {
    Canvas c(s);
    c.Clear(0);
    // Both rectangles share the edge at filled, so they neither overlap nor leave a gap. At 0 the
    // first is empty, at w the second.
    c.FillRect(Rect{0, 0, filled, h}, cFill);
    c.FillRect(Rect{filled, 0, w, h}, cRest);
    TextStyle style;
    style.face = u"黑体";
    style.pixelSize = 14;
    style.colour = 0xFFFFFFFF;
    style.align = align;
    c.DrawText(text, style, Rect{0, 0, w, h});
}

TEST_F(Frames, ProgressBarFillsTruncatedWidthAndShowsPaddedPercent) {
    struct Case {
        int width;
        float progress;
        int filled;
        const char16_t* text;
        int align;
    } cases[] = {
        {200, 0.95f, 190, u" 95%", 0},
        {101, 0.95f, 95, u" 95%", 0}, // 95.95 pixels truncate to 95
        {200, 1.0f, 200, u"100%", 1},
        {200, 0.0f, 0, u"  0%", 2},
        {200, 0.5f, 100, u" 50%", 9}, // unknown alignment stays near
    };
    for (const Case& c : cases) {
        FrameWindow* f = Shown(6, cFramePainted, 400, 100);
        AddFrameProgressBar(0, 10, 20, c.width, 30, u"", 0xFFFFFF, 14, c.align, u"fill.png", u"rest.png", 6);
        ASSERT_TRUE(SetFrameProgress(6, 0, c.progress));
        // Checks the format by itself: a width of three pads 95 to " 95" and leaves 100 as it is.
        // The text in the bar is covered by the pixel comparison.
        EXPECT_EQ(Format(u"%3.0f%%", double(c.progress * 100.0f)), String(c.text));
        Surface expected(c.width, 30);
        DrawExpectedBar(expected, c.filled, c.width, 30, c.text,
                        c.align == 1 ? TextAlign::Centre : (c.align == 2 ? TextAlign::Right : TextAlign::Left));
        // Counted and checked once, as a wrong bar could otherwise report up to 200 x 30 failures.
        int mismatches = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < c.width; ++x)
                if (At(f, 10 + x, 20 + y) != expected.Pixel(x, y))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0) << c.width << " " << c.progress;
        // The row below the text: the fill ends exactly at the truncated width.
        if (c.filled > 0)
            EXPECT_EQ(At(f, 10 + c.filled - 1, 20 + 29), cFill);
        // A full bar has no rest pixel to look at, just as an empty one has no last fill pixel.
        if (c.filled < c.width)
            EXPECT_EQ(At(f, 10 + c.filled, 20 + 29), cRest);
        EXPECT_EQ(At(f, 10 + c.width, 20 + 29), cBack); // nothing beyond the bar
        // Frees slot 6, since creating a frame in a taken slot is refused and the next case uses
        // the same id.
        DestroyFrameWindow(6);
    }
}

TEST_F(Frames, LabelsDefaultToHeitiAndUnknownAlignmentIsLeft) {
    // Draws one label in a new frame and returns the pixels of its 280 x 40 rectangle, so whole
    // renderings can be compared. The frame is destroyed each time to free slot 3.
    auto render = [&](StringPtr face, int align) {
        FrameWindow* f = Shown(3, cFramePainted, 300, 100);
        AddFrameLabel(0, 10, 10, 280, 40, u"微端 Label", face, 0xFF0000, 16, align, 3);
        InvalidateRect(f->Handle(), nullptr, true);
        UpdateWindow(f->Handle());
        std::vector<_dword> pixels;
        for (int y = 10; y < 50; ++y)
            for (int x = 10; x < 290; ++x)
                pixels.push_back(At(f, x, y));
        DestroyFrameWindow(3);
        return pixels;
    };
    auto leftDefault = render(u"", 0);
    EXPECT_EQ(render(u"黑体", 0), leftDefault);
    EXPECT_EQ(render(u"", 5), leftDefault);
    // Right alignment must differ, which shows that the equalities above are not just comparing
    // blank labels.
    EXPECT_NE(render(u"", 2), leftDefault);
    // The text colour is the script's 0xRRGGBB (red here).
    bool red = false;
    // One pixel of pure red is enough, since glyph edges may be blended with the background.
    for (_dword p : leftDefault)
        red = red || p == 0xFFFF0000;
    EXPECT_TRUE(red);
}

// Both labels carry id 1, and the change stops at the one added first.
TEST_F(Frames, LabelTextChangesOnlyTheFirstMatch) {
    Shown(3, cFramePainted);
    AddFrameLabel(1, 0, 0, 10, 10, u"a", u"", 0, 12, 0, 3);
    AddFrameLabel(1, 0, 0, 10, 10, u"b", u"", 0, 12, 0, 3);
    SetFrameLabelText(3, 1, u"new");
    FrameWindow* f = GetFrameWindow(3);
    EXPECT_EQ(f->labels[0].text, String(u"new"));
    EXPECT_EQ(f->labels[1].text, String(u"b"));
}

// A region that cannot be found or read leaves the frame layered; only a valid one switches the
// style.
TEST_F(Frames, RegionMakesALayeredFramePainted) {
    FrameWindow* f = Shown(0, cFrameLayered, 100, 80);
    EXPECT_TRUE(GetWindowLongPtr(f->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    SetFrameRegion(u"missing.rgn", 0);
    EXPECT_EQ(f->style, cFrameLayered);
    SetFrameRegion(u"back.png", 0); // not region data
    EXPECT_EQ(f->style, cFrameLayered);
    SetFrameRegion(u"half.rgn", 0);
    EXPECT_EQ(f->style, cFramePainted);
    Headless::PumpMessages();
    // The region keeps x below 50, so 10 is inside and 70 is cut away. The screen is read because
    // the cut shows there, as the black behind the frame.
    EXPECT_EQ(Headless::ScreenPixel(100 + 10, 100 + 10), cBack);
    EXPECT_EQ(Headless::ScreenPixel(100 + 70, 100 + 10), 0xFF000000u); // cut away
}

TEST_F(Frames, CloseEndsTheLoopAndTheFilterCanSwallowMessages) {
    FrameWindow* f = Shown(2, cFrameTool);
    // A non-zero result swallows the message, here only WM_CLOSE for frame 2. The window then
    // survives and no quit is posted.
    frameMessageFilter = [](const FrameMessage& m) -> LRESULT { return m.message == WM_CLOSE && m.frame->id == 2; };
    SendMessage(f->Handle(), WM_CLOSE);
    Message m;
    EXPECT_FALSE(PeekMessage(m, nullptr, PM_REMOVE) && m.message == WM_QUIT);
    EXPECT_TRUE(IsWindow(f->Handle()));
    frameMessageFilter = nullptr;
    SendMessage(f->Handle(), WM_CLOSE);
    bool quit = false;
    // Drains the whole queue, as other messages may come before the quit.
    while (PeekMessage(m, nullptr, PM_REMOVE))
        quit = quit || m.message == WM_QUIT;
    EXPECT_TRUE(quit);
}

// Two buttons cover the same spot, so one click would normally report both. Once the first handler
// has destroyed the frame, the second button must not be reported and the frame must not be
// touched again.
TEST_F(Frames, AClickMayDestroyItsFrame) {
    Shown(5, cFramePainted);
    AddFrameButton(cButtonClose, 5, 10, 10, 50, 50, u"", u"", u"", 0, nullptr);
    AddFrameButton(cButtonClose, 5, 10, 10, 50, 50, u"", u"", u"", 0, nullptr);
    frameButtonClicked = [](int, TivorLauncherButton*, FrameWindow* frame) {
        // Recorded first, because the frame pointer is no longer valid after the next line.
        gClicks.push_back(Click{0, nullptr, frame->id, 0});
        DestroyFrameWindow(frame->id);
    };
    Headless::Click(130, 130);
    Headless::PumpMessages();
    EXPECT_EQ(gClicks.size(), 1u);
    EXPECT_EQ(GetFrameWindow(5), nullptr);
}

TEST_F(Frames, SystemControlsKeepTheirValues) {
    Shown(2, cFrameTool);
    AddFrameCheckBox(0, 10, 10, 100, 20, 2, true);
    AddFrameHotkeyBox(0, 10, 40, 150, 24, u"宋体", 0, 14, 0, 2, 0);
    AddFrameComboBox(0, 10, 70, 150, 24, u"宋体", 0, 14, 0, 2);
    EXPECT_TRUE(GetFrameCheck(2, 0));
    SetFrameCheck(2, 0, false);
    EXPECT_FALSE(GetFrameCheck(2, 0));
    // There is no check box 1, so the answer is false.
    EXPECT_FALSE(GetFrameCheck(2, 1));
    // 512 is 0x0200: the modifiers sit in the high byte and the key in the low one, which is 0
    // here.
    EXPECT_EQ(GetFrameHotKey(2, 0), 512); // Ctrl alone when the boss key is 0
    // Low byte 0x41 is the key A, high byte 0x03 is Shift and Ctrl together.
    SetFrameHotKey(2, 0, 0x0341);
    EXPECT_EQ(GetFrameHotKey(2, 0), 0x0341);
    HWND combo = GetFrameComboBox(2, 0);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(GetWindowText(combo), String(u"TIVORCOMBOBOX"));
    // Index -1 asks for the height of the selection field and index 0 for that of a list item;
    // both must equal the 14 given at creation.
    EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, WPARAM(intptr_t(-1))), 14);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, 0), 14);
    FrameWindow* f = GetFrameWindow(2);
    EXPECT_EQ(GetWindowText(f->checkBoxes[0].control), String(u"TIVORCHECKBOX"));
    EXPECT_EQ(GetWindowText(f->hotkeyBoxes[0].control), String(u"TIVORHOTKEYBOX"));
    EXPECT_TRUE(GetWindowLongPtr(f->hotkeyBoxes[0].control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_TRUE(IsWindowVisible(combo));
}

} // namespace
