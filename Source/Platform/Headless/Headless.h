// The headless backend's own controls: input that tests post, answers for message boxes, the tray,
// and pictures of windows and of the whole screen.
#pragma once

#include "Platform/Window/Window.h"

namespace Tivor::Headless {

// Pointer input at a screen point, as the system would deliver it (hit test, cursor, activation,
// then the client or non-client message is posted). A press on HTCAPTION followed by moves with
// the button down drags the window.
void MouseMove(int x, int y);
void MouseDown(int x, int y);
void MouseUp(int x, int y);
void Click(int x, int y); // down and up at the same point
void RightClick(int x, int y);
// Keys go to the focus window (the active window when nothing has the focus). character: what
// TranslateMessage makes of it (0 for none). Modifier keys (VK_SHIFT, VK_CONTROL, VK_MENU) change
// the modifier state; a key pressed with modifiers matching a registered hot key fires WM_HOTKEY.
void KeyDown(_dword virtualKey, _dword character = 0);
void KeyUp(_dword virtualKey);
void PressKey(_dword virtualKey, _dword character = 0);
// Presses the combination (MOD_* modifiers) as the system-wide hot key would be pressed.
void PressHotKey(_dword modifiers, _dword virtualKey);

// Message boxes answer from this hook; without one a box fails (returns 0).
using MessageBoxAnswer = int (*)(HWND owner, StringPtr text, StringPtr caption, _dword type);
void SetMessageBoxAnswer(MessageBoxAnswer answer);
int MessageBoxCount();

// Whether the desktop shows tray icons (default true); a tray icon click posts its callback message.
void SetTrayAvailable(bool available);
bool ClickTrayIcon(HWND window, _dword id);
String TrayTip(HWND window, _dword id);

// The visible windows composed bottom to top (regions and per-pixel alpha applied) over black.
bool ComposeScreen(Surface& screen);
_dword ScreenPixel(int x, int y);
bool WriteScreenPng(StringPtr path);
bool WriteWindowPng(HWND window, StringPtr path);
// The window's own pixels at a point of its window rectangle (children composed in).
_dword WindowPixel(HWND window, int x, int y);

// Cursor shape last set (IDC_*).
int CurrentCursor();
// Dispatches every queued message (not WM_QUIT); returns how many were dispatched.
int PumpMessages();

} // namespace Tivor::Headless
