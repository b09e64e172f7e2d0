// The engine's MD5-based block digest, standard MD5, and their text form.
#pragma once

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
Digest FileDigest(StringPtr path);
String DigestText(const Digest& digest);   // "%.8x%.8x%.8x%.8x" of D, C, B, A
Digest ParseDigestText(StringPtr text);
void ScrambleWithDigest(void* bytes, _dword length, const Digest& key, _qword streamOffset);

} // namespace Tivor
