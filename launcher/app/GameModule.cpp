// The game module in the launcher's process: loading it with its seven entries, handing it the
// game window and the start parameters, driving it frame by frame, passing messages and unloading.
#include "launcher/app/GameModule.h"
#include "launcher/app/LoaderState.h"

#include "Common/Log.h"
#include "Common/StringFormatter.h"
#include "Common/Variable.h"
#include "Platform/Library.h"
#include "Platform/SystemInfo.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/LoaderDownload.h"
#include "launcher/app/UpdateSignature.h"
#include "launcher/core/LauncherIds.h"
#include "launcher/windows/MainWindow.h"

#include <cstdlib>
#include <string>

namespace Tivor {

namespace {

constexpr _dword cLostFocusMessage = 6;

// The thread that loaded the module: the main thread, the only one that may talk to the windows.
_dword gModuleThread = 0;

uintptr_t NativeGameWindow(const LoaderState& loader) {
    return loader.gameWindow != nullptr ? uintptr_t(GetNativeWindowId(loader.gameWindow)) : 0;
}

// The variable read as a hexadecimal number (0 when absent or unreadable).
_qword LoaderVariableValue() {
    String text;
    if (!GetEnvironmentText(cLoaderVariable, text))
        return 0;
    std::string narrow;
    for (_dword i = 0; i < text.Length(); ++i)
        narrow.push_back(text[i] < 0x80 ? char(text[i]) : '?');
    return std::strtoull(narrow.c_str(), nullptr, 16);
}

template <typename T> T Entry(void* module, const char* name) {
    return reinterpret_cast<T>(ModuleSymbol(module, name));
}

bool ResolveEntries(void* module, GameModuleEntries& e) {
    e.create = Entry<TivorCreateFunction>(module, "_TivorCreate");
    e.destroy = Entry<TivorDeleteFunction>(module, "_TivorDelete");
    e.setup = Entry<TivorSetupFunction>(module, "_TivorSetup");
    e.update = Entry<TivorUpdateFunction>(module, "_TivorUpdate");
    e.render = Entry<TivorRenderFunction>(module, "_TivorRender");
    e.message = Entry<TivorMessageFunction>(module, "_TivorMessage");
    e.progress = Entry<TivorProgressFunction>(module, "_TivorProgress");
    return e.create && e.destroy && e.setup && e.update && e.render && e.message;
}

void HandOverParameters(LoaderState& loader) {
    for (const StartParameter& parameter : loader.loaderArgs) {
        if (parameter.name.IsEmpty())
            break;
        loader.entries.setup(parameter.name.Str(), parameter.value.Str());
    }
    if (loaderBlock.ocxContainer != 0)
        loader.entries.setup(u"_ocx_container", Format(u"%.8x", loaderBlock.ocxContainer).Str());
    if (loaderBlock.pluginContainer != 0)
        loader.entries.setup(u"_npr_container", Format(u"%.8x", loaderBlock.pluginContainer).Str());
}

} // namespace

bool LoadGameModule(LoaderState& loader) {
    if (loader.module != nullptr || loader.loaderFile.IsEmpty())
        return false;
    if (LoaderVariableValue() != 0)
        return false; // another loader is active in this process
    SetEnvironmentText(cLoaderVariable, LoaderBlockAddressText());
    // Whatever put the file there, it runs only as the bytes its digest (and signature) vouch for.
    void* module = LoaderFileTrusted(loader) ? LoadModule(loader.loaderFile, false, storedSignatureAccepted) : nullptr;
    GameModuleEntries entries;
    if (module != nullptr && !ResolveEntries(module, entries)) {
        if (entries.destroy != nullptr)
            entries.destroy(NativeGameWindow(loader));
        FreeModule(module);
        module = nullptr;
    }
    if (module == nullptr) {
        // Nothing is loaded, so nothing may claim the block.
        SetEnvironmentText(cLoaderVariable, u"00000000");
        return false;
    }
    loader.module = module;
    loader.entries = entries;
    gModuleThread = ThreadId();
    loader.lastTick = LoaderNow();
    if (loader.entries.create(NativeGameWindow(loader), u"", u"", u"", 1) == 0)
        return true; // still driven, without its start parameters
    HandOverParameters(loader);
    return true;
}

void FreeGameModule(LoaderState& loader) {
    if (loader.module == nullptr)
        return;
    loader.entries.destroy(NativeGameWindow(loader));
    FreeModule(loader.module);
    loader.module = nullptr;
    loader.entries = GameModuleEntries{};
}

void StepGameModule(LoaderState& loader, _dword elapsed) {
    if (loader.module == nullptr)
        return;
    uintptr_t window = NativeGameWindow(loader);
    if (GetFocus() != loader.gameWindow) {
        if (loader.rendering)
            loader.entries.message(window, cLostFocusMessage, 0, 0);
        HWND top = loader.gameWindow != nullptr ? GetAncestor(loader.gameWindow, GA_ROOT) : nullptr;
        LoaderSleepFor(top != nullptr && IsIconic(top) ? 100 : 10);
    }
    if (loader.entries.update(window, elapsed) == 0)
        return;
    if (!loader.rendering) {
        if (loader.gameWindow != nullptr)
            KillTimer(loader.gameWindow, cLoadingTimerId);
        loader.rendering = true;
    }
    loader.entries.render(window);
}

LRESULT PassMessageToGame(const LoaderState& loader, _dword message, WPARAM wParam, LPARAM lParam) {
    if (!loader.rendering || loader.module == nullptr || loader.entries.message == nullptr)
        return 0;
    return LRESULT(loader.entries.message(NativeGameWindow(loader), message, uintptr_t(wParam), intptr_t(lParam)));
}

} // namespace Tivor

// The in-process entry a game module may look up to ask the launcher for a page invocation by
// name (no arguments). Only from the thread that drives the module (the main thread) while a
// module is loaded; 0 otherwise or when there is no main window to ask.
extern "C" __attribute__((visibility("default"))) intptr_t TivorLauncherInvoke(const char16_t* name) {
    using namespace Tivor;
    MainWindow& main = TheMainWindow();
    if (name == nullptr || !main.Exists() || !isGameModuleLoaded() || ThreadId() != gModuleThread)
        return 0;
    Variable result;
    PageInvocation invocation;
    invocation.result = &result;
    return intptr_t(SendMessage(main.Handle(), WM_PAGE_INVOKE, WPARAM(name), LPARAM(&invocation)));
}
