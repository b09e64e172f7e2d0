// The self-update against a loopback operator: in-process starts on the headless backend for the
// digest rules, the download with its progress and cancel, the checks and the hand-over (the
// "new launcher" there is a small shell program that records how it was started), and the real
// program replacing itself, including kills in the middle of the copy.
#include "unit/launcher/LauncherTestSupport.h"
#include "support/KeyPair.h"
#include "support/LoopbackServer.h"

#include "Common/Digest.h"
#include "Platform/File.h"
#include "Platform/FileContent.h"
#include "Platform/Shortcut.h"
#include "launcher/app/SelfUpdate.h"
#include "launcher/app/Settings.h"
#include "launcher/windows/FrameWindow.h"

#include <atomic>
#include <dirent.h>
#include <mutex>
#include <random>
#include <sys/stat.h>

using namespace TivorTest;

namespace {

// Gives the digest as the launcher's own functions write it, which is the text an operator has to
// publish.
std::string DigestOf(const std::string& bytes) {
    return Tivor::StringToUtf8(Tivor::DigestText(Tivor::BlockDigest(bytes.data(), Tivor::_dword(bytes.size()))));
}

// Used for digests and keys in capitals. The cast is needed because toupper is undefined for a
// negative char.
std::string Upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The operator's files. Absent entries answer 404.
struct Published {
    std::string program;
    std::string digest;
    // A flag of its own, so that a missing signature is not confused with an empty one.
    bool hasSignature = false;
    std::string signature;
    // Sent in pieces with pauses, so the test can act in the middle of the download.
    bool slow = false;
};

// The script: frame 6 with its bar, the switches, the update check and a game page.
std::string UpdateScript(const std::string& base, const std::string& extra = "") {
    // The extra lines come after the names and before checkMC, so settings such as updateKey or
    // passArgs are in place when the update check runs. The switches are searched in lower-cased
    // text, but the path is cut from the original to keep its case. "/copy " has 6 characters, so
    // for "/copy /a" the match is at 1 and the path starts at 7; "/delete " needs 8 in the same
    // way.
    return R"(
local L = _launcher
L.title = "Game"
L.appName = "Game"
)" + extra + R"(
local cmd = L.cmd
local lower = string.lower(cmd)
local at = string.find(lower, "/copy ", 1, true)
if at then L:copyTo(string.sub(cmd, at + 6)) cmd = "" end
at = string.find(lower, "/delete ", 1, true)
if at then L:deleteFile(string.sub(cmd, at + 8)) cmd = "" end
L:newFrameWin(6, L.title, 10, 10, 325, 149, 1)
L:setBackground("copybg.png", 6)
L:addProgressBar(0, 19, 109, 288, 14, "黑体", 0xFFFFFF, 14, 1, "copypg1.png", "copypg2.png", 6)
L:checkMC(")" + base + R"(/files/launcher", ")" + base + R"(/files/launcher.md5")
L:startGame("http://127.0.0.1:1/game")
)";
}

// Serves the digest, the signature and the program from one Published and counts the requests for
// the digest and the program. The handlers hold this object's address, so it has to stay where it
// was built while they are registered.
class UpdateServer {
public:
    explicit UpdateServer(Published files) : mFiles(std::move(files)) {
        server.server.Get("/files/launcher.md5", [this](const httplib::Request&, httplib::Response& r) {
            // Counted before the answer is chosen, so a request that ends in 404 counts as well.
            ++digestRequests;
            if (mFiles.digest.empty())
                r.status = 404;
            else
                r.set_content(mFiles.digest, "text/plain");
        });
        server.server.Get("/files/launcher.sig", [this](const httplib::Request&, httplib::Response& r) {
            if (!mFiles.hasSignature)
                r.status = 404;
            else
                r.set_content(mFiles.signature, "application/octet-stream");
        });
        server.server.Get("/files/launcher", [this](const httplib::Request&, httplib::Response& r) {
            // Also counts requests for a program that is absent, which the test with the zero
            // digest relies on.
            ++programRequests;
            if (mFiles.program.empty()) {
                r.status = 404;
                return;
            }
            if (!mFiles.slow) {
                r.set_content(mFiles.program, "application/octet-stream");
                return;
            }
            // The total size is announced up front, which lets the launcher work out a fraction
            // while the bytes are still coming. The provider is then called with the offset
            // reached so far.
            r.set_content_provider(mFiles.program.size(), "application/octet-stream",
                                   [this](size_t offset, size_t, httplib::DataSink& sink) {
                                       return SendSlowly(offset, sink);
                                   });
        });
    }
    bool Start() { return server.Start(); }
    std::string Base() const { return server.Url(""); }

    // Called between the halves of a slow download.
    std::function<void()> atHalf;
    // Raised on the server's threads and read by the test, hence atomic.
    std::atomic<int> digestRequests{0}, programRequests{0};
    LoopbackServer server;

private:
    // The offset alone decides what is sent. At 0 the whole first half goes out at once; from then
    // on it is 16 bytes per 50 ms. For the 64 KiB program of the cancel test the second half would
    // take more than a minute and a half, which leaves ample time to cancel. The result of write
    // is passed on, so a closed connection ends the transfer.
    bool SendSlowly(size_t offset, httplib::DataSink& sink) {
        size_t half = mFiles.program.size() / 2;
        if (offset < half)
            return sink.write(mFiles.program.data(), half);
        // Runs on the server's thread and holds the download back until it returns. It is cleared
        // afterwards, so the later pieces do not call it again.
        if (atHalf) {
            atHalf();
            atHalf = nullptr;
        }
        // The rest trickles until the launcher hangs up (or, failing that, after a while).
        usleep(50000);
        // Keeps the last piece inside the program when fewer than 16 bytes are left.
        size_t piece = std::min<size_t>(16, mFiles.program.size() - offset);
        return sink.write(mFiles.program.data() + offset, piece);
    }
    Published mFiles;
};

// A "new launcher" that writes its arguments, one a line, beside itself and ends.
std::string RecordingProgram(const std::string& marker) {
    // The marker changes the bytes and with them the digest, so table rows with different markers
    // get different target files. The quoted "$@" keeps an argument with spaces on one line.
    return "#!/bin/sh\n# " + marker + "\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
}

// Runs the launcher inside the test process with a sandboxed home. Tests that go through a table
// end each row with EndRun, because a start leaves global state and the current folder changed.
class SelfUpdate : public InProcessLauncher {
protected:
    fs::path DataFolder() const { return mBox.home / ".local/share" / "Game"; }
    // The expected name of a download, with the published digest between the brackets.
    fs::path Target(const std::string& digest) const { return DataFolder() / ("Game[" + digest + "].exe"); }
    // In these tests the launcher's own program is the test binary, so its path and digest stand
    // for the installed launcher.
    std::string ProgramPath() const { return fs::read_symlink("/proc/self/exe").string(); }
    // The copy window's bar while the copy window still exists (a start that ends early).
    float CopyBar() {
        // Returns -1 if the window or its bar is gone, so a comparison fails with a number instead
        // of reading through a null pointer.
        Tivor::FrameWindow* copying = Tivor::GetFrameWindow(Tivor::cFrameCopyProgress);
        if (copying == nullptr || copying->progressBars.Number() == 0)
            return -1;
        return copying->progressBars[0].progress;
    }
    // Ends one start of a table's row; the next starts from the start folder again.
    void EndRun() {
        // The shutdown comes before the reset of the globals. The current folder is set back last,
        // since a start moves into the data folder and the next one must find the start folder.
        Tivor::ShutdownLauncher();
        mStarted = false;
        Tivor::ResetLauncher();
        fs::current_path(mBox.run);
    }
    // The started program is a separate process, and its shell creates the record before writing
    // to it. So the wait asks for a finished line, not just for the file. If nothing comes, the
    // result is an empty list.
    std::vector<std::string> WaitForArguments(const fs::path& program) {
        fs::path record = program.string() + ".args";
        WaitFor([&] { return fs::exists(record) && ReadText(record).find('\n') != std::string::npos; });
        std::vector<std::string> lines;
        std::stringstream in(ReadText(record));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// The word may stand inside other text on the first line, as in "xnoautoupgradey". On the second
// line, or in capitals, it has no effect.
TEST_F(SelfUpdate, NoAutoUpgradeCountsOnlyOnTheFirstLine) {
    struct Case {
        std::string config;
        bool disabled;
    } cases[] = {{"xnoautoupgradey\r\n", true}, {"log\r\nnoautoupgrade\r\n", false}, {"NOAUTOUPGRADE", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // With an empty digest the server answers 404, so the rows that do ask for an update still
        // end as an ordinary start.
        UpdateServer server(Published{"", "", false, "", false});
        ASSERT_TRUE(server.Start());
        WriteText(DataFolder() / "mc.cfg", c.config);
        // The rows share one log, so a line from an earlier row would be found again without this.
        LogLines().clear();
        EXPECT_EQ(Start(UpdateScript(server.Base())), Tivor::StartupResult::Run);
        EXPECT_EQ(HasLine("[MC] Upgrade disabled by local config"), c.disabled);
        EXPECT_EQ(server.digestRequests.load(), c.disabled ? 0 : 1);
        EndRun();
    }
}

TEST_F(SelfUpdate, OnlyAnExactThirtyTwoCharacterDigestIsTaken) {
    // The digest of the running test binary. Published unchanged in the last row, it equals the
    // local one and there is nothing to update.
    std::string own = Tivor::StringToUtf8(Tivor::DigestText(Tivor::FileDigest(Tivor::Utf8ToString(ProgramPath().c_str()))));
    // The refused rows are, in order: 33 characters because of the newline, 31 characters, a 404,
    // a relative path, and 32 characters with a 'g' that is no hex digit.
    struct Case {
        std::string digest;
        bool failed;
    } cases[] = {{own + "\n", true}, {own.substr(1), true}, {"", true}, {"../../../../../../../../tmp/evil", true},
                 {own.substr(0, 31) + "g", true}, {own, false}};
    // Eight times "../" makes 24 characters and "tmp/evil" 8 more. A rule on length alone would
    // let this text into the name of the downloaded file.
    ASSERT_EQ(cases[3].digest.size(), 32u) << "the path passes the length rule";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest);
        UpdateServer server(Published{"x", c.digest, false, "", false});
        ASSERT_TRUE(server.Start());
        LogLines().clear();
        EXPECT_EQ(Start(UpdateScript(server.Base())), Tivor::StartupResult::Run);
        EXPECT_EQ(HasLine("[MC] Get mc md5 fail"), c.failed);
        // The own digest is equal: nothing is fetched.
        EXPECT_EQ(HasLine("[MC] Local mc md5 " + own + ", remote mc md5 " + own), !c.failed);
        // Neither a refused digest nor an equal one may lead to a request for the program.
        EXPECT_EQ(server.programRequests.load(), 0);
        EndRun();
    }
}

TEST_F(SelfUpdate, ADownloadThatDoesNotMatchIsDeletedAndTheOldLauncherRuns) {
    std::string program = RecordingProgram("wrong");
    std::string right = DigestOf(program);
    struct Case {
        const char* name;
        // The first row publishes the digest of other bytes. The second has the right digest in
        // capitals: it is taken as a digest, but the comparison after the download is exact to the
        // letter, so it does not match.
        std::string published;
    } cases[] = {{"another file's digest", DigestOf("something else entirely")}, {"capitals", Upper(right)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A digest made of digits alone would be the same in capitals, and the second row would
        // then test nothing.
        ASSERT_NE(c.published, right);
        UpdateServer server(Published{program, c.published, false, "", false});
        ASSERT_TRUE(server.Start());
        LogLines().clear();
        EXPECT_EQ(Start(UpdateScript(server.Base())), Tivor::StartupResult::Run);
        EXPECT_EQ(server.programRequests.load(), 1) << "a different digest starts a download";
        // The log names the digest worked out from the download first and the published one
        // second.
        EXPECT_TRUE(HasLine("[MC] MC download fail, md5 " + right + " mismatch " + c.published));
        EXPECT_FALSE(fs::exists(Target(c.published)));
        EXPECT_FALSE(fs::exists(Target(c.published).string() + ".args")) << "nothing was started";
        EXPECT_EQ(Tivor::exitState, Tivor::cExitRunning);
        EndRun();
    }
}

TEST_F(SelfUpdate, TheZeroDigestOfADownloadThatNeverCameMatchesNothing) {
    // The digest of a file that cannot be read must not be taken for "000...0".
    std::string zero(32, '0');
    // The digest is well formed and differs from the launcher's own, so a download is tried, and
    // the empty program makes the server answer 404.
    UpdateServer server(Published{"", zero, false, "", false});
    ASSERT_TRUE(server.Start());
    LogLines().clear();
    EXPECT_EQ(Start(UpdateScript(server.Base())), Tivor::StartupResult::Run);
    EXPECT_GE(server.programRequests.load(), 1);
    // The two spaces after "md5" are intended: the digest of the file that never came is an empty
    // text, which equals no published digest.
    EXPECT_TRUE(HasLine("[MC] MC download fail, md5  mismatch " + zero));
    EXPECT_FALSE(HasLine("[MC] Start new mc fail")) << "nothing is started";
    EXPECT_FALSE(fs::exists(Target(zero)));
    EXPECT_EQ(Tivor::exitState, Tivor::cExitRunning);
}

TEST_F(SelfUpdate, AVerifiedDownloadIsStartedWithPassArgsAndTheCopySwitch) {
    // The pass arguments are expected in front of the copy switch, so the second row gives "-x",
    // "/copy" and the path.
    struct Case {
        std::string passArgs;
        std::vector<std::string> before;
    } cases[] = {{"", {}}, {"-x", {"-x"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passArgs);
        std::string program = RecordingProgram("handover " + c.passArgs);
        std::string digest = DigestOf(program);
        UpdateServer server(Published{program, digest, false, "", false});
        ASSERT_TRUE(server.Start());
        LogLines().clear();
        std::string extra = c.passArgs.empty() ? "" : "L.passArgs = \"" + c.passArgs + "\"\n";
        // The result is Shutdown because the old launcher ends during its own start and leaves the
        // field to the program it has started.
        EXPECT_EQ(Start(UpdateScript(server.Base(), extra)), Tivor::StartupResult::Shutdown);
        EXPECT_EQ(Tivor::exitState, Tivor::cExitAtOnce);
        // The download fills the bar up to 0.9, and the start ends there on this path.
        EXPECT_FLOAT_EQ(CopyBar(), 0.9f);
        fs::path target = Target(digest);
        ASSERT_TRUE(fs::exists(target));
        EXPECT_TRUE(ReadText(target) == program);
        EXPECT_TRUE((fs::status(target).permissions() & fs::perms::owner_exec) != fs::perms::none);
        // The path must arrive as one argument, whatever it contains.
        std::vector<std::string> expected = c.before;
        expected.push_back("/copy");
        expected.push_back(ProgramPath());
        EXPECT_EQ(WaitForArguments(target), expected);
        EndRun();
    }
}

// The digest fits, so the file passes the verification and fails only when it is started. The
// launcher then has to go back to an ordinary run and remove the file.
TEST_F(SelfUpdate, WhenTheNewProgramCannotStartTheOldOneKeepsRunning) {
    // Not a program of any kind: the start fails.
    std::string program(4096, '\x01');
    std::string digest = DigestOf(program);
    UpdateServer server(Published{program, digest, false, "", false});
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Start(UpdateScript(server.Base())), Tivor::StartupResult::Run);
    EXPECT_EQ(Tivor::exitState, Tivor::cExitRunning);
    EXPECT_TRUE(HasLine("[MC] Start new mc fail"));
    EXPECT_FALSE(fs::exists(Target(digest)));
}

TEST_F(SelfUpdate, ClosingTheCopyWindowDuringTheDownloadEndsTheLauncherAndDeletesTheFile) {
    // The padding adds 64 KiB, so the second half lasts long enough at 16 bytes a piece. It
    // consists of '#' and would be a comment to the shell.
    std::string program = RecordingProgram("slow") + std::string(64 * 1024, '#');
    std::string digest = DigestOf(program);
    UpdateServer server(Published{program, digest, false, "", true});
    // Written on the server's thread and read by the test; -1 would mean that the middle of the
    // download was never reached.
    std::atomic<float> barAtHalf{-1};
    // Set before the server starts. It runs on the server's thread while the test thread is inside
    // Start, where the launcher handles its windows and the transfer.
    server.atHalf = [&] {
        // Half the bytes are in: the bar follows 0.9 x the transfer's fraction.
        Tivor::FrameWindow* copying = Tivor::GetFrameWindow(Tivor::cFrameCopyProgress);
        // Half the bytes should give 0.9 x 0.5 = 0.45, so the wait ends just below that value; the
        // exact position is checked later.
        WaitFor([&] { return copying->progressBars[0].progress > 0.4f; }, 5000);
        barAtHalf = copying->progressBars[0].progress;
        // Posted and not sent, because this is not the launcher's thread: its own message loop has
        // to pick the close up.
        Tivor::PostMessage(copying->Handle(), Tivor::WM_CLOSE);
    };
    ASSERT_TRUE(server.Start());
    // A leftover of an earlier attempt under the same name goes too.
    WriteText(Target(digest), "partial");
    EXPECT_EQ(Start(UpdateScript(server.Base())), Tivor::StartupResult::Shutdown);
    EXPECT_NEAR(barAtHalf.load(), 0.45f, 0.03f);
    EXPECT_EQ(Tivor::exitState, Tivor::cExitAtOnce);
    EXPECT_FLOAT_EQ(CopyBar(), 0.9f);
    EXPECT_FALSE(fs::exists(Target(digest)));
    EXPECT_FALSE(fs::exists(Target(digest).string() + ".args"));
    // Closing the window is a cancel and must not be logged as a failed download.
    EXPECT_FALSE(HasLine("[MC] MC download fail"));
}

TEST_F(SelfUpdate, WithAKeyOnlyADownloadSignedByThatKeyIsStarted) {
    KeyPair operatorKey, otherKey;
    // The published digest is right in each row, so the signature alone decides. Flipping one bit
    // of it is enough for a refusal. A key shortened by two characters is refused too, although
    // the signature is good: a key that cannot be used must not switch the check off.
    struct Case {
        const char* name;
        bool hasSignature;
        const KeyPair* signer;
        bool corrupt;
        std::string key;
        bool started;
    } cases[] = {
        {"valid", true, &operatorKey, false, operatorKey.PublicText(), true},
        {"valid, key in capitals", true, &operatorKey, false, Upper(operatorKey.PublicText()), true},
        {"missing", false, nullptr, false, operatorKey.PublicText(), false},
        {"another key", true, &otherKey, false, operatorKey.PublicText(), false},
        {"changed signature", true, &operatorKey, true, operatorKey.PublicText(), false},
        {"key not usable", true, &operatorKey, false, operatorKey.PublicText().substr(2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name goes into the program, so a file left by an accepted row cannot be taken
        // for that of a later one.
        std::string program = RecordingProgram(std::string("signed ") + c.name);
        std::string digest = DigestOf(program);
        std::string signature = c.signer != nullptr ? c.signer->Sign(program) : "";
        if (c.corrupt)
            signature[5] ^= 1;
        UpdateServer server(Published{program, digest, c.hasSignature, signature, false});
        ASSERT_TRUE(server.Start());
        LogLines().clear();
        // The key is set through the script, ahead of checkMC.
        auto result = Start(UpdateScript(server.Base(), "L.updateKey = \"" + c.key + "\"\n"));
        EXPECT_EQ(result, c.started ? Tivor::StartupResult::Shutdown : Tivor::StartupResult::Run);
        EXPECT_EQ(fs::exists(Target(digest)), c.started);
        // Waits for the started program to write its record before the row is closed, which also
        // proves that it ran.
        if (c.started)
            EXPECT_FALSE(WaitForArguments(Target(digest)).empty());
        else
            EXPECT_TRUE(HasLine("[MC] MC download fail, signature refused"));
        EndRun();
    }
}

TEST_F(SelfUpdate, TheProgramIsInstalledIntoTheDataFolderOnlyWhenItsCopyDiffers) {
    // Nothing is published, so the update check fails with a 404 and the start goes on to the
    // installation of the copy.
    UpdateServer server(Published{});
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Start(UpdateScript(server.Base(), "L:createShortcut(\"Game\")\n")), Tivor::StartupResult::Run);
    fs::path copy = DataFolder() / fs::path(ProgramPath()).filename();
    ASSERT_TRUE(fs::exists(copy));
    // Compared inside EXPECT_TRUE so that a failure does not print two whole programs.
    EXPECT_TRUE(ReadText(copy) == ReadText(ProgramPath()));
    EXPECT_TRUE((fs::status(copy).permissions() & fs::perms::owner_exec) != fs::perms::none);
    fs::path link = Tivor::StringToUtf8(Tivor::ShortcutFilePath(Tivor::ShortcutLinkPath(u"Game")));
    ASSERT_TRUE(fs::exists(link));

    // An equal copy is left alone, and no shortcut is made for it.
    fs::remove(link);
    // The write time shows that an equal copy is not rewritten, and the removed link shows whether
    // the shortcut is made again.
    auto written = fs::last_write_time(copy);
    Tivor::installCopy();
    EXPECT_EQ(fs::last_write_time(copy), written);
    EXPECT_FALSE(fs::exists(link));

    // A copy that differs is replaced, and the shortcut points at it again.
    WriteText(copy, "an older launcher");
    // The mode 0700 gives the owner read, write and execute; the replacement has to end up with
    // exactly the same.
    fs::permissions(copy, fs::perms(0700));
    Tivor::installCopy();
    EXPECT_TRUE(ReadText(copy) == ReadText(ProgramPath()));
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0700));
    EXPECT_TRUE(fs::exists(link));
}

TEST(UpdateTarget, NameCarriesTheApplicationAndTheDigest) {
    Sandbox box;
    // The target path depends on the home folder, so the sandbox has to be entered first.
    box.Enter();
    // The launcher's settings are global. They are reset here and at the end, so this test neither
    // inherits the application name nor leaves it behind.
    Tivor::ResetLauncher();
    Tivor::launcher.appName = u"Game";
    EXPECT_EQ(Tivor::StringToUtf8(Tivor::updateTargetPath(u"0123456789abcdef0123456789abcdef")),
              (box.home / ".local/share/Game/Game[0123456789abcdef0123456789abcdef].exe").string());
    // The pass arguments go in front unchanged. The path is put in quotes when it contains a space
    // and left bare otherwise, as the next comparison shows.
    EXPECT_EQ(Tivor::StringToUtf8(Tivor::handOverParameters(u"-x", u"/a b/launcher")), "-x /copy \"/a b/launcher\"");
    EXPECT_EQ(Tivor::StringToUtf8(Tivor::handOverParameters(u"", u"/ab/launcher")), "/copy /ab/launcher");
    Tivor::ResetLauncher();
}

// ---- the real program ----


void KillAll(const std::string& text) {
    // The launchers start further programs that are not children of the test, so they are found by
    // text and not through a Child.
    for (pid_t pid : ProcessesWith(text))
        kill(pid, SIGKILL);
}

// Asks the separate command-line tool for a file's digest. A tool that is not set, does not start
// or prints nothing gives an empty text, which fails the caller's comparison.
std::string ToolDigest(const fs::path& file) {
    const char* tool = std::getenv("TIVOR_TOOL");
    if (tool == nullptr)
        return "";
    // The single quotes keep paths with spaces together in the shell.
    std::string command = std::string("'") + tool + "' digest '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {0};
    if (pipe == nullptr)
        return "";
    if (std::fgets(line, sizeof line, pipe) == nullptr)
        line[0] = 0;
    pclose(pipe);
    // Takes the first 32 characters, the length of a digest, and so drops the newline and whatever
    // follows.
    return std::string(line).substr(0, 32);
}

// Spins until the file's size differs or another entry appears in its folder (at most 20 s).
void WaitForChangeBeside(const fs::path& file, size_t size) {
    for (int i = 0; i < 2000000; ++i) {
        // With an error code the calls do not throw while files come and go. A file that is
        // missing for a moment yields a size unlike the expected one and so counts as a change.
        std::error_code error;
        if (fs::file_size(file, error) != size)
            return;
        for (auto& entry : fs::directory_iterator(file.parent_path(), error))
            if (entry.path() != file)
                return;
        usleep(10);
    }
}

// Runs the real program from an "installed" folder against an operator's newer one. The programs
// it starts outlive their parents, so the tear-down ends them by their paths.
class RealUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        mDev = DevProgram();
        ASSERT_TRUE(fs::exists(mDev)) << "TIVOR_LAUNCHER_DEV";
        // The space in the name makes the hand-over prove that the path survives as a single
        // argument.
        mOld = mBox.root / "installed" / "tivor game";
        fs::create_directories(mOld.parent_path());
        // copy_file takes the permissions along, so the copy can be started.
        fs::copy_file(mDev, mOld);
        // The newer launcher: the same program with other bytes behind it (a program's loader
        // ignores them), so its digest differs and it still runs.
        mNewBytes = ReadText(mDev) + "\nnewer launcher " + std::string(4096, 'n');
        fs::create_directories(mBox.root / "operator");
        WriteText(mBox.root / "operator" / "launcher", mNewBytes);
    }
    void TearDown() override {
        KillAll(mOld.string());
        KillAll((mBox.home / ".local/share/Game").string());
    }
    // launcher.lua where each program starts: the start folder, and the data folder that the
    // downloaded and the replaced programs start in.
    void WriteScripts(const std::string& script) {
        // Both copies of the script start with a UTF-8 byte order mark.
        WriteText(mBox.run / "launcher.lua", "\xEF\xBB\xBF" + script);
        WriteText(mBox.home / ".local/share/Game/launcher.lua", "\xEF\xBB\xBF" + script);
    }
    Sandbox mBox;
    fs::path mDev, mOld;
    std::string mNewBytes;
};

TEST_F(RealUpdate, AnOlderLauncherReplacesItselfWithTheOperatorsNewerOne) {
    std::string digest = ToolDigest(mBox.root / "operator" / "launcher");
    // The operator publishes what the tool prints, so it has to agree with the launcher's own
    // digest before the update can be tried.
    ASSERT_EQ(digest, DigestOf(mNewBytes)) << "tivor-tool digest gives the published text";
    UpdateServer server(Published{mNewBytes, digest, false, "", false});
    ASSERT_TRUE(server.Start());
    WriteScripts(UpdateScript(server.Base()));
    fs::path download = mBox.home / ".local/share/Game" / ("Game[" + digest + "].exe");

    // The old process ends with 0 once it has handed over; the rest is done by programs it left
    // running.
    Child old = Launch(mOld, {}, mBox, mBox.run);
    EXPECT_EQ(old.Wait(30), 0) << ReadText(old.errors);
    std::string log = ReadText(old.errors);
    EXPECT_NE(log.find("[MC] Start download mc from " + server.Base() + "/files/launcher"), std::string::npos) << log;

    // The new program copies itself over the old path and starts it to delete the download.
    EXPECT_TRUE(WaitFor([&] { return ReadText(mOld) == mNewBytes; }, 20000)) << ReadText(old.errors);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(download); }, 20000)) << "the downloaded copy is deleted";
    // The process at the old path that was started to delete the download.
    std::vector<pid_t> running;
    // The arguments in /proc/<pid>/cmdline are separated by zero bytes, which a std::string can
    // hold, so the search reaches past them. The list is built anew on each poll because processes
    // come and go.
    WaitFor([&] {
        running.clear();
        for (pid_t pid : ProcessesWith(mOld.string()))
            if (ReadText(fs::path("/proc") / std::to_string(pid) / "cmdline").find("/delete") != std::string::npos)
                running.push_back(pid);
        return !running.empty();
    }, 10000);
    // Exactly one is required, because its id is used for the signal below.
    ASSERT_EQ(running.size(), 1u);
    EXPECT_TRUE((fs::status(mOld).permissions() & fs::perms::owner_exec) != fs::perms::none);
    // The later programs inherit the error output of the first, so their lines appear in the same
    // log.
    EXPECT_TRUE(WaitFor([&] { return ReadText(old.errors).find("[MC] Show web window") != std::string::npos; }, 20000))
        << ReadText(old.errors);
    kill(running[0], SIGTERM);
    // Waits until nothing runs from the old path, so the second launch below starts with no
    // earlier launcher beside it.
    WaitFor([&] { return ProcessesWith(mOld.string()).empty(); }, 10000);
    EXPECT_TRUE(ReadText(mBox.home / ".local/share/Game" / mOld.filename()) == mNewBytes) << "installed into the data folder";

    // Started again, the old path is the operator's launcher: nothing more to fetch.
    Child again = Launch(mOld, {}, mBox, mBox.run);
    ASSERT_TRUE(again.WaitFor("[MC] Show web window", 20)) << ReadText(again.errors);
    EXPECT_NE(ReadText(again.errors).find("[MC] Local mc md5 " + digest + ", remote mc md5 " + digest),
              std::string::npos);
    // The server has counted over both launches, so the second one fetched nothing.
    EXPECT_EQ(server.programRequests.load(), 1);
    again.Stop();
}

// Installed where the player may not write (a system package): no download at all, one line that
// says where updates come from, and the start goes on.
TEST_F(RealUpdate, AProgramThePlayerMayNotReplaceDoesNotDownloadItself) {
    std::string digest = DigestOf(mNewBytes);
    UpdateServer server(Published{mNewBytes, digest, false, "", false});
    ASSERT_TRUE(server.Start());
    WriteScripts(UpdateScript(server.Base()));
    // A folder with mode 0555 allows no new or renamed entries for an ordinary user, and that is
    // what replacing the program needs. Root is not bound by the mode.
    fs::permissions(mOld.parent_path(), fs::perms(0555));
    Child old = Launch(mOld, {}, mBox, mBox.run);
    bool started = old.WaitFor("[MC] Show web window", 30);
    std::string log = ReadText(old.errors);
    old.Stop();
    // The mode is restored before the first ASSERT, which could leave the test with a folder that
    // cannot be cleared away.
    fs::permissions(mOld.parent_path(), fs::perms(0755));
    ASSERT_TRUE(started) << log;
    const std::string line = "cannot be replaced by this user, updates come from its package";
    size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    // Searches on from just after the first match. If there was none, npos + 1 wraps to 0 and the
    // search covers the whole log again.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once";
    EXPECT_EQ(server.programRequests.load(), 0);
    EXPECT_FALSE(fs::exists(mBox.home / "tivor/Game" / ("Game[" + digest + "].exe")));
}

TEST_F(RealUpdate, WithAKeyTheOldLauncherIsKeptUnlessTheSignatureIsTheOperators) {
    KeyPair operatorKey, otherKey;
    std::string digest = DigestOf(mNewBytes);
    fs::path download = mBox.home / ".local/share/Game" / ("Game[" + digest + "].exe");
    // Taken before the first launch, to compare the program at the old path after each refusal.
    std::string oldBytes = ReadText(mOld);
    struct Case {
        const char* name;
        bool hasSignature;
        // The order matters: the refused rows leave the old program in place for the next one, and
        // the accepted row replaces it and so has to be last.
        const KeyPair* signer;
    } cases[] = {{"missing", false, nullptr}, {"another key", true, &otherKey}, {"the operator's", true, &operatorKey}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateServer server(Published{mNewBytes, digest, c.hasSignature, c.signer ? c.signer->Sign(mNewBytes) : "", false});
        ASSERT_TRUE(server.Start());
        WriteScripts(UpdateScript(server.Base(), "L.updateKey = \"" + operatorKey.PublicText() + "\"\n"));
        Child old = Launch(mOld, {}, mBox, mBox.run);
        if (c.signer != &operatorKey) {
            // Refused: the old launcher goes on as an ordinary start.
            ASSERT_TRUE(old.WaitFor("[MC] Show web window", 30)) << ReadText(old.errors);
            EXPECT_NE(ReadText(old.errors).find("[MC] MC download fail, signature refused"), std::string::npos);
            EXPECT_EQ(old.Stop(), 0);
            EXPECT_TRUE(ReadText(mOld) == oldBytes);
            EXPECT_FALSE(fs::exists(download));
            continue;
        }
        EXPECT_EQ(old.Wait(30), 0) << ReadText(old.errors);
        EXPECT_TRUE(WaitFor([&] { return ReadText(mOld) == mNewBytes; }, 20000)) << ReadText(old.errors);
        EXPECT_TRUE(WaitFor([&] { return !fs::exists(download); }, 20000));
    }
}

TEST_F(RealUpdate, ACopyKilledAtAnyMomentLeavesAWholeProgramAtTheOldPath) {
    // The newer program is made larger so that its copy takes a while.
    mNewBytes += std::string(24 << 20, 'p');
    fs::path newer = mBox.root / "operator" / "launcher";
    // Replaces the file from the set-up. No server is used here: the test starts the newer program
    // itself with the copy switch, so it also needs the execute permission.
    WriteText(newer, mNewBytes);
    fs::permissions(newer, fs::perms::owner_all);
    std::string oldBytes = ReadText(mOld);
    // Aborts on "/regserver" (a quick way to see the program start), else copies and deletes.
    std::string script = R"(
local L = _launcher
L.title = "Game"
L.appName = "Game"
local lower = string.lower(L.cmd)
if string.find(lower, "/regserver", 1, true) then L:abort() return end
local at = string.find(lower, "/copy ", 1, true)
if at then L:copyTo(string.sub(L.cmd, at + 6)) end
at = string.find(lower, "/delete ", 1, true)
if at then L:deleteFile(string.sub(L.cmd, at + 8)) end
L:startGame("http://127.0.0.1:1/game")
)";
    WriteScripts(script);
    // The fixed seed gives the same delays on each run with the same library, though where in the
    // copy they fall still depends on the machine.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay(0, 900);
    int replaced = 0, kept = 0;
    for (int round = 0; round < 20; ++round) {
        int ms = delay(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", kill after " + std::to_string(ms) + " ms");
        // A copy that finished has started the old path with the delete switch, which removes the
        // newer program, so it is written again.
        if (!fs::exists(newer)) {
            WriteText(newer, mNewBytes);
            fs::permissions(newer, fs::perms::owner_all);
        }
        Child copying = Launch(newer, {"/copy", mOld.string()}, mBox, mBox.run);
        if (round % 2 == 0) {
            // Even rounds kill 0 to 900 ms after the launch, which may fall before, inside or
            // after the copy.
            usleep(ms * 1000);
        } else {
            // Every other round aims inside the copy: as soon as anything in the old path's
            // folder changes, a few more microseconds, then the kill.
            WaitForChangeBeside(mOld, oldBytes.size());
            // With the same number of at most 900, this waits 0 to 4500 microseconds after the
            // first visible change.
            usleep(ms * 5);
        }
        // SIGKILL cannot be caught, so the program has no chance to tidy up. What is left depends
        // solely on the order of its file operations.
        kill(copying.pid, SIGKILL);
        copying.Wait(10);
        // A copy that got as far as starting the old path: that one runs on; end it.
        usleep(100000);
        KillAll(mOld.string());
        std::string now = ReadText(mOld);
        // Both programs are acceptable, but a mixture, a shortened file or an empty one is not.
        bool whole = now == oldBytes || now == mNewBytes;
        EXPECT_TRUE(whole) << "the old path holds " << now.size() << " bytes";
        (now == mNewBytes ? replaced : kept)++;
        EXPECT_TRUE((fs::status(mOld).permissions() & fs::perms::owner_exec) != fs::perms::none);
        // The script aborts on this switch, so exit code 1 shows that the program loaded and got
        // as far as running the script.
        Child check = Launch(mOld, {"/regserver"}, mBox, mBox.run);
        EXPECT_EQ(check.Wait(20), 1) << "the program at the old path starts";
        // Put the old one back for the next round.
        if (now == mNewBytes) {
            // Written under another name and then renamed over the old path. The rename swaps the
            // directory entry in one step and does not write into a file that may still be in use
            // by a process.
            WriteText(mOld.string() + ".restore", oldBytes);
            fs::permissions(mOld.string() + ".restore", fs::perms::owner_all);
            fs::rename(mOld.string() + ".restore", mOld);
        }
    }
    // The split depends on timing, so it is printed for the reader and not checked.
    std::printf("[ crash    ] 20 rounds: %d found the new program, %d the old one\n", replaced, kept);
}

} // namespace
