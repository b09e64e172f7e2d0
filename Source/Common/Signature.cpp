/*
 * Checks an Ed25519 signature over bytes in memory through OpenSSL's EVP interface. The key text
 * is parsed into raw bytes, which become a key object for one single-call verification. A failure
 * on the way, from bad key text to a failed allocation, gives the same false as a wrong signature.
 */
#include "Common/Signature.h"

#include <openssl/evp.h>

namespace Tivor {

namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

bool ParsePublicKeyText(StringPtr text, _byte key[cPublicKeyBytes]) {
    const char16_t* p = text.Str();
    for (_dword i = 0; i < cPublicKeyBytes; ++i) {
        int high = p[2 * i] != 0 ? HexValue(p[2 * i]) : -1;
        // The low digit is read only after a good high one, so a short text is not read past its
        // terminator.
        int low = high >= 0 && p[2 * i + 1] != 0 ? HexValue(p[2 * i + 1]) : -1;
        if (low < 0)
            return false;
        key[i] = _byte(high * 16 + low);
    }
    return p[2 * cPublicKeyBytes] == 0;
}

bool VerifyDetachedSignature(StringPtr publicKeyText, const void* bytes, _dword size, const void* signature,
                             _dword signatureSize) {
    _byte key[cPublicKeyBytes];
    if (!ParsePublicKeyText(publicKeyText, key) || signature == nullptr || signatureSize != cSignatureBytes ||
        (bytes == nullptr && size != 0))
        return false;
    EVP_PKEY* publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, cPublicKeyBytes);
    if (publicKey == nullptr)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Gives an empty message a valid address.
    static const _byte cNothing = 0;
    // Ed25519 does its own hashing, so no digest is named here.
    bool verified = context != nullptr && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1 &&
                    EVP_DigestVerify(context, static_cast<const unsigned char*>(signature), signatureSize,
                                     bytes != nullptr ? static_cast<const unsigned char*>(bytes) : &cNothing,
                                     size) == 1;
    // Both free calls accept null, so a failed context needs no separate path.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(publicKey);
    return verified;
}

} // namespace Tivor
