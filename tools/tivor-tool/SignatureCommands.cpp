// keygen, sign and verify: the operator's Ed25519 key pair and the detached signatures
// ("FILE.sig", 64 bytes) that a launcher with the public key demands of downloaded programs.
#include "Command.h"

#include "Common/ByteBuffer.h"
#include "Common/Signature.h"
#include "Common/StringEncoding.h"
#include "Platform/File.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TivorTool {
namespace {

// Makes an Ed25519 key pair, signs files with it and checks the signatures. RunKeygen writes
// PREFIX.key and PREFIX.pub; RunSign loads the private key once and SignFile writes FILE.sig for
// each file; RunVerify takes the public key as text or from a file and checks each FILE against
// its FILE.sig. All three split their arguments with ParseOption first and return its status when
// it fails. OpenSSL objects are held as raw pointers and have to be freed by hand.
int RunKeygen(const std::vector<std::string>& arguments);
int RunSign(const std::vector<std::string>& arguments);
int RunVerify(const std::vector<std::string>& arguments);

const Command cKeygen = {
    "keygen", "make an Ed25519 key pair for signing launcher updates",
    "usage: tivor-tool keygen [--out PREFIX]\n\n"
    "Writes the private key to PREFIX.key (PEM, readable by its owner only) and the public key\n"
    "as 64 hexadecimal digits to PREFIX.pub, and prints the public key. PREFIX defaults to\n"
    "'tivor-update'. An existing PREFIX.key is never overwritten. The public key goes into the\n"
    "launcher (the script's updateKey, or TIVOR_UPDATE_KEY when building); keep the private key\n"
    "off the download servers.\n",
    RunKeygen};

const Command cSign = {
    "sign", "write the detached signature FILE.sig of each file",
    "usage: tivor-tool sign --key KEYFILE FILE...\n\n"
    "Signs the whole of each FILE with the private key from KEYFILE (as made by keygen) and\n"
    "writes the 64-byte Ed25519 signature to FILE.sig, which the operator publishes beside FILE.\n",
    RunSign};

const Command cVerify = {
    "verify", "check FILE.sig against a public key",
    "usage: tivor-tool verify --public KEY FILE...\n\n"
    "KEY is the 64-digit public key or a file holding it (PREFIX.pub). Prints 'OK  FILE' for\n"
    "each file whose FILE.sig verifies; any other file is reported and gives exit code 1.\n",
    RunVerify};

// "--name VALUE" or "--name=VALUE" once, the rest as file names.
bool ParseOption(const Command& command, const std::vector<std::string>& arguments, const std::string& name,
                 std::string& value, std::vector<std::string>& files, int& status) {
    // status is set only on failure, where the caller returns it as the exit code. A later
    // occurrence of the option replaces the earlier value.
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == name) {
            if (i + 1 >= arguments.size()) {
                status = UsageError(command, name + " needs a value");
                return false;
            }
            value = arguments[++i];
        } else if (!optionsEnded && argument.rfind(name + "=", 0) == 0) {
            // With the name "--key", "--key=a.pem" skips six characters and gives "a.pem".
            value = argument.substr(name.size() + 1);
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            status = UsageError(command, "unknown option '" + argument + "'");
            return false;
        } else {
            files.push_back(argument);
        }
    }
    return true;
}

std::string HexText(const unsigned char* bytes, size_t count) {
    static const char cDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // High half first: the byte 0xAF becomes "af", so the text is twice as long as count.
        text.push_back(cDigits[bytes[i] >> 4]);
        text.push_back(cDigits[bytes[i] & 15]);
    }
    return text;
}

bool WriteNew(const std::string& path, const std::string& bytes, mode_t mode) {
    // O_EXCL makes the call fail when the path exists, so an existing file is neither truncated
    // nor, further down, unlinked.
    int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (handle < 0)
        return false;
    // A short write counts as failure, and fsync reports errors that appear only when the data
    // goes to the disk.
    bool ok = ::write(handle, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(handle) == 0;
    // close stands first so that it runs even when ok is already false.
    ok = ::close(handle) == 0 && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

int RunKeygen(const std::vector<std::string>& arguments) {
    std::string prefix = "tivor-update";
    std::vector<std::string> rest;
    int status = 0;
    if (!ParseOption(cKeygen, arguments, "--out", prefix, rest, status))
        return status;
    if (!rest.empty())
        return UsageError(cKeygen, "unexpected argument '" + rest[0] + "'");
    if (prefix.empty())
        return UsageError(cKeygen, "--out needs a value");
    std::string keyPath = prefix + ".key", publicPath = prefix + ".pub";
    // Either file is enough to stop, before a key is made. WriteNew still refuses a file that
    // appears after this check.
    if (::access(keyPath.c_str(), F_OK) == 0 || ::access(publicPath.c_str(), F_OK) == 0) {
        PrintError("keygen: '" + keyPath + "' or '" + publicPath + "' exists already");
        return cExitFailure;
    }
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    unsigned char publicKey[Tivor::cPublicKeyBytes];
    size_t publicSize = sizeof publicKey;
    std::string pem;
    // pem stays empty when a step here fails, and that is the single test made after the clean-up.
    if (key != nullptr && EVP_PKEY_get_raw_public_key(key, publicKey, &publicSize) == 1) {
        BIO* memory = BIO_new(BIO_s_mem());
        // The null cipher leaves the PEM unencrypted, so access depends on the mode given to
        // WriteNew below.
        if (memory != nullptr && PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
            char* data = nullptr;
            long size = BIO_get_mem_data(memory, &data);
            // data points into the BIO's own memory, so it has to be copied before BIO_free.
            pem.assign(data, size_t(size));
        }
        BIO_free(memory);
    }
    EVP_PKEY_free(key);
    if (pem.empty()) {
        PrintError("keygen: the key could not be made");
        return cExitFailure;
    }
    std::string publicText = HexText(publicKey, publicSize);
    if (!WriteNew(keyPath, pem, S_IRUSR | S_IWUSR)) {
        PrintError("keygen: cannot write '" + keyPath + "'");
        return cExitFailure;
    }
    // Without its public half the new private key is removed again, so that a failed run leaves no
    // half pair to stop the next one at the existence check.
    if (!WriteNew(publicPath, publicText + "\n", S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH)) {
        ::unlink(keyPath.c_str());
        PrintError("keygen: cannot write '" + publicPath + "'");
        return cExitFailure;
    }
    std::printf("%s\n", publicText.c_str());
    return 0;
}

// Returns null for an unreadable file, for one without a private key in PEM and for a key of
// another type; otherwise the caller owns the key and frees it with EVP_PKEY_free.
EVP_PKEY* ReadPrivateKey(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (key != nullptr && EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

bool SignFile(EVP_PKEY* key, const std::string& name) {
    Tivor::ByteBuffer bytes;
    if (!Tivor::LoadFile(ToPath(name), bytes)) {
        PrintError("sign: cannot read '" + name + "'");
        return false;
    }
    unsigned char signature[Tivor::cSignatureBytes];
    size_t size = sizeof signature;
    // Gives EVP_DigestSign a valid pointer when the buffer of an empty file has none; the length
    // is then 0.
    static const unsigned char cNothing = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The digest argument is null because Ed25519 does its own hashing, and the one-shot call
    // needs the whole file in memory. size goes in as the room in signature and comes back as the
    // length written.
    bool signedOk = context != nullptr && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestSign(context, signature, &size, bytes.Data() != nullptr ? bytes.Data() : &cNothing,
                                   bytes.Size()) == 1 &&
                    size == sizeof signature;
    EVP_MD_CTX_free(context);
    if (!signedOk) {
        PrintError("sign: cannot sign '" + name + "'");
        return false;
    }
    Tivor::String temporary = TemporaryBeside(name + ".sig");
    if (!Tivor::SaveFile(temporary, signature, Tivor::_dword(size)) || !CommitFile(temporary, name + ".sig")) {
        DiscardTemporary(temporary);
        PrintError("sign: cannot write '" + name + ".sig'");
        return false;
    }
    std::printf("%s.sig\n", name.c_str());
    return true;
}

int RunSign(const std::vector<std::string>& arguments) {
    std::string keyPath;
    std::vector<std::string> files;
    int status = 0;
    if (!ParseOption(cSign, arguments, "--key", keyPath, files, status))
        return status;
    if (keyPath.empty())
        return UsageError(cSign, "--key KEYFILE is needed");
    if (files.empty())
        return UsageError(cSign, "no file given");
    EVP_PKEY* key = ReadPrivateKey(keyPath);
    if (key == nullptr) {
        PrintError("sign: '" + keyPath + "' holds no Ed25519 private key");
        return cExitFailure;
    }
    for (const std::string& name : files)
        if (!SignFile(key, name))
            status = cExitFailure;
    EVP_PKEY_free(key);
    std::fflush(stdout);
    return status;
}

int RunVerify(const std::vector<std::string>& arguments) {
    std::string publicKey;
    std::vector<std::string> files;
    int status = 0;
    if (!ParseOption(cVerify, arguments, "--public", publicKey, files, status))
        return status;
    if (publicKey.empty())
        return UsageError(cVerify, "--public KEY is needed");
    if (files.empty())
        return UsageError(cVerify, "no file given");
    Tivor::ByteBuffer keyFile;
    // An argument of exactly 64 characters is taken as the key itself and never opened as a file.
    // Any other is tried as a file; if it cannot be loaded, the argument itself goes on to the
    // parser, which decides.
    if (publicKey.size() != 2 * Tivor::cPublicKeyBytes && Tivor::LoadFile(ToPath(publicKey), keyFile)) {
        publicKey.assign(reinterpret_cast<const char*>(keyFile.Data()), keyFile.Size());
        // keygen ends PREFIX.pub with a newline, so its 65 bytes shrink to the 64 digits.
        while (!publicKey.empty() && (publicKey.back() == '\n' || publicKey.back() == '\r' || publicKey.back() == ' '))
            publicKey.pop_back();
    }
    Tivor::String keyText = Tivor::AnsiToString(publicKey.c_str());
    unsigned char parsed[Tivor::cPublicKeyBytes];
    // Checked once ahead of the loop, so a malformed key is a usage error and not a failure of
    // each file. parsed is not used again, as the verification takes the text.
    if (!Tivor::ParsePublicKeyText(keyText, parsed))
        return UsageError(cVerify, "the public key is not 64 hexadecimal digits");
    for (const std::string& name : files) {
        Tivor::ByteBuffer bytes, signature;
        // An unreadable FILE, a missing FILE.sig and a wrong signature share one message; the
        // tests stop at the first failure.
        if (!Tivor::LoadFile(ToPath(name), bytes) || !Tivor::LoadFile(ToPath(name + ".sig"), signature) ||
            !Tivor::VerifyDetachedSignature(keyText, bytes.Data(), bytes.Size(), signature.Data(), signature.Size())) {
            PrintError("verify: '" + name + "' does not carry a valid signature");
            status = cExitFailure;
            continue;
        }
        std::printf("OK  %s\n", name.c_str());
    }
    std::fflush(stdout);
    return status;
}

CommandRegistration gKeygen(cKeygen);
CommandRegistration gSign(cSign);
CommandRegistration gVerify(cVerify);

} // namespace
} // namespace TivorTool
