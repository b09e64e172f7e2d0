// Path and resource-name helpers over '\', '/' and ':' separators, and the text splitter.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"

namespace Tivor {

// Starts with "\\" (or, on this platform, any '\' or '/': a path from the root) or with a drive
// letter and ':'.
bool IsAbsolutePath(StringPtr path);
String GetFileName(StringPtr path, bool keepExtension = true, bool keepDirectory = false);
// The text before the last separator (last) or the first one; empty when there is none.
String GetDirectory(StringPtr path, bool last = true);
String GetExtension(StringPtr path);
String RemoveExtension(StringPtr path);
// '/' becomes '\', trailing '\' removed, a leading ".\" skipped.
String NormalisePath(StringPtr path);
// The canonical name of a resource: lower case, '\' separators, "." and ".." resolved; web
// addresses lose "http://" and have their separators turned into '#'.
String ResourceName(StringPtr name);
String JoinResourceName(StringPtr directory, StringPtr name);

// The separator of paths on disk.
#ifdef _WIN32
inline constexpr char16_t cPathSeparator = u'\\';
#else
inline constexpr char16_t cPathSeparator = u'/';
#endif
// directory, one separator, name: separators already ending directory or starting name are not
// doubled; an empty side gives the other one unchanged.
String JoinPath(StringPtr directory, StringPtr name);

// Cuts text at every character of division, trims each piece of the characters in trim and
// appends the pieces to out; returns the number appended.
_dword Split(StringPtr text, Array<String>& out, StringPtr division, StringPtr trim = StringPtr());

} // namespace Tivor
