// The main window's procedure: its own handling of sizing, painting and the painted non-client
// band, then the launcher's message hook, then default processing.
#pragma once

#include "Platform/Window/Window.h"

namespace Tivor {

LRESULT MainWindowProc(HWND window, _dword message, WPARAM wParam, LPARAM lParam);
// While the native window is being created, the procedure takes the new window as the main one
// (it is asked for its non-client inset before creation returns).
void BeginMainWindowCreation();
void EndMainWindowCreation();

} // namespace Tivor
