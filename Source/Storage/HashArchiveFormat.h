// On-disk layout of the hash archive (the game cache format). Every value here is part of the
// file format: files written by one build are read by every later one, so none of them may change.
#pragma once

#include "Common/Base.h"

#include <cstring>

namespace Tivor {

namespace HashFormat {

inline constexpr _dword cMagicPSH = 0x00485350; // 'P','S','H',0
inline constexpr _dword cMagicUSE = 0x00455355; // live entry
inline constexpr _dword cMagicDEL = 0x004C4544; // tombstone
inline constexpr _dword cMagicNOT = 0x00544F4E; // fresh vacant record
inline constexpr _dword cFormatNumber = 1;

inline constexpr _dword cHeaderSize = 40;       // magic, format, version, reserved[24], N
inline constexpr _dword cVersionOffset = 8;
inline constexpr _dword cReservedOffset = 12;
inline constexpr _dword cReservedSize = 24;
inline constexpr _dword cItemCountOffset = 36;
inline constexpr _dword cRecordSize = 72;
inline constexpr _dword cChunkHeaderSize = 16;
inline constexpr _dword cMinItems = 64;
inline constexpr _dword cMaxItems = 65536;
inline constexpr _dword cMaxNameBytes = 1024;   // names this long or longer never validate
inline constexpr _dword cBuckets = 397;

// The scramble constant K added to the record key, and the substitution table of the data-password
// key derivation. Chosen once for this engine; never change them.
inline constexpr _byte cRecordScrambleConstant = 0x5B;
inline constexpr _byte cPasswordTable[128] = {
    0xAD, 0xB9, 0x49, 0xC0, 0x75, 0x7A, 0x8F, 0xE4, 0x01, 0xA6, 0xF0, 0x52, 0xEF, 0x3E, 0x3C, 0x8B,
    0x43, 0xC4, 0x93, 0x0E, 0x77, 0x3F, 0x5A, 0x9C, 0x74, 0xA3, 0xA8, 0x41, 0x36, 0x90, 0x24, 0x23,
    0x91, 0x03, 0x00, 0x7B, 0xA9, 0x71, 0x55, 0xD6, 0x5C, 0xB7, 0xEB, 0xD3, 0x18, 0xBE, 0x16, 0x69,
    0x68, 0x3D, 0xD4, 0x7E, 0x8D, 0xB2, 0xDB, 0x2E, 0x83, 0x53, 0xCD, 0xCB, 0xB8, 0xB6, 0xF5, 0x86,
    0xB4, 0x0F, 0x27, 0x25, 0xBD, 0x19, 0x13, 0x80, 0x73, 0x89, 0xC7, 0x07, 0xE2, 0xD0, 0xAB, 0xFF,
    0xE9, 0x6C, 0x22, 0xF3, 0x59, 0x48, 0xE8, 0xAE, 0x9D, 0x17, 0xA1, 0xAF, 0x51, 0xAA, 0x29, 0xED,
    0xA0, 0x54, 0x81, 0x8E, 0xF2, 0x5D, 0xB3, 0xF8, 0xAC, 0xDD, 0x1E, 0x8A, 0x61, 0x7F, 0xB0, 0x62,
    0xE6, 0x15, 0xFB, 0xD1, 0xD2, 0x12, 0xD7, 0xE3, 0xEA, 0xCA, 0xCE, 0x34, 0x6F, 0x4A, 0x99, 0x5E,
};

// One item record as it is in memory (plain); on disk it is scrambled by position.
struct Record {
    _dword mMagic = 0;
    _dword mChunkOffset = 0;
    _dword mChunkLength = 0;
    _dword mDataOffset = 0;
    _dword mDataLength = 0;
    _dword mCompressed = 0;
    _dword mNameOffset = 0;
    _dword mNameLength = 0;
    _dword mNameKey = 0;
    _dword mHash1 = 0;
    _dword mHash2 = 0;
    _dword mHash3 = 0;
    _dword mReserved1 = 0;
    _dword mReserved2 = 0;
    _dword mStamp[4] = {0, 0, 0, 0};
};
static_assert(sizeof(Record) == cRecordSize, "item records are 72 bytes");

inline _dword ReadWord(const _byte* p) {
    return _dword(p[0]) | (_dword(p[1]) << 8) | (_dword(p[2]) << 16) | (_dword(p[3]) << 24);
}
inline void WriteWord(_byte* p, _dword v) {
    p[0] = _byte(v);
    p[1] = _byte(v >> 8);
    p[2] = _byte(v >> 16);
    p[3] = _byte(v >> 24);
}

// The one-byte key of the record at table offset 72 * index.
inline _byte RecordKey(_dword index) {
    _dword offset = index * cRecordSize;
    return _byte((offset & 0xFF) + ((offset >> 8) & 0xFF) + ((offset >> 16) & 0xFF) + ((offset >> 24) & 0xFF) +
                 cRecordScrambleConstant);
}

inline void EncodeRecord(const Record& record, _dword index, _byte* out) {
    _dword words[cRecordSize / 4];
    std::memcpy(words, &record, cRecordSize);
    for (_dword i = 0; i < cRecordSize / 4; ++i)
        WriteWord(out + i * 4, words[i]);
    _byte key = RecordKey(index);
    for (_dword i = 0; i < cRecordSize; ++i)
        out[i] ^= key;
}

inline Record DecodeRecord(const _byte* in, _dword index) {
    _byte plain[cRecordSize];
    _byte key = RecordKey(index);
    for (_dword i = 0; i < cRecordSize; ++i)
        plain[i] = in[i] ^ key;
    _dword words[cRecordSize / 4];
    for (_dword i = 0; i < cRecordSize / 4; ++i)
        words[i] = ReadWord(plain + i * 4);
    Record record;
    std::memcpy(&record, words, cRecordSize);
    return record;
}

} // namespace HashFormat

} // namespace Tivor
