/*
 * Defines the process-wide state that the rest of the launcher shares and can put it back to its
 * start values.
 */
#include "launcher/core/Launcher.h"

#include "Platform/File.h"

namespace Tivor {

Launcher launcher;
StageState stage;
int exitState = cExitRunning;
String startDirectory;
DownloadSlot serverSlot;
HallSlot hallSlot;

void ResetLauncherRecord() {
    launcher = Launcher();
    stage = StageState();
    exitState = cExitRunning;
    startDirectory = String();
    // The slots are cleared field by field, not assigned anew. Each transfer is ended before its
    // fields are emptied, so the reset does not clear them under a running transfer.
    endTransfer(serverSlot);
    serverSlot.progress = 0;
    serverSlot.received.Reset();
    serverSlot.targetFile = String();
    serverSlot.purpose = cPurposeNone;
    serverSlot.status = String();
    serverSlot.userText = String();
    serverSlot.imFlag = String();
    serverSlot.imText = String();
    serverSlot.currentServer = String();
    serverSlot.userText2 = String();
    serverSlot.serverNames.Clear();
    serverSlot.serverAddresses.Clear();
    endTransfer(hallSlot);
    hallSlot.progress = 0;
    hallSlot.targetFile = String();
}

String LauncherProgramPath() { return ProgramPath(); }

} // namespace Tivor
