// The web windows on the headless backend with the recording browser: the start page glued over the
// start frame, the show rule, the quiet and frame address lists, the location switch, the exit
// confirmation, the IM window's placement and the game's pop-up page kept inside the main window.
#include "Platform/Headless/Headless.h"
#include "Platform/Headless/HeadlessBrowser.h"
#include "launcher/app/ExitConfirmation.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Stages.h"
#include "launcher/web/UrlList.h"
#include "launcher/web/WebPages.h"
#include "launcher/web/WebWindow.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/TrayIcon.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "unit/window/SkinPictures.h"

using namespace Tivor;
using namespace TivorTest;

namespace {

const char* cScript = R"(
local L = _launcher
L.title = "Tivor Test"
L:setQuietURLs("http://op/game/", "http://op/s*.html")
L:setFrameURLs("http://op/entry.html", "http://op/servers.html", "http://op/game/frame")
L:addWebWindow(11, 22, 300, 200, "http://op/entry.html", 2, true)
)";

int LinesWith(const std::string& text) {
    int count = 0;
    for (const std::string& line : LogLines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Dispatches what is queued; the number of quit messages among it.
int QuitsPosted() {
    // The loop goes on after a quit message, so a second one would be counted too and messages
    // queued behind it still run. Tests also call this just to empty the queue before they count.
    int quits = 0;
    Message m;
    while (PeekMessage(m, nullptr, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            ++quits;
            continue;
        }
        TranslateMessage(m);
        DispatchMessage(m);
    }
    return quits;
}

// Open() runs the startup with a script and keeps the start page and its recording browser. Tests
// then play a navigation step by step through the browser and look at the page, the stage and the
// log. Both pointers are borrowed, so a test that replaces or closes the start page must fetch
// them again.
class WebPagesTest : public InProcessLauncher {
protected:
    void Open(const std::string& script = cScript) {
        ASSERT_EQ(Start(script), StartupResult::Run);
        page = startPage();
        ASSERT_NE(page, nullptr);
        browser = Headless::HeadlessBrowserOf(page->Handle());
        ASSERT_NE(browser, nullptr);
        // Startup leaves messages and log lines behind. Dropping them here means later counts
        // cover just what the test itself causes.
        QuitsPosted();
        LogLines().clear();
    }
    // The main window, shown, with nothing left in the queue.
    void OpenMain() {
        ASSERT_TRUE(createMainWindow());
        TheMainWindow().window.Show(true);
        QuitsPosted();
    }
    WebWindow* page = nullptr;
    Headless::HeadlessBrowser* browser = nullptr;
};

} // namespace

TEST(UrlList, LiteralPrefixesWithCaseAndAsterisk) {
    Array<String> list;
    list.Append(u"http://op/s*.html");
    // An empty text is a prefix of every address, so without special treatment this entry would
    // match them all.
    list.Append(u"");
    list.Append(u"http://op/Game/");
    struct Case {
        const char16_t* url;
        bool match;
    } cases[] = {
        {u"http://op/s*.html", true},           // the entry itself
        {u"http://op/s*.html?x=1", true},       // a longer address
        {u"http://op/s1.html", false},          // the asterisk is a character
        {u"http://op/Game/play", true},
        {u"http://op/game/play", false},        // case counts
        {u"http://op/Game", false},             // shorter than the entry
        {u"", false},                           // the empty entry matches nothing, not even ""
        {u"anything", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesUrlList(list, c.url), c.match) << StringToUtf8(c.url);
    // A list without entries matches nothing.
    Array<String> empty;
    EXPECT_FALSE(MatchesUrlList(empty, u"http://op/"));
}

TEST_F(WebPagesTest, AddWebWindowGluesAHiddenStartPageOverTheStartFrame) {
    Open();
    FrameWindow* frame = GetFrameWindow(cFrameStart);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(launcher.mcType, cMcWebPages);
    EXPECT_EQ(page->mode, cWebStartPage);
    EXPECT_EQ(GetClassName(page->Handle()), String(u"Tivor Web Window"));
    // A pop-up owned by the frame (it stays over it), not a child.
    EXPECT_EQ(GetParent(page->Handle()), frame->Handle());
    EXPECT_EQ(GetWindowLongPtr(page->Handle(), GWL_STYLE) & WS_CHILD, 0);
    EXPECT_NE(GetWindowLongPtr(page->Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    EXPECT_EQ(frame->follower, page->Handle());
    EXPECT_EQ(frame->followerOffset.x, 11);
    EXPECT_EQ(frame->followerOffset.y, 22);
    EXPECT_EQ(frame->followerSize.width, 300);
    EXPECT_EQ(frame->followerSize.height, 200);
    EXPECT_FALSE(page->IsShown());
    EXPECT_FALSE(page->wantShown);
    EXPECT_TRUE(page->forceShow);
    BrowserOptions o = browser->Options();
    EXPECT_FALSE(o.scrollBars || o.plugIns || o.messageBoxes || o.contextMenu);
    // The address is requested once, when the window is made, although the page is still hidden.
    ASSERT_EQ(browser->Navigations().size(), 1u);
    EXPECT_EQ(StringToUtf8(browser->Navigations()[0]), "http://op/entry.html");
    ASSERT_EQ(launcher.pages.Number(), 1u);
    EXPECT_EQ(launcher.pages[0].id, -1);

    // The page shows where the frame shows it once its document arrives.
    frame->window.Move(100, 50, 800, 600);
    frame->window.Show(true);
    browser->Load(u"http://op/entry.html");
    EXPECT_TRUE(page->IsShown());
    EXPECT_TRUE(frame->followEnabled);
    Rect r = page->window.WindowRect();
    // The frame's corner plus the offset, then the size: 100 + 11 = 111 and 50 + 22 = 72, ending
    // at 111 + 300 = 411 and 72 + 200 = 272.
    EXPECT_EQ(r, (Rect{111, 72, 411, 272}));
    // A missing frame refuses.
    EXPECT_FALSE(addWebWindow(0, 0, 10, 10, u"http://x", 2, false, 5));
}

// Three flags decide: pageDone is set at script start for a force-show page, docReady when the
// document is complete, and forceShow lets a page appear before completion. The test takes one
// navigation through its stages with forceShow off and then on.
TEST_F(WebPagesTest, ShowRuleKeepsAPageHiddenUntilItHasSomethingToShow) {
    Open();
    // The setup script leaves forceShow on, which would hide the waiting that this part checks.
    page->forceShow = false;
    page->Show();
    EXPECT_FALSE(page->IsShown()) << "no document yet";
    EXPECT_TRUE(HasLine("[MC] Show page 0x"));
    EXPECT_TRUE(HasLine("pagedone 0, ready 0, force 0"));
    browser->BeginNavigation();
    browser->CommitNavigation(u"http://op/entry.html");
    browser->StartScripts();
    EXPECT_FALSE(page->IsShown()) << "script start shows only force-show pages";
    EXPECT_FALSE(page->pageDone);
    EXPECT_TRUE(HasLine("[MC] Start to load page, but not shown"));
    browser->CompleteDocument();
    EXPECT_TRUE(page->docReady);
    EXPECT_TRUE(page->IsShown());
    EXPECT_TRUE(HasLine("ready in window 0x"));

    // Leaving a complete document hides the start page until the next one is complete.
    browser->BeginNavigation();
    // Beginning to leave the document is enough to clear docReady, before the new address is
    // committed.
    EXPECT_FALSE(page->docReady);
    EXPECT_FALSE(page->IsShown());
    EXPECT_TRUE(HasLine("[MC] Onload called"));
    EXPECT_TRUE(HasLine("[MC] Hide page 0x"));

    // A forced show does not wait.
    page->ForceShow();
    EXPECT_TRUE(page->IsShown());
    EXPECT_TRUE(HasLine("force 1"));
    // Hidden again so that the next appearance can be credited to the script start.
    page->Hide();

    // With forceShow the page shows as soon as its script starts.
    page->forceShow = true;
    // Commits the navigation begun above. The commit alone shows nothing; the page has to wait for
    // StartScripts.
    browser->CommitNavigation(u"http://op/servers.html");
    EXPECT_FALSE(page->IsShown());
    browser->StartScripts();
    EXPECT_TRUE(page->pageDone);
    EXPECT_TRUE(page->IsShown());
    EXPECT_TRUE(HasLine("done in window 0x"));

    // A visit error is only logged.
    browser->FailNavigation();
    // The scripts had started but the document never completed, hence pagedone 1 and ready 0. The
    // page remains visible because it was already showing the new document.
    EXPECT_TRUE(HasLine("visit error, pagedone 1, ready 0"));
    EXPECT_TRUE(page->IsShown());
}

TEST_F(WebPagesTest, AQuietAddressEndsTheStartFramesLoopOnceAndNeverShowsThePage) {
    Open();
    // A frame address first, to prove that the page is visible and that such an address leaves the
    // loop running.
    browser->Load(u"http://op/servers.html");
    EXPECT_TRUE(page->IsShown());
    EXPECT_EQ(QuitsPosted(), 0) << "a frame address";

    browser->Load(u"http://op/game/play?server=1");
    EXPECT_FALSE(page->IsShown()) << "a quiet address is never shown";
    // Finding a game address moves the stage to 1, marks the switch, remembers the page and posts
    // one quit to end the loop.
    EXPECT_EQ(stage.gameStage, 1);
    EXPECT_TRUE(stage.switching);
    EXPECT_EQ(stage.gamePage, page);
    EXPECT_EQ(QuitsPosted(), 1);
    EXPECT_TRUE(HasLine("[MC] Found game url, http://op/game/play?server=1"));

    // Another quiet address while switching: no second quit.
    browser->Load(u"http://op/game/play?server=2");
    // The switching flag is still set, which keeps the loop that follows from being ended by a
    // leftover quit.
    EXPECT_EQ(QuitsPosted(), 0);
    EXPECT_FALSE(page->IsShown());
}

TEST_F(WebPagesTest, TheSameAddressTwiceDoesNothingTheSecondTime) {
    Open();
    browser->Load(u"http://op/game/one");
    EXPECT_EQ(QuitsPosted(), 1);
    // The stage is put back by hand, so the remembered address is the one thing left that can stop
    // the second load from switching.
    stage.gameStage = 0;
    stage.switching = false;
    stage.gamePage = nullptr;
    LogLines().clear();
    browser->Load(u"http://op/game/one");
    EXPECT_EQ(stage.gameStage, 0);
    EXPECT_FALSE(stage.switching);
    EXPECT_EQ(QuitsPosted(), 0);
    EXPECT_FALSE(HasLine("Found game url"));
    // After the pass forgets it, the address counts again.
    forgetLastStartPageAddress();
    browser->Load(u"http://op/game/one");
    EXPECT_EQ(stage.gameStage, 1);
    EXPECT_EQ(QuitsPosted(), 1);
}

TEST_F(WebPagesTest, QuietAddressesThatAreFrameAddressesKeepTheFrame) {
    Open();
    browser->Load(u"http://op/game/frame/1");
    EXPECT_EQ(stage.gameStage, 1);
    EXPECT_FALSE(stage.switching);
    EXPECT_EQ(QuitsPosted(), 0);
    // An entry ending in s*.html is literal: s1.html is an ordinary address and shows.
    browser->Load(u"http://op/s1.html");
    EXPECT_TRUE(page->IsShown());
    EXPECT_EQ(QuitsPosted(), 0);
}

TEST_F(WebPagesTest, SwitchingToAFrameAddressEndsTheGameStage) {
    Open();
    browser->Load(u"http://op/game/one");
    QuitsPosted();
    // Sets the state of a running game by hand, so that the return to the web pages has something
    // to undo.
    stage.gameStage = 2;
    launcher.mcType = cMcGamePage;
    switchLocation(u"http://op/servers.html", false);
    EXPECT_EQ(StringToUtf8(browser->Navigations().back()), "http://op/servers.html");
    EXPECT_EQ(launcher.mcType, cMcWebPages);
    // The stage drops to 0 on the switch itself; the browser has only recorded the request and no
    // document has been loaded.
    EXPECT_EQ(stage.gameStage, 0);
    EXPECT_TRUE(HasLine("[MC] Switch location to: http://op/servers.html, restart 0"));
    EXPECT_TRUE(HasLine("[MC] Switching to frame url http://op/servers.html"));

    // Any other address means the game page.
    stage.gameStage = 2;
    // This address is in the quiet list but not in the frame list, so the type becomes the game
    // page and the stage keeps its 2.
    switchLocation(u"http://op/game/two", false);
    EXPECT_EQ(launcher.mcType, cMcGamePage);
    EXPECT_EQ(stage.gameStage, 2);
}

// The new window has to take over the parent and rectangle of the old one, since a restart can
// come while the page sits inside the main window.
TEST_F(WebPagesTest, ARestartMakesAFreshStartPageInTheOldPlace) {
    Open();
    OpenMain();
    HWND main = TheMainWindow().Handle();
    stage.gamePage = page;
    // The page as the game stage leaves it: a child of the main window.
    SetParent(page->Handle(), main);
    MoveWindow(page->Handle(), 0, 0, 640, 480, true);
    switchLocation(u"http://op/game/three", true);
    // The fixture's page and browser belong to the window before the restart, so the rest of the
    // test works with fresh and its own browser.
    WebWindow* fresh = startPage();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(stage.gamePage, nullptr) << "the game page is forgotten";
    EXPECT_EQ(fresh->mode, cWebPageInWindow);
    EXPECT_EQ(GetParent(fresh->Handle()), main);
    Rect r;
    GetWindowRect(fresh->Handle(), r);
    Point origin;
    // The page was placed at 0, 0 in the client area, while GetWindowRect answers in screen
    // coordinates. Converting the client origin makes the two comparable.
    ClientToScreen(main, origin);
    EXPECT_EQ(r, (Rect{origin.x, origin.y, origin.x + 640, origin.y + 480}));
    // One entry means that the old page left the list when the new one entered it.
    ASSERT_EQ(launcher.pages.Number(), 1u);
    Headless::HeadlessBrowser* b = Headless::HeadlessBrowserOf(fresh->Handle());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(StringToUtf8(b->Navigations().back()), "http://op/game/three");
    EXPECT_FALSE(b->Options().plugIns);
    // The replacement needs the same navigation handler as the first start page, or its addresses
    // would no longer be examined.
    EXPECT_EQ(fresh->onNavigateComplete, startPageNavigateComplete);
}

TEST_F(WebPagesTest, ExitConfirmationIsRefusedWhileOneIsOpen) {
    Open();
    // The answer functions capture nothing, so what they note is kept in statics. inner starts as
    // true, so the false seen later must come from the nested call.
    static bool inner = true;
    static int asked = 0;
    asked = 0;
    Headless::SetMessageBoxAnswer([](HWND, StringPtr text, StringPtr, _dword) {
        ++asked;
        EXPECT_EQ(StringToUtf8(text), "是否确定退出微端？");
        EXPECT_EQ(exitState, cExitAsking);
        // Asks again from within the open box. The refusal has to come without a second box, or
        // this function would call itself without end; asked staying at 1 confirms it.
        inner = confirmExit(nullptr, u"");
        return IDNO;
    });
    EXPECT_FALSE(confirmExit(nullptr, u""));
    EXPECT_FALSE(inner) << "a second request while the box is open";
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(exitState, cExitRunning);
    // After "no" a new request asks again.
    Headless::SetMessageBoxAnswer([](HWND, StringPtr, StringPtr, _dword) {
        ++asked;
        return IDYES;
    });
    EXPECT_TRUE(confirmExit(nullptr, u""));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(exitState, cExitConfirmed);
    // The answer function is shared by the whole process, so it is removed before other tests run.
    Headless::SetMessageBoxAnswer(nullptr);
}

// The same call creates, shows and hides: the first makes the window and loads it hidden, and
// later ones flip its visibility unless a new window is demanded. Without a menu item to hang
// from, the window is placed from the screen's right edge.
TEST_F(WebPagesTest, TheIMWindowSitsOnTheScreenWithoutItsMenuAndToggles) {
    Open(std::string(cScript) + "L:setIMParams(0, 0, 300, 400, 0x112233, 0xFFEEDD, 'IMFont', ' - VIP')\n");
    OpenMain();
    openIMWindow(u"http://op/im.html", u"VIP专线");
    WebWindow* im = imWindow();
    ASSERT_NE(im, nullptr);
    EXPECT_FALSE(im->IsShown()) << "loads hidden";
    EXPECT_TRUE(HasLine("[MC] Open IM window: http://op/im.html, VIP专线, xy(1590, 60), wh(300, 400)"));
    Rect r = im->window.WindowRect();
    // On a screen 1920 wide the left edge is 1920 - 300 - 30 = 1590, and the bottom is 60 + 400 =
    // 460.
    EXPECT_EQ(r, (Rect{1920 - 300 - 30, 60, 1920 - 30, 460}));
    EXPECT_EQ(im->mode, cWebIMWindow);
    EXPECT_TRUE(im->hideOnClose);
    EXPECT_EQ(StringToUtf8(GetWindowText(im->Handle())), "VIP专线");
    EXPECT_EQ(im->borderColour, 0x112233u);
    EXPECT_EQ(StringToUtf8(im->titleSuffix), " - VIP");
    Headless::HeadlessBrowser* b = Headless::HeadlessBrowserOf(im->Handle());
    ASSERT_NE(b, nullptr);
    BrowserOptions o = b->Options();
    EXPECT_TRUE(o.plugIns);
    EXPECT_FALSE(o.scrollBars || o.messageBoxes || o.contextMenu);
    EXPECT_EQ(StringToUtf8(b->Navigations().back()), "http://op/im.html");

    openIMWindow(u"http://op/im.html", u"VIP专线");
    EXPECT_TRUE(im->IsShown()) << "the second request shows it";
    openIMWindow(u"http://op/im.html", u"VIP专线");
    EXPECT_FALSE(im->IsShown()) << "the third hides it";

    // Its close button hides it and clears the menu's blur.
    openIMWindow(u"", u"VIP专线");
    EXPECT_TRUE(im->IsShown());
    SendMessage(im->Handle(), WM_CLOSE, 0, 0);
    // The close message keeps the same window object alive, so its loaded page survives for the
    // next showing.
    EXPECT_EQ(imWindow(), im);
    EXPECT_FALSE(im->IsShown());
    EXPECT_TRUE(HasLine("[MC] Clear blur state"));

    // The page's name becomes the caption with the suffix and reaches the main window.
    PageTextBuffer name(u"Server 7", 8);
    SendMessage(im->Handle(), WM_PAGE_GSNAME, name.Param(), 1);
    EXPECT_EQ(StringToUtf8(GetWindowText(im->Handle())), "Server 7 - VIP");
    EXPECT_TRUE(HasLine("[MC] Got gs name: Server 7"));
    // A recreate request makes a new window.
    openIMWindow(u"http://op/im2.html", u"VIP专线", true);
    // im may no longer be valid after a recreate, so the window is fetched again.
    ASSERT_NE(imWindow(), nullptr);
    EXPECT_EQ(StringToUtf8(Headless::HeadlessBrowserOf(imWindow()->Handle())->Navigations().back()),
              "http://op/im2.html");
}

TEST_F(WebPagesTest, UnderItsMenuTheIMWindowKeepsSixPixelsInsideTheMainWindow) {
    static PictureResources pictures;
    // The pictures stay registered for the life of the process, so a repeated run of this test
    // must not add them twice.
    static bool registered = false;
    if (!registered) {
        registered = true;
        pictures.Add(u"im-t.png", SolidPng(40, 30, 0xFF336699));
        pictures.Add(u"im-m.png", SolidPng(16, 16, 0xFF202020));
        pictures.Register();
    }
    // The IM menu is the outermost right item: its left edge lies 300 + 16 pixels inside the right edge.
    Open(std::string(cScript) + R"(
L.width, L.height = 800, 600
L:setCustomTitleBarBackground("im-t.png", "im-t.png", "im-t.png")
L:setCustomMenuBarMargins(0, 0, 300, 0)
L:addCustomIMMenu(true, 1, "im-m.png", "im-m.png", "im-m.png", "", "", "", 0, "", "")
)");
    OpenMain();
    MainWindow& main = TheMainWindow();
    // The item must be set and the title bar redrawn before its rectangle is read, because the
    // window is placed from that rectangle.
    main.SetItem(cKindIM, u"", u"", cItemAlways);
    main.RedrawTitleBar();
    Rect item, frame = main.window.WindowRect();
    ASSERT_TRUE(main.ItemScreenRect(cKindIM, item));
    ASSERT_EQ(item.left, frame.right - 316);
    struct Case {
        // Aligned with the item, a window ends at right - 316 + width. A width of 310 ends exactly
        // 6 pixels inside and stays; 311 would end 5 inside, so it moves left to right - 317.
        int width, left;
    } cases[] = {{310, item.left}, {311, frame.right - 311 - 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        launcher.imWidth = _dword(c.width);
        launcher.imHeight = 200;
        // A new window is demanded for each case, so that the changed width is applied instead of
        // toggling the existing window.
        openIMWindow(u"http://op/im.html", u"VIP专线", true);
        ASSERT_NE(imWindow(), nullptr);
        EXPECT_EQ(imWindow()->window.WindowRect(), (Rect{c.left, item.bottom, c.left + c.width, item.bottom + 200}));
    }
}

TEST_F(WebPagesTest, TheTrayHidesTheIMWindowAndBringsItBackOnlyWhenItWasVisible) {
    Open(std::string(cScript) + "L:setIMParams(0, 0, 300, 400, 0, 0, '', '')\n");
    OpenMain();
    GetFrameWindow(cFrameStart)->window.Show(false);
    openIMWindow(u"http://op/im.html", u"VIP专线");
    // The first call created the window hidden; this one makes it visible.
    openIMWindow(u"http://op/im.html", u"VIP专线");
    WebWindow* im = imWindow();
    ASSERT_TRUE(im != nullptr && im->IsShown());
    ASSERT_EQ(openPopup(0, 60, 100, 100, u"v", u"http://op/video"), 1);
    toggleHidden(false);
    EXPECT_FALSE(im->IsShown());
    // Hiding notes in wasVisible whether the window was on screen, and the next toggle restores it
    // from that note.
    EXPECT_TRUE(im->wasVisible);
    EXPECT_FALSE(hasPopup()) << "hiding destroys the pop-up page";
    toggleHidden(false);
    EXPECT_TRUE(im->IsShown());

    // Hidden before the launcher is, so the note becomes false and the return from the tray leaves
    // the window alone.
    im->Hide();
    toggleHidden(false);
    EXPECT_FALSE(im->wasVisible);
    toggleHidden(false);
    EXPECT_FALSE(im->IsShown());
}

// Positions are corrected while the window is being moved, so the test asks for a place and
// compares the one it ends up in. The corrected place is then stored as an offset from the owner.
TEST_F(WebPagesTest, ThePopUpPageKeepsInsideItsOwnerAndFiftyPixelsBelowItsTop) {
    Open();
    OpenMain();
    HWND main = TheMainWindow().Handle();
    MoveWindow(main, 100, 100, 800, 600, true);
    EXPECT_EQ(openPopup(10, 0, 200, 100, u"video", u""), 0) << "no address, nothing made";
    EXPECT_FALSE(hasPopup());
    ASSERT_EQ(openPopup(10, 0, 200, 100, u"video", u"http://op/video.html"), 1);
    WebWindow* popup = popupPage();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->mode, cWebPopupPage);
    EXPECT_TRUE(popup->IsShown());
    EXPECT_TRUE(popup->topmost);
    EXPECT_NE(GetWindowLongPtr(popup->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(StringToUtf8(GetWindowText(popup->Handle())), "video");

    struct Case {
        int x, y;
        Rect expected;
    } cases[] = {
        {300, 300, Rect{300, 300, 500, 400}},  // inside: stays
        {300, 120, Rect{300, 150, 500, 250}},  // within 50 pixels of the top
        {50, 300, Rect{100, 300, 300, 400}},   // left of the owner
        {800, 650, Rect{700, 600, 900, 700}},  // right and below
    };
    for (const Case& c : cases) {
        SetWindowPos(popup->Handle(), nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(popup->window.WindowRect(), c.expected) << c.x << "," << c.y;
    }
    // The offset follows where it was left, and the owner's moves take it along.
    EXPECT_EQ(popup->offset.x, 600);
    EXPECT_EQ(popup->offset.y, 500);
    MoveWindow(main, 200, 150, 800, 600, true);
    EXPECT_EQ(popup->window.WindowRect(), (Rect{800, 650, 1000, 750}));

    // A maximised owner keeps 10 more pixels all round.
    ShowWindow(main, SW_MAXIMIZE);
    Headless::PumpMessages();
    Rect owner;
    GetWindowRect(main, owner);
    SetWindowPos(popup->Handle(), nullptr, owner.left, owner.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(popup->window.WindowRect().left, owner.left + 10);
    // The 50 pixels below the top and the extra 10 add up to 60.
    EXPECT_EQ(popup->window.WindowRect().top, owner.top + 60);

    setPopupTopmost(false);
    EXPECT_EQ(GetWindowLongPtr(popup->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_FALSE(popup->topmost);
    // A second request shows the one there is.
    popup->Hide();
    // The result is 1 here as well, although no new window is made.
    EXPECT_EQ(openPopup(0, 0, 10, 10, u"other", u"http://op/other.html"), 1);
    EXPECT_EQ(popupPage(), popup);
    EXPECT_TRUE(popup->IsShown());
    destroyPopup();
    EXPECT_FALSE(hasPopup());
}

// Both kinds of framed page share the title picture and close button but differ in what a click
// does. One loop checks painting, hover and click for the two, and the second half sends the
// messages a page sends to its window.
TEST_F(WebPagesTest, TheFramedPagesPaintTheirCloseButtonAndAnswerThePage) {
    constexpr _dword cTitle = 0xFF336699, cClose = 0xFFC00000, cCloseHover = 0xFF00C000;
    static PictureResources pictures;
    static bool registered = false;
    if (!registered) {
        registered = true;
        pictures.Add(u"fp-title.png", SolidPng(40, 30, cTitle));
        pictures.Add(u"fp-close.png", SolidPng(12, 12, cClose));
        pictures.Add(u"fp-hover.png", SolidPng(12, 12, cCloseHover));
        pictures.Register();
    }
    Open(std::string(cScript) + R"(
L:setIMParams(100, 100, 300, 400, 0x112233, 0xFFEEDD, '', '')
L:setIMTitleBg('fp-title.png')
L:setIMCloseButton('fp-close.png', 'fp-hover.png', 5, 7)
)");
    OpenMain();
    openIMWindow(u"http://op/im.html", u"VIP专线");
    // The window was created hidden, and this second call shows it so that it can be painted and
    // clicked.
    openIMWindow(u"", u"VIP专线");
    ASSERT_EQ(openPopup(10, 0, 200, 100, u"video", u"http://op/video.html"), 1);
    struct Case {
        const char* name;
        WebWindow* page;
        bool hides; // else its close button destroys it
    } cases[] = {{"IM window", imWindow(), true}, {"pop-up page", popupPage(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless::PumpMessages(); // the paints still due
        ASSERT_TRUE(c.page != nullptr && c.page->IsShown());
        HWND h = c.page->Handle();
        Rect r = c.page->window.WindowRect();
        // The button sits 5 pixels below the border and 7 left of it, and its picture is 12 pixels
        // wide. In the 300 wide IM window x is therefore 281 less the border width.
        int b = c.page->borderWidth, x = r.Width() - 7 - b - 12, y = b + 5;
        EXPECT_EQ(c.page->closeRect, (Rect{x, y, x + 12, y + 12}));
        // The middle of the button has its own colour, and two pixels left of its edge the title
        // picture shows through.
        EXPECT_EQ(Headless::WindowPixel(h, x + 6, y + 6), cClose);
        EXPECT_EQ(Headless::WindowPixel(h, x - 2, y + 6), cTitle);
        if (b > 0)
            EXPECT_EQ(Headless::WindowPixel(h, 0, r.Height() / 2), 0xFF112233u);
        // Mouse positions are in screen coordinates, whereas WindowPixel counts from the window's
        // corner.
        Headless::MouseMove(r.left + x + 6, r.top + y + 6);
        Headless::PumpMessages();
        EXPECT_EQ(Headless::WindowPixel(h, x + 6, y + 6), cCloseHover);
        LogLines().clear();
        Headless::Click(r.left + x + 6, r.top + y + 6);
        Headless::PumpMessages();
        EXPECT_EQ(IsWindow(h), c.hides);
        // hides is tested first on purpose: the click destroys the pop-up page, so its pointer
        // must not be followed here.
        EXPECT_FALSE(c.hides && c.page->IsShown());
        EXPECT_EQ(HasLine("[MC] Clear blur state"), c.hides);
    }

    // The page's news: hidden, the window shows minimised and the main window's IM menu flashes.
    WebWindow* im = imWindow();
    ASSERT_NE(im, nullptr);
    LogLines().clear();
    // The click in the loop left this window hidden, which is the state in which news has to be
    // announced.
    SendMessage(im->Handle(), WM_PAGE_NEWMSG, 0, 0);
    EXPECT_TRUE(HasLine("webpage got new msg"));
    EXPECT_TRUE(HasLine("[MC] Got new message"));
    EXPECT_EQ(TheMainWindow().flashKind, _dword(cKindIM));
    EXPECT_TRUE(IsIconic(im->Handle()));
    // In front and shown, nothing is passed on.
    TheMainWindow().StartFlash(0);
    ShowWindow(im->Handle(), SW_RESTORE);
    im->Show();
    // The window has to be both shown and in front for the message to be held back.
    SetForegroundWindow(im->Handle());
    LogLines().clear();
    SendMessage(im->Handle(), WM_PAGE_NEWMSG, 0, 0);
    EXPECT_TRUE(HasLine("webpage got new msg, but window foreground"));
    EXPECT_FALSE(HasLine("[MC] Got new message"));
    EXPECT_EQ(TheMainWindow().flashKind, 0u);
    // The page's log text.
    SendMessage(im->Handle(), WM_PAGE_CONSOLE, WPARAM(u"hello"), 0);
    EXPECT_TRUE(HasLine(" LOG: hello"));
    // A text with line breaks stays one line: a page cannot write lines of the launcher's own.
    LogLines().clear();
    SendMessage(im->Handle(), WM_PAGE_CONSOLE, WPARAM(u"a\r\n[MC] Got gs name: forged\u2028x\\y\x1b"), 0);
    // The carriage return, line feed, U+2028 and escape character are written as visible escapes.
    // The backslash is doubled, so a page's own backslash cannot be mistaken for the start of an
    // escape.
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find(" LOG: a\\r\\n[MC] Got gs name: forged\\u2028x\\\\y\\u001B"), std::string::npos)
        << LogLines()[0];
}

TEST_F(WebPagesTest, ANavigationThatFailsShowsTheDocumentItKept) {
    Open();
    browser->Load(u"http://op/servers.html");
    ASSERT_TRUE(page->IsShown());
    // Leaving it hides the start page; the navigation fails (or becomes a download) before a commit.
    browser->BeginNavigation();
    EXPECT_FALSE(page->IsShown());
    browser->FailNavigation();
    // The line is logged before the state is restored, so it reports ready 0 even though docReady
    // is true afterwards.
    EXPECT_TRUE(HasLine("visit error, pagedone 0, ready 0"));
    EXPECT_TRUE(page->docReady);
    EXPECT_TRUE(page->IsShown()) << "the document shown before is there again";
    // Without a commit the old document was never replaced, so the address stays the old one.
    EXPECT_EQ(StringToAnsi(page->Location()), "http://op/servers.html");

    // A page that never had a complete document stays hidden.
    page->Hide();
    // Cleared by hand to stand for a page without a complete document. This failure also comes
    // after the commit, so there is nothing earlier to bring back.
    page->docReady = false;
    browser->BeginNavigation();
    browser->CommitNavigation(u"http://op/s1.html");
    browser->FailNavigation();
    EXPECT_FALSE(page->docReady);
    EXPECT_FALSE(page->IsShown());
}

TEST_F(WebPagesTest, PagesInTheMainWindowShowOneAtATime) {
    Open();
    OpenMain();
    MainWindow& main = TheMainWindow();
    // The main window shows its loading logo until the first document arrives, so loadingPage is
    // true right after this call and false after the load.
    WebWindow* seven = showMainPage(7, u"http://op/web/", true);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(GetParent(seven->Handle()), main.Handle());
    EXPECT_TRUE(main.loadingPage);
    EXPECT_TRUE(HasLine("[MC] Show web page at: http://op/web/"));
    EXPECT_TRUE(Headless::HeadlessBrowserOf(seven->Handle())->Options().plugIns) << "URL pages keep every option";
    Headless::HeadlessBrowserOf(seven->Handle())->Load(u"http://op/web/");
    EXPECT_FALSE(main.loadingPage) << "the first document ends the logo";
    EXPECT_TRUE(seven->IsShown());
    WebWindow* eight = showMainPage(8, u"http://op/bbs/", true);
    ASSERT_NE(eight, nullptr);
    // Asking for page 8 is enough to hide page 7, even before page 8 has loaded anything.
    EXPECT_FALSE(seven->IsShown());
    EXPECT_TRUE(HasLine("[MC] Hide web page id 7"));
    EXPECT_EQ(showMainPage(7, u"", false), seven);
    EXPECT_TRUE(seven->IsShown());
    EXPECT_TRUE(HasLine("[MC] Show web page id 7"));
    // With false as the last argument an unknown id gives null and no window is made.
    EXPECT_EQ(showMainPage(9, u"", false), nullptr);

    // Resizing the main window takes its pages along; the glued start page stays.
    Rect before = page->window.WindowRect();
    MoveWindow(main.Handle(), 0, 0, 900, 700, true);
    Rect client;
    GetClientRect(main.Handle(), client);
    Rect r;
    GetClientRect(seven->Handle(), r);
    EXPECT_EQ(r.Width(), client.Width());
    EXPECT_EQ(r.Height(), client.Height());
    // The start page follows the start frame, so resizing the main window must not move it.
    EXPECT_EQ(page->window.WindowRect(), before);
}

TEST_F(WebPagesTest, KeysGoToThePageUnderThem) {
    Open();
    Message key;
    key.window = browser->View();
    key.message = WM_KEYDOWN;
    key.wParam = VK_BACK;
    webWindowKeyHook(key);
    key.window = GetFrameWindow(cFrameStart)->Handle();
    webWindowKeyHook(key);
    // The first key was aimed at the browser's view and the second at the frame, which is no web
    // page. One recorded key shows that the second was not offered.
    ASSERT_EQ(browser->KeysOffered().size(), 1u);
    EXPECT_EQ(browser->KeysOffered()[0], VK_BACK);
}

TEST_F(WebPagesTest, ShutdownClosesEveryPage) {
    Open();
    OpenMain();
    showMainPage(7, u"http://op/web/", true);
    // The start page and page 7.
    EXPECT_EQ(Headless::HeadlessBrowsers().size(), 2u);
    closeWebWindows();
    EXPECT_EQ(launcher.pages.Number(), 0u);
    EXPECT_TRUE(Headless::HeadlessBrowsers().empty());
    EXPECT_EQ(startPage(), nullptr);
    // The frame must drop its follower too, or its next move would act on a closed window.
    EXPECT_EQ(GetFrameWindow(cFrameStart)->follower, nullptr);
}
