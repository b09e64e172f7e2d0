/*
 * Runs the file layer against the real file system: open files, whole-file loads and saves, folder
 * trees, walks, path resolution, call counters and file times. Most tests share a fixture that
 * makes a fresh root folder; they write input with Put, act through the wide-character functions,
 * and check the outcome with Get or with direct POSIX calls such as lstat, which do not depend on
 * the code under test. The working directory belongs to the whole process, so the fixture records
 * it before the test and returns to it before deleting the root.
 */
#include "Common/DateTime.h"
#include "Platform/File.h"
#include "Platform/SystemInfo.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Tivor;

namespace {

// Widens byte by byte without decoding, so only ASCII paths come out right. The temporary folder's
// own path has to be ASCII too.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// Keeps only the low byte of each unit, which reverses Wide for ASCII names and garbles anything
// else.
std::string Narrow(StringPtr text) {
    std::string out;
    for (const char16_t* p = text.Str(); *p; ++p)
        out += char(*p);
    return out;
}

// Each test works in a fresh folder of its own below the system's temporary folder.
class FileTest : public testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, yet TearDown still runs.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tivor-file-XXXXXX";
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable array
        // with its own terminating zero.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
        mRoot = buffer.data();
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        mStart = cwd;
    }
    void TearDown() override {
        // The working directory has to leave the root before the root is deleted. The chmod gives
        // back the write permission that some tests take from files and folders; without it an
        // ordinary user could not empty a folder left at 0555.
        EXPECT_EQ(::chdir(mStart.c_str()), 0); std::system(("chmod -R u+rwx '" + mRoot + "' 2>/dev/null; rm -rf '" + mRoot + "'").c_str()); }

    std::string Path(const std::string& relative) const { return mRoot + "/" + relative; }
    std::u16string WPath(const std::string& relative) const { return Wide(Path(relative)); }

    // SaveFile creates missing parent folders, which is why tests can pass nested names directly.
    // The ASSERT only leaves Put itself: after a failure the calling test carries on.
    void Put(const std::string& relative, const std::string& bytes) {
        ASSERT_TRUE(SaveFile(WPath(relative).c_str(), bytes.data(), _dword(bytes.size()))) << relative;
    }
    // A failed load is recorded as a test failure but still returns a string. The explicit size
    // keeps zero bytes inside the content.
    std::string Get(const std::string& relative) {
        ByteBuffer buffer;
        EXPECT_TRUE(LoadFile(WPath(relative).c_str(), buffer)) << relative;
        return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
    }
    // lstat looks at the entry itself, so a link counts as present even when its target is gone.
    static bool OnDisk(const std::string& path) {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0;
    }
    // Follows links and gives 0 for a missing path. A check that no write bit is set would
    // therefore also pass for a missing file, so pair it with a call that proves the file exists.
    static mode_t Mode(const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode : 0;
    }

    // Holds no trailing slash: Path adds one, and the temporary-name test skips exactly size() + 1
    // characters.
    std::string mRoot;
    std::string mStart;
};

} // namespace

TEST(NativePath, TurnsBackslashesIntoSlashesAndKeepsUnicode) {
    EXPECT_EQ(NativePath(u"a\\b/c\\d.txt"), "a/b/c/d.txt");
    // The result is UTF-8: U+00E9 becomes the two bytes C3 A9 and U+6587 the three bytes E6 96 87.
    EXPECT_EQ(NativePath(u"\u00e9\\\u6587"), "\xc3\xa9/\xe6\x96\x87");
    EXPECT_EQ(NativePath(u""), "");
}

TEST_F(FileTest, CreateMakesMissingFoldersAndEmptiesAnExistingFile) {
    File file;
    // Neither folder exists yet, and the path mixes both separators.
    ASSERT_TRUE(file.Create(WPath("one\\two/three/data.bin").c_str()));
    EXPECT_TRUE(DirectoryExists(WPath("one/two/three").c_str()));
    ASSERT_TRUE(file.Write("0123456789", 10));
    EXPECT_EQ(file.Size(), 10u);
    EXPECT_EQ(file.Position(), 10u);
    // The offset is unsigned, so minus three is written as 0 - 3, which wraps to 2^64 - 3. From a
    // size of 10 this lands on position 7, and the next three bytes are "789".
    ASSERT_TRUE(file.SeekFromEnd(_qword(0) - 3));
    char tail[4] = {};
    ASSERT_TRUE(file.Read(tail, 3));
    EXPECT_STREQ(tail, "789");
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    // Creating the same path again through the same object drops the ten bytes written before.
    ASSERT_TRUE(file.Create(WPath("one/two/three/data.bin").c_str()));
    EXPECT_EQ(file.Size(), 0u);
}

TEST_F(FileTest, CreateClearsReadOnlyAndFailedOpensLeaveTheFileClosed) {
    Put("locked.txt", "old");
    ASSERT_TRUE(SetReadOnly(WPath("locked.txt").c_str(), true));
    // 0222 covers the write bits of owner, group and others; all three must be gone.
    EXPECT_EQ(Mode(Path("locked.txt")) & 0222, 0u);
    File file;
    ASSERT_TRUE(file.Create(WPath("locked.txt").c_str()));
    EXPECT_NE(Mode(Path("locked.txt")) & S_IWUSR, 0u);
    file.Close();

    ASSERT_TRUE(SetReadOnly(WPath("locked.txt").c_str(), true));
    // Opening for writing lifts the read-only state as Create does, but keeps the file.
    ASSERT_TRUE(file.OpenReadWrite(WPath("locked.txt").c_str()));
    EXPECT_NE(Mode(Path("locked.txt")) & S_IWUSR, 0u);

    // The object still holds locked.txt here. The failed open must also let go of that earlier
    // file, which the next check proves.
    EXPECT_FALSE(file.OpenRead(WPath("missing.txt").c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.OpenReadWrite(WPath("missing.txt").c_str()));
    // POSIX lets a folder be opened for reading, so refusing one takes a check beyond the open
    // call itself.
    EXPECT_FALSE(file.OpenRead(Wide(mRoot).c_str())) << "a folder is not a file";
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Create(u""));
}

TEST_F(FileTest, ReadAndWriteCounts) {
    Put("five.bin", "abcde");
    File file;
    char buffer[16] = {};
    // Count 0 succeeds even on a closed file; anything else needs an open one.
    EXPECT_TRUE(file.Read(buffer, 0));
    EXPECT_FALSE(file.Read(buffer, 1));
    EXPECT_FALSE(file.Write(buffer, 1));
    // The size of a closed file is 0 rather than an error, so a size of 0 alone does not tell an
    // empty file from a closed one.
    EXPECT_EQ(file.Size(), 0u);

    ASSERT_TRUE(file.OpenRead(WPath("five.bin").c_str()));
    // Eight bytes are asked for and five exist. Without the count argument the caller could not
    // learn about the shortfall, so the call fails.
    EXPECT_FALSE(file.Read(buffer, 8)) << "a short read without a count is a failure";
    // Sets a known position after the failed read; from 1, four of the five bytes remain.
    ASSERT_TRUE(file.Seek(1));
    // 99 is a value no read here can give, so a count left unwritten would show.
    _dword got = 99;
    EXPECT_TRUE(file.Read(buffer, 8, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, got), "bcde");
    // At the end of the file a counted read still succeeds, with a count of 0. Loops must stop on
    // the count, not on the result.
    EXPECT_TRUE(file.Read(buffer, 8, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(file.Write("x", 1)) << "opened for reading only";

    // A null buffer with a nonzero count is a caller error: it fails and also raises an assertion
    // report, which the capture collects so the text can be checked.
    TivorTest::AssertCapture capture;
    EXPECT_FALSE(file.Read(nullptr, 4));
    EXPECT_TRUE(capture.Contains(u"buffer != _null"));
}

// File sizes before and after a save. With 100 before and 10 after, a save that overwrote without
// cutting the file would leave 90 old bytes behind.
struct SaveCase {
    size_t before; // -1: no file yet
    size_t after;
};

class SaveFileSizes : public FileTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveFileSizes, LeavesExactlyTheNewBytes) {
    // size_t(-1) has to be caught before the string is built, since a string of that length would
    // throw.
    if (GetParam().before != size_t(-1))
        Put("deep/save.bin", std::string(GetParam().before, 'o'));
    std::string bytes;
    // Repeats the alphabet, so index 26 is 'a' again; missing or shifted bytes change the text.
    for (size_t i = 0; i < GetParam().after; ++i)
        bytes += char('a' + i % 26);
    ASSERT_TRUE(SaveFile(WPath("deep/save.bin").c_str(), bytes.data(), _dword(bytes.size())));
    EXPECT_EQ(Get("deep/save.bin"), bytes);
}

// The two cases that end at 0 cover emptying a file of 50 bytes and creating an empty one. In the
// second, Get would fail if the save skipped the file because there was nothing to write.
INSTANTIATE_TEST_SUITE_P(Sizes, SaveFileSizes,
                         testing::Values(SaveCase{100, 10}, SaveCase{10, 100}, SaveCase{size_t(-1), 10},
                                         SaveCase{50, 0}, SaveCase{size_t(-1), 0}));

TEST_F(FileTest, SaveFileOfABufferAndOntoAReadOnlyFile) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Attach("payload", 7, true));
    Put("ro.bin", "older contents");
    ASSERT_TRUE(SetReadOnly(WPath("ro.bin").c_str(), true));
    // Seven bytes replace fourteen, so this checks the cut as well as the lifting of the read-only
    // state.
    ASSERT_TRUE(SaveFile(WPath("ro.bin").c_str(), buffer));
    EXPECT_EQ(Get("ro.bin"), "payload");
    // A folder in the way cannot be saved over.
    ASSERT_TRUE(CreateDirectory(WPath("dir").c_str()));
    EXPECT_FALSE(SaveFile(WPath("dir").c_str(), "x", 1));
    EXPECT_TRUE(DirectoryExists(WPath("dir").c_str()));
}

TEST_F(FileTest, ReadAllGivesTheWholeFileFromAnyPosition) {
    Put("empty.bin", "");
    File file;
    ByteBuffer buffer;
    // The buffer starts with five bytes so that reading an empty file has to clear it rather than
    // leave it as it was.
    ASSERT_TRUE(buffer.Attach("stale", 5, true));
    ASSERT_TRUE(file.OpenRead(WPath("empty.bin").c_str()));
    EXPECT_TRUE(file.ReadAll(buffer));
    EXPECT_EQ(buffer.Size(), 0u);

    Put("text.bin", "hello world");
    // The object is still open on empty.bin; opening another path replaces that file.
    ASSERT_TRUE(file.OpenRead(WPath("text.bin").c_str()));
    char skip[6];
    // Moves the position to 6, the start of "world". ReadAll must still return all eleven bytes.
    ASSERT_TRUE(file.Read(skip, 6));
    ASSERT_TRUE(file.ReadAll(buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Data()), buffer.Size()), "hello world");
    file.Close();
    EXPECT_FALSE(file.ReadAll(buffer));
    EXPECT_FALSE(LoadFile(WPath("missing.bin").c_str(), buffer));
}

TEST_F(FileTest, PositionedReadsAndWritesLeaveThePositionAlone) {
    Put("at.bin", "0123456789");
    File file;
    ASSERT_TRUE(file.OpenReadWrite(WPath("at.bin").c_str()));
    ASSERT_TRUE(file.Seek(2));
    char piece[4] = {};
    // Reads at an absolute offset; the position set to 2 must survive this and the write below.
    ASSERT_TRUE(file.ReadAt(6, piece, 3));
    EXPECT_EQ(std::string(piece, 3), "678");
    ASSERT_TRUE(file.WriteAt(12, "ab", 2)); // past the end: the gap reads as zeros
    EXPECT_EQ(file.Position(), 2u);
    EXPECT_TRUE(file.ReadAt(0, piece, 0));
    // The write at 12 made the file 14 bytes long, so only two of the three bytes exist. There is
    // no count argument here, so a partial read can only be a failure.
    EXPECT_FALSE(file.ReadAt(12, piece, 3)) << "a short read fails";
    file.Close();
    // The length 14 is given because the text holds two zero bytes; without it the string would
    // end after the 9.
    EXPECT_EQ(Get("at.bin"), std::string("0123456789\0\0ab", 14));
    EXPECT_FALSE(file.ReadAt(0, piece, 1));
    EXPECT_FALSE(file.WriteAt(0, "x", 1));
}

TEST_F(FileTest, SetSizeKeepsThePosition) {
    File file;
    ASSERT_TRUE(file.Create(WPath("sized.bin").c_str()));
    ASSERT_TRUE(file.Write("abcdef", 6));
    ASSERT_TRUE(file.Seek(2));
    // Cuts six bytes to four. Position 2 lies inside the old and the new size, so it has to stay
    // the same here and when the file grows to 1000.
    ASSERT_TRUE(file.SetSize(4));
    EXPECT_EQ(file.Size(), 4u);
    EXPECT_EQ(file.Position(), 2u);
    ASSERT_TRUE(file.SetSize(1000));
    EXPECT_EQ(file.Size(), 1000u);
    EXPECT_TRUE(file.Flush());
}

TEST_F(FileTest, AttachUsesAHandleAndReleaseGivesItBackOpen) {
    Put("attached.bin", "");
    // Opened without O_CREAT, so the file has to exist already; Put made it empty.
    int handle = ::open(Path("attached.bin").c_str(), O_RDWR);
    ASSERT_GE(handle, 0);
    {
        // The inner scope ends the object's life before the handle is used again, so the write
        // below also proves that the destructor leaves a released handle alone.
        File file;
        file.Attach(handle);
        ASSERT_TRUE(file.Write("xyz", 3));
        EXPECT_EQ(file.Release(), handle);
        EXPECT_FALSE(file.IsOpen());
    }
    // The offset belongs to the handle, so this write continues at 3 and the content becomes
    // "xyz!".
    EXPECT_EQ(::write(handle, "!", 1), 1) << "Release must not close the handle";
    ::close(handle);
    EXPECT_EQ(Get("attached.bin"), "xyz!");
}

// One text, the encoding to write it in, and the exact bytes expected on disk.
struct TextCase {
    _dword encoding;
    const char16_t* text;
    std::string bytes; // text followed by one line end
};

class WriteTextEncodings : public FileTest, public testing::WithParamInterface<TextCase> {};

// WriteText adds no line end of its own; WriteLineEnd puts CR and LF after it in the same
// encoding. Both calls need the same encoding value, or the file would mix unit sizes.
TEST_P(WriteTextEncodings, WritesTheTextAndLineEndInTheEncoding) {
    File file;
    ASSERT_TRUE(file.Create(WPath("text.out").c_str()));
    ASSERT_TRUE(file.WriteText(GetParam().text, GetParam().encoding));
    ASSERT_TRUE(file.WriteLineEnd(GetParam().encoding));
    file.Close();
    EXPECT_EQ(Get("text.out"), GetParam().bytes);
}

// UTF-16 is written low byte first and without a byte order mark: A, U+00E9, CR and LF make 8
// bytes. U+1F600 is the pair D83D DE00; encoded singly each half takes three bytes, six in all,
// while the joined character takes four. Explicit lengths keep the zero bytes in the expected
// strings.
INSTANTIATE_TEST_SUITE_P(
    Encodings, WriteTextEncodings,
    testing::Values(TextCase{cFileTextUtf16, u"A\u00e9", std::string("A\0\xe9\0\r\0\n\0", 8)},
                    TextCase{cFileTextUtf8, u"A\u00e9\u20ac", "A\xc3\xa9\xe2\x82\xac\r\n"},
                    TextCase{cFileTextAnsi, u"A\u00e9", "A\xc3\xa9\r\n"},
                    // The engine's UTF-8 writes each surrogate on its own; the ANSI page (real
                    // UTF-8 here) joins the pair.
                    TextCase{cFileTextUtf8, u"\U0001F600", "\xed\xa0\xbd\xed\xb8\x80\r\n"},
                    TextCase{cFileTextAnsi, u"\U0001F600", "\xf0\x9f\x98\x80\r\n"},
                    TextCase{cFileTextUtf16, u"", std::string("\r\0\n\0", 4)}));

TEST_F(FileTest, CompareFiles) {
    Put("a", "same bytes");
    Put("b", "same bytes");
    Put("c", "same bytez");
    Put("d", "same byte");
    // Both big files have the same length and agree for the first 150000 bytes, so neither the
    // sizes nor the first part of the content can settle the answer.
    std::string big(200000, 'q');
    Put("big1", big);
    big[150000] = 'r';
    Put("big2", big);
    // The file "d" is a shorter prefix of "a", so comparing only the common part would wrongly
    // match. Two missing files are not equal: a file that cannot be read never counts as a match.
    struct {
        const char* first;
        const char* second;
        bool equal;
    } cases[] = {{"a", "b", true}, {"a", "c", false}, {"a", "d", false}, {"a", "missing", false},
                 {"missing", "missing", false}, {"big1", "big1", true}, {"big1", "big2", false}};
    for (auto& c : cases)
        EXPECT_EQ(CompareFiles(WPath(c.first).c_str(), WPath(c.second).c_str()), c.equal) << c.first << " " << c.second;
}

TEST_F(FileTest, ExistenceAndAttributes) {
    Put("file.txt", "x");
    EXPECT_TRUE(FileExists(WPath("file.txt").c_str()));
    EXPECT_FALSE(DirectoryExists(WPath("file.txt").c_str()));
    EXPECT_TRUE(DirectoryExists(Wide(mRoot).c_str()));
    EXPECT_FALSE(FileExists(Wide(mRoot).c_str()));
    EXPECT_FALSE(FileExists(WPath("nothing").c_str()));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_FALSE(DirectoryExists(u""));

    EXPECT_TRUE(SetReadOnly(WPath("file.txt").c_str(), true));
    EXPECT_EQ(Mode(Path("file.txt")) & 0222, 0u);
    EXPECT_TRUE(SetReadOnly(WPath("file.txt").c_str(), false));
    EXPECT_NE(Mode(Path("file.txt")) & S_IWUSR, 0u);
    EXPECT_FALSE(SetReadOnly(WPath("nothing").c_str(), true));
    // Only the result is checked: success for an existing file, failure for a missing one. What
    // hiding changes on disk is not tested here.
    EXPECT_TRUE(SetHidden(WPath("file.txt").c_str(), true));
    EXPECT_FALSE(SetHidden(WPath("nothing").c_str(), true));
}

TEST_F(FileTest, DeleteFileRemovesReadOnlyFilesButNotFolders) {
    Put("ro.txt", "x");
    ASSERT_TRUE(SetReadOnly(WPath("ro.txt").c_str(), true));
    // Deletes without a prior SetReadOnly(false); the read-only state is no obstacle.
    EXPECT_TRUE(DeleteFile(WPath("ro.txt").c_str()));
    EXPECT_FALSE(OnDisk(Path("ro.txt")));
    EXPECT_FALSE(DeleteFile(WPath("ro.txt").c_str()));
    ASSERT_TRUE(CreateDirectory(WPath("folder").c_str()));
    EXPECT_FALSE(DeleteFile(WPath("folder").c_str()));
    EXPECT_TRUE(DirectoryExists(WPath("folder").c_str()));
}

TEST_F(FileTest, CopyFile) {
    Put("src.txt", "source");
    EXPECT_FALSE(CopyFile(WPath("missing").c_str(), WPath("x").c_str()));
    // A missing source must fail before the target is created, or an empty file would stay behind.
    EXPECT_FALSE(OnDisk(Path("x")));
    ASSERT_TRUE(CopyFile(WPath("src.txt").c_str(), WPath("new\\folder\\copy.txt").c_str()));
    EXPECT_EQ(Get("new/folder/copy.txt"), "source");
    Put("other.txt", "a much longer old text");
    // The old target is longer than the source, so leftover bytes would show.
    ASSERT_TRUE(CopyFile(WPath("src.txt").c_str(), WPath("other.txt").c_str()));
    EXPECT_EQ(Get("other.txt"), "source");
    // Copying onto itself must not lose the contents.
    EXPECT_FALSE(CopyFile(WPath("src.txt").c_str(), WPath("./src.txt").c_str()));
    EXPECT_EQ(Get("src.txt"), "source");
}

TEST_F(FileTest, MoveFileReplacesTheTargetAndCreatesItsFolder) {
    Put("src.txt", "moving");
    Put("dst/old.txt", "old");
    EXPECT_FALSE(MoveFile(WPath("missing").c_str(), WPath("dst/x").c_str()));
    // The target exists already and is replaced, unlike in MoveFolderContent, which keeps a
    // different file at the target.
    ASSERT_TRUE(MoveFile(WPath("src.txt").c_str(), WPath("dst/old.txt").c_str()));
    EXPECT_EQ(Get("dst/old.txt"), "moving");
    EXPECT_FALSE(OnDisk(Path("src.txt")));
    ASSERT_TRUE(MoveFile(WPath("dst/old.txt").c_str(), WPath("a/b/c.txt").c_str()));
    EXPECT_EQ(Get("a/b/c.txt"), "moving");
}

TEST_F(FileTest, CreateDirectoryCases) {
    EXPECT_FALSE(CreateDirectory(u""));
    // A drive name succeeds without creating anything.
    ASSERT_EQ(::chdir(mRoot.c_str()), 0);
    // The name is relative, so a folder made by mistake would appear in the root, where the next
    // line looks for it.
    EXPECT_TRUE(CreateDirectory(u"C:"));
    EXPECT_FALSE(OnDisk(Path("C:")));

    // Each pair gives the path to create and the folder that must then exist. The repeated x/y/z
    // shows that an existing folder counts as success; the others cover backslashes, a trailing
    // slash and a doubled slash.
    struct {
        const char* path;
        const char* check;
    } cases[] = {{"x/y/z", "x/y/z"}, {"p\\q\\r", "p/q/r"}, {"t/u/", "t/u"}, {"x/y/z", "x/y/z"}, {"m//n", "m/n"}};
    for (auto& c : cases) {
        EXPECT_TRUE(CreateDirectory(WPath(c.path).c_str())) << c.path;
        EXPECT_TRUE(DirectoryExists(WPath(c.check).c_str())) << c.path;
    }
    // A file in the way stops the creation.
    Put("blocker", "x");
    EXPECT_FALSE(CreateDirectory(WPath("blocker/sub").c_str()));
    // An existing path succeeds only if it is a folder; here it is a file.
    EXPECT_FALSE(CreateDirectory(WPath("blocker").c_str()));
}

TEST_F(FileTest, RemoveDirectoryRemovesATreeWithReadOnlyEntries) {
    Put("tree/a.txt", "a");
    Put("tree/sub/b.txt", "b");
    Put("tree/sub/deeper/c.txt", "c");
    ASSERT_TRUE(SetReadOnly(WPath("tree/sub/b.txt").c_str(), true));
    ASSERT_TRUE(SetReadOnly(WPath("tree/sub/deeper/c.txt").c_str(), true));
    // Without write permission on the folder itself, an ordinary user cannot delete the files in
    // it, so the removal has to restore the permission first.
    ASSERT_EQ(::chmod(Path("tree/sub/deeper").c_str(), 0555), 0);
    // A link inside the tree is removed, never followed.
    Put("outside/keep.txt", "keep");
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("tree/link").c_str()), 0);

    // A trailing separator is accepted, here as a backslash.
    EXPECT_TRUE(RemoveDirectory(WPath("tree\\").c_str()));
    EXPECT_FALSE(OnDisk(Path("tree")));
    EXPECT_EQ(Get("outside/keep.txt"), "keep");

    EXPECT_FALSE(RemoveDirectory(u""));
    EXPECT_FALSE(RemoveDirectory(WPath("tree").c_str()));
    // A plain file is refused and, as the next line checks, left in place.
    EXPECT_FALSE(RemoveDirectory(WPath("outside/keep.txt").c_str()));
    EXPECT_TRUE(OnDisk(Path("outside/keep.txt")));
}

TEST_F(FileTest, CopyAndMoveDirectory) {
    Put("src/a.txt", "a");
    Put("src/sub/b.txt", "b");
    Put("src/sub/deeper/c.txt", "c");
    // An empty folder would be lost by a copy that only followed the files.
    ASSERT_TRUE(CreateDirectory(WPath("src/emptydir").c_str()));

    // The parent folder "copy" does not exist yet either.
    ASSERT_TRUE(CopyDirectory(WPath("src").c_str(), WPath("copy/here").c_str()));
    EXPECT_EQ(Get("copy/here/a.txt"), "a");
    EXPECT_EQ(Get("copy/here/sub/deeper/c.txt"), "c");
    EXPECT_TRUE(DirectoryExists(WPath("copy/here/emptydir").c_str()));
    EXPECT_EQ(Get("src/sub/b.txt"), "b");

    ASSERT_TRUE(MoveDirectory(WPath("src").c_str(), WPath("moved").c_str()));
    EXPECT_FALSE(OnDisk(Path("src")));
    EXPECT_EQ(Get("moved/sub/b.txt"), "b");
    EXPECT_TRUE(DirectoryExists(WPath("moved/emptydir").c_str()));

    // Empty paths, a missing source, and a target inside the source all fail without changes.
    EXPECT_FALSE(CopyDirectory(u"", WPath("x").c_str()));
    EXPECT_FALSE(CopyDirectory(WPath("moved").c_str(), u""));
    EXPECT_FALSE(MoveDirectory(WPath("nothing").c_str(), WPath("x").c_str()));
    // A copy into its own source could keep meeting the folders it has just made, so it is refused
    // before anything is created.
    EXPECT_FALSE(CopyDirectory(WPath("moved").c_str(), WPath("moved/sub/inner").c_str()));
    EXPECT_FALSE(MoveDirectory(WPath("moved").c_str(), WPath("moved").c_str()));
    EXPECT_FALSE(OnDisk(Path("moved/sub/inner")));
    EXPECT_FALSE(OnDisk(Path("x")));
    EXPECT_EQ(Get("moved/a.txt"), "a");
}

namespace {
// Callback for the walks. It casts user1 to a vector of strings and user2 to an int, so every
// caller must pass exactly these types in this order. Both are used without a null check; null is
// only possible where the walk makes no calls.
void Collect(StringPtr name, void* user1, void* user2) {
    static_cast<std::vector<std::string>*>(user1)->push_back(Narrow(name));
    ++*static_cast<int*>(user2);
}
} // namespace

TEST_F(FileTest, WalksReportRelativeNames) {
    Put("walk/b.txt", "");
    Put("walk/a.txt", "");
    Put("walk/d1/c.txt", "");
    Put("walk/d1/d2/e.txt", "");
    ASSERT_TRUE(CreateDirectory(WPath("walk/d3").c_str()));

    // The order of the names is part of the check. Files come sorted although b.txt was written
    // first. Folders come after their own subfolders, so d1/d2 stands before d1. Names are
    // relative to the walked folder, use forward slashes, and are the same whatever separators end
    // the folder's path.
    struct {
        bool files;
        bool recursive;
        const char* folder;
        std::vector<std::string> names;
    } cases[] = {
        {true, false, "walk", {"a.txt", "b.txt"}},
        {true, true, "walk/", {"a.txt", "b.txt", "d1/c.txt", "d1/d2/e.txt"}},
        {true, true, "walk\\\\", {"a.txt", "b.txt", "d1/c.txt", "d1/d2/e.txt"}},
        {false, false, "walk", {"d1", "d3"}},
        {false, true, "walk", {"d1/d2", "d1", "d3"}},
        {true, true, "missing", {}},
    };
    for (auto& c : cases) {
        std::vector<std::string> names;
        int calls = 0;
        std::u16string folder = WPath(c.folder);
        // Both walks return how many times they called back, which is compared with the callback's
        // own count below.
        _dword number = c.files ? WalkFiles(folder.c_str(), c.recursive, Collect, &names, &calls)
                                : WalkFolders(folder.c_str(), c.recursive, Collect, &names, &calls);
        EXPECT_EQ(names, c.names) << c.folder << " files=" << c.files << " recursive=" << c.recursive;
        EXPECT_EQ(number, c.names.size());
        EXPECT_EQ(calls, int(c.names.size()));
    }
    // The null user pointers are harmless only because an empty path leads to no callback.
    EXPECT_EQ(WalkFiles(u"", true, Collect, nullptr, nullptr), 0u);
}

TEST_F(FileTest, WalksAndCopiesNeverEnterLinksToFolders) {
    Put("loop/a/file.txt", "x");
    Put("outside/o.txt", "o");
    ASSERT_EQ(::symlink("..", Path("loop/a/up").c_str()), 0); // back to loop: a cycle
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("loop/elsewhere").c_str()), 0);

    std::vector<std::string> files, folders;
    int calls = 0;
    // The links are not reported as files, and the cycle through a/up adds nothing.
    EXPECT_EQ(WalkFiles(WPath("loop").c_str(), true, Collect, &files, &calls), 1u);
    EXPECT_EQ(files, std::vector<std::string>({"a/file.txt"}));
    // A link to a folder is reported as a folder but not entered: a/up, a and elsewhere make
    // three, and outside/o.txt never shows up.
    EXPECT_EQ(WalkFolders(WPath("loop").c_str(), true, Collect, &folders, &calls), 3u);
    EXPECT_EQ(folders, std::vector<std::string>({"a/up", "a", "elsewhere"}));

    ASSERT_TRUE(CopyDirectory(WPath("loop").c_str(), WPath("copy").c_str()));
    EXPECT_EQ(Get("copy/a/file.txt"), "x");
    char target[4096] = {};
    // readlink adds no terminating zero; the zeroed array and the size reduced by one supply it.
    ASSERT_GT(::readlink(Path("copy/a/up").c_str(), target, sizeof target - 1), 0) << "the link stays a link";
    EXPECT_STREQ(target, "..");
    struct stat info;
    // lstat rather than stat, which would follow the link and report the folder behind it.
    ASSERT_EQ(::lstat(Path("copy/elsewhere").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // Copying again replaces the links.
    EXPECT_TRUE(CopyDirectory(WPath("loop").c_str(), WPath("copy").c_str()));

    ASSERT_TRUE(MoveDirectory(WPath("loop").c_str(), WPath("moved").c_str()));
    EXPECT_EQ(Get("moved/a/file.txt"), "x");
    ASSERT_EQ(::lstat(Path("moved/a/up").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Get("outside/o.txt"), "o");
}

TEST_F(FileTest, CurrentDirectoryAndSetCurrentDirectoryCreatingIt) {
    String before = CurrentDirectory();
    ASSERT_FALSE(before.IsEmpty());
    ASSERT_TRUE(SetCurrentDirectory(WPath("work/here").c_str()));
    char real[4096];
    // The system reports the working directory with links resolved, so the expected path needs the
    // same treatment in case the temporary folder is reached through a link.
    ASSERT_NE(::realpath(Path("work/here").c_str(), real), nullptr);
    EXPECT_EQ(Narrow(CurrentDirectory()), real);
    ASSERT_TRUE(SetCurrentDirectory(before));
    EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(FileTest, FullPathResolvesDotsByName) {
    ASSERT_EQ(::chdir(mRoot.c_str()), 0);
    std::string here = Narrow(CurrentDirectory());
    // Dots are resolved on the text alone, so none of these paths has to exist. Going up from "/"
    // stays at "/". In "sub/../../" the first ".." cancels sub and the second drops the last
    // folder of the working directory. An empty path stays empty and does not become the working
    // directory.
    struct {
        const char16_t* path;
        std::string full;
    } cases[] = {
        {u"/a/./b/../c/", "/a/c"},
        {u"\\a\\b", "/a/b"},
        {u"/..", "/"},
        {u"x/y", here + "/x/y"},
        {u".", here},
        {u"sub/../../", here.substr(0, here.find_last_of('/'))},
        {u"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(Narrow(FullPath(c.path)), c.full) << Narrow(c.path);
}

TEST_F(FileTest, TempFileNameCreatesAUniqueFile) {
    String first = TempFileName(Wide(mRoot).c_str(), u"tivor");
    String second = TempFileName(Wide(mRoot).c_str(), u"tivor");
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(second.IsEmpty());
    EXPECT_NE(first, second);
    // The file already exists when the name is returned, which is what keeps a second call from
    // choosing the same name.
    EXPECT_TRUE(FileExists(first));
    std::string name = Narrow(first).substr(mRoot.size() + 1);
    // Only the first three characters of the prefix are used: "tivor" becomes "tiv".
    EXPECT_EQ(name.substr(0, 3), "tiv");
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // Failure is reported as an empty string; the missing folder is not created.
    EXPECT_TRUE(TempFileName(WPath("missing").c_str(), u"x").IsEmpty());
}

TEST_F(FileTest, FreeDiskSpaceOfAMissingFolderLeavesNothingBehind) {
    EXPECT_GT(FreeDiskSpace(Wide(mRoot).c_str()), 0u);
    // A folder that does not exist still gets an answer. The line below looks for the topmost
    // missing folder, so any part of the path left behind would be noticed.
    EXPECT_GT(FreeDiskSpace(WPath("not/yet/there").c_str()), 0u);
    EXPECT_FALSE(OnDisk(Path("not")));
}

TEST(FileSystem, ProgramPathNamesThisTest) {
    std::string path = Narrow(ProgramPath());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // Depends on the name of the test program: renaming the build target means changing this text.
    EXPECT_NE(path.find("unit_common_File_test"), std::string::npos) << path;
}

TEST_F(FileTest, CallCountersSplitTheMainThread) {
    Put("count.bin", "12345678");
    // Has to come before the starting counts are taken, since it decides which thread the
    // main-thread counters follow.
    RegisterMainThread();
    // The counters cover the whole process and keep what earlier tests added, so only differences
    // from these starting values mean anything.
    _qword reads = FileCallCount(cFileCounterRead);
    _qword mainReads = MainThreadFileCallCount(cFileCounterRead);
    _qword others = FileCallCount(cFileCounterOther);
    ByteBuffer buffer;
    ASSERT_TRUE(LoadFile(WPath("count.bin").c_str(), buffer));
    EXPECT_GT(FileCallCount(cFileCounterRead), reads);
    EXPECT_GT(MainThreadFileCallCount(cFileCounterRead), mainReads);
    EXPECT_GT(FileCallCount(cFileCounterOther), others);

    reads = FileCallCount(cFileCounterRead);
    mainReads = MainThreadFileCallCount(cFileCounterRead);
    // A load on another thread must raise the total and leave the main-thread count unchanged.
    std::thread worker([&] {
        ByteBuffer other;
        EXPECT_TRUE(LoadFile(WPath("count.bin").c_str(), other));
    });
    // The counts are read only after the worker has finished; earlier, the total might not have
    // risen yet.
    worker.join();
    EXPECT_GT(FileCallCount(cFileCounterRead), reads);
    EXPECT_EQ(MainThreadFileCallCount(cFileCounterRead), mainReads);
    // An unknown counter number gives 0.
    EXPECT_EQ(FileCallCount(99), 0u);
}

TEST_F(FileTest, TimesAreLocalDateTimes) {
    File file;
    ASSERT_TRUE(file.Create(WPath("timed.bin").c_str()));
    // The day of the week is left unset. On reading it comes back as 5, worked out from the date:
    // 19 September 2014 was a Friday, counting from Sunday as 0.
    DateTime set;
    set.year = 2014;
    set.month = 9;
    set.day = 19;
    set.hour = 13;
    set.minute = 45;
    set.second = 30;
    set.milliseconds = 250;
    ASSERT_TRUE(file.SetLastWriteTime(set));
    DateTime got;
    ASSERT_TRUE(file.GetLastWriteTime(got));
    EXPECT_EQ(got.year, 2014);
    EXPECT_EQ(got.month, 9);
    EXPECT_EQ(got.dayOfWeek, 5) << "a Friday";
    EXPECT_EQ(got.day, 19);
    EXPECT_EQ(got.hour, 13);
    EXPECT_EQ(got.minute, 45);
    EXPECT_EQ(got.second, 30);
    EXPECT_EQ(got.milliseconds, 250);

    // With a different year in the access time, an accidental change to the write time shows as
    // 2001 instead of 2014.
    set.year = 2001;
    ASSERT_TRUE(file.SetLastAccessTime(set));
    ASSERT_TRUE(file.GetLastAccessTime(got));
    EXPECT_EQ(got.year, 2001);
    ASSERT_TRUE(file.GetLastWriteTime(got));
    EXPECT_EQ(got.year, 2014) << "setting one time keeps the others";

    DateTime now = LocalNow();
    ASSERT_TRUE(file.GetCreationTime(got));
    // The one-year allowance covers a year that turns between creating the file and reading the
    // clock.
    EXPECT_GE(got.year + 1, now.year);
    // The creation time can be read but not set.
    EXPECT_FALSE(file.SetCreationTime(set));

    // Impossible dates are refused and change nothing.
    DateTime bad = set;
    bad.month = 13;
    EXPECT_FALSE(file.SetLastWriteTime(bad));
    bad = set;
    // April has 30 days. C library conversions such as mktime would quietly turn 31 April into 1
    // May, so the date has to be checked rather than passed on.
    bad.month = 4;
    bad.day = 31;
    EXPECT_FALSE(file.SetLastWriteTime(bad));
    // The refused dates carried the year 2001, so still reading 2014 proves that no part of them
    // was applied.
    ASSERT_TRUE(file.GetLastWriteTime(got));
    EXPECT_EQ(got.year, 2014);
    EXPECT_EQ(got.month, 9);

    file.Close();
    EXPECT_FALSE(file.GetLastWriteTime(got));
    EXPECT_FALSE(file.SetLastWriteTime(set));
}
