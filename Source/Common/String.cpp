/*
 * Implements searching, comparing and hashing of zero-terminated UTF-16 text, and the String class
 * that edits such text in a block it owns. A capacity counts the terminator too, and a capacity of
 * zero means that there is no owned block to write to or free. Assign, Insert and Reserve fill a
 * new block before they let go of the old one, and leave the text as it was when Allocate gives
 * null.
 */
#include "Common/String.h"

#include <cstring>
#include <utility>

namespace Tivor {

const char16_t cEmptyText[1] = {0};

namespace Text {

_dword Length(const char16_t* text) {
    const char16_t* p = text;
    while (*p)
        ++p;
    return _dword(p - text);
}

// Orders by the numeric value of the units, not by any language's rules. A text that is the
// beginning of the other sorts first, because its terminator is the smaller unit.
int Compare(const char16_t* a, const char16_t* b, bool caseSensitive) {
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (!caseSensitive) {
            x = FoldLower(x);
            y = FoldLower(y);
        }
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

static bool Same(char16_t a, char16_t b, bool caseSensitive) {
    return caseSensitive ? a == b : FoldLower(a) == FoldLower(b);
}

bool StartsWith(const char16_t* text, const char16_t* prefix, bool caseSensitive) {
    // An empty prefix matches nothing, rather than everything.
    if (prefix[0] == 0)
        return false;
    for (; *prefix; ++prefix, ++text)
        if (*text == 0 || !Same(*text, *prefix, caseSensitive))
            return false;
    return true;
}

bool StartsWith(const char16_t* text, char16_t character, bool caseSensitive) {
    return character != 0 && Same(text[0], character, caseSensitive);
}

int Search(const char16_t* text, char16_t character, bool caseSensitive) {
    if (character == 0)
        return -1;
    for (const char16_t* p = text; *p; ++p)
        if (Same(*p, character, caseSensitive))
            return int(p - text);
    return -1;
}

int SearchReverse(const char16_t* text, char16_t character, bool caseSensitive) {
    if (character == 0)
        return -1;
    // The length is not known here, so the scan runs forward over the whole text and keeps the
    // last hit.
    int found = -1;
    for (const char16_t* p = text; *p; ++p)
        if (Same(*p, character, caseSensitive))
            found = int(p - text);
    return found;
}

int Search(const char16_t* text, const char16_t* pattern, bool caseSensitive) {
    if (pattern[0] == 0)
        return -1;
    for (const char16_t* p = text; *p; ++p) {
        const char16_t* a = p;
        const char16_t* b = pattern;
        while (*a && *b && Same(*a, *b, caseSensitive)) {
            ++a;
            ++b;
        }
        if (*b == 0)
            return int(p - text);
        // The text ended inside the pattern, and a later start would have even fewer units left,
        // so the search can stop.
        if (*a == 0)
            return -1;
    }
    return -1;
}

// Each hash as one step per folded character, so that the single hashes and the one-pass form
// share their arithmetic.
namespace {

struct KeyState {
    _dword h1 = 0x7FED7FED, h2 = 0xEEEEEEEE;
    // The order matters: h2 is built from the new h1. For a first character 'A' (0x41), h1 + h2
    // wraps to 0x6EDC6EDB and h1 becomes 0x6EDC6E9A.
    void Step(_dword c) {
        h1 = c ^ (h1 + h2);
        h2 = c + h1 + h2 + (h2 << 5) + 3;
    }
};

struct PolyState {
    _dword h = 0;
    // "AB" gives 65 * 31 + 66 = 2081; longer texts wrap at 32 bits.
    void Step(_dword c) { h = h * 31 + c; }
};

struct LaneState {
    _dword sums[4] = {0, 0, 0, 0};
    void Step(_dword i, _dword c) { sums[i % 4] += c & 0xFF; }
    // The sums are not cut to a byte before they are joined: a first lane of 300 (0x12C) also sets
    // the lowest bit of the second byte. Masking them would change the hash values.
    _dword Value() const { return sums[0] | (sums[1] << 8) | (sums[2] << 16) | (sums[3] << 24); }
};

} // namespace

_dword KeyHash(const char16_t* text) {
    KeyState key;
    for (; *text; ++text)
        key.Step(FoldUpper(*text));
    return key.h1;
}

_dword PolyHash(const char16_t* text) {
    PolyState poly;
    for (; *text; ++text)
        poly.Step(FoldUpper(*text));
    return poly.h;
}

_dword LaneHash(const char16_t* text) {
    LaneState lane;
    for (_dword i = 0; text[i]; ++i)
        lane.Step(i, FoldUpper(text[i]));
    return lane.Value();
}

Hashes AllHashes(const char16_t* text) {
    KeyState key;
    PolyState poly;
    LaneState lane;
    for (_dword i = 0; text[i]; ++i) {
        _dword c = FoldUpper(text[i]);
        key.Step(c);
        poly.Step(c);
        lane.Step(i, c);
    }
    return Hashes{key.h1, poly.h, lane.Value()};
}

} // namespace Text

static _dword CountOf(const char16_t* text, int count) {
    // Null counts as empty text, whatever count says.
    if (text == nullptr)
        return 0;
    return count < 0 ? Text::Length(text) : _dword(count);
}

String& String::Assign(const char16_t* text, int count) {
    _dword n = CountOf(text, count);
    if (n == 0) {
        Release();
        return *this;
    }
    if (mCapacity < n + 1) {
        // The source may live inside our own block: copy before freeing.
        char16_t* block = static_cast<char16_t*>(Allocate(size_t(n + 1) * 2));
        if (block == nullptr)
            return *this;
        std::memcpy(block, text, size_t(n) * 2);
        Release();
        mString = block;
        mCapacity = n + 1;
    } else {
        // The source may be a part of this same block, so the ranges can overlap.
        std::memmove(mString, text, size_t(n) * 2);
    }
    mString[n] = 0;
    // A counted source may contain a zero, and the length ends at the first one: five units "ab",
    // zero, "cd" give a length of 2.
    mLength = Text::Length(mString);
    return *this;
}

String& String::Insert(_dword position, const char16_t* text, int count) {
    // A position equal to the length appends; one beyond it changes nothing.
    if (position > mLength)
        return *this;
    _dword n = CountOf(text, count);
    if (n == 0)
        return *this;
    _dword newLength = mLength + n;
    if (mCapacity < newLength + 1) {
        char16_t* block = static_cast<char16_t*>(Allocate(size_t(newLength + 1) * 2));
        if (block == nullptr)
            return *this;
        std::memcpy(block, mString, size_t(position) * 2);
        std::memcpy(block + position, text, size_t(n) * 2);
        // The extra unit carries the terminator along: inserting at 1 in "abcde" moves five units,
        // "bcde" and the zero. The old block is freed only after this, so text may point into it.
        std::memcpy(block + position + n, mString + position, size_t(mLength - position + 1) * 2);
        if (mCapacity != 0)
            Free(mString);
        mString = block;
        mCapacity = newLength + 1;
    } else {
        // The inserted text may be part of this string: keep a copy when it overlaps.
        bool overlaps = text >= mString && text < mString + mCapacity;
        char16_t* copy = nullptr;
        if (overlaps) {
            copy = static_cast<char16_t*>(Allocate(size_t(n) * 2));
            if (copy == nullptr)
                return *this;
            // Opening the gap below would shift or overwrite the source before it is read.
            std::memcpy(copy, text, size_t(n) * 2);
            text = copy;
        }
        std::memmove(mString + position + n, mString + position, size_t(mLength - position + 1) * 2);
        std::memcpy(mString + position, text, size_t(n) * 2);
        // Null when nothing overlapped, which Free accepts.
        Free(copy);
    }
    mLength = newLength;
    return *this;
}

String& String::Insert(_dword position, char16_t character) {
    char16_t text[2] = {character, 0};
    return Insert(position, text, 1);
}

String& String::Remove(_dword position, int count) {
    // This also covers a String without a block: its length is 0, so the memmove is not reached.
    if (position >= mLength || count == 0)
        return *this;
    // A negative count, or one that runs past the end, removes everything from position on.
    _dword n = (count < 0 || position + _dword(count) > mLength) ? mLength - position : _dword(count);
    std::memmove(mString + position, mString + position + n, size_t(mLength - position - n + 1) * 2);
    mLength -= n;
    return *this;
}

String& String::Replace(char16_t from, char16_t to, bool caseSensitive) {
    if (mCapacity == 0)
        return *this;
    for (_dword i = 0; i < mLength; ++i)
        if (caseSensitive ? mString[i] == from : Text::FoldLower(mString[i]) == Text::FoldLower(from))
            mString[i] = to;
    // Replacing with a zero unit ends the text at the first hit, so the length is measured again.
    mLength = Text::Length(mString);
    return *this;
}

String& String::Replace(StringPtr from, StringPtr to, bool caseSensitive) {
    _dword fromLength = from.Length();
    _dword toLength = to.Length();
    if (fromLength == 0)
        return *this;
    // Keep our own copy of the replacement: it may point into this string.
    String replacement(to);
    _dword start = 0;
    while (start <= mLength) {
        int found = Text::Search(mString + start, from.Str(), caseSensitive);
        if (found < 0)
            break;
        _dword at = start + _dword(found);
        Remove(at, int(fromLength));
        Insert(at, replacement.Str(), int(toLength));
        // Goes on behind the replacement, so that inserted text is not searched. Replacing "a" by
        // "aa" in "aba" gives "aabaa" and ends.
        start = at + toLength;
    }
    return *this;
}

String& String::TrimLeft(char16_t character, bool caseSensitive) {
    _dword n = 0;
    while (n < mLength && (caseSensitive ? mString[n] == character
                                         : Text::FoldLower(mString[n]) == Text::FoldLower(character)))
        ++n;
    return Remove(0, int(n));
}

String& String::TrimRight(char16_t character, bool caseSensitive) {
    _dword n = mLength;
    while (n > 0 && (caseSensitive ? mString[n - 1] == character
                                   : Text::FoldLower(mString[n - 1]) == Text::FoldLower(character)))
        --n;
    // When there is nothing to trim, n equals the length and Remove returns at once.
    return Remove(n, -1);
}

String& String::TrimLeft(StringPtr set) {
    _dword n = 0;
    while (n < mLength && set.Search(mString[n]) >= 0)
        ++n;
    return Remove(0, int(n));
}

String& String::TrimRight(StringPtr set) {
    _dword n = mLength;
    while (n > 0 && set.Search(mString[n - 1]) >= 0)
        --n;
    return Remove(n, -1);
}

String& String::Lowercase() {
    for (_dword i = 0; i < mLength; ++i)
        mString[i] = Text::FoldLower(mString[i]);
    return *this;
}

String& String::Uppercase() {
    for (_dword i = 0; i < mLength; ++i)
        mString[i] = Text::FoldUpper(mString[i]);
    return *this;
}

String String::SubString(_dword start, int count) const {
    if (start >= mLength)
        return String();
    _dword rest = mLength - start;
    // Comparing count with the rest, instead of adding it to start, avoids an overflow.
    _dword n = (count < 0 || _dword(count) > rest) ? rest : _dword(count);
    return String(mString + start, int(n));
}

// Makes room for count units and the terminator, keeping the present text. A caller that then
// writes into the returned block must call Resync, because the length is not updated here.
char16_t* String::Reserve(_dword count) {
    if (mCapacity < count + 1) {
        char16_t* block = static_cast<char16_t*>(Allocate(size_t(count + 1) * 2));
        if (block == nullptr)
            return nullptr;
        std::memcpy(block, mString, size_t(mLength + 1) * 2);
        if (mCapacity != 0)
            Free(mString);
        mString = block;
        mCapacity = count + 1;
    }
    return mString;
}

void String::Resync() {
    if (mCapacity == 0)
        return;
    // Forces a terminator into the last place, so that the measuring below ends inside the block
    // even if the writer left none.
    mString[mCapacity - 1] = 0;
    mLength = Text::Length(mString);
}

String operator+(const String& a, StringPtr b) {
    String result(a);
    // The returned expression is not a plain local name, so the move has to be asked for.
    return std::move(result.Append(b.Str()));
}
String operator+(StringPtr a, const String& b) {
    String result(a);
    return std::move(result.Append(b.Str(), int(b.Length())));
}
String operator+(const String& a, const String& b) { return a + StringPtr(b.Str()); }
String operator+(const String& a, const char16_t* b) { return a + StringPtr(b); }
String operator+(const char16_t* a, const String& b) { return StringPtr(a) + b; }

} // namespace Tivor
