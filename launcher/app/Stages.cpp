/*
 * Runs the launcher's visible stages: the game page in the main window, the start pages in their
 * frame, and the game in a child window of its own. Each stage arranges the windows first and then
 * blocks in a message loop, whose idle function carries the work on. The stages pass control to
 * one another through the flags and handles in the shared stage record, which are read again after
 * a loop returns. The main window is created by whichever stage first needs it and is then reused.
 * The game window's hooks tie the loader's life to that window, so creating it starts the loader
 * and destroying it unloads the loader.
 */
#include "launcher/app/Stages.h"

#include "Common/Log.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/GameIdle.h"
#include "launcher/app/GameLoader.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/web/WebPages.h"
#include "launcher/web/WebWindow.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MessageLoop.h"
#include "launcher/windows/TrayIcon.h"

namespace Tivor {

namespace {

unsigned gLoops = 0;
const char16_t cGameWindowClass[] = u"Tivor Game Window";
Window gGameWindow;

// Counts the loop before entering it, so a caller that resets the count before a pass can tell
// afterwards whether that pass showed anything.
int RunLoop(HWND window, MessageIdleFunction idle, bool yield = true) {
    ++gLoops;
    return runMessageLoop(window, webWindowKeyHook, idle, yield);
}

// Answers true whatever comes of the loader's start, so the window is kept.
bool GameWindowCreated(Window& window, void*) {
    startLoaderOnWindow(window.handle);
    return true;
}

void GameWindowDestroyed(Window&, void*) { unloadLoader(); }

// A static object whose constructor sets the hooks before the program's main function runs. It
// must stay below gGameWindow, since objects in one source file are constructed in the order of
// their definitions.
struct GameWindowHooks {
    GameWindowHooks() {
        gGameWindow.onCreate = GameWindowCreated;
        gGameWindow.onDestroy = GameWindowDestroyed;
    }
} gGameWindowHooks;

// The game window's own messages go to the game; its destruction, however it comes, unloads it.
LRESULT GameWindowProc(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    // A click in the game gives it the keyboard, as the main window does for clicks it gets.
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN)
        SetFocus(window);
    switch (message) {
    // These two never reach the game: WM_CREATE arrives before the handle is stored and the loader
    // started, and WM_NCDESTROY after WM_DESTROY has unloaded it.
    case WM_CREATE:
    case WM_NCDESTROY:
        break;
    case WM_DESTROY:
        if (window == gGameWindow.handle) {
            // The hook runs while the handle is still set. Clearing both handles afterwards makes
            // the next runGameStage create a new window instead of using a dead one.
            if (gGameWindow.onDestroy != nullptr)
                gGameWindow.onDestroy(gGameWindow, gGameWindow.hookContext);
            gGameWindow.handle = nullptr;
            if (stage.gameWindow == window)
                stage.gameWindow = nullptr;
        }
        break;
    default:
        // A non-zero answer from the game is final; zero lets the message go on to the default
        // procedure.
        if (LRESULT answer = offerToGame(window, message, wParam, lParam); answer != 0)
            return answer;
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

bool CreateGameWindow(HWND parent, const Rect& client) {
    if (!IsWindowClassRegistered(cGameWindowClass)) {
        WindowClass c;
        c.name = cGameWindowClass;
        c.style = CS_DBLCLKS;
        c.procedure = GameWindowProc;
        RegisterWindowClass(c);
    }
    // Created without WS_VISIBLE; runGameStage shows it once the page and the loader are in place.
    HWND hwnd = CreateWindowEx(0, cGameWindowClass, u"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                               client.Width(), client.Height(), parent);
    if (hwnd == nullptr)
        return false;
    // Both handles must be stored before FinishCreate, because the create hook starts the loader
    // on window.handle.
    gGameWindow.handle = hwnd;
    stage.gameWindow = hwnd;
    if (!gGameWindow.FinishCreate()) {
        stage.gameWindow = nullptr;
        return false;
    }
    return true;
}

// The game page moves from wherever it was into the main window and fills its client area.
void MovePageIntoMainWindow(WebWindow* page, HWND main, const Rect& client) {
    page->Hide();
    HWND hwnd = page->Handle();
    FrameWindow* start = GetFrameWindow(cFrameStart);
    // The start frame must let go of the page here, or it would go on placing a window that now
    // belongs to the main window.
    if (start != nullptr && start->follower == hwnd)
        start->follower = nullptr;
    SetParent(hwnd, main);
    SetWindowLongPtr(hwnd, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    SetWindowLongPtr(hwnd, GWL_EXSTYLE, 0);
    MoveWindow(hwnd, 0, 0, client.Width(), client.Height(), true);
    // From here on the page's navigation passes through startPageBeforeNavigate, which
    // runGamePageStage leaves unset for a page it creates.
    page->onBeforeNavigate = startPageBeforeNavigate;
    page->onNavigateComplete = startPageNavigateComplete;
    page->onFirstDocument = clearLoadingPage;
}

} // namespace

Window& TheGameWindow() { return gGameWindow; }

unsigned StageLoopCount() { return gLoops; }
void ResetStageLoopCount() { gLoops = 0; }

bool createMainWindow() {
    MainWindow& main = TheMainWindow();
    if (main.Exists())
        return true;
    // Centres the window: 1200 by 900 on a 1920 by 1080 screen gives x = 360 and y = 90. A window
    // larger than the screen gets a negative position.
    int x = (GetSystemMetrics(SM_CXSCREEN) - launcher.width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - launcher.height) / 2;
    if (!main.Create(x, y, launcher.title, launcher.width, launcher.height, launcher.windowFlags)) {
        LogTrace(u"[MC] Create main window fail");
        return false;
    }
    SetWindowIcon(main.Handle(), cProgramIconResource);
    for (const ClassicMenuEntry& entry : launcher.classicMenus)
        main.AddClassicMenu(entry.id, entry.caption, entry.url, entry.bitmap, entry.right);
    // The queue only bridges the time until the window exists; its entries have just been handed
    // over.
    launcher.classicMenus.Clear(true);
    addTrayIcon(main.Handle(), cTrayIconId, launcher.title, WM_TRAY_NOTIFY, cProgramIconResource);
    // The cast keeps the low 16 bits, which hold the virtual key and the modifiers.
    if (launcher.bossKeyEnabled)
        registerBossKey(main.Handle(), cBossKeyId, _word(launcher.bossKey));
    return true;
}

void runGamePageStage() {
    LogTrace(u"[MC] Show web window");
    MainWindow& main = TheMainWindow();
    // The page is created and navigated only together with the main window. A later pass with the
    // window still there skips this and shows the existing page without loading it again.
    if (!main.Exists()) {
        if (!createMainWindow())
            return;
        // The game page: page -1 of the main window, hidden only by the show rule while it loads.
        if (WebWindow* page = showMainPage(-1, u"", true); page != nullptr) {
            page->onNavigateComplete = startPageNavigateComplete;
            page->onFirstDocument = clearLoadingPage;
            page->onBeforeNavigate = nullptr;
            for (char16_t letter : {u'a', u'm', u's', u'c'})
                page->SetOption(letter, false);
            LogTrace(u"[MC] Show page at: %ls", launcher.gameURL.Str());
            page->Navigate(launcher.gameURL);
        }
    }
    main.window.Show(true);
    if (WebWindow* page = startPage(); page != nullptr && page->Exists()) {
        // A minimised window has no useful client area, so it is restored before the size is taken
        // for the page.
        if (IsIconic(main.Handle()))
            main.window.Restore();
        Rect client;
        GetClientRect(main.Handle(), client);
        MoveWindow(page->Handle(), 0, 0, client.Width(), client.Height(), true);
        page->Show();
    }
    RunLoop(main.Handle(), gameParameterIdle);
}

void runStartPageStage() {
    LogTrace(u"[MC] Show frame window, %d, %d", int(stage.switching), int(stage.refreshing));
    FrameWindow* frame = GetFrameWindow(cFrameStart);
    MainWindow& main = TheMainWindow();
    // With switching already set, the start frame is skipped and the stage goes straight to the
    // main window.
    if (!stage.switching) {
        if (frame == nullptr)
            return;
        stage.frameShown = true;
        frame->window.Show(true);
        if (main.Exists())
            main.window.Show(false);
        if (WebWindow* page = stage.gamePage; page != nullptr && page->Exists()) {
            // A page in cWebStartPage mode is only shown; in another mode it is a separate window
            // that has to follow the frame's position.
            if (page->mode != cWebStartPage) {
                frame->follower = page->Handle();
                frame->PlaceFollower();
            }
            page->Show();
        }
        frame->window.Focus(true);
        // A refresh does not wait in the frame's loop but falls through to the main window.
        if (!stage.refreshing)
            RunLoop(frame->Handle(), nullptr);
        // The flags are read again because handlers run by the loop can set them. With neither
        // set, the loop ended without a move to the game, and the stage is over.
        if (!stage.switching && !stage.refreshing) {
            LogTrace(u"[MC] Show frame window return, %d, %d", 0, 0);
            return;
        }
    }
    if (!createMainWindow())
        return;
    LogTrace(u"[MC] No game window, continue loop main window.");
    RunLoop(main.Handle(), gameParameterIdle);
}

void runGameStage() {
    LogTrace(u"[MC] Show game window, game stage %d, mc type %d", stage.gameStage, launcher.mcType);
    // Going on takes either game stage 2 or the loader type, which needs no page stage before it.
    if (stage.gameStage != 2 && launcher.mcType != cMcLoader)
        return;
    if (!createMainWindow())
        return;
    MainWindow& main = TheMainWindow();
    stage.switching = false;
    stage.frameShown = false;
    if (FrameWindow* frame = GetFrameWindow(cFrameStart); frame != nullptr)
        frame->window.Show(false);
    main.window.Show(true);
    if (launcher.windowFlags & cFlagMaximiseAtStart)
        main.window.Maximise();
    Rect client;
    GetClientRect(main.Handle(), client);
    WebWindow* page = stage.gamePage != nullptr && stage.gamePage->Exists() ? stage.gamePage : nullptr;
    HWND parent = main.Handle();
    if (page != nullptr) {
        MovePageIntoMainWindow(page, main.Handle(), client);
        // With a page, the game window is created inside the page's innermost child, so it lies
        // within the page; without one it sits directly in the main window.
        parent = page->InnermostChild();
    }
    if (!IsWindow(stage.gameWindow)) {
        if (!CreateGameWindow(parent, client))
            LogTrace(u"[MC] Create game window fail");
    } else {
        // The create hook does not run for a window that already exists, so the loader is started
        // on it here.
        startLoaderOnWindow(stage.gameWindow);
    }
    if (page != nullptr)
        page->ForceShow();
    if (IsWindow(stage.gameWindow)) {
        ShowWindow(stage.gameWindow, SW_SHOW);
        SetFocus(stage.gameWindow);
    }
    // Cleared only after the window and the loader have been dealt with, so the refresh counts as
    // under way until then.
    stage.refreshing = false;
    RunLoop(main.Handle(), gameStageIdle, false);
}

} // namespace Tivor
