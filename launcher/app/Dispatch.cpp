/*
 * Routes what the player, the web pages and the system ask for to the code that does it.
 * mainWindowMessageHandler takes the main window's messages and offers the rest to the game,
 * launcherFrameFilter does the same for the dialog frames, and commandHandler carries out
 * title-bar items. They share launcher, stage, serverSlot and exitState. A change of place is made
 * with switchLocation followed by PostQuitMessage, which ends the current message loop; the stage
 * loop ends when exitState is no longer 0. Questions in the message window are remembered in
 * launcher.busyState until confirmMessageWindow acts on them.
 */
#include "launcher/app/Dispatch.h"

#include "Common/Log.h"
#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/CloseRequest.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "Platform/SystemInfo.h"
#include "Platform/PageText.h"
#include "launcher/app/CacheCleaning.h"
#include "launcher/app/CommandLine.h"
#include "launcher/app/ExitConfirmation.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/HallProgram.h"
#include "launcher/app/PluginInstaller.h"
#include "launcher/core/Launcher.h"
#include "launcher/core/LauncherTexts.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Settings.h"
#include "launcher/web/HallLink.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/TrayIcon.h"

namespace Tivor {

namespace {

// Says that the chosen server is the current one, that going on refreshes the game, and asks
// whether to continue.
const char16_t cSameServerText[] = u"当前服与要切换的服一致，继续将导致游戏界面刷新，请确认是否继续？";
// Says that the boss key is too simple and needs at least one of Ctrl, Alt or Shift.
const char16_t cSimpleBossKeyText[] = u"设置的老板键太简单，请至少使用Ctrl，Alt或Shift中的一个键";

// The controls the launcher fills on its dialogs, by their ids inside the frame.
constexpr int cMessageCaptionLabel = 0;
constexpr int cMessageTextLabel = 1;
// The check box and the hotkey box can both be 0 because each is looked up by its own kind of
// accessor; setBossKeyFromFrame relies on this and reads both with one id.
constexpr int cBossKeyCheckBox = 0;
constexpr int cBossKeyHotkeyBox = 0;

void HideFrame(int id) {
    FrameWindow* f = GetFrameWindow(id);
    if (f != nullptr)
        f->window.Show(false);
}

// The server list, the boss-key settings and the message window.
void HidePopupFrames() {
    HideFrame(cFrameServerList);
    HideFrame(cFrameBossKey);
    HideFrame(cFrameMessage);
}

// The boss-key window shows the stored setting; no key shows as Ctrl alone.
void FillBossKeyFrame() {
    SetFrameCheck(cFrameBossKey, cBossKeyCheckBox, launcher.bossKeyEnabled);
    SetFrameHotKey(cFrameBossKey, cBossKeyHotkeyBox, launcher.bossKey != 0 ? _word(launcher.bossKey) : cEmptyHotKey);
}

bool FrameVisible(int id) {
    FrameWindow* f = GetFrameWindow(id);
    return f != nullptr && f->window.IsVisible();
}

// The rectangle frames are centred over: the main window, or the screen while it does not exist.
Rect CentreArea() {
    MainWindow& main = TheMainWindow();
    Rect area;
    if (main.Exists() && GetWindowRect(main.Handle(), area))
        return area;
    return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Keeps the frame's size and moves it only. With an area starting at 100 and 800 wide, a frame 300
// wide goes to 100 + 500 / 2 = 350; a frame larger than the area sticks out evenly on both sides.
void CentreFrame(FrameWindow* f) {
    Rect r = f->window.WindowRect();
    Rect area = CentreArea();
    int x = area.left + (area.Width() - r.Width()) / 2;
    int y = area.top + (area.Height() - r.Height()) / 2;
    f->window.Move(x, y, r.Width(), r.Height());
}

void FocusGameWindow() {
    if (stage.gameWindow != nullptr && IsWindow(stage.gameWindow))
        SetFocus(stage.gameWindow);
}

// An argument of another kind gives an empty string instead of being converted.
String ArgumentText(const Variable& value) {
    return value.Kind() == VarWideString ? String(value.GetWideString()) : String();
}

// Answers a call made by page script: wParam points to the function's name and lParam to its
// arguments and result slot, which may be null. Returns 1 for the names handled here, even when
// they had nothing to do; other names go to the game.
LRESULT HandlePageInvocation(HWND window, WPARAM wParam, LPARAM lParam) {
    const char16_t* name = reinterpret_cast<const char16_t*>(wParam);
    PageInvocation* invocation = reinterpret_cast<PageInvocation*>(lParam);
    StringPtr text(name);
    LogTrace(u"[MC] _WM_INVOKE called, %ls", text.Str());
    // Compared before the fixed names, so a configured kickFunc wins if it equals one of them.
    if (!launcher.kickFunc.IsEmpty() && text == StringPtr(launcher.kickFunc)) {
        // exitURL goes before the server's userText2; with both empty the player stays where they
        // are.
        String target = launcher.exitURL.IsEmpty() ? serverSlot.userText2 : launcher.exitURL;
        if (target.IsEmpty())
            return 1;
        LogTrace(u"[MC] Logoff to %ls", target.Str());
        switchLocation(target, false);
        // Ends the message loop of this stage, not the program: exitState is left as it is, and
        // the stage loop goes on while that is 0.
        PostQuitMessage(0);
        return 1;
    }
    if (text == StringPtr(u"refresh")) {
        if (invocation != nullptr && invocation->arguments.Number() > 0) {
            switchLocation(ArgumentText(invocation->arguments[0]), false);
            PostQuitMessage(0);
        }
        return 1;
    }
    if (text == StringPtr(u"logindone")) {
        // From now on a refresh is sent to the game as a message instead of loading the location
        // again; see cKindRefresh.
        stage.loginDone = true;
        return 1;
    }
    if (text == StringPtr(u"openvideo")) {
        int count = invocation != nullptr ? int(invocation->arguments.Number()) : 0;
        // Four numbers and two texts are read below, so fewer than six arguments would run past
        // the array. A null invocation counts as zero.
        if (count < 6) {
            LogTrace(u"[MC] Open video param count error %d", count);
            return 1;
        }
        Array<Variable>& a = invocation->arguments;
        int shown = openPopup(a[0].GetInt32(), a[1].GetInt32(), a[2].GetInt32(), a[3].GetInt32(), ArgumentText(a[4]),
                              ArgumentText(a[5]));
        if (invocation->result != nullptr)
            invocation->result->SetInt32(shown);
        return 1;
    }
    return offerToGame(window, WM_PAGE_INVOKE, wParam, lParam);
}

} // namespace

// ---- showFrame ----

void showFrame(int id, int x, int y, bool force, StringPtr caption, StringPtr text, int busy) {
    FrameWindow* f = GetFrameWindow(id);
    if (f == nullptr)
        return;
    // Without force a second call closes the frame, which makes the function a toggle.
    if (f->window.IsVisible() && !force) {
        f->window.Show(false);
        return;
    }
    Rect r = f->window.WindowRect();
    int width = r.Width(), height = r.Height();
    // The position 0, 0 means centred, so a caller cannot ask for that exact corner.
    if (x == 0 && y == 0) {
        Rect area = CentreArea();
        x = area.left + (area.Width() - width) / 2;
        y = area.top + (area.Height() - height) / 2;
    }
    f->window.Move(x, y, width, height);
    if (id == cFrameMessage) {
        // A window still up for a different question is taken down before its texts change, then
        // shown again below.
        if (busy != launcher.busyState)
            f->window.Show(false);
        // Set before the window is shown, since the player's answer is carried out by this value
        // alone.
        launcher.busyState = busy;
        SetFrameLabelText(cFrameMessage, cMessageCaptionLabel, caption);
        SetFrameLabelText(cFrameMessage, cMessageTextLabel, text);
    } else if (id == cFrameBossKey) {
        FillBossKeyFrame();
    }
    f->window.Show(true);
    f->window.Focus(true);
}

// ---- pieces ----

void changeServer(WPARAM frameId, LPARAM comboId) {
    // The id comes straight from a message parameter, so it is checked before it is used to find a
    // frame.
    if (!IsFrameSlot(_dword(frameId)))
        return;
    HWND combo = GetFrameComboBox(int(frameId), int(comboId));
    if (combo == nullptr)
        return;
    LRESULT selection = SendMessage(combo, CB_GETCURSEL, 0, 0);
    // A combo box without a selection answers -1. Both lists are checked because the name and the
    // address are read with the same index.
    if (selection < 0 || selection >= LRESULT(serverSlot.serverNames.Number()) ||
        selection >= LRESULT(serverSlot.serverAddresses.Number()))
        return;
    _dword i = _dword(selection);
    String name = serverSlot.serverNames[i];
    LogTrace(u"[MC] Change server to %ls", name.Str());
    if (name == serverSlot.currentServer) {
        if (GetFrameWindow(cFrameMessage) != nullptr) {
            // The switch is not resumed after this question: a confirmed cBusyRefresh runs the
            // refresh command instead.
            showFrame(cFrameMessage, 0, 0, true, u"", cSameServerText, cBusyRefresh);
            return;
        }
        if (MessageBox(TheMainWindow().Handle(), cSameServerText, launcher.title, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    switchLocation(serverSlot.serverAddresses[i], true);
    serverSlot.currentServer = name;
    SetFrameLabelText(int(frameId), cCurrentServerLabel, serverSlot.currentServer);
    PostQuitMessage(0);
}

// Takes the key and the check box from the dialog, both under the one controlId. A refused key
// leaves the stored setting, the registration and the open dialog untouched.
void setBossKeyFromFrame(WPARAM frameId, LPARAM controlId) {
    if (!IsFrameSlot(_dword(frameId)))
        return;
    int frame = int(frameId);
    _word key = GetFrameHotKey(frame, int(controlId));
    bool enabled = GetFrameCheck(frame, int(controlId));
    // The modifiers are in the high byte: 0x0241 has one (0x0200), 0x0041 has none.
    bool hasModifier = (key & 0xFF00) != 0;
    if (enabled && !hasModifier) {
        if (GetFrameWindow(cFrameMessage) != nullptr) {
            showFrame(cFrameMessage, 0, 0, true, u"", cSimpleBossKeyText, cBusyNone);
        } else {
            FrameWindow* owner = GetFrameWindow(frame);
            MessageBox(owner != nullptr ? owner->Handle() : nullptr, cSimpleBossKeyText, launcher.title, MB_OKCANCEL);
        }
        return;
    }
    // Reached without a modifier only when the key is switched off; 0 is then stored, which
    // FillBossKeyFrame shows as the empty hotkey.
    launcher.bossKey = hasModifier ? key : 0;
    launcher.bossKeyEnabled = enabled;
    HWND main = TheMainWindow().Handle();
    if (enabled)
        registerBossKey(main, cBossKeyId, _word(launcher.bossKey));
    else
        unregisterBossKey(main, cBossKeyId);
    saveBossKey();
    HideFrame(frame);
}

// Carries out the question that busyState remembers. The window is hidden first, and the state is
// cleared at the end so that a repeated confirmation does nothing.
void confirmMessageWindow(WPARAM frameId) {
    if (IsFrameSlot(_dword(frameId)))
        HideFrame(int(frameId));
    switch (launcher.busyState) {
    case cBusyExit:
        // Set along with the quit, so that the stage loop ends too and does not start another
        // stage.
        exitState = cExitConfirmed;
        PostQuitMessage(0);
        break;
    case cBusyClean:
        cleanGameCache();
        break;
    case cBusyRefresh:
        commandHandler(cKindRefresh, u"", u"");
        break;
    default:
        break;
    }
    launcher.busyState = cBusyNone;
}

void toggleServerListPopup() {
    Rect item;
    if (!TheMainWindow().ItemScreenRect(cKindDropDown, item))
        return;
    FrameWindow* f = GetFrameWindow(cFrameServerList);
    if (f == nullptr)
        return;
    if (f->window.IsVisible()) {
        f->window.Show(false);
        return;
    }
    Rect r = f->window.WindowRect();
    // Lines up the right edges and hangs the list below the item: an item ending at 500 and a list
    // 180 wide give x = 320.
    int x = item.right - f->width;
    int y = item.bottom;
    // The same convention as in showFrame: 0, 0 is taken as no position.
    if (x == 0 && y == 0) {
        CentreFrame(f);
    } else {
        f->window.Move(x, y, r.Width(), r.Height());
    }
    f->window.Show(true);
    f->window.Focus(true);
}

void toggleBossKeyWindow() {
    FrameWindow* f = GetFrameWindow(cFrameBossKey);
    if (f == nullptr)
        return;
    if (f->window.IsVisible()) {
        f->window.Show(false);
        return;
    }
    CentreFrame(f);
    FillBossKeyFrame();
    f->window.Show(true);
    f->window.Focus(true);
}

void browseOutside(StringPtr url) {
    if (url.IsEmpty())
        return;
    String self = GetFileName(LauncherProgramPath());
    // The names below are in lower case, so the comparison ignores how the program file is
    // written.
    self.Lowercase();
    if (self == u"360se.exe" || self == u"iexplore.exe") {
        // Running inside a browser process: a new one must not inherit the game's block address.
        _dword previous = 0;
        bool had = GetEnvironmentNumber(u"[TIVOR-3D]", previous);
        if (had)
            SetEnvironmentNumber(u"[TIVOR-3D]", 0);
        OpenFile(LauncherProgramPath(), url, false, true);
        // The variable is zeroed just for the start of the new process; this one gets its own
        // value back.
        if (had)
            SetEnvironmentNumber(u"[TIVOR-3D]", previous);
        return;
    }
    OpenFile(url, u"", false, true);
}

// ---- the main window's message handler ----

LRESULT mainWindowMessageHandler(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    MainWindow& main = TheMainWindow();
    // A case that returns 1 ends the message here. One that breaks does its part and then lets the
    // game see the message as well.
    switch (message) {
    case WM_SIZE:
        // While the pages are being resized, a size message skips the layout and goes on to the
        // game.
        if (!stage.resizingPages) {
            // The width is in the low word and the height in the high word: 0x02580320 is 800 by
            // 600.
            resizePages(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
            return 1;
        }
        break;
    case WM_ACTIVATE:
        if (hasPopup())
            setPopupTopmost(wParam != 0);
        break;
    case WM_WINDOWPOSCHANGED:
        if (hasPopup())
            placePopup();
        break;
    case WM_CLOSE:
        // A refusal stops the message here, so the game does not hear of the close.
        if (!confirmExit(window, launcher.exitURL))
            return 1;
        break;
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONDOWN:
        HidePopupFrames();
        // A click in the title bar closes the popups too but does not give the game the focus.
        if (message == WM_LBUTTONDOWN)
            FocusGameWindow();
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        SetFocus(window);
        break;
    case WM_RBUTTONDOWN:
        FocusGameWindow();
        break;
    case WM_HOTKEY:
        toggleHidden(true);
        return 1;
    case WM_PAGE_INVOKE:
        return HandlePageInvocation(window, wParam, lParam);
    case WM_TRAY_NOTIFY:
        if (wParam == 0 && _dword(lParam) == WM_LBUTTONDOWN)
            toggleHidden(false);
        return 1;
    case WM_CLOSE_NOTIFY:
        LogTrace(u"[MC] Notify to be closed");
        // Unlike WM_CLOSE this asks no question: the exit counts as confirmed.
        exitState = cExitConfirmed;
        PostQuitMessage(0);
        return 1;
    case MSG_CS:
        changeServer(wParam, lParam);
        return 1;
    case MSG_LOGOFF:
        if (!serverSlot.userText2.IsEmpty()) {
            LogTrace(u"[MC] Logoff to %ls", serverSlot.userText2.Str());
            switchLocation(serverSlot.userText2, false);
            PostQuitMessage(0);
        }
        return 1;
    case MSG_SETBOSS:
        setBossKeyFromFrame(wParam, lParam);
        return 1;
    case MSG_CONFIRM:
        confirmMessageWindow(wParam);
        return 1;
    case MSG_CLOSEFRM:
        if (IsFrameSlot(_dword(wParam)))
            HideFrame(int(wParam));
        return 1;
    case WM_PAGE_NEWMSG:
        LogTrace(u"[MC] Got new message");
        main.StartFlash(cKindIM);
        return 1;
    case WM_PAGE_GSNAME: {
        StringPtr name(reinterpret_cast<const char16_t*>(wParam));
        LogTrace(u"[MC] Got gs name: %ls", PageTextForLog(name.Str(), name.Length()).Str());
        main.SetItem(cKindIM, u"", name, cItemAlways);
        main.RedrawTitleBar();
        return 1;
    }
    case WM_PAGE_CLEARBLUR:
        LogTrace(u"[MC] Clear blur state");
        main.StartFlash(0);
        return 1;
    case WM_HALL_MESSAGE: {
        const HallMessageRecord* record = reinterpret_cast<const HallMessageRecord*>(wParam);
        // A record with either value 0 is dropped, though the message still counts as handled.
        if (record != nullptr && record->firstValue != 0 && record->secondValue != 0)
            sendToHall(record->firstValue, record->secondValue, record->firstText, record->secondText);
        return 1;
    }
    default:
        break;
    }
    // The game row.
    LRESULT answer = offerToGame(window, message, wParam, lParam);
    // The game has seen the close by now, but its answer is ignored: a confirmed close quits
    // regardless.
    if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return 1;
    }
    return answer;
}

// ---- the frame-window message filter ----

LRESULT launcherFrameFilter(const FrameMessage& message) {
    // Runs on each message that reaches this filter, before the cases that return early.
    runHallProgramWhenDownloaded();
    FrameWindow* frame = message.frame;
    int id = frame != nullptr ? frame->id : -1;
    switch (message.message) {
    case WM_TIMER:
        if (message.wParam == cCloseRequestTimer) {
            // Taken from the timer, so a close request waits for the next tick. It is posted to
            // the main window when there is one; otherwise the handler is called directly, with
            // the same effect.
            if (TakeCloseRequest()) {
                MainWindow& main = TheMainWindow();
                if (main.Exists())
                    PostMessage(main.Handle(), WM_CLOSE_NOTIFY, 0, 0);
                else
                    mainWindowMessageHandler(nullptr, WM_CLOSE_NOTIFY, 0, 0);
            }
            return 1;
        }
        break;
    case WM_CLOSE:
        // The start window asks before quitting, the leave-at-once frames quit unasked, and other
        // frames are only hidden so that they can be shown again.
        if (id == cFrameStart) {
            if (confirmExit(frame->Handle(), u""))
                PostQuitMessage(0);
        } else if (IsLeaveAtOnceFrame(id)) {
            PostQuitMessage(0);
            // Still in time after PostQuitMessage, which only marks the loop to end and returns at
            // once.
            exitState = cExitAtOnce;
        } else if (frame != nullptr) {
            frame->window.Show(false);
        }
        return 1;
    case MSG_CONFIRM:
        confirmMessageWindow(message.wParam);
        break;
    case MSG_SETUPPLUGIN: {
        HideFrame(cFramePluginPrompt);
        // A declined or failed installation counts as a refused start: the launcher quits.
        bool installed = runPluginSetup();
        // Start-up goes on only when the installation succeeded and there is a second prompt to
        // show; in the other cases the loop ends.
        if (installed && GetFrameWindow(cFramePluginSecondPrompt) != nullptr) {
            GetFrameWindow(cFramePluginSecondPrompt)->window.Show(true);
            return 1;
        }
        PostQuitMessage(0);
        return 1;
    }
    default:
        break;
    }
    MainWindow& main = TheMainWindow();
    // Keeps the start window and the main window from being on screen together; the main window
    // gives way.
    if (stage.frameShown && main.IsVisible() && FrameVisible(cFrameStart)) {
        LogTrace(u"[MC] !!!!!!Mainwindow 0x%x shown when frame 0x%x shown, hide main msg 0x%x(0x%x,0x%x)",
                 _dword(uintptr_t(main.Handle())), _dword(uintptr_t(frame != nullptr ? frame->Handle() : nullptr)),
                 message.message, _dword(message.wParam), _dword(message.lParam));
        main.window.Show(false);
    }
    return 0;
}

// ---- the command handler ----

void commandHandler(_dword kind, StringPtr caption, StringPtr url) {
    MainWindow& main = TheMainWindow();
    // Kinds with a case are fixed actions; any other number is taken as the index of a page to
    // show.
    switch (kind) {
    case cKindOpenURL:
        if (!url.IsEmpty())
            OpenFile(url, u"", false, true);
        return;
    case cKindGame:
        // Brings back the window that the default case hides when a page covers the game.
        if (launcher.mcType == cMcLoader && stage.gameWindow != nullptr)
            ShowWindow(stage.gameWindow, SW_SHOW);
        showMainPage(-1, u"", launcher.mcType != cMcLoader);
        FocusGameWindow();
        return;
    case cKindRefresh:
        // Refreshes the game only while its window is alive and visible and its module is loaded;
        // otherwise a start page is reloaded.
        if (stage.gameWindow != nullptr && IsWindow(stage.gameWindow) && IsWindowVisible(stage.gameWindow) &&
            isGameModuleLoaded()) {
            if (stage.refreshing)
                return;
            // Set before the work starts, so another refresh that arrives meanwhile returns above.
            stage.refreshing = true;
            if (launcher.mcType == cMcLoader) {
                LogTrace(u"[MC] Refresh, re-initializing");
                // The old loader must be gone before the stage loads a new one, which then starts
                // on the game window that is already there.
                unloadLoader();
                runLoaderStage();
                startLoaderOnWindow(stage.gameWindow);
            } else if (stage.loginDone) {
                LogTrace(u"[MC] Send msg to game, %d, %d, %d", int(cGameRefreshMessage), 1, 0);
                offerToGame(stage.gameWindow, cGameRefreshMessage, 1, 0);
            } else {
                String location = startPageLocation();
                LogTrace(u"[MC] Refresh %ls", location.Str());
                switchLocation(location, true);
                PostQuitMessage(0);
            }
        } else {
            reloadFirstVisibleStartPage();
        }
        return;
    case cKindShortcut:
        // For this item url carries the shortcut's name, in the place where other callers pass
        // launcher.title.
        createDesktopShortcut(url, u"");
        return;
    case cKindClean:
        if (GetFrameWindow(cFrameMessage) != nullptr) {
            showFrame(cFrameMessage, 0, 0, true, u"", launcher.cleanPromptText, cBusyClean);
        } else if (MessageBox(main.Handle(), launcher.cleanPromptText, launcher.cleanPromptTitle,
                              MB_YESNO | MB_ICONQUESTION) == IDYES) {
            cleanGameCache();
        }
        return;
    case cKindClose:
        LogTrace(u"[MC] Exit to %ls", launcher.exitURL.Str());
        if (confirmExit(main.Handle(), launcher.exitURL))
            PostQuitMessage(0);
        return;
    case cKindMaximise:
        if (main.Exists() && !IsZoomed(main.Handle()))
            main.window.Maximise();
        return;
    case cKindRestore:
        if (main.Exists() && IsZoomed(main.Handle()))
            main.window.Restore();
        return;
    case cKindMinimise:
        // Popups and the message page are separate windows, so they are hidden before the main
        // window goes down.
        HidePopupFrames();
        hideIMWindow();
        if (main.Exists())
            main.window.Minimise();
        return;
    case cKindTray:
        toggleHidden(false);
        return;
    case cKindIM:
        openIMWindow(url, cIMWindowTitle);
        return;
    case cKindDropDown:
    case cKindUser:
        toggleServerListPopup();
        return;
    case cKindBoss:
        toggleBossKeyWindow();
        return;
    default:
        if (launcher.mcType == cMcLoader && stage.gameWindow != nullptr) {
            ShowWindow(stage.gameWindow, SW_HIDE);
            // A hidden window would keep the focus and swallow the keys, so the main window takes
            // it over.
            if (GetFocus() == stage.gameWindow)
                SetFocus(main.Handle());
        }
        showMainPage(int(kind), url, true);
        return;
    }
}

} // namespace Tivor
