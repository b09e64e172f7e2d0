// The getter cache of the member-cache dispatcher. A property read on an object without an
// instance table misses the object and its member cache, then looks the name up among the class's
// members and its accessors, finds the object behind the cache and runs the getter's thunk. The
// answer of those lookups only changes when the class's members change or an object goes away,
// so it is kept here and checked against a generation that both of those bump. A getter whose
// thunk has a plain reader (ScriptPlainValue.h) is then read without the thunk's call sequence.
#include "Script/LuaBindingLayout.h"
#include "Script/LuaInternal.h"

namespace Tivor {

using namespace LuaDetail;

namespace {

void PushPlainValue(lua_State* L, const ScriptPlainValue& value) {
    if (value.mKind == ScriptPlainValue::Kind::Integer)
        lua_pushinteger(L, value.mInteger);
    else if (value.mKind == ScriptPlainValue::Kind::Bool)
        lua_pushboolean(L, value.mInteger);
    else
        lua_pushnumber(L, value.mNumber);
}

} // namespace

void RegisterPlainGetter(IScriptManager* manager, ScriptThunk getterThunk, ScriptPlainGetter reader) {
    if (auto* lua = dynamic_cast<LuaScriptManager*>(manager); lua != nullptr && getterThunk != nullptr)
        lua->SetPlainGetter(getterThunk, reader);
}

void LuaScriptManager::RememberGetter(const CachedGetter& getter) {
    CachedGetter& entry = mGetterCache[GetterCacheSlot(getter.mCache, getter.mKey)];
    entry = getter;
    entry.mGeneration = mGetterGeneration;
    entry.mPlain = FindPlainGetter(getter.mThunk);
}

int LuaScriptManager::CacheIndexDispatch(lua_State* L) {
    auto* manager = Manager();
    // The runtime gives a string key's own address as its pointer: one per interned text, and
    // no other live value's pointer while the name is registered.
    const CachedGetter* getter =
        manager != nullptr ? manager->FindCachedGetter(lua_topointer(L, 1), lua_topointer(L, 2)) : nullptr;
    if (getter == nullptr || getter->mPayload->mObject == nullptr)
        return CacheIndexMiss(L);
    if (getter->mPlain != nullptr && !manager->mProfiling && manager->mFrames.Number() < cMaxCallDepth) {
        // The thunk's work without its call sequence: a plain getter reads no arguments and
        // returns through no Return operation; a call error it sets ends the read as it would
        // end the call.
        ScriptPlainValue value = getter->mPlain(getter->mPayload->mObject);
        if (value.mKind != ScriptPlainValue::Kind::None) {
            PushPlainValue(L, value);
            return manager->mPendingCallError.IsEmpty() ? 1 : manager->RaisePendingError(L);
        }
        // not an object of the class: the thunk says what then
    }
    return manager->RunCachedThunk(L, *getter);
}

int LuaScriptManager::RaisePendingError(lua_State* L) {
    PushPendingError(L);
    return lua_error(L);
}

int LuaScriptManager::RunCachedThunk(lua_State* L, const CachedGetter& getter) {
    // The thunk's call frame gets this function and object without the upvalue and table
    // lookups; it sees no arguments, as a named getter called with the object alone does.
    lua_settop(L, 1);
    mPreparedFunction = getter.mFunction;
    mPreparedSelf = getter.mPayload->mObject;
    int results = getter.mThunk(L);
    mPreparedFunction = nullptr; // a thunk that began no call leaves nothing for the next one
    if (results == 1)
        return 1;
    int top = lua_gettop(L);
    if (results > top - 1)
        results = top - 1;
    if (results <= 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_settop(L, top - results + 1);
    return 1;
}

} // namespace Tivor
