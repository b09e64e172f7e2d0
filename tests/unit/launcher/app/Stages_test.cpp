// The page and game stages on the headless backend: the game page moved from the start frame into
// the main window with the game window under its innermost first child, the page stage of mcType 0
// with page -1 in the main window, and the start page handed back to the start frame after a pass.
#include "Platform/Headless/Headless.h"
#include "Platform/Headless/HeadlessBrowser.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Stages.h"
#include "launcher/web/WebPages.h"
#include "launcher/web/WebWindow.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"

#include <vector>

using namespace Tivor;
using namespace TivorTest;

namespace {

const char* cPagesScript = R"(
local L = _launcher
L.title = "Tivor Test"
L.width, L.height = 900, 700
L:setQuietURLs("http://op/game/")
L:setFrameURLs("http://op/entry.html", "http://op/servers.html")
L:addWebWindow(11, 22, 300, 200, "http://op/entry.html", 2, true)
)";

// Dispatches what is queued, dropping quit messages.
void Drain() {
    Message m;
    while (PeekMessage(m, nullptr, PM_REMOVE))
        if (m.message != WM_QUIT) {
            TranslateMessage(m);
            DispatchMessage(m);
        }
}

std::vector<HWND> gCreated;
int gDestroyed = 0;
bool RecordCreate(Window& window, void*) {
    gCreated.push_back(window.handle);
    return true;
}
void RecordDestroy(Window&, void*) { ++gDestroyed; }

class StagesTest : public InProcessLauncher {
protected:
    void SetUp() override {
        InProcessLauncher::SetUp();
        gCreated.clear();
        gDestroyed = 0;
        mCreate = TheGameWindow().onCreate;
        mDestroy = TheGameWindow().onDestroy;
        TheGameWindow().onCreate = RecordCreate;
        TheGameWindow().onDestroy = RecordDestroy;
    }
    void TearDown() override {
        TheGameWindow().onCreate = mCreate;
        TheGameWindow().onDestroy = mDestroy;
        InProcessLauncher::TearDown();
    }
    // The start page as the start frame's loop leaves it when the game address arrives.
    WebWindow* ReachTheGame() {
        WebWindow* page = startPage();
        if (page == nullptr)
            return nullptr;
        GetFrameWindow(cFrameStart)->window.Show(true);
        Headless::HeadlessBrowserOf(page->Handle())->Load(u"http://op/game/play");
        Drain();
        stage.gameStage = 2; // the parameters were read
        return page;
    }
    // Runs a stage whose message loop ends at once.
    template <typename F> void RunStage(F stageFunction) {
        PostQuitMessage(0);
        stageFunction();
    }
    Window::CreateHook mCreate = nullptr;
    Window::DestroyHook mDestroy = nullptr;
};

} // namespace

TEST_F(StagesTest, TheGameStageMovesTheGamePageIntoTheMainWindowAndTheGameWindowUnderIt) {
    ASSERT_EQ(Start(cPagesScript), StartupResult::Run);
    WebWindow* page = ReachTheGame();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(stage.gamePage, page);
    HWND view = Headless::HeadlessBrowserOf(page->Handle())->View();
    FrameWindow* frame = GetFrameWindow(cFrameStart);

    RunStage(runGameStage);
    MainWindow& main = TheMainWindow();
    ASSERT_TRUE(main.Exists());
    EXPECT_TRUE(main.IsVisible());
    EXPECT_FALSE(frame->window.IsVisible());
    EXPECT_FALSE(stage.switching);
    EXPECT_FALSE(stage.frameShown);
    EXPECT_EQ(frame->follower, nullptr) << "no longer glued over the frame";

    // The page: a visible child of the main window without extended styles, filling its client area.
    HWND hwnd = page->Handle();
    EXPECT_EQ(GetParent(hwnd), main.Handle());
    EXPECT_NE(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWL_EXSTYLE), 0);
    EXPECT_TRUE(page->IsShown()) << "a forced show";
    Rect client, pageRect;
    GetClientRect(main.Handle(), client);
    GetClientRect(hwnd, pageRect);
    EXPECT_EQ(pageRect, client);
    EXPECT_EQ(page->onNavigateComplete, startPageNavigateComplete);
    EXPECT_TRUE(HasLine("[MC] Show game window, game stage 2, mc type 1"));

    // The game window: under the page's innermost first child (the browser's view), created hook run.
    ASSERT_NE(stage.gameWindow, nullptr);
    EXPECT_EQ(GetParent(stage.gameWindow), view);
    ASSERT_EQ(gCreated.size(), 1u);
    EXPECT_EQ(gCreated[0], stage.gameWindow);
    EXPECT_TRUE(IsWindowVisible(stage.gameWindow));
    EXPECT_EQ(GetFocus(), stage.gameWindow);
    Rect game;
    GetClientRect(stage.gameWindow, game);
    EXPECT_EQ(game, client);

    // The keyboard went to the page (a click on it); a click in the game takes it back.
    SetFocus(view);
    ASSERT_EQ(GetFocus(), view);
    SendMessage(stage.gameWindow, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    EXPECT_EQ(GetFocus(), stage.gameWindow);

    // Resizing the main window takes page and game window along.
    MoveWindow(main.Handle(), 10, 10, 1000, 800, true);
    GetClientRect(main.Handle(), client);
    GetClientRect(hwnd, pageRect);
    GetClientRect(stage.gameWindow, game);
    EXPECT_EQ(pageRect, client);
    EXPECT_EQ(game, client);

    // The game menu shows the game page again over a page from a URL menu.
    WebWindow* other = showMainPage(7, u"http://op/web/", true);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(page->IsShown());
    EXPECT_EQ(showMainPage(-1, u"", true), page);
    EXPECT_FALSE(other->IsShown());

    // However the game window goes, its destroy hook runs once.
    HWND gameWindow = stage.gameWindow;
    DestroyWindow(gameWindow);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(stage.gameWindow, nullptr);
}

TEST_F(StagesTest, WithoutAGamePageTheGameWindowSitsInTheMainWindow) {
    ASSERT_EQ(Start("_launcher.title = 'Tivor Test'\n"), StartupResult::Run);
    launcher.mcType = cMcLoader;
    RunStage(runGameStage);
    ASSERT_NE(stage.gameWindow, nullptr);
    EXPECT_EQ(GetParent(stage.gameWindow), TheMainWindow().Handle());
    EXPECT_EQ(gCreated.size(), 1u);
}

TEST_F(StagesTest, NoGameStageBeforeTheParametersAreRead) {
    ASSERT_EQ(Start(cPagesScript), StartupResult::Run);
    stage.gameStage = 1;
    runGameStage();
    EXPECT_FALSE(TheMainWindow().Exists());
    EXPECT_TRUE(gCreated.empty());
}

TEST_F(StagesTest, ThePageStageOfMcTypeZeroShowsPageMinusOneInTheMainWindow) {
    ASSERT_EQ(Start("_launcher.title = 'Tivor Test'\n_launcher:startGame('http://op/game/direct')\n"),
              StartupResult::Run);
    ASSERT_EQ(launcher.mcType, cMcGamePage);
    RunStage(runGamePageStage);
    MainWindow& main = TheMainWindow();
    ASSERT_TRUE(main.Exists());
    EXPECT_TRUE(main.IsVisible());
    WebWindow* page = startPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetParent(page->Handle()), main.Handle());
    EXPECT_EQ(page->onBeforeNavigate, nullptr);
    EXPECT_TRUE(main.loadingPage);
    Headless::HeadlessBrowser* b = Headless::HeadlessBrowserOf(page->Handle());
    ASSERT_NE(b, nullptr);
    BrowserOptions o = b->Options();
    EXPECT_FALSE(o.scrollBars || o.plugIns || o.messageBoxes || o.contextMenu);
    ASSERT_FALSE(b->Navigations().empty());
    EXPECT_EQ(StringToUtf8(b->Navigations().back()), "http://op/game/direct");
    EXPECT_TRUE(HasLine("[MC] Show page at: http://op/game/direct"));
    // The parameter search reads this page.
    EXPECT_EQ(startPageHost(), page->host);
    b->Load(u"http://op/game/direct");
    EXPECT_FALSE(main.loadingPage);
    EXPECT_TRUE(page->IsShown());
}

TEST_F(StagesTest, AfterAPassTheStartPageGoesBackOverTheStartFrame) {
    ASSERT_EQ(Start(cPagesScript), StartupResult::Run);
    WebWindow* page = ReachTheGame();
    ASSERT_NE(page, nullptr);
    RunStage(runGameStage);
    ASSERT_EQ(GetParent(page->Handle()), TheMainWindow().Handle());

    // The exit address brings the server list back in the start frame.
    switchLocation(u"http://op/servers.html", false);
    EXPECT_EQ(launcher.mcType, cMcWebPages);
    returnStartPageToFrame();
    FrameWindow* frame = GetFrameWindow(cFrameStart);
    EXPECT_EQ(GetAncestor(page->Handle(), GA_ROOT), page->Handle()) << "a top-level window again";
    EXPECT_EQ(GetWindowLongPtr(page->Handle(), GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(frame->follower, page->Handle());
    EXPECT_FALSE(page->IsShown());
    frame->window.Move(100, 100, 800, 600);

    // The next page stage shows the frame with the page over it once the list has loaded.
    stage.switching = false;
    RunStage(runStartPageStage);
    EXPECT_TRUE(frame->window.IsVisible());
    EXPECT_TRUE(stage.frameShown);
    Headless::HeadlessBrowserOf(page->Handle())->Load(u"http://op/servers.html");
    EXPECT_TRUE(page->IsShown());
    EXPECT_EQ(page->window.WindowRect(), (Rect{111, 122, 411, 322}));
    // Owned by the frame: the frame coming to the front (a click on its close button) keeps it over.
    EXPECT_EQ(GetWindowLongPtr(page->Handle(), GWLP_HWNDPARENT), reinterpret_cast<intptr_t>(frame->Handle()));
    BringWindowToTop(frame->Handle());
    EXPECT_EQ(GetAncestor(WindowFromPoint(Point{200, 200}), GA_ROOT), page->Handle());
    EXPECT_TRUE(HasLine("[MC] Show frame window return, 0, 0"));
}

TEST_F(StagesTest, ThePageStageOfMcTypeOneLoopsOnTheFrameOrTheMainWindow) {
    ASSERT_EQ(Start(cPagesScript), StartupResult::Run);
    FrameWindow* frame = GetFrameWindow(cFrameStart);
    ASSERT_NE(frame, nullptr);
    // The page's parameters let the main window's idle search end a loop that no quit ends.
    Array<NameValue> pairs;
    pairs.Append(NameValue{u"libmd5", u"0123456789abcdef0123456789abcdef"});
    pairs.Append(NameValue{u"liburl", u"http://op/tivor3d.lod"});
    Headless::HeadlessBrowserOf(startPage()->Handle())->SetElements(u"param", pairs);
    struct Case {
        bool switching, refreshing;
        bool frameShown; // the stage showed the start frame
        bool mainLoop;   // its loop ran on the main window
    } cases[] = {{false, false, true, false}, {false, true, true, true}, {true, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.switching) + std::to_string(c.refreshing));
        frame->window.Show(false);
        stage.frameShown = false;
        stage.switching = c.switching;
        stage.refreshing = c.refreshing;
        stage.gameStage = 1;
        LogLines().clear();
        RunStage(runStartPageStage);
        EXPECT_EQ(stage.gameStage, 1) << "a second loop ran and searched the page";
        EXPECT_TRUE(HasLine("[MC] Show frame window, " + std::to_string(c.switching) + ", " + std::to_string(c.refreshing)));
        EXPECT_EQ(stage.frameShown, c.frameShown);
        EXPECT_EQ(frame->window.IsVisible(), c.frameShown);
        EXPECT_EQ(HasLine("[MC] No game window, continue loop main window."), c.mainLoop);
        EXPECT_EQ(HasLine("[MC] Show frame window return, 0, 0"), !c.mainLoop);
        EXPECT_EQ(TheMainWindow().Exists(), c.mainLoop) << "made for its loop (and kept)";
    }
    stage.gameStage = 0;
}
