// Running the window layer's message loop in tests.
#pragma once

#include "Platform/Window/Window.h"

#include <functional>

namespace TivorTest {

// Runs the message loop until done() or the guard passes (a guard against a hang, not a measure).
inline bool PumpUntil(const std::function<bool()>& done, int guardMs = 20000) {
    using namespace Tivor;
    _dword start = GetTickCount();
    Message m;
    while (!done()) {
        if (GetTickCount() - start > _dword(guardMs))
            return false;
        while (PeekMessage(m, nullptr, PM_REMOVE)) {
            TranslateMessage(m);
            DispatchMessage(m);
        }
        WaitMessage(10);
    }
    return true;
}

inline void PumpFor(int ms) {
    Tivor::_dword start = Tivor::GetTickCount();
    PumpUntil([start, ms] { return Tivor::GetTickCount() - start > Tivor::_dword(ms); }, ms + 1000);
}

} // namespace TivorTest
