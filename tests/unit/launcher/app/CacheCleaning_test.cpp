// The game cache in the data folder: cleaning by name, the preload pack with its hash-archive merge,
// and the start-up migration with its worker and done flag.
#include "Common/Compression.h"
#include "Platform/Headless/Headless.h"
#include "Storage/ResourceManager.h"
#include "launcher/app/CacheCleaning.h"
#include "launcher/app/CacheMigration.h"
#include "launcher/app/PreloadPack.h"
#include "launcher/core/LauncherMessages.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"

#include <functional>
#include <set>

using namespace Tivor;
using namespace TivorTest;

namespace {

// Walks the subfolders too and gives names relative to the folder, so a nested file shows up as
// "sub/game.lod". Folders themselves are left out.
std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

struct CleanCase {
    const char* name;
    bool kept; // with appName "game" and a loader set by setLoader
};

// A file goes when its name begins with the application's name in either case and its last
// extension is lod, tod or toc. So "gamex.lod" goes, while "mygame.lod" (name not at the start),
// "game.lod.bak" (other extension) and "sub/game.lod" (in a subfolder) stay. The tivor names are
// listed apart because they do not depend on the application's name.
const CleanCase cCleanCases[] = {
    {"GAME2.LOD", false},        {"game.tod", false},          {"game.toc", false},
    {"Game-old.Tod", false},     {"gamex.lod", false},         {"tivor3d.tob", false},
    {"tivormclient.tmp", false}, {"tivornotifier.exe", false}, {"tivor3d.lod", true},
    {"tivor3d-1234.lod", true},  {"game.dat", true},           {"game.lod.bak", true},
    {"other.tod", true},         {"install.inf", true},        {"sub/game.lod", true},
    {"mygame.lod", true},
};

// Each file holds its own name as content, and WriteText creates the "sub" folder on the way.
void FillFolder(const fs::path& folder) {
    for (const CleanCase& c : cCleanCases)
        WriteText(folder / c.name, c.name);
}

class CacheTest : public InProcessLauncher {
protected:
    // Start-up makes the data folder the current one, so this holds only after Start; before it
    // the current folder is still mBox.run. The tests that use bare names such as "game.tod" rely
    // on the same thing.
    fs::path DataFolder() { return fs::current_path(); }
};

} // namespace

TEST_F(CacheTest, CleaningDeletesWhatIsNamedAfterTheApplication) {
    ASSERT_EQ(Start("_launcher.appName = 'game'\n"), StartupResult::Run);
    // As setLoader leaves it once it installed a carried loader.
    launcher.loaderPath = Utf8ToString((DataFolder() / "tivor3d.lod").c_str());
    FillFolder(DataFolder());
    cleanGameCache();
    std::set<std::string> left = FilesIn(DataFolder());
    // Only the names in the table are checked, so other files start-up puts into the data folder
    // do not matter.
    for (const CleanCase& c : cCleanCases)
        EXPECT_EQ(left.count(c.name) == 1, c.kept) << c.name;
}

TEST_F(CacheTest, WithoutALoaderSetTheLoaderGoesToo) {
    fs::path folder = mBox.root / "cache";
    FillFolder(folder);
    // The last argument says whether a loader is set. With false, exactly "tivor3d.lod" is deleted
    // as well, while a name with a suffix, "tivor3d-1234.lod", stays.
    cleanCacheFolder(Utf8ToString(folder.string().c_str()), u"game", false);
    std::set<std::string> left = FilesIn(folder);
    EXPECT_EQ(left.count("tivor3d.lod"), 0u);
    EXPECT_EQ(left.count("tivor3d-1234.lod"), 1u);
    EXPECT_EQ(left.count("GAME2.LOD"), 0u);
}

// Every file name begins with an empty text, so plain prefix matching would empty the folder of
// loaders and archives. Only ".tod", where nothing stands before the extension, may go, along with
// the fixed tivor names such as "tivor3d.tob".
TEST_F(CacheTest, AnEmptyApplicationNameKeepsEveryOtherLoader) {
    fs::path folder = mBox.root / "cache";
    FillFolder(folder);
    WriteText(folder / ".tod", "x");
    cleanCacheFolder(Utf8ToString(folder.string().c_str()), u"", true);
    std::set<std::string> left = FilesIn(folder);
    EXPECT_EQ(left.count(".tod"), 0u);
    for (const char* name : {"tivor3d.lod", "tivor3d-1234.lod", "GAME2.LOD", "game.tod", "other.tod"})
        EXPECT_EQ(left.count(name), 1u) << name;
    EXPECT_EQ(left.count("tivor3d.tob"), 0u);
}

// ---- the script's cleanCache ----

namespace {

int gAnswer = IDNO;
int gAsked = 0;
int gBusyWhileAsking = -1;
// Stands in for the user at the message box: it replies with gAnswer and leaves what it saw in
// gAsked and gBusyWhileAsking for the test to check afterwards.
int Answer(HWND, StringPtr, StringPtr, _dword type) {
    ++gAsked;
    gBusyWhileAsking = launcher.busyState;
    EXPECT_EQ(type, MB_YESNO | MB_ICONQUESTION);
    return gAnswer;
}

} // namespace

TEST_F(CacheTest, TheScriptAsksBeforeCleaning) {
    ASSERT_EQ(Start("_launcher.appName = 'game'\n"), StartupResult::Run);
    Headless::SetMessageBoxAnswer(Answer);
    for (int answer : {IDNO, IDYES}) {
        // Written anew in each round, because the file has to be there before the question for its
        // absence to mean that IDYES deleted it.
        WriteText("game.tod", "cache");
        gAnswer = answer;
        gAsked = 0;
        Eval("_launcher:cleanCache()");
        EXPECT_EQ(gAsked, 1);
        // The busy state is 2 while the box is open and returns to 0 after either answer. That 2
        // is what makes a further request return without asking, as the end of this test shows.
        EXPECT_EQ(gBusyWhileAsking, 2);
        EXPECT_EQ(launcher.busyState, 0);
        EXPECT_EQ(fs::exists("game.tod"), answer == IDNO);
    }
    // A question already open is not asked again.
    launcher.busyState = 2;
    gAsked = 0;
    Eval("_launcher:cleanCache()");
    EXPECT_EQ(gAsked, 0);
    // The answer function is not part of the fixture and would outlast this test, so it is taken
    // out by hand.
    Headless::SetMessageBoxAnswer(nullptr);
}

TEST_F(CacheTest, WithAMessageWindowTheConfirmButtonCleans) {
    ASSERT_EQ(Start("_launcher.appName = 'game'\n_launcher:newFrameWin(3, 'msg', 0, 0, 300, 150, 1)\n"
                    "_launcher:setCleanCachePrompt('t', 'clean?')\n"),
              StartupResult::Run);
    // No box should open here. Answer is installed so that one opened by mistake would be counted
    // in gAsked.
    Headless::SetMessageBoxAnswer(Answer);
    gAsked = 0;
    WriteText("game.tod", "cache");
    Eval("_launcher:cleanCache()");
    EXPECT_EQ(gAsked, 0);
    // Unlike the message box, the frame does not hold up the script: cleanCache returns with the
    // question still showing, the file untouched and the busy state at 2. The confirm message does
    // the deleting and sets the state back to 0.
    EXPECT_TRUE(GetFrameWindow(cFrameMessage)->window.IsVisible());
    EXPECT_EQ(launcher.busyState, 2);
    EXPECT_TRUE(fs::exists("game.tod"));
    SendMessage(GetFrameWindow(cFrameMessage)->Handle(), MSG_CONFIRM, cFrameMessage, 0);
    EXPECT_FALSE(fs::exists("game.tod"));
    EXPECT_EQ(launcher.busyState, 0);
    Headless::SetMessageBoxAnswer(nullptr);
}

// ---- preload packs ----

namespace {

// Gives stamps that differ in three of their four words, so a stamp taken from the wrong entry is
// noticed. StampOf(100) is 100, 101, 0xABCD0064, 7.
Stamp StampOf(_dword value) {
    Stamp s;
    s.mWords[0] = value;
    s.mWords[1] = value + 1;
    s.mWords[2] = 0xABCD0000u + value;
    s.mWords[3] = 7;
    return s;
}

struct Entry {
    std::string name;
    std::string data;
    Stamp stamp;
};

// Stores the bytes as they are given; a caller who wants a packed entry compresses the data first.
// After a failed write the remaining entries are skipped, but the archive and then its manager are
// still released, so the file is closed when the test goes on to damage or install it.
bool WriteArchive(const fs::path& path, const std::vector<Entry>& entries) {
    fs::create_directories(path.parent_path());
    IResourceManager* manager = CreateResourceManager();
    IDataArchive* archive = manager->CreateHashArchive(u"", Utf8ToString(path.string().c_str()), 64);
    bool ok = archive != nullptr;
    for (const Entry& e : entries)
        ok = ok && archive->WriteEntry(Utf8ToString(e.name.c_str()), e.data.data(), _dword(e.data.size()), e.stamp);
    if (archive != nullptr)
        manager->ReleaseArchive(archive);
    delete manager;
    return ok;
}

// The entry's bytes and stamp, or "<missing>".
std::string ReadEntry(const fs::path& path, const std::string& name, Stamp* stamp = nullptr) {
    IResourceManager* manager = CreateResourceManager();
    IDataArchive* archive = manager->OpenHashArchive(u"", Utf8ToString(path.string().c_str()), false, 0, 0);
    std::string result = "<no archive>";
    if (archive != nullptr) {
        // Stays the result when the entry is not found and also when reading it fails. In the
        // first case the caller's stamp is left as it was.
        result = "<missing>";
        if (IDataStream* stream = archive->OpenStream(Utf8ToString(name.c_str())); stream != nullptr) {
            ByteBuffer bytes;
            if (stream->ReadAll(bytes, true))
                result.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
            if (stamp != nullptr)
                *stamp = stream->GetStamp();
            manager->ReleaseStream(stream);
        }
        manager->ReleaseArchive(archive);
    }
    delete manager;
    return result;
}

// Gives the tool's exit code, or -1 when TIVOR_TOOL is not set, names no file, or the command did
// not exit normally. The tests expect 0, so a missing tool fails them instead of passing
// unnoticed.
int VerifyWithTool(const fs::path& archive) {
    const char* tool = std::getenv("TIVOR_TOOL");
    if (tool == nullptr || !fs::exists(tool))
        return -1;
    std::string command = std::string(tool) + " archive verify '" + archive.string() + "' > /dev/null";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself, so the code has to be taken out
    // of it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PreloadPack : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        ASSERT_EQ(Start("_launcher.appName = 'game'\n"), StartupResult::Run);
        // Read after Start, which is what moves the process into the data folder.
        mData = DataFolder();
        // The pack folder lies beside the data: relative to the current folder.
        mPack = mData / "pk";
    }
    fs::path mData, mPack;
};

} // namespace

TEST_F(PreloadPack, FilesAreCopiedAndAFirstArchiveTooAndAMissingPackIsNoFailure) {
    WriteText(mPack / "tivor3d.lod", "loader");
    WriteText(mPack / "pk.tob", "tob");
    WriteText(mPack / "pk.toc", "toc");
    // This text is no archive, yet the install succeeds: with no pk.tod in the data folder there
    // is nothing to merge into, and the file is copied unopened.
    WriteText(mPack / "pk.tod", "not even read");
    EXPECT_TRUE(installPreloadPack(u"pk"));
    EXPECT_EQ(ReadText(mData / "tivor3d.lod"), "loader");
    EXPECT_EQ(ReadText(mData / "pk.tob"), "tob");
    EXPECT_EQ(ReadText(mData / "pk.toc"), "toc");
    EXPECT_EQ(ReadText(mData / "pk.tod"), "not even read");
    EXPECT_TRUE(installPreloadPack(u"absent"));
    EXPECT_FALSE(fs::exists(mData / "absent.tod"));
}

TEST_F(PreloadPack, ThePackEntryWinsWithItsTimeStamp) {
    // The two archives share one entry, and each has one of its own. The merge must replace a.dat,
    // add new.dat and leave keep.dat with its old stamp. The new a.dat has 22 bytes against 14, so
    // it does not fit in the place of the old one.
    ASSERT_TRUE(WriteArchive(mData / "pk.tod", {{"maps\\a.dat", "old bytes of a", StampOf(1)},
                                                {"maps\\keep.dat", "kept", StampOf(2)}}));
    // One entry stored packed: it arrives unpacked.
    ByteBuffer packed;
    std::string big(5000, 'z');
    packed.Attach(big.data(), _dword(big.size()), true);
    ASSERT_TRUE(Compress(packed, CompressionMethod::Zlib));
    ASSERT_TRUE(WriteArchive(mPack / "pk.tod",
                             {{"maps\\a.dat", "new bytes of a, longer", StampOf(100)},
                              {"maps\\new.dat", std::string(reinterpret_cast<const char*>(packed.Data()), packed.Size()),
                               StampOf(200)}}));
    EXPECT_TRUE(installPreloadPack(u"pk"));
    Stamp stamp;
    EXPECT_EQ(ReadEntry(mData / "pk.tod", "maps\\a.dat", &stamp), "new bytes of a, longer");
    EXPECT_TRUE(stamp == StampOf(100));
    EXPECT_EQ(ReadEntry(mData / "pk.tod", "maps\\new.dat", &stamp), big);
    EXPECT_TRUE(stamp == StampOf(200));
    EXPECT_EQ(ReadEntry(mData / "pk.tod", "maps\\keep.dat", &stamp), "kept");
    EXPECT_TRUE(stamp == StampOf(2));
    EXPECT_EQ(VerifyWithTool(mData / "pk.tod"), 0);
    EXPECT_EQ(GetResourceManager(), nullptr); // the merge's manager is gone
}

TEST_F(PreloadPack, ADamagedPackFailsAndLeavesTheTargetReadable) {
    ByteBuffer damaged;
    std::string body(3000, 'd');
    damaged.Attach(body.data(), _dword(body.size()), true);
    ASSERT_TRUE(Compress(damaged, CompressionMethod::Zlib));
    // Half of a compressed stream: the entry can be stored and found, but unpacking it runs out of
    // data.
    std::string broken(reinterpret_cast<const char*>(damaged.Data()), damaged.Size() / 2);
    // The damages are functions because each has to be done inside the loop, after the target has
    // been built again. Each one overwrites the pack left by the round before.
    const std::pair<const char*, std::function<void()>> damages[] = {
        {"not an archive", [&] { WriteText(mPack / "pk.tod", std::string(4096, '\x5A')); }},
        {"truncated", [&] {
             // Uses the target's own entry name, so a merge that got as far as writing would show
             // up as changed bytes in "a".
             ASSERT_TRUE(WriteArchive(mPack / "pk.tod", {{"a", "pack", StampOf(3)}}));
             fs::resize_file(mPack / "pk.tod", 100);
         }},
        {"an entry that does not unpack", [&] {
             ASSERT_TRUE(WriteArchive(mPack / "pk.tod", {{"b", broken, StampOf(4)}}));
         }},
    };
    for (const auto& [name, damage] : damages) {
        // The target has to exist, since without one the pack would be copied unread and the
        // install would report success.
        ASSERT_TRUE(WriteArchive(mData / "pk.tod", {{"a", "target bytes", StampOf(1)}})) << name;
        damage();
        EXPECT_FALSE(installPreloadPack(u"pk")) << name;
        EXPECT_EQ(ReadEntry(mData / "pk.tod", "a"), "target bytes") << name;
        EXPECT_EQ(VerifyWithTool(mData / "pk.tod"), 0) << name;
        fs::remove(mData / "pk.tod");
    }
}

TEST_F(PreloadPack, ADamagedTargetFailsAndKeepsThePack) {
    ASSERT_TRUE(WriteArchive(mPack / "pk.tod", {{"a", "pack", StampOf(3)}}));
    // A target that cannot be opened is reported as a failure and not replaced by the pack's copy.
    // The pack has to stay readable afterwards.
    WriteText(mData / "pk.tod", "garbage target");
    EXPECT_FALSE(installPreloadPack(u"pk"));
    EXPECT_EQ(ReadEntry(mPack / "pk.tod", "a"), "pack");
}

// ---- migration ----

namespace {

struct MigrationCase {
    const char* name;
    const char* data;  // relative to the sandbox root
    const char* start;
    const char* store; // "" none
    bool migrates;
};

class Migration : public CacheTest, public ::testing::WithParamInterface<MigrationCase> {};

} // namespace

// Runs the migration directly, without the worker, on a job filled in by hand, so that a store can
// be given although this system has none.
TEST_P(Migration, OnlyALauncherStartedInsideTheStoreMigrates) {
    const MigrationCase& c = GetParam();
    fs::path store = mBox.root / "store";
    for (const char* name : {"install.inf", "tivor3d.lod", "tivor3d.tob", "game.toc", "game.tod", "other.tod"})
        WriteText(store / name, std::string("from store ") + name);
    WriteText(mBox.root / "program", "program bytes");
    MigrationJob job;
    job.dataFolder = Utf8ToString((mBox.root / c.data).c_str());
    job.startDirectory = Utf8ToString((mBox.root / c.start).c_str());
    // Joining "" to the root would give the root folder itself, so no store has to be passed as an
    // empty string.
    job.store = *c.store != 0 ? Utf8ToString((mBox.root / c.store).c_str()) : String();
    job.appName = u"game";
    job.program = Utf8ToString((mBox.root / "program").c_str());
    job.title = u"Game";
    EXPECT_EQ(runMigration(job), c.migrates);
    fs::path data = mBox.root / c.data;
    if (!c.migrates) {
        EXPECT_FALSE(fs::exists(data / "game.exe"));
        // When the data folder is the store, game.tod is there from the set-up above, so its
        // absence can be checked only for the other folders.
        if (data != store)
            EXPECT_FALSE(fs::exists(data / "game.tod"));
        return;
    }
    // The files of this application and the shared ones come over, while other.tod belongs to
    // another application and stays behind. The program arrives under the application's name, as
    // game.exe. For "deep/data" the migration also has to create the folder, as the test does not.
    for (const char* name : {"install.inf", "tivor3d.lod", "tivor3d.tob", "game.toc", "game.tod"})
        EXPECT_EQ(ReadText(data / name), std::string("from store ") + name) << name;
    EXPECT_FALSE(fs::exists(data / "other.tod"));
    EXPECT_EQ(ReadText(data / "game.exe"), "program bytes");
}

// Each of the first three cases breaks one condition: data and start folder are the same, the
// store is empty, or the start folder lies outside the store. The last one meets them all.
INSTANTIATE_TEST_SUITE_P(Folders, Migration,
                         ::testing::Values(MigrationCase{"DataIsTheStartFolder", "store", "store", "store", false},
                                           MigrationCase{"NoStoreOnThisSystem", "data", "store", "", false},
                                           MigrationCase{"StartedElsewhere", "data", "run", "store", false},
                                           MigrationCase{"StartedInsideTheStore", "deep/data", "store", "store", true}),
                         [](const ::testing::TestParamInfo<MigrationCase>& info) { return info.param.name; });

TEST_F(CacheTest, ThisSystemHasNoStore) {
    EXPECT_TRUE(ProtectedModeStore(u"/home/player/tivor/game").IsEmpty());
}

TEST_F(CacheTest, TheCopyWindowWaitsForTheWorker) {
    // With the copy window start-up runs the worker and waits on the window for its flag.
    ASSERT_EQ(Start("_launcher.appName = 'game'\n_launcher:newFrameWin(6, 'copy', 0, 0, 200, 80, 0)\n"),
              StartupResult::Run);
    // Start returned, so the wait on the window is over and the flag must be up already.
    EXPECT_TRUE(isMigrationDone());
    EXPECT_EQ(GetFrameWindow(cFrameCopyProgress), nullptr); // destroyed once done
    // The worker itself: the flag is down until it has run.
    startDataMigration();
    // Waits at most 500 times 10 ms, about five seconds, so a worker that hangs fails the test
    // instead of blocking it.
    for (int i = 0; i < 500 && !isMigrationDone(); ++i)
        usleep(10000);
    EXPECT_TRUE(isMigrationDone());
    finishDataMigration();
    // With no store on this system the worker raises its flag without copying the program.
    EXPECT_FALSE(fs::exists(fs::current_path() / "game.exe"));
}
