// Random bytes given to RunBuffer: load errors, runtime errors and odd chunks must never crash.
#include "Script/IScriptManager.h"
#include "Common/Log.h"

#include <lua.hpp>

#include <cstdint>

using namespace Tivor;

static void Quiet(const char16_t*, void*, _dword) {}

// Ends scripts that run too long (a random "while 1 do end" is valid Lua).
static void Budget(lua_State* L, lua_Debug*) { luaL_error(L, "instruction budget exhausted"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (SetLogSinks(Quiet, nullptr, Quiet, nullptr), true);
    (void)once;
    // A fresh manager each time, so that no input depends on what an earlier one left behind.
    IScriptManager* manager = CreateScriptManager();
    lua_sethook(manager->GetLuaState(), Budget, LUA_MASKCOUNT, 1000000);
    manager->RunBuffer(data, _dword(size), u"fuzz", ResultConvert);
    delete manager;
    return 0;
}
