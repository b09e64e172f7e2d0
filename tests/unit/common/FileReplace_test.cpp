// Replacing a file by a complete copy renamed into place.
#include "Common/StringEncoding.h"
#include "Platform/FileReplace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mode is set after the stream has closed, since rewriting an existing file keeps its old mode
// and a new file's mode depends on the umask.
void WriteText(const fs::path& path, const std::string& text, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

String Path(const fs::path& path) { return Utf8ToString(path.c_str()); }

// Each test works in a fresh folder under /tmp. The tests after the unnamed namespace use this
// fixture too, which works because they are in the same source file.
class FileReplace : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tivor-replace-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    // What is in the folder besides the named files.
    std::vector<std::string> Others(std::initializer_list<std::string> known) {
        std::vector<std::string> others;
        // Looks at the top level of the folder, where a temporary file left beside the target
        // would show.
        for (auto& entry : fs::directory_iterator(root)) {
            std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end())
                others.push_back(name);
        }
        return others;
    }
    fs::path root;
};

// An existing target keeps its mode, and an executable source adds execute permission where the
// target has read permission: 0640 becomes 0750, with nothing for others. A source without execute
// bits takes none away, so 0755 stays. A new target takes the mode of the source.
TEST_F(FileReplace, TargetGetsTheBytesKeepsItsModeAndGainsTheExecuteBits) {
    using P = fs::perms;
    struct Case {
        const char* name;
        bool targetExists;
        P sourceMode, targetMode, expected;
    } cases[] = {
        {"program over program", true, P(0755), P(0700), P(0700)},
        {"program over data file", true, P(0755), P(0640), P(0750)},
        {"data over program", true, P(0644), P(0755), P(0755)},
        {"new target", false, P(0750), P(0), P(0750)},
        {"new target in a new folder", false, P(0755), P(0), P(0755)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path source = root / "source";
        // The case with "folder" in its name uses a target whose parent folders do not exist yet,
        // so the replacement has to create them.
        fs::path target = std::string(c.name).find("folder") != std::string::npos ? root / "new/folder/target" : root / "target";
        // The case name at the end makes each source different, so an old target cannot pass for a
        // new copy. The length makes a cut copy visible.
        WriteText(source, std::string(200000, 'n') + c.name, c.sourceMode);
        // Clears what the previous case left. Removing a missing file is no error here, which the
        // first case relies on.
        fs::remove(target);
        if (c.targetExists)
            WriteText(target, "old", c.targetMode);
        ASSERT_TRUE(ReplaceFileWithCopy(Path(source), Path(target)));
        EXPECT_EQ(ReadText(target), ReadText(source));
        EXPECT_EQ(fs::status(target).permissions(), c.expected);
        EXPECT_TRUE(Others({"source", "target", "new"}).empty()) << "no temporary file is left";
    }
}

TEST_F(FileReplace, FailureLeavesTheTargetAsItWas) {
    fs::path target = root / "target";
    WriteText(target, "old program", fs::perms(0755));
    EXPECT_FALSE(ReplaceFileWithCopy(Path(root / "missing"), Path(target)));
    EXPECT_FALSE(ReplaceFileWithCopy(Path(root), Path(target))) << "a folder is no source";
    // A folder that may not be written: the temporary file cannot be made.
    fs::path locked = root / "locked";
    fs::create_directory(locked);
    WriteText(locked / "target", "old", fs::perms(0755));
    WriteText(root / "source", "new", fs::perms(0755));
    fs::permissions(locked, fs::perms(0555));
    // The superuser can write in spite of mode 0555, so the refusal is checked just where the
    // folder really is closed to this process.
    if (::access(locked.c_str(), W_OK) != 0) {
        EXPECT_FALSE(ReplaceFileWithCopy(Path(root / "source"), Path(locked / "target")));
        EXPECT_EQ(ReadText(locked / "target"), "old");
    }
    // Write permission has to come back, or TearDown could not delete the file inside.
    fs::permissions(locked, fs::perms(0755));
    EXPECT_EQ(ReadText(target), "old program");
    // Source and target are the same file, so the call succeeds and must leave the content whole.
    EXPECT_TRUE(ReplaceFileWithCopy(Path(target), Path(target))) << "a file is already itself";
    EXPECT_EQ(ReadText(target), "old program");
}

TEST_F(FileReplace, LeftoversOfEndedProcessesAreClearedButNotThoseOfLiveOnes) {
    fs::path target = root / "target";
    WriteText(target, "old", fs::perms(0755));
    WriteText(root / "source", "new", fs::perms(0755));
    // Process ids far above any real one are not running; the parent of this test is.
    std::string dead = "target.999999999.partial";
    // The name holds the target's name, a process id and "partial". The parent is still running,
    // so this file might be in use and has to stay.
    std::string live = "target." + std::to_string(getppid()) + ".partial";
    // Its process is gone as well, but it belongs to another target, and clearing is limited to
    // leftovers of the file being replaced.
    std::string unrelated = "other.999999999.partial";
    for (const std::string& name : {dead, live, unrelated})
        WriteText(root / name, "half", fs::perms(0600));
    ASSERT_TRUE(ReplaceFileWithCopy(Path(root / "source"), Path(target)));
    EXPECT_FALSE(fs::exists(root / dead));
    EXPECT_TRUE(fs::exists(root / live));
    EXPECT_TRUE(fs::exists(root / unrelated));
}

// Whoever may read may then also execute: 0640 has read for owner and group, so it becomes 0750. A
// file that already has the bits stays as it is and still counts as success.
TEST_F(FileReplace, MakeExecutableFollowsTheReadBits) {
    using P = fs::perms;
    struct Case {
        P before, after;
    } cases[] = {{P(0644), P(0755)}, {P(0600), P(0700)}, {P(0640), P(0750)}, {P(0755), P(0755)}};
    for (const Case& c : cases) {
        fs::path file = root / "program";
        WriteText(file, "x", c.before);
        EXPECT_TRUE(MakeExecutable(Path(file)));
        EXPECT_EQ(fs::status(file).permissions(), c.after);
        EXPECT_TRUE(IsExecutable(Path(file)));
    }
    EXPECT_FALSE(MakeExecutable(Path(root / "missing")));
    EXPECT_FALSE(IsExecutable(Path(root / "missing")));
}

} // namespace

// What a system package installs (a folder and file the player may not write) is not replaced,
// also for the superuser; the player's own program in the player's own folder is.
TEST_F(FileReplace, OnlyAFileThePlayerMayWriteInAFolderThePlayerMayWriteCanBeReplaced) {
    using P = fs::perms;
    // Both the folder and the file need write permission. The sticky bit does not stand in the
    // way, because it lets the owner of a file replace it.
    struct Case {
        const char* name;
        P folderMode, fileMode;
        bool replaceable;
    } cases[] = {
        {"own folder and file", P(0755), P(0755), true},
        {"folder without write", P(0555), P(0755), false},
        {"file without write", P(0755), P(0555), false},
        {"sticky folder, own file", P(01777), P(0755), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = root / "bin";
        fs::create_directories(folder);
        fs::permissions(folder, P(0755));
        // The file is created while the folder is still writable, and the folder's tested mode
        // comes last. With 0555 set first, an ordinary user could not create the file.
        WriteText(folder / "launcher", "program", c.fileMode);
        fs::permissions(folder, c.folderMode);
        EXPECT_EQ(PlayerMayReplace(Path(folder / "launcher")), c.replaceable);
        // Opens the folder again so that its content can be removed before the next case.
        fs::permissions(folder, P(0755));
        fs::remove_all(folder);
    }
    EXPECT_FALSE(PlayerMayReplace(Path(root / "missing")));
    // An empty path names no file, so the answer is no.
    EXPECT_FALSE(PlayerMayReplace(u""));
}

// A folder and file of another user: the permission bits decide, not the superuser's override.
TEST_F(FileReplace, AnotherUsersFolderIsNotThePlayersToWrite) {
    // chown to another user needs privileges, so ordinary runs skip this test.
    if (geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs the superuser";
    fs::path folder = root / "usr-bin";
    fs::create_directories(folder);
    WriteText(folder / "launcher", "program", fs::perms(0755));
    // Folder and file now belong to user 65534, and mode 0755 grants write permission to that
    // owner alone. The superuser could write anyway, so a check that just asks the system for
    // access would answer yes, where the expected answer is no.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((folder / "launcher").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PlayerMayReplace(Path(folder / "launcher")));
}
