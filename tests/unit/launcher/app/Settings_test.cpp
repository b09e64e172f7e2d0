// The settings files and the data folder rule: "install.inf", "mcconfig.ini", "mc.cfg" and the
// desktop shortcut.
#include "launcher/app/Settings.h"
#include "unit/launcher/LauncherTestSupport.h"

using namespace Tivor;
using namespace TivorTest;

namespace {

// Follows each character with a zero byte, which is UTF-16LE for ASCII text only: "ab" becomes 61
// 00 62 00. With mark set, the bytes FF FE come first. No terminator is added.
std::string Utf16(const std::string& ascii, bool mark) {
    std::string out = mark ? std::string("\xFF\xFE", 2) : std::string();
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before Enter, since the tests then work in the sandbox's run folder and TearDown
        // needs the way back.
        mOld = fs::current_path();
        mBox.Enter();
        ResetLauncher();
        // Names both the per-user data folder under .local/share and the shortcut made when no
        // name is given.
        launcher.appName = u"Game";
    }
    void TearDown() override {
        ResetLauncher();
        // Runs before mBox is destroyed, so the process no longer stands in the sandbox by then.
        fs::current_path(mOld);
    }
    Sandbox mBox;
    fs::path mOld;
};

} // namespace

TEST_F(SettingsTest, InstallRecordIsUtf16WithoutMarkOrTerminator) {
    fs::path record = mBox.home / ".local/share/Game/install.inf";
    EXPECT_EQ(StringToUtf8(InstallRecordPath()), record.string());
    ASSERT_TRUE(WriteInstallRecord(InstallRecordPath(), u"/srv/data"));
    // A byte-for-byte comparison: the 9 characters of the path must give exactly 18 bytes, with no
    // FF FE in front and no zero pair behind.
    EXPECT_EQ(ReadText(record), Utf16("/srv/data", false));
}

// The steps build on one another, and only files change between most calls, so dataFolder() has to
// look at the disk afresh each time; an answer kept from an earlier call would fail here.
TEST_F(SettingsTest, DataFolderRule) {
    fs::path perUser = mBox.home / ".local/share/Game";
    // No record: the per-user folder.
    EXPECT_EQ(StringToUtf8(dataFolder()), perUser.string());
    // A record naming an existing folder.
    fs::create_directories(mBox.root / "elsewhere");
    WriteText(perUser / "install.inf", Utf16((mBox.root / "elsewhere").string(), false));
    EXPECT_EQ(StringToUtf8(dataFolder()), (mBox.root / "elsewhere").string());
    // The folder was deleted: back to the per-user folder.
    fs::remove(mBox.root / "elsewhere");
    // The record still names the deleted folder, so it is the target's existence that decides, not
    // the record's.
    EXPECT_EQ(StringToUtf8(dataFolder()), perUser.string());
    // Empty and unreadable records count as absent.
    WriteText(perUser / "install.inf", "");
    EXPECT_EQ(StringToUtf8(dataFolder()), perUser.string());
    // The file has to go first, because create_directories fails where a plain file has the name.
    // A directory in its place cannot be read as a record, even by the superuser, whom permission
    // bits would not stop.
    fs::remove(perUser / "install.inf");
    fs::create_directories(perUser / "install.inf");
    EXPECT_EQ(StringToUtf8(dataFolder()), perUser.string());
    // With useCurrentPath: the current directory.
    launcher.useCurrentPath = true;
    EXPECT_EQ(StringToUtf8(dataFolder()), mBox.run.string());
}

// One content of mc.cfg and the switches expected from it. The bytes are a std::string because
// some cases contain zero bytes; name becomes the test's suffix, so it must be unique and
// alphanumeric.
struct SwitchCase {
    const char* name;
    std::string bytes;
    bool log;
    bool noUpgrade;
};

class LocalSwitchFile : public SettingsTest, public ::testing::WithParamInterface<SwitchCase> {};

// Both switches are compared in every case, so a word that sets the wrong one fails too.
TEST_P(LocalSwitchFile, FirstLineWordsWithExactCase) {
    WriteText("mc.cfg", GetParam().bytes);
    LocalSwitches s = ReadLocalSwitches();
    EXPECT_EQ(s.log, GetParam().log);
    EXPECT_EQ(s.noAutoUpgrade, GetParam().noUpgrade);
}

// Utf16NoMark has only its zero bytes to show the encoding. SecondLineOnly has both words, but
// after the first line break, so neither counts. Binary gives its length because the literal
// starts with a zero byte and would otherwise end up empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, LocalSwitchFile,
    ::testing::Values(SwitchCase{"Plain", "mclog", true, false}, SwitchCase{"Capitals", "MCLOG\r\n", false, false},
                      SwitchCase{"AfterOtherText", "debug=yes mclog\r\n", true, false},
                      SwitchCase{"Both", "noautoupgrade mclog", true, true},
                      SwitchCase{"SecondLineOnly", "nothing\r\nnoautoupgrade mclog\r\n", false, false},
                      SwitchCase{"Utf16Mark", Utf16("x mclog", true), true, false},
                      SwitchCase{"Utf16NoMark", Utf16("noautoupgrade", false), false, true},
                      SwitchCase{"Utf8Mark", "\xEF\xBB\xBFmclog", true, false},
                      SwitchCase{"Binary", std::string("\x00\x01\x02\xFF", 4), false, false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST_F(SettingsTest, NoSwitchFileNoSwitches) {
    LocalSwitches s = ReadLocalSwitches();
    EXPECT_FALSE(s.log);
    EXPECT_FALSE(s.noAutoUpgrade);
}

TEST_F(SettingsTest, BossKeyFileIsEightBytes) {
    launcher.bossKey = 0x27B; // Ctrl+F12
    launcher.bossKeyEnabled = true;
    saveBossKey();
    // Two little-endian 32-bit values, the key and then the flag: 0x27B is stored as 7B 02 00 00.
    // The length 8 is needed, as the literal would otherwise end at its first zero byte.
    EXPECT_EQ(ReadText("mcconfig.ini"), std::string("\x7B\x02\x00\x00\x01\x00\x00\x00", 8));
    // Cleared so that the values checked next can only come from the file.
    launcher.bossKey = 0;
    launcher.bossKeyEnabled = false;
    loadBossKey();
    EXPECT_EQ(launcher.bossKey, 635u);
    EXPECT_TRUE(launcher.bossKeyEnabled);
    // A short file leaves both alone.
    ResetLauncher();
    // Five bytes hold the whole key and the start of the flag, yet the key stays 0: loading takes
    // both values or neither.
    WriteText("mcconfig.ini", std::string("\x7B\x02\x00\x00\x01", 5));
    loadBossKey();
    EXPECT_EQ(launcher.bossKey, 0u);
    EXPECT_FALSE(launcher.bossKeyEnabled);
    // Saving replaces a longer file with exactly eight bytes.
    WriteText("mcconfig.ini", std::string(20, 'x'));
    saveBossKey();
    // Both values are zero after the reset, so eight zero bytes are due; any leftover "x" would
    // show that the old file was not cut.
    EXPECT_EQ(ReadText("mcconfig.ini"), std::string(8, '\0'));
}

TEST_F(SettingsTest, ShortcutOnlyWhenRequestedAndWithoutExtension) {
    EXPECT_FALSE(createDesktopShortcut(u"Game.exe", u""));
    EXPECT_TRUE(fs::is_empty(mBox.home / "Desktop"));
    launcher.shortcutRequested = true;
    // The link path keeps the base name and swaps .exe for .lnk, while the file created below ends
    // in .desktop.
    EXPECT_EQ(StringToUtf8(ShortcutLinkPath(u"/x/Tivor Online.exe")), (mBox.home / "Desktop/Tivor Online.lnk").string());
    EXPECT_TRUE(createDesktopShortcut(u"Tivor Online.exe", u""));
    EXPECT_TRUE(fs::exists(mBox.home / "Desktop/Tivor Online.desktop"));
    // An empty name takes appName.
    EXPECT_TRUE(createDesktopShortcut(u"", u"/usr/bin/true"));
    std::string entry = ReadText(mBox.home / "Desktop/Game.desktop");
    EXPECT_NE(entry.find("/usr/bin/true"), std::string::npos);
}

namespace {

// The value of a key of a desktop entry ("" when absent).
std::string EntryValue(const std::string& entry, const std::string& key) {
    // The leading line break ties the key to the start of a line, so "Path" does not match inside
    // a longer key. A key on the very first line is not found.
    size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos)
        return std::string();
    // Skips the line break, the key and "=". In "[D]\nIcon=a\n" the match for "Icon" is at 3, the
    // value starts at 9 and the next break is at 10, giving "a".
    at += key.size() + 2;
    return entry.substr(at, entry.find('\n', at) - at);
}

} // namespace

TEST_F(SettingsTest, ShortcutStartsTheProgramInTheDataFolderWithTheProgramIcon) {
    launcher.shortcutRequested = true;
    launcher.appName = u"Tivor Online";
    ASSERT_TRUE(createDesktopShortcut(u"Tivor Online", u""));
    fs::path file = mBox.home / "Desktop/Tivor Online.desktop";
    std::string entry = ReadText(file);
    // With an empty target the shortcut starts the launcher's own program, in quotes.
    EXPECT_EQ(EntryValue(entry, "Exec"), "\"" + StringToUtf8(LauncherProgramPath()) + "\"");
    EXPECT_EQ(EntryValue(entry, "Path"), (mBox.home / ".local/share/Tivor Online").string());
    // The icon is a theme name, installed as the program's icon at its size.
    EXPECT_EQ(EntryValue(entry, "Icon"), "tivor-online-launcher");
    fs::path icon = mBox.home / ".local/share/icons/hicolor/48x48/apps/tivor-online-launcher.png";
    ASSERT_TRUE(fs::exists(icon));
    // The test needs this variable in its environment; the assertion stops it before a null
    // pointer reaches fs::path.
    const char* resources = std::getenv("TIVOR_RESOURCES");
    ASSERT_NE(resources, nullptr);
    // Compared inside EXPECT_TRUE, which keeps the PNG bytes out of a failure message.
    EXPECT_TRUE(ReadText(icon) == ReadText(fs::path(resources) / "icon101.png"));
    // The desktop's own checker accepts the entry, where it is installed.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
        // The quotes are needed because the file name contains a space.
        std::string command = "desktop-file-validate '" + file.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << entry;
    }
}
