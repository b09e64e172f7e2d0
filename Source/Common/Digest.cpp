/*
 * Computes two 128-bit digests on the MD5 compression function: standard MD5, and a block digest
 * that differs only in how it ends the data. For streams, DigestPieces feeds 64 KiB pieces into a
 * running state and hands the last one to Md5Run or BlockRun for the ending. The state starts from
 * InitialState unless BlockDigestContinue is given an earlier one. Digests can also be turned into
 * hex text, parsed from it, or used as an XOR key.
 */
#include "Common/Digest.h"


#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace Tivor {

namespace {

constexpr _dword cBlockSize = 64;
constexpr _dword cPiece = 64 * 1024;

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the steps below
// use 4 to 23.
inline _dword Rotate(_dword x, int n) { return (x << n) | (x >> (32 - n)); }

inline _dword LoadLE(const _byte* p) {
    return _dword(p[0]) | (_dword(p[1]) << 8) | (_dword(p[2]) << 16) | (_dword(p[3]) << 24);
}

// One step sets a to Rotate(a + f(b, c, d) + x + t, s) + b, modulo 2^32. The calls below shift the
// argument order, so the steps update a, d, c and b in turn. The macro expands to two statements,
// so it cannot be the unbraced body of an if or a loop.
#define TIVOR_MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);               \
    a = Rotate(a, s) + b;

// RFC 1321's auxiliary functions of the four rounds, under its names F, G, H and I.
inline _dword F(_dword x, _dword y, _dword z) { return z ^ (x & (y ^ z)); }
inline _dword G(_dword x, _dword y, _dword z) { return y ^ (z & (x ^ y)); }
inline _dword H(_dword x, _dword y, _dword z) { return x ^ y ^ z; }
inline _dword I(_dword x, _dword y, _dword z) { return y ^ (x | ~z); }

// The RFC 1321 compression function over whole 64-byte blocks.
void Transform(Digest& state, const _byte* data, size_t blocks) {
    // With zero blocks the state comes back unchanged, which BlockRun and Md5Run rely on for
    // inputs shorter than 64 bytes.
    _dword a = state.A, b = state.B, c = state.C, d = state.D;
    for (; blocks; --blocks, data += cBlockSize) {
        _dword x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE(data + i * 4);
        // The state before this block is added back after the 64 steps, which chains each block to
        // the ones before it.
        const _dword sa = a, sb = b, sc = c, sd = d;

        TIVOR_MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7)
        TIVOR_MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12)
        TIVOR_MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17)
        TIVOR_MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22)
        TIVOR_MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7)
        TIVOR_MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12)
        TIVOR_MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17)
        TIVOR_MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22)
        TIVOR_MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7)
        TIVOR_MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12)
        TIVOR_MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17)
        TIVOR_MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22)
        TIVOR_MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7)
        TIVOR_MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12)
        TIVOR_MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17)
        TIVOR_MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22)

        TIVOR_MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5)
        TIVOR_MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9)
        TIVOR_MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14)
        TIVOR_MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
        TIVOR_MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5)
        TIVOR_MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9)
        TIVOR_MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14)
        TIVOR_MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
        TIVOR_MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5)
        TIVOR_MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9)
        TIVOR_MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14)
        TIVOR_MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20)
        TIVOR_MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5)
        TIVOR_MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9)
        TIVOR_MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14)
        TIVOR_MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

        TIVOR_MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4)
        TIVOR_MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11)
        TIVOR_MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16)
        TIVOR_MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23)
        TIVOR_MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4)
        TIVOR_MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11)
        TIVOR_MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16)
        TIVOR_MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23)
        TIVOR_MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4)
        TIVOR_MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11)
        TIVOR_MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16)
        TIVOR_MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23)
        TIVOR_MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4)
        TIVOR_MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11)
        TIVOR_MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16)
        TIVOR_MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23)

        TIVOR_MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6)
        TIVOR_MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10)
        TIVOR_MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15)
        TIVOR_MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21)
        TIVOR_MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6)
        TIVOR_MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10)
        TIVOR_MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15)
        TIVOR_MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21)
        TIVOR_MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6)
        TIVOR_MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
        TIVOR_MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15)
        TIVOR_MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21)
        TIVOR_MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6)
        TIVOR_MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10)
        TIVOR_MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
        TIVOR_MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21)

        a += sa;
        b += sb;
        c += sc;
        d += sd;
    }
    state.A = a;
    state.B = b;
    state.C = c;
    state.D = d;
}

#undef TIVOR_MD5_STEP

Digest InitialState() {
    Digest state;
    state.A = 0x67452301;
    state.B = 0xefcdab89;
    state.C = 0x98badcfe;
    state.D = 0x10325476;
    return state;
}

// Stores the length in bits as eight little-endian bytes, modulo 2^64: a total of 3 gives 24, so
// the first byte is 0x18 and the rest are 0.
void StoreBitCount(_byte* where, _qword total) {
    _qword bits = total * 8;
    for (int i = 0; i < 8; ++i)
        where[i] = _byte(bits >> (8 * i));
}

// The engine's final-block rule: a full last block gets no padding at all, and a last block of
// exactly 56 bytes takes the bit count in place of the marker.
Digest BlockRun(Digest state, const _byte* data, _dword length, _qword total) {
    // Length 0 is excluded, so empty input still gets a final block with a marker. Since total
    // goes unused on this path, BlockDigestOfStream can pass 0 for every piece before the last.
    if (length != 0 && length % cBlockSize == 0) {
        Transform(state, data, length / cBlockSize);
        return state;
    }
    _dword whole = length / cBlockSize;
    Transform(state, data, whole);
    _dword rest = length - whole * cBlockSize;
    _byte block[cBlockSize * 2] = {};
    if (rest)
        std::memcpy(block, data + whole * cBlockSize, rest);
    if (rest <= 56) {
        if (rest < 56)
            block[rest] = 0x80;
        StoreBitCount(block + 56, total);
        Transform(state, block, 1);
    } else {
        // With 57 to 63 bytes left, the count no longer fits behind them and moves to the end of a
        // second block: 60 bytes left put the marker at 60 and the count at 120.
        block[rest] = 0x80;
        StoreBitCount(block + cBlockSize + 56, total);
        Transform(state, block, 2);
    }
    return state;
}

// RFC 1321: whole blocks, then the marker, zeros and the bit count.
Digest Md5Run(Digest state, const _byte* data, size_t length, _qword total) {
    size_t whole = length / cBlockSize;
    Transform(state, data, whole);
    size_t rest = length - whole * cBlockSize;
    _byte block[cBlockSize * 2] = {};
    if (rest)
        std::memcpy(block, data + whole * cBlockSize, rest);
    block[rest] = 0x80;
    // The marker and the count need 9 bytes behind the data: 55 left over exactly fill one block,
    // while 56 need a second. BlockRun stays within one block at 56 because it drops the marker.
    size_t blocks = rest < 56 ? 1 : 2;
    StoreBitCount(block + blocks * cBlockSize - 8, total);
    Transform(state, block, blocks);
    return state;
}

// Null counts as empty input whatever length says. The length is cleared through the reference, so
// callers must call this before they derive total from it.
const _byte* Bytes(const void* bytes, _dword& length) {
    static const _byte cNothing[1] = {0};
    if (bytes == _null) {
        length = 0;
        return cNothing;
    }
    return static_cast<const _byte*>(bytes);
}

// Reads size bytes in 64 KiB pieces; every piece but the last is a whole number of blocks.
template <typename Whole, typename Last>
bool DigestPieces(StreamFunction read, void* context, _qword size, Whole whole, Last last) {
    std::unique_ptr<_byte[]> piece(new (std::nothrow) _byte[cPiece]);
    if (!piece)
        return false;
    _qword done = 0;
    // The body runs at least once, so size 0 still reaches last with 0 bytes and gets its ending.
    // A size of 150000 calls whole twice with 65536 bytes and last with 18928; a size of exactly
    // 65536 goes to last alone.
    do {
        _qword left = size - done;
        _dword want = left < cPiece ? _dword(left) : cPiece;
        if (want && !ReadFully(read, context, piece.get(), want))
            return false;
        done += want;
        if (done == size)
            last(piece.get(), want, size);
        else
            whole(piece.get(), want);
    } while (done < size);
    // The source must not have grown under us: the digest covers exactly what was measured.
    _dword extra = 1;
    _byte probe;
    // A failed read counts as the end here, just like a read of 0 bytes; only a delivered byte
    // rejects the digest.
    if (read(context, &probe, &extra) && extra != 0)
        return false;
    return true;
}

_dword ParseHexGroup(const char16_t* text, size_t count) {
    // wcstoul base 16 over one group: blanks, a sign, an optional 0x, then digits up to the first
    // other character.
    size_t i = 0;
    while (i < count && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < count && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i + 1 < count && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        // The prefix is skipped only before a hex digit: "0x1F" gives 31, while "0xg" stops at the
        // x and gives 0.
        bool digitFollows = i + 2 < count && ((text[i + 2] >= u'0' && text[i + 2] <= u'9') ||
                                              (text[i + 2] >= u'a' && text[i + 2] <= u'f') ||
                                              (text[i + 2] >= u'A' && text[i + 2] <= u'F'));
        if (digitFollows)
            i += 2;
    }
    _dword value = 0;
    for (; i < count; ++i) {
        char16_t c = text[i];
        _dword digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = value * 16 + digit;
    }
    // A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF.
    return negative ? _dword(0) - value : value;
}

String AsciiString(const char* text) {
    char16_t wide[40];
    size_t i = 0;
    for (; text[i] && i < 39; ++i)
        wide[i] = char16_t(text[i]);
    wide[i] = 0;
    return String(wide);
}

} // namespace

Digest BlockDigest(const void* bytes, _dword length, _qword total) {
    return BlockDigestContinue(InitialState(), bytes, length, total);
}

Digest BlockDigestContinue(const Digest& previous, const void* bytes, _dword length, _qword total) {
    const _byte* data = Bytes(bytes, length);
    // The all-ones total means "not given" and stands for length. An explicit total can also count
    // bytes already digested into previous.
    if (total == _qword(-1))
        total = length;
    return BlockRun(previous, data, length, total);
}

Digest Md5Digest(const void* bytes, _dword length, _qword total) {
    const _byte* data = Bytes(bytes, length);
    if (total == _qword(-1))
        total = length;
    return Md5Run(InitialState(), data, length, total);
}

bool BlockDigestOfStream(StreamFunction read, void* context, _qword size, Digest* digest) {
    Digest state = InitialState();
    bool done = DigestPieces(
        read, context, size, [&](const _byte* piece, _dword count) { state = BlockRun(state, piece, count, 0); },
        [&](const _byte* piece, _dword count, _qword total) { state = BlockRun(state, piece, count, total); });
    // On failure the caller gets a default Digest, not the state of a partly read stream.
    if (digest)
        *digest = done ? state : Digest();
    return done;
}

bool Md5DigestOfStream(StreamFunction read, void* context, _qword size, Digest* digest) {
    Digest state = InitialState();
    // Earlier pieces go straight to Transform with no ending; the last one is padded with the full
    // stream size as its count.
    bool done = DigestPieces(
        read, context, size, [&](const _byte* piece, _dword count) { Transform(state, piece, count / cBlockSize); },
        [&](const _byte* piece, _dword count, _qword total) { state = Md5Run(state, piece, count, total); });
    if (digest)
        *digest = done ? state : Digest();
    return done;
}

String DigestText(const Digest& digest) {
    char text[40];
    // The words run from D to A, each with its highest digit first, so the initial state would
    // print as 1032547698badcfeefcdab8967452301.
    std::snprintf(text, sizeof(text), "%.8x%.8x%.8x%.8x", digest.D, digest.C, digest.B, digest.A);
    return AsciiString(text);
}

String Md5Text(const Digest& digest) {
    char text[40];
    const _dword words[4] = {digest.A, digest.B, digest.C, digest.D};
    // This is the usual MD5 notation, with the low byte of each word first: A = 0x67452301 prints
    // as 01234567. Each terminator is overwritten by the next pair, and the last one lands at
    // index 32.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            std::snprintf(text + w * 8 + b * 2, 3, "%.2x", unsigned((words[w] >> (8 * b)) & 0xFF));
    return AsciiString(text);
}

Digest ParseDigestText(StringPtr text) {
    Digest digest;
    _dword* words[4] = {&digest.A, &digest.B, &digest.C, &digest.D};
    _dword end = text.Length();
    // Groups of 8 are taken from the end and fill A first, which reverses DigestText but not
    // Md5Text. Twelve characters give A from the last 8 and B from the first 4, while C and D keep
    // their defaults. Anything before the last 32 characters is ignored.
    for (int w = 0; w < 4 && end > 0; ++w) {
        _dword start = end >= 8 ? end - 8 : 0;
        *words[w] = ParseHexGroup(text.Str() + start, end - start);
        end = start;
    }
    return digest;
}

// XOR undoes itself, so a second call with the same key and offset restores the data. streamOffset
// is the stream position of the first byte, which lets a stream be handled in pieces of any
// length.
void ScrambleWithDigest(void* bytes, _dword length, const Digest& key, _qword streamOffset) {
    if (bytes == _null)
        return;
    const _dword words[4] = {key.A, key.B, key.C, key.D};
    _byte* data = static_cast<_byte*>(bytes);
    for (_dword i = 0; i < length; ++i) {
        _qword o = streamOffset + i;
        // Of every 8 stream bytes the first 4 are changed and the other 4 left alone, and the key
        // words take turns, so the pattern repeats every 32 bytes. Offset 17 has inGroup 1 and
        // word index 2, so it is XORed with bits 8 to 15 of C.
        _dword inGroup = _dword(o & 7);
        if (inGroup < 4)
            data[i] ^= _byte(words[(o >> 3) & 3] >> (8 * inGroup));
    }
}

} // namespace Tivor
