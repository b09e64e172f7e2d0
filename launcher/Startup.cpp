#include "launcher/Startup.h"

#include "Common/Log.h"
#include "Common/Path.h"
#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"
#include "Platform/AppFolders.h"
#include "Platform/CloseRequest.h"
#include "Platform/Debugger.h"
#include "Platform/File.h"
#include "Platform/LogFiles.h"
#include "Platform/FileReplace.h"
#include "Platform/Process.h"
#include "Platform/Resource.h"
#include "Platform/Window/BrowserHost.h"
#include "Platform/SystemInfo.h"
#include "Script/IScriptManager.h"
#include "launcher/app/CacheMigration.h"
#include "launcher/app/CommandLine.h"
#include "launcher/app/DataFolderMove.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/HallProgram.h"
#include "launcher/core/Launcher.h"
#include "launcher/core/LauncherTexts.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/PluginCheck.h"
#include "launcher/app/SelfUpdate.h"
#include "launcher/app/Settings.h"
#include "launcher/app/Stages.h"
#include "launcher/update/ServerInfo.h"
#include "launcher/script/LauncherButton.h"
#include "launcher/script/LauncherObject.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MessageLoop.h"
#include "launcher/windows/TrayIcon.h"

#include <cstdio>
#include <cstdlib>

namespace Tivor {

namespace {

constexpr _dword cCommandLineBuffer = 1024;
constexpr _dword cOneShotMilliseconds = 3000;
const char16_t cScriptName[] = u"launcher.lua";
// The copy-progress window's bar.
constexpr int cCopyProgressBar = 0;
constexpr _dword cCopyProgressEndMs = 50; // how long the copy window shows its full bar

IScriptManager* gScripts = nullptr;

void ReleaseScriptManager() {
    if (gScripts == nullptr)
        return;
    gScripts->Shutdown();
    delete gScripts;
    gScripts = nullptr;
}

void PumpMessages() {
    Message message;
    while (PeekMessage(message, nullptr, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // A quit meant for a loop further out: keep it for that loop.
            PostQuitMessage(int(message.wParam));
            return;
        }
        TranslateMessage(message);
        DispatchMessage(message);
    }
}

// Runs launcher.lua: the embedded resource, else the file in the current directory.
void RunLauncherScript() {
    const _byte* data = nullptr;
    _dword size = 0;
    ByteBuffer file;
    if (!FindResourceData(cScriptName, &data, &size)) {
        if (!LoadFile(cScriptName, file) || file.Size() == 0)
            return;
        data = file.Data();
        size = file.Size();
    }
    // The script is UTF-8 with a byte-order mark; the chunk starts after it.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        size -= 3;
    }
    gScripts->RunBuffer(data, size, cScriptName, ResultDiscard);
}

// Copy mode: this program's bytes to copyPath, then start the copy to delete this one.
void RunCopyMode() {
    String program = LauncherProgramPath();
    if (program.IsEmpty() || launcher.copyPath.IsEmpty() || CompareFiles(program, launcher.copyPath))
        return;
    _dword start = TickCount();
    for (;;) {
        // Written beside the target and renamed over it: a crash leaves the old program or the
        // new one, never a part of either.
        if (ReplaceFileWithCopy(program, launcher.copyPath)) {
            // The copy is started by its path rather than from a command line's first word, which
            // could not carry every path; its arguments are quoted so that the path round-trips.
            String parameters = Format(u"%ls /delete %ls", launcher.passArgs.Str(), QuoteArgument(program).Str());
            if (OpenFile(launcher.copyPath, parameters, false, true))
                exitState = cExitAtOnce;
            else
                LogTrace(u"[MC] Start copied mc fail %ls", launcher.copyPath.Str());
            return;
        }
        if (TickCount() - start >= cOneShotMilliseconds)
            return;
        PumpMessages();
        Sleep(20);
    }
}

// Delete mode: remove copyPath, trying again for a while while the old program still runs.
void RunDeleteMode() {
    if (launcher.copyPath.IsEmpty())
        return;
    _dword start = TickCount();
    while (FileExists(launcher.copyPath)) {
        DeleteFile(launcher.copyPath);
        if (!FileExists(launcher.copyPath) || TickCount() - start >= cOneShotMilliseconds)
            return;
        PumpMessages();
        Sleep(20);
    }
}

void EnterDataFolder() {
    // From here on the per-user stores (registry, browser data) carry the script's application name.
    SetApplicationFolderName(launcher.appName);
    if (launcher.useCurrentPath) {
        if (!DirectoryExists(u"data"))
            CreateDirectory(u"data");
        SetHidden(u"data", true);
        SetCurrentDirectory(u"data");
        return;
    }
    MoveLegacyDataFolder();
    String record = InstallRecordPath();
    String current = CurrentDirectory();
    String lowered = current;
    lowered.Lowercase();
    if (!FileExists(record) && DirectoryExists(u"data") && lowered.Search(u"windows") < 0 &&
        lowered.Search(u"program") < 0)
        WriteInstallRecord(record, JoinPath(current, u"data"));
    String folder = dataFolder();
    CreateDirectory(folder);
    SetCurrentDirectory(folder);
}

void SwitchLoggingOn() {
    LocalSwitches switches = ReadLocalSwitches();
    if (!switches.log || DebuggerAttached())
        return;
    String debug;
    if (GetEnvironmentText(u"[TIVOR-DEBUG]", debug) && debug == u"YES")
        UseStandardOutput();
    else
        OpenLogFiles(Format(u"mc%d", int(ProcessId())));
}

int MigrationIdle(_dword) { return isMigrationDone() ? 0 : 1; }

HWND HookMainWindow() {
    MainWindow& main = TheMainWindow();
    return main.Exists() ? main.Handle() : nullptr;
}
const char16_t* HookTitle() { return launcher.title.Str(); }

void InstallHooks() {
    frameMessageFilter = launcherFrameFilter;
    frameButtonClicked = OnFrameButtonClicked;
    MainWindow& main = TheMainWindow();
    main.messageHook = mainWindowMessageHandler;
    main.commandHandler = commandHandler;
    hideRestoreHooks.mainWindow = HookMainWindow;
    hideRestoreHooks.hideIMWindow = hideIMWindow;
    hideRestoreHooks.restoreIMWindow = restoreIMWindow;
    hideRestoreHooks.destroyPopup = destroyPopup;
    hideRestoreHooks.title = HookTitle;
    setCookieSource(BrowserCookieLookup, nullptr);
}

void RemoveHooks() {
    frameMessageFilter = nullptr;
    frameButtonClicked = nullptr;
    MainWindow& main = TheMainWindow();
    main.messageHook = nullptr;
    main.commandHandler = nullptr;
    hideRestoreHooks = HideRestoreHooks();
    setCookieSource(nullptr, nullptr);
}

// The script asked to abort: everything start-up made so far goes.
void ReleaseAfterAbort() {
    DestroyAllLauncherFrames();
    ReleaseScriptManager();
    RemoveHooks();
    StopWatchingCloseRequests();
}

// The program's copy in the data folder, the boss key, and with start pages the start frame, its
// page and the hall program's download.
void InstallAndOpenStartPage() {
    installCopy();
    loadBossKey();
    if (launcher.mcType != cMcWebPages)
        return;
    if (FrameWindow* frame = GetFrameWindow(cFrameStart); frame != nullptr) {
        SetWindowIcon(frame->Handle(), cProgramIconResource);
        frame->window.SetCaption(launcher.title);
    }
    loadStartPage(launcher.startPageURL);
    startHallProgramDownload();
}

// The copy-progress window shows the end of the start briefly, then goes.
void CloseCopyProgress() {
    if (GetFrameWindow(cFrameCopyProgress) == nullptr)
        return;
    SetFrameProgress(cFrameCopyProgress, cCopyProgressBar, 1.0f);
    // While the full bar shows, the start frame's pixels are made for its first paint.
    _dword start = TickCount();
    FrameWindow* frame = GetFrameWindow(cFrameStart);
    if (frame != nullptr && launcher.mcType == cMcWebPages) {
        Rect r = frame->window.WindowRect();
        PreparePixels(r.Width(), r.Height());
    }
    _dword spent = TickCount() - start;
    Sleep(spent < cCopyProgressEndMs ? cCopyProgressEndMs - spent : 0);
    DestroyLauncherFrame(cFrameCopyProgress);
}

} // namespace

StartupResult StartLauncher(const char* commandLine) {
    SetDebugBreak(BreakIntoDebugger);
    // Command line, program name, start folder.
    char16_t buffer[cCommandLineBuffer];
    buffer[0] = 0;
    AnsiToWide(commandLine != nullptr ? commandLine : "", -1, buffer, cCommandLineBuffer);
    launcher.cmd = buffer;
    launcher.exeName = GetFileName(LauncherProgramPath());
    startDirectory = CurrentDirectory();

    // The game plug-ins, before any window.
    checkAndInstallPlugins();

    // The main-window object, the script manager and the script classes.
    launcher.mainWindow = &TheMainWindow();
    gScripts = CreateScriptManager();
    if (gScripts != nullptr) {
        RegisterLauncherScript(gScripts);
        gScripts->Startup();
    }

    // What modules loaded into the process and child processes see.
    SetEnvironmentNumber(u"[MICRO-CLIENT]", 1);
    SetEnvironmentNumber(u"[TIVOR-3D]", 0);

    // The hidden start frame and the hooks.
    InstallHooks();
    CreateFrameWindow(cFrameStart, launcher.title, 0, 0, 800, 600, cFrameLayered);
    WatchCloseRequests();
    if (FrameWindow* frame = GetFrameWindow(cFrameStart); frame != nullptr)
        SetTimer(frame->Handle(), cCloseRequestTimer, 200);

    // The script decides.
    if (gScripts != nullptr)
        RunLauncherScript();

    if (launcher.abortRequested) {
        ReleaseAfterAbort();
        return StartupResult::Aborted;
    }

    // The copy-progress window.
    if (FrameWindow* copying = GetFrameWindow(cFrameCopyProgress); copying != nullptr) {
        copying->window.Show(true);
        if (launcher.copyMode == cCopyLauncher)
            SetFrameProgress(cFrameCopyProgress, cCopyProgressBar, 0.95f);
        else if (launcher.copyMode == cCopyDelete)
            SetFrameProgress(cFrameCopyProgress, cCopyProgressBar, 0.99f);
    }

    // Start at log-on.
    if (launcher.appAutoStart)
        SetRunAtLogon(LauncherProgramPath(), launcher.title);

    // The data folder and the logging switch.
    EnterDataFolder();
    SwitchLoggingOn();

    // One-shot modes, or the update check.
    if (launcher.copyMode == cCopyLauncher)
        RunCopyMode();
    else if (launcher.copyMode == cCopyDelete)
        RunDeleteMode();
    else
        runUpdateCheck();
    if (exitState != cExitRunning)
        return StartupResult::Shutdown;

    // The migration, while the copy window shows.
    if (FrameWindow* copying = GetFrameWindow(cFrameCopyProgress); copying != nullptr) {
        startDataMigration();
        runMessageLoop(copying->Handle(), nullptr, MigrationIdle, true);
        finishDataMigration();
    }

    InstallAndOpenStartPage();
    CloseCopyProgress();
    return exitState == cExitRunning ? StartupResult::Run : StartupResult::Shutdown;
}

void RunStageLoop() {
    for (;;) {
        unsigned loopsBefore = StageLoopCount();
        switch (launcher.mcType) {
        case cMcGamePage:
            runGamePageStage();
            break;
        case cMcWebPages:
            runStartPageStage();
            break;
        case cMcLoader:
            runLoaderStage();
            break;
        default:
            break;
        }
        runGameStage();

        // Ready for the next pass.
        stage.gameStage = 0;
        stage.switching = false;
        stage.loginDone = false;
        forgetLastStartPageAddress();
        endTransfer(serverSlot);
        destroyIMWindow();
        destroyPopup();
        unloadLoader();
        resetGameParameterTimer();
        if (stage.gameWindow != nullptr) {
            DestroyWindow(stage.gameWindow);
            stage.gameWindow = nullptr;
        }
        if (launcher.mcType == cMcWebPages && GetFrameWindow(cFrameStart) != nullptr)
            returnStartPageToFrame();
        for (int id = 0; id < cFrameWindowCount; ++id)
            if (FrameWindow* frame = GetFrameWindow(id); frame != nullptr)
                frame->window.Show(false);
        MainWindow& main = TheMainWindow();
        if (launcher.mcType == cMcWebPages && main.Exists())
            main.window.Show(false);
        main.ResetItem(cKindIM, cIMWindowTitle);
        main.ResetItem(cKindUser, u"");
        main.ResetItem(cKindDropDown, u"");
        main.ResetItem(cKindServerInfo, u"");
        if (exitState != cExitRunning)
            break;
        // A pass that showed nothing would only repeat itself.
        if (StageLoopCount() == loopsBefore) {
            LogTrace(u"[MC] Nothing to show, leaving");
            exitState = cExitAtOnce;
            break;
        }
    }
}

int ShutdownLauncher() {
    MainWindow& main = TheMainWindow();
    if (main.Exists()) {
        removeTrayIcon(main.Handle(), cTrayIconId);
        unregisterBossKey(main.Handle(), cBossKeyId);
        main.Destroy();
    }
    if (stage.gamePage != nullptr)
        closeGamePage();
    closeWebWindows();
    if ((!checkNpapi() || !checkActiveX()) && exitState == cExitConfirmed &&
        GetFrameWindow(cFramePluginPrompt) != nullptr) {
        GetFrameWindow(cFramePluginPrompt)->window.Show(true);
        if (FrameWindow* frame = GetFrameWindow(cFrameStart); frame != nullptr)
            runMessageLoop(frame->Handle(), nullptr, nullptr, true);
    }
    // The frames refer to script buttons: they go before the script manager.
    if (FrameWindow* frame = GetFrameWindow(cFrameStart); frame != nullptr)
        KillTimer(frame->Handle(), cCloseRequestTimer);
    DestroyAllLauncherFrames();
    destroyIMWindow();
    destroyPopup();
    endTransfer(serverSlot);
    endTransfer(hallSlot);
    main.DestroyMenus();
    ReleaseScriptManager();
    RemoveHooks();
    StopWatchingCloseRequests();
    return 0;
}

void ResetLauncher() {
    TheMainWindow().Reset();
    ResetLauncherRecord();
    SetApplicationFolderName(u"");
}

int RunLauncher(int argc, char** argv) {
    if (!InitializeWindowing()) {
        std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "tivor-launcher", WindowingFailure().c_str());
        return 1;
    }
    std::string line = JoinCommandLine(argc, argv);
    StartupResult result = StartLauncher(line.c_str());
    if (result == StartupResult::Aborted)
        return 1;
    if (result == StartupResult::Run)
        RunStageLoop();
    return ShutdownLauncher();
}

} // namespace Tivor
