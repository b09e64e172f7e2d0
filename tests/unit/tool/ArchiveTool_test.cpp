// The operator tool's "archive" commands, run as a separate process.
#include "Storage/HashArchive.h"
#include "unit/storage/StorageTest.h"
#include "unit/tool/ToolRun.h"

#include <sys/wait.h>

using namespace Tivor;
using namespace StorageTest;
using namespace ToolRun;

namespace {

// Runs the archive subcommands through the shell and judges them by exit code, printed text and
// the files they leave behind. Each test works in its own scratch folder, which disappears with
// the fixture. Where the tool's own word is not enough, a test opens the archive with HashArchive
// or compares raw bytes. Steps within a test build on the files made by earlier ones, so their
// order matters.
struct ToolFixture : ::testing::Test {
    TempDir dir;
    // Single quotes keep the shell from splitting or expanding the path; the name itself must not
    // contain one.
    std::string Q(const std::string& name) { return "'" + dir.File(name) + "'"; }
};

} // namespace

TEST_F(ToolFixture, CreateAddListExtractDelete) {
    EXPECT_EQ(Tool("archive create " + Q("a.tod") + " --items 10").code, 0);
    Result info = Tool("archive info " + Q("a.tod"));
    EXPECT_EQ(info.code, 0);
    // Asking for 10 items is expected to yield 64 records, so the requested count is not used
    // literally.
    EXPECT_NE(info.out.find("item records:  64"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("package flag:  set"), std::string::npos) << info.out;

    // A run of 3000 equal bytes compresses well, which the raw size check below relies on.
    Bytes text(3000, 'z');
    WriteBytes(dir.File("src.txt"), text);
    EXPECT_EQ(Tool("archive add " + Q("a.tod") + " Data/Text.TXT " + Q("src.txt") + " --compress").code, 0);
    EXPECT_EQ(Tool("archive add " + Q("a.tod") + " plain.bin " + Q("src.txt")).code, 0);
    Result list = Tool("archive list " + Q("a.tod"));
    EXPECT_EQ(list.code, 0);
    // The name given as Data/Text.TXT is listed in lower case with a backslash. The c column marks
    // a compressed entry, and plain.bin below shows a dash there.
    EXPECT_NE(list.out.find(" c 00000000 00000000 00000000 00000000 data\\text.txt"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("      3000 - 00000000 00000000 00000000 00000000 plain.bin"), std::string::npos) << list.out;

    // The lookup name uses a forward slash although the listing shows a backslash, so both
    // spellings must reach the same entry.
    EXPECT_EQ(Tool("archive extract " + Q("a.tod") + " data/text.txt " + Q("out.txt")).code, 0);
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), text);
    EXPECT_EQ(Tool("archive extract " + Q("a.tod") + " data/text.txt " + Q("raw.bin") + " --raw").code, 0);
    Bytes raw = ReadBytes(dir.File("raw.bin"));
    // This has to be an ASSERT, because raw[0] is read below and an empty file would make that
    // access invalid.
    ASSERT_GT(raw.size(), 20u);
    EXPECT_LT(raw.size(), text.size());
    EXPECT_EQ(raw[0], 0xF7) << "the engine's compressed format";

    EXPECT_EQ(Tool("archive delete " + Q("a.tod") + " plain.bin").code, 0);
    // Deleting the same name again must fail with code 1, which also proves that the first delete
    // took effect.
    EXPECT_EQ(Tool("archive delete " + Q("a.tod") + " plain.bin").code, 1);
    EXPECT_EQ(Tool("archive verify " + Q("a.tod")).code, 0);
}

TEST_F(ToolFixture, MergeReplacesAndDecompresses) {
    ASSERT_EQ(Tool("archive create " + Q("old.tod")).code, 0);
    ASSERT_EQ(Tool("archive create " + Q("new.tod")).code, 0);
    WriteBytes(dir.File("one"), Bytes(500, '1'));
    WriteBytes(dir.File("two"), Bytes(700, '2'));
    ASSERT_EQ(Tool("archive add " + Q("old.tod") + " x " + Q("one") + " --compress").code, 0);
    ASSERT_EQ(Tool("archive add " + Q("new.tod") + " x " + Q("two")).code, 0);
    ASSERT_EQ(Tool("archive add " + Q("new.tod") + " y " + Q("two")).code, 0);
    // The first archive is merged into the second: x exists in both and takes the old.tod content,
    // 500 bytes instead of 700, while y exists only in new.tod and must survive.
    Result merged = Tool("archive merge " + Q("old.tod") + " " + Q("new.tod"));
    EXPECT_EQ(merged.code, 0) << merged.out;
    HashArchive archive(nullptr, u"");
    ASSERT_TRUE(archive.Open(dir.Wide("new.tod"), false));
    // ReadEntry does not decompress by default, so this matches only if the merge stored the
    // formerly compressed x as plain bytes.
    EXPECT_EQ(ReadEntry(archive, "x"), Bytes(500, '1'));
    EXPECT_EQ(ReadEntry(archive, "y"), Bytes(700, '2'));
    EXPECT_FALSE(archive.IsValidateMode());
}

TEST_F(ToolFixture, BadInputFailsClearlyAndChangesNothing) {
    Bytes junk = Pattern(1, 500);
    WriteBytes(dir.File("junk.tod"), junk);
    ASSERT_EQ(Tool("archive create " + Q("ok.tod")).code, 0);
    // Snapshot taken before the cases run, so a change made by any one of them shows up in the
    // comparison at the end.
    const Bytes ok = ReadBytes(dir.File("ok.tod"));
    WriteBytes(dir.File("src"), Bytes{1});
    // Code 2 is expected for a malformed command line, code 1 for a well-formed command that
    // cannot be carried out. The message needs to be only a part of the output.
    struct Case {
        std::string arguments;
        int code;
        std::string message;
    } cases[] = {
        {"archive", 2, "no subcommand"},
        {"archive frobnicate x", 2, "unknown subcommand"},
        {"archive list", 2, "needs FILE"},
        {"archive create " + Q("x.tod") + " --items ten", 2, "--items"},
        {"archive create " + Q("ok.tod"), 1, "already exists"},
        {"archive list " + Q("missing.tod"), 1, "does not exist"},
        {"archive info " + Q("junk.tod"), 1, "not a readable hash archive"},
        {"archive add " + Q("junk.tod") + " n " + Q("src"), 1, "not a readable hash archive"},
        {"archive add " + Q("ok.tod") + " n " + Q("nosrc"), 1, "cannot read"},
        {"archive add " + Q("ok.tod") + " n " + Q("src") + " --bogus", 2, "unknown option"},
        {"archive extract " + Q("ok.tod") + " none " + Q("out"), 1, "no entry"},
        {"archive merge " + Q("junk.tod") + " " + Q("ok.tod"), 1, "not a readable hash archive"},
        {"archive merge " + Q("ok.tod") + " " + Q("junk.tod"), 1, "not a readable hash archive"},
    };
    for (const Case& c : cases) {
        Result r = Tool(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
    }
    EXPECT_EQ(ReadBytes(dir.File("junk.tod")), junk);
    EXPECT_EQ(ReadBytes(dir.File("ok.tod")), ok);
    // Extracting the unknown entry must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

TEST_F(ToolFixture, VerifyReportsInvalidRecords) {
    {
        // The inner scope destroys the archive object before the file is read and altered as raw
        // bytes.
        HashArchive archive(nullptr, u"");
        ASSERT_TRUE(archive.Create(dir.Wide("v.tod"), 64));
        ASSERT_TRUE(Put(archive, "good", Pattern(1, 40)));
        // Written last so that its chunk ends the file; the offset computed below depends on this
        // order.
        ASSERT_TRUE(Put(archive, "bad", Pattern(2, 40)));
    }
    Bytes file = ReadBytes(dir.File("v.tod"));
    // The last chunk is "bad" (3 units): damage its stored name.
    size_t nameAt = file.size() - 40 - 6;
    // The file ends with the 40 data bytes, and the three 16-bit units of the name take the 6
    // bytes before them. Flipping one bit there changes the name but neither its length nor the
    // data.
    file[nameAt] ^= 0x01;
    WriteBytes(dir.File("v.tod"), file);
    Result r = Tool("archive verify " + Q("v.tod"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("stored name does not match"), std::string::npos) << r.out;
    // The intact record is still counted, so verify must carry on and report totals instead of
    // stopping at the damaged one.
    EXPECT_NE(r.out.find("2 live records checked, 1 invalid"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(dir.File("v.tod")), file) << "verify changes nothing";
}
