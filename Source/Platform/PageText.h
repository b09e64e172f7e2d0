// What a page hands the launcher through window.external, made safe before any launcher code sees
// it: texts bounded and well-formed, calls held to an allowance, and texts made fit for a log line.
#pragma once

#include "Common/String.h"

#include <string>

namespace Tivor {

// Longest text of a page call, in UTF-16 units: names become captions and menu items, console texts
// log lines, like the other page texts the launcher reads (locations, names, values).
inline constexpr _dword cPageTextLimit = 1023;

// Calls a page may make at once, and how many more each second adds to that allowance. The page's
// own script refuses calls beyond it per frame; the host drops calls beyond twice that per view,
// whatever route they took.
inline constexpr _dword cPageCallBurst = 1000;
inline constexpr _dword cPageCallRate = 1000;
inline constexpr _dword cHostCallBurst = 2 * cPageCallBurst;
inline constexpr _dword cHostCallRate = 2 * cPageCallRate;

// The first cPageTextLimit units, each unpaired surrogate (a pair cut in two included) as U+FFFD.
std::u16string PageTextFromUnits(const char16_t* text, size_t length);
// UTF-8 as the browser hands it over, decoded up to cPageTextLimit units: bytes that are no UTF-8,
// encoded surrogates and code points past U+10FFFF each become U+FFFD. Reads no further than the
// bound needs, so a huge text costs no more than a short one.
std::u16string PageTextFromUtf8(const unsigned char* bytes, size_t size);

// A page text for a log line: control characters (line breaks included) and U+2028/U+2029 written
// as \n, \r, \t or \uXXXX, the backslash as \\, so that a page cannot start a line of its own.
String PageTextForLog(const char16_t* text, size_t length);

// A token bucket on a millisecond clock: Take answers whether one more call fits.
class CallAllowance {
public:
    CallAllowance(_dword burst, _dword perSecond, _dword nowMs);
    bool Take(_dword nowMs);
    // Calls refused since the last call that fitted.
    _dword Refused() const { return mRefused; }

private:
    double mBudget;
    _dword mBurst;
    _dword mRate;
    _dword mLast;
    _dword mRefused = 0;
};

} // namespace Tivor
