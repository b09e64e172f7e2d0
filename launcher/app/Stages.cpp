#include "launcher/app/Stages.h"

#include "Common/Log.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/Launcher.h"
#include "launcher/app/MainWindow.h"
#include "launcher/app/MissingFeature.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MessageLoop.h"
#include "launcher/windows/TrayIcon.h"

namespace Tivor {

namespace {

unsigned gLoops = 0;

int RunLoop(HWND window, MessageIdleFunction idle) {
    ++gLoops;
    return runMessageLoop(window, webWindowKeyHook, idle, true);
}

} // namespace

unsigned StageLoopCount() { return gLoops; }
void ResetStageLoopCount() { gLoops = 0; }

bool createMainWindow() {
    MainWindow& main = TheMainWindow();
    if (main.Exists())
        return true;
    int x = (GetSystemMetrics(SM_CXSCREEN) - launcher.width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - launcher.height) / 2;
    if (!main.Create(x, y, launcher.title, launcher.width, launcher.height, launcher.windowFlags)) {
        LogTrace(u"[MC] Create main window fail");
        return false;
    }
    SetWindowIcon(main.Handle(), cProgramIconResource);
    for (const ClassicMenuEntry& entry : launcher.classicMenus)
        main.AddClassicMenu(entry.id, entry.caption, entry.url, entry.bitmap, entry.right);
    launcher.classicMenus.Clear(true);
    addTrayIcon(main.Handle(), cTrayIconId, launcher.title, cTrayCallbackMessage, cProgramIconResource);
    if (launcher.bossKeyEnabled)
        registerBossKey(main.Handle(), cBossKeyId, _word(launcher.bossKey));
    return true;
}

void runGamePageStage() {
    LogTrace(u"[MC] Show web window");
    MainWindow& main = TheMainWindow();
    if (!main.Exists()) {
        if (!createMainWindow())
            return;
        showMainPage(-1, u"", true);
        LogTrace(u"[MC] Show page at: %ls", launcher.gameURL.Str());
        switchLocation(launcher.gameURL, false);
    }
    main.window.Show(true);
    RunLoop(main.Handle(), gameParameterIdle);
}

void runStartPageStage() {
    LogTrace(u"[MC] Show frame window, %d, %d", int(stage.switching), int(stage.refreshing));
    FrameWindow* frame = GetFrameWindow(cFrameStart);
    MainWindow& main = TheMainWindow();
    if (!stage.switching) {
        if (frame == nullptr)
            return;
        stage.frameShown = true;
        frame->window.Show(true);
        if (main.Exists())
            main.window.Show(false);
        frame->window.Focus(true);
        if (!stage.refreshing)
            RunLoop(frame->Handle(), nullptr);
        if (!stage.switching && !stage.refreshing) {
            LogTrace(u"[MC] Show frame window return, %d, %d", 0, 0);
            return;
        }
    }
    if (!createMainWindow())
        return;
    LogTrace(u"[MC] No game window, continue loop main window.");
    RunLoop(main.Handle(), gameParameterIdle);
}

void runGameStage() {
    LogTrace(u"[MC] Show game window, game stage %d, mc type %d", stage.gameStage, launcher.mcType);
    if (stage.gameStage != 2 && launcher.mcType != cMcLoader)
        return;
    ReportMissingFeature(u"game stage", u"runGameStage");
}

} // namespace Tivor
