// The script manager itself: the process-wide instance, its script states, running code, global
// and member values, and calls into script functions.
#include "Script/LuaScriptManager.h"

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Script/LuaInternal.h"
#include "Storage/ResourceManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tivor {

using namespace LuaDetail;

namespace {

// Keeps the process-wide script manager and carries native requests into Lua: loading code,
// reading and writing values, and calling functions. Source text passes LoadText, which refuses
// binary chunks, and is then stored as a registry reference or run at once through ProtectedCall.
// The status of a load or protected call goes to CheckError, which removes the error value and
// keeps its text in mLastError, so callers pop a result on success alone. ProtectedCall also
// restores the profile stack and the native frames after an error. SwitchState copies the chosen
// state's tables into the members that describe the current state.
IScriptManager* gScriptManager = nullptr;
ScriptFileLoader gFileLoader = nullptr;

// debug.traceback(message, 2) for text errors; anything else passes through.
int Traceback(lua_State* L) {
    // Runs as the message handler, before the stack is unwound, so the traceback can still see the
    // frames of the failed call.
    int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return 1;
    lua_getglobal(L, "debug");
    // Script code can replace or remove the debug table. The pops here and below then leave the
    // original message on top as the result.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_getfield(L, -1, "traceback");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 1;
    }
    lua_pushvalue(L, 1);
    // Level 1 would be this handler; level 2 starts the trace at the function that raised the
    // error.
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

// Chunks are text only: LuaJIT does not verify bytecode, so a binary chunk could break the VM.
bool IsBinaryChunk(const char* bytes, size_t size) { return size > 0 && bytes[0] == '\x1b'; }

// Leaves one value on the stack either way: the compiled function with status 0, or a message with
// an error status. A refused binary chunk therefore looks like a syntax error to callers.
int LoadText(lua_State* L, const char* bytes, size_t size, const char* name) {
    if (IsBinaryChunk(bytes, size)) {
        lua_pushfstring(L, "%s: binary chunks are not accepted", name);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, bytes, size, name);
}

// The base library's loaders, restricted to text chunks for the same reason.
const char* cTextOnlyLoaders =
    "local load, loadfile = load, loadfile\n"
    "local select, error = select, error\n"
    "_G.load = function(f, name, mode, ...)\n"
    "  if select('#', ...) > 0 then return load(f, name, 't', ...) end\n"
    "  return load(f, name, 't')\n"
    "end\n"
    "_G.loadstring = function(s, name) return load(s, name, 't') end\n"
    "_G.loadfile = function(f, mode, ...)\n"
    "  if select('#', ...) > 0 then return loadfile(f, 't', ...) end\n"
    "  return loadfile(f, 't')\n"
    "end\n"
    "_G.dofile = function(f)\n"
    "  local fn, e = loadfile(f, 't')\n"
    "  if not fn then error(e, 2) end\n"
    "  return fn()\n"
    "end\n";

// Passes the library name as the argument, as require would. The call is unprotected, so an error
// in it ends in Panic.
void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Runs the chunk on top of the stack without arguments; a failure is dropped.
void RunQuietly(lua_State* L) {
    // A failed lua_pcall leaves one error value in place of the function; popping it keeps the
    // stack level for the caller.
    if (lua_pcall(L, 0, 0, 0) != 0)
        lua_pop(L, 1);
}

// Base, table, string, math, bit, debug and jit, with the JIT compiler off and the loaders
// restricted to text. No io, os or package library.
void OpenLibraries(lua_State* L) {
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_bit, LUA_BITLIBNAME);
    OpenLibrary(L, luaopen_debug, LUA_DBLIBNAME);
    OpenLibrary(L, luaopen_jit, LUA_JITLIBNAME);
    // Code compiled by LuaJIT does not trigger debug hooks, so with the compiler on the profiler
    // and allocation tracker would miss calls and lines.
    lua_getglobal(L, "jit");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "off");
        if (lua_isfunction(L, -1))
            RunQuietly(L);
        else
            lua_pop(L, 1);
    }
    // Removes the jit value itself; both branches above have already consumed the "off" field.
    lua_pop(L, 1);
    // Has to run after the base library is open, because the chunk captures the original load and
    // loadfile in locals before replacing the globals. Its select('#', ...) test tells an
    // environment passed as nil from one not passed at all, which the loaders treat differently.
    if (luaL_loadbuffer(L, cTextOnlyLoaders, std::strlen(cTextOnlyLoaders), "=loaders") == 0)
        RunQuietly(L);
    else
        lua_pop(L, 1);
}

// Reached by errors raised outside a protected call. An error value that is neither text nor a
// number has no string form and is printed as "?".
int Panic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    std::fprintf(stderr, "[LS] Unprotected script error: %s\n", text != nullptr ? text : "?");
    std::abort();
}

} // namespace

// ---- shared helpers ----

namespace LuaDetail {

// The steady clock does not jump when the system time is set, so differences between two readings
// are valid durations in nanoseconds.
uint64_t Ticks() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// 2,500,000 ticks give 2.5 ms.
double TicksToMilliseconds(uint64_t ticks) { return double(ticks) / 1e6; }

std::string ToUtf8(StringPtr text) { return StringToUtf8(text); }

String FromUtf8(const char* text, size_t length) { return Utf8ToString(text, int(length)); }

} // namespace LuaDetail

IScriptManager* GetScriptManager() { return gScriptManager; }

// With a manager already present the state argument is ignored. Otherwise the constructor itself
// stores the global pointer, which is why it is not assigned here.
IScriptManager* CreateScriptManager(lua_State* state) {
    if (gScriptManager != nullptr)
        return gScriptManager;
    auto* manager = new LuaScriptManager(state);
    LogTrace(u"[KL] Lua ScriptManager Created");
    return manager;
}

void SetScriptFileLoader(ScriptFileLoader loader) { gFileLoader = loader; }

// ---- construction and states ----

LuaScriptManager::LuaScriptManager(lua_State* state) {
    // Set first, so code reached while the first state is being created can already find the
    // manager.
    gScriptManager = this;
    int index = CreateState(state);
    // If no state could be created, none is selected and the manager still exists.
    if (index >= 0)
        SwitchState(index);
}

LuaScriptManager::~LuaScriptManager() {
    FreeTextBuffers();
    Free(mScratch);
    mScratch = nullptr;
    // Both reports need data that is released further down: the dump reads the profile records,
    // and stopping the tracker reinstalls hooks on the states in mStates.
    if (mProfiling)
        DumpProfile();
    if (mAllocThreshold > 0)
        TrackAllocations(0);
    // A state handed in by the caller has mOwned at 0 and is left open for its owner to close.
    for (ScriptState& state : mStates)
        if (state.mOwned != 0 && state.mLua != nullptr)
            lua_close(state.mLua); // script-owned objects are deleted by their collect handler
    mStates.Clear(true);
    mLua = nullptr;
    for (ConfigTree* tree : mConfigTrees)
        delete tree;
    mConfigTrees.clear();
    // Deleted after the states are closed, since collect handlers run by lua_close may still look
    // up a record.
    for (auto& entry : mProfileRecords)
        delete entry.second;
    mProfileRecords.clear();
    if (gScriptManager == this)
        gScriptManager = nullptr;
}

// Returns the index for SwitchState, or -1 when Lua can't allocate a state. A null argument makes
// a new, owned state with the libraries opened; a given state keeps its own allocator, panic
// handler and libraries.
int LuaScriptManager::CreateState(lua_State* given) {
    ScriptState record;
    lua_State* L = given;
    if (L == nullptr) {
        L = lua_newstate(LuaDetail::Allocate, nullptr);
        if (L == nullptr) {
            LogFailure(u"[LS] Can't open new lua state");
            return -1;
        }
        // Installed before the libraries are opened, because those calls run unprotected.
        lua_atpanic(L, Panic);
        record.mOwned = 1;
        OpenLibraries(L);
    }
    record.mLua = L;
    CreateBindingTables(record);
    mStates.Append(record);
    // Hooks are set per state, so one added while profiling or tracking is on has to be given them
    // here.
    if (mProfiling || mAllocThreshold > 0)
        InstallHooks();
    return int(mStates.Number() - 1);
}

// An invalid index leaves the current state selected. Selecting a state changes which one later
// calls use and does not run any script.
bool LuaScriptManager::SwitchState(int index) {
    if (index < 0 || _dword(index) >= mStates.Number()) {
        LogTrace(u"[LS] Failed to switch script state to invalid index %d", index);
        return false;
    }
    const ScriptState& state = mStates[_dword(index)];
    mCurrentState = index;
    mLua = state.mLua;
    mObjectTable = state.mObjectTable;
    mAnchorTable = state.mAnchorTable;
    mClassMeta = state.mClassMeta;
    return true;
}

// ---- running code ----

int LuaScriptManager::ProtectedCall(lua_State* L, int arguments, int results) {
    // Both depths are taken before the call, so whatever lies above them afterwards was left by
    // it.
    _dword frames = mFrames.Number();
    size_t marker = mProfStack.size();
    // The marker stops return events inside this call from ending entries of the code around it.
    if (mProfiling)
        mProfStack.push_back(nullptr);
    // The function sits just below its arguments, and the handler goes in below both. With 5
    // values on the stack and 2 arguments, base is 3: the handler takes slot 3 and the function
    // moves to 4. Removing slot 3 afterwards leaves the results, or the error value, starting
    // there.
    int base = lua_gettop(L) - arguments;
    lua_pushcfunction(L, Traceback);
    lua_insert(L, base);
    int status = lua_pcall(L, arguments, results, base);
    lua_remove(L, base);
    // The size test covers profiling being switched off during the call, when the marker and open
    // entries still have to go.
    if (mProfiling || mProfStack.size() > marker)
        CloseProfileEntries(marker); // what the error (or a missing return event) left open
    // A script error that unwound through native calls leaves their frames behind.
    while (mFrames.Number() > frames) {
        // Frames are unwound from the top, and a frame's pending texts are released while it still
        // exists.
        ReleasePendingTexts(mFrames.Number());
        mFrames.Remove(mFrames.Number() - 1);
    }
    // Runs a full collection after a failure. The error value is still on the stack, so it
    // survives for CheckError.
    if (status != 0)
        lua_gc(L, LUA_GCCOLLECT, 0);
    return status;
}

// Must be given the status of the load or call just made. On success it clears the last error and
// leaves the results alone; on failure it pops the error value, so the caller must not pop again.
bool LuaScriptManager::CheckError(lua_State* L, int status) {
    if (status == 0) {
        mLastError = String();
        return true;
    }
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        mLastError = FromUtf8(text, length);
        if (mErrorHandler != nullptr)
            mErrorHandler(mLastError.Str());
    } else {
        // Other error values, such as tables, have no text: the last error becomes empty and the
        // handler is not called.
        mLastError = String();
    }
    lua_pop(L, 1);
    return false;
}

void LuaScriptManager::LogLastError() { LogFailure(u"%ls", mLastError.Str()); }

// Returns a registry reference that keeps the function alive until it is released; 0 stands for
// failure, as luaL_ref gives positive numbers for functions.
ScriptRef LuaScriptManager::CompileChunk(const char* bytes, size_t size, const char* chunkName) {
    lua_State* L = RunningState();
    if (L == nullptr)
        return 0;
    int status = LoadText(L, bytes, size, chunkName);
    if (!CheckError(L, status)) {
        LogLastError();
        return 0;
    }
    if (!TIVOR_CHECK(lua_isfunction(L, -1))) {
        lua_pop(L, 1);
        return 0;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

ScriptRef LuaScriptManager::CompileString(StringPtr code) {
    std::string text = ToUtf8(code);
    // The code doubles as its own chunk name, so Lua's messages quote the beginning of the source.
    return CompileChunk(text.data(), text.size(), text.c_str());
}

ScriptRef LuaScriptManager::CompileBuffer(const void* bytes, _dword size, StringPtr name) {
    if (bytes == nullptr && size != 0)
        return 0;
    // A private, zero-terminated copy: the caller's buffer may change while the chunk lives.
    std::string copy(static_cast<const char*>(bytes), size);
    // The "@" tells Lua that the name is a file name; SetLocation strips it again for the
    // allocation list.
    std::string chunkName = "@" + ToUtf8(name);
    return CompileChunk(copy.c_str(), copy.size(), chunkName.c_str());
}

bool LuaScriptManager::ReadScriptFile(StringPtr path, ByteBuffer& buffer) {
    // The first source present decides: if the loader or the resource manager fails, the next one
    // is not tried.
    if (gFileLoader != nullptr)
        return gFileLoader(path, buffer);
    // The resource manager finds files packed in its archives, and loose ones on disk.
    if (IResourceManager* resources = GetResourceManager())
        return resources->LoadResource(path, buffer, true);
    return LoadFile(path, buffer);
}

ScriptRef LuaScriptManager::CompileFile(StringPtr path) {
    ByteBuffer buffer;
    // An empty file counts as a failure, just like one that can't be read.
    if (!ReadScriptFile(path, buffer) || buffer.Size() == 0)
        return 0;
    return CompileBuffer(buffer.Data(), buffer.Size(), path);
}

Variable LuaScriptManager::RunChunk(const char* bytes, size_t size, const char* chunkName, int resultMode,
                                    bool isBuffer) {
    lua_State* L = RunningState();
    if (L == nullptr || !lua_checkstack(L, 4))
        return Variable();
    int status = LoadText(L, bytes, size, chunkName);
    if (status == 0)
        status = ProtectedCall(L, 0, 1);
    if (!CheckError(L, status)) {
        LogLastError();
        // Buffer and file runs also pass the error on through SetCallError; string runs just log
        // it.
        if (isBuffer)
            SetCallError(mLastError);
        return Variable();
    }
    Variable result;
    // Leaving the value on the stack is possible only inside a native frame, with mResultOnStack
    // as the signal. Without a frame the value is popped below, as nothing would take it off.
    if (resultMode == ResultOnStack && mFrames.Number() > 0) {
        mResultOnStack = true;
        return result;
    }
    if (resultMode == ResultConvert)
        ToVariable(L, -1, result);
    lua_pop(L, 1);
    return result;
}

Variable LuaScriptManager::RunString(StringPtr code, StringPtr chunkName, int resultMode) {
    std::string text = ToUtf8(code);
    std::string name = ToUtf8(chunkName);
    return RunChunk(text.data(), text.size(), name.c_str(), resultMode, false);
}

Variable LuaScriptManager::RunBuffer(const void* bytes, _dword size, StringPtr name, int resultMode) {
    // A null pointer with size 0 is accepted and runs as an empty chunk.
    if (bytes == nullptr && size != 0)
        return Variable();
    // Data starting with "LUC1" is loaded as configuration instead of being run, so there is no
    // result whatever the mode. The size test comes first to keep the comparison within the
    // buffer.
    if (size >= 4 && std::memcmp(bytes, "LUC1", 4) == 0) {
        LoadConfig(static_cast<const _byte*>(bytes), size);
        return Variable();
    }
    String chunkName = Format(u"@%ls", name.Str());
    std::string utf8Name = ToUtf8(chunkName);
    return RunChunk(static_cast<const char*>(bytes), size, utf8Name.c_str(), resultMode, true);
}

Variable LuaScriptManager::RunFile(StringPtr path, int resultMode) {
    ByteBuffer buffer;
    if (!ReadScriptFile(path, buffer) || buffer.Size() == 0)
        return Variable();
    // Going through RunBuffer means a file may hold configuration data too, which CompileFile
    // would hand to the Lua parser.
    return RunBuffer(buffer.Data(), buffer.Size(), path, resultMode);
}

// ---- global and member values ----

// Pushes the object's table, or the global table without an object.
bool LuaScriptManager::PushValueTable(lua_State* L, ScriptObject* object) {
    if (object != nullptr)
        return PushObjectTable(L, object);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return true;
}

void LuaScriptManager::SetScriptValue(ScriptObject* object, const char* name, const Variable& value) {
    lua_State* L = RunningState();
    if (L == nullptr || name == nullptr || !lua_checkstack(L, cConvertStackSlots) || !PushValueTable(L, object))
        return;
    // The raw write bypasses __newindex, so no script code runs and no protected call is needed.
    // The value is at -1, the name at -2 and the table at -3; the last pop removes the table.
    lua_pushstring(L, name);
    PushVariable(L, value, object);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void LuaScriptManager::SetScriptValueW(ScriptObject* object, StringPtr name, const Variable& value) {
    char buffer[1024];
    WideToUtf8(name.Str(), -1, buffer, sizeof(buffer));
    SetScriptValue(object, buffer, value);
}

Variable LuaScriptManager::GetScriptValue(ScriptObject* object, const char* name) {
    Variable result;
    lua_State* L = RunningState();
    if (L == nullptr || name == nullptr || !lua_checkstack(L, cConvertStackSlots) || !PushValueTable(L, object))
        return result;
    // Metamethods may run script code: read under protection.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_gettable(S, 1);
        return 1;
    });
    // Puts the reader below the table, so table and name become its arguments 1 and 2.
    lua_insert(L, -2);
    lua_pushstring(L, name);
    if (CheckError(L, ProtectedCall(L, 2, 1))) {
        ToVariable(L, -1, result);
        lua_pop(L, 1);
    } else {
        LogLastError();
    }
    return result;
}

Variable LuaScriptManager::GetScriptValueW(ScriptObject* object, StringPtr name) {
    char buffer[1024];
    WideToUtf8(name.Str(), -1, buffer, sizeof(buffer));
    return GetScriptValue(object, buffer);
}

// ---- calling script functions, and the references they are found by ----

Variable LuaScriptManager::CallFunction(ScriptObject* object, ScriptKey key, const Variable* arguments,
                                        _dword count) {
    lua_State* L = RunningState();
    // The limit keeps the count within int range and the stack request bounded before any argument
    // is pushed.
    if (L == nullptr || count > 4096 || !lua_checkstack(L, int(count) + cConvertStackSlots))
        return Variable();
    // The key has two meanings. With an object it is an address looked up in the object's table;
    // without one it is a registry reference stored in a pointer, so reference 7 arrives as the
    // pointer value 7.
    if (object != nullptr) {
        if (!PushObjectTable(L, object))
            return Variable();
        PushAddress(L, key);
        lua_rawget(L, -2);
        // Drops the object's table from under the function, so both branches leave just the
        // looked-up value on top.
        lua_remove(L, -2);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, int(reinterpret_cast<intptr_t>(key)));
    }
    // A missing or replaced function gives an empty result and no error.
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return Variable();
    }
    for (_dword i = 0; i < count; ++i)
        PushVariable(L, arguments[i], object);
    Variable result;
    if (!CheckError(L, ProtectedCall(L, int(count), 1))) {
        LogLastError();
        return result;
    }
    ToVariable(L, -1, result);
    lua_pop(L, 1);
    return result;
}

Variable LuaScriptManager::CallFunction1(ScriptObject* object, ScriptKey key, const Variable& argument) {
    return CallFunction(object, key, &argument, 1);
}

Variable LuaScriptManager::CallFunction0(ScriptObject* object, ScriptKey key) {
    return CallFunction(object, key, nullptr, 0);
}

// The native address becomes upvalue 1 of the closure, where one thunk can find it for many
// different functions.
ScriptRef LuaScriptManager::CreateFunctionReference(const void* function, ScriptThunk thunk) {
    lua_State* L = RunningState();
    if (L == nullptr || thunk == nullptr)
        return 0;
    PushAddress(L, function);
    lua_pushcclosure(L, thunk, 1);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Writing nil removes the function from the object's table, so it can be collected once nothing
// else refers to it. The caller's key is cleared even if the table can't be reached.
void LuaScriptManager::ClearStoredFunction(ScriptObject* object, ScriptKey& key) {
    lua_State* L = RunningState();
    if (key != nullptr && object != nullptr && L != nullptr && lua_checkstack(L, 3) && PushObjectTable(L, object)) {
        PushAddress(L, key);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    key = nullptr;
}

// A reference number has meaning only in the state that created it, so that state should be
// current. Zeroing the caller's copy makes a second release harmless.
void LuaScriptManager::ReleaseFunctionReference(ScriptRef& reference) {
    if (reference != 0 && mLua != nullptr)
        luaL_unref(mLua, LUA_REGISTRYINDEX, reference);
    reference = 0;
}

// Ties the function's lifetime to the object's table instead of the registry. It is stored there
// before the reference is freed, so it stays reachable throughout. On failure the result is null
// and the reference still belongs to the caller.
ScriptKey LuaScriptManager::MoveReferenceToObject(ScriptObject* object, ScriptKey key, ScriptRef reference) {
    lua_State* L = RunningState();
    if (L == nullptr || object == nullptr || reference == 0 || !lua_checkstack(L, 3) || !PushObjectTable(L, object))
        return nullptr;
    PushAddress(L, key);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    return key;
}

// ---- errors and collection ----

void LuaScriptManager::ReportError(StringPtr text) {
    if (mErrorHandler != nullptr)
        mErrorHandler(text.Str());
}

int LuaScriptManager::CollectGarbage() { return mLua != nullptr ? lua_gc(mLua, LUA_GCCOLLECT, 0) : 0; }

} // namespace Tivor
