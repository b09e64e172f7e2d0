// The three dispatchers through which everything reaches the launcher while a stage runs: the main
// window's message handler, the frame-window message filter and the command handler; and the
// operation that shows a frame window as a small dialog.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"
#include "Common/Variable.h"
#include "Platform/Window/Window.h"
#include "launcher/core/LauncherIds.h"
#include "launcher/core/LauncherMessages.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

// Message 1086: wParam points to the UTF-16 name, lParam to this record.
struct PageInvocation {
    Array<Variable> arguments;
    Variable* result = nullptr;
};

// Message 1281: wParam points to this record.
struct HallMessageRecord {
    _dword firstValue = 0;
    _dword secondValue = 0;
    const char16_t* firstText = nullptr;
    const char16_t* secondText = nullptr;
};

void showFrame(int id, int x, int y, bool force, StringPtr caption, StringPtr text, int busy);

LRESULT mainWindowMessageHandler(HWND window, _dword message, WPARAM wParam, LPARAM lParam);
LRESULT launcherFrameFilter(const FrameMessage& message);
void commandHandler(_dword kind, StringPtr caption, StringPtr url);

// Pieces of the handlers, also reached from the script object.
void changeServer(WPARAM frameId, LPARAM comboId);
void setBossKeyFromFrame(WPARAM frameId, LPARAM controlId);
void confirmMessageWindow(WPARAM frameId);
void toggleServerListPopup();
void toggleBossKeyWindow();
// Opens an address outside the launcher (the script's browse).
void browseOutside(StringPtr url);

} // namespace Tivor
