// Object binding: each state's binding tables, the object table of a native object (see
// LuaBindingLayout.h), finding the object of a table, and who owns an object when.
#include "Common/Log.h"
#include "Script/LuaBindingLayout.h"
#include "Script/LuaInternal.h"

namespace Tivor {

using namespace LuaDetail;

namespace {

// __gc of a payload block: its table is gone, so the object may go too.
int CollectPayloadBlock(lua_State* L) {
    auto* block = static_cast<PayloadBlock*>(lua_touserdata(L, 1));
    if (block == nullptr || lua_objlen(L, 1) != sizeof(PayloadBlock))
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
}

// __newindex of the state's class-table metatable: (T, k, v) stored raw.
int RawSetMember(lua_State* L) {
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// Stack: ... CM O M -> unchanged
// Objects without an instance table look their members up in a cache table X of their own
// (M.__index), which the cache dispatcher fills from CM.
void SetMemberCache(lua_State* L, int objectMeta, int table, int meta) {
    PushAddress(L, &cCacheSetKey);
    lua_rawget(L, objectMeta);
    PushAddress(L, &cCacheMetaKey);
    lua_rawget(L, objectMeta);
    int set = lua_gettop(L) - 1;
    int cacheMeta = lua_gettop(L);
    if (lua_istable(L, set) && lua_istable(L, cacheMeta)) {
        lua_pushliteral(L, "__index");
        lua_createtable(L, 0, 4);
        int cache = lua_gettop(L);
        PushAddress(L, &cCachedObjectKey);
        lua_pushvalue(L, table);
        lua_rawset(L, cache);
        lua_pushvalue(L, cacheMeta);
        lua_setmetatable(L, cache);
        lua_pushvalue(L, cache);
        lua_pushboolean(L, 1);
        lua_rawset(L, set);
        lua_rawset(L, meta);
    }
    lua_pop(L, 2);
}

// Stack: ... CM O -> ... CM O M
// O's own metatable: CM's dispatchers and __metatable, and O's peer.
void PushOwnMetatable(lua_State* L, int objectMeta, int table, bool withInstanceTable) {
    lua_createtable(L, 2, 4);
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
        PushAddress(L, &cInstanceIndexKey);
        lua_rawget(L, objectMeta);
        lua_rawset(L, meta);
        lua_pushliteral(L, "__newindex");
        PushAddress(L, &cInstanceNewIndexKey);
        lua_rawget(L, objectMeta);
        lua_rawset(L, meta);
        lua_newtable(L);
    } else {
        SetMemberCache(L, objectMeta, table, meta);
        lua_pushvalue(L, objectMeta);
    }
    lua_rawseti(L, meta, cPeerSlot);
}

} // namespace

// ---- per-state tables ----

void LuaScriptManager::CreateBindingTables(ScriptState& record) {
    lua_State* L = record.mLua;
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
    lua_pushcfunction(L, RawSetMember);
    lua_setfield(L, -2, "__newindex");
    record.mClassMeta = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    record.mHeldTable = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, CollectPayloadBlock);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    record.mPayloadMetaPointer = lua_topointer(L, -1);
    record.mPayloadMeta = luaL_ref(L, LUA_REGISTRYINDEX);
}

const ScriptState* LuaScriptManager::StateOf(const ScriptBinding* binding) const {
    if (binding == nullptr || binding->mState == nullptr)
        return nullptr;
    for (const ScriptState& state : mStates)
        if (state.mLua == binding->mState)
            return &state;
    return nullptr;
}

// ---- binding ----

// Stack: ... O -> ... O B
// The payload block B of the object table O: the "SPT" tag and the object's address. Its
// environment is O, so O outlives the block's collect handler.
ObjectPayload* LuaScriptManager::PushPayloadBlock(lua_State* L, ScriptObject* object, int table) {
    auto* block = static_cast<PayloadBlock*>(lua_newuserdata(L, sizeof(PayloadBlock)));
    ObjectPayload* payload = &block->mPayload;
    payload->mTag = cObjectTag;
    payload->mReserved = 0;
    payload->mObject = object;
    block->mTable = lua_topointer(L, table);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mStates[_dword(mCurrentState)].mPayloadMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, table);
    lua_setfenv(L, -2);
    mSelfCache[SelfCacheSlot(block->mTable)] = {block->mTable, payload};
    return payload;
}

// Stores the object table at index table in the object table and the anchor table.
void LuaScriptManager::RememberObjectTable(lua_State* L, ScriptObject* object, int table) {
    const int references[] = {mObjectTable, mAnchorTable};
    for (int reference : references) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        lua_pushlightuserdata(L, object);
        lua_pushvalue(L, table);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

ScriptObject* LuaScriptManager::BindObject(StringPtr className, ScriptObject* object, bool withInstanceTable) {
    if (object == nullptr || object->mBinding != nullptr)
        return object;
    lua_State* L = mLua;
    if (L == nullptr || !lua_checkstack(L, 16))
        return object;
    std::string name = ToUtf8(className);
    int top = lua_gettop(L);
    luaL_getmetatable(L, name.c_str()); // CM
    if (!TIVOR_CHECK(lua_istable(L, -1))) {
        lua_settop(L, top);
        return object;
    }
    int objectMeta = lua_gettop(L);
    lua_newtable(L); // CM O
    int table = lua_gettop(L);
    PushOwnMetatable(L, objectMeta, table, withInstanceTable); // CM O M
    ObjectPayload* payload = PushPayloadBlock(L, object, table); // CM O M B
    lua_rawseti(L, -2, cPayloadSlot);                           // CM O M
    lua_setmetatable(L, table);                                 // CM O
    RememberObjectTable(L, object, table);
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
    const ObjectPayload* payload = PayloadOf(L, index);
    return payload != nullptr && payload->mTag == cObjectTag ? payload->mObject : nullptr;
}

ObjectPayload* LuaScriptManager::FindPayload(lua_State* L, int index, const void* table) const {
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    if (!lua_checkstack(L, 2) || !lua_getmetatable(L, index))
        return nullptr;
    lua_rawgeti(L, -1, cPayloadSlot);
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

ObjectPayload* LuaScriptManager::PayloadOf(lua_State* L, int index) const {
    if (L == nullptr || lua_type(L, index) != LUA_TTABLE)
        return nullptr;
    const void* table = lua_topointer(L, index);
    const SelfCacheEntry& entry = mSelfCache[SelfCacheSlot(table)];
    return entry.mTable == table ? entry.mPayload : FindPayload(L, index, table);
}

void LuaScriptManager::ForgetPayload(const void* table, const ObjectPayload* payload) {
    // The object's member cache goes with its table; a new table may take its address.
    ForgetCachedGetters();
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

// ---- ownership ----

void LuaScriptManager::ReleaseAnchor(lua_State* L, ScriptObject* object) {
    ScriptBinding* binding = object != nullptr ? object->mBinding : nullptr;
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
    ScriptBinding* binding = object != nullptr ? object->mBinding : nullptr;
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
    ScriptBinding* binding = object != nullptr ? object->mBinding : nullptr;
    if (binding == nullptr)
        return;
    if (binding->mPayload != nullptr) {
        // The table may still be reachable: from now on it finds no object.
        ForgetCachedGetters();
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
    ScriptBinding* binding = object != nullptr ? object->mBinding : nullptr;
    if (binding == nullptr || binding->mLocks.Number() == 0 || binding->mState == nullptr)
        return;
    luaL_unref(binding->mState, LUA_REGISTRYINDEX, binding->mLocks.Front());
    binding->mLocks.Dequeue();
}

ScriptObject* LuaScriptManager::RetainObject(ScriptObject* object) {
    ScriptBinding* binding = object != nullptr ? object->mBinding : nullptr;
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
    ScriptBinding* binding = object != nullptr ? object->mBinding : nullptr;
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
