// Detached Ed25519 signatures: the check the launcher makes, and the operator tool that makes them.
#include "Common/Signature.h"
#include "Common/StringEncoding.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

// RFC 8032, section 7.1, test 2: a one-byte message.
const char cPublic[] = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
// There is no closing zero here, so the message length has to come from sizeof and not from a
// search for the end.
const unsigned char cMessage[] = {0x72};
// The two literals join into 128 hexadecimal digits, which Bytes turns into the 64 raw bytes of an
// Ed25519 signature.
const char cSignatureHex[] = "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                             "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

// Takes two digits per byte, so "92a0" becomes 0x92, 0xa0. The test i + 1 < size drops an odd last
// digit, and std::stoi throws if a pair does not start with a hexadecimal digit.
std::string Bytes(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The key reaches the check as wide text, while message and signature stay raw bytes.
String Wide(const std::string& text) { return Utf8ToString(text.c_str()); }

// Passes explicit lengths for message and signature, because both may hold zero bytes. An empty
// signature arrives as length 0.
bool Verify(const std::string& key, const std::string& message, const std::string& signature) {
    return VerifyDetachedSignature(Wide(key), message.data(), _dword(message.size()), signature.data(),
                                   _dword(signature.size()));
}

// Starts from a known good triple and then spoils one part per case, so a refusal can be traced to
// that part.
TEST(Signature, KnownAnswerVerifiesAndEveryChangeIsRefused) {
    std::string message(reinterpret_cast<const char*>(cMessage), sizeof cMessage);
    std::string signature = Bytes(cSignatureHex);
    EXPECT_TRUE(Verify(cPublic, message, signature));
    std::string upper = cPublic;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Verify(upper, message, signature)) << "the key text may be in capitals";

    std::string otherMessage = message + "x";
    std::string flipped = signature;
    // Flips a single bit: byte 10 goes from 0x82 to 0xa2 and the length stays 64, so the refusal
    // cannot come from a length check.
    flipped[10] ^= 0x20;
    std::string otherKey = cPublic;
    // The replacement is a hexadecimal digit that differs from the old one, here '3' becomes 'a'.
    // The key stays well formed at 64 digits and is refused for its value, not its form.
    otherKey[0] = otherKey[0] == 'a' ? 'b' : 'a';
    // The length cases sit one step off the right size: 63 and 65 signature bytes, 62 and 66 key
    // digits. The "not hexadecimal" case swaps one digit for 'g' and keeps 64 characters, so the
    // digit check itself is exercised.
    struct Case {
        const char* name;
        std::string key, message, signature;
    } refused[] = {
        {"other message", cPublic, otherMessage, signature},
        {"flipped bit", cPublic, message, flipped},
        {"other key", otherKey, message, signature},
        {"short signature", cPublic, message, signature.substr(0, 63)},
        {"long signature", cPublic, message, signature + "0"},
        {"no signature", cPublic, message, ""},
        {"short key", std::string(cPublic).substr(2), message, signature},
        {"long key", std::string(cPublic) + "00", message, signature},
        {"not hexadecimal", std::string(cPublic).replace(4, 1, "g"), message, signature},
        {"empty key", "", message, signature},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(Verify(c.key, c.message, c.signature)) << c.name;
}

// Reads in binary mode because a signature file holds arbitrary bytes. A file that cannot be
// opened gives an empty string, which then fails the comparison in the caller.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the real command-line tool in a scratch folder of its own for each test. Without a
// TIVOR_TOOL that exists, the test is skipped and not failed.
class SignatureTool : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tool = std::getenv("TIVOR_TOOL");
        if (tool == nullptr || !fs::exists(tool))
            GTEST_SKIP() << "TIVOR_TOOL is not set";
        mTool = tool;
        // Has to be a writable array, since mkdtemp replaces the six X in place.
        char pattern[] = "/tmp/tivor-sign-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed mkdtemp. mRoot is then still empty and there
        // is no folder to delete.
        if (!mRoot.empty())
            fs::remove_all(mRoot);
    }
    // Runs the tool in the folder; returns the exit code and keeps standard output.
    int Run(const std::string& arguments) {
        // The cd comes first, so file names in the arguments are relative to the scratch folder,
        // and a TIVOR_TOOL given with a relative path would no longer resolve. The arguments stay
        // unquoted so that the shell splits them into words.
        std::string command = "cd '" + mRoot.string() + "' && '" + mTool + "' " + arguments + " > out.txt 2> err.txt";
        int status = std::system(command.c_str());
        mOut = ReadText(mRoot / "out.txt");
        // std::system returns a wait status that must be unpacked. The -1 equals none of the exit
        // codes 0, 1 and 2 that the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string mTool, mOut;
    fs::path mRoot;
};

TEST_F(SignatureTool, KeygenSignAndVerifyWorkTogetherAndWithTheLaunchersCheck) {
    ASSERT_EQ(Run("keygen --out operator"), 0);
    // Standard output begins with the public key as 64 hexadecimal digits; the cut removes
    // whatever follows them.
    std::string publicKey = mOut.substr(0, 64);
    EXPECT_EQ(ReadText(mRoot / "operator.pub"), publicKey + "\n");
    // Masking with perms::all leaves the nine access bits, which must be exactly read and write
    // for the owner: the private key is closed to group and others.
    EXPECT_EQ(fs::status(mRoot / "operator.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Run("keygen --out operator"), 1) << "an existing key is never overwritten";
    // The refused second run must also leave the public file as it was, or it would no longer
    // match the private key.
    EXPECT_EQ(ReadText(mRoot / "operator.pub"), publicKey + "\n");

    // 100017 bytes, so signing is also tried on something far longer than the one-byte message
    // above.
    std::string program = "the new launcher\n" + std::string(100000, 'z');
    // The temporary stream is destroyed at the end of this statement, which writes the data out
    // before the tool reads the file.
    std::ofstream(mRoot / "launcher", std::ios::binary) << program;
    ASSERT_EQ(Run("sign --key operator.key launcher"), 0);
    // The tool puts the signature beside the program under the added ending .sig, as 64 raw bytes
    // and not as hexadecimal text.
    std::string signature = ReadText(mRoot / "launcher.sig");
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(Verify(publicKey, program, signature));
    EXPECT_FALSE(Verify(publicKey, program + "!", signature));
    // The --public option takes either a file name or the 64 digits themselves; both forms are
    // tried.
    EXPECT_EQ(Run("verify --public operator.pub launcher"), 0);
    EXPECT_EQ(Run("verify --public " + publicKey + " launcher"), 0);

    // Another key's signature is refused by both.
    ASSERT_EQ(Run("keygen --out other"), 0);
    // Signing again replaces launcher.sig. The signature is now valid for the other key, so a
    // refusal shows that the key matters and not just the form.
    ASSERT_EQ(Run("sign --key other.key launcher"), 0);
    EXPECT_FALSE(Verify(publicKey, program, ReadText(mRoot / "launcher.sig")));
    EXPECT_EQ(Run("verify --public operator.pub launcher"), 1);

    // Exit code 1 means that a well-formed command failed, as with a key file that is not there.
    // Code 2 means the command line itself was wrong: no --key, or a public key that is too short.
    EXPECT_EQ(Run("sign --key missing.key launcher"), 1);
    EXPECT_EQ(Run("sign launcher"), 2);
    EXPECT_EQ(Run("verify --public 1234 launcher"), 2);
}

} // namespace
