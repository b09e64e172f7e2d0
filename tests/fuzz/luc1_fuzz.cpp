// Random bytes after the "LUC1" magic: the configuration loader must refuse or load, never crash.
#include "Script/IScriptManager.h"
#include "Common/Log.h"

#include <cstdint>
#include <string>

using namespace Tivor;

static void Quiet(const char16_t*, void*, _dword) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (SetLogSinks(Quiet, nullptr, Quiet, nullptr), true);
    (void)once;
    // A fresh manager each time: loaded trees live as long as their manager.
    IScriptManager* manager = CreateScriptManager();
    manager->RunString(u"local host = {} setmetatable(_G, {host, __index = host})\n"
                       u"__luaconf = { box = function(root) return { root = root } end }",
                       u"module", ResultDiscard);
    std::string buffer("LUC1");
    buffer.append(reinterpret_cast<const char*>(data), size);
    manager->RunBuffer(buffer.data(), _dword(buffer.size()), u"fuzz", ResultDiscard);
    delete manager;
    return 0;
}
