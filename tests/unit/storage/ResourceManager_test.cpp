/*
 * These tests drive the resource manager through its public interface, checking how names resolve
 * to loose files or archive entries, which archive wins, and what gets logged. Two pieces of
 * process-wide state run through them: the slot behind GetResourceManager and the current folder.
 * The fixture sets up both before a test and restores both afterwards, so the tests must run one
 * after another within a process. Log checks depend on when a LogCapture is constructed, because
 * it has to exist before the call whose lines it examines. The archive merge test stands outside
 * the fixture and expects the slot to be empty once the merge returns.
 */
#include "Common/Compression.h"
#include "Storage/ResourceManager.h"
#include "unit/storage/StorageTest.h"

#include <unistd.h>

using namespace Tivor;
using namespace StorageTest;

namespace {

// Owns the manager for one test. A test may delete it early, but must then set `manager` to null
// or to a new instance, since TearDown deletes whatever is there. `dir` is destroyed after
// TearDown returns, by which time the process has left that folder.
struct ManagerFixture : ::testing::Test {
    TempDir dir;
    std::string oldCwd;
    IResourceManager* manager = nullptr;
    void SetUp() override {
        char buffer[4096];
        // getcwd returns null if the path does not fit the buffer; "/" then gives TearDown a
        // folder that exists.
        oldCwd = getcwd(buffer, sizeof(buffer)) ? buffer : "/";
        // A fatal failure here skips the test body but still runs TearDown, where deleting the
        // null `manager` is harmless.
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        manager = CreateResourceManager();
    }
    void TearDown() override {
        delete manager;
        // The destructor has to empty the slot. CreateResourceManager hands back a registered
        // manager, so a stale pointer would reach the next test.
        EXPECT_EQ(GetResourceManager(), nullptr);
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    }
    // Returns the single byte 0xEE when loading fails, which keeps a failure distinct from a
    // resource that loaded with no bytes.
    Bytes Load(const std::string& name, bool decompress = false) {
        ByteBuffer buffer;
        if (!manager->LoadResource(W(name), buffer, decompress))
            return Bytes{0xEE};
        return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
    }
};

} // namespace

TEST_F(ManagerFixture, OneManagerRegisteredInTheKernelSlot) {
    EXPECT_EQ(GetResourceManager(), manager);
    // A second create returns the same object, so TearDown's one delete is enough.
    EXPECT_EQ(CreateResourceManager(), manager);
}

TEST_F(ManagerFixture, WithoutArchivesNamesAreFilesOfTheCurrentFolder) {
    WriteBytes(dir.File("Plain.txt"), Bytes{1, 2});
    // The file was written as "Plain.txt"; on a case-sensitive file system this passes only if the
    // lookup ignores case.
    EXPECT_TRUE(manager->HasResource(u"plain.txt"));
    EXPECT_FALSE(manager->HasResource(u"other.txt"));
    EXPECT_EQ(Load("plain.txt"), (Bytes{1, 2}));
    EXPECT_TRUE(manager->HasResource(W(dir.File("Plain.txt")))) << "absolute names too";
    EXPECT_TRUE(manager->CopyResource(u"Plain.txt", u"copy.txt"));
    EXPECT_TRUE(manager->CompareResources(u"Plain.txt", u"copy.txt"));
    EXPECT_EQ(ReadBytes(dir.File("copy.txt")), (Bytes{1, 2}));
}

TEST_F(ManagerFixture, ArchiveNamedAfterAnExtensionServesItFirst) {
    // Creation order matters: `lua` is the older archive, so it can win for "main.lua" only
    // through its name matching the extension.
    IDataArchive* lua = manager->CreateMemoryArchive(u"lua", u"");
    IDataArchive* general = manager->CreateMemoryArchive(u"general", u"");
    ASSERT_TRUE(lua && general);
    ASSERT_TRUE(Put(*general, "main.lua", Bytes{2}));
    ASSERT_TRUE(Put(*lua, "main.lua", Bytes{1}));
    ASSERT_TRUE(Put(*general, "only.lua", Bytes{3}));
    EXPECT_EQ(Load("MAIN.lua"), Bytes{1}) << "the lua archive comes before newer ones";
    EXPECT_EQ(Load("only.lua"), Bytes{3}) << "a miss there falls through to the others";
    // A write lands in the extension archive; a loose write skips that step.
    EXPECT_TRUE(manager->WriteResource(u"new.lua", Bytes{4}.data(), 1, Stamp()));
    EXPECT_TRUE(lua->HasEntry(u"new.lua"));
    // The temporary Bytes lives until the end of the full expression, so the pointer stays valid
    // for the whole call.
    EXPECT_TRUE(manager->WriteLooseResource(u"loose.lua", Bytes{5}.data(), 1, Stamp()));
    EXPECT_TRUE(general->HasEntry(u"loose.lua"));
    EXPECT_FALSE(lua->HasEntry(u"loose.lua"));
    EXPECT_EQ(manager->FindArchive(u"LUA"), lua);
    EXPECT_EQ(manager->FindArchive(u""), nullptr);
    // Indexes follow creation order, `lua` at 0 and `general` at 1, and an index past the end
    // gives null.
    EXPECT_EQ(manager->GetArchive(1), general);
    EXPECT_EQ(manager->GetArchive(2), nullptr);
}

// Unlike the lua case, a name ending in .info that is missing from the info archive is not looked
// for in the others, even though `general` holds it.
TEST_F(ManagerFixture, InfoArchiveMissEndsTheSearch) {
    IDataArchive* info = manager->CreateMemoryArchive(u"info", u"");
    IDataArchive* general = manager->CreateMemoryArchive(u"general", u"");
    ASSERT_TRUE(Put(*general, "x.info", Bytes{1}));
    EXPECT_FALSE(manager->HasResource(u"x.info"));
    ASSERT_TRUE(Put(*info, "x.info", Bytes{2}));
    EXPECT_TRUE(manager->HasResource(u"x.info"));
}

TEST_F(ManagerFixture, MappingsAndTheirUseCounts) {
    IDataArchive* unnamed = manager->CreateMemoryArchive(u"", u"");
    ASSERT_TRUE(Put(*unnamed, "maps\\zone.bin", Bytes{7}));
    EXPECT_FALSE(manager->HasResource(u"zone.bin"));
    // Both spellings reduce to "maps": case is folded and the trailing slash dropped. They share
    // one entry with two uses, so it takes two removals to make it disappear.
    manager->AddMapping(u"Maps/");
    manager->AddMapping(u"maps");
    EXPECT_EQ(manager->GetMappingCount(), 1u);
    EXPECT_EQ(N(manager->GetMapping(0)), "maps");
    EXPECT_TRUE(manager->HasResource(u"zone.bin"));
    EXPECT_EQ(Load("zone.bin"), Bytes{7});
    // Fails only if the write succeeds and also lands under the mapped folder; the result of the
    // write alone is not checked.
    EXPECT_FALSE(manager->WriteResource(u"zone2.bin", Bytes{1}.data(), 1, Stamp()) &&
                 unnamed->HasEntry(u"maps\\zone2.bin"))
        << "mappings serve reads only";
    manager->RemoveMapping(u"maps");
    EXPECT_EQ(manager->GetMappingCount(), 1u) << "added twice, removed once";
    manager->RemoveMapping(u"maps");
    EXPECT_EQ(manager->GetMappingCount(), 0u);

    // A named archive uses a mapping whose folder part is its own name.
    IDataArchive* data = manager->CreateMemoryArchive(u"data", u"");
    ASSERT_TRUE(Put(*data, "skins\\button.png", Bytes{9}));
    // The part "data" selects the archive and "skins" is put before the requested name, so
    // "button.png" finds the entry "skins\button.png".
    manager->AddMapping(u"data\\skins");
    EXPECT_EQ(Load("button.png"), Bytes{9});
    manager->ClearMappings();
    EXPECT_EQ(manager->GetMappingCount(), 0u);
}

TEST_F(ManagerFixture, FailedLoadLogsTheLoadStack) {
    manager->CreateMemoryArchive(u"", u"");
    manager->PushLoadContext(u"ui\\main.lua");
    manager->PushLoadContext(u"ui\\button.lua");
    // Capturing starts after the pushes, so the three lines are the failure itself plus one for
    // each context, outermost first.
    LogCapture log;
    ByteBuffer buffer;
    EXPECT_FALSE(manager->LoadResource(u"missing.png", buffer, false));
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "[RM] Load resource failed : missing.png");
    EXPECT_EQ(log.lines[1], "[RM] Load Stack : [0] ui\\main.lua");
    EXPECT_EQ(log.lines[2], "[RM] +----------- [1] ui\\button.lua");
    manager->PopLoadContext();
    manager->PopLoadContext();
    // Two contexts were pushed, so this third pop meets an empty stack and must be tolerated.
    manager->PopLoadContext();
}

TEST_F(ManagerFixture, LoadResourceOrInfoFallsBackToInfoDecompressed) {
    IDataArchive* archive = manager->CreateMemoryArchive(u"", u"");
    ByteBuffer packed;
    // The length 24 is eight times "abc" and leaves out the literal's terminator.
    packed.Attach("abcabcabcabcabcabcabcabc", 24, true);
    ASSERT_TRUE(Compress(packed, CompressionMethod::Zlib));
    ASSERT_TRUE(archive->WriteEntry(u"thing.info", packed.Data(), packed.Size(), Stamp()));
    ByteBuffer out;
    // No entry is called "thing", so "thing.info" is used, and it arrives unpacked even though the
    // decompress argument is false.
    ASSERT_TRUE(manager->LoadResourceOrInfo(u"thing", out, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.Data()), out.Size()), "abcabcabcabcabcabcabcabc");
    LogCapture log;
    EXPECT_FALSE(manager->LoadResourceOrInfo(u"nothing", out, false));
    // The failure is logged under the name the caller asked for, without the .info suffix.
    EXPECT_EQ(log.Count("[RM] Load resource failed : nothing"), 1u);
}

TEST_F(ManagerFixture, ArchiveLogLinesAndFailures) {
    LogCapture log;
    EXPECT_EQ(manager->OpenDiskArchive(u"d", W(dir.File("none"))), nullptr);
    EXPECT_TRUE(log.Has("[RM] Open disk archive failed : d => " + dir.File("none")));
    EXPECT_NE(manager->CreateDiskArchive(u"d", W(dir.File("made"))), nullptr);
    EXPECT_TRUE(log.Has("[RM] Create disk archive successful : d => " + dir.File("made")));
    EXPECT_EQ(manager->OpenHashArchive(u"h", W(dir.File("none.tod")), true, 0, 0), nullptr);
    EXPECT_TRUE(log.Has("[RM] Open archive file failed: " + dir.File("none.tod")));
    EXPECT_TRUE(log.Has("[RM] Open hash archive failed : h => " + dir.File("none.tod")));
    EXPECT_NE(manager->CreateHashArchive(u"h", W(dir.File("new.tod")), 64), nullptr);
    EXPECT_TRUE(log.Has("[RM] Create hash archive successful : h => " + dir.File("new.tod")));
    Bytes junk{1, 2, 3};
    EXPECT_EQ(manager->OpenMemoryArchive(u"m", u"txt", junk.data(), 3), nullptr);
    EXPECT_TRUE(log.Has("[RM] Open memory archive failed : m, txt"));
    EXPECT_EQ(manager->OpenZipArchiveMemory(u"z", u"", junk.data(), 3), nullptr);
    // Two creates succeeded, d and h; the four failed opens add nothing.
    EXPECT_EQ(manager->GetArchiveCount(), 2u) << "failed archives are not kept";
    IDataArchive* holder = manager->GetArchive(0);
    // The pointer is taken by reference and nulled, so the caller is not left holding a released
    // archive.
    manager->ReleaseArchive(holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(manager->GetArchiveCount(), 1u);
    manager->ReleaseAllArchives();
    EXPECT_EQ(manager->GetArchiveCount(), 0u);
}

TEST_F(ManagerFixture, CopyMoveAndDataPassword) {
    manager->SetDataPassword(u"pw");
    EXPECT_EQ(N(manager->GetDataPassword()), "pw");
    IDataArchive* hash = manager->CreateHashArchive(u"", W(dir.File("a.tod")), 64);
    IDataArchive* memory = manager->CreateMemoryArchive(u"mem", u"");
    ASSERT_TRUE(hash && memory);
    Stamp stamp;
    // A marker value in one stamp word, used below to show that copying an archive carries the
    // stamps along.
    stamp.mWords[2] = 77;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Put(*hash, "f" + std::to_string(i), Pattern(uint32_t(i), 64), stamp));
    ASSERT_TRUE(manager->CopyArchive(hash, memory));
    // With null arguments Enumerate serves as a plain entry count.
    EXPECT_EQ(memory->Enumerate(nullptr, nullptr, nullptr), 5u);
    EXPECT_EQ(ReadEntry(*memory, "f3"), Pattern(3, 64)) << "read through the password, stored plain";
    _dword length = 0;
    Stamp got;
    ASSERT_TRUE(memory->GetEntryInfo(u"f3", length, got));
    EXPECT_EQ(got.mWords[2], 77u);
    // `hash` still holds the same five names from before the copy, so the move has to cope with
    // existing entries as well as empty its source.
    ASSERT_TRUE(manager->MoveArchive(memory, hash));
    EXPECT_EQ(memory->Enumerate(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(ReadEntry(*hash, "f3"), Pattern(3, 64));
    // The move crosses archives: f1 is read from `hash`, g1 is written to `memory`, and f1 is then
    // gone from `hash`.
    EXPECT_TRUE(manager->MoveResource(u"f1", u"g1"));
    EXPECT_FALSE(hash->HasEntry(u"f1"));
    EXPECT_TRUE(memory->HasEntry(u"g1")) << "writes go to the newest named archive first";
    EXPECT_EQ(Load("g1"), Pattern(1, 64));
    EXPECT_FALSE(manager->CompareResources(u"g1", u"f2"));
    EXPECT_TRUE(manager->CopyResource(u"g1", u"h1"));
    EXPECT_TRUE(manager->CompareResources(u"g1", u"h1"));
}

TEST_F(ManagerFixture, LeakReportCountsLiveStreams) {
    IDataArchive* memory = manager->CreateMemoryArchive(u"", u"");
    ASSERT_TRUE(Put(*memory, "x", Bytes{1}));
    IDataStream* leaked = manager->OpenResource(u"x");
    ASSERT_NE(leaked, nullptr);
    {
        LogCapture log;
        // Deleted inside the capture's scope because the leak report is logged during destruction,
        // while `leaked` is still open.
        delete manager;
        manager = nullptr;
        EXPECT_TRUE(log.Has("[RD] Caution! DataStream leaks : 1"));
        EXPECT_EQ(log.Count(std::string(76, '-')), 2u);
    }
    // The stream outlived its archive; only its own memory is left to free.
    ReleaseStream(leaked);
    // A fresh manager shows that the stream count returned to zero once the leaked stream was
    // released.
    manager = CreateResourceManager();
    LogCapture log;
    delete manager;
    manager = nullptr;
    EXPECT_TRUE(log.Has("[RD] Congratulations! No data stream leaks!"));
    manager = CreateResourceManager();
}

TEST_F(ManagerFixture, OpenHookSeesEveryOpenedResource) {
    // Static so that the lambda can assign to it without a capture.
    static std::string seen;
    manager->SetOpenHook([](StringPtr name, IDataStream*) { seen = N(name); });
    IDataArchive* memory = manager->CreateMemoryArchive(u"", u"");
    ASSERT_TRUE(Put(*memory, "dir\\x", Bytes{1}));
    IDataStream* stream = manager->OpenResource(u"Dir/X");
    ASSERT_NE(stream, nullptr);
    manager->ReleaseStream(stream);
    // The hook receives the normalised name: "Dir/X" arrives in lower case with a backslash.
    EXPECT_EQ(seen, "dir\\x");
}

// The merge sets up and tears down a manager of its own, as the log lines and the empty slot
// afterwards show, so no fixture manager may be alive here.
TEST(CacheMerge, SourceEntriesReplaceAndArriveDecompressed) {
    TempDir dir;
    ByteBuffer packed;
    Bytes plain = Pattern(4, 2000);
    packed.Attach(plain.data(), _dword(plain.size()), true);
    ASSERT_TRUE(Compress(packed, CompressionMethod::Zlib));
    {
        // The inner scope destroys both archives before the merge opens their files by path.
        HashArchive source(nullptr, u"");
        ASSERT_TRUE(source.Create(dir.Wide("old.tod"), 64));
        ASSERT_TRUE(Put(source, "both", Pattern(1, 10)));
        ASSERT_TRUE(source.WriteEntry(u"packed", packed.Data(), packed.Size(), Stamp()));
        HashArchive target(nullptr, u"");
        ASSERT_TRUE(target.Create(dir.Wide("new.tod"), 64));
        ASSERT_TRUE(Put(target, "both", Pattern(2, 30)));
        ASSERT_TRUE(Put(target, "mine", Pattern(3, 30)));
    }
    LogCapture log;
    ASSERT_TRUE(MergeHashArchive(dir.Wide("old.tod"), dir.Wide("new.tod"), W(dir.path)));
    EXPECT_TRUE(log.Has("[KL] ResourceManager Created"));
    EXPECT_TRUE(log.Has("[RD] Congratulations! No data stream leaks!"));
    EXPECT_EQ(GetResourceManager(), nullptr);
    HashArchive target(nullptr, u"");
    ASSERT_TRUE(target.Open(dir.Wide("new.tod"), false));
    EXPECT_FALSE(target.IsValidateMode()) << "the target was closed cleanly";
    // The 10 bytes from the source replace the target's 30, while "mine", absent from the source,
    // survives untouched.
    EXPECT_EQ(ReadEntry(target, "both"), Pattern(1, 10));
    EXPECT_EQ(ReadEntry(target, "mine"), Pattern(3, 30));
    EXPECT_EQ(ReadEntry(target, "packed"), plain);
    EXPECT_FALSE(MergeHashArchive(dir.Wide("missing.tod"), dir.Wide("new.tod"), W(dir.path)));
}
