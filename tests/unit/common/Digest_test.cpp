/*
 * Checks the digest functions against fixed texts, against one another and against files on disk.
 * BlockDigest is MD5 with a different rule for some last blocks, so the tests first pin plain MD5,
 * then the lengths where the two part, then rebuild the odd final blocks by hand. Further tests
 * split one input over two calls, turn digest text back into words, and XOR data with a digest as
 * key. The file tests write seeded bytes into a fresh folder and expect the same digests as for
 * those bytes in memory.
 */
#include "Common/Digest.h"
#include "Platform/File.h"
#include "Platform/FileContent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

// Narrows each unit to one char, which loses nothing for the hex digits of a digest text and lets
// it be compared with a plain literal.
std::string Ascii(const String& s) {
    std::string out;
    for (_dword i = 0; i < s.Length(); ++i)
        out.push_back(char(s[i]));
    return out;
}

// The generator is seeded explicitly, so a given count and seed yield the same bytes on every run
// and a failing length can be reproduced.
std::vector<_byte> Bytes(size_t count, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::vector<_byte> bytes(count);
    for (auto& b : bytes)
        b = _byte(random());
    return bytes;
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII paths. The cast to _byte keeps a
// char of 0x80 or above from being sign-extended to 0xFF80 and up.
String Path(const fs::path& path) {
    std::u16string wide;
    for (char c : path.string())
        wide.push_back(char16_t(_byte(c)));
    return String(wide.c_str());
}

} // namespace

TEST(Digest, TextOfKnownInputs) {
    // A null pointer is accepted when the length is 0. The expected text is the MD5 text
    // d41d8cd9...ecf8427e read byte by byte from its end: 7e, 42, f8, ec and so on.
    EXPECT_EQ(Ascii(DigestText(BlockDigest(nullptr, 0))), "7e42f8ec980980e904b2008fd98c1dd4");
    EXPECT_EQ(Ascii(DigestText(BlockDigest("abc", 3))), "727fe1287d3f96d6b04fd23c98500190");
    // The text is the reversed byte order of the usual MD5 text.
    EXPECT_EQ(Ascii(Md5Text(Md5Digest("abc", 3))), "900150983cd24fb0d6963f7d28e17f72");
}

// The longer inputs reach the padding edges: 62 bytes leave no room for the bit count in the first
// block, and 80 bytes fill one block and start a second.
TEST(Digest, Md5FollowsRfc1321) {
    struct Case {
        const char* input;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ascii(Md5Text(Md5Digest(c.input, _dword(std::string(c.input).size())))), c.md5) << c.input;
}

// What matters is the length modulo 64: 56 and 120 leave 56, while 64 and 128 leave 0, and these
// four differ from MD5. Length 0 also leaves 0 but has no last block to treat specially, so it
// still matches.
TEST(Digest, BlockDigestDiffersFromMd5OnlyForFullOr56ByteLastBlocks) {
    struct Case {
        _dword length;
        bool same;
    } cases[] = {{0, true},   {1, true},   {55, true},   {56, false},  {57, true},  {63, true},
                 {64, false}, {65, true},  {119, true},  {120, false}, {121, true}, {128, false}};
    auto data = Bytes(200);
    for (const Case& c : cases)
        EXPECT_EQ(BlockDigest(data.data(), c.length) == Md5Digest(data.data(), c.length), c.same) << c.length;
}

TEST(Digest, FinalBlockRuleMatchesItsDescription) {
    auto data = Bytes(256, 7);
    // r = 56: the final block is the 56 bytes followed by the bit count, processed as is.
    std::vector<_byte> block(data.begin(), data.begin() + 56);
    // 56 bytes are 448 bits, 0x1C0, stored lowest byte first as C0 01 and six zeros. That fills
    // the block to exactly 64 bytes, and as a full last block gets no padding, its digest must
    // equal that of the 56 bytes alone.
    const _qword bits = 56 * 8;
    for (int i = 0; i < 8; ++i)
        block.push_back(_byte(bits >> (8 * i)));
    EXPECT_EQ(BlockDigest(data.data(), 56), BlockDigest(block.data(), 64));
    // r = 64: no padding at all; with MD5's own padding block appended by hand we get MD5.
    std::vector<_byte> padded(data.begin(), data.begin() + 64);
    padded.push_back(0x80);
    // 64 data bytes, the 0x80 byte and 55 zeros make 120, which leaves the last 8 bytes of the
    // second block for the bit count of 512.
    padded.resize(128 - 8, 0);
    const _qword bits64 = 64 * 8;
    for (int i = 0; i < 8; ++i)
        padded.push_back(_byte(bits64 >> (8 * i)));
    EXPECT_EQ(BlockDigest(padded.data(), 128), Md5Digest(data.data(), 64));
    // The bit count comes from total, not from the length.
    EXPECT_NE(BlockDigest(data.data(), 10, 10), BlockDigest(data.data(), 10, 11));
    // Leaving total out must mean the same as passing the length.
    EXPECT_EQ(BlockDigest(data.data(), 10, 10), BlockDigest(data.data(), 10));
}

// Each split is a multiple of 64, so the first call ends on a full block and leaves a state that
// can be carried on. The true total goes to both calls because the bit count in the final block is
// made from it. Here the total is 196685, so the last block holds 13 bytes.
TEST(Digest, ContinueOverWholeBlocksEqualsOneCall) {
    auto data = Bytes(3 * 65536 + 77, 3);
    const _qword total = data.size();
    for (_dword split : {64u, 4096u, 65536u, 131072u}) {
        Digest first = BlockDigest(data.data(), split, total);
        Digest rest = BlockDigestContinue(first, data.data() + split, _dword(total - split), total);
        EXPECT_EQ(rest, BlockDigest(data.data(), _dword(total))) << split;
    }
}

// Digits are taken in groups of eight from the end of the text, the last group becoming word 0.
// "ABCD0000000F" thus gives 0x0000000F and then 0xABCD from the short group left over. Missing
// groups are zero, a group of non-hex characters gives zero too, and both letter cases are
// accepted.
TEST(Digest, ParseDigestTextIsTheInverse) {
    Digest digest = BlockDigest("abc", 3);
    EXPECT_EQ(ParseDigestText(DigestText(digest)), digest);
    struct Case {
        const char16_t* text;
        Digest expected;
    } cases[] = {
        {u"", {0, 0, 0, 0}},
        {u"abc", {0xabc, 0, 0, 0}},
        {u"12345678", {0x12345678, 0, 0, 0}},
        {u"ABCD0000000F", {0x0000000F, 0xABCD, 0, 0}},
        {u"7e42f8ec980980e904b2008fd98c1dd4", {0xd98c1dd4, 0x04b2008f, 0x980980e9, 0x7e42f8ec}},
        {u"zzzzzzzz00000001", {1, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDigestText(c.text), c.expected);
}

TEST(Digest, ScrambleChangesFirstHalfOfEachGroupAndIsItsOwnInverse) {
    Digest key{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D};
    // XOR with zeros leaves the key stream itself visible: the first key word, lowest byte first,
    // then four untouched bytes, then the second word.
    std::vector<_byte> data(16, 0);
    ScrambleWithDigest(data.data(), 16, key, 0);
    const std::vector<_byte> expected = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
    EXPECT_EQ(data, expected);

    // Words cycle A, B, C, D every 32 bytes; a piece at an offset continues the stream.
    auto original = Bytes(100, 9);
    auto whole = original;
    ScrambleWithDigest(whole.data(), 100, key, 5);
    auto pieces = original;
    ScrambleWithDigest(pieces.data(), 13, key, 5);
    // The first piece covers stream positions 5 to 17, so the second starts at 5 + 13 = 18.
    // Passing the wrong offset would pick other key bytes.
    ScrambleWithDigest(pieces.data() + 13, 87, key, 18);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(whole[32 - 5] ^ original[32 - 5], 1); // stream position 32: byte 0 of A again
    ScrambleWithDigest(whole.data(), 100, key, 5);
    EXPECT_EQ(whole, original);
}

// Gives each test a new folder of its own, removed afterwards with everything in it.
class DigestFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "tivor-digest-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mFolder = pattern;
    }
    void TearDown() override { fs::remove_all(mFolder); }
    fs::path Write(const std::string& name, const std::vector<_byte>& bytes) {
        fs::path path = mFolder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test opens the path for reading.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    fs::path mFolder;
};

TEST_F(DigestFileTest, FileDigestMatchesBlockDigestOfTheContent) {
    // The sizes cover an empty file, both special last blocks (56 and a multiple of 64), and a
    // file that ends 7 bytes into a block after 131072 bytes. At 56 and 65536 the two digests
    // checked below differ from each other.
    for (size_t size : {size_t(0), size_t(56), size_t(100), size_t(65536), size_t(65536 * 2 + 7)}) {
        auto bytes = Bytes(size, unsigned(size));
        fs::path path = Write("f" + std::to_string(size), bytes);
        EXPECT_EQ(FileDigest(Path(path)), BlockDigest(bytes.data(), _dword(size))) << size;
        Digest md5;
        ASSERT_TRUE(Md5FileDigest(Path(path), &md5));
        EXPECT_EQ(md5, Md5Digest(bytes.data(), _dword(size))) << size;
    }
}

TEST_F(DigestFileTest, UnreadableFileGivesZeroWords) {
    EXPECT_EQ(FileDigest(Path(mFolder / "missing")), Digest());
    // Starts with non-zero words, so the test shows that a failed read clears the result instead
    // of leaving it as it was.
    Digest digest{1, 2, 3, 4};
    EXPECT_FALSE(TryFileDigest(Path(mFolder / "missing"), &digest));
    EXPECT_EQ(digest, Digest());
    EXPECT_FALSE(TryFileDigest(Path(mFolder), &digest)); // a folder is no file
}
