// The call profiler (script functions by the call hook, native ones by enter/leave) and the
// allocation tracker (every allocation of our states, attributed to the running script line).
#include "Common/Log.h"
#include "Common/StringFormatter.h"
#include "Script/LuaInternal.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tivor {

using namespace LuaDetail;

namespace {

// Times calls with a stack of open entries and sums allocated bytes by script line. ProfileHook
// pushes a record on a script call and ends it on the return; ProfileEnterNative and
// ProfileLeaveNative put native calls on the same mProfStack, where a null entry marks the start
// of a protected call. Allocate charges size changes to gAlloc.mKey, which the same hook keeps at
// the running line. The hook mask depends on both switches, so InstallHooks has to run after
// either changes. DumpProfile and TrackAllocations(0) print what was gathered and reset it.
struct AllocRecord {
    int32_t mTotal = 0;
    int32_t mCount = 0;
};

// Process-wide: while tracking, allocations of every script state are counted.
struct AllocTracker {
    bool mActive = false;
    std::string mKey = ":0:"; // "source:line:name" of the running script line
    std::unordered_map<std::string, AllocRecord> mRecords;
};

AllocTracker gAlloc;

// Builds the key that later allocations are charged to: "@ui/main.lua", 12 and "Open" give
// "ui/main.lua:12:Open", and a null name leaves the last part empty.
void SetLocation(const char* source, int line, const char* name) {
    if (source == nullptr)
        source = "";
    if (source[0] == '@')
        ++source;
    std::string key = source;
    key += ':';
    key += std::to_string(line);
    key += ':';
    key += name ? name : "";
    gAlloc.mKey.swap(key);
}

const char16_t* KindText(const ProfileRecord* record) { return record->mCFunc ? u"C" : u"Lua"; }
const char16_t* LocationText(const ProfileRecord* record) { return record->mCFunc ? u"" : u"Unknown"; }

} // namespace

namespace LuaDetail {

// Follows the lua_Alloc contract: a new size of 0 frees the block and returns null, a null block
// makes realloc act as malloc, and a failed realloc returns null with the old block still valid.
void* Allocate(void*, void* block, size_t oldSize, size_t newSize) {
    if (gAlloc.mActive) {
        // Without a block there is nothing to subtract, whatever oldSize holds. Growing 64 bytes
        // to 96 adds 32, and freeing those 96 subtracts 96.
        int64_t change = int64_t(newSize) - int64_t(block ? oldSize : 0);
        if (change != 0) {
            AllocRecord& record = gAlloc.mRecords[gAlloc.mKey];
            record.mTotal += int32_t(change);
            // Counts size changes, so shrinking and freeing add to it as well as new blocks.
            record.mCount += 1;
        }
    }
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void Hook(lua_State* L, lua_Debug* debug) {
    if (LuaScriptManager* manager = Manager())
        manager->ProfileHook(L, debug);
}

} // namespace LuaDetail

// Sets the same hook on all states at once. With both switches off the mask is 0 and the null hook
// removes the earlier one.
void LuaScriptManager::InstallHooks() {
    int mask = 0;
    if (mProfiling)
        mask |= LUA_MASKCALL | LUA_MASKRET;
    // Line events move the location forward; call and return events move it into a function and
    // back to its caller.
    if (gAlloc.mActive)
        mask |= LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE;
    for (ScriptState& state : mStates)
        if (state.mLua != nullptr)
            lua_sethook(state.mLua, mask ? LuaDetail::Hook : nullptr, mask, 0);
}

void LuaScriptManager::ProfileHook(lua_State* L, void* debugInfo) {
    auto* ar = static_cast<lua_Debug*>(debugInfo);
    int event = ar->event;
    if (gAlloc.mActive) {
        if (event == LUA_HOOKCALL || event == LUA_HOOKLINE) {
            // Native functions are skipped, so what they allocate stays charged to the script line
            // that called them.
            if (lua_getinfo(L, "Sln", ar) && ar->what != nullptr && ar->what[0] != 'C')
                SetLocation(ar->source, ar->currentline, ar->name);
        } else if (event == LUA_HOOKRET) {
            // On a return, level 0 is still the function being left and level 1 its caller.
            // Without this step, allocations in the rest of the caller's line would be charged to
            // the callee.
            lua_Debug caller;
            if (lua_getstack(L, 1, &caller) && lua_getinfo(L, "Sln", &caller) && caller.what != nullptr &&
                caller.what[0] != 'C')
                SetLocation(caller.source, caller.currentline, caller.name);
        }
    }
    // Line events serve the allocation tracker alone and end here.
    if (!mProfiling || (event != LUA_HOOKCALL && event != LUA_HOOKRET))
        return;
    // "f" pushes the running function; its address identifies the record, and the pop below
    // restores the stack the hook was given.
    if (!lua_getinfo(L, "f", ar))
        return;
    bool native = lua_iscfunction(L, -1) != 0;
    const void* identity = lua_topointer(L, -1);
    lua_pop(L, 1);
    if (native)
        return; // native functions are timed by ProfileEnterNative / ProfileLeaveNative
    if (event == LUA_HOOKCALL) {
        ProfileRecord* record = FindProfileRecord(identity);
        if (record == nullptr) {
            // Made on the first call seen, so the name is the one that caller used, even if later
            // calls go through another. mProfileRecords owns the record; mProfileOrder keeps a
            // second pointer for the dump.
            record = new ProfileRecord;
            record->mIdentity = identity;
            lua_getinfo(L, "nS", ar);
            record->mName = FromUtf8(ar->name ? ar->name : "", std::strlen(ar->name ? ar->name : ""));
            record->mSource = FromUtf8(ar->source ? ar->source : "", std::strlen(ar->source ? ar->source : ""));
            record->mLine = ar->linedefined;
            mProfileRecords[identity] = record;
            mProfileOrder.push_back(record);
        }
        // Read after the record is set up, so the lookup and text conversion above are not timed.
        record->mStart = Ticks();
        mProfStack.push_back(record);
        return;
    }
    // A return: end that function's record. Records above it (left by tail calls) end with it;
    // a return of a call made before profiling began finds nothing and is ignored.
    size_t i = mProfStack.size();
    // Searches down from the top and stops at a null marker, since entries below it belong to an
    // outer protected call. With A, null, B, C on the stack, a return of B stops at i = 3: C is
    // ended first, then B.
    while (i > 0 && mProfStack[i - 1] != nullptr) {
        if (mProfStack[i - 1]->mIdentity == identity && mProfStack[i - 1]->mCFunc == 0)
            break;
        --i;
    }
    if (i == 0 || mProfStack[i - 1] == nullptr)
        return;
    while (mProfStack.size() > i)
        EndProfileRecord(mProfStack.back()->mCFunc != 0);
    EndProfileRecord(false);
}

// Ends every profile entry above the marker as if its function had returned, marker included.
void LuaScriptManager::CloseProfileEntries(size_t marker) {
    // One clock reading serves all entries closed here. Markers are popped without being counted,
    // and the slow call log is not used.
    uint64_t now = Ticks();
    while (mProfStack.size() > marker) {
        ProfileRecord* record = mProfStack.back();
        mProfStack.pop_back();
        if (record != nullptr) {
            record->mCalls++;
            record->mTotal += now - record->mStart;
        }
    }
}

ProfileRecord* LuaScriptManager::FindProfileRecord(const void* identity) {
    auto found = mProfileRecords.find(identity);
    return found == mProfileRecords.end() ? nullptr : found->second;
}

// Records and open entries survive switching off; ProtectedCall still closes entries above its
// marker afterwards.
void LuaScriptManager::EnableProfiling(bool enable) {
    mProfiling = enable;
    InstallHooks();
}

// Unlike script functions, native ones get no record here: it has to exist already with mCFunc set
// to 1. Enter and leave must be paired, because leaving ends whatever entry is on top.
void LuaScriptManager::ProfileEnterNative(const void* function) {
    if (!mProfiling)
        return;
    ProfileRecord* record = FindProfileRecord(function);
    if (!TIVOR_CHECK(record != nullptr && record->mCFunc == 1))
        return;
    record->mStart = Ticks();
    mProfStack.push_back(record);
}

void LuaScriptManager::ProfileLeaveNative() {
    if (mProfiling)
        EndProfileRecord(true);
}

// Pops the top entry and adds its time and call. A null marker on top is refused, as markers are
// removed by CloseProfileEntries.
void LuaScriptManager::EndProfileRecord(bool native) {
    if (!TIVOR_CHECK(!mProfStack.empty() && mProfStack.back() != nullptr))
        return;
    ProfileRecord* record = mProfStack.back();
    mProfStack.pop_back();
    TIVOR_ASSERT(record->mCFunc == (native ? 1u : 0u));
    uint64_t elapsed = Ticks() - record->mStart;
    record->mCalls++;
    record->mTotal += elapsed;
    double milliseconds = TicksToMilliseconds(elapsed);
    // A threshold of 0 or less turns the slow call log off. The comparison is strict: with 50, a
    // call of exactly 50 ms is not logged.
    if (mSlowCallThreshold > 0 && milliseconds > double(mSlowCallThreshold)) {
        LogTrace(u"[LS] Cost too much time, threshold is %ld ms", long(mSlowCallThreshold));
        LogTrace(u"");
        if (!record->mSource.IsEmpty())
            LogTrace(u"  [%ls], %ls, (%ls:%d), cost %3.2f ms", KindText(record), record->mName.Str(),
                     record->mSource.Str(), record->mLine, milliseconds);
        else
            LogTrace(u"  [%ls], %ls, (%ls), cost %3.2f ms", KindText(record), record->mName.Str(),
                     LocationText(record), milliseconds);
        LogTrace(u"");
    }
}

// Prints both rankings and zeroes the counters of the records it ranks, so their next dump starts
// from here.
void LuaScriptManager::DumpProfile() {
    if (!mProfiling)
        return;
    struct Ranked {
        double mValue;
        ProfileRecord* mRecord;
        // A copy, because the record's own counter is zeroed before the lists are printed.
        _dword mCalls;
    };
    std::vector<Ranked> totals;
    std::vector<Ranked> averages;
    for (ProfileRecord* record : mProfileOrder) {
        // Skipping records without calls also keeps the average below from dividing by zero.
        if (record->mName.IsEmpty() || record->mCalls == 0)
            continue;
        double total = TicksToMilliseconds(record->mTotal);
        totals.push_back({total, record, record->mCalls});
        // 30 ms over 4 calls gives an average of 7.5 ms.
        averages.push_back({total / record->mCalls, record, record->mCalls});
        record->mCalls = 0;
        record->mTotal = 0;
    }
    auto byValue = [](const Ranked& a, const Ranked& b) { return a.mValue > b.mValue; };
    // The stable sort leaves equal values in the order of mProfileOrder.
    std::stable_sort(totals.begin(), totals.end(), byValue);
    std::stable_sort(averages.begin(), averages.end(), byValue);
    constexpr size_t cShown = 100;

    LogTrace(u"[LS] Dump lua profile Begin");
    LogTrace(u"");
    LogTrace(u"[LS] Order by total call cost (ms)");
    for (size_t i = 0; i < totals.size() && i < cShown; ++i) {
        const ProfileRecord* r = totals[i].mRecord;
        if (!r->mSource.IsEmpty())
            LogTrace(u"  [%ls], %ls, (%ls:%d), called %d time(s), total call cost %3.2f ms", KindText(r),
                     r->mName.Str(), r->mSource.Str(), r->mLine, int(totals[i].mCalls), totals[i].mValue);
        else
            LogTrace(u"  [%ls], %ls, (%ls), called %d time(s), total call cost %3.2f ms", KindText(r), r->mName.Str(),
                     LocationText(r), int(totals[i].mCalls), totals[i].mValue);
    }
    if (totals.size() > cShown)
        LogTrace(u"  %d more ...", int(totals.size() - cShown));
    LogTrace(u"");
    LogTrace(u"[LS] Order by avg call cost (ms)");
    for (size_t i = 0; i < averages.size() && i < cShown; ++i) {
        const ProfileRecord* r = averages[i].mRecord;
        if (!r->mSource.IsEmpty())
            LogTrace(u"  [%ls], %ls, (%ls:%d), called %d time(s), avg call cost %3.2f ms", KindText(r),
                     r->mName.Str(), r->mSource.Str(), r->mLine, int(averages[i].mCalls), averages[i].mValue);
        else
            LogTrace(u"  [%ls], %ls, (Unknown), called %d time(s), avg call cost %3.2f ms", KindText(r),
                     r->mName.Str(), int(averages[i].mCalls), averages[i].mValue);
    }
    if (averages.size() > cShown)
        LogTrace(u"  %d more ...", int(averages.size() - cShown));
    LogTrace(u"");
    LogTrace(u"[LS] Dump lua profile finished");
}

// A positive threshold starts tracking; 0 or less stops it and prints the list. Starting again
// while active keeps the sums so far and replaces the threshold.
void LuaScriptManager::TrackAllocations(int threshold) {
    if (threshold > 0) {
        mAllocThreshold = threshold;
        gAlloc.mActive = true;
        gAlloc.mKey = ":0:";
        InstallHooks();
        return;
    }
    bool wasTracking = gAlloc.mActive;
    // Cleared before InstallHooks, which then drops the line events but keeps call and return
    // events if profiling is still on.
    gAlloc.mActive = false;
    InstallHooks();
    if (wasTracking) {
        std::vector<std::pair<std::string, AllocRecord>> listed;
        // The threshold applies to the net bytes of a key, so a line whose memory was mostly freed
        // under the same key can fall below it.
        for (auto& entry : gAlloc.mRecords)
            if (mAllocThreshold > 0 && entry.second.mTotal >= mAllocThreshold)
                listed.push_back(entry);
        std::stable_sort(listed.begin(), listed.end(),
                         [](const auto& a, const auto& b) { return a.second.mTotal > b.second.mTotal; });
        LogTrace(u"[LS] Dump Lua Alloc Begin");
        LogTrace(u"[LS] Order by total alloc size (byte)");
        for (auto& entry : listed) {
            String key = FromUtf8(entry.first.data(), entry.first.size());
            // Keeps the division safe from a zero count. 4096 bytes in 8 changes prints 512 as the
            // average.
            int count = entry.second.mCount ? entry.second.mCount : 1;
            LogTrace(u"%ls\t\t%d\t%d\t%d", key.Str(), entry.second.mTotal, entry.second.mCount,
                     entry.second.mTotal / count);
        }
        LogTrace(u"[LS] Dump Lua Alloc End");
    }
    gAlloc.mRecords.clear();
    // Marks tracking as off for the destructor and CreateState, which test for a value above 0.
    mAllocThreshold = -1;
}

} // namespace Tivor
