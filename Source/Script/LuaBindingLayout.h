// How the binding lays out its tables, shared by the class registration, the object binding and
// the lookup dispatchers.
//
// The stock runtime has no peer tables, table payloads or weak-table clear callbacks, so they are
// kept beside it. Per class C:
//   T   the class table (global C): "new", static members; its metatable sends reads to MT and
//       new members to MT and CM.
//   MT  the member table: members that scripts add; CM under cObjectMetaKey.
//   CM  the object metatable (registry metatable C): methods and constants by name, property
//       accessors under accessor keys, the dispatchers, __metatable = T.
// Per object table O:
//   M   O's own metatable: the dispatchers copied from CM, __metatable = T, M[cPeerSlot] = O's
//       peer (CM, or the instance table whose own peer is CM), M[cPayloadSlot] = the payload
//       block (the "SPT" tag and the native address; its __gc is the collect handler).
//   X   for objects without an instance table, M.__index: a cache of CM's members for O, so the
//       runtime finds a method without calling a dispatcher. X[cCachedObjectKey] = O.
#pragma once

#include <lua.hpp>

#include <cstdint>

namespace Tivor::LuaDetail {

// Light-userdata keys. Each named key is the address of one of these bytes, so no script value
// equals it.
inline const char cInstanceIndexKey = 0;    // in CM: __index for objects with an instance table
inline const char cInstanceNewIndexKey = 0; // in CM: __newindex for them
inline const char cCacheMetaKey = 0;        // in CM: the metatable shared by the class's member caches
inline const char cCacheSetKey = 0;         // in CM: the weak set of every member cache of the class
inline const char cCachedObjectKey = 0;     // in a member cache: its object table

// In MT: CM, under the light userdata 1.
inline void* ObjectMetaKey() { return reinterpret_cast<void*>(uintptr_t(1)); }

// Slots of an object table's own metatable M.
constexpr int cPeerSlot = 1;
constexpr int cPayloadSlot = 2;

// Property accessor keys in CM. A named property's getter is keyed by the address of the
// interned property name, the catch-all's by the address of CM itself; the setter's key is the
// getter's with the low bit set (both addresses are even, so the keys never meet).
inline void* AccessorKey(const void* base, bool setter) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) | (setter ? 1u : 0u));
}

// The dispatchers of a class, each a closure bound to the class's CM.
enum class Dispatcher {
    Index,            // CM.__index, for objects without an instance table
    NewIndex,         // CM.__newindex, likewise
    InstanceIndex,    // CM[cInstanceIndexKey]
    InstanceNewIndex, // CM[cInstanceNewIndexKey]
    CacheIndex,       // __index of the member caches' metatable
    ToString,         // CM.__tostring
};
void PushDispatcher(lua_State* L, Dispatcher dispatcher, int objectMeta);
// The member-cache lookup past the getter cache: (X, k).
int CacheIndexMiss(lua_State* L);
// __newindex of the class table's metatable.
void PushClassMemberSetter(lua_State* L, int memberTable);
// Drops the key at keyIndex from every member cache of the class whose CM is at objectMeta (the
// member changed).
void ForgetCachedMember(lua_State* L, int objectMeta, int keyIndex);

} // namespace Tivor::LuaDetail
