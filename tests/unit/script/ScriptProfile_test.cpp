/*
 * Runs Lua source and hand-built compiled configurations through the script manager and judges the
 * outcome from captured log lines, script results and exported files. The profiling and allocation
 * tests switch a measurement on, run a script and read the report that the manager logs. The
 * configuration tests first run cConfigModule, because loaded roots pass through its box function,
 * then feed RunBuffer the bytes that SampleConfig, PoolConfig or a Bytes chain produced. LogLines
 * is shared by the whole process, so a test empties it just before the step whose output it
 * checks.
 */
#include "Platform/File.h"
#include "Script/ScriptClass.h"
#include "unit/script/ScriptTestSupport.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace Tivor;
using TivorTest::LogLines;
using TivorTest::ScriptTest;

namespace {

class Worker : public ScriptObject {
public:
    Worker() : ScriptObject(u"_Worker") {}
    void Slow() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }
    int Fast() { return 1; }
};

const ScriptMember cWorkerMembers[] = {
    ScriptMethod<&Worker::Slow>(u"slow"),
    ScriptMethod<&Worker::Fast>(u"fast"),
};

// Little-endian writer for compiled configurations.
struct Bytes {
    std::string mData;
    Bytes& Word(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            mData.push_back(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    // The length counts bytes and no terminator follows: Text("cfg") gives 03 00 00 00 and then
    // the three letters.
    Bytes& Text(const std::string& s) {
        Word(uint32_t(s.size()));
        mData += s;
        return *this;
    }
    Bytes& Raw(const std::string& s) {
        mData += s;
        return *this;
    }
    // A node header takes 24 bytes: the two counts and four further words, 0xA0 to 0xA3, which an
    // unchanged export has to give back.
    Bytes& Header(uint32_t elements, uint32_t entries) {
        Word(elements).Word(entries);
        for (int i = 0; i < 4; ++i)
            Word(0xA0 + i);
        return *this;
    }
};

// A configuration "cfg": pool "alpha", "beta"; root with one number element, one nested table
// element, and one keyed entry of type 4 holding an empty node.
std::string SampleConfig(const std::string& name = "cfg") {
    Bytes b;
    b.Raw("LUC1").Text(name).Text("alpha").Text("beta").Word(0xFFFFFFFF);
    b.Header(2, 1);
    b.Raw(std::string(1, '\x03')).Raw("12345678");
    // Tag 4 opens a nested node with its own header, here one element and no entries, so its
    // single tag 1 element and eight bytes follow before the root's keyed entry.
    b.Raw(std::string(1, '\x04')).Header(1, 0).Raw(std::string(1, '\x01')).Raw("ABCDEFGH");
    // The record is filled with 7 rather than zero, so an export that dropped or reset bytes it
    // does not use would differ from the input. Byte 21 holds the entry type, and type 4 makes the
    // empty node follow the record.
    std::string record(24, '\x07');
    record[21] = 4;
    b.Raw(record).Header(0, 0);
    return b.mData;
}

// A configuration with count distinct pool strings (prefix and number) and an empty root.
std::string PoolConfig(const std::string& name, const std::string& prefix, int count) {
    Bytes b;
    b.Raw("LUC1").Text(name);
    for (int i = 0; i < count; ++i)
        b.Text(prefix + std::to_string(i));
    b.Word(0xFFFFFFFF).Header(0, 0);
    return b.mData;
}

// The host table sits at index 1 of the metatable of _G, where the tests look for cfg_host, and as
// __index it makes its entries readable as globals.
const char16_t* cConfigModule =
    u"local host = {}\n"
    u"setmetatable(_G, {host, __index = host})\n"
    u"__luaconf = { box = function(root) return { root = root, boxed = true } end }\n";

} // namespace

TEST_F(ScriptTest, SlowNativeCallIsReported) {
    mManager->EnableProfiling(true);
    EXPECT_TRUE(mManager->IsProfiling());
    RegisterScriptClass<Worker>(mManager, u"_Worker", cWorkerMembers);
    mManager->CreateGlobalObject(u"w", u"_Worker");
    // Slow sleeps for at least 40 ms, twice the threshold, so timer jitter cannot hide it, while
    // Fast just returns a constant.
    mManager->SetSlowCallThreshold(20);
    EXPECT_EQ(mManager->GetSlowCallThreshold(), 20);
    LogLines().clear();
    Run(u"w:fast() w:slow()");
    EXPECT_TRUE(HasLine("[LS] Cost too much time, threshold is 20 ms"));
    EXPECT_TRUE(HasLine("  [C], _Worker.slow, (), cost "));
    EXPECT_FALSE(HasLine("_Worker.fast, ()"));
    mManager->SetSlowCallThreshold(-1);
    mManager->EnableProfiling(false);
}

TEST_F(ScriptTest, ProfileDumpRanksAndCutsAtOneHundred) {
    mManager->EnableProfiling(true);
    // 130 named functions, each called twice by its name.
    std::u16string code;
    // With 130 functions each ranking has 30 rows too many, which is what brings out the cut and
    // its closing line.
    for (int i = 1; i <= 130; ++i) {
        std::u16string name = u"f" + std::u16string(Utf8ToString(std::to_string(i).c_str()).Str());
        code += u"function " + name + u"() return 1 end " + name + u"() " + name + u"()\n";
    }
    Run(code.c_str());
    LogLines().clear();
    mManager->DumpProfile();
    EXPECT_TRUE(HasLine("[LS] Dump lua profile Begin"));
    EXPECT_TRUE(HasLine("[LS] Order by total call cost (ms)"));
    EXPECT_TRUE(HasLine("[LS] Order by avg call cost (ms)"));
    EXPECT_TRUE(HasLine("[LS] Dump lua profile finished"));
    size_t totals = CountLines("  [Lua], ");
    EXPECT_EQ(totals, 200u); // 100 in each ranking
    size_t more = 0;
    for (auto& line : LogLines())
        if (line.rfind("  ", 0) == 0 && line.find(" more ...") != std::string::npos)
            ++more;
    EXPECT_EQ(more, 2u);
    EXPECT_TRUE(HasLine("called 2 time(s), total call cost"));
    // The dump reset the counters.
    LogLines().clear();
    mManager->DumpProfile();
    EXPECT_EQ(CountLines("  [Lua], "), 0u);
    mManager->EnableProfiling(false);
}

TEST_F(ScriptTest, AllocationTrackingListsLargeLocations) {
    mManager->TrackAllocations(4096);
    Run(u"big = {}\nfor i = 1, 2000 do big[i] = i end\nsmall = {1}\n");
    LogLines().clear();
    mManager->TrackAllocations(0);
    ASSERT_TRUE(HasLine("[LS] Dump Lua Alloc Begin"));
    EXPECT_TRUE(HasLine("[LS] Order by total alloc size (byte)"));
    EXPECT_TRUE(HasLine("[LS] Dump Lua Alloc End"));
    long previous = 1L << 40;
    size_t listed = 0;
    bool sawLoop = false;
    for (auto& line : LogLines()) {
        // Rows are recognised by two tabs: the location stands before them and the total after
        // them, where strtol stops at the first character that is not a digit. Totals may not rise
        // from row to row.
        size_t tab = line.find("\t\t");
        if (tab == std::string::npos)
            continue;
        ++listed;
        long total = std::strtol(line.c_str() + tab + 2, nullptr, 10);
        EXPECT_GE(total, 4096);
        EXPECT_LE(total, previous);
        previous = total;
        sawLoop = sawLoop || line.rfind("test:2:", 0) == 0;
    }
    EXPECT_GT(listed, 0u);
    EXPECT_TRUE(sawLoop);
    // Off again: nothing is listed twice.
    LogLines().clear();
    mManager->TrackAllocations(0);
    EXPECT_FALSE(HasLine("[LS] Dump Lua Alloc Begin"));
}

TEST_F(ScriptTest, CompiledConfigurationLoadsAndExportsUnchanged) {
    Run(cConfigModule);
    std::string config = SampleConfig();
    EXPECT_TRUE(mManager->RunBuffer(config.data(), _dword(config.size()), u"cfg.luc", ResultConvert).IsEmpty());
    ASSERT_EQ(mManager->ConfigTreeCount(), 1u);
    EXPECT_TRUE(Run(u"return cfg.boxed and type(cfg.root) == 'userdata'").GetBool());
    EXPECT_TRUE(Run(u"return getmetatable(_G)[1].cfg_host == cfg.root").GetBool());

    String path = Utf8ToString((::testing::TempDir() + "/tivor_config.luc").c_str());
    mManager->ExportConfig(mManager->GetConfigTree(0), u"_G.cfg", path);
    ByteBuffer written;
    ASSERT_TRUE(LoadFile(path, written));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.Data()), written.Size()), config);

    LogLines().clear();
    mManager->ExportConfig(nullptr, u"cfg", path);
    EXPECT_TRUE(HasLine("[LS] Convert config needs a conf object"));
    // A directory cannot be made under /proc, so creating the file fails on Linux even for a
    // privileged user.
    mManager->ExportConfig(mManager->GetConfigTree(0), u"cfg", u"/proc/no/such/dir/x.luc");
    EXPECT_TRUE(HasLine("[LS] Can't create file for saving config"));
}

TEST_F(ScriptTest, RepeatedPoolStringsKeepTheirFirstIndex) {
    Run(cConfigModule);
    Bytes b;
    b.Raw("LUC1").Text("dup").Text("x").Text("y").Text("x").Word(0xFFFFFFFF).Header(0, 0);
    mManager->RunBuffer(b.mData.data(), _dword(b.mData.size()), u"dup", ResultDiscard);
    ASSERT_EQ(mManager->ConfigTreeCount(), 1u);
    lua_State* P = mManager->GetConfigTree(0)->mState;
    // The pool x, y, x leaves two strings above the userdata in slot 1: x in slot 2 and y in slot
    // 3, with the second x adding nothing.
    ASSERT_EQ(lua_gettop(P), 3);
    EXPECT_STREQ(lua_tostring(P, 2), "x");
    EXPECT_STREQ(lua_tostring(P, 3), "y");
    EXPECT_EQ(lua_type(P, 1), LUA_TUSERDATA);
}

TEST_F(ScriptTest, LargeStringPoolsLoadAndExportUnchanged) {
    Run(cConfigModule);
    auto loads = [this](const std::string& bytes) {
        LogLines().clear();
        mManager->RunBuffer(bytes.data(), _dword(bytes.size()), u"pool", ResultDiscard);
        return !HasLine("[LS] Load config nodes failed");
    };
    // Far more strings than one native call may push at once.
    std::string big = PoolConfig("big", "s", 20000);
    EXPECT_TRUE(loads(big));
    ASSERT_EQ(mManager->ConfigTreeCount(), 1u);
    EXPECT_TRUE(Run(u"return big.boxed").GetBool());
    lua_State* P = mManager->GetConfigTree(0)->mState;
    // String number i lands in slot i + 2, after the userdata in slot 1, so 20000 strings fill the
    // stack up to slot 20001 and s8000 sits in slot 8002.
    ASSERT_EQ(lua_gettop(P), 20001);
    EXPECT_EQ(lua_type(P, 1), LUA_TUSERDATA);
    EXPECT_STREQ(lua_tostring(P, 2), "s0");
    EXPECT_STREQ(lua_tostring(P, 8002), "s8000");
    EXPECT_STREQ(lua_tostring(P, 20001), "s19999");

    String path = Utf8ToString((::testing::TempDir() + "/tivor_big_config.luc").c_str());
    mManager->ExportConfig(mManager->GetConfigTree(0), u"big", path);
    ByteBuffer written;
    ASSERT_TRUE(LoadFile(path, written));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(written.Data()), written.Size()) == big);

    // More strings than a script state's stack can hold: refused whole, nothing half loaded.
    EXPECT_FALSE(loads(PoolConfig("huge", "h", 70000)));
    EXPECT_EQ(mManager->ConfigTreeCount(), 1u);
    EXPECT_TRUE(Run(u"return huge == nil").GetBool());
}

TEST_F(ScriptTest, MalformedConfigurationsAreRefused) {
    Run(cConfigModule);
    std::string good = SampleConfig();
    std::string longName = SampleConfig(std::string(1019, 'n'));
    Bytes absurd;
    // Both counts claim about two thousand million items while no data follows, so a loader has to
    // check them against the remaining bytes before it relies on them.
    absurd.Raw("LUC1").Text("cfg").Word(0xFFFFFFFF).Header(0x7FFFFFFF, 0x7FFFFFFF);
    Bytes pastEnd;
    pastEnd.Raw("LUC1").Text("cfg").Word(1000).Raw("abc");
    Bytes noTree;
    noTree.Raw("LUC1").Text("cfg").Word(0xFFFFFFFF);
    Bytes deep;
    deep.Raw("LUC1").Text("cfg").Word(0xFFFFFFFF);
    for (int i = 0; i < 5000; ++i)
        deep.Header(1, 0).Raw(std::string(1, '\x04'));
    struct Case {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 3)},
        {"name past end", std::string("LUC1\xff\xff\x00\x00", 8)},
        {"name too long", longName},
        {"code in name", SampleConfig("x = 1 --")},
        {"absurd counts", absurd.mData},
        {"pool past end", pastEnd.mData},
        {"no tree", noTree.mData},
        {"too deep", deep.mData},
        {"magic only", "LUC1"},
    };
    for (const Case& c : cases) {
        LogLines().clear();
        mManager->RunBuffer(c.bytes.data(), _dword(c.bytes.size()), u"bad", ResultDiscard);
        EXPECT_TRUE(HasLine("[LS] Load config nodes failed")) << c.label;
    }
    EXPECT_EQ(mManager->ConfigTreeCount(), 0u);
    // The name x = 1 -- would be a complete Lua assignment if it were pasted into code; x still
    // being nil shows that it was not run.
    EXPECT_TRUE(Run(u"return x == nil").GetBool());
}
