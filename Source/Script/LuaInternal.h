// Helpers shared by the script manager's source files.
#pragma once

#include "Common/String.h"
#include "Script/LuaScriptManager.h"

#include <lua.hpp>

#include <cstdint>
#include <string>

namespace Tivor::LuaDetail {

// The allocator of every state this manager creates (it feeds the allocation tracker).
void* Allocate(void* context, void* block, size_t oldSize, size_t newSize);
// Combined call/return/line hook of the profiler and the allocation tracker.
void Hook(lua_State* L, lua_Debug* debug);

// Monotonic ticks (nanoseconds) and their conversion to milliseconds.
uint64_t Ticks();
double TicksToMilliseconds(uint64_t ticks);

std::string ToUtf8(StringPtr text);
String FromUtf8(const char* text, size_t length);

// What an object table's payload userdata holds: the payload, then the address of the table it
// belongs to (the key of the manager's self cache). The userdata's environment is that table, so
// the table outlives the payload's collect handler and its address is never reused while cached.
struct PayloadBlock {
    ObjectPayload mPayload;
    const void* mTable = nullptr;
};

// Pushes an address as a light userdata: binding keys, and the native function of a thunk.
inline void PushAddress(lua_State* L, const void* address) { lua_pushlightuserdata(L, const_cast<void*>(address)); }

// Nested native calls (script -> native -> script ...) stop well before the C stack runs out.
constexpr _dword cMaxCallDepth = 150;

// Tables nested deeper than this convert to empty values (cycles end there too).
constexpr int cMaxConvertDepth = 32;
// Stack room a Variable conversion may take at most.
constexpr int cConvertStackSlots = cMaxConvertDepth * 2 + 8;

inline LuaScriptManager* Manager() { return static_cast<LuaScriptManager*>(GetScriptManager()); }

// Integer conversions of script numbers that never trip on NaN or out-of-range values.
inline int64_t NumberToInt64(double n) {
    if (!(n == n))
        return 0;
    if (n >= 9223372036854775807.0)
        return INT64_MAX;
    if (n <= -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(n);
}
inline uint64_t NumberToUInt64(double n) {
    if (n >= 18446744073709551615.0)
        return UINT64_MAX;
    if (n >= 0)
        return n == n ? uint64_t(n) : 0;
    return uint64_t(NumberToInt64(n));
}

} // namespace Tivor::LuaDetail
