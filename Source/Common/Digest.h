// The engine's MD5-based block digest, standard MD5, and their text form.
#pragma once

#include "Common/StreamFunction.h"
#include "Common/String.h"

namespace Tivor {

struct Digest {
    _dword A = 0, B = 0, C = 0, D = 0;
    bool operator==(const Digest& o) const { return A == o.A && B == o.B && C == o.C && D == o.D; }
    bool operator!=(const Digest& o) const { return !(*this == o); }
};

// total -1 = length.
Digest BlockDigest(const void* bytes, _dword length, _qword total = _qword(-1));
Digest BlockDigestContinue(const Digest& previous, const void* bytes, _dword length, _qword total);
Digest Md5Digest(const void* bytes, _dword length, _qword total = _qword(-1));
// The digests of exactly size bytes read from a stream in 64 KiB pieces; false (and four zero
// words) when it gives fewer bytes, or more: the source changed while being read. Files:
// Platform/FileContent.h.
bool BlockDigestOfStream(StreamFunction read, void* context, _qword size, Digest* digest);
bool Md5DigestOfStream(StreamFunction read, void* context, _qword size, Digest* digest);
String DigestText(const Digest& digest);   // "%.8x%.8x%.8x%.8x" of D, C, B, A
Digest ParseDigestText(StringPtr text);
// The usual MD5 text: the 16 bytes A, B, C, D (each little-endian) in that order.
String Md5Text(const Digest& digest);
void ScrambleWithDigest(void* bytes, _dword length, const Digest& key, _qword streamOffset);

} // namespace Tivor
