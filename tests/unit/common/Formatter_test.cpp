/*
 * Checks printf-style formatting, the reading of numbers from text, pattern search and the clock
 * functions. Most tests hold a table of results and expected values: the calls run while the table
 * is built, and a loop then compares the entries. The formatting tests pin down a dialect in which
 * plain %s takes 16-bit text, along with the fixed output limit and what happens on null
 * arguments. Tests of wrong arguments capture the assertion reports and compare their wording, so
 * a changed condition in the formatter needs a change here too.
 */
#include "Common/StringFormatter.h"

#include "Common/DateTime.h"
#include "Platform/Pattern.h"

#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <time.h>

using namespace Tivor;

namespace {

// Copies by length rather than up to the first zero, so a wrong length or a stray zero inside the
// text would show.
std::u16string S(const String& s) { return std::u16string(s.Str(), s.Length()); }

TEST(Formatter, Integers) {
    // Precision counts digits without the sign, so -7 with %.4d gives -0007, and zero with
    // precision 0 gives nothing. The h prefix keeps 16 bits: 70000 - 65536 = 4464, and 65537
    // becomes 1. A negative width passed for * means left alignment, a negative precision counts
    // as none. I64 is accepted beside ll for 64-bit values.
    struct Case {
        String got;
        const char16_t* want;
    } cases[] = {
        {Format(u"%d", 0), u"0"},
        {Format(u"%d", -42), u"-42"},
        {Format(u"%i", INT_MIN), u"-2147483648"},
        {Format(u"%u", 4294967295u), u"4294967295"},
        {Format(u"%5d|%-5d|%05d", 42, 42, 42), u"   42|42   |00042"},
        {Format(u"%+d % d %+d", 5, 5, -5), u"+5  5 -5"},
        {Format(u"%.4d", 7), u"0007"},
        {Format(u"%.4d", -7), u"-0007"},
        {Format(u"%.0d", 0), u""},
        {Format(u"%8.4d", 12), u"    0012"},
        {Format(u"%x %X", 0xBEEFu, 0xBEEFu), u"beef BEEF"},
        {Format(u"%.8x", 0xABCu), u"00000abc"},
        {Format(u"%.2X", 0xAu), u"0A"},
        {Format(u"%.2X", 0x1FFu), u"1FF"},
        {Format(u"%#x %#X %#o", 255u, 255u, 8u), u"0xff 0XFF 010"},
        {Format(u"%#x", 0u), u"0"},
        {Format(u"%o", 64u), u"100"},
        {Format(u"%ld %lu", -5L, 7UL), u"-5 7"},
        {Format(u"%lld", -9000000000LL), u"-9000000000"},
        {Format(u"%llu", 18446744073709551615ULL), u"18446744073709551615"},
        {Format(u"%I64d", 9000000000LL), u"9000000000"},
        {Format(u"%I64u", 18446744073709551615ULL), u"18446744073709551615"},
        {Format(u"%I64X", 0x123456789ABULL), u"123456789AB"},
        {Format(u"%hd", 70000), u"4464"},
        {Format(u"%hu", 65537u), u"1"},
        {Format(u"%zu", size_t(123)), u"123"},
        {Format(u"%*d|%-*d", 4, 1, 4, 2), u"   1|2   "},
        {Format(u"%*d", -4, 3), u"3   "},
        {Format(u"%.*d", 3, 5), u"005"},
        {Format(u"%.*d", -1, 5), u"5"},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(c.got), std::u16string(c.want));
}

TEST(Formatter, FloatingPoint) {
    // Rounding works on the stored binary value: 0.05 lies slightly above its decimal form and
    // gives 0.1, while 1.005 lies slightly below and gives 1.00. An exact tie goes to the even
    // digit, so 2.5 gives 2. A point without digits means precision 0.
    struct Case {
        String got;
        const char16_t* want;
    } cases[] = {
        {Format(u"%f", 1.5), u"1.500000"},
        {Format(u"%3.2f", 3.14159), u"3.14"},
        {Format(u"%3.0f%%", 45.6), u" 46%"},
        {Format(u"%3.0f%%", 100.0), u"100%"},
        {Format(u"%.1f", 0.05), u"0.1"},
        {Format(u"%8.3f|%-8.3f|%08.3f", -1.5, 1.5, -1.5), u"  -1.500|1.500   |-001.500"},
        {Format(u"%+.2f % .2f", 2.0, 2.0), u"+2.00  2.00"},
        {Format(u"%e", 12345.678), u"1.234568e+04"},
        {Format(u"%.2E", 0.000123), u"1.23E-04"},
        {Format(u"%g %g %g", 100000.0, 1000000.0, 0.0001), u"100000 1e+06 0.0001"},
        {Format(u"%#g", 1.0), u"1.00000"},
        {Format(u"%G", 1e-10), u"1E-10"},
        {Format(u"%#.0f", 3.0), u"3."},
        {Format(u"%.f", 2.5), u"2"},
        {Format(u"%*.*f", 7, 2, 1.005), u"   1.00"},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(c.got), std::u16string(c.want));
}

TEST(Formatter, TextsAndCharacters) {
    // Null pointers with a type, so each conversion receives the kind of pointer it expects.
    const char16_t* none = nullptr;
    const char* narrowNone = nullptr;
    // %s and %ls take 16-bit text; %hs and %S take bytes read as UTF-8, so E4 B8 AD becomes the
    // single unit 4E2D. A null text prints as (null), and the precision applies to that too,
    // leaving "(nu". The 0 flag pads text with zeros as well.
    struct Case {
        String got;
        const char16_t* want;
    } cases[] = {
        {Format(u"[%ls]", u"wide"), u"[wide]"},
        {Format(u"[%s]", u"also wide"), u"[also wide]"},
        {Format(u"[%hs]", "narrow"), u"[narrow]"},
        {Format(u"[%S]", "narrow too"), u"[narrow too]"},
        {Format(u"[%hs]", "\xE4\xB8\xAD"), u"[\u4E2D]"},
        {Format(u"[%s]", none), u"[(null)]"},
        {Format(u"[%ls]", none), u"[(null)]"},
        {Format(u"[%hs]", narrowNone), u"[(null)]"},
        {Format(u"[%.3s]", none), u"[(nu]"},
        {Format(u"[%6s|%-6s]", u"ab", u"ab"), u"[    ab|ab    ]"},
        {Format(u"[%06s]", u"ab"), u"[0000ab]"},
        {Format(u"[%.2ls]", u"abcdef"), u"[ab]"},
        {Format(u"[%*.*s]", 5, 1, u"xyz"), u"[    x]"},
        {Format(u"[%c%c]", u'A', 0x4E2D), u"[A\u4E2D]"},
        {Format(u"[%3c|%-3c]", u'x', u'y'), u"[  x|y  ]"},
        {Format(u"[%hc]", 'n'), u"[n]"},
        {Format(u"%ls=\\w+", u"sid"), u"sid=\\w+"},
        {Format(u"100%%"), u"100%"},
        {Format(u"%ls\\tivor\\%ls", u"/home/u", u"mc.cfg"), u"/home/u\\tivor\\mc.cfg"},
        {Format(u"%ls", u"\U0001F600"), u"\U0001F600"},
    };
    for (auto& c : cases)
        EXPECT_EQ(S(c.got), std::u16string(c.want));
}

// The sixteen digits come without a 0x prefix, and a null pointer is written as zeros like any
// other value. A width of 20 adds four spaces in front.
TEST(Formatter, PointerIsSixteenUpperCaseDigits) {
    EXPECT_EQ(S(Format(u"%p", reinterpret_cast<void*>(uintptr_t(0xABCDEF)))), u"0000000000ABCDEF");
    EXPECT_EQ(S(Format(u"%p", nullptr)), u"0000000000000000");
    EXPECT_EQ(S(Format(u"[%20p]", reinterpret_cast<void*>(uintptr_t(1)))), u"[    0000000000000001]");
}

TEST(Formatter, OutputIsCutAt8191Units) {
    std::u16string longText(10000, u'x');
    String s = Format(u"%ls", longText.c_str());
    // Text beyond the limit is dropped without an error, so callers with long input have to
    // compare lengths themselves.
    EXPECT_EQ(s.Length(), 8191u);
    EXPECT_EQ(s[8190], u'x');

    // A huge field width is cut the same way, without harm.
    String padded = Format(u"%100000d", 1);
    // The only digit would stand at the end of 100000 units, so the part that is kept is padding.
    EXPECT_EQ(padded.Length(), 8191u);
    EXPECT_EQ(padded[0], u' ');

    // A text of exactly the limit is kept whole.
    String exact = Format(u"%ls", std::u16string(8191, u'y').c_str());
    EXPECT_EQ(exact.Length(), 8191u);
}

TEST(Formatter, ToBufferCutsAtLengthMinusOne) {
    // One unit more than the length passed below, filled with a marker, so a write past the end
    // can be seen.
    char16_t buffer[6];
    for (auto& c : buffer)
        c = u'#';
    // The full text "123-abc" has seven units. A length of 5 includes the terminating zero, so
    // four units remain: "123-".
    StringPtr p = FormatToBuffer(buffer, 5, u"%d-%ls", 123, u"abc");
    EXPECT_EQ(p.Str(), buffer);
    EXPECT_EQ(std::u16string(p.Str()), u"123-");
    EXPECT_EQ(buffer[5], u'#'); // nothing written past the given length

    // A length of 1 has room for the terminating zero and nothing else.
    EXPECT_EQ(std::u16string(FormatToBuffer(buffer, 1, u"abc").Str()), u"");
    EXPECT_EQ(std::u16string(FormatToBuffer(buffer, 6, u"%.2X", 0xFu).Str()), u"0F");
}

// Turns a plain argument list into a va_list so the list form can be called. The result is stored
// first because va_end has to run before returning.
String CallV(const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    String s = FormatV(format, arguments);
    va_end(arguments);
    return s;
}

StringPtr CallBufferV(char16_t* buffer, _dword length, const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    StringPtr s = FormatToBufferV(buffer, length, format, arguments);
    va_end(arguments);
    return s;
}

TEST(Formatter, ListForms) {
    EXPECT_EQ(S(CallV(u"%ls:%d", u"port", 80)), u"port:80");
    char16_t buffer[8];
    EXPECT_EQ(std::u16string(CallBufferV(buffer, 8, u"%d/%d", 1, 2).Str()), u"1/2");
}

// Each wrong call must return something usable and also raise a report that quotes the failed
// condition.
TEST(Formatter, NullArgumentsAreReported) {
    TivorTest::AssertCapture capture;
    EXPECT_TRUE(Format(nullptr).IsEmpty());
    EXPECT_TRUE(capture.Contains(u"format != _null"));
    EXPECT_TRUE(capture.Contains(u"Source/Common/StringFormatter"));

    // Clears the earlier reports, so the count of 2 below covers just the two buffer calls.
    TivorTest::Reports().clear();
    char16_t buffer[4] = {u'z', u'z', u'z', u'z'};
    EXPECT_TRUE(FormatToBuffer(buffer, 4, nullptr).IsEmpty());
    EXPECT_TRUE(capture.Contains(u"buffer != _null && length != 0 && format != _null"));
    // With length 0 there is no room even for a terminating zero, so the buffer is handed back as
    // it is. The zero found in buffer[0] comes from the call before, which emptied the text
    // because the format was null.
    EXPECT_TRUE(FormatToBuffer(buffer, 0, u"x").Str() == buffer);
    EXPECT_EQ(capture.Count(), 2u);
    EXPECT_EQ(buffer[0], 0);

    TivorTest::Reports().clear();
    EXPECT_TRUE(CallV(nullptr).IsEmpty());
    EXPECT_TRUE(capture.Contains(u"format != _null && arguments != _null"));
    TivorTest::Reports().clear();
    // A null buffer is reported as well; the result is not looked at here.
    CallBufferV(nullptr, 4, u"x");
    EXPECT_TRUE(capture.Contains(u"buffer != _null && length != 0 && format != _null && arguments != _null"));
}

TEST(Formatter, UnknownConversionIsShownAsWritten) {
    // The percent sign and the unknown letter are copied to the output, and the text after them
    // continues normally.
    EXPECT_EQ(S(Format(u"a%yb")), u"a%yb");
    EXPECT_EQ(S(Format(u"end%")), u"end%");
}

TEST(Numbers, ParseInt) {
    // Leading white space and a sign are accepted, and reading stops at the first character that
    // does not fit: "12.9" gives 12 and "0x10" gives 0. Text without digits gives 0, so it cannot
    // be told from a real zero. Values out of range stop at INT_MAX or INT_MIN instead of
    // wrapping.
    struct Case {
        const char16_t* text;
        int want;
    } cases[] = {
        {u"0", 0},      {u"42", 42},         {u"  -17xyz", -17},     {u"+8", 8},
        {u"", 0},       {u"abc", 0},         {u"12.9", 12},          {u"2147483647", INT_MAX},
        {u"99999999999", INT_MAX},           {u"-99999999999", INT_MIN}, {u"-2147483648", INT_MIN},
        {u"\t\n 5", 5}, {u"0x10", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(ParseInt(c.text), c.want) << std::string(c.text, c.text + std::u16string(c.text).size());
}

TEST(Numbers, ParseHex) {
    // The 0x prefix is optional, and alone it gives 0. Nine digits exceed 32 bits and stop at
    // FFFFFFFF, while "-1" gives the same value by negation.
    struct Case {
        const char16_t* text;
        _dword want;
    } cases[] = {
        {u"ff", 0xFF},         {u"0x1A", 0x1A},          {u"DEADbeef", 0xDEADBEEF}, {u"", 0},
        {u"xyz", 0},           {u"123456789", 0xFFFFFFFF}, {u"  0010", 0x10},       {u"-1", 0xFFFFFFFF},
        {u"0x", 0},            {u"00000abc", 0xABC},
    };
    for (auto& c : cases)
        EXPECT_EQ(ParseHex(c.text), c.want);
}

TEST(Numbers, HexTextRoundTrips) {
    EXPECT_EQ(S(HexText(0)), u"00000000");
    EXPECT_EQ(S(HexText(0xABCDEF)), u"00abcdef");
    EXPECT_EQ(S(HexText(0xFFFFFFFF)), u"ffffffff");
    // 7FFFFFFF and 80000000 lie on either side of the sign bit, where a signed conversion on the
    // way would go wrong.
    for (_dword v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0x12345678u})
        EXPECT_EQ(ParseHex(HexText(v)), v);
}

TEST(Pattern, FindsTheFirstMatch) {
    // Start and end count 16-bit units, with the end just past the match: "sid=Ab_9" begins at 14,
    // has 8 units and ends at 22. The second address fails because \w+ needs at least one
    // character and finds "&". A pattern that does not compile counts as not found, while a*
    // matches the empty text at 0.
    struct Case {
        String pattern;
        const char16_t* text;
        bool found;
        int start;
        int end;
    } cases[] = {
        {Format(u"%ls=\\w+", u"sid"), u"http://x/?a=1&sid=Ab_9&sid=zz", true, 14, 22},
        {Format(u"%ls=\\w+", u"sid"), u"http://x/?sid=&a=1", false, -1, -1},
        {String(u"\\d+"), u"\u4E2D\u6587 42", true, 3, 5},
        {String(u"[unclosed"), u"[unclosed", false, -1, -1},
        {String(u"a*"), u"bbb", true, 0, 0},
        {String(u"ABC"), u"abc", false, -1, -1}, // no options: case matters
    };
    for (auto& c : cases) {
        // Both start at 7, a value no case expects, so a failed search has to write -1 into them
        // itself.
        int start = 7, end = 7;
        EXPECT_EQ(FindPattern(c.pattern, c.text, start, end), c.found);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(Clock, LocalNowIsAPlausibleDate) {
    DateTime now = LocalNow();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    // Seven days numbered from 0, which differs from months and days of the month, where counting
    // starts at 1.
    EXPECT_LE(now.dayOfWeek, 6);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 59);
    EXPECT_LE(now.milliseconds, 999);
    // SYSTEMTIME layout: eight 16-bit fields, year first.
    EXPECT_EQ(reinterpret_cast<const _word*>(&now)[0], now.year);
    // Together with the line above this ties the first and last field to their places; moving a
    // field or adding one before milliseconds breaks it.
    EXPECT_EQ(reinterpret_cast<const _word*>(&now)[7], now.milliseconds);
}

TEST(Clock, TickCountMovesForward) {
    _dword first = TickCount();
    // 20 million nanoseconds are 20 ms. The lower bound of 15 allows for a coarse tick, and the
    // upper one of a minute for a busy machine.
    timespec pause{0, 20 * 1000000};
    nanosleep(&pause, nullptr);
    // For example, going from FFFFFFF0 to 00000010 gives 20 hex, which is 32 ms, although the
    // second reading is the smaller number.
    _dword elapsed = TickCount() - first; // unsigned difference survives the 32-bit wrap
    EXPECT_GE(elapsed, 15u);
    EXPECT_LT(elapsed, 60u * 1000u);
}

} // namespace
