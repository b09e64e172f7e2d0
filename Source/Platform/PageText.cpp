// Bounds, repair and log form of page texts, and the call allowance.
#include "Platform/PageText.h"

namespace Tivor {

namespace {

constexpr char16_t cReplacement = 0xFFFD;

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One code point at p[0..size), at least one byte long; U+FFFD for anything that is not UTF-8.
unsigned DecodeOne(const unsigned char* p, size_t size, size_t& used) {
    unsigned c = p[0];
    // Consumption starts at one byte, so even a rejected lead byte moves the caller's loop
    // forward.
    used = 1;
    unsigned code, extra, least;
    if (c < 0x80)
        return c;
    // The lead byte's top bits give the number of continuation bytes; least is the smallest code
    // point that needs that length, kept to refuse overlong forms such as C0 80, which decodes to
    // 0.
    if ((c & 0xE0) == 0xC0) {
        code = c & 0x1F, extra = 1, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        code = c & 0x0F, extra = 2, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        code = c & 0x07, extra = 3, least = 0x10000;
    } else {
        return cReplacement;
    }
    for (unsigned k = 1; k <= extra; ++k) {
        // The offending byte stays out of used and is decoded afresh: E2 41 gives U+FFFD and then
        // the letter A.
        if (k >= size || (p[k] & 0xC0) != 0x80)
            return cReplacement; // the bytes read so far stand for one bad sequence
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
        code = (code << 6) | (p[k] & 0x3F);
        used = k + 1;
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return cReplacement;
    return code;
}

} // namespace

std::u16string PageTextFromUnits(const char16_t* text, size_t length) {
    size_t n = length < cPageTextLimit ? length : cPageTextLimit;
    std::u16string out(text, n);
    for (size_t i = 0; i < n; ++i) {
        // A high surrogate in the last kept unit counts as unpaired even when its partner followed
        // in the longer text.
        if (IsHigh(out[i]) && i + 1 < n && IsLow(out[i + 1]))
            ++i;
        else if (IsHigh(out[i]) || IsLow(out[i]))
            out[i] = cReplacement;
    }
    return out;
}

std::u16string PageTextFromUtf8(const unsigned char* bytes, size_t size) {
    std::u16string out;
    size_t at = 0;
    while (at < size && out.size() < cPageTextLimit) {
        size_t used = 1;
        unsigned code = DecodeOne(bytes + at, size - at, used);
        at += used;
        if (code < 0x10000) {
            out.push_back(char16_t(code));
        } else if (out.size() + 2 <= cPageTextLimit) {
            code -= 0x10000;
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(cReplacement); // the pair does not fit whole
        }
    }
    return out;
}

String PageTextForLog(const char16_t* text, size_t length) {
    static const char16_t cHex[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char16_t c = text[i];
        // Without this, a page's literal backslash and n would read the same as an escaped line
        // break.
        if (c == u'\\') {
            out += u"\\\\";
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\r') {
            out += u"\\r";
        } else if (c == u'\t') {
            out += u"\\t";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
            out += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(cHex[(c >> shift) & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return String(out.c_str());
}

CallAllowance::CallAllowance(_dword burst, _dword perSecond, _dword nowMs)
    : mBudget(burst), mBurst(burst), mRate(perSecond), mLast(nowMs) {}

bool CallAllowance::Take(_dword nowMs) {
    _dword elapsed = nowMs - mLast; // wraps with the clock
    mLast = nowMs;
    // Fractions carry over between calls; at 2000 per second, 1 ms adds 2 calls.
    mBudget += double(elapsed) * mRate / 1000.0;
    if (mBudget > mBurst)
        mBudget = mBurst;
    // mLast has moved on even for a refusal, since the elapsed time is already credited to
    // mBudget.
    if (mBudget < 1) {
        ++mRefused;
        return false;
    }
    mBudget -= 1;
    mRefused = 0;
    return true;
}

} // namespace Tivor
