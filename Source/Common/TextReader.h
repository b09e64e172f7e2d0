// Reads a whole text file held in a ByteBuffer: encoding detection, lines, words and INI lookup.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"

namespace Tivor {

class TextReader {
public:
    enum : int { cUnknown = -1, cAnsi = 0, cUtf16 = 1, cUtf8 = 2 };

    TextReader() : mSeparators(u",;|\t ") {}

    // The file's bytes; fill them (Attach, or LoadTextFile of Platform/FileContent.h) before the
    // first read.
    ByteBuffer& Buffer() { return mBuffer; }
    // Takes the bytes (copied or not) and starts over.
    bool Attach(const void* data, _dword size, bool copy = true);
    // Takes over the buffer and starts over from its first byte.
    void Attach(ByteBuffer&& bytes);

    int Encoding();
    _dword MarkLength() { Encoding(); return mMarkLength; }

    bool ReadLine(String& line);
    bool ReadWord(String& word);
    bool ReadWordInLine(String& word);
    bool ReadRest(String& rest);
    bool AtEnd();
    void NextLine();
    // Back to the first character after the byte-order mark.
    void Rewind();

    void SetSeparators(StringPtr separators) { mSeparators = separators; }
    StringPtr Separators() const { return mSeparators; }
    // When set, skipping blank space stops after the first line feed.
    void SetOneLine(bool oneLine) { mOneLine = oneLine; }
    bool OneLine() const { return mOneLine; }

    // Looks the key up in the section (both without regard to case); the cursor starts over.
    bool GetIniValue(StringPtr section, StringPtr key, String& value);

private:
    // One character at a byte offset: code (-1 for bytes that give nothing) and its byte length.
    int CharacterAt(_dword offset, _dword* length);
    bool IsSeparator(int c) const { return c > 0 && c < 0x10000 && mSeparators.Search(char16_t(c)) >= 0; }
    // Skips separators, and line breaks too when lineBreaks is set.
    void Skip(bool lineBreaks);
    // Reads up to the next line break (and separator when words); false when nothing is there.
    bool ReadSpan(String& out, bool words);
    void Convert(_dword from, _dword to, String& out);
    _dword End();
    _dword Start(_dword& end);
    _dword Position() { return mBuffer.Offset(); }
    void MoveTo(_dword offset) { mBuffer.Seek(offset); }

    ByteBuffer mBuffer;
    int mEncoding = cUnknown;
    _dword mMarkLength = 0;
    bool mOneLine = false;
    String mSeparators;
};

} // namespace Tivor
