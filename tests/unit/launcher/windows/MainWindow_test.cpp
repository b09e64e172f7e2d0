// The main window on the headless backend, configured through the script object as launcher.lua
// does: the painted title bar with its pixels, the item layout of the three groups, hover and press
// tracking, double clicks, flashing, the size limits, maximised placement and the classic menu bar.
#include "Platform/Headless/Headless.h"
#include "launcher/app/Dispatch.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Stages.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "unit/window/SkinPictures.h"

#include <algorithm>
#include <vector>

using namespace Tivor;
using namespace TivorTest;

namespace {

// Opaque colours of the test pictures.
constexpr _dword cLeft = 0xFFC00000, cMiddle = 0xFF00A000, cRight = 0xFF0000C0;
constexpr _dword cNormal = 0xFF202020, cHover = 0xFFE0E0E0, cBlur = 0xFFFF00FF, cBlurHover = 0xFF00FFFF;
constexpr _dword cBorder = 0xFF123456, cLogo = 0xFF0080FF, cBitmap = 0xFF808000;

void RegisterPictures() {
    static PictureResources pictures;
    static bool done = false;
    if (done)
        return;
    done = true;
    pictures.Add(u"t-left.png", SolidPng(100, 40, cLeft));
    pictures.Add(u"t-middle.png", SolidPng(10, 40, cMiddle));
    pictures.Add(u"t-right.png", SolidPng(100, 40, cRight));
    pictures.Add(u"b-normal.png", SolidPng(20, 16, cNormal));
    pictures.Add(u"b-hover.png", SolidPng(20, 16, cHover));
    pictures.Add(u"m-normal.png", SolidPng(16, 16, cNormal));
    pictures.Add(u"m-hover.png", SolidPng(16, 16, cHover));
    pictures.Add(u"m-blur.png", SolidPng(8, 16, cBlur));
    pictures.Add(u"m-blurhover.png", SolidPng(8, 16, cBlurHover));
    pictures.Add(u"t-logo.png", SolidPng(60, 30, cLogo));
    pictures.Add(u"bitmap7.png", SolidPng(24, 12, cBitmap));
    pictures.Register();
}

// An 800 x 600 window with a 3-pixel border, menu margins (20, 50, 30) and a gap of 4.
const char* cCustom = R"(
local L = _launcher
L.title = "Tivor Test"
L.width, L.height = 800, 600
L.borderWidth = 3
L.borderColor = 0x123456
L:setCustomMenuBarMargins(20, 50, 30, 4)
L:setCustomTitleBarBackground("t-left.png", "t-middle.png", "t-right.png")
L:addCustomCloseButton(1, "b-normal.png", "b-hover.png", "b-normal.png")
L:addCustomMaxButton(2, "b-normal.png", "b-hover.png", "b-normal.png")
L:addCustomRestoreButton(2, "b-normal.png", "b-hover.png", "b-normal.png")
L:addCustomMinButton(3, "b-normal.png", "b-hover.png", "b-normal.png")
L:addCustomGameMenu(false, 1, "m-normal.png", "m-hover.png", "m-normal.png", "", 0)
L:addCustomUserMenu(false, 2, "m-normal.png", "m-hover.png", "m-normal.png", "user", "", "", 0, "m-blur.png")
L:addCustomRefreshMenu(false, 3, "m-normal.png", "m-hover.png", "m-normal.png", "Ab", 0, "m-blur.png")
L:addCustomURLMenu(true, 1, 7, "http://seven", "m-normal.png", "m-hover.png", "m-normal.png", "", 0, "")
L:addCustomIMMenu(true, 2, "m-normal.png", "m-hover.png", "m-normal.png", "IM", "", "", 0, "m-blur.png", "m-blurhover.png")
L:startGame("http://127.0.0.1:1/")
)";

struct Command {
    _dword kind;
    std::string caption, url;
};
std::vector<Command> gCommands;
void RecordCommand(_dword kind, StringPtr caption, StringPtr url) {
    gCommands.push_back(Command{kind, StringToUtf8(caption), StringToUtf8(url)});
}

std::vector<_dword> gHooked;
LRESULT RecordingHook(HWND, _dword message, WPARAM, LPARAM) {
    gHooked.push_back(message);
    return 0;
}

int CaptionWidth(const char16_t* caption, const MainWindow& main) {
    TextStyle style;
    style.face = main.menuFont;
    style.pixelSize = main.menuFontSize;
    style.wrap = false;
    return Canvas::MeasureInk(caption, style).Width() + 15;
}

class MainWindowTest : public InProcessLauncher {
protected:
    void SetUp() override {
        InProcessLauncher::SetUp();
        RegisterPictures();
        gCommands.clear();
        gHooked.clear();
    }
    // Starts with the script, creates and shows the main window and paints it.
    void Open(const std::string& script, bool record = true) {
        fs::current_path(mBox.run); // an earlier start-up entered its data folder
        ASSERT_EQ(Start(script), StartupResult::Run);
        if (record)
            TheMainWindow().commandHandler = RecordCommand;
        ASSERT_TRUE(createMainWindow());
        TheMainWindow().window.Show(true);
        Headless::PumpMessages();
        QuitPosted();
    }
    HWND Main() { return TheMainWindow().Handle(); }
    Rect Frame() {
        Rect r;
        GetWindowRect(Main(), r);
        return r;
    }
    // A window point as the screen sees it.
    Point At(int x, int y) { return Point{Frame().left + x, Frame().top + y}; }
    void Move(int x, int y) {
        Point p = At(x, y);
        Headless::MouseMove(p.x, p.y);
        Headless::PumpMessages();
    }
    void Press(int x, int y) {
        Point p = At(x, y);
        Headless::MouseDown(p.x, p.y);
        Headless::PumpMessages();
    }
    void Release(int x, int y) {
        Point p = At(x, y);
        Headless::MouseUp(p.x, p.y);
        Headless::PumpMessages();
    }
    _dword Pixel(int x, int y) { return Headless::WindowPixel(Main(), x, y); }
    const TitleBarItem* Item(const Array<TitleBarItem>& items, _dword kind, _byte visibility = 0) {
        for (const TitleBarItem& item : items)
            if (item.kind == kind && (visibility == 0 || item.visibility == visibility))
                return &item;
        return nullptr;
    }
};

} // namespace

TEST_F(MainWindowTest, CustomModeTakesAPaintedBandWithBorderAndTitleImages) {
    Open(cCustom);
    MainWindow& main = TheMainWindow();
    ASSERT_TRUE(main.IsCustom());
    // Centred; the move at creation gives the window the client size as its size.
    EXPECT_EQ(Frame(), (Rect{560, 240, 1360, 840}));
    Rect client;
    GetClientRect(Main(), client);
    EXPECT_EQ(client, (Rect{0, 0, 800 - 6, 600 - 43 - 3}));
    EXPECT_EQ(main.cachedTopInset, 43);
    EXPECT_TRUE(HasLine("[MC] Move main window 0x"));
    EXPECT_TRUE(HasLine(" at creation to 560, 240, 800, 600 done"));
    EXPECT_EQ(GetWindowLongPtr(Main(), GWL_STYLE) & WS_CAPTION, 0) << "the band stands for the caption";

    // Border strips, then the three images: left at (3, 3), middle tiles, right at the far end.
    EXPECT_EQ(Pixel(0, 0), cBorder);
    EXPECT_EQ(Pixel(1, 300), cBorder);
    EXPECT_EQ(Pixel(799, 300), cBorder);
    EXPECT_EQ(Pixel(400, 599), cBorder);
    EXPECT_EQ(Pixel(3, 3), cLeft);
    EXPECT_EQ(Pixel(102, 42), cLeft);
    EXPECT_EQ(Pixel(103, 10), cMiddle);
    EXPECT_EQ(Pixel(696, 10), cMiddle);
    EXPECT_EQ(Pixel(697, 10), cRight);
    EXPECT_EQ(Pixel(796, 42), cRight);
    EXPECT_EQ(Pixel(400, 43), 0xFFFFFFFFu) << "the client area starts below the band";
}

TEST_F(MainWindowTest, ItemsAreLaidOutFromTheirGroupsStart) {
    Open(cCustom);
    MainWindow& main = TheMainWindow();
    int ab = CaptionWidth(u"Ab", main);
    struct Case {
        const char* name;
        const Array<TitleBarItem>& group;
        _dword kind;
        _byte visibility;
        Rect expected;
    } cases[] = {
        // System buttons right to left from (797, 3), gap 4: order 1 is the outermost.
        {"close", main.systemButtons, cKindClose, 0, {773, 3, 793, 19}},
        {"maximise", main.systemButtons, cKindMaximise, 0, {749, 3, 769, 19}},
        {"restore hidden while not maximised", main.systemButtons, cKindRestore, 0, {-100, -100, -100, -100}},
        {"minimise", main.systemButtons, cKindMinimise, 0, {725, 3, 745, 19}},
        // Left items from (53, 23): the hidden user menu does not move x.
        {"game menu", main.leftItems, cKindGame, 0, {57, 23, 73, 39}},
        {"hidden user menu", main.leftItems, cKindUser, 0, {-100, -100, -100, -100}},
        {"refresh with caption", main.leftItems, cKindRefresh, 0, {77, 23, 77 + 16 + ab, -1}},
        // Right items right to left from (767, 23).
        {"URL menu", main.rightItems, 7, 0, {747, 23, 763, 39}},
        {"hidden IM menu", main.rightItems, cKindIM, 0, {-100, -100, -100, -100}},
    };
    for (const Case& c : cases) {
        const TitleBarItem* item = Item(c.group, c.kind);
        ASSERT_NE(item, nullptr) << c.name;
        Rect got = item->Bounds();
        if (c.expected.bottom == -1)
            got.bottom = -1; // the caption's ink height decides
        EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(Pixel(780, 10), cNormal);
    EXPECT_EQ(Pixel(60, 30), cNormal);
    EXPECT_EQ(Pixel(95, 25), cBlur) << "the blur picture behind the caption";

    // Revealed by setItem, the IM menu takes its place left of the URL menu.
    main.SetItem(cKindIM, u"", u"", cItemAlways);
    main.RedrawTitleBar();
    int im = CaptionWidth(u"IM", main);
    EXPECT_EQ(Item(main.rightItems, cKindIM)->Bounds().left, 747 - 4 - im - 16);

    // On the screen (pop-ups hang under these): the left group first, then the right one.
    Rect onScreen;
    ASSERT_TRUE(main.ItemScreenRect(cKindGame, onScreen));
    EXPECT_EQ(onScreen, (Rect{560 + 57, 240 + 23, 560 + 73, 240 + 39}));
    ASSERT_TRUE(main.ItemScreenRect(7, onScreen));
    EXPECT_EQ(onScreen, (Rect{560 + 747, 240 + 23, 560 + 763, 240 + 39}));
    EXPECT_FALSE(main.ItemScreenRect(cKindBoss, onScreen)) << "no such item";
}

TEST_F(MainWindowTest, MaximiseAndRestoreShareTheirSlotAndTheWindowCoversTheWorkArea) {
    Open(cCustom);
    MainWindow& main = TheMainWindow();
    ShowWindow(Main(), SW_MAXIMIZE);
    Headless::PumpMessages();
    Rect work;
    GetWorkArea(work);
    int f = GetSystemMetrics(SM_CXFRAME);
    EXPECT_TRUE(IsZoomed(Main()));
    EXPECT_EQ(Frame(), (Rect{work.left - f, work.top - f, work.right + f, work.bottom + f}));
    EXPECT_EQ(main.cachedTopInset, f + 40);
    int right = Frame().Width() - f;
    EXPECT_EQ(Item(main.systemButtons, cKindClose)->Bounds(), (Rect{right - 24, f, right - 4, f + 16}));
    EXPECT_EQ(Item(main.systemButtons, cKindMaximise)->Bounds(), (Rect{-100, -100, -100, -100}));
    EXPECT_EQ(Item(main.systemButtons, cKindRestore)->Bounds(), (Rect{right - 48, f, right - 28, f + 16}));
    // On the screen the title starts at the work area's corner.
    EXPECT_EQ(Headless::ScreenPixel(work.left, work.top), cLeft);

    ShowWindow(Main(), SW_RESTORE);
    Headless::PumpMessages();
    EXPECT_EQ(Frame(), (Rect{560, 240, 1360, 840}));
    EXPECT_EQ(Item(main.systemButtons, cKindMaximise)->Bounds(), (Rect{749, 3, 769, 19}));
    EXPECT_EQ(Item(main.systemButtons, cKindRestore)->Bounds(), (Rect{-100, -100, -100, -100}));
}

TEST_F(MainWindowTest, HoverFollowsThePointerAndLeavesInTheSamePass) {
    Open(cCustom);
    MainWindow& main = TheMainWindow();
    Move(60, 30); // the game menu
    EXPECT_EQ(Item(main.leftItems, cKindGame)->state, 1);
    EXPECT_EQ(Pixel(60, 30), cHover);
    Move(80, 30); // straight onto the refresh menu
    EXPECT_EQ(Item(main.leftItems, cKindGame)->state, 0);
    EXPECT_EQ(Pixel(60, 30), cNormal);
    EXPECT_EQ(Item(main.leftItems, cKindRefresh)->state, 1);
    EXPECT_EQ(Pixel(80, 30), cHover);
    // The refresh menu has no blur hover picture: the title shows behind its caption.
    EXPECT_EQ(Pixel(95, 25), cLeft);
    Move(400, 300); // into the client area: the band is left
    EXPECT_EQ(Item(main.leftItems, cKindRefresh)->state, 0);
    EXPECT_EQ(Pixel(95, 25), cBlur);
    // An item's edge is not inside it.
    Move(57, 30);
    EXPECT_EQ(Item(main.leftItems, cKindGame)->state, 0);
}

TEST_F(MainWindowTest, APressOnAnItemReachesTheCommandHandlerBeforeTheRelease) {
    Open(cCustom);
    Press(750, 30); // the URL menu
    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCommands[0].kind, 7u);
    EXPECT_EQ(gCommands[0].caption, "");
    EXPECT_EQ(gCommands[0].url, "http://seven");
    Release(750, 30);
    EXPECT_EQ(gCommands.size(), 1u);
    Press(780, 10); // the close button
    Release(780, 10);
    ASSERT_EQ(gCommands.size(), 2u);
    EXPECT_EQ(gCommands[1].kind, _dword(cKindClose));
    // Where a hidden item would be, and on the bare band, nothing is reported.
    Press(30, 30);
    Release(30, 30);
    EXPECT_EQ(gCommands.size(), 2u);
}

TEST_F(MainWindowTest, TheRealCommandHandlerRunsTheSystemButtons) {
    Open(cCustom, false);
    Press(750, 10); // maximise
    Release(750, 10);
    ASSERT_TRUE(IsZoomed(Main()));
    Rect frame = Frame();
    int f = GetSystemMetrics(SM_CXFRAME);
    Rect restore = Item(TheMainWindow().systemButtons, cKindRestore)->Bounds();
    Point p{frame.left + restore.left + 5, frame.top + restore.top + 5};
    Headless::MouseDown(p.x, p.y);
    Headless::PumpMessages();
    Headless::MouseUp(p.x, p.y);
    Headless::PumpMessages();
    EXPECT_FALSE(IsZoomed(Main())) << f;
    Press(730, 10); // minimise
    Release(730, 10);
    EXPECT_TRUE(IsIconic(Main()));
}

TEST_F(MainWindowTest, DoubleClickInTheTitleBandMaximisesAndBelowDoesNothing) {
    Open(cCustom);
    MainWindow& main = TheMainWindow();
    // On an item (the game menu, inside the band) a double click runs the item (on its first press)
    // and nothing else.
    Rect game = Item(main.leftItems, cKindGame)->Bounds();
    for (int i = 0; i < 2; ++i) {
        Press(game.left + 3, game.top + 3);
        Release(game.left + 3, game.top + 3);
    }
    EXPECT_FALSE(IsZoomed(Main()));
    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCommands[0].kind, _dword(cKindGame));
    gCommands.clear();
    // Below the band the painted frame is the side border: a non-client double click there.
    int below = main.cachedTopInset + main.menuTop + 1;
    for (int i = 0; i < 2; ++i) {
        Press(1, below);
        Release(1, below);
    }
    EXPECT_FALSE(IsZoomed(Main()));
    EXPECT_EQ(Frame(), (Rect{560, 240, 1360, 840})) << "nor resized";
    for (int i = 0; i < 2; ++i) {
        Press(300, 10);
        Release(300, 10);
    }
    EXPECT_TRUE(IsZoomed(Main()));
    // Maximised, a double click restores.
    for (int i = 0; i < 2; ++i) {
        Press(300, 10);
        Release(300, 10);
    }
    EXPECT_FALSE(IsZoomed(Main()));
    EXPECT_TRUE(gCommands.empty());
}

TEST_F(MainWindowTest, TheIMMenuFlashesEveryHalfSecond) {
    Open(cCustom);
    MainWindow& main = TheMainWindow();
    main.SetItem(cKindIM, u"", u"", cItemAlways);
    main.RedrawTitleBar();
    Rect im = Item(main.rightItems, cKindIM)->Bounds();
    int x = im.left + 3, y = im.top + 3; // over the image part
    ASSERT_EQ(Pixel(x, y), cNormal);
    main.StartFlash(cKindIM);
    main.FlashStep(10000); // records the time
    main.FlashStep(10499);
    EXPECT_EQ(Pixel(x, y), cNormal);
    main.FlashStep(10500); // the blur picture over the whole item
    EXPECT_EQ(Pixel(x, y), cBlur);
    EXPECT_EQ(Pixel(im.right - 2, y), cBlur);
    EXPECT_EQ(main.flashCount, 1u);
    main.FlashStep(10501);
    main.FlashStep(11000);
    EXPECT_EQ(Pixel(x, y), cBlur);
    main.FlashStep(11001);
    EXPECT_EQ(Pixel(x, y), cNormal);
    main.FlashStep(11002);
    main.FlashStep(11600);
    EXPECT_EQ(Pixel(x, y), cBlur);
    // Stopping while the blur picture shows puts the normal look back.
    main.StartFlash(0);
    EXPECT_EQ(Pixel(x, y), cNormal);
    EXPECT_EQ(main.flashKind, 0u);
    main.FlashStep(20000);
    main.FlashStep(30000);
    EXPECT_EQ(Pixel(x, y), cNormal);
}

TEST_F(MainWindowTest, TheMinimumTrackingSizeHoldsOnlyWithBothValues) {
    struct Case {
        const char* minimum;
        int width, height;
    } cases[] = {{"970, 700", 970, 700}, {"970, 0", 401, 301}, {"0, 700", 401, 301}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        std::string script = std::string(cCustom) + "L:setMinSize(" + c.minimum + ")\nL.width, L.height = 1200, 900\n";
        Open(script);
        // Drag the bottom-right corner far up and left.
        Rect frame = Frame();
        Headless::MouseDown(frame.right - 1, frame.bottom - 1);
        Headless::PumpMessages();
        Headless::MouseMove(frame.left + 400, frame.top + 300);
        Headless::MouseUp(frame.left + 400, frame.top + 300);
        Headless::PumpMessages();
        EXPECT_EQ(Frame().Width(), c.width);
        EXPECT_EQ(Frame().Height(), c.height);
        EXPECT_EQ(Frame().left, frame.left);
        MoveWindow(Main(), 0, 0, 100, 100, true);
        EXPECT_EQ(Frame().Width(), c.width == 970 ? 970 : 100);
        ShutdownLauncher();
        mStarted = false;
        ResetLauncher();
    }
}

TEST_F(MainWindowTest, AnEmptyTitleFontDrawsNoCaption) {
    for (const char* font : {"", "DejaVu Sans"}) {
        SCOPED_TRACE(font);
        Open(std::string(cCustom) + "L.titleFont = '" + font + "'\nL.titleColor = 0xFFFFFF\n");
        SetWindowText(Main(), u"MMMMMMMM");
        TheMainWindow().RedrawTitleBar();
        // The caption's rectangle: (8 + d, d + 4) to (W - 2d, d + menuTop).
        int differing = 0;
        for (int y = 7; y < 23; ++y)
            for (int x = 11; x < 90; ++x)
                differing += Pixel(x, y) != cLeft;
        if (*font == 0)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 20);
        ShutdownLauncher();
        mStarted = false;
        ResetLauncher();
    }
}

TEST_F(MainWindowTest, TheHookSeesMessagesAndARightClickShowsNoSystemMenu) {
    Open(cCustom);
    TheMainWindow().messageHook = RecordingHook;
    Point p = At(300, 10);
    Headless::RightClick(p.x, p.y);
    Headless::PumpMessages();
    EXPECT_EQ(std::count(gHooked.begin(), gHooked.end(), WM_NCRBUTTONDOWN), 0);
    EXPECT_EQ(std::count(gHooked.begin(), gHooked.end(), WM_CANCELMODE), 1);
    EXPECT_EQ(std::count(gHooked.begin(), gHooked.end(), WM_NCRBUTTONUP), 1);
    // Cursor messages reach the hook over the client area only.
    gHooked.clear();
    Move(300, 10);
    Move(300, 300);
    EXPECT_EQ(std::count(gHooked.begin(), gHooked.end(), WM_SETCURSOR), 1);
}

TEST_F(MainWindowTest, AnUnconsumedCloseFreesTheMenusAndEndsTheLoop) {
    Open(cCustom);
    MainWindow& main = TheMainWindow();
    main.messageHook = RecordingHook;
    SendMessage(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(QuitPosted());
    EXPECT_FALSE(main.IsCustom());
    EXPECT_EQ(main.systemButtons.Number(), 0u);
    EXPECT_FALSE(IsWindow(Main()));
}

TEST_F(MainWindowTest, TheLogoShowsOnlyWhileThePageLoads) {
    Open(std::string(cCustom) + "L:setBackgroundLogo('t-logo.png')\n");
    MainWindow& main = TheMainWindow();
    int inset = main.cachedTopInset;
    // Centred on the window's size, in client coordinates: (370, 285) to (430, 315).
    for (bool loading : {false, true}) {
        SCOPED_TRACE(loading);
        main.loadingPage = loading;
        InvalidateRect(Main(), nullptr, true);
        UpdateWindow(Main());
        EXPECT_EQ(Pixel(3 + 400, inset + 300), loading ? cLogo : 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(3 + 369, inset + 300), 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(3 + 431, inset + 300), 0xFFFFFFFFu);
    }
}

TEST_F(MainWindowTest, ADeactivationLeavesTheBandUnpainted) {
    Open(cCustom);
    MainWindow& main = TheMainWindow();
    main.SetBorderColour(0x00FF00); // shows at the next non-client paint
    EXPECT_EQ(SendMessage(Main(), WM_NCACTIVATE, 0, 0), 1);
    EXPECT_EQ(Pixel(0, 300), cBorder);
    EXPECT_EQ(SendMessage(Main(), WM_NCACTIVATE, 1, 0), 0);
    EXPECT_EQ(Pixel(0, 300), 0xFF00FF00u);
}

TEST_F(MainWindowTest, CreationFlagsChooseTheStyles) {
    struct Case {
        const char* script;
        _dword style, notStyle, exStyle;
    } cases[] = {
        {"", WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX, WS_POPUP, 0},
        {"L.resizable = false\nL:enableMaxButton(false)\n", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
         WS_THICKFRAME | WS_MAXIMIZEBOX, 0},
        {"L:setCustomTitleBarBackground('t-left.png', 't-middle.png', 't-right.png')\n", WS_POPUP | WS_THICKFRAME,
         WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Open(std::string("local L = _launcher\nL.width, L.height = 640, 480\nL:startGame('x')\n") + c.script);
        _dword style = _dword(GetWindowLongPtr(Main(), GWL_STYLE));
        EXPECT_EQ(style & c.style, c.style);
        EXPECT_EQ(style & c.notStyle, 0u);
        EXPECT_EQ(_dword(GetWindowLongPtr(Main(), GWL_EXSTYLE)), c.exStyle);
        EXPECT_EQ(GetClassName(Main()), String(u"Tivor Main Window"));
        ShutdownLauncher();
        mStarted = false;
        ResetLauncher();
    }
}

TEST_F(MainWindowTest, MaximiseAtStartSkipsTheMoveAtCreation) {
    Open("local L = _launcher\nL.width, L.height = 640, 480\nL.maximAtStart = true\nL:startGame('x')\n");
    EXPECT_FALSE(HasLine("[MC] Move main window"));
    EXPECT_EQ(Frame(), (Rect{640, 300, 1280, 780}));
}

TEST_F(MainWindowTest, TheClassicMenuBarSendsItsCommands) {
    Open(R"(
local L = _launcher
L.width, L.height = 640, 480
L:addShortcutMenu("Shortcut", "My Game", 0, false)
L:addURLMenu(9, "Home", "http://home", 0, false)
L:addRefreshMenu("Refresh", 7, true)
L:startGame("x")
)");
    HMENU menu = GetMenu(Main());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 3u);
    Rect client;
    GetClientRect(Main(), client);
    EXPECT_EQ(client.Height(), 480 - GetSystemMetrics(SM_CYMENU));
    Rect home, refresh;
    ASSERT_TRUE(GetMenuItemRect(Main(), menu, 1, home));
    ASSERT_TRUE(GetMenuItemRect(Main(), menu, 2, refresh));
    EXPECT_EQ(refresh.right, Frame().right) << "right-justified";
    EXPECT_EQ(Headless::ScreenPixel(refresh.left + 12, refresh.top + 10), cBitmap);
    Headless::Click(home.left + 5, home.top + 5);
    Headless::PumpMessages();
    Headless::Click(refresh.left + 5, refresh.top + 5);
    Headless::PumpMessages();
    ASSERT_EQ(gCommands.size(), 2u);
    EXPECT_EQ(gCommands[0].kind, 9u);
    EXPECT_EQ(gCommands[0].caption, "Home");
    EXPECT_EQ(gCommands[0].url, "http://home");
    EXPECT_EQ(gCommands[1].kind, _dword(cKindRefresh));
    TheMainWindow().DestroyMenus();
    EXPECT_EQ(GetMenu(Main()), nullptr);
    GetClientRect(Main(), client);
    EXPECT_EQ(client.Height(), 480);
}

namespace {

// The main-window part of the embedded launcher.lua: identity, title bar, system buttons, menus.
std::string EmbeddedTitleBarScript() {
    const char* folder = std::getenv("TIVOR_RESOURCES");
    if (folder == nullptr)
        return std::string();
    std::string text = ReadText(fs::path(folder) / "launcher.lua");
    size_t from = text.find("-- 3. Main window"), to = text.find("-- 6. Start frame");
    if (from == std::string::npos || to == std::string::npos)
        return std::string();
    return "local L = _launcher\nL.title = 'Tivor Online'\n" + text.substr(from, to - from) +
           "L.width, L.height = 1350, 850\nL:startGame('http://127.0.0.1:1/')\n";
}

std::u16string ScreenshotPath(const char* name) {
    const char* folder = std::getenv("TIVOR_SCREENSHOT_DIR");
    fs::path dir = folder != nullptr ? fs::path(folder) : fs::temp_directory_path();
    fs::create_directories(dir);
    std::string path = (dir / name).string();
    std::printf("screenshot: %s\n", path.c_str());
    return std::u16string(path.begin(), path.end());
}

} // namespace

TEST_F(MainWindowTest, TheEmbeddedSkinsTitleBarAt1350x850AndMaximised) {
    std::string script = EmbeddedTitleBarScript();
    ASSERT_FALSE(script.empty()) << "TIVOR_RESOURCES";
    Open(script);
    MainWindow& main = TheMainWindow();
    ASSERT_TRUE(main.IsCustom());
    // The script maximises at start, so the window keeps the client size grown by the painted frame.
    EXPECT_EQ(Frame(), (Rect{285, 115, 285 + 1354, 115 + 906}));
    EXPECT_EQ(main.cachedTopInset, 2 + 52);
    Rect client;
    GetClientRect(Main(), client);
    EXPECT_EQ(client, (Rect{0, 0, 1350, 850}));
    EXPECT_TRUE(Headless::WriteWindowPng(Main(), ScreenshotPath("main-window-1350x850.png").c_str()));
    // The border in 0x806142, the icon at (6, 6), the system buttons from the right edge: close
    // (44 wide) outermost, then maximise, minimise and tray (30 each), gap 2.
    EXPECT_EQ(Pixel(0, 400), 0xFF806142u);
    EXPECT_EQ(Pixel(1353, 905), 0xFF806142u);
    struct Case {
        _dword kind;
        Rect expected;
    } buttons[] = {{cKindClose, {1306, 2, 1350, 24}}, {cKindMaximise, {1274, 2, 1304, 24}},
                   {cKindMinimise, {1242, 2, 1272, 24}}, {cKindTray, {1210, 2, 1240, 24}},
                   {cKindRestore, {-100, -100, -100, -100}}};
    for (const Case& c : buttons)
        EXPECT_EQ(Item(main.systemButtons, c.kind)->Bounds(), c.expected) << c.kind;
    // The right menus end at W - 97 - 2 with the boss menu (order 1) outermost, 26 down.
    const TitleBarItem* boss = Item(main.rightItems, cKindBoss);
    EXPECT_EQ(boss->right, 1354 - 97 - 2 - 2);
    EXPECT_EQ(boss->top, 26);
    EXPECT_EQ(boss->Bounds().Width(), 22 + CaptionWidth(u"老板键", main));

    ShowWindow(Main(), SW_MAXIMIZE);
    Headless::PumpMessages();
    EXPECT_TRUE(Headless::WriteScreenPng(ScreenshotPath("main-window-maximised.png").c_str()));
    EXPECT_EQ(Item(main.systemButtons, cKindMaximise)->Bounds(), (Rect{-100, -100, -100, -100}));
    Rect restore = Item(main.systemButtons, cKindRestore)->Bounds();
    EXPECT_EQ(restore.right, Frame().Width() - 4 - 2 - 44 - 2);
    // The title's left image starts at the screen's corner; the frame lies off-screen.
    Rect work;
    GetWorkArea(work);
    EXPECT_EQ(Frame(), (Rect{work.left - 4, work.top - 4, work.right + 4, work.bottom + 4}));
}
