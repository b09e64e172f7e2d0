// Detached Ed25519 signatures: a 32-byte public key written as 64 hexadecimal digits, and a
// signature of exactly 64 bytes over the whole of a file's bytes.
#pragma once

#include "Common/String.h"

namespace Tivor {

inline constexpr _dword cSignatureBytes = 64;
inline constexpr _dword cPublicKeyBytes = 32;

// The 32 key bytes of a 64-digit hexadecimal text (either case); false for anything else.
bool ParsePublicKeyText(StringPtr text, _byte key[cPublicKeyBytes]);
// True only when the key text is valid, the signature has 64 bytes and it verifies over the bytes.
bool VerifyDetachedSignature(StringPtr publicKeyText, const void* bytes, _dword size, const void* signature,
                             _dword signatureSize);

} // namespace Tivor
