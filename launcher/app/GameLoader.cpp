/*
 * Takes the game module from the embedded resource or a download to a running frame loop and out
 * again. setLoader or startLoader writes the resource and notes its path and digest, and
 * runLoaderStage makes that file the source. startLoaderOnWindow loads it, or leaves a download
 * for loadModuleWhenReady to finish, and gameFrameStep drives the module until unloadLoader takes
 * everything down. The steps share one LoaderState and the loaderBlock whose address is published
 * in an environment variable.
 */
#include "launcher/app/GameLoader.h"
#include "launcher/app/GameModule.h"
#include "launcher/app/LoaderDownload.h"
#include "launcher/app/LoaderParameters.h"
#include "launcher/app/LoaderState.h"
#include "launcher/app/LoadingScreen.h"

#include "Common/Compression.h"
#include "Common/Digest.h"
#include "Common/Log.h"
#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Platform/Http.h"
#include "Platform/Resource.h"
#include "Platform/SystemInfo.h"
#include "launcher/app/CacheFolder.h"
#include "launcher/app/Settings.h"
#include "launcher/app/Stages.h"
#include "launcher/core/Launcher.h"
#include "launcher/core/LauncherIds.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/MainWindow.h"

namespace Tivor {

namespace {

constexpr _dword cLoadingTimerMs = 100;

// The embedded loader, decompressed when packed, written to target; false when absent or unwritable.
// The digest of its bytes is what the file must still have when it is loaded.
enum class WriteResult { Missing, Written, Failed };
WriteResult WriteEmbeddedLoader(StringPtr name, StringPtr target, String& digest) {
    ByteBuffer bytes;
    digest = String();
    if (!LoadResourceData(name, bytes))
        return WriteResult::Missing;
    // Unpacked in place, so the digest below covers the plain bytes that land in the file; a
    // resource that is not packed passes through unchanged.
    if (IsCompressed(bytes.Data(), bytes.Size()) && !Decompress(bytes))
        return WriteResult::Failed;
    digest = DigestText(BlockDigest(bytes.Data(), bytes.Size()));
    if (!SaveFile(target, bytes)) {
        LogTrace(u"[MC] Failed to create loader file %ls", String(target).Str());
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

// The window ids in loaderBlock are kept as _dword values, with 0 for no window.
_dword NativeId(HWND window) { return window != nullptr ? _dword(GetNativeWindowId(window)) : 0; }

LoaderState loader;

} // namespace

LoaderState& gameLoaderState() { return loader; }

void ResetLoaderState() {
    loaderBlock = LoaderBlock{};
    loader.Reset();
}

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
    // Kept local so that loaderPath and loaderDigest change together, and only after a successful
    // write; a failed one can leave a digest here without a file.
    String digest;
    if (WriteEmbeddedLoader(name, target, digest) == WriteResult::Written) {
        launcher.loaderPath = target;
        launcher.loaderDigest = digest;
    }
}

void startLoader(StringPtr name, const StringPtr* extras, int count) {
    if (name.IsEmpty())
        return;
    launcher.mcType = cMcLoader;
    String target = JoinPath(dataFolder(), GetFileName(name));
    // Without the carried loader there is no digest, and the file found there is not loaded.
    WriteEmbeddedLoader(name, target, launcher.loaderDigest);
    launcher.loaderPath = target;
    launcher.loaderArguments.Clear();
    for (int i = 0; i < count; ++i)
        if (!extras[i].IsEmpty())
            launcher.loaderArguments.Append(String(extras[i]));
}

void resetGameParameterTimer() {
    loader.parameterTimerRunning = false;
    loader.parameterCheckSince = 0;
}

void runLoaderStage() {
    if (!createMainWindow())
        return;
    TheMainWindow().window.Show(true);
    loaderBlock.resourceModule = 0;
    loader.source = LoaderSource::LocalFile(launcher.loaderPath, launcher.loaderDigest);
    ChooseCacheFolder(loader, launcher.useCurrentPath ? StringPtr() : StringPtr(launcher.appName), launcher.appSize, false);
    for (const String& extra : launcher.loaderArguments)
        AddStartParameter(loader, u"", extra);
}

int gameParameterIdle(_dword) {
    if (stage.gameStage == 1)
        ReadGameParameters(loader, startPageHost(), matchesFrameURL);
    return 1;
}

bool isGameModuleLoaded() { return loader.module != nullptr; }

void startLoaderOnWindow(HWND gameWindow) {
    loader.gameWindow = gameWindow;
    loaderBlock.gameWindow = NativeId(gameWindow);
    loaderBlock.topWindow = NativeId(gameWindow != nullptr ? GetAncestor(gameWindow, GA_ROOT) : nullptr);
    LoadLoadingPicture(loader);
    if (gameWindow != nullptr)
        loader.timerRunning = SetTimer(gameWindow, cLoadingTimerId, cLoadingTimerMs) != 0;
    // When the file is not ready, LoaderFileReady may have started a download, which
    // loadModuleWhenReady then polls from the idle function.
    if (loader.module == nullptr && LoaderFileReady(loader))
        LoadGameModule(loader);
}

void loadModuleWhenReady() {
    if (loader.module == nullptr && LoaderDownloadReady(loader))
        LoadGameModule(loader);
}

void gameFrameStep() {
    _dword now = LoaderNow();
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x00000010 it
    // gives 32.
    _dword elapsed = now - loader.lastTick;
    loader.lastTick = now;
    StepGameModule(loader, elapsed);
    // Tested after the step, because the first update that asks for a render sets rendering, and
    // the loading screen must not be painted over that frame.
    if (!loader.rendering)
        PaintLoadingScreen(loader, loader.gameWindow, elapsed);
}

void unloadLoader() {
    // The module goes first: its destroy entry is still handed the game window, and its file is
    // out of use before it may be deleted below.
    FreeGameModule(loader);
    String value;
    // Zeroed only while it still names this launcher's block. LoadGameModule refuses to load while
    // the variable is nonzero, so a leftover address would block the next start.
    if (GetEnvironmentText(cLoaderVariable, value) && !value.IsEmpty() && value.Equals(LoaderBlockAddressText(), false))
        SetEnvironmentText(cLoaderVariable, u"00000000");
    FreeLoadingPicture(loader);
    if (loader.timerRunning && loader.gameWindow != nullptr && IsWindow(loader.gameWindow))
        KillTimer(loader.gameWindow, cLoadingTimerId);
    // The transfer goes before the context it runs on.
    StopLoaderDownload(loader);
    FinishWebContext(loader.webContext);
    loader.webContext = nullptr;
    // Set when the module had to be stored under a temporary name because the file at the usual
    // one could not be deleted.
    if (loader.deleteOnUnload) {
        DeleteFile(loader.loaderFile);
        DeleteFile(loader.loaderFile + u".sig");
    }
    ResetLoaderState();
}

LRESULT offerToGame(HWND, _dword message, WPARAM wParam, LPARAM lParam) {
    // The result stays 0 until the module's first render, even when it is already loaded.
    return PassMessageToGame(loader, message, wParam, lParam);
}

} // namespace Tivor
