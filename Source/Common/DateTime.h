// Calendar time in the layout of the Win32 SYSTEMTIME, and the millisecond clock.
#pragma once

#include "Common/Base.h"

namespace Tivor {

struct DateTime {
    _word year = 0;
    _word month = 0;     // 1-12
    _word dayOfWeek = 0; // 0 = Sunday
    _word day = 0;       // 1-31
    _word hour = 0;
    _word minute = 0;
    _word second = 0;
    _word milliseconds = 0;
};
static_assert(sizeof(DateTime) == 16, "eight 16-bit fields");

// The local wall-clock time.
DateTime LocalNow();
// Milliseconds from a monotonic clock, wrapping at 32 bits like timeGetTime; use differences
// (unsigned subtraction) for intervals.
_dword TickCount();

} // namespace Tivor
