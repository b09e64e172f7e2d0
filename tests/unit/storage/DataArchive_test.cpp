/*
 * Exercises the memory, zip, disk and chunk archives through the interface they share, along with
 * the name rules and the counting of stream references. A test usually puts entries in or loads an
 * image, then reads them back and compares bytes with a pattern or with the source file. Damaged
 * input is made by editing a copy of a valid block, so a refusal can be traced to that one edit.
 * Names go in with mixed case and either slash, and are expected back in lower case with
 * backslashes, except where a disk listing shows the spelling on disk.
 */
#include "Common/Compression.h"
#include "Storage/DataArchive.h"
#include "unit/storage/StorageTest.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Tivor;
using namespace StorageTest;

namespace {

// Without the environment variable the path is relative, so the tests must then be started from
// the directory that holds tests/data.
Bytes Fixture(const std::string& name) {
    const char* root = std::getenv("TIVOR_TEST_DATA");
    return ReadBytes(std::string(root ? root : "tests/data") + "/storage/" + name);
}

// Takes its argument by value, so the caller's list keeps its order. It is used where the test
// makes no promise about the order of enumeration.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(Names, ArchiveAndStreamNames) {
    struct Case {
        const char* in;
        const char* out;
    } archives[] = {{"data/", "data"}, {"data\\ \\", "data"}, {".", ""}, {"a/b", "a\\b"}, {"", ""}};
    for (const Case& c : archives)
        EXPECT_EQ(N(NormaliseArchiveName(W(c.in))), c.out) << c.in;
    // An entry that is already absolute, by drive letter or by a leading double backslash, is
    // returned alone; a prefix in front of it would make a path that leads nowhere.
    struct Join {
        const char* archive;
        const char* entry;
        const char* out;
    } joins[] = {{"pack", "a.bin", "pack\\a.bin"}, {"", "a.bin", "a.bin"}, {".", "a.bin", "a.bin"},
                 {"pack", "c:\\x", "c:\\x"},        {"pack", "\\\\srv\\x", "\\\\srv\\x"}};
    for (const Join& j : joins)
        EXPECT_EQ(N(JoinStreamName(W(j.archive), W(j.entry))), j.out) << j.archive << " " << j.entry;
}

// Names with dots that are not "." or ".." segments stay as they are; only real dot segments
// (after '?' marks are dropped) are resolved.
TEST(Names, DotsOutsideDotSegmentsStay) {
    // The order of the steps shows in the '?' cases. "a/.?./b" first becomes "a/../b", and then
    // ".." removes "a", leaving "b". "a/..?b" becomes "a/..b", whose last segment is an ordinary
    // name. Doubled and trailing separators are kept, as "a//b/" shows.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Maps/Zone1/Tile.Mesh.bin", "maps\\zone1\\tile.mesh.bin"},
        {"a/.hidden/b", "a\\.hidden\\b"},
        {"a/..b/c..", "a\\..b\\c.."},
        {"a/.../b", "a\\...\\b"},
        {"a//b/", "a\\\\b\\"},
        {"a/b/.", "a\\b"},
        {"a/b/..", "a"},
        {"a/.?./b", "b"},
        {"a/x?/../b", "a\\b"},
        {"a/..?b", "a\\..b"},
        {"x.", "x."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(N(NormaliseEntryName(W(c.in))), c.out) << c.in;
}

// The third constructor argument is an extension added to names that have none, so "Main", "main"
// and "main.lua" reach one entry. "other.lua" already has it and must not get a second one.
TEST(MemArchive, DefaultExtensionAndStreams) {
    MemArchive archive(nullptr, u"scripts", u"lua");
    EXPECT_EQ(archive.GetKind(), ArchiveKind::Memory);
    ASSERT_TRUE(Put(archive, "Main", Bytes{1, 2, 3}));
    EXPECT_TRUE(archive.HasEntry(u"main.lua"));
    EXPECT_TRUE(archive.HasEntry(u"MAIN"));
    ASSERT_TRUE(Put(archive, "other.lua", Bytes{4}));
    EXPECT_EQ(Sorted(Names(archive)), (std::vector<std::string>{"main.lua", "other.lua"}));
    IDataStream* stream = archive.OpenStream(u"main");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(N(stream->GetName()), "scripts\\main.lua");
    ASSERT_NE(stream->GetBuffer(), nullptr);
    EXPECT_EQ(stream->GetBuffer()[2], 3);
    // The write goes into the entry itself: after the release, ReadEntry finds 9 as the first
    // byte.
    EXPECT_TRUE(stream->Write("\x09", 1, 0));
    // Two bytes at offset 2 would end at 4, past the 3 bytes of the entry. A stream write does not
    // extend an existing block, and the refused one changes nothing, as the later {9, 2, 3} shows.
    EXPECT_FALSE(stream->Write("xy", 2, 2));
    ReleaseStream(stream);
    EXPECT_EQ(ReadEntry(archive, "main"), (Bytes{9, 2, 3}));
    EXPECT_TRUE(archive.DeleteEntry(u"main"));
    EXPECT_FALSE(archive.DeleteEntry(u"main"));
    EXPECT_EQ(archive.Enumerate(nullptr, nullptr, nullptr), 1u);
}

// Item i holds i * 37 bytes, so item0 is empty and the round trip also covers a record without
// data.
TEST(MemArchive, PackAllRoundTripsAndDamagedBlocksFail) {
    MemArchive source(nullptr, u"", u"");
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Put(source, "dir\\item" + std::to_string(i), Pattern(uint32_t(i), size_t(i * 37))));
    ByteBuffer packed;
    ASSERT_TRUE(source.PackAll(packed));
    ASSERT_TRUE(IsCompressed(packed.Data(), packed.Size()));
    EXPECT_EQ(packed.Data()[15], 0) << "packed blocks use the LZMA method";

    MemArchive copy(nullptr, u"", u"");
    ASSERT_TRUE(copy.Open(packed.Data(), packed.Size()));
    EXPECT_EQ(Names(copy), Names(source)) << "records come back in enumeration order";
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ReadEntry(copy, "dir\\item" + std::to_string(i)), Pattern(uint32_t(i), size_t(i * 37)));

    // The plain block format: count, name with terminator, length, data.
    ByteBuffer plain;
    // Decompression gets a buffer of its own because the packed bytes are needed again below, for
    // the halved block.
    plain.Attach(packed.Data(), packed.Size(), true);
    ASSERT_TRUE(Decompress(plain));
    Bytes raw(plain.Data(), plain.Data() + plain.Size());
    // The count is in UTF-16 units and leaves out the terminator. For "dir\item0" it is 9: the
    // name fills bytes 4 to 21, the zero unit is at 22, the data length at 24, and as that is 0
    // the next record starts at 28.
    EXPECT_EQ(Word(raw, 0), 9u); // "dir\item0"
    EXPECT_EQ(raw[4], 'd');
    EXPECT_EQ(raw[4 + 2 * 9], 0) << "the name ends with a zero unit";
    EXPECT_EQ(Word(raw, 4 + 2 * 10), 0u) << "item0 has no data";
    EXPECT_EQ(Word(raw, 4 + 2 * 10 + 4), 9u) << "then dir\\item1";
    MemArchive fromPlain(nullptr, u"", u"");
    EXPECT_TRUE(fromPlain.Open(raw.data(), _dword(raw.size()))) << "an uncompressed block is read as it is";

    // The cuts fall at byte 2, inside the first count, at byte 10, inside the first name, and one
    // byte before the end. The count 0xFFFFFFFF is the overflow case: with the terminator added
    // and doubled to bytes it wraps to 0 in 32 bits, so the reader has to bound the count before
    // it multiplies.
    struct Case {
        const char* what;
        Bytes block;
    } cases[] = {
        {"cut in a count", Bytes(raw.begin(), raw.begin() + 2)},
        {"cut in a name", Bytes(raw.begin(), raw.begin() + 10)},
        {"cut in the data", Bytes(raw.begin(), raw.end() - 1)},
        {"huge name count", [&] { Bytes b = raw; PutWord(b, 0, 0xFFFFFFFF); return b; }()},
        {"damaged compressed block", [&] { Bytes b(packed.Data(), packed.Data() + packed.Size()); b.resize(b.size() / 2); return b; }()},
    };
    for (const Case& c : cases) {
        MemArchive archive(nullptr, u"", u"");
        EXPECT_FALSE(archive.Open(c.block.data(), _dword(c.block.size()))) << c.what;
    }
}

// Covers both storage methods, and lookups that differ from the stored name in case and slash.
TEST(ZipArchive, LoadsStoredAndDeflatedEntries) {
    Bytes image = Fixture("sample.zip");
    ASSERT_FALSE(image.empty());
    ZipArchive all(nullptr, u"", u"");
    ASSERT_TRUE(all.Load(image.data(), _dword(image.size())));
    EXPECT_EQ(all.GetKind(), ArchiveKind::Zip);
    EXPECT_EQ(Sorted(Names(all)), (std::vector<std::string>{"lib\\util.lua", "readme.txt", "scripts\\main.lua"}));
    std::string hello;
    // Twenty lines of 15 characters give 300 bytes of repeated text.
    for (int i = 0; i < 20; ++i)
        hello += "print(\"hello\")\n";
    EXPECT_EQ(ReadEntry(all, "Scripts/Main.lua"), Bytes(hello.begin(), hello.end()));
    EXPECT_EQ(ReadEntry(all, "readme.txt"), Bytes({'s', 't', 'o', 'r', 'e', 'd', ' ', 't', 'e', 'x', 't'}));

    // Here the extension also acts as a filter on loading: readme.txt is left out. It is matched
    // without regard to case, since "LUA" lets the .lua entries in.
    ZipArchive lua(nullptr, u"lua", u"LUA");
    ASSERT_TRUE(lua.Load(image.data(), _dword(image.size())));
    EXPECT_EQ(Sorted(Names(lua)), (std::vector<std::string>{"lib\\util.lua", "scripts\\main.lua"}));
    EXPECT_TRUE(lua.HasEntry(u"lib/util")) << "the default extension is added to names without it";
}

// One bad entry makes the whole Load fail instead of leaving an archive with some entries missing.
TEST(ZipArchive, BadImagesStopTheLoading) {
    Bytes image = Fixture("sample.zip");
    // The edits below index the image without checks, up to byte 49, so a short fixture must stop
    // the test here.
    ASSERT_GT(image.size(), 64u);
    // The offsets are those of the first local header: flags at 6, method at 8, checksum at 14,
    // packed size at 18, full size at 22, name length at 26, extra length at 28, name from 30. The
    // deflate case counts on a first entry with a 16-byte name, as scripts/main.lua has, and no
    // extra field. The last cut masks with 0xFFFF because Word reads 32 bits and those two lengths
    // are 16 bits wide.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"crc mismatch", [](Bytes& b) { b[14] ^= 1; }},
        {"deflate data damaged", [](Bytes& b) { b[30 + 16 + 3] ^= 0xFF; }},
        {"unknown method", [](Bytes& b) { b[8] = 12; }},
        {"encrypted", [](Bytes& b) { b[6] |= 1; }},
        {"size beyond the image", [](Bytes& b) { PutWord(b, 18, 0x7FFFFFFF); }},
        {"absurd inflated size", [](Bytes& b) { PutWord(b, 22, 0xFFFFFFF0); }},
        {"bad signature", [](Bytes& b) { b[0] = 'Q'; }},
        {"cut header", [](Bytes& b) { b.resize(20); }},
        // Whole entries but no central directory after them.
        {"cut after the first entry", [](Bytes& b) { b.resize(30 + (Word(b, 26) & 0xFFFF) + (Word(b, 28) & 0xFFFF) + Word(b, 18)); }},
        {"empty", [](Bytes& b) { b.clear(); }},
    };
    // Damage is done to a fresh copy, so the cases do not add up.
    for (const Case& c : cases) {
        Bytes damaged = image;
        c.damage(damaged);
        ZipArchive archive(nullptr, u"", u"");
        EXPECT_FALSE(archive.Load(damaged.data(), _dword(damaged.size()))) << c.what;
    }
    ZipArchive none(nullptr, u"", u"");
    EXPECT_FALSE(none.Load(nullptr, 0));
    // A zip of no entries is only its end-of-directory record.
    Bytes emptyZip(22, 0);
    // The end record is 22 bytes when it carries no comment. With only its signature set, its
    // entry counts and directory size are zero.
    PutWord(emptyZip, 0, 0x06054b50);
    ZipArchive empty(nullptr, u"", u"");
    EXPECT_TRUE(empty.Load(emptyZip.data(), _dword(emptyZip.size())));
    EXPECT_EQ(empty.Enumerate(nullptr, nullptr, nullptr), 0u);
}

// Create gives a writable archive over a directory, while Open gives a read-only one and fails if
// the directory is missing. Both kinds look at the same tree here, so a file made behind the
// archive's back must be found by either.
TEST(DiskArchive, CreateOpenAndEntries) {
    TempDir dir;
    DiskArchive missing(nullptr, u"x");
    EXPECT_FALSE(missing.Open(dir.Wide("nothing")));

    DiskArchive created(nullptr, u"root");
    ASSERT_TRUE(created.Create(dir.Wide("tree")));
    EXPECT_EQ(created.GetKind(), ArchiveKind::Disk);
    EXPECT_FALSE(created.IsReadOnly());
    // Missing directories are made on the way, and the path on disk is the normalised name, in
    // lower case.
    ASSERT_TRUE(Put(created, "Sub/Dir/File.BIN", Pattern(1, 100)));
    EXPECT_EQ(ReadBytes(dir.File("tree/sub/dir/file.bin")), Pattern(1, 100));
    EXPECT_TRUE(created.HasEntry(u"sub\\dir\\file.bin"));
    _dword length = 0;
    Stamp stamp;
    ASSERT_TRUE(created.GetEntryInfo(u"sub/dir/file.bin", length, stamp));
    EXPECT_EQ(length, 100u);
    EXPECT_NE(stamp.mWords[0] | stamp.mWords[1], 0u) << "the stamp carries the file time";
    // Normalising does not remove the ".." of a name that begins with a dot, so the archive itself
    // has to refuse such names before it touches the disk.
    EXPECT_FALSE(Put(created, "../escape", Pattern(2, 5))) << "names stay inside the root";
    EXPECT_FALSE(Put(created, "..\\..\\escape", Pattern(2, 5)));
    EXPECT_FALSE(Put(created, "/tmp/absolute", Pattern(2, 5)));

    // Files on disk with capitals are still found by their lower-case entry names.
    WriteBytes(dir.File("tree/Mixed.TXT"), Bytes{7});
    DiskArchive opened(nullptr, u"root");
    ASSERT_TRUE(opened.Open(dir.Wide("tree")));
    EXPECT_TRUE(opened.IsReadOnly());
    EXPECT_EQ(ReadEntry(opened, "mixed.txt"), Bytes{7});
    // A listing gives the spelling found on disk, while the stream opened below carries the
    // normalised name. Code that compares listed names must allow for the difference.
    EXPECT_EQ(Sorted(Names(opened)), (std::vector<std::string>{"Mixed.TXT", "sub\\dir\\file.bin"}));
    IDataStream* stream = opened.OpenStream(u"mixed.txt");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(N(stream->GetName()), "root\\mixed.txt");
    EXPECT_FALSE(stream->Write("x", 1, 0)) << "a read-only archive gives read-only streams";
    ReleaseStream(stream);
    EXPECT_TRUE(created.DeleteEntry(u"mixed.txt"));
    EXPECT_FALSE(created.HasEntry(u"mixed.txt"));
}

// A manifest line is name, offset and length, then up to four stamp words, separated by tabs. The
// logo is bytes 100 to 149 of the chunk file. An empty entry may sit exactly at the end, offset
// 1000 in a file of 1000 bytes.
TEST(ChunkArchive, ManifestPlacesEntries) {
    TempDir dir;
    Bytes file = Pattern(5, 1000);
    WriteBytes(dir.File("res.chunk"), file);
    std::string manifest = "Art/Logo.png\t100\t50\t1\t2\t3\t4\nempty.bin\t1000\t0\n";
    WriteBytes(dir.File("res.chunk.manifest"), Bytes(manifest.begin(), manifest.end()));
    ChunkArchive archive(nullptr, u"res");
    ASSERT_TRUE(archive.Open(dir.Wide("res.chunk"), u""));
    EXPECT_EQ(archive.GetKind(), ArchiveKind::Chunk);
    EXPECT_EQ(ReadEntry(archive, "art\\logo.png"), Bytes(file.begin() + 100, file.begin() + 150));
    EXPECT_EQ(ReadEntry(archive, "empty.bin"), Bytes());
    _dword length = 0;
    Stamp stamp;
    ASSERT_TRUE(archive.GetEntryInfo(u"art/logo.png", length, stamp));
    EXPECT_EQ(stamp.mWords[3], 4u);
    EXPECT_FALSE(Put(archive, "new", Bytes{1}));
    EXPECT_FALSE(archive.DeleteEntry(u"empty.bin"));
    EXPECT_EQ(archive.Enumerate(nullptr, nullptr, nullptr), 2u);

    // The first three must fail: 990 + 20 runs past byte 1000, "ten" is not a number, and the
    // third has no length. The fourth has two well-formed lines and must open; the flag recognises
    // it by the space before its second x and doubles as the expected result.
    for (const char* bad : {"x\t990\t20\n", "x\tten\t1\n", "x\t1\n", "x\t1\t1\n x\t1\t1\n"}) {
        std::string text = bad;
        WriteBytes(dir.File("bad.manifest"), Bytes(text.begin(), text.end()));
        ChunkArchive damaged(nullptr, u"");
        bool duplicate = text.find(" x") != std::string::npos;
        EXPECT_EQ(damaged.Open(dir.Wide("res.chunk"), dir.Wide("bad.manifest")), duplicate) << bad;
    }
}

// The live counter is shared by the whole process, so the checks compare with the value at the
// start and not with zero.
TEST(Streams, ReferenceCountsAndLiveCounter) {
    _int before = LiveStreamCount();
    MemArchive archive(nullptr, u"", u"");
    ASSERT_TRUE(Put(archive, "a", Bytes{1}));
    IDataStream* stream = archive.OpenStream(u"a");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(LiveStreamCount(), before + 1);
    AddRefStream(stream);
    // ReleaseStream clears the pointer it is given. The second reference therefore needs a
    // variable of its own, or the last release would have no pointer left to work on.
    IDataStream* second = stream;
    ReleaseStream(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(LiveStreamCount(), before + 1) << "one reference left";
    ReleaseStream(stream);
    EXPECT_EQ(LiveStreamCount(), before);
    IDataStream* none = nullptr;
    // Releasing a null pointer is allowed and does nothing to the count.
    ReleaseStream(none);

    // A stream without a block has length zero, yet accepts a first write at offset 0. This is the
    // exception to the rule that a write must stay inside the block.
    MemStream empty(nullptr, u"Fresh", nullptr, Stamp());
    EXPECT_EQ(N(empty.GetName()), "fresh");
    EXPECT_EQ(empty.GetBuffer(), nullptr);
    EXPECT_TRUE(empty.Write("abc", 3, 0)) << "the first write makes a block of its length";
    EXPECT_EQ(empty.GetLength(), 3u);
    ByteBuffer text;
    text.Attach("hello hello hello hello hello", 29, true);
    // WriteAll replaces the 3-byte block whatever its size. With true it stores the text
    // compressed, and ReadAll with true undoes that.
    EXPECT_TRUE(empty.WriteAll(text, true));
    EXPECT_TRUE(empty.IsCompressed());
    ByteBuffer back;
    ASSERT_TRUE(empty.ReadAll(back, true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.Data()), back.Size()), "hello hello hello hello hello");
}
