// The data folder older launchers kept in ~/tivor/<appName>: moved once into the per-user folder
// at start-up, logged, the record and the shortcut following it; a move that fails half-way loses
// nothing and finishes at a later start.
#include "Platform/FolderMove.h"
#include "launcher/app/DataFolderMove.h"
#include "launcher/app/Settings.h"
#include "unit/launcher/LauncherTestSupport.h"

using namespace Tivor;
using namespace TivorTest;

namespace {

int gAllowed = 0;
bool FailAfterSome(StringPtr source, StringPtr target) {
    if (gAllowed-- <= 0)
        return false;
    return MoveOneFile(source, target);
}

class LegacyFolder : public InProcessLauncher {
protected:
    void SetUp() override {
        InProcessLauncher::SetUp();
        mOld = mBox.home / "tivor/Game";
        mNew = mBox.home / ".local/share/Game";
        WriteText(mOld / "Game.tod", "cache");
        WriteText(mOld / "tivor3d.lod", std::string(50000, 'L'));
        WriteText(mOld / "mcconfig.ini", std::string("\x7B\x02\0\0\1\0\0\0", 8));
        WriteText(mOld / "sub/notes.txt", "kept");
        // The record older launchers wrote names the old folder itself.
        WriteText(mOld / "install.inf", Utf16(mOld.string()));
        WriteText(mBox.home / "tivor/Other/Other.tod", "another application's");
    }
    void TearDown() override {
        SetFileMoveStep(nullptr);
        InProcessLauncher::TearDown();
    }
    fs::path mOld, mNew;
};

} // namespace

TEST_F(LegacyFolder, StartUpMovesItOnceAndTheRecordFollows) {
    ASSERT_EQ(Start("_launcher.appName = 'Game'\n"), StartupResult::Run);
    EXPECT_FALSE(fs::exists(mOld));
    EXPECT_EQ(ReadText(mNew / "Game.tod"), "cache");
    EXPECT_EQ(ReadText(mNew / "tivor3d.lod"), std::string(50000, 'L'));
    EXPECT_EQ(ReadText(mNew / "sub/notes.txt"), "kept");
    EXPECT_EQ(ReadText(mNew / "install.inf"), Utf16(mNew.string()));
    EXPECT_EQ(fs::current_path(), mNew) << "the moved folder is the data folder";
    EXPECT_EQ(launcher.bossKey, 0x27Bu) << "the moved boss key is read";
    EXPECT_TRUE(HasLine("[MC] Moving the data folder " + mOld.string() + " to " + mNew.string()));
    EXPECT_TRUE(HasLine("[MC] Moved the data folder"));
    // Another application's old folder is not this launcher's to move.
    EXPECT_EQ(ReadText(mBox.home / "tivor/Other/Other.tod"), "another application's");

    LogLines().clear();
    EXPECT_TRUE(MoveLegacyDataFolder());
    EXPECT_FALSE(HasLine("[MC] Moving")) << "once only";
}

TEST_F(LegacyFolder, AFailureHalfWayLosesNothingAndTheNextTryFinishes) {
    WriteText(mNew / "webkit/cookies.sqlite", "cookies"); // a folder in use: the move goes entry by entry
    launcher.appName = u"Game";
    SetFileMoveStep(FailAfterSome);
    gAllowed = 2;
    EXPECT_FALSE(MoveLegacyDataFolder());
    EXPECT_TRUE(HasLine("[MC] Data folder move stopped: 2 moved, 3 left in " + mOld.string()));
    for (const char* name : {"Game.tod", "tivor3d.lod", "mcconfig.ini", "sub/notes.txt", "install.inf"})
        EXPECT_NE(fs::exists(mOld / name), fs::exists(mNew / name)) << name << " is in exactly one place";

    SetFileMoveStep(nullptr);
    EXPECT_TRUE(MoveLegacyDataFolder());
    EXPECT_FALSE(fs::exists(mOld));
    EXPECT_EQ(ReadText(mNew / "sub/notes.txt"), "kept");
    EXPECT_EQ(ReadText(mNew / "Game.tod"), "cache");
    EXPECT_EQ(ReadText(mNew / "install.inf"), Utf16(mNew.string()));
}

TEST_F(LegacyFolder, NamesThatAreNoFolderNameMoveNothing) {
    for (const char16_t* name : {u"", u"..", u"tivor/Game", u"../tivor/Game"}) {
        launcher.appName = name;
        EXPECT_TRUE(LegacyPerUserFolder(name).IsEmpty());
        EXPECT_TRUE(MoveLegacyDataFolder());
    }
    EXPECT_TRUE(fs::exists(mOld / "Game.tod"));
}
