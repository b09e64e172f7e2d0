// Class binding: class tables, object tables and the lookup dispatchers.
//
// The stock runtime has no peer tables, table payloads or weak-table clear callbacks, so they are
// kept beside it. Each object table O gets a metatable of its own (M) that carries the shared
// dispatchers, __metatable = the class table, M[1] = O's peer (the class's object metatable, or
// the instance table) and M[2] = a payload block: a userdata holding the "SPT" tag and the native
// address, whose __gc is the collect handler. The dispatchers look up O's peer chain before the
// property accessors, which gives the lookup order of a runtime with real peer tables. Objects
// without an instance table (nearly all) look up the object metatable directly, and native
// accessors run inside the dispatcher's frame rather than through a second script call.
#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"
#include "Script/LuaInternal.h"

#include <cstdio>

namespace Tivor {

using namespace LuaDetail;

namespace {

// Upvalues of the object dispatchers. The slot holds the native function of the accessor that a
// dispatcher runs in its own frame: the accessor's thunk finds it there as its upvalue 1.
constexpr int cSlotUpvalue = 1;
constexpr int cMetaUpvalue = 2; // the class's object metatable

// Keys of the dispatchers for objects with an instance table, kept in the object metatable.
const char cInstanceIndexKey = 0;
const char cInstanceNewIndexKey = 0;
// Objects without an instance table look members up in a cache table of their own (their
// metatable's __index), so the runtime finds a method without calling a dispatcher. Kept in the
// object metatable: the caches' shared metatable and the weak set of every cache of the class.
// A cache holds its object table under cObjectKey.
const char cCacheMetaKey = 0;
const char cCacheSetKey = 0;
const char cObjectKey = 0;

void* LightKey(const void* pointer, bool setter) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pointer) | (setter ? 1u : 0u));
}

// The accessor key of the key at index 2 (string or number), or null.
void* AccessorKey(lua_State* L, int type, bool setter) {
    if (type == LUA_TSTRING)
        return LightKey(lua_tolstring(L, 2, nullptr), setter);
    if (type == LUA_TNUMBER) {
        lua_pushvalue(L, 2);
        const char* text = lua_tolstring(L, -1, nullptr); // interned: the same text, the same address
        lua_pop(L, 1);                                     // the registered name keeps that string alive
        return LightKey(text, setter);
    }
    return nullptr;
}

// Looks up an accessor in the class's object metatable and leaves it on the stack.
bool PushAccessor(lua_State* L, void* key, bool setter, bool& catchAll) {
    const int meta = lua_upvalueindex(cMetaUpvalue);
    if (key != nullptr) {
        lua_pushlightuserdata(L, key);
        lua_rawget(L, meta);
        if (lua_tocfunction(L, -1) != nullptr || lua_isfunction(L, -1)) {
            catchAll = false;
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, LightKey(lua_topointer(L, meta), setter));
    lua_rawget(L, meta);
    if (lua_isfunction(L, -1)) {
        catchAll = true;
        return true;
    }
    lua_pop(L, 1);
    return false;
}

// Runs the native thunk of the accessor on top of the stack in this frame, with stack 1..arguments
// as its arguments; saves a script call per property access. Returns the index of its first
// result (a nil is pushed when it gave none).
int RunAccessor(lua_State* L, lua_CFunction thunk, int arguments) {
    if (lua_getupvalue(L, -1, 1) == nullptr)
        lua_pushnil(L);
    lua_replace(L, lua_upvalueindex(cSlotUpvalue));
    lua_settop(L, arguments);
    int results = thunk(L);
    if (results == 1)
        return -1; // the usual case: one result, on top
    int top = lua_gettop(L);
    if (results > top - arguments)
        results = top - arguments;
    if (results <= 0) {
        lua_pushnil(L);
        return top + 1;
    }
    return top - results + 1;
}

// The getter part of __index, (O, k) at 1 and 2: the named getter, else the catch-all.
int GetProperty(lua_State* L) {
    bool catchAll = false;
    if (!PushAccessor(L, AccessorKey(L, lua_type(L, 2), false), false, catchAll))
        return 0;
    int arguments = catchAll ? 2 : 1;
    if (lua_CFunction thunk = lua_tocfunction(L, -1)) {
        int first = RunAccessor(L, thunk, arguments);
        if (first != -1)
            lua_settop(L, first);
        return 1;
    }
    // Not a native thunk: an ordinary call.
    lua_pushvalue(L, 1);
    if (catchAll)
        lua_pushvalue(L, 2);
    lua_call(L, arguments, 1);
    return 1;
}

// The setter part of __newindex, (O, k, v) at 1..3. True when a setter took the value; otherwise
// the stack is (O, k, v) again.
bool SetProperty(lua_State* L) {
    int keyType = lua_type(L, 2);
    bool catchAll = false;
    if (!PushAccessor(L, AccessorKey(L, keyType, true), true, catchAll))
        return false;
    lua_CFunction thunk = lua_tocfunction(L, 4);
    if (thunk == nullptr) {
        lua_pushvalue(L, 1);
        if (catchAll)
            lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_call(L, catchAll ? 3 : 2, 1);
        bool done = !lua_isnil(L, -1);
        lua_settop(L, 3);
        return done;
    }
    if (catchAll) {
        bool done = !lua_isnil(L, RunAccessor(L, thunk, 3));
        lua_settop(L, 3);
        return done;
    }
    // A named setter takes (O, v). Its key is a registered name, which the registry keeps alive,
    // or a number: either can be pushed again afterwards.
    size_t length = 0;
    const char* text = keyType == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    lua_Number number = keyType == LUA_TNUMBER ? lua_tonumber(L, 2) : 0;
    lua_remove(L, 2);
    if (!lua_isnil(L, RunAccessor(L, thunk, 2)))
        return true;
    lua_settop(L, 2);
    if (text != nullptr)
        lua_pushlstring(L, text, length);
    else
        lua_pushnumber(L, number);
    lua_insert(L, 2);
    return false;
}

// __index of an object table without an instance table: (O, k). O's peer is the object metatable.
int IndexDispatch(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(cMetaUpvalue));
    if (!lua_isnil(L, -1))
        return 1; // methods, constants and script-added members
    return GetProperty(L);
}

// __index of an object's cache table: (X, k) for a member that is not cached. Members of the
// object metatable are cached; anything else is a property of the object table.
int CacheIndexDispatch(lua_State* L) {
    if (!lua_istable(L, 1))
        return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(cMetaUpvalue));
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
        return 1;
    }
    // A property of the object table; any other table finds none (the thunk sees no object).
    lua_pushlightuserdata(L, KeyPointer(&cObjectKey));
    lua_rawget(L, 1);
    lua_replace(L, 1);
    return GetProperty(L);
}

// Drops the key at keyIndex from every cache of the class whose object metatable is at metaIndex
// (the member changed).
void ForgetCachedMember(lua_State* L, int metaIndex, int keyIndex) {
    if (!lua_checkstack(L, 6))
        return;
    metaIndex = metaIndex < 0 && metaIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + metaIndex + 1 : metaIndex;
    keyIndex = keyIndex < 0 && keyIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + keyIndex + 1 : keyIndex;
    lua_pushlightuserdata(L, KeyPointer(&cCacheSetKey));
    lua_rawget(L, metaIndex);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    int set = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, set) != 0) {
        lua_pop(L, 1);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, keyIndex);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

// __index of an object table with an instance table: its peer (M[1]) is the instance table.
int InstanceIndexDispatch(lua_State* L) {
    lua_settop(L, 2);
    if (!lua_getmetatable(L, 1))
        return 0;
    lua_rawgeti(L, 3, 1);
    if (!lua_istable(L, 4))
        return 0; // no peer: nothing to find
    lua_pushvalue(L, 2);
    lua_rawget(L, 4);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(cMetaUpvalue)); // the instance table's own peer
    if (!lua_isnil(L, -1))
        return 1;
    lua_settop(L, 2);
    return GetProperty(L);
}

// __newindex of an object table without an instance table: (O, k, v).
int NewIndexDispatch(lua_State* L) {
    lua_settop(L, 3);
    if (!lua_istable(L, 1) || SetProperty(L))
        return 0;
    lua_rawset(L, 1); // no setter took it
    return 0;
}

// __newindex of an object table with an instance table: unclaimed values go to the instance table.
int InstanceNewIndexDispatch(lua_State* L) {
    lua_settop(L, 3);
    if (!lua_istable(L, 1) || !lua_getmetatable(L, 1))
        return 0;
    lua_pop(L, 1);
    if (SetProperty(L))
        return 0;
    // The peer is the instance table, unless the object has none (then it is the class's
    // object metatable, which only the class's own registrations change).
    int target = 1;
    lua_getmetatable(L, 1);
    lua_rawgeti(L, 4, 1);
    if (lua_istable(L, 5) && !lua_rawequal(L, 5, lua_upvalueindex(cMetaUpvalue)))
        target = 5;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, target);
    return 0;
}

// __tostring of an object table.
int ToStringDispatch(lua_State* L) {
    lua_settop(L, 1);
    lua_pushliteral(L, "tostring");
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pop(L, 1);
    LuaScriptManager* manager = Manager();
    const void* address = manager ? manager->ObjectOf(L, 1) : nullptr;
    char text[48];
    std::snprintf(text, sizeof(text), "table: 0x%08llx", (unsigned long long)(uintptr_t)address);
    lua_pushstring(L, text);
    return 1;
}

// __newindex of a class table: (T, k, v); upvalue 1 is the member table.
int ClassMemberSetter(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, lua_upvalueindex(1));
    lua_pushlightuserdata(L, reinterpret_cast<void*>(1));
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_istable(L, -1)) {
        // Every instance sees the new member.
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, -3);
        ForgetCachedMember(L, -1, 2);
    }
    return 0;
}

} // namespace

// ---- classes ----

void LuaScriptManager::BeginClass(StringPtr className, ScriptThunk constructor) {
    if (!TIVOR_CHECK(mClassName.IsEmpty()) || mLua == nullptr || className.IsEmpty())
        return;
    lua_State* L = mLua;
    if (!lua_checkstack(L, 8))
        return;
    mClassName = className;
    std::string name = ToUtf8(className);
    int top = lua_gettop(L);

    // Class table T, stored raw as the global of that name.
    lua_newtable(L);
    int classTable = lua_gettop(L);
    if (constructor != nullptr) {
        lua_pushcfunction(L, constructor);
        lua_setfield(L, classTable, "new"); // T has no metatable yet: a raw store
    }
    lua_pushstring(L, name.c_str());
    lua_pushvalue(L, classTable);
    lua_rawset(L, LUA_GLOBALSINDEX);

    // The object metatable CM (the registry metatable of that name).
    luaL_newmetatable(L, name.c_str());
    int objectMeta = lua_gettop(L);
    struct {
        const char* name;
        const void* key;
        lua_CFunction dispatch;
    } const dispatchers[] = {
        {"__index", nullptr, IndexDispatch},
        {"__newindex", nullptr, NewIndexDispatch},
        {nullptr, &cInstanceIndexKey, InstanceIndexDispatch},
        {nullptr, &cInstanceNewIndexKey, InstanceNewIndexDispatch},
    };
    for (const auto& d : dispatchers) {
        if (d.name != nullptr)
            lua_pushstring(L, d.name);
        else
            lua_pushlightuserdata(L, KeyPointer(d.key));
        lua_pushnil(L); // the accessor slot
        lua_pushvalue(L, objectMeta);
        lua_pushcclosure(L, d.dispatch, 2);
        lua_rawset(L, objectMeta);
    }
    lua_pushliteral(L, "__tostring");
    lua_pushvalue(L, objectMeta);
    lua_pushcclosure(L, ToStringDispatch, 1);
    lua_rawset(L, objectMeta);
    lua_pushlightuserdata(L, KeyPointer(&cCacheSetKey));
    lua_rawget(L, objectMeta);
    bool reopened = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!reopened) {
        lua_pushlightuserdata(L, KeyPointer(&cCacheMetaKey));
        lua_createtable(L, 0, 2);
        lua_pushliteral(L, "__index");
        lua_pushnil(L); // the accessor slot
        lua_pushvalue(L, objectMeta);
        lua_pushcclosure(L, CacheIndexDispatch, 2);
        lua_rawset(L, -3);
        lua_pushliteral(L, "__metatable");
        lua_pushboolean(L, 0);
        lua_rawset(L, -3);
        lua_rawset(L, objectMeta);
        lua_pushlightuserdata(L, KeyPointer(&cCacheSetKey));
        lua_createtable(L, 0, 1);
        lua_createtable(L, 0, 1);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_rawset(L, objectMeta);
    }
    lua_pushliteral(L, "__metatable");
    lua_pushvalue(L, classTable);
    lua_rawset(L, objectMeta);

    // The member table MT (T's peer) holds CM under the light userdata 1.
    lua_newtable(L);
    int memberTable = lua_gettop(L);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(1));
    lua_pushvalue(L, objectMeta);
    lua_rawset(L, memberTable);

    // T's metatable: reads fall through to MT; new members go to MT and CM.
    lua_createtable(L, 0, 2);
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, memberTable);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__newindex");
    lua_pushvalue(L, memberTable);
    lua_pushcclosure(L, ClassMemberSetter, 1);
    lua_rawset(L, -3);
    lua_setmetatable(L, classTable);

    lua_pushvalue(L, objectMeta);
    mClassMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, classTable);
    mClassTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, top);

    if (mProfiling && constructor != nullptr)
        RegisterProfileName(u"new", reinterpret_cast<const void*>(constructor), nullptr);
}

void LuaScriptManager::EndClass() {
    if (!TIVOR_CHECK(!mClassName.IsEmpty()))
        return;
    if (mLua != nullptr) {
        luaL_unref(mLua, LUA_REGISTRYINDEX, mClassMetaRef);
        luaL_unref(mLua, LUA_REGISTRYINDEX, mClassTableRef);
    }
    mClassMetaRef = mClassTableRef = LUA_NOREF;
    mClassName = String();
}

void LuaScriptManager::RegisterProfileName(StringPtr member, const void* function, const char16_t* accessor) {
    if (!mProfiling || function == nullptr)
        return;
    String name;
    if (mClassName.IsEmpty())
        name = member;
    else if (accessor != nullptr)
        name = Format(u"%ls.%ls(%ls)", mClassName.Str(), member.Str(), accessor);
    else
        name = Format(u"%ls.%ls", mClassName.Str(), member.Str());
    ProfileRecord* record = FindProfileRecord(function);
    if (record == nullptr) {
        record = new ProfileRecord;
        record->mIdentity = function;
        mProfileRecords[function] = record;
        mProfileOrder.push_back(record);
    }
    record->mName = name;
    record->mCFunc = 1;
    record->mLine = -1;
}

void LuaScriptManager::RegisterFunction(StringPtr name, const void* function, ScriptThunk thunk, bool isStatic) {
    lua_State* L = mLua;
    if (L == nullptr || thunk == nullptr || !lua_checkstack(L, 4))
        return;
    std::string text = ToUtf8(name);
    bool open = !mClassName.IsEmpty();
    if (open)
        lua_rawgeti(L, LUA_REGISTRYINDEX, isStatic ? mClassTableRef : mClassMetaRef);
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushlstring(L, text.data(), text.size());
    lua_pushlightuserdata(L, KeyPointer(function));
    lua_pushcclosure(L, thunk, 1);
    lua_rawset(L, -3);
    if (open && !isStatic) {
        lua_pushlstring(L, text.data(), text.size());
        ForgetCachedMember(L, -2, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    RegisterProfileName(name, function, nullptr);
}

void LuaScriptManager::PushBindingKey(lua_State* L, const char* name, bool setter) {
    if (name[0] == 0) {
        // The catch-all property: keyed by the object metatable's own address.
        lua_rawgeti(L, LUA_REGISTRYINDEX, mClassMetaRef);
        const void* address = lua_topointer(L, -1);
        lua_pop(L, 1);
        lua_pushlightuserdata(L, LightKey(address, setter));
        return;
    }
    lua_pushstring(L, name);
    const char* interned = lua_tostring(L, -1);
    TIVOR_ASSERT((reinterpret_cast<uintptr_t>(interned) & 1) == 0);
    luaL_ref(L, LUA_REGISTRYINDEX); // keeps the name, and so its address, alive
    lua_pushlightuserdata(L, LightKey(interned, setter));
}

void LuaScriptManager::RegisterProperty(StringPtr name, const void* getter, ScriptThunk getterThunk,
                                        const void* setter, ScriptThunk setterThunk) {
    if (!TIVOR_CHECK(!mClassName.IsEmpty()) || mLua == nullptr || !lua_checkstack(mLua, 6))
        return;
    lua_State* L = mLua;
    std::string text = ToUtf8(name);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mClassMetaRef);
    if (getterThunk != nullptr) {
        PushBindingKey(L, text.c_str(), false);
        lua_pushlightuserdata(L, KeyPointer(getter));
        lua_pushcclosure(L, getterThunk, 1);
        lua_rawset(L, -3);
        RegisterProfileName(name, getter, u"get");
    }
    if (setterThunk != nullptr) {
        PushBindingKey(L, text.c_str(), true);
        lua_pushlightuserdata(L, KeyPointer(setter));
        lua_pushcclosure(L, setterThunk, 1);
        lua_rawset(L, -3);
        RegisterProfileName(name, setter, u"set");
    }
    lua_pop(L, 1);
}

void LuaScriptManager::RegisterReadOnlyProperty(StringPtr name, const void* getter, ScriptThunk getterThunk) {
    RegisterProperty(name, getter, getterThunk, nullptr, nullptr);
}

void LuaScriptManager::RegisterConstant(StringPtr name, const Variable& value, bool isStatic) {
    if (!TIVOR_CHECK(!mClassName.IsEmpty()) || mLua == nullptr || !lua_checkstack(mLua, 80))
        return;
    lua_State* L = mLua;
    std::string text = ToUtf8(name);
    lua_rawgeti(L, LUA_REGISTRYINDEX, isStatic ? mClassTableRef : mClassMetaRef);
    lua_pushlstring(L, text.data(), text.size());
    PushVariable(L, value, nullptr);
    lua_rawset(L, -3);
    if (!isStatic) {
        lua_pushlstring(L, text.data(), text.size());
        ForgetCachedMember(L, -2, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

bool LuaScriptManager::CreateGlobalObject(StringPtr globalName, StringPtr className) {
    lua_State* L = mLua;
    if (L == nullptr || !lua_checkstack(L, 6))
        return false;
    std::string global = ToUtf8(globalName);
    std::string name = ToUtf8(className);
    lua_getglobal(L, name.c_str());
    if (!TIVOR_CHECK(lua_istable(L, -1))) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, "new");
    lua_remove(L, -2);
    if (!TIVOR_CHECK(lua_isfunction(L, -1))) {
        lua_pop(L, 1);
        return false;
    }
    if (!CheckError(L, ProtectedCall(L, 0, 1))) {
        LogLastError();
        return false;
    }
    lua_pushstring(L, global.c_str());
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
    return true;
}

// ---- objects ----

ScriptObject* LuaScriptManager::BindObject(StringPtr className, ScriptObject* object, bool withInstanceTable) {
    if (object == nullptr || object->mBinding != nullptr)
        return object;
    lua_State* L = mLua;
    if (L == nullptr || !lua_checkstack(L, 16))
        return object;
    const ScriptState& state = mStates[_dword(mCurrentState)];
    std::string name = ToUtf8(className);
    int top = lua_gettop(L);
    luaL_getmetatable(L, name.c_str());
    if (!TIVOR_CHECK(lua_istable(L, -1))) {
        lua_settop(L, top);
        return object;
    }
    int objectMeta = lua_gettop(L);

    lua_newtable(L); // O
    int table = lua_gettop(L);
    lua_createtable(L, 2, 4); // M, O's own metatable
    int meta = lua_gettop(L);
    static const char* const cCopied[] = {"__index", "__newindex", "__tostring", "__metatable"};
    for (const char* field : cCopied) {
        lua_pushstring(L, field);
        lua_pushvalue(L, -1);
        lua_rawget(L, objectMeta);
        lua_rawset(L, meta);
    }
    if (withInstanceTable) {
        // Lookups go through the instance table first.
        lua_pushliteral(L, "__index");
        lua_pushlightuserdata(L, KeyPointer(&cInstanceIndexKey));
        lua_rawget(L, objectMeta);
        lua_rawset(L, meta);
        lua_pushliteral(L, "__newindex");
        lua_pushlightuserdata(L, KeyPointer(&cInstanceNewIndexKey));
        lua_rawget(L, objectMeta);
        lua_rawset(L, meta);
    } else {
        // The member cache X: __index of O's metatable.
        lua_pushlightuserdata(L, KeyPointer(&cCacheSetKey));
        lua_rawget(L, objectMeta);
        lua_pushlightuserdata(L, KeyPointer(&cCacheMetaKey));
        lua_rawget(L, objectMeta);
        if (lua_istable(L, -1) && lua_istable(L, -2)) {
            lua_pushliteral(L, "__index");
            lua_createtable(L, 0, 4);
            int cache = lua_gettop(L);
            lua_pushlightuserdata(L, KeyPointer(&cObjectKey));
            lua_pushvalue(L, table);
            lua_rawset(L, cache);
            lua_pushvalue(L, cache - 2);
            lua_setmetatable(L, cache);
            lua_pushvalue(L, cache);
            lua_pushboolean(L, 1);
            lua_rawset(L, cache - 3);
            lua_rawset(L, meta);
        }
        lua_pop(L, 2);
    }
    if (withInstanceTable)
        lua_newtable(L);
    else
        lua_pushvalue(L, objectMeta);
    lua_rawseti(L, meta, 1);

    auto* block = static_cast<PayloadBlock*>(lua_newuserdata(L, sizeof(PayloadBlock)));
    ObjectPayload* payload = &block->mPayload;
    payload->mTag = cObjectTag;
    payload->mReserved = 0;
    payload->mObject = object;
    block->mTable = lua_topointer(L, table);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.mPayloadMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, table);
    lua_setfenv(L, -2);
    lua_rawseti(L, meta, 2);
    mSelfCache[SelfCacheSlot(block->mTable)] = {block->mTable, payload};
    lua_setmetatable(L, table);

    lua_rawgeti(L, LUA_REGISTRYINDEX, mObjectTable);
    lua_pushlightuserdata(L, object);
    lua_pushvalue(L, table);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mAnchorTable);
    lua_pushlightuserdata(L, object);
    lua_pushvalue(L, table);
    lua_rawset(L, -3);
    lua_settop(L, top);

    auto* binding = new ScriptBinding;
    binding->mAnchored = 1;
    binding->mHasInstanceTable = withInstanceTable ? 1 : 0;
    binding->mState = L;
    binding->mPayload = payload;
    object->mBinding = binding;
    return object;
}

ScriptObject* LuaScriptManager::ObjectOf(lua_State* L, int index) const {
    if (L == nullptr || lua_type(L, index) != LUA_TTABLE)
        return nullptr;
    const void* table = lua_topointer(L, index);
    const SelfCacheEntry& entry = mSelfCache[SelfCacheSlot(table)];
    const ObjectPayload* payload = entry.mTable == table ? entry.mPayload : FindPayload(L, index, table);
    return payload != nullptr && payload->mTag == cObjectTag ? payload->mObject : nullptr;
}

ObjectPayload* LuaScriptManager::FindPayload(lua_State* L, int index, const void* table) const {
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    if (!lua_checkstack(L, 2) || !lua_getmetatable(L, index))
        return nullptr;
    lua_rawgeti(L, -1, 2);
    // Scripts cannot make a userdata of this size (newproxy gives empty ones), so a block of
    // this size that names this table is one of ours. A light userdata has length 0.
    auto* block = static_cast<PayloadBlock*>(lua_touserdata(L, -1));
    if (block == nullptr || lua_objlen(L, -1) != sizeof(PayloadBlock) || block->mTable != table)
        block = nullptr;
    lua_settop(L, -3);
    if (block == nullptr)
        return nullptr;
    mSelfCache[SelfCacheSlot(table)] = {table, &block->mPayload};
    return &block->mPayload;
}

void LuaScriptManager::ForgetPayload(const void* table, const ObjectPayload* payload) {
    SelfCacheEntry& entry = mSelfCache[SelfCacheSlot(table)];
    if (entry.mTable == table || entry.mPayload == payload)
        entry = SelfCacheEntry();
}

bool LuaScriptManager::PushObjectTable(lua_State* L, ScriptObject* object) {
    if (object == nullptr || object->mBinding == nullptr || object->mBinding->mPayload == nullptr ||
        object->mBinding->mState != mLua || L == nullptr || !lua_checkstack(L, 3))
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mObjectTable);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

void LuaScriptManager::ReleaseAnchor(lua_State* L, ScriptObject* object) {
    ScriptBinding* binding = object ? object->mBinding : nullptr;
    if (binding == nullptr || binding->mAnchored == 0 || !lua_checkstack(L, 3))
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mAnchorTable);
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    binding->mAnchored = 0;
}

void LuaScriptManager::PushObject(lua_State* L, ScriptObject* object) {
    if (object != nullptr && PushObjectTable(L, object))
        ReleaseAnchor(L, object);
    else
        lua_pushnil(L);
}

void LuaScriptManager::CollectObject(ObjectPayload* payload) {
    ScriptObject* object = payload->mObject;
    payload->mTag = 0;
    payload->mObject = nullptr;
    ScriptBinding* binding = object ? object->mBinding : nullptr;
    if (binding == nullptr)
        return;
    binding->mPayload = nullptr;
    if (binding->mAnchored != 0 || binding->mHoldCount > 0) {
        // Only a closing state drops the table of an object the native side owns: the object
        // stays, unbound.
        object->mBinding = nullptr;
        delete binding;
        return;
    }
    ++mCollecting;
    delete object; // the virtual destructor unbinds it
    --mCollecting;
}

void LuaScriptManager::UnbindObject(ScriptObject* object) {
    ScriptBinding* binding = object ? object->mBinding : nullptr;
    if (binding == nullptr)
        return;
    if (binding->mPayload != nullptr) {
        // The table may still be reachable: from now on it finds no object.
        binding->mPayload->mTag = 0;
        binding->mPayload->mObject = nullptr;
    }
    const ScriptState* state = mCollecting == 0 ? StateOf(binding) : nullptr;
    if (state != nullptr && lua_checkstack(state->mLua, 4)) {
        lua_State* L = state->mLua;
        const int tables[] = {state->mObjectTable, state->mAnchorTable, state->mHeldTable};
        for (int reference : tables) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        while (binding->mLocks.Number() > 0) {
            luaL_unref(L, LUA_REGISTRYINDEX, binding->mLocks.Front());
            binding->mLocks.Dequeue();
        }
    }
    object->mBinding = nullptr;
    delete binding;
}

ScriptObject* LuaScriptManager::AttachChild(ScriptObject* parent, ScriptObject* child) {
    lua_State* L = mLua;
    if (parent == nullptr || child == nullptr || L == nullptr || !lua_checkstack(L, 4))
        return child;
    if (!PushObjectTable(L, parent))
        return child;
    lua_pushlightuserdata(L, child);
    if (!PushObjectTable(L, child)) {
        lua_pop(L, 2);
        return child;
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
    ReleaseAnchor(L, child);
    return child;
}

void LuaScriptManager::DetachChild(ScriptObject* parent, ScriptObject* child) {
    lua_State* L = mLua;
    if (parent == nullptr || child == nullptr || child->mBinding == nullptr || L == nullptr || !lua_checkstack(L, 4))
        return;
    if (!PushObjectTable(L, parent))
        return;
    lua_pushlightuserdata(L, child);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    ReleaseAnchor(L, child);
}

ScriptObject* LuaScriptManager::LockObject(ScriptObject* object) {
    lua_State* L = mLua;
    if (L != nullptr && PushObjectTable(L, object))
        object->mBinding->mLocks.Enqueue(luaL_ref(L, LUA_REGISTRYINDEX));
    return object;
}

void LuaScriptManager::UnlockObject(ScriptObject* object) {
    ScriptBinding* binding = object ? object->mBinding : nullptr;
    if (binding == nullptr || binding->mLocks.Number() == 0 || binding->mState == nullptr)
        return;
    luaL_unref(binding->mState, LUA_REGISTRYINDEX, binding->mLocks.Front());
    binding->mLocks.Dequeue();
}

ScriptObject* LuaScriptManager::RetainObject(ScriptObject* object) {
    ScriptBinding* binding = object ? object->mBinding : nullptr;
    if (binding == nullptr)
        return object;
    if (binding->mHoldCount++ == 0 && mLua != nullptr && PushObjectTable(mLua, object)) {
        // Held objects stay reachable, so the collector keeps their tables this cycle and after.
        lua_rawgeti(mLua, LUA_REGISTRYINDEX, mStates[_dword(mCurrentState)].mHeldTable);
        lua_pushlightuserdata(mLua, object);
        lua_pushvalue(mLua, -3);
        lua_rawset(mLua, -3);
        lua_pop(mLua, 2);
    }
    return object;
}

void LuaScriptManager::ReleaseObject(ScriptObject* object) {
    ScriptBinding* binding = object ? object->mBinding : nullptr;
    if (binding == nullptr || binding->mHoldCount == 0)
        return;
    if (--binding->mHoldCount == 0) {
        const ScriptState* state = StateOf(binding);
        if (state != nullptr && lua_checkstack(state->mLua, 3)) {
            lua_rawgeti(state->mLua, LUA_REGISTRYINDEX, state->mHeldTable);
            lua_pushlightuserdata(state->mLua, object);
            lua_pushnil(state->mLua);
            lua_rawset(state->mLua, -3);
            lua_pop(state->mLua, 1);
        }
    }
}

} // namespace Tivor
