// UTF-16 text: StringPtr (a never-null view) and String (an owning buffer with exact growth).
#pragma once

#include "Common/Base.h"

namespace Tivor {

// Engine heap (Source/Common/Memory.cpp): null for 0 bytes or more than 0x7FFFFFFE bytes.
void* Allocate(size_t bytes);
// String::Release hands its block over here, and only when mCapacity shows that the string owns
// one; the shared empty literal must not be passed.
void Free(void* pointer);

// The shared empty literal: one zero unit in read-only data.
extern const char16_t cEmptyText[1];

// Queries over zero-terminated UTF-16 texts, shared by StringPtr and String.
namespace Text {
_dword Length(const char16_t* text);
// A result of 0 means equal, which is what Equals and the comparison operators test.
int Compare(const char16_t* a, const char16_t* b, bool caseSensitive);
bool StartsWith(const char16_t* text, const char16_t* prefix, bool caseSensitive);
bool StartsWith(const char16_t* text, char16_t character, bool caseSensitive);
int Search(const char16_t* text, char16_t character, bool caseSensitive);
int SearchReverse(const char16_t* text, char16_t character, bool caseSensitive);
// A negative result means that the pattern does not occur.
int Search(const char16_t* text, const char16_t* pattern, bool caseSensitive);
// Hash picks the bucket and orders its chains by this value, so equal texts have to give equal
// results.
_dword KeyHash(const char16_t* text);
_dword PolyHash(const char16_t* text);
_dword LaneHash(const char16_t* text);
// The three above in one pass over the text: an archive key takes all of them.
struct Hashes {
    _dword key, poly, lane;
};
Hashes AllHashes(const char16_t* text);

// Folds ASCII letters only: a (97) becomes A (65), while accented letters and other scripts stay
// as they are.
inline char16_t FoldUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
inline char16_t FoldLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
} // namespace Text

// This is a bare pointer that neither copies nor frees, so the text has to outlive it. No length
// is stored, and each call of Length measures the text again.
class StringPtr {
public:
    StringPtr() : mString(cEmptyText) {}
    // Null turns into the empty literal here, which lets the other methods read mString without a
    // check.
    StringPtr(const char16_t* text) : mString(text ? text : cEmptyText) {}

    operator const char16_t*() const { return mString; }
    const char16_t* Str() const { return mString; }
    char16_t operator[](_dword index) const { return mString[index]; }
    // The offset must not exceed Length(); at exactly that value the result is an empty text.
    StringPtr operator+(_dword offset) const { return StringPtr(mString + offset); }

    _dword Length() const { return Text::Length(mString); }
    // Counts the terminating zero as well: a text of 3 units gives (3 + 1) * 2 = 8 bytes.
    _dword SizeOfBytes() const { return (Length() + 1) * 2; }
    bool IsEmpty() const { return mString[0] == 0; }

    int Compare(StringPtr other, bool caseSensitive = true) const {
        return Text::Compare(mString, other.mString, caseSensitive);
    }
    bool Equals(StringPtr other, bool caseSensitive = true) const {
        return Compare(other, caseSensitive) == 0;
    }
    bool StartsWith(StringPtr prefix, bool caseSensitive = true) const {
        return Text::StartsWith(mString, prefix.mString, caseSensitive);
    }
    bool StartsWith(char16_t c, bool caseSensitive = true) const {
        return Text::StartsWith(mString, c, caseSensitive);
    }
    int Search(char16_t c, bool caseSensitive = true) const { return Text::Search(mString, c, caseSensitive); }
    int SearchReverse(char16_t c, bool caseSensitive = true) const {
        return Text::SearchReverse(mString, c, caseSensitive);
    }
    int Search(StringPtr text, bool caseSensitive = true) const {
        return Text::Search(mString, text.mString, caseSensitive);
    }
    _dword KeyHash() const { return Text::KeyHash(mString); }
    _dword PolyHash() const { return Text::PolyHash(mString); }
    _dword LaneHash() const { return Text::LaneHash(mString); }

private:
    const char16_t* mString;
};

// StringPtr also converts to const char16_t*, so == has to be declared for it if texts and not
// addresses are to be compared.
inline bool operator==(StringPtr a, StringPtr b) { return a.Compare(b) == 0; }
inline bool operator!=(StringPtr a, StringPtr b) { return a.Compare(b) != 0; }

// The capacity tells who owns the text: 0 means that mString is the shared read-only literal,
// which must be neither written nor freed, and any other value means a block that Release gives
// back. The length is stored, so Length does not walk the text, but after a direct write into the
// block it is stale until Resync.
class String {
public:
    String() : mString(const_cast<char16_t*>(cEmptyText)), mLength(0), mCapacity(0) {}
    // Delegates to String() first, so that Assign starts from the valid empty state and not from
    // unset fields.
    String(const char16_t* text, int count = -1) : String() { Assign(text, count); }
    String(StringPtr text, int count = -1) : String() { Assign(text.Str(), count); }
    String(const String& other) : String() { Assign(other.mString, int(other.mLength)); }
    String(String&& other) noexcept : mString(other.mString), mLength(other.mLength), mCapacity(other.mCapacity) {
        // The source falls back to the literal with capacity 0, so its destructor does not free
        // the block that now belongs to this string.
        other.mString = const_cast<char16_t*>(cEmptyText);
        other.mLength = other.mCapacity = 0;
    }
    ~String() { Release(); }

    String& operator=(const String& other) {
        if (this != &other)
            Assign(other.mString, int(other.mLength));
        return *this;
    }
    String& operator=(String&& other) noexcept {
        // On a move to itself, Release would free the block before it could be taken over.
        if (this != &other) {
            // The old block has to go before its pointer is overwritten, or it would leak.
            Release();
            mString = other.mString;
            mLength = other.mLength;
            mCapacity = other.mCapacity;
            other.mString = const_cast<char16_t*>(cEmptyText);
            other.mLength = other.mCapacity = 0;
        }
        return *this;
    }
    // A view carries no length, so -1 asks for the text up to its terminator.
    String& operator=(StringPtr text) { return Assign(text.Str(), -1); }
    String& operator=(const char16_t* text) { return Assign(text, -1); }

    // The view points into this string's buffer, so it can dangle once the string is changed or
    // destroyed. The same holds for a key obtained from KeyOf.
    operator StringPtr() const { return StringPtr(mString); }
    operator const char16_t*() const { return mString; }
    const char16_t* Str() const { return mString; }
    char16_t operator[](_dword index) const { return mString[index]; }

    _dword Length() const { return mLength; }
    _dword Capacity() const { return mCapacity; }
    _dword SizeOfBytes() const { return (mLength + 1) * 2; }
    bool IsEmpty() const { return mLength == 0; }

    // count -1 = up to the terminator; the length is measured to the first zero unit.
    String& Assign(const char16_t* text, int count = -1);
    // Append is an insertion at mLength and the += operators go through Append, so additions at
    // the end arrive here or in the overload for a single unit.
    String& Insert(_dword position, const char16_t* text, int count = -1);
    String& Insert(_dword position, char16_t character);
    String& Append(const char16_t* text, int count = -1) { return Insert(mLength, text, count); }
    String& Append(char16_t character) { return Insert(mLength, character); }
    String& Remove(_dword position, int count = -1);
    String& Replace(char16_t from, char16_t to, bool caseSensitive = true);
    String& Replace(StringPtr from, StringPtr to, bool caseSensitive = true);
    String& TrimLeft(char16_t character, bool caseSensitive = true);
    String& TrimRight(char16_t character, bool caseSensitive = true);
    String& TrimLeft(StringPtr set);
    String& TrimRight(StringPtr set);
    String& Trim(StringPtr set) { return TrimLeft(set).TrimRight(set); }
    String& Lowercase();
    String& Uppercase();
    String SubString(_dword start, int count = -1) const;

    // Direct access to the owned block, for converters writing in place.
    // Reserve makes room for count units (plus terminator) and keeps the text.
    char16_t* Reserve(_dword count);
    // Re-measures the length after a direct write into the block.
    void Resync();

    String& operator+=(StringPtr text) { return Append(text.Str()); }
    String& operator+=(const String& text) { return Append(text.mString, int(text.mLength)); }
    String& operator+=(char16_t c) { return Append(c); }
    // A plain pointer converts equally well to StringPtr and to String, so += with a literal would
    // be ambiguous without this exact overload.
    String& operator+=(const char16_t* text) { return Append(text); }

    int Compare(StringPtr other, bool caseSensitive = true) const {
        return Text::Compare(mString, other.Str(), caseSensitive);
    }
    bool Equals(StringPtr other, bool caseSensitive = true) const { return Compare(other, caseSensitive) == 0; }
    bool StartsWith(StringPtr prefix, bool caseSensitive = true) const {
        return Text::StartsWith(mString, prefix.Str(), caseSensitive);
    }
    bool StartsWith(char16_t c, bool caseSensitive = true) const {
        return Text::StartsWith(mString, c, caseSensitive);
    }
    int Search(char16_t c, bool caseSensitive = true) const { return Text::Search(mString, c, caseSensitive); }
    int SearchReverse(char16_t c, bool caseSensitive = true) const {
        return Text::SearchReverse(mString, c, caseSensitive);
    }
    int Search(StringPtr text, bool caseSensitive = true) const {
        return Text::Search(mString, text.Str(), caseSensitive);
    }
    // Uses the same function as StringPtr, so a Hash entry stored under a String is found with a
    // view of equal text.
    _dword KeyHash() const { return Text::KeyHash(mString); }
    _dword PolyHash() const { return Text::PolyHash(mString); }
    _dword LaneHash() const { return Text::LaneHash(mString); }

private:
    // The capacity test keeps the literal away from Free. Afterwards the string is a valid empty
    // one, so a second call frees nothing.
    void Release() {
        if (mCapacity != 0)
            Free(mString);
        mString = const_cast<char16_t*>(cEmptyText);
        mLength = mCapacity = 0;
    }

    char16_t* mString;
    _dword mLength;
    _dword mCapacity;
};

String operator+(const String& a, StringPtr b);
String operator+(StringPtr a, const String& b);
String operator+(const String& a, const String& b);
String operator+(const String& a, const char16_t* b);
String operator+(const char16_t* a, const String& b);
inline bool operator==(const String& a, const String& b) { return a.Compare(b) == 0; }
inline bool operator!=(const String& a, const String& b) { return a.Compare(b) != 0; }
inline bool operator==(const String& a, StringPtr b) { return a.Compare(b) == 0; }
inline bool operator!=(const String& a, StringPtr b) { return a.Compare(b) != 0; }
// Literals need this exact form for the same reason as in +=: String and StringPtr would fit them
// equally well.
inline bool operator==(const String& a, const char16_t* b) { return a.Compare(b) == 0; }
inline bool operator!=(const String& a, const char16_t* b) { return a.Compare(b) != 0; }

// The key that Hash tables use for a String value is the value itself.
inline StringPtr KeyOf(const String& value) { return value; }

} // namespace Tivor
