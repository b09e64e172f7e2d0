#include "launcher/app/PluginInstaller.h"

#include "Common/Digest.h"
#include "Common/Log.h"
#include "Common/Path.h"
#include "Platform/File.h"
#include "Platform/FileReplace.h"
#include "Platform/Process.h"
#include "launcher/app/CommandLine.h"
#include "launcher/app/PluginCheck.h"
#include "launcher/app/UpdateSignature.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MessageLoop.h"

namespace Tivor {

namespace {

bool canCheckInstaller() { return !launcher.pluginDigest.IsEmpty() || !updateKey().IsEmpty(); }

ProcessHandle* gWaited = nullptr;
bool gWaitedEnded = false;

int waitIdle(_dword) {
    gWaitedEnded = gWaited->Wait(0);
    return gWaitedEnded ? 0 : 1;
}

// Keeps the windows alive while the process runs; -1 when something else (a quit) ended the wait,
// which is handed on to the loop it was meant for.
_int waitForExit(ProcessHandle& process) {
    gWaited = &process;
    gWaitedEnded = false;
    FrameWindow* start = GetFrameWindow(cFrameStart);
    if (start != nullptr)
        runMessageLoop(start->Handle(), nullptr, waitIdle, true);
    else
        gWaitedEnded = process.Wait();
    gWaited = nullptr;
    if (!gWaitedEnded) {
        PostQuitMessage(0);
        return -1;
    }
    return process.ExitCode();
}

bool runInstaller() {
    String installer = JoinPath(CurrentDirectory(), cInstallerFile);
    ByteBuffer bytes;
    if (!LoadFile(installer, bytes) || !installerAccepted(bytes)) {
        // Nobody vouches for what is there: it is neither run nor kept to ask again.
        LogTrace(u"[MC] Plugin installer %ls not run", installer.Str());
        DeleteFile(installer);
        return false;
    }
    MakeExecutable(installer);
    ProcessHandle process;
    if (!RunProcess(QuoteArgument(installer) + u" -s", u"", &process))
        return false;
    _int code = waitForExit(process);
    if (code == cInstallerWantsAdministrator) {
        LogTrace(u"[MC] Plugin installer asks for administrator rights");
        ProcessHandle elevated;
        if (!RunElevated(installer, u"-s", false, &elevated))
            return false;
        code = waitForExit(elevated);
    }
    LogTrace(u"[MC] Plugin installer ended with %d", int(code));
    return code == 0;
}

} // namespace

bool installerAccepted(const ByteBuffer& body) {
    if (!canCheckInstaller()) {
        LogTrace(u"[MC] Plugin installer has no digest to check it against");
        return false;
    }
    if (!launcher.pluginDigest.IsEmpty()) {
        String digest = DigestText(BlockDigest(body.Data(), body.Size()));
        if (!digest.Equals(launcher.pluginDigest, false)) {
            LogTrace(u"[MC] Plugin installer md5 %ls mismatch %ls", digest.Str(), launcher.pluginDigest.Str());
            return false;
        }
    }
    return signatureAccepted(launcher.pluginURL, body.Data(), body.Size());
}

void startInstallerDownload() {
    if (launcher.pluginURL.IsEmpty())
        return;
    if (!canCheckInstaller()) {
        LogTrace(u"[MC] Plugin installer %ls not fetched: no digest to check it against", launcher.pluginURL.Str());
        return;
    }
    startPluginDownload(serverSlot, launcher.pluginURL, cInstallerFile, installerAccepted);
}

bool runPluginSetup() {
    if (!launcher.pluginURL.IsEmpty())
        return runInstaller();
    // Every registration lives in the player's own store here, so the launcher needs no rights
    // beyond the player's: an elevated copy would write the administrator's store instead.
    checkAndInstallPlugins();
    return !pluginsMissing();
}

} // namespace Tivor
