// An Ed25519 key pair made by the test, so that the launcher's checks meet real signatures.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace TivorTest {

// Generates a new Ed25519 key on construction and frees it on destruction. PublicText gives the
// public half as text, and Sign gives the raw 64-byte signature of the given bytes made with the
// private half.
struct KeyPair {
    KeyPair() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~KeyPair() { EVP_PKEY_free(key); }
    std::string PublicText() const {
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &size);
        std::string text;
        static const char digits[] = "0123456789abcdef";
        for (unsigned char b : raw) {
            // High nibble first: byte 0x3f gives "3f", so 32 bytes become 64 lowercase digits.
            text.push_back(digits[b >> 4]);
            text.push_back(digits[b & 15]);
        }
        return text;
    }
    std::string Sign(const std::string& bytes) const {
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // The digest stays null because Ed25519 does its own hashing and signs in one call.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EVP_MD_CTX_free(context);
        return std::string(reinterpret_cast<char*>(signature), size);
    }
    EVP_PKEY* key = nullptr;
};

} // namespace TivorTest
