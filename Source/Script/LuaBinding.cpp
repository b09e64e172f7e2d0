// Class binding: class tables, object tables and the lookup dispatchers.
//
// The stock runtime has no peer tables, table payloads or weak-table clear callbacks, so they are
// kept beside it. Each object table O gets a metatable of its own (M) that carries the shared
// dispatchers, __metatable = the class table, M[1] = O's peer (the class's object metatable, or
// the instance table) and M[2] = a payload block: a userdata holding the "SPT" tag and the native
// address, whose __gc is the collect handler. The dispatchers look up O's peer chain before the
// property accessors, which gives the lookup order of a runtime with real peer tables.
#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"
#include "Script/LuaInternal.h"

#include <cstdio>

namespace Tivor {

using namespace LuaDetail;

namespace {

void* LightKey(const void* pointer, bool setter) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pointer) | (setter ? 1u : 0u));
}

// The accessor key of the key at index 2 (string or number), or null.
void* AccessorKey(lua_State* L, bool setter) {
    int type = lua_type(L, 2);
    if (type == LUA_TSTRING)
        return LightKey(lua_tostring(L, 2), setter);
    if (type == LUA_TNUMBER) {
        lua_pushvalue(L, 2);
        const char* text = lua_tostring(L, -1); // interned: the same text gives the same address
        lua_pop(L, 1);                          // the registered name keeps that string alive
        return LightKey(text, setter);
    }
    return nullptr;
}

// Looks up an accessor in the class's object metatable (upvalue 1) and leaves it on the stack.
bool PushAccessor(lua_State* L, bool setter, bool& catchAll) {
    void* key = AccessorKey(L, setter);
    if (key != nullptr) {
        lua_pushlightuserdata(L, key);
        lua_rawget(L, lua_upvalueindex(1));
        if (lua_isfunction(L, -1)) {
            catchAll = false;
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, LightKey(lua_topointer(L, lua_upvalueindex(1)), setter));
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isfunction(L, -1)) {
        catchAll = true;
        return true;
    }
    lua_pop(L, 1);
    return false;
}

// __index of an object table: (O, k).
int IndexDispatch(lua_State* L) {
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
    lua_pop(L, 1);
    if (!lua_rawequal(L, 4, lua_upvalueindex(1))) {
        // The instance table's own peer is the object metatable.
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(1));
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    bool catchAll = false;
    if (!PushAccessor(L, false, catchAll))
        return 0;
    lua_pushvalue(L, 1);
    if (catchAll)
        lua_pushvalue(L, 2);
    lua_call(L, catchAll ? 2 : 1, 1);
    return 1;
}

// __newindex of an object table: (O, k, v).
int NewIndexDispatch(lua_State* L) {
    lua_settop(L, 3);
    bool catchAll = false;
    if (lua_getmetatable(L, 1)) {
        lua_pop(L, 1);
        if (PushAccessor(L, true, catchAll)) {
            lua_pushvalue(L, 1);
            if (catchAll)
                lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_call(L, catchAll ? 3 : 2, 1);
            if (!lua_isnil(L, -1))
                return 0;
            lua_pop(L, 1);
        }
    }
    // No setter took it: store raw, in the instance table when the object has one.
    int target = 1;
    if (lua_getmetatable(L, 1)) {
        lua_rawgeti(L, -1, 1);
        if (lua_istable(L, -1) && !lua_rawequal(L, -1, lua_upvalueindex(1)))
            target = lua_gettop(L);
    }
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
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, objectMeta);
    lua_pushcclosure(L, IndexDispatch, 1);
    lua_rawset(L, objectMeta);
    lua_pushliteral(L, "__newindex");
    lua_pushvalue(L, objectMeta);
    lua_pushcclosure(L, NewIndexDispatch, 1);
    lua_rawset(L, objectMeta);
    lua_pushliteral(L, "__tostring");
    lua_pushvalue(L, objectMeta);
    lua_pushcclosure(L, ToStringDispatch, 1);
    lua_rawset(L, objectMeta);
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
    if (L == nullptr || !lua_checkstack(L, 10))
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
    if (withInstanceTable)
        lua_newtable(L);
    else
        lua_pushvalue(L, objectMeta);
    lua_rawseti(L, meta, 1);

    auto* payload = static_cast<ObjectPayload*>(lua_newuserdata(L, sizeof(ObjectPayload)));
    payload->mTag = cObjectTag;
    payload->mReserved = 0;
    payload->mObject = object;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.mPayloadMeta);
    lua_setmetatable(L, -2);
    lua_rawseti(L, meta, 2);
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
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    if (!lua_getmetatable(L, index))
        return nullptr;
    ScriptObject* object = nullptr;
    lua_rawgeti(L, -1, 2);
    // Scripts cannot make a userdata of this size (newproxy gives empty ones), so a block of
    // this size with the tag is one of ours.
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == sizeof(ObjectPayload)) {
        auto* payload = static_cast<const ObjectPayload*>(lua_touserdata(L, -1));
        if (payload->mTag == cObjectTag)
            object = payload->mObject;
    }
    lua_pop(L, 2);
    return object;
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
