// What the bridge makes of page texts and calls: the bound, the repair of unpaired surrogates and of
// bad UTF-8, the log form, and the call allowance.
#include "Platform/PageText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tivor;

namespace {

// Stands for one unit or one byte sequence that cannot be decoded, in the expected texts of both
// decoders.
const char16_t cBad = 0xFFFD;

std::u16string Units(std::initializer_list<char16_t> list) { return std::u16string(list); }

// The length comes from the string object, so a nul inside the bytes does not end the text early.
std::u16string FromUtf8(const std::string& bytes) {
    return PageTextFromUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace

// Replacement goes unit by unit, so the length stays the same up to the bound. In "two highs then
// low" the first 0xD800 is followed by another high and is replaced, while the second pairs with
// 0xDC00 and stays. The bound counts units, not characters: after cPageTextLimit - 1 letters only
// the high half of the pair fits, and being alone it turns into U+FFFD.
TEST(PageCallText, UnitsAreBoundedAndUnpairedSurrogatesReplaced) {
    struct Case {
        const char* what;
        std::u16string in, out;
    } cases[] = {
        {"plain", u"青龙殿", u"青龙殿"},
        {"nul kept", std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
        {"pair kept", Units({0xD83D, 0xDE00}), Units({0xD83D, 0xDE00})},
        {"lone high", Units({u'x', 0xD800, u'y'}), Units({u'x', cBad, u'y'})},
        {"lone low", Units({0xDC00, u'y'}), Units({cBad, u'y'})},
        {"high at end", Units({u'x', 0xDBFF}), Units({u'x', cBad})},
        {"reversed pair", Units({0xDE00, 0xD83D}), Units({cBad, cBad})},
        {"two highs then low", Units({0xD800, 0xD800, 0xDC00}), Units({cBad, 0xD800, 0xDC00})},
        {"at the bound", std::u16string(cPageTextLimit, u'a'), std::u16string(cPageTextLimit, u'a')},
        {"past the bound", std::u16string(cPageTextLimit + 5, u'a'), std::u16string(cPageTextLimit, u'a')},
        {"pair cut by the bound", std::u16string(cPageTextLimit - 1, u'a') + Units({0xD83D, 0xDE00}),
         std::u16string(cPageTextLimit - 1, u'a') + Units({cBad})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageTextFromUnits(c.in.data(), c.in.size()), c.out) << c.what;
}

// A malformed sequence gives one U+FFFD for the whole of it, not one for each byte: ED A0 80 is
// three bytes and one replacement. A byte that cannot continue the sequence is not swallowed, so
// E9 followed by "zq" keeps both letters. A character needing two units where one is left becomes
// U+FFFD, which fills the text exactly to the bound.
TEST(PageCallText, Utf8IsDecodedLenientlyUpToTheBound) {
    struct Case {
        const char* what;
        std::string in;
        std::u16string out;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"cjk", "\xE9\x9D\x92\xE9\xBE\x99", u"青龙"},
        {"astral", "\xF0\x9F\x98\x80", Units({0xD83D, 0xDE00})},
        {"nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"encoded surrogate", "x\xED\xA0\x80y", Units({u'x', cBad, u'y'})},
        {"overlong slash", "\xC0\xAF", Units({cBad})},
        {"past U+10FFFF", "\xF4\x90\x80\x80", Units({cBad})},
        {"stray continuation", "\x80z", Units({cBad, u'z'})},
        {"cut sequence", "a\xE9\x9D", Units({u'a', cBad})},
        {"sequence broken by ascii", "\xE9zq", Units({cBad, u'z', u'q'})},
        {"bad lead", "\xFF", Units({cBad})},
        {"past the bound", std::string(cPageTextLimit * 4, 'a'), std::u16string(cPageTextLimit, u'a')},
        {"astral across the bound", std::string(cPageTextLimit - 1, 'a') + "\xF0\x9F\x98\x80",
         std::u16string(cPageTextLimit - 1, u'a') + Units({cBad})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromUtf8(c.in), c.out) << c.what;
}

// The backslash is doubled so that a page writing a backslash and an n cannot be confused with an
// escaped line feed.
TEST(PageCallText, LogFormKeepsAPageTextOnOneLine) {
    struct Case {
        std::u16string in;
        const char16_t* out;
    } cases[] = {
        {u"hello 青龙", u"hello 青龙"},
        {u"a\r\n[MC] forged", u"a\\r\\n[MC] forged"},
        {u"tab\there", u"tab\\there"},
        {u"back\\slash", u"back\\\\slash"},
        {std::u16string(u"nul\0end", 7), u"nul\\u0000end"},
        {u"\x1b[31mred", u"\\u001B[31mred"},
        {u"line\u2028sep\u2029para\u0085next", u"line\\u2028sep\\u2029para\\u0085next"},
    };
    // The rows have no name, so a mismatch prints the length of the expected text.
    for (const Case& c : cases)
        EXPECT_EQ(PageTextForLog(c.in.data(), c.in.size()), String(c.out)) << String(c.out).Length();
}

TEST(PageCallText, AllowanceLetsABurstThroughThenItsRate) {
    CallAllowance allowance(3, 1000, 5000);
    int passed = 0;
    for (int i = 0; i < 10; ++i)
        passed += allowance.Take(5000);
    // The burst of 3 is spent within one millisecond, so the other 7 of the 10 calls are refused.
    EXPECT_EQ(passed, 3);
    EXPECT_EQ(allowance.Refused(), 7u);
    // One more call each millisecond at 1000 a second.
    EXPECT_TRUE(allowance.Take(5001));
    EXPECT_EQ(allowance.Refused(), 0u);
    // One millisecond at 1000 a second earned one call, and the Take before this used it.
    EXPECT_FALSE(allowance.Take(5001));
    // A long pause fills it to the burst, not beyond.
    passed = 0;
    // The pause of 54999 ms would earn 54999 calls at this rate; the cap keeps it at 3.
    for (int i = 0; i < 10; ++i)
        passed += allowance.Take(60000);
    EXPECT_EQ(passed, 3);
    // The millisecond clock wraps.
    CallAllowance wrapping(1, 1000, 0xFFFFFFFFu);
    EXPECT_TRUE(wrapping.Take(0xFFFFFFFFu));
    EXPECT_FALSE(wrapping.Take(0xFFFFFFFFu));
    // In 32-bit unsigned arithmetic 1 - 0xFFFFFFFF is 2, so two milliseconds have passed and the
    // single call is back. Comparing the two times directly would see the clock run backwards.
    EXPECT_TRUE(wrapping.Take(1));
}
