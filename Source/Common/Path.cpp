#include "Common/Path.h"

namespace Tivor {

namespace {

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The separator that ends the directory part: the last '\', else the last '/', else the last ':'.
int LastSeparator(StringPtr path) {
    int at = path.SearchReverse(u'\\');
    if (at < 0)
        at = path.SearchReverse(u'/');
    if (at < 0)
        at = path.SearchReverse(u':');
    return at;
}

int FirstSeparator(StringPtr path) {
    int at = path.Search(u'\\');
    if (at < 0)
        at = path.Search(u'/');
    if (at < 0)
        at = path.Search(u':');
    return at;
}

// The dot that starts the extension, or -1: only a dot inside the file name counts, so that
// "dir.old\file" has no extension.
int ExtensionDot(StringPtr path) {
    int dot = path.SearchReverse(u'.');
    return dot > LastSeparator(path) ? dot : -1;
}

} // namespace

bool IsAbsolutePath(StringPtr path) {
    if (path[0] == u'\\' || path[0] == u'/')
        return true;
    return IsLetter(path[0]) && path[1] == u':';
}

String GetFileName(StringPtr path, bool keepExtension, bool keepDirectory) {
    int start = keepDirectory ? 0 : LastSeparator(path) + 1;
    int dot = keepExtension ? -1 : ExtensionDot(path);
    int count = dot >= 0 ? dot - start : -1;
    return String(path + _dword(start), count);
}

String GetDirectory(StringPtr path, bool last) {
    int at = last ? LastSeparator(path) : FirstSeparator(path);
    if (at <= 0)
        return String();
    return String(path, at);
}

String GetExtension(StringPtr path) {
    int dot = ExtensionDot(path);
    if (dot < 0)
        return String();
    return String(path + _dword(dot + 1));
}

String RemoveExtension(StringPtr path) {
    int dot = ExtensionDot(path);
    if (dot == 0)
        return String();
    return String(path, dot);
}

String NormalisePath(StringPtr path) {
    const char16_t* text = path;
    if (text[0] == u'.' && (text[1] == u'\\' || text[1] == u'/'))
        text += 2;
    String result(text);
    result.Replace(u'/', u'\\');
    result.TrimRight(u'\\');
    return result;
}

String ResourceName(StringPtr name) {
    String lower(name);
    lower.Lowercase();

    if (lower.StartsWith(u"http://")) {
        String rest = lower.SubString(7);
        rest.Replace(u'\\', u'#');
        rest.Replace(u'/', u'#');
        rest.Replace(u':', u'#');
        return rest;
    }

    lower.Replace(u'/', u'\\');
    if (lower.StartsWith(u'.'))
        return lower;

    // Resolve "." and ".." components that end with a '\'.
    String result;
    const char16_t* p = lower;
    while (*p) {
        const char16_t* end = p;
        while (*end && *end != u'\\')
            ++end;
        _dword length = _dword(end - p);
        if (*end == 0) {
            result.Append(p, int(length)); // the last component stays as written
            break;
        }
        if (length == 1 && p[0] == u'.') {
            // ".\": dropped
        } else if (length == 2 && p[0] == u'.' && p[1] == u'.') {
            // "..\": removes the directory before it; never climbs above the start or a root.
            _dword stop = result.Length();
            if (stop > 0) {
                int previous = -1;
                for (int i = int(stop) - 2; i >= 0; --i)
                    if (result[_dword(i)] == u'\\') {
                        previous = i;
                        break;
                    }
                _dword from = _dword(previous + 1);
                _dword nameLength = stop - 1 - from;
                bool root = nameLength == 0 || (nameLength == 2 && result[from + 1] == u':');
                if (!root)
                    result.Remove(from, -1);
            }
        } else {
            result.Append(p, int(length + 1));
        }
        p = end + 1;
    }
    return result;
}

String JoinResourceName(StringPtr directory, StringPtr name) {
    if (IsAbsolutePath(name) || directory.IsEmpty() || directory == StringPtr(u"."))
        return ResourceName(name);
    String joined(directory);
    joined.Append(u'\\');
    joined.Append(name);
    return ResourceName(joined);
}

String JoinPath(StringPtr directory, StringPtr name) {
    if (directory.IsEmpty())
        return String(name);
    if (name.IsEmpty())
        return String(directory);
    auto separator = [](char16_t c) { return c == u'/' || c == u'\\'; };
    const char16_t* rest = name.Str();
    while (separator(*rest))
        ++rest;
    String joined(directory);
    if (!separator(joined[joined.Length() - 1]))
        joined.Append(cPathSeparator);
    joined.Append(rest);
    return joined;
}

_dword Split(StringPtr text, Array<String>& out, StringPtr division, StringPtr trim) {
    if (division.IsEmpty()) {
        Assert(u"division != L\"\"", TIVOR_WIDEN(__FILE__), __LINE__);
        return 0;
    }
    _dword appended = 0;
    const char16_t* piece = text;
    for (const char16_t* p = piece;; ++p) {
        bool atEnd = *p == 0;
        if (!atEnd && division.Search(*p) < 0)
            continue;
        String part(piece, int(p - piece));
        part.Trim(trim);
        // Every piece that a separator ends is kept; the piece after the last separator only when
        // something is left of it, or when it is the empty end of a text that ends with a
        // separator, or the whole of an empty text.
        if (!atEnd || !part.IsEmpty() || p == piece) {
            out.Append(std::move(part));
            ++appended;
        }
        if (atEnd)
            break;
        piece = p + 1;
    }
    return appended;
}

} // namespace Tivor
