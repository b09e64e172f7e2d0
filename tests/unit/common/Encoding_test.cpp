/*
 * Exercises two families of conversions between bytes and 16-bit units. The Utf8 and WideToUtf8
 * functions use the engine's own form: each unit is coded by itself in at most three bytes, and
 * malformed input is skipped or taken as it comes. The Ansi functions use standard UTF-8, with
 * four bytes for a surrogate pair and U+FFFD for invalid input. Both come in a form that returns a
 * new block, which the caller frees with delete[], and a form that fills a caller's buffer whose
 * size includes the terminator. Counts returned leave the terminator out.
 */
#include "Common/StringEncoding.h"

#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Tivor;

namespace {

// Builds the result from the reported count rather than by looking for a zero, and checks
// separately that a terminator follows it. A count of -1 means the input runs to its zero byte.
std::u16string Wide(const char* bytes, int count = -1) {
    _dword written = 0;
    char16_t* w = Utf8ToWide(bytes, count, &written);
    std::u16string result(w, written);
    EXPECT_EQ(w[written], 0);
    delete[] w;
    return result;
}

std::string Narrow(const char16_t* text, int count = -1) {
    _dword written = 0;
    char* n = WideToUtf8(text, count, &written);
    std::string result(n, written);
    EXPECT_EQ(n[written], 0);
    delete[] n;
    return result;
}

// Bits are put together without checks: C3 followed by 'A' gives (3 << 6) | 1 = 0xC1, and the
// overlong C1 81 gives (1 << 6) | 1 = 0x41, 'A'. A four-byte lead yields nothing, and its
// continuation bytes are then dropped like stray ones.
TEST(Utf8ToWide, EngineDecoding) {
    struct Case {
        std::string bytes;
        std::u16string want;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
        {"\xF0\x9F\x98\x80", u""},                      // four-byte form: nothing at all
        {"a\xF0\x9F\x98\x80z", u"az"},
        {"\x80\xBF" "x", u"x"},                         // stray continuation bytes are skipped
        {"\xC3" "A", std::u16string(1, char16_t(((0xC3 & 0x1F) << 6) | ('A' & 0x3F)))}, // taken as they come
        {"\xED\xA0\xBD", std::u16string(1, char16_t(0xD83D))}, // an encoded surrogate decodes to itself
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xC1\x81", u"A"},                          // overlong forms are not checked
        {"ab\xE4\xB8", u"ab"},                          // a sequence cut by the end gives nothing
        {"ab\xC3", u"ab"},
        {"\xF8\xFC\xFE\xFF" "q", u"q"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Wide(c.bytes.c_str(), int(c.bytes.size())), c.want) << c.bytes;
}

TEST(Utf8ToWide, StopsAtCountOrZeroByte) {
    EXPECT_EQ(Wide("abcdef", 3), u"abc");
    // The zero byte ends the input although the count would allow two more characters.
    EXPECT_EQ(Wide("ab\0cd", 5), u"ab");
    EXPECT_EQ(Wide("\xE4\xB8\xAD", 2), u""); // the count cuts the sequence
    // A lead byte before the terminator never reads past it.
    const char lead[] = {'x', '\xE4', 0, 'y', 'z'};
    // No count is given, so the zero after the lead byte is all that stops the read; y and z must
    // not appear.
    EXPECT_EQ(Wide(lead), u"x");
}

TEST(Utf8ToWide, SmallDestinationIsCutAndFlagged) {
    // The call is told the buffer has 3 units, room for two and the terminator. The fourth unit is
    // a guard that must keep its '#'.
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    bool cut = false;
    EXPECT_EQ(Utf8ToWide("abcdef", -1, buffer, 3, &cut), 2u);
    EXPECT_TRUE(cut);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    EXPECT_EQ(buffer[3], u'#');

    // The flag is still true from the call before, so this also shows that a complete conversion
    // resets it.
    EXPECT_EQ(Utf8ToWide("ab", -1, buffer, 3, &cut), 2u);
    EXPECT_FALSE(cut);
    // Skipped bytes after a full buffer do not count as cut output.
    EXPECT_EQ(Utf8ToWide("ab\x80\x80", -1, buffer, 3, &cut), 2u);
    EXPECT_FALSE(cut);
    // One unit holds just the terminator: nothing is written before it, and the lost character
    // sets the flag.
    EXPECT_EQ(Utf8ToWide("a", -1, buffer, 1, &cut), 0u);
    EXPECT_TRUE(cut);
    EXPECT_EQ(buffer[0], 0);
}

// The cases sit on both sides of the length steps: 0x7FF is the last unit with two bytes and 0x800
// the first with three. The pair D83D DE00 becomes ED A0 BD ED B8 80.
TEST(WideToUtf8, EngineEncoding) {
    struct Case {
        std::u16string text;
        std::string want;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\u4E2D", "\xE4\xB8\xAD"},
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"}, // surrogate pair: three bytes per unit
        {std::u16string(1, char16_t(0xDC00)), "\xED\xB0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
    };
    for (auto& c : cases) {
        std::string got = Narrow(c.text.c_str(), int(c.text.size()));
        EXPECT_EQ(got, c.want);
        // The engine's own form round-trips every unit, lone surrogates included.
        EXPECT_EQ(Wide(got.c_str(), int(got.size())), c.text);
    }
    // Without a count the result is the same: two surrogates at three bytes each, where standard
    // UTF-8 would take four in all.
    EXPECT_EQ(Narrow(u"\U0001F600").size(), 6u);
}

// A unit is written whole or not at all, and the terminator must still fit. 'a' plus a three-byte
// unit needs 1 + 3 + 1 = 5 bytes, so with size 4 just "a" remains.
TEST(WideToUtf8, NeverEndsInsideACharacter) {
    struct Case {
        const char16_t* text;
        _dword size;
        std::string want;
        bool cut;
    } cases[] = {
        {u"a\u4E2D", 4, "a", true}, // the three-byte unit does not fit before the terminator
        {u"a\u4E2D", 5, "a\xE4\xB8\xAD", false},
        {u"\u00E9\u00E9", 4, "\xC3\xA9", true},
        {u"\u00E9", 2, "", true},
        {u"abc", 4, "abc", false},
        {u"abcd", 4, "abc", true},
        {u"a", 1, "", true},
    };
    for (auto& c : cases) {
        char buffer[8];
        std::memset(buffer, '#', sizeof(buffer));
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails.
        bool cut = !c.cut;
        _dword n = WideToUtf8(c.text, -1, buffer, c.size, &cut);
        EXPECT_EQ(std::string(buffer, n), c.want);
        EXPECT_EQ(buffer[n], 0);
        EXPECT_EQ(cut, c.cut);
        // The bytes beyond the stated size must still hold the fill, which shows that nothing was
        // written past it.
        for (_dword i = c.size; i < sizeof(buffer); ++i)
            EXPECT_EQ(buffer[i], '#');
    }
}

// Each text goes both ways through the allocating calls and the String helpers, so the two
// interfaces have to agree.
TEST(Ansi, IsStandardUtf8WithPairs) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"plain", u"plain"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"x\xC3\xA9y", u"x\u00E9y"},
    };
    for (auto& c : cases) {
        _dword n = 0;
        char16_t* w = AnsiToWide(c.bytes.c_str(), -1, &n);
        EXPECT_EQ(std::u16string(w, n), c.text);
        delete[] w;
        char* a = WideToAnsi(c.text.c_str(), -1, &n);
        EXPECT_EQ(std::string(a, n), c.bytes);
        delete[] a;
        EXPECT_EQ(StringToAnsi(c.text.c_str()), c.bytes);
        String back = AnsiToString(c.bytes.c_str());
        EXPECT_EQ(std::u16string(back.Str(), back.Length()), c.text);
    }
}

// A beginning that could still have become a valid character is replaced as one, so E4 B8 gives a
// single U+FFFD. Where the second byte can never follow the lead, as in ED A0 or F4 90, the lead
// is replaced alone and each following byte again counts as an error.
TEST(Ansi, InvalidInputBecomesReplacementCharacter) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"a\x80z", u"a\uFFFDz"},
        {"\xC3", u"\uFFFD"},
        {"\xE4\xB8z", u"\uFFFDz"},          // a cut sequence is one replacement
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogates are not UTF-8
        {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
    };
    for (auto& c : cases) {
        String got = AnsiToString(c.bytes.c_str(), int(c.bytes.size()));
        EXPECT_EQ(std::u16string(got.Str(), got.Length()), c.text) << c.bytes;
    }
    // Lone surrogates cannot be written as UTF-8 and become U+FFFD.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00), 0};
    EXPECT_EQ(StringToAnsi(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(Ansi, CutNeverSplitsACharacter) {
    char16_t wide[3];
    // After 'a' one unit is free before the terminator. Half a pair would be a lone surrogate, so
    // the whole pair is left out.
    EXPECT_EQ(AnsiToWide("a\xF0\x9F\x98\x80", -1, wide, 3), 1u); // the pair needs two units
    EXPECT_EQ(std::u16string(wide), u"a");
    char narrow[5];
    // 'a', four bytes and the terminator need 6, one more than the buffer has.
    EXPECT_EQ(WideToAnsi(u"a\U0001F600", -1, narrow, 5), 1u);
    EXPECT_EQ(std::string(narrow), "a");
    EXPECT_EQ(WideToAnsi(u"abcdef", -1, narrow, 5), 4u);
    EXPECT_EQ(std::string(narrow), "abcd");
}

// A null source is reported as an assertion and still leaves a valid empty string in the caller's
// buffer. The allocating form has no buffer to fill and returns null. The five calls must give
// five reports.
TEST(Conversions, NullSourceIsReported) {
    TivorTest::AssertCapture capture;
    char16_t wide[4] = {u'#'};
    char narrow[4] = {'#'};
    EXPECT_EQ(Utf8ToWide(nullptr, -1, wide, 4), 0u);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(WideToUtf8(nullptr, -1, narrow, 4), 0u);
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(AnsiToWide(nullptr, -1, wide, 4), 0u);
    EXPECT_EQ(WideToAnsi(nullptr, -1, narrow, 4), 0u);
    EXPECT_EQ(AnsiToWide(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(capture.Count(), 5u);
    // The report has to carry the failed condition and the source path, so renaming the parameter
    // or moving the file makes this test fail.
    EXPECT_TRUE(capture.Contains(u"str != _null"));
    EXPECT_TRUE(capture.Contains(u"Source/Common/StringEncoding"));
}

// Empty input is not null input: it gives a block holding just the terminator. The count starts at
// 99 to prove that it is written.
TEST(Conversions, AllocatedBlockIsExact) {
    _dword n = 99;
    char16_t* w = Utf8ToWide("", -1, &n);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(w[0], 0);
    delete[] w;
    String s = Utf8ToString("\xE4\xB8\xAD!");
    EXPECT_EQ(s.Length(), 2u);
    // Two units and the terminator, with no spare room.
    EXPECT_EQ(s.Capacity(), 3u);
    EXPECT_EQ(StringToUtf8(s), "\xE4\xB8\xAD!");
}

} // namespace
