// The operator tool with files it must not harm: an output that is also an input, write-protected
// archives and outputs, a command that fails or is interrupted half-way, damaged input (plain
// error texts), and --items values outside the table's range.
#include "unit/storage/StorageTest.h"
#include "unit/tool/ToolRun.h"

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawnp below
// so that the child gets the same environment as the test.
extern char** environ;

using namespace StorageTest;
using namespace ToolRun;
namespace fs = std::filesystem;

namespace {

// Searches the whole path text, not just the file name, so a folder with ".partial" in its name
// would make everything beneath it count.
std::vector<std::string> Partials(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().string().find(".partial") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// Follows symbolic links. A missing file has unknown permissions, which the mask turns into 07777,
// so it cannot pass for the 0444 or 0640 expected below.
fs::perms Mode(const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; }

// Each test starts with an archive a.tod holding one compressed entry "e", its 3000-byte source
// "entry", and the same bytes packed as entry.z. A failed ASSERT in SetUp keeps the test body from
// running on half-made files.
struct ToolSafety : ::testing::Test {
    TempDir dir;
    // The tool's arguments travel as one text, so a path is put in single quotes; the name itself
    // must therefore contain none.
    std::string Q(const std::string& name) { return "'" + dir.File(name) + "'"; }
    void SetUp() override {
        // The small table is deliberate: the test of a failed change has to fill it up with few
        // adds.
        ASSERT_EQ(Tool("archive create " + Q("a.tod") + " --items 64").code, 0);
        WriteBytes(dir.File("entry"), Pattern(7, 3000));
        ASSERT_EQ(Tool("archive add " + Q("a.tod") + " e " + Q("entry") + " --compress").code, 0);
        ASSERT_EQ(Tool("compress " + Q("entry") + " " + Q("entry.z")).code, 0);
    }
};

} // namespace

TEST_F(ToolSafety, AnOutputThatIsAnInputIsRefusedAndNothingChanges) {
    // The link gives the archive a second path. Comparing path texts would miss it, so the cases
    // with link.tod pass only if the tool notices that both paths lead to one file.
    fs::create_symlink(dir.File("a.tod"), dir.File("link.tod"));
    const Bytes archive = ReadBytes(dir.File("a.tod"));
    const Bytes entry = ReadBytes(dir.File("entry"));
    struct Case {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"archive extract " + Q("a.tod") + " e " + Q("a.tod"), "also an input"},
        {"archive extract " + Q("a.tod") + " e " + Q("link.tod"), "also an input"},
        {"archive merge " + Q("a.tod") + " " + Q("link.tod"), "same archive"},
        {"archive add " + Q("a.tod") + " self " + Q("link.tod"), "the archive itself"},
        {"compress " + Q("entry") + " " + Q("entry"), "also an input"},
        {"decompress " + Q("entry.z") + " " + Q("entry.z"), "also an input"},
    };
    // Each refusal must come before the first write, because the cases run one after another on
    // the same files and the contents are compared once, after the last.
    for (const Case& c : cases) {
        Result r = Tool(c.arguments);
        EXPECT_EQ(r.code, 1) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
    }
    EXPECT_EQ(ReadBytes(dir.File("a.tod")), archive);
    EXPECT_EQ(ReadBytes(dir.File("entry")), entry);
    EXPECT_TRUE(Partials(dir.path).empty());
}

// Deleting a file or renaming another over it needs write permission on its folder, not on the
// file. The mode 0444 alone would thus not stop a command that replaces its target, and the tool
// has to look at the mode itself.
TEST_F(ToolSafety, WriteProtectionIsRespected) {
    ASSERT_EQ(Tool("archive create " + Q("other.tod")).code, 0);
    WriteBytes(dir.File("out"), Bytes{1, 2, 3});
    fs::permissions(dir.File("a.tod"), fs::perms(0444));
    fs::permissions(dir.File("out"), fs::perms(0444));
    const Bytes archive = ReadBytes(dir.File("a.tod"));
    // The protected file is the archive being changed in the first two cases, the merge target in
    // the third and the plain output in the last two. The extract names an entry that other.tod
    // does not have, yet the protected output is what must be reported.
    std::string cases[] = {
        "archive add " + Q("a.tod") + " n " + Q("entry"),
        "archive delete " + Q("a.tod") + " e",
        "archive merge " + Q("other.tod") + " " + Q("a.tod"),
        "archive extract " + Q("other.tod") + " none " + Q("out"),
        "compress " + Q("entry") + " " + Q("out"),
    };
    for (const std::string& arguments : cases) {
        Result r = Tool(arguments);
        EXPECT_EQ(r.code, 1) << arguments << "\n" << r.out;
        EXPECT_NE(r.out.find("write-protected"), std::string::npos) << arguments << "\n" << r.out;
    }
    EXPECT_EQ(ReadBytes(dir.File("a.tod")), archive);
    // Equal bytes are not enough: a file rewritten with the same content could still come back
    // with a different mode.
    EXPECT_EQ(Mode(dir.File("a.tod")), fs::perms(0444));
    EXPECT_EQ(ReadBytes(dir.File("out")), (Bytes{1, 2, 3}));
    EXPECT_EQ(Mode(dir.File("out")), fs::perms(0444));
    // A writable archive keeps its own mode through a change.
    fs::permissions(dir.File("a.tod"), fs::perms(0640));
    // With the usual umask of 022 a newly made file gets 0644, so 0640 shows that the mode was
    // carried over rather than set afresh.
    ASSERT_EQ(Tool("archive add " + Q("a.tod") + " n " + Q("entry")).code, 0);
    EXPECT_EQ(Mode(dir.File("a.tod")), fs::perms(0640));
}

TEST_F(ToolSafety, AFailedChangeLeavesTheArchiveAsFound) {
    // Fill the 64-record table; the next add cannot be stored.
    int added = 0;
    // The count grows after a successful add and the first failure ends the loop. The limit of 200
    // is far above the 64 records, so reaching it means that the table never filled; a count of 0
    // would mean that adding failed for some other reason.
    for (int i = 0; i < 200 && Tool("archive add " + Q("a.tod") + " n" + std::to_string(i) + " " + Q("entry")).code == 0;
         ++i)
        ++added;
    ASSERT_GT(added, 0);
    ASSERT_LT(added, 200) << "the table never filled";
    // Taken after the table is full, so the comparison below covers exactly one command, the add
    // of "big". Its 1048576 bytes would show clearly if any were left in the archive.
    const Bytes full = ReadBytes(dir.File("a.tod"));
    WriteBytes(dir.File("big"), Pattern(9, 1 << 20));
    Result r = Tool("archive add " + Q("a.tod") + " big " + Q("big"));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("is unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(dir.File("a.tod")), full);
    EXPECT_TRUE(Partials(dir.path).empty());
}

TEST_F(ToolSafety, EngineInternalsGiveWayToPlainWords) {
    // 500 bytes are enough to get past the length check and fail on content, while 3 bytes fail on
    // length; the two lead to different messages.
    WriteBytes(dir.File("junk.tod"), Pattern(1, 500));
    WriteBytes(dir.File("tiny.tod"), Bytes{1, 2, 3});
    struct Case {
        std::string arguments;
        std::string plain;
    } cases[] = {{"archive info " + Q("junk.tod"), "not a hash archive"},
                 {"archive info " + Q("tiny.tod"), "too short"},
                 {"archive list " + Q("junk.tod"), "not a hash archive"}};
    for (const Case& c : cases) {
        Result r = Tool(c.arguments);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(c.plain), std::string::npos) << r.out;
        // The engine's own line for such a file contains both "Magic" and a number written with
        // 0x, so these two searches show that it was held back.
        EXPECT_EQ(r.out.find("Magic"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("0x"), std::string::npos) << r.out;
    }
    // The engine's own lines stay available on request.
    EXPECT_NE(Tool("--verbose archive info " + Q("junk.tod")).out.find("Magic"), std::string::npos);
}

// The table takes 64 to 65536 records: 10 is raised to 64, 100000 is lowered to 65536, and 4096
// passes as it is. Clamping is not an error, so the exit code stays 0 and the note is the user's
// one sign of it.
TEST_F(ToolSafety, AClampedItemCountIsSaid) {
    struct Case {
        const char* items;
        const char* stored;
        bool note;
    } cases[] = {{"10", "64", true}, {"100000", "65536", true}, {"4096", "4096", false}};
    for (const Case& c : cases) {
        std::string file = "c" + std::string(c.items) + ".tod";
        Result r = Tool("archive create " + Q(file) + " --items " + c.items);
        EXPECT_EQ(r.code, 0) << r.out;
        // Compares two truth values, so a note that is missing and a note that is not called for
        // both fail.
        EXPECT_EQ(r.out.find("asked for") != std::string::npos, c.note) << r.out;
        EXPECT_NE(r.out.find(std::string("with ") + c.stored + " item records"), std::string::npos) << r.out;
    }
}

// Interrupted half-way, a command removes its temporary file and leaves its target as found.
TEST_F(ToolSafety, AnInterruptionLeavesNoPartialFileBehind) {
    std::string folder = dir.File("pack");
    fs::create_directories(folder);
    // 48 files of 1 MiB with different contents keep the compressing pack busy long enough for the
    // signal to arrive in the middle.
    for (int i = 0; i < 48; ++i)
        WriteBytes(folder + "/f" + std::to_string(i), Pattern(uint32_t(100 + i), 1 << 20));
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::string target = dir.File("packed.tod");
        // Started without a shell, so the paths need no quotes and the process id is the tool's
        // own; the signal and waitpid then concern the tool, not a shell around it.
        std::vector<std::string> argv{ToolPath(), "archive", "create", target, "--from", folder, "--compress"};
        // These point into the strings of argv, which must stay unchanged until the spawn. The
        // null pointer added last ends the list.
        std::vector<char*> pointers;
        for (std::string& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ), 0);
        // As soon as the temporary file exists, the signal.
        bool seen = false;
        // Waits at least 10 seconds in all, 20000 times 500 microseconds, before giving up.
        for (int i = 0; i < 20000 && !seen; ++i) {
            seen = !Partials(dir.path).empty();
            if (!seen)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(seen);
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The tool must die of the signal itself. Cleaning up and then exiting with a code would
        // fail here, as would a pack that finished first.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the pack ended before the signal";
        EXPECT_EQ(WTERMSIG(status), signal);
        // Looked at after waitpid, when the process is gone and can no longer create or remove
        // anything. The next round uses the same target name and relies on it being absent.
        EXPECT_TRUE(Partials(dir.path).empty());
        EXPECT_FALSE(fs::exists(target));
    }
}
