// Message boxes, global hot keys and the tray icon: shared bookkeeping over the backend.
#include "Platform/Window/WindowRecord.h"

#include "Common/Log.h"
#include "Platform/SystemInfo.h"

#include <algorithm>

namespace Tivor {

using namespace WindowInternal;

namespace {

// A registered key. Both the pair of window and id and the pair of modifiers and key are unique in
// the list; RegisterHotKey sees to that.
struct HotKey {
    HWND window;
    int id;
    _dword modifiers; // MOD_*
    _dword virtualKey;
};

struct TrayIcon {
    HWND window;
    _dword id;
    _dword callbackMessage; // 0: the icon reports nothing
};

struct SystemGlobals {
    std::vector<HotKey> hotKeys;
    std::vector<TrayIcon> trayIcons;
};

// The lists are built at first use, so they do not depend on the order in which other globals are
// set up.
SystemGlobals& S() {
    static SystemGlobals s;
    return s;
}

} // namespace

int MessageBox(HWND owner, StringPtr text, StringPtr caption, _dword type) {
    Backend* backend = ActiveBackend();
    if (!backend)
        return 0;
    // An owner that Check does not accept reaches the backend as null, and the box is then shown
    // without one. A result of 0 means there was no backend to show it.
    return backend->ShowMessageBox(Check(owner), text, caption, type);
}

bool RegisterHotKey(HWND window, int id, _dword modifiers, _dword virtualKey) {
    Backend* backend = ActiveBackend();
    if (!backend || (window && !Check(window)) || virtualKey == 0 || virtualKey > 0xFF)
        return false;
    SystemGlobals& s = S();
    // Other bits are dropped before comparing and storing. HotKeyInput looks for an exact match,
    // so it must be given these four modifier bits alone.
    modifiers &= (MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN);
    for (HotKey& k : s.hotKeys)
        if ((k.window == window && k.id == id) || (k.modifiers == modifiers && k.virtualKey == virtualKey))
            return false; // taken, as the system refuses a second registration
    // The key is grabbed before it is listed, so a refused grab leaves no entry behind.
    if (!backend->GrabHotKey(modifiers, virtualKey))
        return false;
    s.hotKeys.push_back(HotKey{window, id, modifiers, virtualKey});
    return true;
}

bool UnregisterHotKey(HWND window, int id) {
    SystemGlobals& s = S();
    for (auto it = s.hotKeys.begin(); it != s.hotKeys.end(); ++it)
        if (it->window == window && it->id == id) {
            // The key is released while its entry can still be read. The entry goes even when
            // there is no backend left.
            if (Backend* backend = ActiveBackend())
                backend->UngrabHotKey(it->modifiers, it->virtualKey);
            s.hotKeys.erase(it);
            return true;
        }
    return false;
}

bool ShellNotifyIcon(_dword operation, const NotifyIconData& data) {
    Backend* backend = ActiveBackend();
    if (!backend || !Check(data.window))
        return false;
    SystemGlobals& s = S();
    auto it = std::find_if(s.trayIcons.begin(), s.trayIcons.end(),
                           [&](const TrayIcon& t) { return t.window == data.window && t.id == data.id; });
    switch (operation) {
    case NIM_ADD:
        // An icon is known by its window and id together, so two windows may use the same id, but
        // adding one twice fails.
        if (it != s.trayIcons.end())
            return false;
        // The backend goes first: an icon it refuses is never listed.
        if (!backend->TrayAdd(data))
            return false;
        s.trayIcons.push_back(TrayIcon{data.window, data.id, (data.flags & NIF_MESSAGE) ? data.callbackMessage : 0});
        return true;
    case NIM_MODIFY:
        if (it == s.trayIcons.end() || !backend->TrayModify(data))
            return false;
        // Without the flag the icon keeps the message it had, so changing only the picture or the
        // tip does not silence it.
        if (data.flags & NIF_MESSAGE)
            it->callbackMessage = data.callbackMessage;
        return true;
    case NIM_DELETE:
        if (it == s.trayIcons.end())
            return false;
        backend->TrayRemove(data.window, data.id);
        s.trayIcons.erase(it);
        return true;
    default:
        return false;
    }
}

bool IsTrayIconShown(HWND window, _dword id) {
    Backend* backend = ActiveBackend();
    if (!backend)
        return false;
    SystemGlobals& s = S();
    bool listed = std::any_of(s.trayIcons.begin(), s.trayIcons.end(),
                              [&](const TrayIcon& t) { return t.window == window && t.id == id; });
    // Being listed means it was added, not that it can be seen; the backend has the last word on
    // that.
    return listed && backend->TrayShown(window, id);
}

namespace {

// Adapter for the handler: caption and text come in the opposite order to MessageBox, and the
// owner arrives as a plain pointer.
int EngineMessageBox(StringPtr caption, StringPtr text, _dword type, void* owner) {
    return MessageBox(static_cast<HWND>(owner), text, caption, type);
}

AssertChoice AssertDialog(const char16_t* report) {
    switch (MessageBox(nullptr, report, u"Tivor Game Diagnose System",
                       MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND)) {
    case IDRETRY:
        return AssertChoice::Retry;
    case IDIGNORE:
        return AssertChoice::Ignore;
    // Covers the abort button and also the 0 that MessageBox returns without a backend, so a
    // report nobody could see ends in an abort.
    default:
        return AssertChoice::Abort;
    }
}

AssertHandler gPreviousAssert = nullptr;
bool gAssertInstalled = false;

} // namespace

namespace WindowInternal {

void InstallSystemDialogs(bool withDisplay) {
    SetMessageBoxHandler(EngineMessageBox);
    if (withDisplay && !gAssertInstalled) {
        // A handler someone installed on purpose (tests) stays.
        gPreviousAssert = SetAssertHandler(AssertDialog);
        if (gPreviousAssert)
            SetAssertHandler(gPreviousAssert);
        gAssertInstalled = true;
    }
}

// At most one entry can match, because RegisterHotKey refuses a combination already taken, so the
// search ends at the first.
void HotKeyInput(_dword modifiers, _dword virtualKey) {
    for (HotKey& k : S().hotKeys)
        if (k.modifiers == modifiers && k.virtualKey == virtualKey) {
            // The low half holds the modifiers and the high half the key: MOD_CONTROL (2) with key
            // 0x41 gives 0x00410002. The message is posted, so the handler does not run inside the
            // backend's input code.
            PostMessage(k.window, WM_HOTKEY, WPARAM(k.id), MakeLParam(int(modifiers), int(virtualKey)));
            return;
        }
}

void TrayButtonInput(HWND window, _dword id, TrayButton button, bool down) {
    for (const TrayIcon& t : S().trayIcons)
        if (t.window == window && t.id == id) {
            if (!t.callbackMessage)
                return;
            _dword mouse = button == TrayButton::Left    ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                           : button == TrayButton::Right ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                                         : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
            // The icon's id goes in the first parameter and the mouse message in the second, so
            // one callback message can serve several icons.
            PostMessage(window, t.callbackMessage, WPARAM(id), LPARAM(mouse));
            return;
        }
}

// For a source that reports whole clicks: the window still gets a press followed by a release, as
// with a real button.
void TrayClickInput(HWND window, _dword id, TrayButton button) {
    TrayButtonInput(window, id, button, true);
    TrayButtonInput(window, id, button, false);
}

// Drops the hot keys and tray icons of a window, so no later input is posted to its handle.
void ForgetWindowSystem(HWND window) {
    SystemGlobals& s = S();
    // Runs backwards because UnregisterHotKey erases from this same list; removing entry 3 moves
    // only entries already visited.
    for (size_t i = s.hotKeys.size(); i-- > 0;)
        if (s.hotKeys[i].window == window)
            UnregisterHotKey(window, s.hotKeys[i].id);
    for (size_t i = s.trayIcons.size(); i-- > 0;)
        if (s.trayIcons[i].window == window) {
            // The backend is told before the entry goes, since the icon's id is read from it.
            if (Backend* backend = ActiveBackend())
                backend->TrayRemove(window, s.trayIcons[i].id);
            s.trayIcons.erase(s.trayIcons.begin() + long(i));
        }
}

} // namespace WindowInternal

} // namespace Tivor
