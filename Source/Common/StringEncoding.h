// Conversions between UTF-16, the engine's UTF-8 form and the "ANSI" code page (UTF-8 with real
// surrogate pairs on Linux).
#pragma once

#include "Common/String.h"

#include <string>

namespace Tivor {

// Each writes at most size - 1 units plus a terminator into destination and returns the units
// written (terminator excluded); count -1 reads up to the terminator. cut (optional) reports output
// that did not fit.
_dword Utf8ToWide(const char* source, int count, char16_t* destination, _dword size, bool* cut = nullptr);
_dword WideToUtf8(const char16_t* source, int count, char* destination, _dword size, bool* cut = nullptr);
_dword AnsiToWide(const char* source, int count, char16_t* destination, _dword size);
_dword WideToAnsi(const char16_t* source, int count, char* destination, _dword size);

// Allocating forms: a block of exactly the needed size plus terminator (delete[] to free).
char16_t* Utf8ToWide(const char* source, int count = -1, _dword* written = nullptr);
char* WideToUtf8(const char16_t* source, int count = -1, _dword* written = nullptr);
char16_t* AnsiToWide(const char* source, int count = -1, _dword* written = nullptr);
char* WideToAnsi(const char16_t* source, int count = -1, _dword* written = nullptr);

// Convenience forms for code at the system boundary.
String Utf8ToString(const char* source, int count = -1);
std::string StringToUtf8(StringPtr text);
String AnsiToString(const char* source, int count = -1);
std::string StringToAnsi(StringPtr text); // file names for narrow system calls

// One character of a byte text of count bytes (count > 0): its code and, in length, the bytes it
// spans. The engine form gives -1 for bytes that decode to nothing (stray continuation bytes,
// four-byte leads, a sequence cut by the end); the ANSI form gives U+FFFD for invalid bytes.
int Utf8Character(const char* source, _dword count, _dword* length);
int AnsiCharacter(const char* source, _dword count, _dword* length);

} // namespace Tivor
