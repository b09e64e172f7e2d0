/*
 * Checks how raw bytes become text, and how that text is then read as words, lines, a remainder or
 * values of an ini file. A small Reader wrapper attaches the bytes and collects results until the
 * read method returns false, so a test can compare a whole sequence at once. Reading moves a
 * shared cursor forward; tests that need the text again build a second Reader or seek back. The
 * last test loads a real file from disk.
 */
#include "Common/TextReader.h"

#include "Common/StringEncoding.h"
#include "Platform/FileContent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tivor;

namespace {

// Uses the stored length and not the closing zero, so a wrong length makes the comparison fail.
std::u16string S(const String& s) { return std::u16string(s.Str(), s.Length()); }

// Writes the low byte first, so 'A' becomes 41 00, and puts the matching mark FF FE in front on
// request. The order is spelled out and does not depend on the machine.
std::string Utf16Bytes(const std::u16string& text, bool mark) {
    std::string bytes;
    if (mark)
        bytes += "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

struct Reader {
    // The bytes are often a temporary string that is gone when the constructor returns, so the
    // reader cannot merely point at them.
    explicit Reader(const std::string& bytes) { reader.Attach(bytes.data(), _dword(bytes.size()), true); }
    std::vector<std::u16string> Words() {
        std::vector<std::u16string> words;
        // One string serves for all the reads, so a read that added to it instead of replacing it
        // would show up.
        String w;
        while (reader.ReadWord(w))
            words.push_back(S(w));
        return words;
    }
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> lines;
        String l;
        while (reader.ReadLine(l))
            lines.push_back(S(l));
        return lines;
    }
    TextReader reader;
};

TEST(TextReader, DetectsEncoding) {
    // Without a mark, two bytes are taken as UTF-16 if the second is zero, but not if the first
    // is. A zero byte in a plain literal would end the string, so those cases pass a length.
    // Literals are split after the mark because a hexadecimal escape would swallow a following A
    // or a.
    struct Case {
        std::string bytes;
        int encoding;
        _dword mark;
    } cases[] = {
        {"\xFF\xFE" "A\0", TextReader::cUtf16, 2},
        {"\xFF\xFE", TextReader::cUtf16, 2},
        {"\xEF\xBB\xBF" "abc", TextReader::cUtf8, 3},
        {"\xEF\xBB\xBF", TextReader::cUtf8, 3},
        {"\xEF\xBB", TextReader::cAnsi, 0},
        {std::string("A\0", 2), TextReader::cUtf16, 0},
        {std::string("\0A", 2), TextReader::cAnsi, 0},
        {"AB", TextReader::cAnsi, 0},
        {"A", TextReader::cAnsi, 0},
        {"", TextReader::cAnsi, 0},
        {"\xFE\xFF" "x", TextReader::cAnsi, 0},
    };
    for (auto& c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(r.reader.Encoding(), c.encoding) << c.bytes.size();
        EXPECT_EQ(r.reader.MarkLength(), c.mark);
    }
}

TEST(TextReader, Utf8MarkIsNeverPartOfAWord) {
    Reader r("\xEF\xBB\xBF" "first \xE4\xB8\xAD\xE6\x96\x87,second");
    EXPECT_EQ(r.Words(), (std::vector<std::u16string>{u"first", u"\u4E2D\u6587", u"second"}));
    // Going back never lands before the mark.
    r.reader.Buffer().Seek(1);
    String word;
    ASSERT_TRUE(r.reader.ReadWord(word));
    EXPECT_EQ(S(word), u"first");
}

TEST(TextReader, TwoByteFileIsUtf16) {
    Reader r(std::string("A\0", 2));
    EXPECT_EQ(r.Words(), std::vector<std::u16string>{u"A"});
}

// Nine units after the mark and one stray byte at the end: the half unit is dropped and neither
// becomes a character nor stops the reading.
TEST(TextReader, Utf16WithOddByteCount) {
    std::string bytes = Utf16Bytes(u"ab cd\r\nef", true) + "\x41";
    Reader r(bytes);
    EXPECT_EQ(r.Words(), (std::vector<std::u16string>{u"ab", u"cd", u"ef"}));
    Reader rest(bytes);
    String all;
    ASSERT_TRUE(rest.reader.ReadRest(all));
    EXPECT_EQ(S(all), u"ab cd\r\nef");
    // The rest is already used up, so a second call reports false and not an empty success.
    EXPECT_FALSE(rest.reader.ReadRest(all));
}

TEST(TextReader, ReadRestOfTenAnsiBytes) {
    // ReadRest ignores separators, so the space stays and all ten bytes arrive as ten units.
    Reader r("0123 56789");
    String rest;
    ASSERT_TRUE(r.reader.ReadRest(rest));
    EXPECT_EQ(S(rest), u"0123 56789");
    EXPECT_EQ(rest.Length(), 10u);
    EXPECT_TRUE(r.reader.AtEnd());
}

// The same text is read both ways. A line loses separators at its start but keeps those inside,
// and the blank line is skipped; words are split at separators and line breaks alike.
TEST(TextReader, LinesAndWords) {
    const std::string text = "  alpha beta;gamma\r\n\r\n|delta\tepsilon\nlast";
    Reader lines(text);
    EXPECT_EQ(lines.Lines(), (std::vector<std::u16string>{u"alpha beta;gamma", u"delta\tepsilon", u"last"}));
    Reader words(text);
    EXPECT_EQ(words.Words(),
              (std::vector<std::u16string>{u"alpha", u"beta", u"gamma", u"delta", u"epsilon", u"last"}));
}

TEST(TextReader, ReadWordInLineStopsAtTheLineEnd) {
    Reader r("a b\r\nc d\n\ne");
    String w;
    std::vector<std::u16string> got;
    // ReadWordInLine stays in front of the line break until NextLine takes it. The blank third
    // line therefore gives a lone slash, and the fourth turn reaches e.
    for (int line = 0; line < 4; ++line) {
        while (r.reader.ReadWordInLine(w))
            got.push_back(S(w));
        got.push_back(u"/");
        r.reader.NextLine();
    }
    EXPECT_EQ(got, (std::vector<std::u16string>{u"a", u"b", u"/", u"c", u"d", u"/", u"/", u"e", u"/"}));
    EXPECT_FALSE(r.reader.ReadWordInLine(w));
    EXPECT_TRUE(w.IsEmpty());
}

TEST(TextReader, NextLineTakesOneBreak) {
    // A carriage return followed by a line feed is one break, but either alone is one too:
    // "\r\r\n" loses its first character and keeps "\r\n". Text without a break is skipped to its
    // end.
    struct Case {
        const char* text;
        const char16_t* after;
    } cases[] = {
        {"ab\r\ncd", u"cd"}, {"ab\rcd", u"cd"}, {"ab\ncd", u"cd"}, {"ab\n\ncd", u"\ncd"},
        {"ab\r\r\ncd", u"\r\ncd"}, {"abcd", u""},
    };
    for (auto& c : cases) {
        Reader r(c.text);
        r.reader.NextLine();
        String rest;
        r.reader.ReadRest(rest);
        EXPECT_EQ(S(rest), std::u16string(c.after)) << c.text;
    }
}

TEST(TextReader, OneLineFlagStopsAfterTheFirstLineFeed) {
    Reader r("a\n\nb");
    // With the flag the empty line is returned as an empty text. Without it, the second reader
    // runs over both line feeds and gives two lines.
    r.reader.SetOneLine(true);
    EXPECT_EQ(r.Lines(), (std::vector<std::u16string>{u"a", u"", u"b"}));
    Reader plain("a\n\nb");
    EXPECT_EQ(plain.Lines(), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(TextReader, AtEndAndSeparators) {
    Reader r("word ,;\r\n\t|");
    String w;
    EXPECT_FALSE(r.reader.AtEnd());
    ASSERT_TRUE(r.reader.ReadWord(w));
    // Separators and line breaks are still left here, so AtEnd tells whether there is more text,
    // not whether there are more bytes.
    EXPECT_TRUE(r.reader.AtEnd());
    EXPECT_FALSE(r.reader.ReadWord(w));

    Reader custom("a-b c");
    // The new set replaces the default one, so the space becomes an ordinary character and "b c"
    // stays whole.
    custom.reader.SetSeparators(u"-");
    EXPECT_EQ(custom.Words(), (std::vector<std::u16string>{u"a", u"b c"}));
    Reader wide(Utf16Bytes(u"x\u3001y", true));
    wide.reader.SetSeparators(u"\u3001");
    EXPECT_EQ(wide.Words(), (std::vector<std::u16string>{u"x", u"y"}));
}

TEST(TextReader, AnsiTextIsUtf8WithReplacement) {
    // A lone 0x80 is not valid UTF-8 and becomes one U+FFFD without losing the letters around it.
    // The four-byte sequence becomes two UTF-16 units.
    Reader r("caf\xC3\xA9 bad\x80" "byte \xF0\x9F\x98\x80");
    EXPECT_EQ(r.Words(), (std::vector<std::u16string>{u"caf\u00E9", u"bad\uFFFDbyte", u"\U0001F600"}));
}

TEST(TextReader, EmptyReader) {
    TextReader reader;
    // Filled beforehand to show that a failed read empties the string and does not leave old text
    // in it.
    String s = u"x";
    EXPECT_FALSE(reader.ReadLine(s));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(reader.ReadWord(s));
    EXPECT_FALSE(reader.ReadWordInLine(s));
    EXPECT_FALSE(reader.ReadRest(s));
    EXPECT_TRUE(reader.AtEnd());
    reader.NextLine();
    EXPECT_FALSE(reader.GetIniValue(u"a", u"b", s));
}

TEST(TextReader, GetIniValue) {
    const char* ini =
        "; settings\r\n"
        "port = 1\r\n"
        "[other]\r\n"
        "port=2\r\n"
        "  \r\n"
        "[net]\r\n"
        "   ; indented comment\r\n"
        "\"Quoted Key\"  = \"kept quotes\"\r\n"
        "'single'=x\r\n"
        "host name\t= example.org \r\n"
        "port = 80\r\n"
        "double===value=x\r\n"
        "[tail]\r\n"
        "after=1\r\n";
    // Section and key ignore case. Quotes are removed from a key but kept in a value, and spaces
    // around both are dropped. A run of equals signs counts as one separator, so
    // "double===value=x" gives "value=x". The port lines before the first header and under [other]
    // must not answer for [net].
    struct Case {
        const char16_t* section;
        const char16_t* key;
        bool found;
        const char16_t* value;
    } cases[] = {
        {u"Net", u"Port", true, u"80"},
        {u"NET", u"quoted key", true, u"\"kept quotes\""},
        {u"net", u"SINGLE", true, u"x"},
        {u"net", u"host name", true, u"example.org"},
        {u"net", u"double", true, u"value=x"},
        {u"other", u"port", true, u"2"},
        {u"net", u"after", false, u""},   // the next header ends the section
        {u"tail", u"after", true, u"1"},
        {u"missing", u"port", false, u""},
        {u"net", u"absent", false, u""},
    };
    // One reader serves every case, and [other] is asked for after the later [net], so the search
    // has to start from the beginning each time.
    Reader r(ini);
    r.reader.SetSeparators(u",");
    for (auto& c : cases) {
        // A failed lookup must clear this text, as the empty expected values below require.
        String value = u"stale";
        EXPECT_EQ(r.reader.GetIniValue(c.section, c.key, value), c.found);
        EXPECT_EQ(S(value), std::u16string(c.value));
    }
    EXPECT_EQ(S(String(r.reader.Separators())), u","); // the caller's separators are back
}

TEST(TextReader, GetIniValueEndsAtMalformedLines) {
    // A line in the section that cannot be split into key and value ends the search, so the port
    // after it is not found. That covers a missing equals sign, an open quote and text after the
    // closing quote. An empty section name is no such error, nor is a mark before the first
    // header.
    struct Case {
        const char* text;
        bool found;
    } cases[] = {
        {"[net]\nport = 80\n", true},
        {"[net]\nno equals sign\nport = 80\n", false},
        {"[net]\n\"open quote = 1\nport = 80\n", false},
        {"[net]\n\"closed\" x = 1\nport = 80\n", false},
        {"[net]\n\"closed\" = 1\nport = 80\n", true},
        {"\xEF\xBB\xBF[Net]\nPort=80", true},
        {"[net]", false},
        {"[]\n[net]\nport=80", true},
    };
    for (auto& c : cases) {
        Reader r(c.text);
        String value;
        EXPECT_EQ(r.reader.GetIniValue(u"Net", u"Port", value), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(S(value), u"80");
        }
    }
    // The same lookup on UTF-16 input, with a value that does not fit in one byte.
    Reader utf16(Utf16Bytes(u"[net]\r\nport = \u4E2D\r\n", true));
    String value;
    ASSERT_TRUE(utf16.reader.GetIniValue(u"net", u"port", value));
    EXPECT_EQ(S(value), u"\u4E2D");
}

TEST(TextReader, LoadTextFileReadsAFile) {
    char path[] = "/tmp/tivor-textreader-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "[net]\nport=8080\n";
    // Leaves out the closing zero of the literal, which would otherwise become part of the file.
    ASSERT_EQ(write(fd, text, sizeof(text) - 1), ssize_t(sizeof(text) - 1));
    close(fd);

    TextReader reader;
    String wide = Utf8ToString(path);
    ASSERT_TRUE(LoadTextFile(wide, reader));
    String value;
    EXPECT_TRUE(reader.GetIniValue(u"net", u"port", value));
    EXPECT_EQ(S(value), u"8080");
    unlink(path);

    // The file is gone, so loading fails, and the reader must not go on offering text from the
    // earlier load.
    EXPECT_FALSE(LoadTextFile(wide, reader));
    EXPECT_FALSE(reader.ReadLine(value));
}

} // namespace
