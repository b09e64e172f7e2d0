// The lookup dispatchers of the class binding. They look up O's peer chain before the property
// accessors, which gives the lookup order of a runtime with real peer tables; native accessors
// run inside the dispatcher's frame rather than through a second script call.
#include "Script/LuaBindingLayout.h"
#include "Script/LuaInternal.h"

#include <cstdio>

namespace Tivor::LuaDetail {

namespace {

// Upvalues of every object dispatcher. The accessor slot holds the native function of the
// accessor that the dispatcher runs in its own frame: the accessor's thunk finds it there as its
// upvalue 1.
constexpr int cAccessorUpvalue = 1;
constexpr int cObjectMetaUpvalue = 2; // the class's CM

// The accessor key of the member key at index 2 (string or number), or null.
void* AccessorKeyOf(lua_State* L, int type, bool setter) {
    if (type == LUA_TSTRING)
        return AccessorKey(lua_tolstring(L, 2, nullptr), setter);
    if (type == LUA_TNUMBER) {
        lua_pushvalue(L, 2);
        const char* text = lua_tolstring(L, -1, nullptr); // interned: the same text, the same address
        lua_pop(L, 1);                                     // the registered name keeps that string alive
        return AccessorKey(text, setter);
    }
    return nullptr;
}

// Looks up an accessor in CM (the named one, else the catch-all) and leaves it on the stack.
bool PushAccessor(lua_State* L, void* key, bool setter, bool& catchAll) {
    const int meta = lua_upvalueindex(cObjectMetaUpvalue);
    if (key != nullptr) {
        lua_pushlightuserdata(L, key);
        lua_rawget(L, meta);
        if (lua_tocfunction(L, -1) != nullptr || lua_isfunction(L, -1)) {
            catchAll = false;
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, AccessorKey(lua_topointer(L, meta), setter));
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
    lua_replace(L, lua_upvalueindex(cAccessorUpvalue));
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

// Remembers the named getter on top of the stack for reads of k at 2 through the member cache.
void RememberGetter(lua_State* L, const void* cache, lua_CFunction thunk) {
    LuaScriptManager* manager = Manager();
    ObjectPayload* payload = manager != nullptr ? manager->PayloadOf(L, 1) : nullptr;
    if (payload == nullptr || payload->mObject == nullptr)
        return;
    LuaScriptManager::CachedGetter getter;
    getter.mCache = cache;
    getter.mKey = lua_topointer(L, 2);
    getter.mPayload = payload;
    getter.mThunk = thunk;
    if (lua_getupvalue(L, -1, 1) != nullptr) {
        getter.mFunction = lua_touserdata(L, -1);
        lua_pop(L, 1);
    }
    if (getter.mFunction != nullptr)
        manager->RememberGetter(getter);
}

// The getter part of __index, (O, k) at 1 and 2: the named getter, else the catch-all. With a
// member cache, a named getter of a string key is remembered for the next read.
int GetProperty(lua_State* L, const void* cache = nullptr) {
    bool catchAll = false;
    int keyType = lua_type(L, 2);
    if (!PushAccessor(L, AccessorKeyOf(L, keyType, false), false, catchAll))
        return 0;
    int arguments = catchAll ? 2 : 1;
    if (lua_CFunction thunk = lua_tocfunction(L, -1)) {
        if (cache != nullptr && !catchAll && keyType == LUA_TSTRING)
            RememberGetter(L, cache, thunk);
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
    if (!PushAccessor(L, AccessorKeyOf(L, keyType, true), true, catchAll))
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

// __index of an object table without an instance table: (O, k). O's peer is CM.
int IndexDispatch(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(cObjectMetaUpvalue));
    if (!lua_isnil(L, -1))
        return 1; // methods, constants and script-added members
    return GetProperty(L);
}

} // namespace

// __index of an object's member cache: (X, k) for a member that is not cached, past the getter
// cache (LuaGetterCache.cpp). Members of CM are cached; anything else is a property of the object
// table.
int CacheIndexMiss(lua_State* L) {
    if (!lua_istable(L, 1))
        return 0;
    const void* cache = lua_topointer(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(cObjectMetaUpvalue));
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, 1);
        return 1;
    }
    // A property of the object table; any other table finds none (the thunk sees no object).
    PushAddress(L, &cCachedObjectKey);
    lua_rawget(L, 1);
    lua_replace(L, 1);
    return GetProperty(L, cache);
}

namespace {

// __index of an object table with an instance table: its peer (M[cPeerSlot]) is the instance
// table, whose own peer is CM.
int InstanceIndexDispatch(lua_State* L) {
    lua_settop(L, 2);
    if (!lua_getmetatable(L, 1))
        return 0;
    lua_rawgeti(L, 3, cPeerSlot);
    if (!lua_istable(L, 4))
        return 0; // no peer: nothing to find
    lua_pushvalue(L, 2);
    lua_rawget(L, 4);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(cObjectMetaUpvalue));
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
    // The peer is the instance table, unless the object has none (then it is CM, which only the
    // class's own registrations change).
    int target = 1;
    lua_getmetatable(L, 1);
    lua_rawgeti(L, 4, cPeerSlot);
    if (lua_istable(L, 5) && !lua_rawequal(L, 5, lua_upvalueindex(cObjectMetaUpvalue)))
        target = 5;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, target);
    return 0;
}

// __tostring of an object table: the class's own "tostring" member, else the native address.
int ToStringDispatch(lua_State* L) {
    lua_settop(L, 1);
    lua_pushliteral(L, "tostring");
    lua_rawget(L, lua_upvalueindex(cObjectMetaUpvalue));
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pop(L, 1);
    LuaScriptManager* manager = Manager();
    const void* address = manager != nullptr ? manager->ObjectOf(L, 1) : nullptr;
    char text[48];
    std::snprintf(text, sizeof(text), "table: 0x%08llx", (unsigned long long)(uintptr_t)address);
    lua_pushstring(L, text);
    return 1;
}

// __newindex of a class table: (T, k, v); upvalue 1 is MT.
int ClassMemberSetter(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, lua_upvalueindex(1));
    PushAddress(L, ObjectMetaKey());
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

lua_CFunction DispatcherFunction(Dispatcher dispatcher) {
    switch (dispatcher) {
    case Dispatcher::Index:
        return IndexDispatch;
    case Dispatcher::NewIndex:
        return NewIndexDispatch;
    case Dispatcher::InstanceIndex:
        return InstanceIndexDispatch;
    case Dispatcher::InstanceNewIndex:
        return InstanceNewIndexDispatch;
    case Dispatcher::CacheIndex:
        return LuaScriptManager::CacheIndexDispatch;
    case Dispatcher::ToString:
        return ToStringDispatch;
    }
    return nullptr;
}

int AbsoluteIndex(lua_State* L, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

} // namespace

void PushDispatcher(lua_State* L, Dispatcher dispatcher, int objectMeta) {
    objectMeta = AbsoluteIndex(L, objectMeta);
    lua_pushnil(L); // the accessor slot
    lua_pushvalue(L, objectMeta);
    lua_pushcclosure(L, DispatcherFunction(dispatcher), 2);
}

void PushClassMemberSetter(lua_State* L, int memberTable) {
    lua_pushvalue(L, memberTable);
    lua_pushcclosure(L, ClassMemberSetter, 1);
}

void ForgetCachedMember(lua_State* L, int objectMeta, int keyIndex) {
    if (LuaScriptManager* manager = Manager())
        manager->ForgetCachedGetters(); // the member may hide a property now
    if (!lua_checkstack(L, 6))
        return;
    objectMeta = AbsoluteIndex(L, objectMeta);
    keyIndex = AbsoluteIndex(L, keyIndex);
    PushAddress(L, &cCacheSetKey);
    lua_rawget(L, objectMeta);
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

} // namespace Tivor::LuaDetail
