// The engine's own UTF-8 codec (one to three bytes per UTF-16 unit, four-byte forms dropped) and
// the "ANSI" code page, which on Linux is standard UTF-8 with surrogate pairs.
#include "Common/StringEncoding.h"

#include <cstdint>
#include <cstring>

namespace Tivor {

namespace {

// Belongs to the ANSI codec only. The engine's codec skips bytes that cannot start a sequence and
// does not examine surrogates.
constexpr char16_t cReplacement = 0xFFFD;

// The line comes from the public function that was called, so the report points there and not at
// the shared helper.
void ReportNull(int line) {
    Assert(u"str != _null", TIVOR_WIDEN(__FILE__), line);
}

// Length of the input: up to count bytes/units or the first zero, whichever comes first.
template <typename T> _dword InputLength(const T* source, int count) {
    _dword n = 0;
    if (count < 0) {
        while (source[n])
            ++n;
    } else {
        // The bound is tested before the unit is read, so a counted input needs no terminator.
        while (n < _dword(count) && source[n])
            ++n;
    }
    return n;
}

// --- the engine's UTF-8 form ---

// Decodes into destination (when not null) at most limit units; returns units produced.
_dword DecodeEngineUtf8(const unsigned char* s, _dword n, char16_t* destination, _dword limit, bool* cut) {
    _dword out = 0;
    _dword i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time, when all eight fit the destination.
        if (n - i >= 8 && (destination == _null || limit - out >= 8)) {
            // The room test above cannot wrap, because out does not pass limit while there is a
            // destination. The copy below lets the eight bytes be read at any alignment.
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            // The mask picks the top bit of each byte, and all of them are clear only for eight
            // ASCII bytes. Otherwise one sequence is decoded below and the fast test is tried
            // again behind it.
            if ((word & 0x8080808080808080ull) == 0) {
                if (destination)
                    for (_dword k = 0; k < 8; ++k)
                        destination[out + k] = s[i + k];
                out += 8;
                i += 8;
                continue;
            }
        }
        unsigned char lead = s[i];
        char16_t unit;
        if (lead < 0x80) {
            unit = lead;
            i += 1;
        } else if ((lead & 0xE0) == 0xC0) {
            if (i + 1 >= n)
                break; // the sequence is cut by the end of the input: nothing more to decode
            // C3 A9 gives (3 << 6) | 0x29 = 0xE9. Only the low six bits of the second byte are
            // used, and its top bits are not tested.
            unit = char16_t(((lead & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if ((lead & 0xF0) == 0xE0) {
            if (i + 2 >= n)
                break;
            // The marker bits of the lead are shifted above bit 15 and fall away in the cast: E2
            // 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
            unit = char16_t((lead << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else {
            // Continuation bytes out of place and four-byte leads give nothing.
            i += 1;
            // A four-byte form comes this way four times, once for its lead and once for each byte
            // after it, and so disappears whole.
            continue;
        }
        if (destination) {
            // Tested only once a unit has been decoded, so leftover bytes that yield nothing do
            // not count as a cut.
            if (out >= limit) {
                if (cut)
                    *cut = true;
                break;
            }
            destination[out] = unit;
        }
        ++out;
    }
    return out;
}

inline _dword EngineUtf8Bytes(char16_t unit) {
    // A surrogate is encoded like any other unit of 0x800 or more, so a pair takes six bytes.
    // DecodeEngineUtf8 turns these back into the same two units.
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

_dword EncodeEngineUtf8(const char16_t* s, _dword n, char* destination, _dword limit, bool* cut) {
    _dword out = 0;
    for (_dword i = 0; i < n; ++i) {
        char16_t unit = s[i];
        _dword bytes = EngineUtf8Bytes(unit);
        if (destination) {
            // A unit is written whole or not at all, so the output does not end inside a sequence.
            if (out + bytes > limit) {
                if (cut)
                    *cut = true;
                break;
            }
            unsigned char* d = reinterpret_cast<unsigned char*>(destination + out);
            if (bytes == 1) {
                d[0] = static_cast<unsigned char>(unit);
            } else if (bytes == 2) {
                d[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
                d[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
            } else {
                d[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
                d[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
                d[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
            }
        }
        out += bytes;
    }
    return out;
}

// --- standard UTF-8 ("ANSI") ---

// Decodes one code point at s[i..n); invalid or cut sequences give U+FFFD for their maximal
// valid prefix (at least one byte), as Windows does for CP_UTF8.
char32_t DecodeStandard(const unsigned char* s, _dword n, _dword& i) {
    unsigned char lead = s[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    _dword need;
    char32_t cp;
    // The range allowed for the next byte. Some leads narrow it for the second byte, which is
    // enough to refuse overlong forms, surrogates and values above 0x10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        // With a smaller second byte the value would be below 0x800, which has a two-byte form.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        // F0 needs at least 0x90 to reach 0x10000, and F4 may go up to 0x8F to stay within
        // 0x10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        ++i;
        return cReplacement;
    }
    ++i;
    for (_dword k = 0; k < need; ++k) {
        if (i >= n)
            return cReplacement;
        unsigned char c = s[i];
        // The offending byte is not consumed, since it may start the next character: E2 82 41
        // gives U+FFFD and then 'A'.
        if (c < low || c > high)
            return cReplacement;
        // The narrowed range applies to the second byte only.
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    return cp;
}

_dword DecodeAnsi(const unsigned char* s, _dword n, char16_t* destination, _dword limit) {
    _dword out = 0;
    _dword i = 0;
    while (i < n) {
        char32_t cp = DecodeStandard(s, n, i);
        _dword units = cp >= 0x10000 ? 2 : 1;
        if (destination) {
            if (out + units > limit)
                break; // never split a pair
            if (units == 2) {
                // U+1F600 leaves 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving
                // the pair D83D DE00.
                cp -= 0x10000;
                destination[out] = char16_t(0xD800 + (cp >> 10));
                destination[out + 1] = char16_t(0xDC00 + (cp & 0x3FF));
            } else {
                destination[out] = char16_t(cp);
            }
        }
        out += units;
    }
    return out;
}

_dword EncodeAnsi(const char16_t* s, _dword n, char* destination, _dword limit) {
    _dword out = 0;
    for (_dword i = 0; i < n; ++i) {
        char32_t cp = s[i];
        // A high surrogate at the very end of the input has no partner to read and falls to the
        // branch below. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // The low half is used up as well.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = cReplacement; // a lone surrogate
        }
        _dword bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (destination) {
            // Stops between code points, and the caller gets no sign of the cut other than the
            // shorter result.
            if (out + bytes > limit)
                break;
            unsigned char* d = reinterpret_cast<unsigned char*>(destination + out);
            switch (bytes) {
            case 1: d[0] = static_cast<unsigned char>(cp); break;
            case 2:
                d[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
                d[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
            case 3:
                d[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
                d[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                d[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
            default:
                d[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
                d[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                d[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                d[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
            }
        }
        out += bytes;
    }
    return out;
}

// The four codecs under one signature: convert n input units into at most limit output units
// (only measure when destination is null) and return the units produced.
_dword EngineUtf8Decode(const char* s, _dword n, char16_t* destination, _dword limit, bool* cut) {
    return DecodeEngineUtf8(reinterpret_cast<const unsigned char*>(s), n, destination, limit, cut);
}
_dword EngineUtf8Encode(const char16_t* s, _dword n, char* destination, _dword limit, bool* cut) {
    return EncodeEngineUtf8(s, n, destination, limit, cut);
}
// The flag is unnamed because this codec does not report a cut; the public ANSI functions pass
// null for it.
_dword AnsiDecode(const char* s, _dword n, char16_t* destination, _dword limit, bool*) {
    return DecodeAnsi(reinterpret_cast<const unsigned char*>(s), n, destination, limit);
}
_dword AnsiEncode(const char16_t* s, _dword n, char* destination, _dword limit, bool*) {
    return EncodeAnsi(s, n, destination, limit);
}

template <typename In, typename Out> using Codec = _dword (*)(const In*, _dword, Out*, _dword, bool*);

// Into the caller's buffer: at most size - 1 units and the terminator.
template <typename In, typename Out>
_dword ConvertIntoBuffer(Codec<In, Out> codec, const In* source, int count, Out* destination, _dword size, bool* cut,
                         int line) {
    // Cleared before the early returns, so that the caller's flag has a definite value on each of
    // them.
    if (cut)
        *cut = false;
    if (source == _null) {
        ReportNull(line);
        // A null source still leaves the caller with a valid empty text.
        if (destination && size)
            destination[0] = 0;
        return 0;
    }
    if (destination == _null || size == 0)
        return 0;
    // One place is held back for the terminator, so written is at most size - 1. Encoding U+00E9
    // U+20AC into four bytes has a limit of 3: the first takes two, the second does not fit, and
    // the zero goes to index 2.
    _dword written = codec(source, InputLength(source, count), destination, size - 1, cut);
    destination[written] = 0;
    return written;
}

// Measures with a null destination, then converts into a block of exactly that size.
template <typename In, typename Out>
Out* ConvertAllocating(Codec<In, Out> codec, const In* source, int count, _dword* written, int line) {
    if (written)
        *written = 0;
    if (source == _null) {
        ReportNull(line);
        return _null;
    }
    _dword n = InputLength(source, count);
    // Measuring and converting run the same codec over the same n units, so the second pass fills
    // exactly what the first one counted.
    _dword units = codec(source, n, _null, 0, _null);
    // Comes from new[], so the caller must release it with delete[] and not with the engine's
    // Free.
    Out* result = new Out[units + 1];
    codec(source, n, result, units, _null);
    result[units] = 0;
    if (written)
        *written = units;
    return result;
}

String DecodeToString(Codec<char, char16_t> codec, const char* source, int count, int line) {
    String result;
    if (source == _null) {
        ReportNull(line);
        return result;
    }
    _dword n = InputLength(source, count);
    _dword units = codec(source, n, _null, 0, _null);
    // An empty result needs no block.
    if (units == 0)
        return result;
    // Reserve adds the place for the terminator itself, so the write to block[units] stays inside.
    char16_t* block = result.Reserve(units);
    if (!block)
        return result;
    codec(source, n, block, units, _null);
    block[units] = 0;
    // The units went straight into the block, and the String learns its new length only here.
    result.Resync();
    return result;
}

std::string EncodeToBytes(Codec<char16_t, char> codec, StringPtr text) {
    const char16_t* s = text;
    _dword n = text.Length();
    // The std::string keeps a terminator of its own, so only the text bytes are counted.
    std::string result(codec(s, n, _null, 0, _null), '\0');
    codec(s, n, result.data(), _dword(result.size()), _null);
    return result;
}

} // namespace

// --- into the caller's buffer ---

_dword Utf8ToWide(const char* source, int count, char16_t* destination, _dword size, bool* cut) {
    return ConvertIntoBuffer(EngineUtf8Decode, source, count, destination, size, cut, __LINE__);
}

_dword WideToUtf8(const char16_t* source, int count, char* destination, _dword size, bool* cut) {
    return ConvertIntoBuffer(EngineUtf8Encode, source, count, destination, size, cut, __LINE__);
}

_dword AnsiToWide(const char* source, int count, char16_t* destination, _dword size) {
    return ConvertIntoBuffer(AnsiDecode, source, count, destination, size, _null, __LINE__);
}

_dword WideToAnsi(const char16_t* source, int count, char* destination, _dword size) {
    return ConvertIntoBuffer(AnsiEncode, source, count, destination, size, _null, __LINE__);
}

// --- allocating forms: exactly the needed size plus the terminator ---

char16_t* Utf8ToWide(const char* source, int count, _dword* written) {
    return ConvertAllocating(EngineUtf8Decode, source, count, written, __LINE__);
}

char* WideToUtf8(const char16_t* source, int count, _dword* written) {
    return ConvertAllocating(EngineUtf8Encode, source, count, written, __LINE__);
}

char16_t* AnsiToWide(const char* source, int count, _dword* written) {
    return ConvertAllocating(AnsiDecode, source, count, written, __LINE__);
}

char* WideToAnsi(const char16_t* source, int count, _dword* written) {
    return ConvertAllocating(AnsiEncode, source, count, written, __LINE__);
}

// --- single characters, for readers that cut byte texts into words ---

int Utf8Character(const char* source, _dword count, _dword* length) {
    auto s = reinterpret_cast<const unsigned char*>(source);
    // Reads the first byte without looking at count, so the caller must have at least one byte
    // left.
    unsigned char lead = s[0];
    // 0 marks a byte that cannot start a sequence in the engine's form: a continuation byte or a
    // lead of F0 and above.
    _dword bytes = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (bytes == 0) {
        *length = 1;
        // One byte is reported as used, so a reader that steps by length moves on past the bad
        // byte.
        return -1;
    }
    if (bytes > count) {
        *length = count;
        // A sequence cut by the end uses up all that is left.
        return -1;
    }
    *length = bytes;
    char16_t unit = 0;
    DecodeEngineUtf8(s, bytes, &unit, 1, _null);
    // At most 0xFFFF, so a decoded unit cannot be mistaken for the -1 of a failure.
    return unit;
}

int AnsiCharacter(const char* source, _dword count, _dword* length) {
    _dword i = 0;
    // Needs at least one byte, like Utf8Character, but bad input gives U+FFFD instead of -1. The
    // result is a whole code point and may be above 0xFFFF.
    char32_t cp = DecodeStandard(reinterpret_cast<const unsigned char*>(source), count, i);
    *length = i;
    return int(cp);
}

// --- boundary helpers ---

String Utf8ToString(const char* source, int count) { return DecodeToString(EngineUtf8Decode, source, count, __LINE__); }

std::string StringToUtf8(StringPtr text) { return EncodeToBytes(EngineUtf8Encode, text); }

String AnsiToString(const char* source, int count) { return DecodeToString(AnsiDecode, source, count, __LINE__); }

// A surrogate pair takes four bytes here but six through StringToUtf8, and a lone surrogate
// becomes EF BF BD, so the two outputs must not be mixed.
std::string StringToAnsi(StringPtr text) { return EncodeToBytes(AnsiEncode, text); }

} // namespace Tivor
