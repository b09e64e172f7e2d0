// printf-style formatting of UTF-16 text with the results of the Windows wide printf family
// ("%s" and "%ls" both take a char16_t text), cut at 8191 units.
#pragma once

#include "Common/String.h"

#include <cstdarg>

namespace Tivor {

inline constexpr _dword cFormatBufferLength = 8192;

String Format(const char16_t* format, ...);
String FormatV(const char16_t* format, va_list arguments);
StringPtr FormatToBuffer(char16_t* buffer, _dword length, const char16_t* format, ...);
StringPtr FormatToBufferV(char16_t* buffer, _dword length, const char16_t* format, va_list arguments);

// wcstol base 10 / wcstoul base 16 semantics; "%.8x".
int ParseInt(StringPtr text);
_dword ParseHex(StringPtr text);
String HexText(_dword value);

} // namespace Tivor
