// Class registration: the tables a class is made of (see LuaBindingLayout.h), its members, and
// global objects made from a class.
#include "Common/Log.h"
#include "Common/StringFormatter.h"
#include "Script/LuaBindingLayout.h"
#include "Script/LuaInternal.h"

namespace Tivor {

using namespace LuaDetail;

namespace {

// Stack: ... -> ... T
// The class table with "new" = the constructor, stored raw as the global of the class's name.
void PushClassTable(lua_State* L, const std::string& name, ScriptThunk constructor) {
    lua_newtable(L);
    if (constructor != nullptr) {
        lua_pushcfunction(L, constructor);
        lua_setfield(L, -2, "new"); // T has no metatable yet: a raw store
    }
    lua_pushstring(L, name.c_str());
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

// Stack: ... CM -> ... CM
// The lookup dispatchers and __tostring, each bound to CM.
void SetDispatchers(lua_State* L, int objectMeta) {
    struct Entry {
        const char* name; // or, for a light-userdata key:
        const void* key;
        Dispatcher dispatcher;
    } const entries[] = {
        {"__index", nullptr, Dispatcher::Index},
        {"__newindex", nullptr, Dispatcher::NewIndex},
        {"__tostring", nullptr, Dispatcher::ToString},
        {nullptr, &cInstanceIndexKey, Dispatcher::InstanceIndex},
        {nullptr, &cInstanceNewIndexKey, Dispatcher::InstanceNewIndex},
    };
    for (const Entry& entry : entries) {
        if (entry.name != nullptr)
            lua_pushstring(L, entry.name);
        else
            PushAddress(L, entry.key);
        PushDispatcher(L, entry.dispatcher, objectMeta);
        lua_rawset(L, objectMeta);
    }
}

// Stack: ... CM -> ... CM
// What the member caches of the class share, made when the class is first opened:
// CM[cCacheMetaKey] = {__index = the cache dispatcher, __metatable = false} and
// CM[cCacheSetKey] = a weak-keyed set of the caches.
void CreateMemberCaches(lua_State* L, int objectMeta) {
    PushAddress(L, &cCacheSetKey);
    lua_rawget(L, objectMeta);
    bool reopened = lua_istable(L, -1);
    lua_pop(L, 1);
    if (reopened)
        return;
    PushAddress(L, &cCacheMetaKey);
    lua_createtable(L, 0, 2);
    lua_pushliteral(L, "__index");
    PushDispatcher(L, Dispatcher::CacheIndex, objectMeta);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__metatable");
    lua_pushboolean(L, 0);
    lua_rawset(L, -3);
    lua_rawset(L, objectMeta);

    PushAddress(L, &cCacheSetKey);
    lua_createtable(L, 0, 1);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, objectMeta);
}

// Stack: ... T -> ... T CM
// The object metatable: the registry metatable of the class's name (kept when a class is opened
// again), with the dispatchers, the member caches and __metatable = T.
void PushObjectMetatable(lua_State* L, const std::string& name, int classTable) {
    luaL_newmetatable(L, name.c_str());
    int objectMeta = lua_gettop(L);
    SetDispatchers(L, objectMeta);
    CreateMemberCaches(L, objectMeta);
    lua_pushliteral(L, "__metatable");
    lua_pushvalue(L, classTable);
    lua_rawset(L, objectMeta);
}

// Stack: ... CM -> ... CM MT
// The member table (T's peer): members that scripts add, and CM under ObjectMetaKey().
void PushMemberTable(lua_State* L, int objectMeta) {
    lua_newtable(L);
    PushAddress(L, ObjectMetaKey());
    lua_pushvalue(L, objectMeta);
    lua_rawset(L, -3);
}

// Stack: ... T ... MT -> unchanged
// T's metatable: reads fall through to MT; new members go to MT and CM.
void SetClassTableMetatable(lua_State* L, int classTable, int memberTable) {
    lua_createtable(L, 0, 2);
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, memberTable);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__newindex");
    PushClassMemberSetter(L, memberTable);
    lua_rawset(L, -3);
    lua_setmetatable(L, classTable);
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

    PushClassTable(L, name, constructor); // T
    int classTable = lua_gettop(L);
    PushObjectMetatable(L, name, classTable); // T CM
    int objectMeta = lua_gettop(L);
    PushMemberTable(L, objectMeta); // T CM MT
    SetClassTableMetatable(L, classTable, lua_gettop(L));

    // The registrations until EndClass go into CM and T.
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

// ---- members ----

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
    PushAddress(L, function);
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

// Pushes the accessor key of the property name in the open class.
void LuaScriptManager::PushPropertyKey(lua_State* L, const char* name, bool setter) {
    if (name[0] == 0) {
        // The catch-all property: keyed by CM's own address.
        lua_rawgeti(L, LUA_REGISTRYINDEX, mClassMetaRef);
        const void* address = lua_topointer(L, -1);
        lua_pop(L, 1);
        lua_pushlightuserdata(L, AccessorKey(address, setter));
        return;
    }
    lua_pushstring(L, name);
    const char* interned = lua_tostring(L, -1);
    TIVOR_ASSERT((reinterpret_cast<uintptr_t>(interned) & 1) == 0);
    luaL_ref(L, LUA_REGISTRYINDEX); // keeps the name, and so its address, alive
    lua_pushlightuserdata(L, AccessorKey(interned, setter));
}

void LuaScriptManager::RegisterProperty(StringPtr name, const void* getter, ScriptThunk getterThunk,
                                        const void* setter, ScriptThunk setterThunk) {
    if (!TIVOR_CHECK(!mClassName.IsEmpty()) || mLua == nullptr || !lua_checkstack(mLua, 6))
        return;
    lua_State* L = mLua;
    std::string text = ToUtf8(name);
    ForgetCachedGetters();
    lua_rawgeti(L, LUA_REGISTRYINDEX, mClassMetaRef);
    struct Accessor {
        const void* function;
        ScriptThunk thunk;
        bool setter;
        const char16_t* kind;
    } const accessors[] = {{getter, getterThunk, false, u"get"}, {setter, setterThunk, true, u"set"}};
    for (const Accessor& accessor : accessors) {
        if (accessor.thunk == nullptr)
            continue;
        PushPropertyKey(L, text.c_str(), accessor.setter);
        PushAddress(L, accessor.function);
        lua_pushcclosure(L, accessor.thunk, 1);
        lua_rawset(L, -3);
        RegisterProfileName(name, accessor.function, accessor.kind);
    }
    lua_pop(L, 1);
}

void LuaScriptManager::RegisterReadOnlyProperty(StringPtr name, const void* getter, ScriptThunk getterThunk) {
    RegisterProperty(name, getter, getterThunk, nullptr, nullptr);
}

void LuaScriptManager::RegisterConstant(StringPtr name, const Variable& value, bool isStatic) {
    if (!TIVOR_CHECK(!mClassName.IsEmpty()) || mLua == nullptr || !lua_checkstack(mLua, cConvertStackSlots + 8))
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

// ---- global objects ----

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

} // namespace Tivor
