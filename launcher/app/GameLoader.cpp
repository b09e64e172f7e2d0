#include "launcher/app/GameLoader.h"
#include "launcher/app/GameModule.h"
#include "launcher/app/LoaderDownload.h"
#include "launcher/app/LoaderState.h"
#include "launcher/app/LoadingScreen.h"

#include "Common/Compression.h"
#include "Common/Log.h"
#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Platform/Http.h"
#include "Platform/Resource.h"
#include "Platform/SystemInfo.h"
#include "launcher/core/Launcher.h"
#include "launcher/app/Settings.h"
#include "launcher/core/LauncherIds.h"

namespace Tivor {

namespace {

constexpr _dword cLoadingTimerMs = 100;

// The embedded loader, decompressed when packed, written to target; false when absent or unwritable.
enum class WriteResult { Missing, Written, Failed };
WriteResult WriteEmbeddedLoader(StringPtr name, StringPtr target) {
    ByteBuffer bytes;
    if (!LoadResourceData(name, bytes))
        return WriteResult::Missing;
    if (IsCompressed(bytes.Data(), bytes.Size()) && !Decompress(bytes))
        return WriteResult::Failed;
    if (!SaveFile(target, bytes)) {
        LogTrace(u"[MC] Failed to create loader file %ls", String(target).Str());
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

_dword NativeId(HWND window) { return window != nullptr ? _dword(GetNativeWindowId(window)) : 0; }

} // namespace

void setLoader(StringPtr name, bool force) {
    if (name.IsEmpty())
        return;
    String folder = dataFolder();
    if (launcher.useCurrentPath) {
        if (!DirectoryExists(u"data"))
            CreateDirectory(u"data");
        folder = JoinPath(folder, u"data");
    }
    String target = JoinPath(folder, GetFileName(name));
    if (FileExists(target) && !force)
        return;
    if (WriteEmbeddedLoader(name, target) == WriteResult::Written)
        launcher.loaderPath = target;
}

void startLoader(StringPtr name, const StringPtr* extras, int count) {
    if (name.IsEmpty())
        return;
    launcher.mcType = cMcLoader;
    String target = JoinPath(dataFolder(), GetFileName(name));
    WriteEmbeddedLoader(name, target);
    launcher.loaderPath = target;
    launcher.loaderArguments.Clear();
    for (int i = 0; i < count; ++i)
        if (!extras[i].IsEmpty())
            launcher.loaderArguments.Append(String(extras[i]));
}

bool isGameModuleLoaded() { return loader.module != nullptr; }

void startLoaderOnWindow(HWND gameWindow) {
    loader.gameWindow = gameWindow;
    loaderBlock.gameWindow = NativeId(gameWindow);
    loaderBlock.topWindow = NativeId(gameWindow != nullptr ? GetAncestor(gameWindow, GA_ROOT) : nullptr);
    LoadLoadingPicture();
    if (gameWindow != nullptr)
        loader.timerRunning = SetTimer(gameWindow, cLoadingTimerId, cLoadingTimerMs) != 0;
    if (loader.module == nullptr && LoaderFileReady())
        LoadGameModule();
}

void loadModuleWhenReady() {
    if (loader.module == nullptr && LoaderDownloadReady())
        LoadGameModule();
}

void gameFrameStep() {
    _dword now = LoaderNow();
    _dword elapsed = now - loader.lastTick;
    loader.lastTick = now;
    StepGameModule(elapsed);
    if (!loader.rendering)
        PaintLoadingScreen(loader.gameWindow, elapsed);
}

void unloadLoader() {
    FreeGameModule();
    String value;
    if (GetEnvironmentText(cLoaderVariable, value) && !value.IsEmpty() && value.Equals(LoaderBlockAddressText(), false))
        SetEnvironmentText(cLoaderVariable, u"00000000");
    FreeLoadingPicture();
    if (loader.timerRunning && loader.gameWindow != nullptr && IsWindow(loader.gameWindow))
        KillTimer(loader.gameWindow, cLoadingTimerId);
    // The transfer goes before the context it runs on.
    StopLoaderDownload();
    FinishWebContext(loader.webContext);
    loader.webContext = nullptr;
    if (loader.deleteOnUnload)
        DeleteFile(loader.loaderFile);
    ResetLoaderState();
}

LRESULT offerToGame(HWND, _dword message, WPARAM wParam, LPARAM lParam) {
    return PassMessageToGame(message, wParam, lParam);
}

} // namespace Tivor
