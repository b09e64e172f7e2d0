/*
 * Puts an icon in the tray, binds a hot key and switches the launcher between hidden and shown.
 * The toggle keeps no state of its own: whether the main window is visible decides the direction.
 * Windows beyond the frames are reached through hideRestoreHooks, and a hook left null is skipped.
 */
#include "launcher/windows/TrayIcon.h"

#include "launcher/windows/FrameWindow.h"

namespace Tivor {

HideRestoreHooks hideRestoreHooks;

bool addTrayIcon(HWND window, _dword id, StringPtr tip, _dword callbackMessage, int iconResource) {
    NotifyIconData data;
    data.window = window;
    data.id = id;
    data.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.callbackMessage = callbackMessage;
    data.icon = iconResource;
    // At most 127 characters are copied, so the terminator lands at index 127 at the latest and
    // the buffer needs 128 places.
    _dword n = 0;
    for (; n < cTrayTipLength && tip[n]; ++n)
        data.tip[n] = tip[n];
    data.tip[n] = 0;
    return ShellNotifyIcon(NIM_ADD, data);
}

bool removeTrayIcon(HWND window, _dword id) {
    NotifyIconData data;
    data.window = window;
    data.id = id;
    return ShellNotifyIcon(NIM_DELETE, data);
}

// The two sides number the modifiers differently, so each bit is translated. Key 0x0341 has the
// high byte 0x03, which gives Ctrl and Shift; its low byte 0x41 is the A key.
_dword BossKeyModifiers(_word key) {
    _dword flags = key >> 8, modifiers = 0;
    if (flags & 0x02)
        modifiers |= MOD_CONTROL;
    if (flags & 0x04)
        modifiers |= MOD_ALT;
    if (flags & 0x01)
        modifiers |= MOD_SHIFT;
    return modifiers;
}

bool registerBossKey(HWND window, int id, _word key) {
    // Frees the id from its earlier key first, so a changed key replaces the old one and key 0
    // switches the hot key off.
    UnregisterHotKey(window, id);
    if (key == 0)
        return false;
    return RegisterHotKey(window, id, BossKeyModifiers(key), key & 0xFF);
}

bool unregisterBossKey(HWND window, int id) { return UnregisterHotKey(window, id); }

void toggleHidden(bool withTrayIcon) {
    FrameWindow* start = GetFrameWindow(cFrameStart);
    if (start != nullptr && IsWindowVisible(start->Handle()))
        return;
    HWND main = hideRestoreHooks.mainWindow != nullptr ? hideRestoreHooks.mainWindow() : nullptr;
    const char16_t* title = hideRestoreHooks.title != nullptr ? hideRestoreHooks.title() : u"";
    if (main != nullptr && IsWindowVisible(main)) {
        if (!withTrayIcon && !IsTrayIconShown(main, cTrayIconId)) {
            // No tray to come back from: minimise rather than vanish.
            ShowWindow(main, SW_MINIMIZE);
            return;
        }
        if (withTrayIcon)
            removeTrayIcon(main, cTrayIconId);
        ShowWindow(main, SW_HIDE);
        if (hideRestoreHooks.hideIMWindow != nullptr)
            hideRestoreHooks.hideIMWindow();
        if (hideRestoreHooks.destroyPopup != nullptr)
            hideRestoreHooks.destroyPopup();
        // The start window is hidden already: the toggle does nothing while it shows.
        for (int id = 0; id < cFrameWindowCount; ++id)
            if (FrameWindow* f = GetFrameWindow(id); f != nullptr && id != cFrameStart)
                f->window.Show(false);
        return;
    }
    if (withTrayIcon && main != nullptr)
        addTrayIcon(main, cTrayIconId, title, WM_TRAY_NOTIFY, cProgramIconResource);
    if (main != nullptr) {
        ShowWindow(main, SW_SHOW);
        UpdateWindow(main);
        // SW_SHOW leaves a minimised window minimised, which is the state the branch without a
        // tray icon puts it in, so it is restored explicitly.
        if (IsIconic(main))
            ShowWindow(main, SW_RESTORE);
    }
    if (hideRestoreHooks.restoreIMWindow != nullptr)
        hideRestoreHooks.restoreIMWindow();
}

} // namespace Tivor
