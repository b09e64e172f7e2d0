// The getter cache of the member-cache dispatcher. A property read on an object without an
// instance table misses the object and its member cache, then looks the name up among the class's
// members and its accessors, finds the object behind the cache and runs the getter's thunk. The
// answer of those lookups only changes when the class's members change or an object goes away,
// so it is kept here and checked against a generation that both of those bump.
#include "Script/LuaInternal.h"

namespace Tivor {

using namespace LuaDetail;

void LuaScriptManager::RememberGetter(const CachedGetter& getter) {
    CachedGetter& entry = mGetterCache[GetterCacheSlot(getter.mCache, getter.mKey)];
    entry = getter;
    entry.mGeneration = mGetterGeneration;
}

int LuaScriptManager::RunCachedGetter(lua_State* L, const CachedGetter& getter) {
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
