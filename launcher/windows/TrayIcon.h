// The tray icon, the boss key and the hide/restore toggle they share.
#pragma once

#include "Platform/Window/Window.h"
#include "launcher/core/LauncherIds.h"
#include "launcher/core/LauncherMessages.h"

namespace Tivor {

inline constexpr _dword cTrayTipLength = 127;

// Adds the icon (message, icon and tip; the tip is cut to 127 characters). False when no icon
// could be added; IsTrayIconShown tells whether the desktop really shows one.
bool addTrayIcon(HWND window, _dword id, StringPtr tip, _dword callbackMessage, int iconResource);
bool removeTrayIcon(HWND window, _dword id);

// The hot-key control's modifier byte (0x01 Shift, 0x02 Ctrl, 0x04 Alt) as hot-key modifiers;
// other bits (such as the extended-key flag 0x08) are dropped.
_dword BossKeyModifiers(_word key);
// Unregisters hot key id first; key 0 registers nothing (false).
bool registerBossKey(HWND window, int id, _word key);
bool unregisterBossKey(HWND window, int id);

// What the toggle reaches beyond the frames; the launcher fills these in.
struct HideRestoreHooks {
    HWND (*mainWindow)() = nullptr;          // null while the main window does not exist
    void (*hideIMWindow)() = nullptr;        // remember the IM window's visibility, then hide it
    void (*restoreIMWindow)() = nullptr;     // show the IM window again when it was visible
    void (*destroyPopup)() = nullptr;        // destroy the game's pop-up page
    const char16_t* (*title)() = nullptr;    // the launcher title (tray tip)
};
extern HideRestoreHooks hideRestoreHooks;

// Hides every launcher window (and with withTrayIcon the tray icon) or shows them again.
// Nothing happens while frame 0 is visible. Where the desktop shows no tray, hiding from the tray
// minimises the main window instead, so the player is never locked out.
void toggleHidden(bool withTrayIcon);

} // namespace Tivor
