// Our own UTF-16 printf. wchar_t is 32-bit on Linux, so vswprintf cannot be used; this formatter
// parses the conversions itself and gives the results of the Windows wide printf family: "%s" and
// "%ls" take a char16_t text, "%hs"/"%S" a narrow (UTF-8) text, "%c" a UTF-16 unit, "%p" prints
// 16 upper-case hex digits. Numeric digits come from the C library's narrow snprintf, which agrees
// with the Windows runtime for every integer and finite floating-point conversion.
#include "Common/StringFormatter.h"

#include "Common/StringEncoding.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tivor {

namespace {

// Widths and precisions past this cannot change what fits in any buffer we format into, except
// for the rounding of very long fractions, which terminate well before this many digits.
constexpr int cFieldLimit = 16384;

// Appends units to the caller's buffer, dropping what does not fit before the terminator.
struct Output {
    char16_t* buffer;
    _dword capacity; // units available for text (length - 1)
    _dword length = 0;

    bool Full() const { return length >= capacity; }
    void Put(char16_t c) {
        if (length < capacity)
            buffer[length++] = c;
    }
    void Put(const char16_t* text, _dword count) {
        _dword room = capacity - length;
        if (count > room)
            count = room;
        std::memcpy(buffer + length, text, count * sizeof(char16_t));
        length += count;
    }
    void Fill(char16_t c, long long count) {
        for (; count > 0 && length < capacity; --count)
            buffer[length++] = c;
    }
    void PutNarrow(const char* text, _dword count) {
        // Digits, signs and letters from snprintf: ASCII only.
        _dword room = capacity - length;
        if (count > room)
            count = room;
        for (_dword i = 0; i < count; ++i)
            buffer[length++] = char16_t(static_cast<unsigned char>(text[i]));
    }
};

enum Flags : unsigned {
    cLeft = 1,
    cPlus = 2,
    cSpace = 4,
    cZero = 8,
    cAlternate = 16,
};

enum class Size { Default, Char, Short, Long, LongLong, LongDouble, Int32, Int64, SizeT, IntMax, PtrDiff, Wide };

struct Directive {
    unsigned flags = 0;
    int width = -1;     // -1: none
    int precision = -1; // -1: none
    Size size = Size::Default;
    char16_t conversion = 0;
};

// Runs one numeric conversion through snprintf with the flags, width and precision of the directive.
template <typename T> void PutNumber(Output& out, const Directive& directive, const char* lengthModifier, char conversion, T value) {
    char format[32];
    char* f = format;
    *f++ = '%';
    if (directive.flags & cLeft)
        *f++ = '-';
    if (directive.flags & cPlus)
        *f++ = '+';
    if (directive.flags & cSpace)
        *f++ = ' ';
    if (directive.flags & cZero)
        *f++ = '0';
    if (directive.flags & cAlternate)
        *f++ = '#';
    *f++ = '*';
    *f++ = '.';
    *f++ = '*';
    for (const char* m = lengthModifier; *m; ++m)
        *f++ = *m;
    *f++ = conversion;
    *f = 0;

    int width = directive.width < 0 ? 0 : directive.width;
    int precision = directive.precision; // negative precision means "none" to snprintf too

    char local[128];
    int needed = std::snprintf(local, sizeof(local), format, width, precision, value);
    if (needed < 0)
        return;
    if (needed < int(sizeof(local))) {
        out.PutNarrow(local, _dword(needed));
        return;
    }
    char* heap = static_cast<char*>(std::malloc(size_t(needed) + 1));
    if (!heap)
        return;
    std::snprintf(heap, size_t(needed) + 1, format, width, precision, value);
    out.PutNarrow(heap, _dword(needed));
    std::free(heap);
}

// Pads a text of count units to the field width ('0' pads with zeros, as the Windows runtime does).
void PutPadded(Output& out, const Directive& directive, const char16_t* text, _dword count) {
    long long pad = directive.width > int(count) ? directive.width - int(count) : 0;
    if (!(directive.flags & cLeft))
        out.Fill((directive.flags & cZero) ? u'0' : u' ', pad);
    out.Put(text, count);
    if (directive.flags & cLeft)
        out.Fill(u' ', pad);
}

void PutWideText(Output& out, const Directive& directive, const char16_t* text) {
    if (!text)
        text = u"(null)";
    _dword count = 0;
    // With a precision, never read past that many units (the text need not be terminated).
    if (directive.precision >= 0) {
        while (count < _dword(directive.precision) && text[count])
            ++count;
    } else {
        while (text[count])
            ++count;
    }
    PutPadded(out, directive, text, count);
}

void PutNarrowText(Output& out, const Directive& directive, const char* text) {
    if (!text)
        text = "(null)";
    int bytes = 0;
    if (directive.precision >= 0) {
        // The precision counts the source's bytes; a character cut at the end is dropped below.
        while (bytes < directive.precision && text[bytes])
            ++bytes;
    } else {
        bytes = int(std::strlen(text));
    }
    if (bytes == 0) {
        PutPadded(out, directive, u"", 0);
        return;
    }
    _dword written = 0;
    char16_t* wide = AnsiToWide(text, bytes, &written);
    if (!wide) {
        PutPadded(out, directive, u"", 0);
        return;
    }
    PutPadded(out, directive, wide, written);
    delete[] wide;
}

// Reads an integer argument of the directive's size; narrower sizes are truncated as printf does.
long long SignedArgument(const Directive& directive, va_list& arguments) {
    switch (directive.size) {
    case Size::Char: return static_cast<signed char>(va_arg(arguments, int));
    case Size::Short: return static_cast<short>(va_arg(arguments, int));
    case Size::Long: return va_arg(arguments, long);
    case Size::LongLong:
    case Size::Int64: return va_arg(arguments, long long);
    case Size::SizeT: return static_cast<long long>(va_arg(arguments, size_t));
    case Size::IntMax: return va_arg(arguments, intmax_t);
    case Size::PtrDiff: return va_arg(arguments, ptrdiff_t);
    default: return va_arg(arguments, int);
    }
}

unsigned long long UnsignedArgument(const Directive& directive, va_list& arguments) {
    switch (directive.size) {
    case Size::Char: return static_cast<unsigned char>(va_arg(arguments, unsigned int));
    case Size::Short: return static_cast<unsigned short>(va_arg(arguments, unsigned int));
    case Size::Long: return va_arg(arguments, unsigned long);
    case Size::LongLong:
    case Size::Int64: return va_arg(arguments, unsigned long long);
    case Size::SizeT: return va_arg(arguments, size_t);
    case Size::IntMax: return static_cast<unsigned long long>(va_arg(arguments, uintmax_t));
    case Size::PtrDiff: return static_cast<unsigned long long>(va_arg(arguments, ptrdiff_t));
    default: return va_arg(arguments, unsigned int);
    }
}

// Parses a field number ("*" or digits) at p; returns the value or -1 when none.
int ParseField(const char16_t*& p, va_list& arguments, bool* fromArgument) {
    *fromArgument = false;
    if (*p == u'*') {
        ++p;
        *fromArgument = true;
        return va_arg(arguments, int);
    }
    if (*p < u'0' || *p > u'9')
        return -1;
    long long value = 0;
    while (*p >= u'0' && *p <= u'9') {
        if (value < cFieldLimit)
            value = value * 10 + (*p - u'0');
        ++p;
    }
    return int(value > cFieldLimit ? cFieldLimit : value);
}

unsigned ParseFlags(const char16_t*& p) {
    unsigned flags = 0;
    for (;; ++p) {
        if (*p == u'-')
            flags |= cLeft;
        else if (*p == u'+')
            flags |= cPlus;
        else if (*p == u' ')
            flags |= cSpace;
        else if (*p == u'0')
            flags |= cZero;
        else if (*p == u'#')
            flags |= cAlternate;
        else
            return flags;
    }
}

// The width, then the precision after a '.'.
void ParseWidthAndPrecision(const char16_t*& p, va_list& arguments, Directive& directive) {
    bool fromArgument = false;
    directive.width = ParseField(p, arguments, &fromArgument);
    if (fromArgument && directive.width < 0) {
        // A negative "*" width means left adjustment.
        directive.flags |= cLeft;
        directive.width = directive.width == INT_MIN ? cFieldLimit : -directive.width;
    }
    if (directive.width > cFieldLimit)
        directive.width = cFieldLimit;
    if (*p != u'.')
        return;
    ++p;
    directive.precision = ParseField(p, arguments, &fromArgument);
    if (!fromArgument && directive.precision < 0)
        directive.precision = 0; // "%.f": precision 0
    if (directive.precision > cFieldLimit)
        directive.precision = cFieldLimit;
}

// The size prefix: h, hh, l, ll, L, w, z, j, t and the Windows I, I32, I64.
Size ParseSize(const char16_t*& p) {
    switch (*p) {
    case u'h':
        ++p;
        if (*p != u'h')
            return Size::Short;
        ++p;
        return Size::Char;
    case u'l':
        ++p;
        if (*p != u'l')
            return Size::Long;
        ++p;
        return Size::LongLong;
    case u'L': ++p; return Size::LongDouble;
    case u'w': ++p; return Size::Wide;
    case u'z': ++p; return Size::SizeT;
    case u'j': ++p; return Size::IntMax;
    case u't': ++p; return Size::PtrDiff;
    case u'I':
        if (p[1] == u'6' && p[2] == u'4') {
            p += 3;
            return Size::Int64;
        }
        if (p[1] == u'3' && p[2] == u'2') {
            p += 3;
            return Size::Int32;
        }
        ++p;
        return Size::SizeT;
    default: return Size::Default;
    }
}

// Everything after the '%' up to and including the conversion character.
Directive ParseDirective(const char16_t*& p, va_list& arguments) {
    Directive directive;
    directive.flags = ParseFlags(p);
    ParseWidthAndPrecision(p, arguments, directive);
    directive.size = ParseSize(p);
    directive.conversion = *p;
    if (*p)
        ++p;
    return directive;
}

// Whether a text or character conversion takes a narrow argument: in a wide format "%s"/"%c"
// are wide unless 'h' says otherwise, "%S"/"%C" narrow unless 'l' or 'w' say otherwise.
bool IsNarrow(const Directive& directive, char16_t upperCase) {
    if (directive.conversion == upperCase)
        return directive.size != Size::Long && directive.size != Size::Wide;
    return directive.size == Size::Short;
}

void PutCharacter(Output& out, const Directive& directive, va_list& arguments) {
    bool narrow = IsNarrow(directive, u'C');
    int value = va_arg(arguments, int);
    Directive field = directive;
    field.precision = -1;
    if (narrow) {
        char byte[2] = {char(value), 0};
        PutNarrowText(out, field, byte);
    } else {
        char16_t unit = char16_t(value);
        PutPadded(out, field, &unit, 1);
    }
}

void PutPointer(Output& out, const Directive& directive, va_list& arguments) {
    // Windows: the full pointer width in upper-case hex, no prefix.
    Directive pointer = directive;
    pointer.flags &= cLeft;
    pointer.precision = int(sizeof(void*) * 2);
    PutNumber(out, pointer, "ll", 'X', static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(arguments, void*))));
}

// One conversion; start..end is its text in the format, shown as written when it is unknown.
void PutConversion(Output& out, const Directive& directive, const char16_t* start, const char16_t* end,
                   va_list& arguments) {
    switch (directive.conversion) {
    case u'd':
    case u'i': PutNumber(out, directive, "ll", 'd', SignedArgument(directive, arguments)); break;
    case u'u': PutNumber(out, directive, "ll", 'u', UnsignedArgument(directive, arguments)); break;
    case u'x': PutNumber(out, directive, "ll", 'x', UnsignedArgument(directive, arguments)); break;
    case u'X': PutNumber(out, directive, "ll", 'X', UnsignedArgument(directive, arguments)); break;
    case u'o': PutNumber(out, directive, "ll", 'o', UnsignedArgument(directive, arguments)); break;
    case u'p': PutPointer(out, directive, arguments); break;
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        if (directive.size == Size::LongDouble)
            PutNumber(out, directive, "L", char(directive.conversion), va_arg(arguments, long double));
        else
            PutNumber(out, directive, "", char(directive.conversion), va_arg(arguments, double));
        break;
    case u'c':
    case u'C': PutCharacter(out, directive, arguments); break;
    case u's':
    case u'S':
        if (IsNarrow(directive, u'S'))
            PutNarrowText(out, directive, va_arg(arguments, const char*));
        else
            PutWideText(out, directive, va_arg(arguments, const char16_t*));
        break;
    case u'n':
        // Writing through an argument is disabled, as in the Windows runtime's default.
        (void)va_arg(arguments, void*);
        break;
    case u'%': out.Put(u'%'); break;
    default: out.Put(start, _dword(end - start)); break;
    }
}

_dword FormatInto(char16_t* buffer, _dword length, const char16_t* format, va_list& arguments) {
    Output out{buffer, length - 1};
    const char16_t* p = format;
    while (*p && !out.Full()) {
        if (*p != u'%') {
            const char16_t* run = p;
            while (*p && *p != u'%')
                ++p;
            out.Put(run, _dword(p - run));
            continue;
        }
        const char16_t* start = p++;
        Directive directive = ParseDirective(p, arguments);
        PutConversion(out, directive, start, p, arguments);
    }
    buffer[out.length] = 0;
    return out.length;
}

void ReportFormat(const char16_t* expression, int line) {
    Assert(expression, TIVOR_WIDEN(__FILE__), line);
}

} // namespace

String FormatV(const char16_t* format, va_list arguments) {
    if (format == _null) {
        ReportFormat(u"format != _null && arguments != _null", __LINE__);
        return String();
    }
    char16_t buffer[cFormatBufferLength];
    va_list copy;
    va_copy(copy, arguments);
    _dword length = FormatInto(buffer, cFormatBufferLength, format, copy);
    va_end(copy);
    return String(buffer, int(length));
}

String Format(const char16_t* format, ...) {
    if (format == _null) {
        ReportFormat(u"format != _null", __LINE__);
        return String();
    }
    char16_t buffer[cFormatBufferLength];
    va_list arguments;
    va_start(arguments, format);
    _dword length = FormatInto(buffer, cFormatBufferLength, format, arguments);
    va_end(arguments);
    return String(buffer, int(length));
}

StringPtr FormatToBufferV(char16_t* buffer, _dword length, const char16_t* format, va_list arguments) {
    if (buffer == _null || length == 0 || format == _null) {
        ReportFormat(u"buffer != _null && length != 0 && format != _null && arguments != _null", __LINE__);
        if (buffer != _null && length != 0)
            buffer[0] = 0;
        return StringPtr(buffer);
    }
    va_list copy;
    va_copy(copy, arguments);
    FormatInto(buffer, length, format, copy);
    va_end(copy);
    return StringPtr(buffer);
}

StringPtr FormatToBuffer(char16_t* buffer, _dword length, const char16_t* format, ...) {
    if (buffer == _null || length == 0 || format == _null) {
        ReportFormat(u"buffer != _null && length != 0 && format != _null", __LINE__);
        if (buffer != _null && length != 0)
            buffer[0] = 0;
        return StringPtr(buffer);
    }
    va_list arguments;
    va_start(arguments, format);
    FormatInto(buffer, length, format, arguments);
    va_end(arguments);
    return StringPtr(buffer);
}

int ParseInt(StringPtr text) {
    // wcstol base 10: leading white space, optional sign, digits; saturates on overflow.
    const char16_t* p = text;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r'))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    long long value = 0;
    bool overflow = false;
    while (*p >= u'0' && *p <= u'9') {
        if (!overflow) {
            value = value * 10 + (*p - u'0');
            if (value > 2147483648LL)
                overflow = true;
        }
        ++p;
    }
    if (negative)
        value = -value;
    if (overflow || value > INT_MAX)
        return negative ? INT_MIN : INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

_dword ParseHex(StringPtr text) {
    // wcstoul base 16: optional "0x", a '-' negates in unsigned arithmetic, saturates on overflow.
    const char16_t* p = text;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r'))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    };
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digit(p[2]) >= 0)
        p += 2;
    unsigned long long value = 0;
    bool overflow = false;
    for (int d; (d = digit(*p)) >= 0; ++p) {
        if (!overflow) {
            value = value * 16 + unsigned(d);
            if (value > 0xFFFFFFFFULL)
                overflow = true;
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    _dword result = _dword(value);
    return negative ? _dword(0u - result) : result;
}

String HexText(_dword value) {
    return Format(u"%.8x", value);
}

} // namespace Tivor
