/*
 * Runs one pass of the game stage, loading the module before the frame step so that one whose
 * download has just completed is already updated in the same pass.
 */
#include "launcher/app/GameIdle.h"

#include "launcher/app/GameLoader.h"
#include "launcher/app/ServerData.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindow.h"

namespace Tivor {

int gameStageIdle(_dword) {
    if (!isGameModuleLoaded())
        loadModuleWhenReady();
    gameFrameStep();
    if (!launcher.infoServer.urlTemplate.IsEmpty() || !launcher.pluginURL.IsEmpty())
        serverDataStep(TickCount());
    TheMainWindow().FlashStep();
    stage.refreshing = false;
    gameParameterIdle(0);
    return 1;
}

} // namespace Tivor
