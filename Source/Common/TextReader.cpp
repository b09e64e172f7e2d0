/*
 * Decodes a byte buffer on demand as UTF-16, UTF-8 or ANSI text and reads it by line, word,
 * remainder or INI key. The cursor is a byte offset, not a character index, and the encoding is
 * detected once per attached buffer, on first need. Reads take a corrected cursor from Start, step
 * through CharacterAt and let Convert build the String. A line or word read stops in front of its
 * line break, so the next read has to skip that break or NextLine has to step over it.
 */
#include "Common/TextReader.h"

#include "Common/StringEncoding.h"

#include <climits>
#include <cstring>
#include <utility>

namespace Tivor {

namespace {

constexpr const char16_t* cBlank = u" \t\r\n";

bool IsLineBreak(int c) { return c == u'\r' || c == u'\n'; }

} // namespace

// Forgetting the encoding forces a new detection for the new bytes; the separators and mOneLine
// carry over from the previous text.
void TextReader::Attach(ByteBuffer&& bytes) {
    mEncoding = cUnknown;
    mMarkLength = 0;
    mBuffer = std::move(bytes);
    mBuffer.Seek(0);
}

bool TextReader::Attach(const void* data, _dword size, bool copy) {
    mEncoding = cUnknown;
    mMarkLength = 0;
    return mBuffer.Attach(data, size, copy);
}

// Without a mark, a nonzero byte followed by zero is taken as UTF-16, so 41 00 is read as "A".
// Everything else, including an empty buffer, falls back to ANSI.
int TextReader::Encoding() {
    if (mEncoding != cUnknown)
        return mEncoding;
    const _byte* d = mBuffer.Data();
    _dword size = mBuffer.Size();
    mEncoding = cAnsi;
    mMarkLength = 0;
    if (size >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
        mEncoding = cUtf16;
        mMarkLength = 2;
    } else if (size > 2 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        mEncoding = cUtf8;
        mMarkLength = 3;
    } else if (size >= 2 && d[0] != 0 && d[1] == 0) {
        mEncoding = cUtf16;
    }
    // Moves forward only, so a cursor already past the mark keeps its place.
    if (Position() < mMarkLength)
        MoveTo(mMarkLength);
    return mEncoding;
}

_dword TextReader::End() {
    Encoding();
    _dword size = mBuffer.Size();
    // A UTF-16 file of an odd byte count: the last byte is no character.
    return mEncoding == cUtf16 ? size & ~1u : size;
}

// The offset must lie below End(), since the UTF-16 case reads two bytes unchecked. Units are
// little-endian, and a surrogate pair comes back as two separate characters.
int TextReader::CharacterAt(_dword offset, _dword* length) {
    const _byte* d = mBuffer.Data() + offset;
    _dword left = End() - offset;
    switch (mEncoding) {
    case cUtf16:
        *length = 2;
        return d[0] | (d[1] << 8);
    case cUtf8: return Utf8Character(reinterpret_cast<const char*>(d), left, length);
    default: return AnsiCharacter(reinterpret_cast<const char*>(d), left, length);
    }
}

void TextReader::Rewind() {
    Encoding();
    MoveTo(mMarkLength);
}

// Every read starts here: the cursor is put back inside [mark, end] on a character boundary.
_dword TextReader::Start(_dword& end) {
    end = End();
    _dword pos = Position();
    if (pos < mMarkLength)
        pos = mMarkLength;
    // An odd offset would pair the high byte of one unit with the low byte of the next. The mark
    // is 0 or 2 bytes here, so units start at even offsets.
    if (mEncoding == cUtf16 && (pos & 1))
        ++pos;
    return pos > end ? end : pos;
}

void TextReader::Skip(bool lineBreaks) {
    _dword end = 0;
    _dword pos = Start(end);
    while (pos < end) {
        _dword length = 0;
        int c = CharacterAt(pos, &length);
        if (IsSeparator(c) || (lineBreaks && c == u'\r')) {
            pos += length;
        } else if (lineBreaks && c == u'\n') {
            pos += length;
            // In one-line mode a single '\n' is consumed, which keeps blank lines visible:
            // "a\n\nb" reads as "a", "" and "b". Otherwise the run of breaks is skipped and the
            // result is "a", "b".
            if (mOneLine)
                break;
        } else {
            break;
        }
    }
    MoveTo(pos);
}

bool TextReader::ReadSpan(String& out, bool words) {
    _dword end = 0;
    _dword pos = Start(end);
    _dword from = pos;
    while (pos < end) {
        _dword length = 0;
        int c = CharacterAt(pos, &length);
        if (IsLineBreak(c) || (words && IsSeparator(c)))
            break;
        pos += length;
    }
    Convert(from, pos, out);
    MoveTo(pos);
    return true;
}

// Uses mEncoding directly, so detection must have run; callers ensure this through Start. Both
// offsets must be character boundaries.
void TextReader::Convert(_dword from, _dword to, String& out) {
    out.Assign(u"", 0);
    _dword bytes = to - from;
    if (bytes == 0)
        return;
    const _byte* d = mBuffer.Data() + from;
    if (mEncoding == cUtf16) {
        _dword units = bytes / 2;
        char16_t* block = out.Reserve(units);
        if (!block)
            return;
        std::memcpy(block, d, size_t(units) * 2);
        block[units] = 0;
        out.Resync();
        return;
    }
    // The converters take an int count and treat -1 as "up to the terminator", so a larger size
    // must not wrap to a negative number.
    int count = bytes > _dword(INT_MAX) ? INT_MAX : int(bytes);
    if (mEncoding == cUtf8)
        out = Utf8ToString(reinterpret_cast<const char*>(d), count);
    else
        out = AnsiToString(reinterpret_cast<const char*>(d), count);
}

bool TextReader::ReadLine(String& line) {
    Skip(true);
    if (Position() >= End()) {
        line.Assign(u"", 0);
        return false;
    }
    // Separators are skipped only in front of the line; inside it they are text.
    return ReadSpan(line, false);
}

bool TextReader::ReadWord(String& word) {
    Skip(true);
    if (Position() >= End()) {
        word.Assign(u"", 0);
        return false;
    }
    return ReadSpan(word, true);
}

// Returns false at a line break and leaves the cursor in front of it, so repeated calls stay on
// one line until NextLine is called.
bool TextReader::ReadWordInLine(String& word) {
    Skip(false);
    _dword pos = Position();
    _dword length = 0;
    if (pos >= End() || IsLineBreak(CharacterAt(pos, &length))) {
        word.Assign(u"", 0);
        return false;
    }
    return ReadSpan(word, true);
}

// Nothing is skipped first: separators and line breaks at the cursor become part of the text.
bool TextReader::ReadRest(String& rest) {
    _dword end = 0;
    _dword pos = Start(end);
    if (pos >= end) {
        rest.Assign(u"", 0);
        MoveTo(pos);
        return false;
    }
    Convert(pos, end, rest);
    MoveTo(end);
    return true;
}

bool TextReader::AtEnd() {
    _dword saved = Position();
    bool oneLine = mOneLine;
    // One-line mode would stop the skip at the first '\n' and report more text where only blank
    // lines remain.
    mOneLine = false;
    Skip(true);
    bool atEnd = Position() >= End();
    mOneLine = oneLine;
    MoveTo(saved);
    return atEnd;
}

void TextReader::NextLine() {
    _dword end = 0;
    _dword pos = Start(end);
    while (pos < end) {
        _dword length = 0;
        int c = CharacterAt(pos, &length);
        pos += length;
        if (c == u'\n')
            break;
        if (c == u'\r') {
            // "\r\n" counts as one break; a lone '\r' also ends the line.
            if (pos < end && CharacterAt(pos, &length) == u'\n')
                pos += length;
            break;
        }
    }
    MoveTo(pos);
}

bool TextReader::GetIniValue(StringPtr section, StringPtr key, String& value) {
    value.Assign(u"", 0);
    // Lines are split with no separators set, and the caller's are put back at the end. Exits from
    // the loop use break, not return, so that the restore is reached.
    String separators(std::move(mSeparators));
    mSeparators = String();
    Rewind();

    bool found = false;
    bool entered = false;
    String line;
    while (ReadLine(line)) {
        if (line.IsEmpty() || line.StartsWith(u';'))
            continue;
        line.Trim(cBlank);
        // A line of blanks or an indented comment is no key line either.
        if (line.IsEmpty() || line.StartsWith(u';'))
            continue;

        _dword length = line.Length();
        if (line[0] == u'[' && line[length - 1] == u']') {
            // The next header ends the search, so a later section of the same name is not
            // consulted.
            if (entered)
                break;
            String name = line.SubString(1, length >= 2 ? int(length - 2) : 0);
            entered = name.Equals(section, false);
            continue;
        }
        if (!entered)
            continue;

        String name;
        _dword equals;
        if (line[0] == u'"' || line[0] == u'\'') {
            int close = StringPtr(line.Str() + 1).Search(line[0]);
            if (close < 0)
                break;
            name = line.SubString(1, close);
            // The search began one unit in, so close + 2 is the index after the closing quote. For
            // "a b" = 1 with its quotes, close is 3 and equals starts at 5, then moves over the
            // blank to 6.
            equals = _dword(close) + 2;
            while (equals < length && (line[equals] == u' ' || line[equals] == u'\t'))
                ++equals;
            if (equals >= length || line[equals] != u'=')
                break;
        } else {
            int at = line.Search(u'=');
            // Inside the wanted section, a line without '=' ends the whole search with no value
            // found.
            if (at < 0)
                break;
            name = line.SubString(0, at);
            name.TrimRight(StringPtr(cBlank));
            equals = _dword(at);
        }
        if (!name.Equals(key, false))
            continue;

        // The substring still starts with '='. For "key = 5" it is "= 5", which trims down to "5".
        // The first matching key wins.
        value = line.SubString(equals);
        value.TrimLeft(u'=');
        value.Trim(cBlank);
        found = true;
        break;
    }

    mSeparators = std::move(separators);
    return found;
}

} // namespace Tivor
