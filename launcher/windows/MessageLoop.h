// The launcher's message loop, used by every stage and modal wait.
#pragma once

#include "Platform/Window/Window.h"

namespace Tivor {

// Offered every WM_KEYDOWN before it is translated and dispatched.
using MessageKeyHook = void (*)(const Message& message);
// Called with the milliseconds since its previous call whenever the queue is empty; 0 ends the loop.
using MessageIdleFunction = int (*)(_dword elapsedMs);

// Runs until a WM_QUIT is taken (returns its exit code) or the idle function returns 0 (returns 0).
// Waits between idle calls: 200 ms while window is minimised, 20 ms while it is not the foreground
// window, else 10 ms with yield and none without; a message arriving ends a wait early.
int runMessageLoop(HWND window, MessageKeyHook keyHook, MessageIdleFunction idle, bool yield);

} // namespace Tivor
