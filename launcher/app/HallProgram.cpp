/*
 * Downloads and launches the hall program, with a filled launcher.auxDownloadURL marking the job
 * as pending; clearing it before the launch makes later polls return early.
 */
#include "launcher/app/HallProgram.h"

#include "Common/Path.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "launcher/app/CommandLine.h"
#include "launcher/core/Launcher.h"

namespace Tivor {

namespace {

const char16_t cHallProgram[] = u"hall.exe";

} // namespace

void startHallProgramDownload() {
    if (!launcher.auxDownloadURL.IsEmpty())
        startHallDownload(hallSlot, launcher.auxDownloadURL, cHallProgram);
}

void runHallProgramWhenDownloaded() {
    if (launcher.auxDownloadURL.IsEmpty() || !pollHall(hallSlot))
        return;
    launcher.auxDownloadURL = String();
    // Only the path is quoted; auxDownloadArgs is appended as it stands, so it can hold several
    // arguments.
    String command = QuoteArgument(JoinPath(CurrentDirectory(), cHallProgram)) + u" " + launcher.auxDownloadArgs;
    RunProcess(command, u"");
}

} // namespace Tivor
