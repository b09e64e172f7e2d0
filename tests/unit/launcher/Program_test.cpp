// The real program (tivor-launcher-dev, which runs the launcher.lua of the folder it starts in) on
// the headless backend: exit codes, the one-shot switches, the data folder and the logging switch.
#include "unit/launcher/LauncherTestSupport.h"

#include <dirent.h>

using namespace TivorTest;

namespace {

// The switch handling of the embedded script, plus a way to choose useCurrentPath (test.ini).
const char* cSwitchScript = R"(
_launcher.title = "Game"
_launcher.appName = "Game"
if _launcher:getIniValue("test.ini", "test", "currentPath") == "1" then _launcher.useCurrentPath = true end
local cmd = _launcher.cmd
local lower = string.lower(cmd)
if string.find(lower, "/regserver", 1, true) then _launcher:abort() return end
local at = string.find(lower, "/copy ", 1, true)
if at then _launcher:copyTo(string.sub(cmd, at + 6)) cmd = "" end
at = string.find(lower, "/delete ", 1, true)
if at then _launcher:deleteFile(string.sub(cmd, at + 8)) cmd = "" end
print("cmd seen: [" .. _launcher.cmd .. "]")
_launcher:startGame("http://127.0.0.1:1/game")
)";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        mProgram = DevProgram();
        ASSERT_TRUE(fs::exists(mProgram)) << "TIVOR_LAUNCHER_DEV";
        WriteText(mBox.run / "launcher.lua", std::string("\xEF\xBB\xBF") + cSwitchScript);
    }
    // A private copy of the program (the copy mode deletes the program it copied from).
    fs::path CopyOfProgram(const std::string& name) {
        fs::path copy = mBox.root / "bin" / name;
        fs::create_directories(copy.parent_path());
        fs::copy_file(mProgram, copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    Sandbox mBox;
    fs::path mProgram;
};


} // namespace

TEST_F(ProgramTest, RegServerAbortsWithExitCodeOne) {
    Child child = Launch(mProgram, {"/REGSERVER"}, mBox, mBox.run);
    EXPECT_EQ(child.Wait(20), 1);
    EXPECT_FALSE(fs::exists(mBox.home / ".local/share/Game")); // the data folder is never chosen
    EXPECT_EQ(ReadText(child.errors).find("[MC] Show"), std::string::npos);
}

TEST_F(ProgramTest, TheEmbeddedScriptWinsOverALauncherLuaBesideTheProgram) {
    // The packaged program carries launcher.lua; a file of that name beside it and in the folder it
    // starts in would keep it running and say so.
    fs::path packaged = PackagedProgram();
    ASSERT_TRUE(fs::exists(packaged)) << "TIVOR_LAUNCHER";
    fs::path folder = mBox.root / "installed";
    fs::create_directories(folder);
    fs::copy_file(packaged, folder / "tivor-launcher");
    WriteText(folder / "launcher.lua", "\xEF\xBB\xBFprint('the file script ran')\n_launcher:startGame('http://x')\n");
    // The embedded script aborts on "/regserver".
    Child child = Launch(folder / "tivor-launcher", {"/regserver"}, mBox, folder);
    int code = child.Wait(20);
    if (code < 0)
        child.Stop();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ReadText(child.errors).find("the file script ran"), std::string::npos);
}

TEST_F(ProgramTest, CloseRequestEndsARunningLauncherWithZero) {
    Child child = Launch(mProgram, {"a b", "c"}, mBox, mBox.run);
    ASSERT_TRUE(child.WaitFor("[MC] Show web window", 20)) << ReadText(child.errors);
    EXPECT_NE(ReadText(child.errors).find("cmd seen: [\"a b\" c]"), std::string::npos);
    EXPECT_EQ(child.Stop(), 0);
    EXPECT_NE(ReadText(child.errors).find("[MC] Notify to be closed"), std::string::npos);
}

TEST_F(ProgramTest, CopyToAnEqualFileStartsNormally) {
    fs::path program = CopyOfProgram("launcher");
    fs::path target = mBox.root / "same";
    fs::copy_file(program, target);
    auto before = fs::last_write_time(target);
    Child child = Launch(program, {"/copy", target.string()}, mBox, mBox.run);
    ASSERT_TRUE(child.WaitFor("[MC] Show web window", 20)) << ReadText(child.errors);
    EXPECT_EQ(child.Stop(), 0);
    EXPECT_EQ(fs::last_write_time(target), before);
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(ProcessesWith(target.string()).empty());
}

TEST_F(ProgramTest, CopyToAnotherFileHandsOverAndTheCopyDeletesTheOriginal) {
    fs::path program = CopyOfProgram("launcher");
    fs::path target = mBox.root / "new place" / "launcher-copy";
    WriteText(target, "an older launcher");
    // The copy starts in the data folder the first one entered; without an embedded script it
    // reads its launcher.lua there.
    WriteText(mBox.home / ".local/share/Game/launcher.lua", ReadText(mBox.run / "launcher.lua"));
    // Typed as on a command line: the path's blank separates two arguments, the script takes the
    // rest of the line.
    Child child = Launch(program, {"/copy", (mBox.root / "new").string(), "place/launcher-copy"}, mBox, mBox.run);
    EXPECT_EQ(child.Wait(20), 0);
    EXPECT_TRUE(ReadText(target) == ReadText(mProgram)) << "the target holds the program's bytes";
    // The started copy deletes the program it was copied from, then runs as usual.
    bool deleted = false;
    for (int i = 0; i < 250 && !deleted; ++i) {
        deleted = !fs::exists(program);
        usleep(20000);
    }
    EXPECT_TRUE(deleted);
    std::vector<pid_t> copies;
    for (int i = 0; i < 100 && copies.empty(); ++i) {
        copies = ProcessesWith(target.string());
        usleep(20000);
    }
    ASSERT_EQ(copies.size(), 1u);
    std::string cmdline = ReadText(fs::path("/proc") / std::to_string(copies[0]) / "cmdline");
    EXPECT_NE(cmdline.find("/delete"), std::string::npos);
    kill(copies[0], SIGTERM);
}

// The hand-over between two copies of the program when both live in folders whose names need
// quoting on a command line: the copy is written, started, and deletes the program it came from.
class HandOver : public ProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HandOver, CopyAndDeleteRoundTripTheFolders) {
    std::string folder = GetParam();
    fs::path program = mBox.root / folder / "launcher";
    fs::create_directories(program.parent_path());
    fs::copy_file(mProgram, program);
    fs::path target = mBox.root / (folder + " new") / "launcher copy";
    WriteText(mBox.home / ".local/share/Game/launcher.lua", ReadText(mBox.run / "launcher.lua"));
    // One argument: the program's own command line quotes it for the script.
    Child child = Launch(program, {"/copy", target.string()}, mBox, mBox.run);
    EXPECT_EQ(child.Wait(20), 0) << ReadText(child.errors);
    ASSERT_TRUE(fs::exists(target)) << ReadText(child.errors);
    EXPECT_TRUE(ReadText(target) == ReadText(mProgram)) << "the target holds the program's bytes";
    bool deleted = false;
    for (int i = 0; i < 250 && !deleted; ++i) {
        deleted = !fs::exists(program);
        usleep(20000);
    }
    EXPECT_TRUE(deleted) << "the copy deletes the program it came from";
    std::vector<pid_t> copies;
    for (int i = 0; i < 100 && copies.empty(); ++i) {
        copies = ProcessesWith(target.string());
        usleep(20000);
    }
    ASSERT_EQ(copies.size(), 1u);
    kill(copies[0], SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Folders, HandOver,
                         ::testing::Values("with blank", "with\ttab", "say \"hi\" there", "游戏 目录"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return "Folder" + std::to_string(info.index);
                         });

TEST_F(ProgramTest, DataFolderOfAnOlderInstallationIsRecordedAndLoggingFollowsMcCfg) {
    fs::create_directories(mBox.run / "data");
    WriteText(mBox.run / "data" / "mc.cfg", "x mclog\r\n");
    Child child = Launch(mProgram, {}, mBox, mBox.run);
    std::string base = mProgram.filename().string() + "-mc" + std::to_string(child.pid);
    fs::path trace = mBox.run / "data" / (base + "-[Trace].log");
    // From the switch on, the lines go to the log files only.
    bool shown = false;
    for (int i = 0; i < 1000 && !shown; ++i) {
        shown = ReadText(trace).find(Utf16("[MC] Show web window")) != std::string::npos;
        usleep(20000);
    }
    EXPECT_TRUE(shown) << ReadText(child.errors);
    EXPECT_EQ(ReadText(child.errors).find("[MC] Show web window"), std::string::npos);
    EXPECT_EQ(ReadText(mBox.home / ".local/share/Game/install.inf"), Utf16((mBox.run / "data").string()));
    EXPECT_EQ(child.Stop(), 0);
    ASSERT_TRUE(fs::exists(trace));
    std::string log = ReadText(trace);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(0, 2), std::string("\xFF\xFE", 2));
    EXPECT_NE(log.find(Utf16("[MC] Show web window")), std::string::npos);
    EXPECT_TRUE(fs::exists(mBox.run / "data" / (base + "-[Error].log")));
}

TEST_F(ProgramTest, DebugSwitchSendsTheLogToStandardOutput) {
    fs::create_directories(mBox.home / ".local/share/Game");
    WriteText(mBox.home / ".local/share/Game/mc.cfg", "mclog");
    Child child = Launch(mProgram, {}, mBox, mBox.run, {"[TIVOR-DEBUG]=YES"});
    ASSERT_TRUE(child.WaitFor("[MC] Show web window", 20)) << ReadText(child.errors);
    EXPECT_EQ(child.Stop(), 0);
    EXPECT_NE(ReadText(child.output).find("[MC] Show web window"), std::string::npos);
    EXPECT_FALSE(fs::exists(mBox.run / "data"));
}

TEST_F(ProgramTest, CapitalsInMcCfgWriteNoLog) {
    fs::create_directories(mBox.home / ".local/share/Game");
    WriteText(mBox.home / ".local/share/Game/mc.cfg", "MCLOG");
    Child child = Launch(mProgram, {}, mBox, mBox.run);
    ASSERT_TRUE(child.WaitFor("[MC] Show web window", 20));
    EXPECT_EQ(child.Stop(), 0);
    // The program's own installed copy aside, no file but the settings.
    for (auto& entry : fs::directory_iterator(mBox.home / ".local/share/Game"))
        if (entry.path().filename() != mProgram.filename())
            EXPECT_EQ(entry.path().extension(), ".cfg") << entry.path();
}

TEST_F(ProgramTest, AProgramFolderNeverGetsAnInstallRecord) {
    fs::path start = mBox.root / "Program Files" / "Game";
    fs::create_directories(start / "data");
    WriteText(start / "launcher.lua", ReadText(mBox.run / "launcher.lua"));
    Child child = Launch(mProgram, {}, mBox, start);
    ASSERT_TRUE(child.WaitFor("[MC] Show web window", 20));
    EXPECT_EQ(child.Stop(), 0);
    EXPECT_FALSE(fs::exists(mBox.home / ".local/share/Game/install.inf"));
    EXPECT_TRUE(fs::is_directory(mBox.home / ".local/share/Game"));
}

TEST_F(ProgramTest, UseCurrentPathKeepsDataUnderTheStartFolder) {
    WriteText(mBox.run / "test.ini", "[test]\ncurrentPath=1\n");
    Child child = Launch(mProgram, {}, mBox, mBox.run);
    ASSERT_TRUE(child.WaitFor("[MC] Show web window", 20));
    EXPECT_EQ(child.Stop(), 0);
    EXPECT_TRUE(fs::is_directory(mBox.run / "data"));
    EXPECT_FALSE(fs::exists(mBox.home / ".local/share/Game/install.inf"));
}

TEST_F(ProgramTest, ABrokenScriptNeverCrashesTheProgram) {
    WriteText(mBox.run / "launcher.lua",
              "_launcher.title = 'T'\n_launcher:newFrameWin(1, string.rep('x', 1000000), 0, 0, 99999, 99999, 7)\n"
              "_launcher:addUserButton(0, 0, 1, 1, nil, nil, nil, -1, 1).onClick = _launcher.abort\n"
              "_launcher:sendMsg(1127, 1, 2) _launcher:sendMsg(1128, 99) _launcher:sendMsg(1124, 99, 99)\n"
              "local t = setmetatable({}, {__tostring = function() error('no text') end}) print(t)\n"
              "error('stop here')\n");
    Child child = Launch(mProgram, {std::string(5000, 'z')}, mBox, mBox.run);
    ASSERT_TRUE(child.WaitFor("[MC] Show web window", 20)) << ReadText(child.errors);
    EXPECT_EQ(child.Stop(), 0);
    EXPECT_NE(ReadText(child.errors).find("stop here"), std::string::npos);
}
