/*
 * Reads the system clocks: LocalNow splits the real-time clock into local calendar fields, and
 * TickCount reduces the monotonic clock to 32-bit milliseconds.
 */
#include "Common/DateTime.h"

#include <ctime>

namespace Tivor {

DateTime LocalNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    tm local{};
    DateTime result;
    // If the conversion fails, the caller gets a DateTime with all fields 0.
    if (localtime_r(&seconds, &local) == nullptr)
        return result;
    result.year = _word(local.tm_year + 1900);
    result.month = _word(local.tm_mon + 1);
    result.dayOfWeek = _word(local.tm_wday);
    result.day = _word(local.tm_mday);
    result.hour = _word(local.tm_hour);
    result.minute = _word(local.tm_min);
    // A leap second (60) is shown as 59, which SYSTEMTIME cannot go beyond.
    result.second = _word(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.milliseconds = _word(now.tv_nsec / 1000000);
    return result;
}

_dword TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>(now.tv_nsec / 1000000);
    // Keeps the low 32 bits, so the count starts again from 0 every 2^32 ms, about 49.7 days.
    return _dword(ms);
}

} // namespace Tivor
