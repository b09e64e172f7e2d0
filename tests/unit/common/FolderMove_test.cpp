// Moving a folder's content to a new place: whole, merged into an existing target, stopped
// half-way by a failing step and carried on later, across file systems; never a lost file.
#include "Common/StringEncoding.h"
#include "Platform/FolderMove.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

// Goes through UTF-8, so non-ASCII paths survive the conversion.
String Wide(const fs::path& path) { return Utf8ToString(path.c_str()); }

// Creates missing parent folders. The stream is a temporary that closes at the end of its
// statement, so the content is on disk when the function returns.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as empty text. Checks that must tell the two apart go through Files, where
// a missing file has no entry.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Relative path -> content of every file below a folder (a link as "->target").
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // A folder that has been moved away gives an empty map; the iterator below would throw on it.
    if (!fs::exists(folder))
        return files;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        // The link test has to come first, because is_regular_file follows links and would record
        // the target's content instead. Folders get no entry of their own, so an empty one does
        // not show in the map.
        if (entry.is_symlink())
            files[name] = "->" + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = Read(entry.path());
    }
    return files;
}

const std::map<std::string, std::string> cContent = {
    {"install.inf", "r"}, {"tivor3d.lod", std::string(200000, 'L')}, {"Game.tod", "cache"},
    {"logs/a.log", "one"}, {"logs/deep/b.log", "two"}, {"mc.cfg", "mclog"}};

// Number of moves FailAfterSome still lets through. It drops on refused calls as well and goes
// below zero, so each round must set it again.
int gAllowed = 0;
// Stands in for the step that moves one file. With gAllowed at 2, the first two calls really move
// their file and the third and later ones fail without touching anything.
bool FailAfterSome(StringPtr source, StringPtr target) {
    if (gAllowed-- <= 0)
        return false; // as a full disk would
    return MoveOneFile(source, target);
}

// Builds a source folder of six files and one link. The target is not created, so each test
// chooses between a whole move and a merge by writing into mTo first or not.
class FolderMove : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tivor-folder-move-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        mFrom = mRoot / "home/tivor/Game";
        mTo = mRoot / "data/Game";
        for (auto& [name, text] : cContent)
            Write(mFrom / name, text);
        // The link's target is a bare name next to it, so it still points to the right file after
        // the folder moves.
        fs::create_symlink("tivor3d.lod", mFrom / "link");
    }
    void TearDown() override {
        // The move step is global; null restores the normal one, so a test that stopped half-way
        // does not make the next one fail.
        SetFileMoveStep(nullptr);
        // With an error code remove_all reports trouble instead of throwing out of the clean-up.
        std::error_code ignored;
        fs::remove_all(mRoot, ignored);
    }
    // Adds the link in the form Files reports it, which is not a file written from cContent.
    std::map<std::string, std::string> Expected() const {
        auto all = cContent;
        all["link"] = "->tivor3d.lod";
        return all;
    }
    fs::path mRoot, mFrom, mTo;
};

} // namespace

TEST_F(FolderMove, AMissingTargetTakesTheWholeFolderAtOnce) {
    FolderMoveResult result = MoveFolderContent(Wide(mFrom), Wide(mTo));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.left, 0u);
    EXPECT_FALSE(fs::exists(mFrom));
    EXPECT_EQ(Files(mTo), Expected());
}

TEST_F(FolderMove, AnExistingTargetIsMergedWithoutOverwritingItsOwnFiles) {
    Write(mTo / "webkit/cookies.sqlite", "cookies");
    Write(mTo / "mc.cfg", "noautoupgrade"); // the newer place's own file of that name
    Write(mTo / "Game.tod", "cache");       // a copy that got there before (same bytes)
    FolderMoveResult result = MoveFolderContent(Wide(mFrom), Wide(mTo));
    EXPECT_FALSE(result.complete);
    // Only mc.cfg counts as left, since its content differs. Game.tod has the same bytes on both
    // sides, so its source copy can go without losing anything.
    EXPECT_EQ(result.left, 1u);
    auto want = Expected();
    want["mc.cfg"] = "noautoupgrade";
    want["webkit/cookies.sqlite"] = "cookies";
    EXPECT_EQ(Files(mTo), want);
    // The different file stays where it was: nothing is lost.
    EXPECT_EQ(Files(mFrom), (std::map<std::string, std::string>{{"mc.cfg", "mclog"}}));
}

TEST_F(FolderMove, AMoveStoppedHalfWayLosesNothingAndCarriesOnLater) {
    Write(mTo / "webkit/cookies.sqlite", "cookies"); // a target in use: entry by entry
    auto expected = Expected();
    // The rounds build on each other, because the source is not filled again. They let at most 0,
    // 2 and 3 moves through, five of seven entries in all, so something is still left after each
    // round.
    for (int allowed : {0, 2, 3}) {
        SetFileMoveStep(FailAfterSome);
        gAllowed = allowed;
        FolderMoveResult result = MoveFolderContent(Wide(mFrom), Wide(mTo));
        EXPECT_FALSE(result.complete) << allowed;
        EXPECT_GT(result.left, 0u) << allowed;
        // Every file is whole in exactly one of the two places.
        auto here = Files(mFrom), there = Files(mTo);
        for (auto& [name, text] : Expected()) {
            bool inSource = here.count(name) == 1, inTarget = there.count(name) == 1;
            // Exactly one of the two must be true: both false means a lost file, both true a copy
            // whose source was not removed.
            EXPECT_NE(inSource, inTarget) << name << " after " << allowed;
            EXPECT_EQ(inSource ? here[name] : there[name], text) << name;
        }
    }
    SetFileMoveStep(nullptr);
    FolderMoveResult last = MoveFolderContent(Wide(mFrom), Wide(mTo));
    EXPECT_TRUE(last.complete);
    EXPECT_FALSE(fs::exists(mFrom));
    expected["webkit/cookies.sqlite"] = "cookies";
    EXPECT_EQ(Files(mTo), expected);
}

TEST_F(FolderMove, AcrossFileSystemsEachFileIsCopiedWholeThenRemoved) {
    struct stat tmp, shm;
    // The test needs two different devices; on a single one a plain rename would do and the
    // copying would go untested.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(mRoot.c_str(), &tmp) != 0 || tmp.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    char pattern[] = "/dev/shm/tivor-folder-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fs::path other = fs::path(pattern) / "Game";
    ::chmod((mFrom / "tivor3d.lod").c_str(), 0750);
    FolderMoveResult result = MoveFolderContent(Wide(mFrom), Wide(other));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(Files(other), Expected());
    EXPECT_FALSE(fs::exists(mFrom));
    // The file was given mode 0750, so a copy that carried over only the bytes would lose the
    // execute permission.
    EXPECT_EQ(fs::status(other / "tivor3d.lod").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // No name containing ".partial" may remain once the move is complete.
    for (auto& entry : fs::recursive_directory_iterator(other))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    std::error_code ignored;
    // This folder lies outside mRoot, so TearDown does not remove it.
    fs::remove_all(pattern, ignored);
}

TEST_F(FolderMove, ATargetInsideTheSourceIsRefused) {
    FolderMoveResult result = MoveFolderContent(Wide(mFrom), Wide(mFrom / "logs/moved"));
    EXPECT_FALSE(result.complete);
    // Refused before the first file is moved, so the source can be compared with its full content.
    EXPECT_EQ(result.moved, 0u);
    EXPECT_EQ(Files(mFrom), Expected());
}

TEST_F(FolderMove, NothingToMoveAndEmptyFolders) {
    FolderMoveResult none = MoveFolderContent(Wide(mRoot / "absent"), Wide(mTo));
    // An absent source is not a complete move, although nothing was moved and nothing is left. A
    // caller has to look at complete and not just at left being 0.
    EXPECT_FALSE(none.complete);
    EXPECT_EQ(none.moved + none.left, 0u);
    EXPECT_FALSE(fs::exists(mTo));
    fs::create_directories(mRoot / "empty");
    Write(mRoot / "full/x", "x");
    EXPECT_TRUE(RemoveEmptyDirectory(Wide(mRoot / "empty")));
    // A folder that still holds a file is refused and the file stays, unlike with RemoveDirectory,
    // which deletes whole trees.
    EXPECT_FALSE(RemoveEmptyDirectory(Wide(mRoot / "full")));
    EXPECT_EQ(Read(mRoot / "full/x"), "x");
}
