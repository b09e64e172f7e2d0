/*
 * Pumps window messages and calls an idle function between them. The queue is emptied first, so a
 * steady stream of messages holds the idle function back.
 */
#include "launcher/windows/MessageLoop.h"

namespace Tivor {

int runMessageLoop(HWND window, MessageKeyHook keyHook, MessageIdleFunction idle, bool yield) {
    _dword last = GetTickCount();
    Message message;
    for (;;) {
        if (PeekMessage(message, nullptr, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return int(message.wParam);
            if (message.message == WM_KEYDOWN && keyHook != nullptr)
                keyHook(message);
            TranslateMessage(message);
            DispatchMessage(message);
            continue;
        }
        if (idle != nullptr) {
            _dword now = GetTickCount();
            // Unsigned subtraction survives the tick counter wrapping: from 0xFFFFFFF0 to 0x10
            // gives 32 ms.
            _dword elapsed = now - last;
            last = now;
            if (idle(elapsed) == 0)
                return 0;
        }
        _dword wait;
        if (IsIconic(window))
            wait = 200;
        else if (GetForegroundWindow() != window)
            wait = 20;
        else
            wait = yield ? 10 : 0;
        // Sleep(0) only gives up the time slice, so the loop keeps polling.
        if (wait != 0)
            WaitMessage(wait);
        else
            Sleep(0);
    }
}

} // namespace Tivor
