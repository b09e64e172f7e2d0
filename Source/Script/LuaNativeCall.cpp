// The native call sequence: a thunk begins a call, finds its self object, reads its arguments and
// ends the call with one of the return operations, which also raise a pending call error.
#include "Common/StringEncoding.h"
#include "Script/LuaInternal.h"

namespace Tivor {

using namespace LuaDetail;

namespace {

// Size of the reusable buffer in ReturnString. The test there keeps texts of up to 1022 bytes in
// it; at 1023 bytes, 1023 + 1 reaches 1024 and the heap path runs.
constexpr _dword cScratchBytes = 1024;
const char16_t* const cStackOverflowText = u"stack overflow (too many nested native calls)";

} // namespace

// ---- beginning a call ----

const void* LuaScriptManager::BeginNativeCall(lua_State* L, const void* function) {
    if (L == nullptr)
        L = mLua;
    CallFrame frame;
    frame.mLua = L;
    // RunCachedThunk sets this just before it runs a getter's thunk. It is used up here, so a
    // nested call begun inside the getter does its own lookups.
    if (mPreparedFunction != nullptr) {
        // A cached getter: its function and self are known already.
        if (function == nullptr)
            function = mPreparedFunction;
        // Only the candidate is filled in. The frame's mSelf stays null until the thunk asks with
        // GetSelf(0).
        frame.mCandidate = mPreparedSelf;
        frame.mLooked = true;
        mPreparedFunction = nullptr;
    }
    // The frame is added before the depth check, so even an overflowing call has a frame for its
    // return operation to pop.
    mFrames.Append(frame);
    if (function == nullptr)
        function = lua_touserdata(L, lua_upvalueindex(1));
    // Frames 1 to 150 run normally; the 151st is marked and FinishCall turns it into the overflow
    // error.
    if (mFrames.Number() > cMaxCallDepth) {
        // The thunk sees no function; whatever error it sets, the call ends with this one.
        mFrames[mFrames.Number() - 1].mOverflowed = true;
        return nullptr;
    }
    return function;
}

// Flag 0 claims the object in stack slot 1 as self, which moves the arguments up by one slot, so
// it has to come before any argument is read. Any other flag only looks. mLooked is kept apart
// from the candidate so that a lookup that found nothing is not repeated.
ScriptObject* LuaScriptManager::GetSelf(int flag) {
    if (mFrames.Number() == 0)
        return flag == 0 ? nullptr : ObjectOf(mLua, 1);
    CallFrame& frame = mFrames.begin()[mFrames.Number() - 1];
    if (!frame.mLooked) {
        frame.mCandidate = ObjectOf(frame.mLua, 1);
        frame.mLooked = true;
    }
    if (flag == 0 && frame.mCandidate != nullptr)
        frame.mSelf = frame.mCandidate;
    return frame.mCandidate;
}

// ---- arguments ----

int LuaScriptManager::ArgumentStackIndex(int index) const {
    // Indices count from zero. The answer 0 means "no such argument", which is unambiguous because
    // Lua stack slots start at 1.
    if (mFrames.Number() == 0 || index < 0)
        return 0;
    const CallFrame& frame = mFrames.begin()[mFrames.Number() - 1];
    // Argument 1 is slot 3 with a self and slot 2 without. With a self and three values on the
    // stack, argument 2 would be slot 4 and counts as missing.
    int stackIndex = index + (frame.mSelf != nullptr ? 2 : 1);
    return stackIndex <= lua_gettop(frame.mLua) ? stackIndex : 0;
}

int LuaScriptManager::GetArgumentCount() {
    if (mFrames.Number() == 0)
        return 0;
    const CallFrame& frame = mFrames[mFrames.Number() - 1];
    int count = lua_gettop(frame.mLua) - (frame.mSelf != nullptr ? 1 : 0);
    return count > 0 ? count : 0;
}

// Follows Lua truth: only nil and false are false, so the number 0 reads as true. A missing
// argument is false.
bool LuaScriptManager::GetArgBool(int index) {
    int i = ArgumentStackIndex(index);
    return i != 0 && lua_toboolean(RunningState(), i) != 0;
}

// Integers up to 32 bits: lua_tointeger cut to the width.
template <typename T> T LuaScriptManager::IntegerArgument(int index) {
    int i = ArgumentStackIndex(index);
    // The cast keeps the low bits instead of clamping: 300 read as uint8_t gives 44.
    return i != 0 ? T(lua_tointeger(RunningState(), i)) : T(0);
}

int8_t LuaScriptManager::GetArgInt8(int index) { return IntegerArgument<int8_t>(index); }
int16_t LuaScriptManager::GetArgInt16(int index) { return IntegerArgument<int16_t>(index); }
int32_t LuaScriptManager::GetArgInt32(int index) { return IntegerArgument<int32_t>(index); }
uint8_t LuaScriptManager::GetArgUInt8(int index) { return IntegerArgument<uint8_t>(index); }
uint16_t LuaScriptManager::GetArgUInt16(int index) { return IntegerArgument<uint16_t>(index); }
// Takes a character code as a number, not a one-letter string.
char16_t LuaScriptManager::GetArgChar(int index) { return char16_t(IntegerArgument<uint16_t>(index)); }

// The 64-bit ones and unsigned 32 bits: through the number converted to 64 bits.
int64_t LuaScriptManager::GetArgInt64(int index) {
    int i = ArgumentStackIndex(index);
    // NaN gives 0 and values beyond the range stop at INT64_MIN or INT64_MAX.
    return i != 0 ? NumberToInt64(lua_tonumber(RunningState(), i)) : 0;
}

uint32_t LuaScriptManager::GetArgUInt32(int index) {
    int i = ArgumentStackIndex(index);
    // Negative numbers wrap: -1 becomes 64 set bits and then 4294967295. This also restores values
    // that ReturnUInt32 handed out as negative.
    return i != 0 ? uint32_t(NumberToUInt64(lua_tonumber(RunningState(), i))) : 0;
}

uint64_t LuaScriptManager::GetArgUInt64(int index) {
    int i = ArgumentStackIndex(index);
    return i != 0 ? NumberToUInt64(lua_tonumber(RunningState(), i)) : 0;
}

float LuaScriptManager::GetArgFloat(int index) {
    int i = ArgumentStackIndex(index);
    return i != 0 ? float(lua_tonumber(RunningState(), i)) : 0.0f;
}

double LuaScriptManager::GetArgDouble(int index) {
    int i = ArgumentStackIndex(index);
    return i != 0 ? lua_tonumber(RunningState(), i) : 0.0;
}

// The text belongs to the running call and may be released when it ends, so copy whatever must
// live longer. A missing argument gives an empty text, not null.
const char16_t* LuaScriptManager::GetArgString(int index) {
    int i = ArgumentStackIndex(index);
    return i != 0 ? ArgumentText(RunningState(), i) : cEmptyText;
}

ScriptObject* LuaScriptManager::GetArgObject(int index) {
    int i = ArgumentStackIndex(index);
    return i != 0 ? ObjectOf(RunningState(), i) : nullptr;
}

void LuaScriptManager::GetArgVariable(int index, Variable& value) {
    if (value.IsShared())
        return;
    lua_State* L = RunningState();
    int i = ArgumentStackIndex(index);
    if (i == 0) {
        // A missing argument converts as nil, so the Variable keeps its kind.
        if (L == nullptr || !lua_checkstack(L, 1)) {
            // Without room for even one nil the value cannot be converted, so it is emptied and
            // keeps only its name.
            value.Reset(value.Name(), VarNone);
            return;
        }
        lua_pushnil(L);
        ToTypedVariable(L, lua_gettop(L), value);
        lua_pop(L, 1);
        return;
    }
    ToTypedVariable(L, i, value);
}

ScriptKey LuaScriptManager::StoreArgumentFunction(ScriptObject* object, ScriptKey key, int index) {
    if (mFrames.Number() == 0 || object == nullptr)
        return nullptr;
    int i = ArgumentStackIndex(index);
    lua_State* L = RunningState();
    // PushObjectTable comes last because it leaves a table on the stack; when an earlier test
    // fails there is nothing to pop.
    if (i == 0 || !lua_isfunction(L, i) || !lua_checkstack(L, 4) || !PushObjectTable(L, object))
        return nullptr;
    PushAddress(L, key);
    lua_pushvalue(L, i);
    // A raw store bypasses the object's __newindex. The light userdata key cannot collide with a
    // member name, and the function lives as long as the table holds it.
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return key;
}

ScriptRef LuaScriptManager::ReferenceArgumentFunction(int index) {
    int i = ArgumentStackIndex(index);
    lua_State* L = RunningState();
    // 0 can mean failure because luaL_ref does not hand it out. A real reference keeps the
    // function alive until it is given to luaL_unref.
    if (i == 0 || !lua_isfunction(L, i))
        return 0;
    lua_pushvalue(L, i);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// ---- ending a call ----

// Releases the call's texts and pops its frame. The caller raises a pending error (if any)
// after pushing its results.
bool LuaScriptManager::EndCall(EndedCall& ended) {
    // Runs before the pop, while the frame count still includes the ending call.
    if (mPendingTexts.Number() > 0)
        ReleasePendingTexts(mFrames.Number());
    if (mFrames.Number() == 0)
        return false;
    const CallFrame& frame = mFrames.begin()[mFrames.Number() - 1];
    // Copied out because the frame is gone after Remove, yet results and errors still need its
    // state and self.
    ended.mLua = frame.mLua;
    ended.mSelf = frame.mSelf;
    ended.mOverflowed = frame.mOverflowed;
    mFrames.Remove(mFrames.Number() - 1);
    return true;
}

// Raises the pending call error verbatim, or returns the result count.
int LuaScriptManager::FinishCall(const EndedCall& ended, int results) {
    // Replaces any error the thunk set itself.
    if (ended.mOverflowed)
        mPendingCallError = cStackOverflowText;
    if (mPendingCallError.IsEmpty())
        return results;
    PushPendingError(ended.mLua);
    return lua_error(ended.mLua); // nothing of ours with a destructor is alive here
}

void LuaScriptManager::PushPendingError(lua_State* L) {
    // Done in a function of its own so that this string is destroyed before the caller's lua_error
    // jumps away. The pending error is cleared too, or the next call would raise it again.
    std::string text = ToUtf8(mPendingCallError);
    mPendingCallError = String();
    lua_pushlstring(L, text.data(), text.size());
}

int LuaScriptManager::EndNativeCall() {
    EndedCall ended;
    if (!EndCall(ended))
        return 0;
    int results = 0;
    // A call that claimed a self returns that object's table, which lets scripts chain calls.
    // Unlike ReturnObject, this leaves the object's anchor in place.
    if (ended.mSelf != nullptr && lua_checkstack(ended.mLua, 1) && PushObjectTable(ended.mLua, ended.mSelf)) {
        results = 1;
    } else if (mResultOnStack) {
        mResultOnStack = false;
        results = 1;
    }
    return FinishCall(ended, results);
}

// Ends the call and pushes one result.
template <typename Push> int LuaScriptManager::ReturnOne(Push push) {
    EndedCall ended;
    if (!EndCall(ended))
        return 0;
    // The push follows EndCall, which supplies the state to push on. With no open call nothing is
    // pushed.
    push(ended.mLua);
    return FinishCall(ended, 1);
}

int LuaScriptManager::ReturnVariable(const Variable& value) {
    EndedCall ended;
    if (!EndCall(ended))
        return 0;
    // The conversion needs up to 32 * 2 + 8 = 72 slots. Without them the call returns no result,
    // but a pending error is still raised.
    if (!lua_checkstack(ended.mLua, cConvertStackSlots))
        return FinishCall(ended, 0);
    PushVariable(ended.mLua, value, ended.mSelf);
    return FinishCall(ended, 1);
}

int LuaScriptManager::ReturnBool(bool value) {
    return ReturnOne([value](lua_State* L) { lua_pushboolean(L, value); });
}
int LuaScriptManager::ReturnChar(char16_t value) {
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, uint16_t(value)); });
}
int LuaScriptManager::ReturnInt8(int8_t value) {
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, value); });
}
int LuaScriptManager::ReturnInt16(int16_t value) {
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, value); });
}
int LuaScriptManager::ReturnInt32(int32_t value) {
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, value); });
}
// 64-bit and unsigned 32-bit values reach the script as their low 32 bits, signed.
int LuaScriptManager::ReturnInt64(int64_t value) {
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, int32_t(uint32_t(uint64_t(value)))); });
}
int LuaScriptManager::ReturnUInt8(uint8_t value) {
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, value); });
}
int LuaScriptManager::ReturnUInt16(uint16_t value) {
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, value); });
}
int LuaScriptManager::ReturnUInt32(uint32_t value) {
    // 3000000000 arrives in the script as -1294967296.
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, int32_t(value)); });
}
int LuaScriptManager::ReturnUInt64(uint64_t value) {
    return ReturnOne([value](lua_State* L) { lua_pushinteger(L, int32_t(uint32_t(value))); });
}
int LuaScriptManager::ReturnFloat(float value) {
    return ReturnOne([value](lua_State* L) { lua_pushnumber(L, value); });
}
int LuaScriptManager::ReturnDouble(double value) {
    return ReturnOne([value](lua_State* L) { lua_pushnumber(L, value); });
}
// Pushing releases the object's anchor, so unless it is held or otherwise referenced the collector
// may later delete it. A null or unbound object gives nil.
int LuaScriptManager::ReturnObject(ScriptObject* object) {
    return ReturnOne([this, object](lua_State* L) { PushObject(L, object); });
}

int LuaScriptManager::ReturnString(StringPtr value) {
    // Convert first: the text may be one of this call's own argument texts, released below.
    if (mScratch == nullptr)
        mScratch = static_cast<char*>(Allocate(cScratchBytes));
    // Starts as true so that a failed scratch allocation also takes the heap path.
    bool cut = true;
    _dword written = 0;
    if (mScratch != nullptr)
        written = WideToUtf8(value.Str(), -1, mScratch, cScratchBytes, &cut);
    char* heap = nullptr;
    const char* text = mScratch;
    if (cut || written + 1 >= cScratchBytes) {
        // 1024 bytes or more: a temporary buffer of the whole text.
        heap = WideToUtf8(value.Str(), -1, &written);
        text = heap;
    }
    EndedCall ended;
    bool inCall = EndCall(ended);
    // Lua copies the bytes, so both buffers are free for reuse or deletion afterwards.
    if (inCall)
        lua_pushlstring(ended.mLua, text != nullptr ? text : "", text != nullptr ? written : 0);
    // Must come before FinishCall, whose lua_error would skip it and leak the buffer.
    delete[] heap;
    return inCall ? FinishCall(ended, 1) : 0;
}

} // namespace Tivor
