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

IScriptManager* gScriptManager = nullptr;
ScriptFileLoader gFileLoader = nullptr;

constexpr _dword cPooledUnits = 1024;
constexpr _dword cScratchBytes = 1024;
constexpr int cMaxConvertDepth = 32;
// Nested native calls (script -> native -> script ...) stop well before the C stack runs out.
constexpr _dword cMaxCallDepth = 150;
const char16_t* const cStackOverflowText = u"stack overflow (too many nested native calls)";

// debug.traceback(message, 2) for text errors; anything else passes through.
int Traceback(lua_State* L) {
    int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return 1;
    lua_getglobal(L, "debug");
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
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

// Chunks are text only: LuaJIT does not verify bytecode, so a binary chunk could break the VM.
bool IsBinaryChunk(const char* bytes, size_t size) { return size > 0 && bytes[0] == '\x1b'; }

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

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

int Panic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    std::fprintf(stderr, "[LS] Unprotected script error: %s\n", text ? text : "?");
    std::abort();
}

bool IsAscii(const char* text, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        if ((word & 0x8080808080808080ull) != 0)
            return false;
    }
    for (; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

// "table: 0x%08x" and friends: at least eight hexadecimal digits of the address.
std::string AddressText(const char* prefix, const void* address) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s: 0x%08llx", prefix, (unsigned long long)(uintptr_t)address);
    return text;
}

} // namespace

// ---- shared helpers ----

namespace LuaDetail {

uint64_t Ticks() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

double TicksToMilliseconds(uint64_t ticks) { return double(ticks) / 1e6; }

std::string ToUtf8(StringPtr text) { return StringToUtf8(text); }

String FromUtf8(const char* text, size_t length) { return Utf8ToString(text, int(length)); }

} // namespace LuaDetail

IScriptManager* GetScriptManager() { return gScriptManager; }

IScriptManager* CreateScriptManager(lua_State* state) {
    if (gScriptManager != nullptr)
        return gScriptManager;
    auto* manager = new LuaScriptManager(state);
    LogTrace(u"[KL] Lua ScriptManager Created");
    return manager;
}

void SetScriptFileLoader(ScriptFileLoader loader) { gFileLoader = loader; }

// ---- construction ----

LuaScriptManager::LuaScriptManager(lua_State* state) {
    gScriptManager = this;
    int index = CreateState(state);
    if (index >= 0)
        SwitchState(index);
}

LuaScriptManager::~LuaScriptManager() {
    for (PendingText& text : mPendingTexts)
        if (text.mPooled)
            Free(text.mBuffer);
        else
            delete[] text.mBuffer;
    mPendingTexts.Clear(true);
    while (mFreeBuffers.Number() > 0) {
        Free(mFreeBuffers.Front());
        mFreeBuffers.Dequeue();
    }
    Free(mScratch);
    mScratch = nullptr;
    if (mProfiling)
        DumpProfile();
    if (mAllocThreshold > 0)
        TrackAllocations(0);
    for (ScriptState& state : mStates)
        if (state.mOwned != 0 && state.mLua != nullptr)
            lua_close(state.mLua); // script-owned objects are deleted by their collect handler
    mStates.Clear(true);
    mLua = nullptr;
    for (ConfigTree* tree : mConfigTrees)
        delete tree;
    mConfigTrees.clear();
    for (auto& entry : mProfileRecords)
        delete entry.second;
    mProfileRecords.clear();
    if (gScriptManager == this)
        gScriptManager = nullptr;
}

int LuaScriptManager::CreateState(lua_State* given) {
    ScriptState record;
    lua_State* L = given;
    if (L == nullptr) {
        L = lua_newstate(LuaDetail::Allocate, nullptr);
        if (L == nullptr) {
            LogFailure(u"[LS] Can't open new lua state");
            return -1;
        }
        lua_atpanic(L, Panic);
        record.mOwned = 1;
        OpenLibrary(L, luaopen_base, "");
        OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
        OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
        OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
        OpenLibrary(L, luaopen_bit, LUA_BITLIBNAME);
        OpenLibrary(L, luaopen_debug, LUA_DBLIBNAME);
        OpenLibrary(L, luaopen_jit, LUA_JITLIBNAME);
        lua_getglobal(L, "jit");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "off");
            if (lua_isfunction(L, -1))
                lua_pcall(L, 0, 0, 0) == 0 ? void() : lua_pop(L, 1);
            else
                lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (luaL_loadbuffer(L, cTextOnlyLoaders, std::strlen(cTextOnlyLoaders), "=loaders") == 0)
            lua_pcall(L, 0, 0, 0) == 0 ? void() : lua_pop(L, 1);
        else
            lua_pop(L, 1);
    }
    record.mLua = L;

    // Object table: weak values; collection is noticed through each table's payload block.
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    record.mObjectTable = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    record.mAnchorTable = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_createtable(L, 0, 2);
    lua_newtable(L);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_settop(S, 3);
        lua_rawset(S, 1);
        return 0;
    });
    lua_setfield(L, -2, "__newindex");
    record.mClassMeta = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    record.mHeldTable = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        auto* block = static_cast<PayloadBlock*>(lua_touserdata(S, 1));
        if (block == nullptr || lua_objlen(S, 1) != sizeof(PayloadBlock))
            return 0;
        ObjectPayload* payload = &block->mPayload;
        LuaScriptManager* manager = Manager();
        if (manager != nullptr)
            manager->ForgetPayload(block->mTable, payload);
        if (payload->mObject == nullptr)
            return 0;
        if (manager != nullptr)
            manager->CollectObject(payload);
        else
            ForgetBinding(payload->mObject);
        return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    record.mPayloadMetaPointer = lua_topointer(L, -1);
    record.mPayloadMeta = luaL_ref(L, LUA_REGISTRYINDEX);

    mStates.Append(record);
    if (mProfiling || mAllocThreshold > 0)
        InstallHooks();
    return int(mStates.Number() - 1);
}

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

const ScriptState* LuaScriptManager::StateOf(const ScriptBinding* binding) const {
    if (binding == nullptr || binding->mState == nullptr)
        return nullptr;
    for (const ScriptState& state : mStates)
        if (state.mLua == binding->mState)
            return &state;
    return nullptr;
}

// ---- running code ----

int LuaScriptManager::ProtectedCall(lua_State* L, int arguments, int results) {
    _dword frames = mFrames.Number();
    size_t marker = mProfStack.size();
    if (mProfiling)
        mProfStack.push_back(nullptr);
    int base = lua_gettop(L) - arguments;
    lua_pushcfunction(L, Traceback);
    lua_insert(L, base);
    int status = lua_pcall(L, arguments, results, base);
    lua_remove(L, base);
    if (mProfiling || mProfStack.size() > marker) {
        // Close what the error (or a missing return event) left open, then drop the marker.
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
    // A script error that unwound through native calls leaves their frames behind.
    while (mFrames.Number() > frames) {
        ReleasePendingTexts(mFrames.Number());
        mFrames.Remove(mFrames.Number() - 1);
    }
    if (status != 0)
        lua_gc(L, LUA_GCCOLLECT, 0);
    return status;
}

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
        mLastError = String();
    }
    lua_pop(L, 1);
    return false;
}

void LuaScriptManager::LogLastError() { LogFailure(u"%ls", mLastError.Str()); }

ScriptRef LuaScriptManager::CompileChunk(const char* bytes, size_t size, const char* chunkName) {
    lua_State* L = CallLua();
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
    return CompileChunk(text.data(), text.size(), text.c_str());
}

ScriptRef LuaScriptManager::CompileBuffer(const void* bytes, _dword size, StringPtr name) {
    if (bytes == nullptr && size != 0)
        return 0;
    // A private, zero-terminated copy: the caller's buffer may change while the chunk lives.
    std::string copy(static_cast<const char*>(bytes), size);
    std::string chunkName = "@" + ToUtf8(name);
    return CompileChunk(copy.c_str(), copy.size(), chunkName.c_str());
}

bool LuaScriptManager::ReadScriptFile(StringPtr path, ByteBuffer& buffer) {
    if (gFileLoader != nullptr)
        return gFileLoader(path, buffer);
    // The resource manager finds files packed in its archives, and loose ones on disk.
    if (IResourceManager* resources = GetResourceManager())
        return resources->LoadResource(path, buffer, true);
    return LoadFile(path, buffer);
}

ScriptRef LuaScriptManager::CompileFile(StringPtr path) {
    ByteBuffer buffer;
    if (!ReadScriptFile(path, buffer) || buffer.Size() == 0)
        return 0;
    return CompileBuffer(buffer.Data(), buffer.Size(), path);
}

Variable LuaScriptManager::RunChunk(const char* bytes, size_t size, const char* chunkName, int resultMode,
                                    bool isBuffer) {
    lua_State* L = CallLua();
    if (L == nullptr || !lua_checkstack(L, 4))
        return Variable();
    int status = LoadText(L, bytes, size, chunkName);
    if (status == 0)
        status = ProtectedCall(L, 0, 1);
    if (!CheckError(L, status)) {
        LogLastError();
        if (isBuffer)
            SetCallError(mLastError);
        return Variable();
    }
    Variable result;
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
    if (bytes == nullptr && size != 0)
        return Variable();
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
    return RunBuffer(buffer.Data(), buffer.Size(), path, resultMode);
}

// ---- global and member values ----

void LuaScriptManager::SetScriptValue(ScriptObject* object, const char* name, const Variable& value) {
    lua_State* L = CallLua();
    if (L == nullptr || name == nullptr || !lua_checkstack(L, cMaxConvertDepth * 2 + 8))
        return;
    if (object != nullptr) {
        if (!PushObjectTable(L, object))
            return;
    } else {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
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
    lua_State* L = CallLua();
    if (L == nullptr || name == nullptr || !lua_checkstack(L, cMaxConvertDepth * 2 + 8))
        return result;
    if (object != nullptr) {
        if (!PushObjectTable(L, object))
            return result;
    } else {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
    // Metamethods may run script code: read under protection.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_gettable(S, 1);
        return 1;
    });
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

// ---- values: script -> Variable ----

void LuaScriptManager::ToVariable(lua_State* L, int index, Variable& value, int depth) {
    String name(value.Name());
    bool numericKey = value.HasNumericKey();
    double key = value.NumericKey();
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    value.Reset(name, VarNone);
    if (numericKey)
        value.SetNumericKey(key);
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        value.SetBool(lua_toboolean(L, index) != 0);
        return;
    case LUA_TLIGHTUSERDATA:
        value.SetObject(static_cast<ScriptObject*>(lua_touserdata(L, index)));
        return;
    case LUA_TNUMBER:
        value.SetDouble(lua_tonumber(L, index));
        return;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        String wide = FromUtf8(text, length);
        value.SetWideString(wide.Str());
        return;
    }
    case LUA_TFUNCTION:
        lua_pushvalue(L, index);
        value.SetFunction(luaL_ref(L, LUA_REGISTRYINDEX));
        return;
    case LUA_TUSERDATA: {
        int top = lua_gettop(L);
        bool bytes = false;
        if (lua_checkstack(L, 3) && lua_getmetatable(L, index)) {
            lua_pushliteral(L, "");
            if (lua_getmetatable(L, -1))
                bytes = lua_rawequal(L, -1, -3) != 0;
        }
        lua_settop(L, top);
        if (bytes)
            value.SetBytes(lua_touserdata(L, index), _dword(lua_objlen(L, index)));
        return;
    }
    case LUA_TTABLE:
        break;
    default:
        return;
    }
    if (ScriptObject* object = ObjectOf(L, index)) {
        value.SetObject(object);
        return;
    }
    if (depth >= cMaxConvertDepth || !lua_checkstack(L, 4))
        return; // deeper (or cyclic) tables stay empty
    size_t length = lua_objlen(L, index);
    bool array = false;
    if (length > 0 && length < 0x7FFFFFFF) {
        size_t entries = 0;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            lua_pop(L, 1);
            if (++entries > length) {
                lua_pop(L, 1);
                break;
            }
        }
        array = entries <= length;
    }
    if (array) {
        value.Reset(name, VarArray);
        if (numericKey)
            value.SetNumericKey(key);
        value.AddElements(int(length));
        for (size_t i = 0; i < length; ++i) {
            lua_rawgeti(L, index, int(i + 1));
            ToVariable(L, -1, value.Child(_dword(i)), depth + 1);
            lua_pop(L, 1);
        }
        return;
    }
    value.Reset(name, VarTable);
    if (numericKey)
        value.SetNumericKey(key);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            // Convert a copy: lua_next must see the key unchanged.
            lua_pushvalue(L, -2);
            size_t keyLength = 0;
            const char* key = lua_tolstring(L, -1, &keyLength);
            Variable& child = value.AppendChild(FromUtf8(key, keyLength), VarNone);
            lua_pop(L, 1);
            if (keyType == LUA_TNUMBER)
                child.SetNumericKey(lua_tonumber(L, -2));
            ToVariable(L, -1, child, depth + 1);
        }
        lua_pop(L, 1);
    }
}

void LuaScriptManager::ToTypedVariable(lua_State* L, int index, Variable& value) {
    String name(value.Name());
    _dword kind = value.Kind();
    if (kind == VarTable || (kind & VarArray) != 0 || kind == VarNone) {
        ToVariable(L, index, value);
        return;
    }
    value.Reset(name, VarNone);
    switch (kind) {
    case VarBool:
        value.SetBool(lua_toboolean(L, index) != 0);
        break;
    case VarChar:
        value.SetChar(char16_t(lua_tointeger(L, index)));
        break;
    case VarInt8:
        value.SetInt8(int8_t(lua_tointeger(L, index)));
        break;
    case VarInt16:
        value.SetInt16(int16_t(lua_tointeger(L, index)));
        break;
    case VarInt32:
        value.SetInt32(int32_t(lua_tointeger(L, index)));
        break;
    case VarUInt8:
        value.SetUInt8(uint8_t(lua_tointeger(L, index)));
        break;
    case VarUInt16:
        value.SetUInt16(uint16_t(lua_tointeger(L, index)));
        break;
    case VarInt64:
        value.SetInt64(NumberToInt64(lua_tonumber(L, index)));
        break;
    case VarUInt32:
        value.SetUInt32(uint32_t(NumberToUInt64(lua_tonumber(L, index))));
        break;
    case VarUInt64:
        value.SetUInt64(NumberToUInt64(lua_tonumber(L, index)));
        break;
    case VarFloat:
        value.SetFloat(float(lua_tonumber(L, index)));
        break;
    case VarDouble:
        value.SetDouble(lua_tonumber(L, index));
        break;
    case VarBytes: {
        size_t length = 0;
        const char* bytes = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                                ? lua_tolstring(L, index, &length)
                                : nullptr;
        value.SetBytes(bytes, _dword(length));
        break;
    }
    case VarWideString:
        value.SetWideString(ArgText(L, index));
        break;
    case VarObject:
        value.SetObject(ObjectOf(L, index));
        break;
    case VarFunction:
        if (lua_isfunction(L, index)) {
            lua_pushvalue(L, index);
            value.SetFunction(luaL_ref(L, LUA_REGISTRYINDEX));
        } else {
            value.SetFunction(0);
        }
        break;
    default:
        break;
    }
}

// ---- values: Variable -> script ----

void LuaScriptManager::PushVariable(lua_State* L, const Variable& value, ScriptObject* self, int depth) {
    if (depth >= cMaxConvertDepth || !lua_checkstack(L, 3)) {
        lua_pushnil(L);
        return;
    }
    if (value.IsArray()) {
        lua_createtable(L, int(value.Count()), 0);
        for (_dword i = 0; i < value.Count(); ++i) {
            PushVariable(L, value.Child(i), self, depth + 1);
            lua_rawseti(L, -2, int(i + 1));
        }
        return;
    }
    switch (value.Kind()) {
    case VarTable:
        lua_createtable(L, 0, int(value.Count()));
        for (_dword i = 0; i < value.Count(); ++i) {
            const Variable& child = value.Child(i);
            if (child.HasNumericKey()) {
                lua_pushnumber(L, child.NumericKey());
                if (child.NumericKey() != child.NumericKey()) { // NaN is no key
                    lua_pop(L, 1);
                    continue;
                }
            } else {
                std::string name = ToUtf8(child.Name());
                lua_pushlstring(L, name.data(), name.size());
            }
            PushVariable(L, child, self, depth + 1);
            lua_rawset(L, -3);
        }
        return;
    case VarBool:
        lua_pushboolean(L, value.GetBool());
        return;
    case VarChar:
    case VarInt8:
    case VarInt16:
    case VarInt32:
    case VarUInt8:
    case VarUInt16:
        lua_pushinteger(L, value.GetInt32());
        return;
    case VarInt64:
    case VarUInt32:
    case VarUInt64:
        lua_pushinteger(L, int32_t(uint32_t(value.GetUInt64())));
        return;
    case VarFloat:
    case VarDouble:
        lua_pushnumber(L, value.GetDouble());
        return;
    case VarBytes: {
        _dword length = 0;
        const _byte* bytes = value.GetBytes(&length);
        lua_pushlstring(L, reinterpret_cast<const char*>(bytes ? bytes : reinterpret_cast<const _byte*>("")), length);
        return;
    }
    case VarWideString: {
        std::string text = ToUtf8(value.GetWideString());
        lua_pushlstring(L, text.data(), text.size());
        return;
    }
    case VarObject:
        PushObject(L, value.GetObject());
        return;
    case VarFunction: {
        int reference = value.GetFunction();
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        if (lua_isnil(L, -1) && self != nullptr && PushObjectTable(L, self)) {
            lua_pushlightuserdata(L, KeyPointer(RefKey(reference)));
            lua_rawget(L, -2);
            lua_remove(L, -2);
            lua_remove(L, -2);
        }
        return;
    }
    default:
        lua_pushnil(L);
        return;
    }
}

// ---- argument text ----

const char16_t* LuaScriptManager::KeepText(const char* text, size_t length) {
    PendingText pending;
    pending.mDepth = mFrames.Number();
    char16_t* pooled = nullptr;
    bool cut = false;
    // Every unit takes at least one byte and at most three: a text of 3 x 1024 bytes or more
    // cannot fit a pooled buffer, and neither can 1024 bytes or more of plain ASCII.
    if (length < size_t(cPooledUnits) || (length < size_t(cPooledUnits) * 3 && !IsAscii(text, length))) {
        if (mFreeBuffers.Number() > 0) {
            pooled = mFreeBuffers.Front();
            mFreeBuffers.Dequeue();
        } else {
            pooled = static_cast<char16_t*>(Allocate(cPooledUnits * sizeof(char16_t)));
        }
    }
    if (pooled != nullptr) {
        Utf8ToWide(text, int(length), pooled, cPooledUnits, &cut);
        if (!cut) {
            pending.mBuffer = pooled;
            pending.mPooled = true;
            mPendingTexts.Append(pending);
            return pooled;
        }
        mFreeBuffers.Enqueue(pooled);
    }
    // Too long for a pooled buffer: a heap copy of the whole text.
    char16_t* copy = Utf8ToWide(text, int(length), nullptr);
    if (copy == nullptr)
        return cEmptyText;
    pending.mBuffer = copy;
    pending.mPooled = false;
    mPendingTexts.Append(pending);
    return copy;
}

const char16_t* LuaScriptManager::ArgText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = nullptr;
    int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        text = lua_tolstring(L, index, &length);
    if (text == nullptr && type == LUA_TTABLE && lua_checkstack(L, 4) && luaL_getmetafield(L, index, "__tostring")) {
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, index);
            // A failing __tostring gives no text rather than an error in the caller.
            if (lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING) {
                text = lua_tolstring(L, -1, &length);
                const char16_t* result = KeepText(text, length);
                lua_pop(L, 1);
                return result;
            }
        }
        lua_pop(L, 1);
    }
    if (text != nullptr)
        return KeepText(text, length);
    std::string made;
    switch (type) {
    case LUA_TNIL:
        made = "nil";
        break;
    case LUA_TBOOLEAN:
        made = lua_toboolean(L, index) ? "true" : "false";
        break;
    case LUA_TTABLE:
        made = AddressText("table", lua_topointer(L, index));
        break;
    case LUA_TFUNCTION:
        made = AddressText("function", lua_topointer(L, index));
        break;
    default:
        return cEmptyText;
    }
    return KeepText(made.data(), made.size());
}

void LuaScriptManager::ReleasePendingTexts(_dword depth) {
    _dword i = mPendingTexts.Number();
    while (i > 0) {
        --i;
        PendingText& text = mPendingTexts[i];
        if (text.mDepth < depth)
            continue;
        if (text.mPooled)
            mFreeBuffers.Enqueue(text.mBuffer);
        else
            delete[] text.mBuffer;
        mPendingTexts.Remove(i);
    }
}

// ---- native calls ----

const void* LuaScriptManager::BeginNativeCall(lua_State* L, const void* function) {
    if (L == nullptr)
        L = mLua;
    CallFrame frame;
    frame.mLua = L;
    mFrames.Append(frame);
    if (function == nullptr)
        function = lua_touserdata(L, lua_upvalueindex(1));
    if (mFrames.Number() > cMaxCallDepth) {
        // The thunk sees no function; whatever error it sets, the call ends with this one.
        mFrames[mFrames.Number() - 1].mOverflowed = true;
        return nullptr;
    }
    return function;
}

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

int LuaScriptManager::ArgIndex(int index) const {
    if (mFrames.Number() == 0 || index < 0)
        return 0;
    const CallFrame& frame = mFrames.begin()[mFrames.Number() - 1];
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

bool LuaScriptManager::GetArgBool(int index) {
    int i = ArgIndex(index);
    return i != 0 && lua_toboolean(CallLua(), i) != 0;
}

#define TIVOR_ARG_INTEGER(Name, Type)                                  \
    Type LuaScriptManager::Name(int index) {                            \
        int i = ArgIndex(index);                                        \
        return i != 0 ? Type(lua_tointeger(CallLua(), i)) : Type(0);   \
    }
TIVOR_ARG_INTEGER(GetArgInt8, int8_t)
TIVOR_ARG_INTEGER(GetArgInt16, int16_t)
TIVOR_ARG_INTEGER(GetArgInt32, int32_t)
TIVOR_ARG_INTEGER(GetArgUInt8, uint8_t)
TIVOR_ARG_INTEGER(GetArgUInt16, uint16_t)
#undef TIVOR_ARG_INTEGER

char16_t LuaScriptManager::GetArgChar(int index) {
    int i = ArgIndex(index);
    return i != 0 ? char16_t(uint16_t(lua_tointeger(CallLua(), i))) : 0;
}

int64_t LuaScriptManager::GetArgInt64(int index) {
    int i = ArgIndex(index);
    return i != 0 ? NumberToInt64(lua_tonumber(CallLua(), i)) : 0;
}

uint32_t LuaScriptManager::GetArgUInt32(int index) {
    int i = ArgIndex(index);
    return i != 0 ? uint32_t(NumberToUInt64(lua_tonumber(CallLua(), i))) : 0;
}

uint64_t LuaScriptManager::GetArgUInt64(int index) {
    int i = ArgIndex(index);
    return i != 0 ? NumberToUInt64(lua_tonumber(CallLua(), i)) : 0;
}

float LuaScriptManager::GetArgFloat(int index) {
    int i = ArgIndex(index);
    return i != 0 ? float(lua_tonumber(CallLua(), i)) : 0.0f;
}

double LuaScriptManager::GetArgDouble(int index) {
    int i = ArgIndex(index);
    return i != 0 ? lua_tonumber(CallLua(), i) : 0.0;
}

const char16_t* LuaScriptManager::GetArgString(int index) {
    int i = ArgIndex(index);
    return i != 0 ? ArgText(CallLua(), i) : cEmptyText;
}

ScriptObject* LuaScriptManager::GetArgObject(int index) {
    int i = ArgIndex(index);
    return i != 0 ? ObjectOf(CallLua(), i) : nullptr;
}

void LuaScriptManager::GetArgVariable(int index, Variable& value) {
    if (value.IsShared())
        return;
    lua_State* L = CallLua();
    int i = ArgIndex(index);
    if (i == 0) {
        if (L == nullptr || !lua_checkstack(L, 1)) {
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

// Ends the running call: releases its texts and pops its frame. The caller raises a pending
// error (if any) after pushing its results.
bool LuaScriptManager::EndCall(EndedCall& ended) {
    if (mPendingTexts.Number() > 0)
        ReleasePendingTexts(mFrames.Number());
    if (mFrames.Number() == 0)
        return false;
    const CallFrame& frame = mFrames.begin()[mFrames.Number() - 1];
    ended.mLua = frame.mLua;
    ended.mSelf = frame.mSelf;
    ended.mOverflowed = frame.mOverflowed;
    mFrames.Remove(mFrames.Number() - 1);
    return true;
}

// Raises the pending call error verbatim, or returns the result count.
int LuaScriptManager::FinishCall(const EndedCall& ended, int results) {
    if (ended.mOverflowed)
        mPendingCallError = cStackOverflowText;
    if (mPendingCallError.IsEmpty())
        return results;
    PushPendingError(ended.mLua);
    return lua_error(ended.mLua); // nothing of ours with a destructor is alive here
}

void LuaScriptManager::PushPendingError(lua_State* L) {
    std::string text = ToUtf8(mPendingCallError);
    mPendingCallError = String();
    lua_pushlstring(L, text.data(), text.size());
}

int LuaScriptManager::EndNativeCall() {
    EndedCall ended;
    if (!EndCall(ended))
        return 0;
    int results = 0;
    if (ended.mSelf != nullptr && lua_checkstack(ended.mLua, 1) && PushObjectTable(ended.mLua, ended.mSelf)) {
        results = 1;
    } else if (mResultOnStack) {
        mResultOnStack = false;
        results = 1;
    }
    return FinishCall(ended, results);
}

int LuaScriptManager::ReturnVariable(const Variable& value) {
    EndedCall ended;
    if (!EndCall(ended))
        return 0;
    if (!lua_checkstack(ended.mLua, cMaxConvertDepth * 2 + 8))
        return FinishCall(ended, 0);
    PushVariable(ended.mLua, value, ended.mSelf);
    return FinishCall(ended, 1);
}

#define TIVOR_RETURN(Name, Type, Push)              \
    int LuaScriptManager::Name(Type value) {         \
        EndedCall ended;                             \
        if (!EndCall(ended))                         \
            return 0;                                \
        lua_State* L = ended.mLua;                   \
        Push;                                        \
        return FinishCall(ended, 1);                 \
    }
TIVOR_RETURN(ReturnBool, bool, lua_pushboolean(L, value))
TIVOR_RETURN(ReturnChar, char16_t, lua_pushinteger(L, uint16_t(value)))
TIVOR_RETURN(ReturnInt8, int8_t, lua_pushinteger(L, value))
TIVOR_RETURN(ReturnInt16, int16_t, lua_pushinteger(L, value))
TIVOR_RETURN(ReturnInt32, int32_t, lua_pushinteger(L, value))
TIVOR_RETURN(ReturnInt64, int64_t, lua_pushinteger(L, int32_t(uint32_t(uint64_t(value)))))
TIVOR_RETURN(ReturnUInt8, uint8_t, lua_pushinteger(L, value))
TIVOR_RETURN(ReturnUInt16, uint16_t, lua_pushinteger(L, value))
TIVOR_RETURN(ReturnUInt32, uint32_t, lua_pushinteger(L, int32_t(value)))
TIVOR_RETURN(ReturnUInt64, uint64_t, lua_pushinteger(L, int32_t(uint32_t(value))))
TIVOR_RETURN(ReturnFloat, float, lua_pushnumber(L, value))
TIVOR_RETURN(ReturnDouble, double, lua_pushnumber(L, value))
TIVOR_RETURN(ReturnObject, ScriptObject*, PushObject(L, value))
#undef TIVOR_RETURN

int LuaScriptManager::ReturnString(StringPtr value) {
    // Convert first: the text may be one of this call's own argument texts, released below.
    if (mScratch == nullptr)
        mScratch = static_cast<char*>(Allocate(cScratchBytes));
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
    if (inCall)
        lua_pushlstring(ended.mLua, text ? text : "", text ? written : 0);
    delete[] heap;
    return inCall ? FinishCall(ended, 1) : 0;
}

// ---- calling script functions ----

Variable LuaScriptManager::CallPushed(lua_State* L, int arguments) {
    Variable result;
    if (!CheckError(L, ProtectedCall(L, arguments, 1))) {
        LogLastError();
        return result;
    }
    ToVariable(L, -1, result);
    lua_pop(L, 1);
    return result;
}

Variable LuaScriptManager::CallFunction(ScriptObject* object, ScriptKey key, const Variable* arguments,
                                        _dword count) {
    lua_State* L = CallLua();
    if (L == nullptr || count > 4096 || !lua_checkstack(L, int(count) + cMaxConvertDepth * 2 + 8))
        return Variable();
    if (object != nullptr) {
        if (!PushObjectTable(L, object))
            return Variable();
        lua_pushlightuserdata(L, KeyPointer(key));
        lua_rawget(L, -2);
        lua_remove(L, -2);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, int(reinterpret_cast<intptr_t>(key)));
    }
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return Variable();
    }
    for (_dword i = 0; i < count; ++i)
        PushVariable(L, arguments[i], object);
    return CallPushed(L, int(count));
}

Variable LuaScriptManager::CallFunction1(ScriptObject* object, ScriptKey key, const Variable& argument) {
    return CallFunction(object, key, &argument, 1);
}

Variable LuaScriptManager::CallFunction0(ScriptObject* object, ScriptKey key) {
    return CallFunction(object, key, nullptr, 0);
}

// ---- function references ----

ScriptRef LuaScriptManager::CreateFunctionReference(const void* function, ScriptThunk thunk) {
    lua_State* L = CallLua();
    if (L == nullptr || thunk == nullptr)
        return 0;
    lua_pushlightuserdata(L, KeyPointer(function));
    lua_pushcclosure(L, thunk, 1);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

ScriptKey LuaScriptManager::StoreArgumentFunction(ScriptObject* object, ScriptKey key, int index) {
    if (mFrames.Number() == 0 || object == nullptr)
        return nullptr;
    int i = ArgIndex(index);
    lua_State* L = CallLua();
    if (i == 0 || !lua_isfunction(L, i) || !lua_checkstack(L, 4) || !PushObjectTable(L, object))
        return nullptr;
    lua_pushlightuserdata(L, KeyPointer(key));
    lua_pushvalue(L, i);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return key;
}

ScriptRef LuaScriptManager::ReferenceArgumentFunction(int index) {
    int i = ArgIndex(index);
    lua_State* L = CallLua();
    if (i == 0 || !lua_isfunction(L, i))
        return 0;
    lua_pushvalue(L, i);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void LuaScriptManager::ClearStoredFunction(ScriptObject* object, ScriptKey& key) {
    lua_State* L = CallLua();
    if (key != nullptr && object != nullptr && L != nullptr && lua_checkstack(L, 3) && PushObjectTable(L, object)) {
        lua_pushlightuserdata(L, KeyPointer(key));
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    key = nullptr;
}

void LuaScriptManager::ReleaseFunctionReference(ScriptRef& reference) {
    if (reference != 0 && mLua != nullptr)
        luaL_unref(mLua, LUA_REGISTRYINDEX, reference);
    reference = 0;
}

ScriptKey LuaScriptManager::MoveReferenceToObject(ScriptObject* object, ScriptKey key, ScriptRef reference) {
    lua_State* L = CallLua();
    if (L == nullptr || object == nullptr || reference == 0 || !lua_checkstack(L, 3) || !PushObjectTable(L, object))
        return nullptr;
    lua_pushlightuserdata(L, KeyPointer(key));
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

int LuaScriptManager::CollectGarbage() { return mLua ? lua_gc(mLua, LUA_GCCOLLECT, 0) : 0; }

} // namespace Tivor
