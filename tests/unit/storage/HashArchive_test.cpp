/*
 * Checks the hash archive both through its interface and against the raw bytes of its file. The
 * file is a 40-byte header, a table of 72-byte scrambled records, then chunks that hold a small
 * header, the name and the data. Many tests write with one archive, close it, edit the file image
 * and open it again to see what is kept, hidden or refused. The close must come before the edit,
 * because a writer marks the file clean only on closing. Key hashes and record decoding are
 * written out here a second time, so an error in the engine cannot hide behind itself.
 */
#include "Common/Compression.h"
#include "Platform/File.h"
#include "Storage/HashArchive.h"
#include "support/AssertCapture.h"
#include "unit/storage/StorageTest.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Tivor;
using namespace StorageTest;
namespace HF = Tivor::HashFormat;

namespace {

// The header length: token, format, version and package flag of 4 bytes each, 20 reserved bytes,
// then the item count at offset 36.
constexpr uint32_t kTable = 40;

// The key hashes written out from their definition, independent of the engine's string hashes.
struct Hashes {
    // These are stored as words 9, 10 and 11 of a record. The first one also decides the order of
    // enumeration.
    uint32_t h1, h2, h3;
};
// Only a to z are folded, to upper case, so "Map" and "map" hash alike while letters outside ASCII
// keep their case. For "x" the unit is 0x58, which gives h1 = 0x6EDC6E83 and h2 = h3 = 0x58.
Hashes KeyHashes(const std::u16string& name) {
    uint32_t s1 = 0x7FED7FED, s2 = 0xEEEEEEEE, h = 0, lanes[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < name.size(); ++k) {
        uint32_t u = name[k];
        if (u >= 'a' && u <= 'z')
            u -= 32;
        // The order of the two updates is part of the definition: s1 uses the old s2, and s2 then
        // uses the new s1.
        s1 = (s1 + s2) ^ u;
        s2 = u + s1 + s2 + (s2 << 5) + 3;
        h = h * 31 + u;
        lanes[k % 4] += u & 0xFF;
    }
    // The lanes add up the units at positions 0, 4, 8 and so on, then 1, 5, 9 and so on. For
    // "data\map.bin" the sums are 206, 208, 222 and 223, so h3 is 0xDFDED0CE. They are joined
    // without a mask, so a sum above 255 runs into the bits of the next lane.
    return {s1, h, lanes[0] | (lanes[1] << 8) | (lanes[2] << 16) | (lanes[3] << 24)};
}

// The key depends on the record's offset from the start of the table, not of the file. Index 4 has
// offset 288 = 0x120, so its key is 0x20 + 0x01 plus the constant, cut to 8 bits.
uint8_t ScrambleKey(uint32_t index) {
    uint32_t o = index * 72;
    return uint8_t((o & 0xFF) + ((o >> 8) & 0xFF) + ((o >> 16) & 0xFF) + (o >> 24) + HF::cRecordScrambleConstant);
}

// Record i of a file image, unscrambled, as 18 words.
std::vector<uint32_t> RecordWords(const Bytes& file, uint32_t index) {
    // The words in order are magic, chunk offset and length, data offset and length, compressed
    // flag, name offset, length and key, three hashes, two zeros, and four stamp words. The image
    // must reach past the record, as nothing is checked here.
    std::vector<uint32_t> words(18);
    uint8_t key = ScrambleKey(index);
    for (uint32_t w = 0; w < 18; ++w) {
        uint32_t v = 0;
        // Bytes are unscrambled one by one and joined low byte first, so the result does not
        // depend on the byte order of the machine.
        for (uint32_t b = 0; b < 4; ++b)
            v |= uint32_t(uint8_t(file[kTable + index * 72 + w * 4 + b] ^ key)) << (8 * b);
        words[w] = v;
    }
    return words;
}

// Encoding uses the key of the target index. A record that moves to another slot must therefore be
// decoded with its old index and written with the new one; copying its 72 bytes would give
// garbage.
void PutRecord(Bytes& file, uint32_t index, const HF::Record& record) {
    HF::EncodeRecord(record, index, &file[kTable + index * 72]);
}

// Both strings name the same file: the wide one goes to the archive, the native one to the helpers
// that read and write raw bytes. Each test gets a new directory, so no file is left over from
// another test.
struct HashFixture : ::testing::Test {
    TempDir dir;
    String path = dir.Wide("cache.tod");
    std::string native = dir.File("cache.tod");
};

} // namespace

// The item count is held between 64 and 65536: asking for 10 gives 64, asking for 100000 gives
// 65536. The table is written in full at creation, so a new file of 64 items is already 40 + 4608
// bytes long.
TEST_F(HashFixture, CreateWritesHeaderAndScrambledFreshRecords) {
    struct Case {
        uint32_t asked, stored;
    } cases[] = {{10, 64}, {64, 64}, {100, 100}, {65536, 65536}, {100000, 65536}};
    for (const Case& c : cases) {
        {
            HashArchive archive(nullptr, u"");
            ASSERT_TRUE(archive.Create(path, c.asked));
            // Read while the archive is still open. The flag goes back only when the scope ends,
            // and that is how a later Open can tell a killed writer from a clean close.
            Bytes open = ReadBytes(native);
            EXPECT_EQ(Word(open, 12), 0u) << "package flag is clear while a writer has the file";
        }
        Bytes file = ReadBytes(native);
        ASSERT_EQ(file.size(), 40u + 72u * c.stored) << c.asked;
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'P', 'S', 'H', 0}));
        EXPECT_EQ(Word(file, 4), 1u);
        EXPECT_EQ(Word(file, 8), 0u);
        EXPECT_EQ(Word(file, 12), 0x00485350u) << "a clean close sets the package flag";
        for (int i = 16; i < 36; ++i)
            EXPECT_EQ(file[i], 0) << i;
        EXPECT_EQ(Word(file, 36), c.stored);
        // The last record is looked at too, which shows that the scrambling holds up to the end of
        // the table.
        for (uint32_t i : {0u, 1u, c.stored - 1}) {
            auto words = RecordWords(file, i);
            EXPECT_EQ(words[0], 0x00544F4Eu) << i;
            for (int w = 1; w < 18; ++w)
                EXPECT_EQ(words[w], 0u) << i;
        }
    }
    // Record 1 is scrambled with (72 + 0 + 0 + 0 + K) mod 256.
    Bytes file = ReadBytes(native);
    EXPECT_EQ(file[kTable + 72], uint8_t('N' ^ uint8_t(72 + HF::cRecordScrambleConstant)));
    // The second word of a fresh record is zero, so the byte in the file is the key itself.
    EXPECT_EQ(file[kTable + 72 + 4], uint8_t(72 + HF::cRecordScrambleConstant));
}

// The sizes cut the file just before or inside the next field to be read: 8 bytes end after the
// format number, 20 inside the reserved bytes, 36 before the count, and the last keeps 10 of 64
// records. The other cases are of full length with one wrong value, which the log line must show
// in hexadecimal: 'X' in the lowest token byte gives 0x485358, and 63 gives 0x3f.
TEST_F(HashFixture, OpenFailuresLogTheirLineAndKeepTheFile) {
    HashArchive good(nullptr, u"");
    ASSERT_TRUE(good.Create(path, 64));
    // The valid image must be taken after the close, when the package flag is set.
    good.Close();
    const Bytes valid = ReadBytes(native);
    struct Case {
        const char* what;
        std::function<Bytes(Bytes)> damage;
        std::string line, suffix;
    } cases[] = {
        {"empty", [](Bytes) { return Bytes(); }, "[RM] Can't read file token: ", ""},
        {"token only", [](Bytes b) { b.resize(8); return b; }, "[RM] Read version failed: ", ""},
        {"no reserved", [](Bytes b) { b.resize(20); return b; }, "[RM] Read reserved failed: ", ""},
        {"no count", [](Bytes b) { b.resize(36); return b; }, "[RM] Read max file item count failed: ", ""},
        {"short table", [](Bytes b) { b.resize(40 + 72 * 10); return b; }, "[RM] Read file items failed: ", ""},
        {"format 2", [](Bytes b) { PutWord(b, 4, 2); return b; }, "[RM] Magic error: ", " 0x485350 0x2"},
        {"bad magic", [](Bytes b) { b[0] = 'X'; return b; }, "[RM] Magic error: ", " 0x485358 0x1"},
        {"63 items", [](Bytes b) { PutWord(b, 36, 63); return b; }, "[RM] Max file item count error: ", " 0x3f"},
        {"65537 items", [](Bytes b) { PutWord(b, 36, 65537); return b; }, "[RM] Max file item count error: ", " 0x10001"},
    };
    for (const Case& c : cases) {
        Bytes damaged = c.damage(valid);
        WriteBytes(native, damaged);
        LogCapture log;
        HashArchive archive(nullptr, u"");
        EXPECT_FALSE(archive.Open(path, true)) << c.what;
        EXPECT_TRUE(log.Has(c.line + native + c.suffix)) << c.what;
        // Closing after a failed open must not write the package flag as a normal close does; the
        // comparison that follows would show it.
        archive.Close();
        EXPECT_EQ(ReadBytes(native), damaged) << c.what << ": a failed open changes nothing";
    }
    LogCapture log;
    HashArchive archive(nullptr, u"");
    EXPECT_FALSE(archive.Open(dir.Wide("missing.tod"), false));
    EXPECT_TRUE(log.Has("[RM] Open archive file failed: " + dir.File("missing.tod")));
}

// Pins the position and value of the fields of one entry, so a change of layout that only round
// trips with itself is still caught.
TEST_F(HashFixture, WrittenEntryIsByteExact) {
    const std::u16string stored = u"data\\map.bin";
    Bytes data = Pattern(7, 300);
    Stamp stamp;
    stamp.mWords[0] = 0x11111111;
    stamp.mWords[1] = 0x22222222;
    stamp.mWords[2] = 0x33333333;
    stamp.mWords[3] = 0x44444444;
    {
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Create(path, 64));
        ASSERT_TRUE(Put(archive, "Data/Map.BIN", data, stamp));
    }
    Bytes file = ReadBytes(native);
    // With 64 items the first chunk starts at 4648. The 12-unit name takes 24 bytes, so the name
    // lies at 4664, the data at 4688, and the file ends at 4988.
    const uint32_t chunk = 40 + 72 * 64, nameBytes = uint32_t(stored.size() * 2);
    ASSERT_EQ(file.size(), chunk + 16 + nameBytes + data.size());
    // The entry took a vacant record; find it.
    int index = -1;
    // The test does not assume which record was taken; it looks for the one with the live magic.
    for (uint32_t i = 0; i < 64; ++i)
        if (RecordWords(file, i)[0] == 0x00455355u)
            index = int(i);
    ASSERT_GE(index, 0);
    auto r = RecordWords(file, uint32_t(index));
    Hashes h = KeyHashes(stored);
    EXPECT_EQ(r[1], chunk);
    EXPECT_EQ(r[2], 16 + nameBytes + data.size());
    EXPECT_EQ(r[3], chunk + 16 + nameBytes);
    EXPECT_EQ(r[4], data.size());
    EXPECT_EQ(r[5], 0u) << "plain data is not flagged compressed";
    EXPECT_EQ(r[6], chunk + 16);
    EXPECT_EQ(r[7], nameBytes);
    // The name key is not fixed, so only its range is tested. Zero is excluded because XOR with it
    // would leave the name readable in the file.
    EXPECT_GE(r[8], 1u);
    EXPECT_LE(r[8], 255u);
    EXPECT_EQ(r[9], h.h1);
    EXPECT_EQ(r[10], h.h2);
    EXPECT_EQ(r[11], h.h3);
    EXPECT_EQ(r[12], 0u);
    EXPECT_EQ(r[13], 0u);
    EXPECT_EQ(r[14], 0x11111111u);
    EXPECT_EQ(r[17], 0x44444444u);
    // Chunk header, the name XOR-ed with the key, then the data unchanged.
    EXPECT_EQ(Word(file, chunk), 0x00455355u);
    EXPECT_EQ(Word(file, chunk + 4), r[2]);
    EXPECT_EQ(Word(file, chunk + 8), 0u);
    EXPECT_EQ(Word(file, chunk + 12), nameBytes);
    std::u16string name;
    // Both bytes of a unit are XOR-ed with the same key, then joined low byte first.
    for (uint32_t i = 0; i < nameBytes; i += 2)
        name += char16_t((file[chunk + 16 + i] ^ uint8_t(r[8])) | ((file[chunk + 17 + i] ^ uint8_t(r[8])) << 8));
    EXPECT_TRUE(name == stored);
    EXPECT_EQ(Bytes(file.begin() + chunk + 16 + nameBytes, file.end()), data);

    HashArchive reopened(nullptr, u"");
    ASSERT_TRUE(reopened.Open(path, false));
    // The file was closed cleanly, so names need no checking on lookup.
    EXPECT_FALSE(reopened.IsValidateMode());
    EXPECT_EQ(ReadEntry(reopened, "data\\map.bin"), data);
    EXPECT_EQ(ReadEntry(reopened, "DATA/MAP.bin"), data);
    _dword length = 0;
    Stamp got;
    ASSERT_TRUE(reopened.GetEntryInfo(u"data/map.bin", length, got));
    EXPECT_EQ(length, data.size());
    EXPECT_TRUE(got == stamp);
    EXPECT_EQ(Names(reopened), std::vector<std::string>{"data\\map.bin"});
}

// The caller passes no flag to WriteEntry: the archive works it out from the bytes. The second
// entry is the start of the same compressed block, cut to 19 bytes, so a look at the first bytes
// alone would flag it wrongly.
TEST_F(HashFixture, CompressedFlagFollowsTheData) {
    ByteBuffer packed;
    Bytes plain = Pattern(3, 1000);
    packed.Attach(plain.data(), _dword(plain.size()), true);
    ASSERT_TRUE(Compress(packed, CompressionMethod::Zlib));
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Create(path, 64));
    ASSERT_TRUE(archive.WriteEntry(u"a.bin", packed.Data(), packed.Size(), Stamp()));
    ASSERT_TRUE(Put(archive, "short.bin", Bytes(packed.Data(), packed.Data() + 19)));
    archive.Close();
    Bytes file = ReadBytes(native);
    std::vector<uint32_t> flags;
    for (uint32_t i = 0; i < 64; ++i) {
        auto r = RecordWords(file, i);
        // Adding 10 marks the larger entry, so the sorted list tells which one had the flag. 11 is
        // the whole block with flag 1, and 0 is the cut one with flag 0.
        if (r[0] == 0x00455355u)
            flags.push_back(r[4] == packed.Size() ? r[5] + 10 : r[5]);
    }
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(flags, (std::vector<uint32_t>{0, 11})) << "only the whole compressed block is flagged";
    HashArchive reopened(nullptr, u"");
    ASSERT_TRUE(reopened.Open(path, false));
    // Passing true asks for unpacked data, so the result is the plain pattern and not the stored
    // block.
    EXPECT_EQ(ReadEntry(reopened, "a.bin", true), plain);
    IDataStream* stream = reopened.OpenStream(u"a.bin");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsCompressed());
    ReleaseStream(stream);
}

TEST_F(HashFixture, StreamBoundsAndNames) {
    HashArchive archive(nullptr, u"Pack/");
    ASSERT_TRUE(archive.Create(path, 64));
    ASSERT_TRUE(Put(archive, "x.bin", Pattern(1, 10)));
    IDataStream* stream = archive.OpenStream(u"X.BIN");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(N(stream->GetName()), "pack\\x.bin");
    char buffer[16] = {};
    // The arguments are length, then offset. Reading nothing at offset 10, exactly the end of the
    // entry, is allowed; one byte from there or 11 bytes from the start is not.
    EXPECT_TRUE(stream->Read(buffer, 0, 10));
    EXPECT_FALSE(stream->Read(buffer, 1, 10));
    EXPECT_FALSE(stream->Read(buffer, 11, 0));
    EXPECT_EQ(buffer[0], 0) << "a failed read leaves the buffer alone";
    // Four bytes from offset 6 end exactly at 10, the largest read possible from that position.
    EXPECT_TRUE(stream->Read(buffer, 4, 6));
    const Bytes whole = Pattern(1, 10);
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(whole.begin() + 6, whole.end()));
    ByteBuffer all;
    EXPECT_TRUE(stream->ReadAll(all, true)) << "data that is not compressed comes back raw";
    EXPECT_EQ(Bytes(all.Data(), all.Data() + all.Size()), Pattern(1, 10));
    ReleaseStream(stream);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(archive.OpenStream(u"missing"), nullptr);
}

// "A" and "a" are one key, and equal name and data lengths make equal chunk lengths, so the old
// place fits exactly.
TEST_F(HashFixture, RewriteOfSameSizeReusesChunkAndRecord) {
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Create(path, 64));
    ASSERT_TRUE(Put(archive, "a", Pattern(1, 100)));
    ASSERT_TRUE(Put(archive, "b", Pattern(2, 100)));
    Bytes before = ReadBytes(native);
    ASSERT_TRUE(Put(archive, "A", Pattern(3, 100)));
    Bytes after = ReadBytes(native);
    EXPECT_EQ(after.size(), before.size()) << "no new chunk";
    int live = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        auto r0 = RecordWords(before, i), r1 = RecordWords(after, i);
        if (r1[0] == 0x00455355u)
            ++live;
        // Picks the record of "a" by its chunk offset: it was written first, so its chunk is the
        // first one after the table.
        if (r0[0] == 0x00455355u && r0[1] == 40 + 72 * 64) {
            EXPECT_EQ(r1[0], 0x00455355u) << "the same record is reused";
            EXPECT_EQ(r1[1], r0[1]) << "and keeps the same chunk";
        }
    }
    EXPECT_EQ(live, 2);
    EXPECT_EQ(ReadEntry(archive, "a"), Pattern(3, 100));
    EXPECT_EQ(ReadEntry(archive, "b"), Pattern(2, 100));
}

// Follows the free space through merging, cutting and splitting. The numbers rest on one chunk
// length of 120 bytes and on chunks being laid out in the order of the writes.
TEST_F(HashFixture, FreeingMergesNeighboursAndTruncatesTheTail) {
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Create(path, 64));
    const uint32_t table = 40 + 72 * 64;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Put(archive, "e" + std::to_string(i), Pattern(uint32_t(i), 100)));
    const uint32_t chunk = 16 + 4 + 100; // "eN" is 2 units
    ASSERT_EQ(ReadBytes(native).size(), table + 5 * chunk);

    // e2 still lies between the two freed chunks, so they cannot join yet and count as two.
    ASSERT_TRUE(archive.DeleteEntry(u"e1"));
    ASSERT_TRUE(archive.DeleteEntry(u"e3"));
    auto s = archive.GetStatistics();
    EXPECT_EQ(s.mFree, 2u);
    ASSERT_TRUE(archive.DeleteEntry(u"e2")); // joins e1 and e3
    s = archive.GetStatistics();
    EXPECT_EQ(s.mFree, 1u);
    // Three chunks of 120 bytes now form one free run of 360, held by a single record; the records
    // of the other two become vacant.
    EXPECT_EQ(s.mFreeBytes, 3u * chunk);
    EXPECT_EQ(s.mLive, 2u);

    // The free run before e4 now reaches the end as well. Both are cut off, only e0 is left, and
    // the file is 4648 + 120 bytes long.
    ASSERT_TRUE(archive.DeleteEntry(u"e4")); // last chunk: the file shrinks, the free run goes too
    EXPECT_EQ(ReadBytes(native).size(), table + chunk);
    s = archive.GetStatistics();
    EXPECT_EQ(s.mFree, 0u);
    EXPECT_EQ(s.mLive, 1u);
    EXPECT_EQ(s.mVacant, 63u);
    EXPECT_FALSE(archive.DeleteEntry(u"e4"));

    // A smaller entry takes the front of a free chunk; the rest stays free.
    ASSERT_TRUE(Put(archive, "e5", Pattern(5, 100)));
    // e6 lies behind e5 and keeps the freed chunk from being cut off the end. e7 needs 16 + 4 + 40
    // = 60 of its 120 bytes, so 60 stay free.
    ASSERT_TRUE(Put(archive, "e6", Pattern(6, 100)));
    ASSERT_TRUE(archive.DeleteEntry(u"e5"));
    ASSERT_TRUE(Put(archive, "e7", Pattern(7, 40)));
    s = archive.GetStatistics();
    EXPECT_EQ(s.mFree, 1u);
    EXPECT_EQ(s.mFreeBytes, 60u);
    EXPECT_EQ(ReadEntry(archive, "e7"), Pattern(7, 40));
    EXPECT_EQ(ReadEntry(archive, "e6"), Pattern(6, 100));
    EXPECT_EQ(ReadEntry(archive, "e0"), Pattern(0, 100));
    archive.Close();

    HashArchive reopened(nullptr, u"");
    ASSERT_TRUE(reopened.Open(path, true));
    s = reopened.GetStatistics();
    // The free space is found again after reopening, so it is kept in the record table and not
    // just in memory.
    EXPECT_EQ(s.mFree, 1u);
    EXPECT_EQ(s.mFreeBytes, 60u);
    auto names = Names(reopened);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"e0", "e6", "e7"}));
}

// A replacement that needs a new chunk also needs a second record until the old one is given up.
// With none vacant it must fail before the old entry is touched, or n5 would be lost.
TEST_F(HashFixture, FullItemTableFailsWithoutChangingTheFile) {
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Create(path, 64));
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(Put(archive, "n" + std::to_string(i), Pattern(uint32_t(i), 8)));
    Bytes before = ReadBytes(native);
    EXPECT_FALSE(Put(archive, "one-more", Pattern(99, 8)));
    // A replacement of another size on a full table cannot be placed either: nothing changes.
    EXPECT_FALSE(Put(archive, "n5", Pattern(99, 4)));
    EXPECT_EQ(ReadBytes(native), before);
    EXPECT_EQ(ReadEntry(archive, "n5"), Pattern(5, 8));
    // The same size fits in the entry's own chunk.
    EXPECT_TRUE(Put(archive, "n5", Pattern(98, 8)));
    EXPECT_EQ(ReadEntry(archive, "n5"), Pattern(98, 8));
}

// The file is read before Close, so the version at offset 8 cannot be waiting for it.
TEST_F(HashFixture, VersionIsWrittenAtOnce) {
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Create(path, 64));
    archive.SetVersion(0x01020304);
    EXPECT_EQ(Word(ReadBytes(native), 8), 0x01020304u);
    archive.Close();
    HashArchive reopened(nullptr, u"");
    ASSERT_TRUE(reopened.Open(path, false));
    EXPECT_EQ(reopened.GetVersion(), 0x01020304u);
}

// The comparison takes in the header, so it also shows that opening for reading leaves the package
// flag set, unlike opening for writing.
TEST_F(HashFixture, ReadOnlyArchiveRefusesChangesAndLeavesTheFile) {
    {
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Create(path, 64));
        ASSERT_TRUE(Put(archive, "keep", Pattern(1, 50)));
    }
    Bytes before = ReadBytes(native);
    {
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Open(path, false));
        EXPECT_FALSE(archive.IsWritable());
        // A refusal is a plain false, and reading goes on working after it.
        EXPECT_FALSE(Put(archive, "new", Pattern(2, 50)));
        EXPECT_FALSE(archive.DeleteEntry(u"keep"));
        EXPECT_EQ(ReadEntry(archive, "keep"), Pattern(1, 50));
        IDataStream* stream = archive.OpenStream(u"keep");
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(stream->Write("x", 1, 0));
        ReleaseStream(stream);
    }
    EXPECT_EQ(ReadBytes(native), before);
}

// A file whose writer did not close it is opened with a check of the stored name on lookup. Two
// names are damaged because the two ways of meeting them differ: a lookup in a writable archive
// deletes the entry, a listing only leaves it out.
TEST_F(HashFixture, UncleanFileOpensInValidateModeAndDropsBadNames) {
    HashArchive writer(nullptr, u"");
    ASSERT_TRUE(writer.Create(path, 64));
    ASSERT_TRUE(Put(writer, "good.bin", Pattern(1, 30)));
    ASSERT_TRUE(Put(writer, "bad.bin", Pattern(2, 30)));
    ASSERT_TRUE(Put(writer, "hidden.bin", Pattern(3, 30)));
    // A copy taken while the writer is open: the package flag is clear.
    Bytes image = ReadBytes(native);
    writer.Close();
    ASSERT_EQ(Word(image, 12), 0u);
    // Damage the stored names of two entries.
    for (uint32_t i = 0; i < 64; ++i) {
        auto r = RecordWords(image, i);
        if (r[0] != 0x00455355u)
            continue;
        // Data length, name length (7 units) and first hash together pick out the record. Flipping
        // a bit of the scrambled name flips the same bit of the plain one, so the key is not
        // needed.
        if (r[4] == 30 && r[7] == 14 && r[9] == KeyHashes(u"bad.bin").h1)
            image[r[6]] ^= 0x01; // 'b' becomes 'c' (a case change would still hash the same)
        if (r[9] == KeyHashes(u"hidden.bin").h1)
            image[r[6] + 2] ^= 0x01;
    }
    std::string copy = dir.File("copy.tod");
    WriteBytes(copy, image);
    HashArchive archive(nullptr, u"");
    // The copy gets a name of its own, as the original has since been closed and marked clean.
    ASSERT_TRUE(archive.Open(W(copy), true));
    EXPECT_TRUE(archive.IsValidateMode());
    EXPECT_TRUE(archive.HasEntry(u"good.bin"));
    EXPECT_FALSE(archive.HasEntry(u"bad.bin")) << "its name no longer hashes to its record";
    // In this mode a failed check during HasEntry has a lasting effect: the record is freed, and
    // the second lookup finds nothing to check.
    EXPECT_EQ(archive.OpenStream(u"bad.bin"), nullptr) << "the invalid entry was deleted";
    // Enumeration hides the other damaged entry but leaves its record alone.
    auto names = Names(archive);
    EXPECT_EQ(names, std::vector<std::string>{"good.bin"});
    archive.Close();
    Bytes after = ReadBytes(copy);
    int live = 0;
    for (uint32_t i = 0; i < 64; ++i)
        live += RecordWords(after, i)[0] == 0x00455355u;
    EXPECT_EQ(live, 2) << "bad.bin freed, hidden.bin only hidden";
    // A proper close marks the file clean although hidden.bin is still damaged, so the flag says
    // how the writer ended, not that the names are sound.
    EXPECT_EQ(Word(after, 12), 0x00485350u);
}

// Records are taken in table order, and a tombstone removes a live record of the same key that
// comes before it. The edited table reads x at 0, tombstone of y at 3, tombstone of x at 5, y at
// 7, so x goes and y stays.
TEST_F(HashFixture, TombstonesAndUnknownMagicsOnOpen) {
    {
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Create(path, 64));
        ASSERT_TRUE(Put(archive, "x", Pattern(1, 10)));
        ASSERT_TRUE(Put(archive, "y", Pattern(2, 10)));
    }
    Bytes file = ReadBytes(native);
    Hashes hx = KeyHashes(u"x"), hy = KeyHashes(u"y");
    // Find the records of x and y, then put a tombstone of x after it and one of y before it.
    uint32_t rx = 0, ry = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        auto r = RecordWords(file, i);
        if (r[0] == 0x00455355u && r[9] == hx.h1)
            rx = i;
        if (r[0] == 0x00455355u && r[9] == hy.h1)
            ry = i;
    }
    // The edits below use these fixed slots. If new entries took other records, the table built
    // here would mean something else.
    ASSERT_EQ(rx, 0u);
    ASSERT_EQ(ry, 1u);
    HF::Record tomb;
    tomb.mMagic = HF::cMagicDEL;
    tomb.mChunkOffset = uint32_t(file.size());
    tomb.mChunkLength = 16;
    tomb.mHash1 = hx.h1;
    tomb.mHash2 = hx.h2;
    tomb.mHash3 = hx.h3;
    // The tombstone of x owns 16 bytes added at the end, so its chunk lies inside the file and
    // overlaps no other.
    file.resize(file.size() + 16, 0);
    PutRecord(file, 5, tomb);
    // Move y's record after a tombstone of y: the tombstone comes first, so y stays.
    HF::Record y = HF::DecodeRecord(&file[kTable + 72], 1);
    // y is written to its new slot before slot 1 is cleared, so its key in the table is that of
    // index 7.
    PutRecord(file, 7, y);
    HF::Record fresh;
    fresh.mMagic = HF::cMagicNOT;
    HF::Record tombY = tomb;
    tombY.mChunkOffset = 0; // a tombstone without chunk is just vacant
    tombY.mHash1 = hy.h1;
    tombY.mHash2 = hy.h2;
    tombY.mHash3 = hy.h3;
    PutRecord(file, 1, fresh);
    PutRecord(file, 3, tombY);
    HF::Record odd;
    odd.mMagic = 0x12345678;
    // This is also the chunk of x. A record with an unknown magic is counted as invalid and its
    // placement is not trusted.
    odd.mChunkOffset = 40 + 72 * 64;
    odd.mChunkLength = 4;
    PutRecord(file, 9, odd);
    WriteBytes(native, file);

    LogCapture log;
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Open(path, false));
    EXPECT_FALSE(archive.HasEntry(u"x")) << "removed by the tombstone after it";
    EXPECT_EQ(ReadEntry(archive, "y"), Pattern(2, 10));
    // The logged offset counts from the start of the table: 9 * 72 = 648 = 0x288.
    EXPECT_TRUE(log.Has("[RM] Invalid magic code 0x12345678, offset 0x288"));
    auto s = archive.GetStatistics();
    // Only the tombstone of x counts. The one of y has no chunk and is taken as vacant.
    EXPECT_EQ(s.mTombstones, 1u);
    EXPECT_EQ(s.mInvalid, 1u);
}

// Each case spoils one placement, then checks that sound entries can be read, that six writes and
// two deletes do not disturb them, and that no assertion fires.
TEST_F(HashFixture, DamagedPlacementsAreSetAsideNotFollowed) {
    {
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Create(path, 64));
        ASSERT_TRUE(Put(archive, "a", Pattern(1, 100)));
        ASSERT_TRUE(Put(archive, "b", Pattern(2, 100)));
        ASSERT_TRUE(Put(archive, "c", Pattern(3, 100)));
    }
    const Bytes clean = ReadBytes(native);
    // The chunks are 118 bytes: a starts at 4648, b at 4766, c at 4884, and the file ends at 5002.
    const uint32_t first = 40 + 72 * 64, chunk = 16 + 2 + 100;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::vector<std::string> readable;
        // Tells whether Verify must still report something after the later writes. Touching free
        // chunks are the one case that is legal and must not be reported.
        bool flagged;
    } cases[] = {
        {"live record past the end",
         [&](Bytes& f) {
             HF::Record r = HF::DecodeRecord(&f[kTable + 72 * 2], 2);
             // The three offsets are moved together and agree with each other, so only a
             // comparison with the file size can find the fault.
             r.mChunkOffset = 0x7FFFFF00;
             r.mNameOffset = r.mChunkOffset + 16;
             r.mDataOffset = r.mNameOffset + 2;
             PutRecord(f, 2, r);
         },
         {"a", "b"}, true},
        {"absurd name length",
         [&](Bytes& f) {
             HF::Record r = HF::DecodeRecord(&f[kTable], 0);
             // Added to the name offset 4664 in 32 bits, this length wraps to 4648, which lies
             // inside the file. The sum must be checked for overflow, or the record would look
             // sound.
             r.mNameLength = 0xFFFFFFF0;
             PutRecord(f, 0, r);
         },
         {"b", "c"}, true},
        {"free chunk over a live entry",
         [&](Bytes& f) {
             HF::Record free;
             // The free range is 4707 to 4824, so it covers the second half of a and the first
             // half of b. Handing it out to a new entry would overwrite both. The magic is left at
             // the default of Record, which stands for a free chunk.
             free.mChunkOffset = first + chunk / 2;
             free.mChunkLength = chunk;
             PutRecord(f, 10, free);
         },
         {"a", "b", "c"}, true},
        {"two touching free chunks at the end",
         [&](Bytes& f) {
             f.resize(f.size() + 64, 0);
             HF::Record one, two;
             one.mChunkOffset = first + 3 * chunk;
             one.mChunkLength = 32;
             two.mChunkOffset = first + 3 * chunk + 32;
             two.mChunkLength = 32;
             PutRecord(f, 11, one);
             PutRecord(f, 12, two);
         },
         {"a", "b", "c"}, false},
        {"free chunk past the end",
         [&](Bytes& f) {
             HF::Record free;
             // The chunk starts exactly at the end of the file, so its offset alone is acceptable
             // and only its length of 1000 runs out.
             free.mChunkOffset = first + 3 * chunk;
             free.mChunkLength = 1000;
             PutRecord(f, 13, free);
         },
         {"a", "b", "c"}, true},
        {"two live records on one chunk",
         [&](Bytes& f) {
             HF::Record r = HF::DecodeRecord(&f[kTable + 72], 1);
             HF::Record copy = HF::DecodeRecord(&f[kTable], 0);
             // Another hash makes the copy a different key, so the two are not seen as duplicates
             // of one entry, although both point at the chunk of a.
             copy.mHash1 = r.mHash1 + 1;
             PutRecord(f, 20, copy);
         },
         {"a", "b", "c"}, true},
    };
    for (const Case& c : cases) {
        Bytes file = clean;
        c.damage(file);
        WriteBytes(native, file);
        // Damage in a file is expected input, so it must be handled without tripping the program's
        // own assertions; the count is compared with zero at the end of the case.
        TivorTest::AssertCapture asserts;
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Open(path, true)) << c.what;
        for (const std::string& name : c.readable)
            EXPECT_EQ(ReadEntry(archive, name), Pattern(uint32_t(name[0] - 'a' + 1), 100)) << c.what << " " << name;
        // Writes and deletes afterwards never touch the live entries' bytes.
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(Put(archive, "new" + std::to_string(i), Pattern(50 + uint32_t(i), 20 + 30 * i))) << c.what;
        // The deletes free space next to the other new entries, so merging is also tried while the
        // damaged record is in the table.
        EXPECT_TRUE(archive.DeleteEntry(u"new5")) << c.what;
        EXPECT_TRUE(archive.DeleteEntry(u"new1")) << c.what;
        for (const std::string& name : c.readable)
            EXPECT_EQ(ReadEntry(archive, name), Pattern(uint32_t(name[0] - 'a' + 1), 100)) << c.what << " " << name;
        EXPECT_EQ(ReadEntry(archive, "new3"), Pattern(53, 110)) << c.what;
        EXPECT_EQ(asserts.Count(), 0u) << c.what;
        EXPECT_EQ(archive.Verify(nullptr, nullptr) > 0, c.flagged) << c.what;
    }
}

// The password changes only the data bytes in a chunk. The lookup without it still works, so the
// names and records are stored as usual.
TEST_F(HashFixture, DataPasswordEnciphersStoredData) {
    const char16_t* password = u"S3cret";
    // The key: BlockDigest of 16 bytes, byte j = table[c & 0x7F] ^ (c & 0xFF), c = password[j mod len].
    uint8_t block[16];
    for (int j = 0; j < 16; ++j) {
        char16_t c = password[j % 6];
        block[j] = uint8_t(HF::cPasswordTable[c & 0x7F] ^ (c & 0xFF));
    }
    EXPECT_TRUE(DeriveDataKey(password) == BlockDigest(block, 16));

    ArchiveContext locked;
    locked.SetDataPassword(password);
    Bytes data = Pattern(9, 64);
    {
        HashArchive archive(&locked, u"");
        ASSERT_TRUE(archive.Create(path, 64));
        ASSERT_TRUE(Put(archive, "secret.bin", data));
        EXPECT_EQ(ReadEntry(archive, "secret.bin"), data);
        IDataStream* stream = archive.OpenStream(u"secret.bin");
        uint8_t part[5];
        // Five bytes from offset 6 cover two that are stored plain (6 and 7) and three that are
        // not (8 to 10). Deciphering from the start of the buffer instead of the entry would get
        // both parts wrong.
        ASSERT_TRUE(stream->Read(part, 5, 6)); // deciphered at its position within the entry
        EXPECT_EQ(Bytes(part, part + 5), Bytes(data.begin() + 6, data.begin() + 11));
        ReleaseStream(stream);
    }
    Bytes file = ReadBytes(native);
    // The single entry is the last thing in the file, so its 64 data bytes are the tail.
    Bytes stored(file.end() - 64, file.end());
    Digest key = DeriveDataKey(password);
    Bytes expected = data;
    ScrambleWithDigest(expected.data(), 64, key, 0);
    EXPECT_EQ(stored, expected);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(stored[i], data[i]) << "only the first 4 bytes of each 8 change";
    HashArchive plain(nullptr, u"");
    ASSERT_TRUE(plain.Open(path, false));
    // Without the password the read succeeds and returns the stored bytes. The reader is given no
    // sign that they are enciphered, so the caller has to know.
    EXPECT_EQ(ReadEntry(plain, "secret.bin"), expected);
}

// Mixes sizes, deletes and rewrites to break up the chunk area, then checks the whole result from
// a fresh open.
TEST_F(HashFixture, ManyEntriesSurviveReopenAndEnumerateInBucketOrder) {
    std::vector<std::string> names;
    {
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Create(path, 2000));
        for (int i = 0; i < 1500; ++i) {
            names.push_back("maps\\zone" + std::to_string(i) + ".dat");
            ASSERT_TRUE(Put(archive, names.back(), Pattern(uint32_t(i), size_t(1 + i % 700))));
        }
        for (int i = 0; i < 1500; i += 3)
            ASSERT_TRUE(archive.DeleteEntry(W(names[i])));
        // Multiples of 6 are also multiples of 3, so these 250 names were deleted just before.
        // They come back with other contents and sizes, and the other 250 stay away.
        for (int i = 0; i < 1500; i += 6)
            ASSERT_TRUE(Put(archive, names[i], Pattern(uint32_t(i + 7), size_t(1 + i % 300))));
    }
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Open(path, false));
    for (int i = 0; i < 1500; ++i) {
        if (i % 6 == 0)
            EXPECT_EQ(ReadEntry(archive, names[i]), Pattern(uint32_t(i + 7), size_t(1 + i % 300))) << i;
        else if (i % 3 == 0)
            EXPECT_FALSE(archive.HasEntry(W(names[i]))) << i;
        else
            EXPECT_EQ(ReadEntry(archive, names[i]), Pattern(uint32_t(i), size_t(1 + i % 700))) << i;
    }
    auto listed = Names(archive);
    // 1500 names less the 250 that were deleted and not written again.
    EXPECT_EQ(listed.size(), 1500u - 250u);
    uint32_t previousBucket = 0, previousHash = 0;
    for (const std::string& name : listed) {
        std::u16string wide(W(name).Str());
        Hashes h = KeyHashes(wide);
        // Enumeration walks 397 buckets chosen by the first hash, and inside a bucket the hashes
        // rise. Equal hashes are let through, since they leave the order open. The starting values
        // of 0 accept whatever name comes first.
        uint32_t bucket = h.h1 % 397;
        ASSERT_TRUE(bucket > previousBucket || (bucket == previousBucket && h.h1 >= previousHash)) << name;
        previousBucket = bucket;
        previousHash = h.h1;
    }
    EXPECT_EQ(archive.Verify(nullptr, nullptr), 0u);
}

// A web address loses its scheme, and its colons and slashes of both kinds become '#', so it stays
// one flat name. A name that begins with a dot keeps its dot segments. Only ASCII letters are
// lowered: the capital Ä, given as UTF-8 bytes, stays.
TEST(EntryNames, Normalisation) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Data/Map.BIN", "data\\map.bin"},
        {"Data/Maps/../Skin.PNG", "data\\skin.png"},
        {"a\\b\\.\\c", "a\\b\\c"},
        {"a/./b/../../c", "c"},
        {"HTTP://Host:80/a\\b.png", "host#80#a#b.png"},
        {"what?.txt", "what.txt"},
        {"./keep/../dots", ".\\keep\\..\\dots"},
        {"plain", "plain"},
        {"\xC3\x84pfel/X", "\xC3\x84pfel\\x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(N(NormaliseEntryName(W(c.in))), c.out) << c.in;

    // The quick check, used on names read back, never passes a name that normalising would change.
    for (const Case& c : cases)
        for (const char* name : {c.in, c.out})
            if (IsNormalEntryName(W(name)))
                EXPECT_EQ(N(NormaliseEntryName(W(name))), name) << name;
    // Both lists are fixed answers. The loop above alone would be content with a check that says
    // no to everything.
    for (const char* normal : {"data\\map.bin", "host#80#a#b.png", "plain", "\xC3\x84pfel\\x", "a.b\\c..d"})
        EXPECT_TRUE(IsNormalEntryName(W(normal))) << normal;
    for (const char* changed : {"", "Data\\x", "a/b", "what?", "a\\.\\b", "a\\..", ".\\x", "http://x"})
        EXPECT_FALSE(IsNormalEntryName(W(changed))) << changed;
}

// Names are not in the record table, so listing has to read them from the chunks. The test counts
// reads to show that they are fetched in batches, with the check on each name still in force.
TEST_F(HashFixture, EnumerationReadsTheNamesTogetherAndStillHidesDamagedOnes) {
    std::vector<std::string> names;
    {
        HashArchive writer(nullptr, u"");
        ASSERT_TRUE(writer.Create(path, 1000));
        for (int i = 0; i < 600; ++i) {
            names.push_back("ui\\panel" + std::to_string(i) + ".png");
            ASSERT_TRUE(Put(writer, names.back(), Pattern(uint32_t(i), size_t(1 + i % 50))));
        }
    }
    // Damage three stored names.
    Bytes image = ReadBytes(native);
    std::vector<uint32_t> damaged;
    for (uint32_t i = 0; i < 1000 && damaged.size() < 3; ++i) {
        auto r = RecordWords(image, i);
        // Taking only hashes divisible by 5 spreads the damage over the table instead of hitting
        // three records in a row.
        if (r[0] == 0x00455355u && r[9] % 5 == 0) {
            // Byte 4 of the name is its third unit, the backslash in "ui\panel", which becomes
            // ']'.
            image[r[6] + 4] ^= 0x01;
            damaged.push_back(r[9]);
        }
    }
    ASSERT_EQ(damaged.size(), 3u);
    WriteBytes(native, image);
    // The stored names of the damaged records can no longer be used to find them, so the expected
    // list is made by hashing the names that were written.
    std::vector<std::string> expected;
    for (const std::string& name : names)
        if (std::count(damaged.begin(), damaged.end(), KeyHashes(std::u16string(W(name).Str())).h1) == 0)
            expected.push_back(name);

    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Open(path, false));
    // The counter goes on rising for the whole process, so only the difference around the call
    // means anything.
    _qword before = FileCallCount(cFileCounterRead);
    auto listed = Names(archive);
    _qword reads = FileCallCount(cFileCounterRead) - before;
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // The limit holds only where the platform can read in batches; elsewhere a read per name is
    // expected.
    if (CanBatchFileReads())
        EXPECT_LE(reads, 10u) << "not one read per name";
    // A second listing knows every name it shows and reads nothing.
    before = FileCallCount(cFileCounterRead);
    EXPECT_EQ(Names(archive).size(), expected.size());
    // Zero reads also means that the three bad names are remembered as bad and not tried again.
    EXPECT_EQ(FileCallCount(cFileCounterRead) - before, 0u);
}
