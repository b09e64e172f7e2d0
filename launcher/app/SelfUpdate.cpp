#include "launcher/app/SelfUpdate.h"

#include "Common/Digest.h"
#include "Common/Log.h"
#include "Common/Path.h"
#include "Platform/File.h"
#include "Platform/FileContent.h"
#include "Platform/FileReplace.h"
#include "Platform/Http.h"
#include "Platform/Process.h"
#include "Platform/SystemInfo.h"
#include "Platform/Thread.h"
#include "launcher/app/CommandLine.h"
#include "launcher/core/Launcher.h"
#include "launcher/app/Settings.h"
#include "launcher/app/UpdateSignature.h"
#include "launcher/update/TransferLimits.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MessageLoop.h"

namespace Tivor {

namespace {

constexpr int cCopyProgressBar = 0;
constexpr _dword cDigestLength = 32;
constexpr float cCheckEnded = 0.9f;
constexpr float cDownloadStarted = 0.1f;

void setProgress(float value) { SetFrameProgress(cFrameCopyProgress, cCopyProgressBar, value); }

// The remote text names the download's file: anything but hexadecimal digits (either case) could
// lead it out of its folder, and could never match a download's digest anyway.
bool isDigestText(const String& text) {
    if (text.Length() != cDigestLength)
        return false;
    for (_dword i = 0; i < cDigestLength; ++i) {
        char16_t c = text[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// Empty for a file that cannot be read: it never matches a digest (the zero digest of nothing
// would match a published "000...0").
String fileDigestText(StringPtr path) {
    Digest digest;
    if (!TryFileDigest(path, &digest))
        return String();
    return DigestText(digest);
}

// Set by the download loop's idle step once the slot reports the launcher download finished.
bool gDownloadEnded = false;

int downloadIdle(_dword) {
    setProgress(cCheckEnded * AtomicRead(&serverSlot.progress));
    if (!pollAndFinish(serverSlot))
        return 1;
    gDownloadEnded = true;
    return 0;
}

void startDownload(StringPtr target) {
    endTransfer(serverSlot);
    serverSlot.targetFile = target;
    AtomicExchange(&serverSlot.progress, 0.0f);
    serverSlot.stall.Reset();
    serverSlot.received.Reset();
    serverSlot.purpose = cPurposeLauncher;
    LogTrace(u"[MC] Start download mc from %ls", launcher.mcURL.Str());
    serverSlot.transfer = DownloadToMemory(launcher.mcURL, &serverSlot.received, 0, &serverSlot.progress, 0, -1,
                                           nullptr, StringPtr(), programDownloadLimit());
}

// Downloads the new program into target while frame 6 shows the progress; false when the player
// closed the window (or anything else ended the wait) before the download finished.
bool downloadLauncher(StringPtr target) {
    setProgress(cDownloadStarted);
    startDownload(target);
    gDownloadEnded = false;
    FrameWindow* copying = GetFrameWindow(cFrameCopyProgress);
    runMessageLoop(copying->Handle(), webWindowKeyHook, downloadIdle, true);
    // A stalled download counts as ended without its body; nothing may keep running behind us.
    endTransfer(serverSlot);
    serverSlot.received.Reset();
    serverSlot.targetFile = String();
    return gDownloadEnded && exitState != cExitAtOnce;
}

// The downloaded program, checked and started with the switch that makes it copy itself over us.
void handOver(StringPtr target, StringPtr remote) {
    String downloaded = fileDigestText(target);
    if (downloaded != remote) {
        LogTrace(u"[MC] MC download fail, md5 %ls mismatch %ls", downloaded.Str(), String(remote).Str());
        DeleteFile(target);
        return;
    }
    if (!fileSignatureAccepted(launcher.mcURL, target)) {
        LogTrace(u"[MC] MC download fail, signature refused");
        DeleteFile(target);
        return;
    }
    MakeExecutable(target);
    String parameters = handOverParameters(launcher.passArgs, LauncherProgramPath());
    if (!OpenFile(target, parameters, false, true)) {
        // The old program still works: keep it rather than leave the player with nothing.
        LogTrace(u"[MC] Start new mc fail %ls", String(target).Str());
        DeleteFile(target);
        return;
    }
    exitState = cExitAtOnce;
}

} // namespace

String updateTargetPath(StringPtr digest) {
    return JoinPath(PerUserFolder(), launcher.appName + u"[" + digest + u"].exe");
}

String handOverParameters(StringPtr passArgs, StringPtr program) {
    String parameters;
    if (!passArgs.IsEmpty())
        parameters = String(passArgs) + u" ";
    return parameters + u"/copy " + QuoteArgument(program);
}

void runUpdateCheck() {
    if (GetFrameWindow(cFrameCopyProgress) == nullptr)
        return;
    if (!launcher.channelURL.IsEmpty())
        report(launcher.channelURL);
    if (ReadLocalSwitches().noAutoUpgrade) {
        LogTrace(u"[MC] Upgrade disabled by local config");
        setProgress(cCheckEnded);
        return;
    }
    // A program the player may not replace (a system package's) is updated by its package; a
    // download could never be copied over it.
    String program = LauncherProgramPath();
    if (!PlayerMayReplace(program)) {
        LogTrace(u"[MC] %ls cannot be replaced by this user, updates come from its package", program.Str());
        setProgress(cCheckEnded);
        return;
    }
    String remote = launcher.mcDigestURL.IsEmpty() ? String() : fetchText(launcher.mcDigestURL);
    if (!isDigestText(remote)) {
        LogTrace(u"[MC] Get mc md5 fail %ls", remote.Str());
        setProgress(cCheckEnded);
        return;
    }
    String local = fileDigestText(LauncherProgramPath());
    LogTrace(u"[MC] Local mc md5 %ls, remote mc md5 %ls", local.Str(), remote.Str());
    if (local == remote) {
        setProgress(cCheckEnded);
        return;
    }
    String target = updateTargetPath(remote);
    if (!downloadLauncher(target)) {
        setProgress(cCheckEnded);
        DeleteFile(target);
        return;
    }
    handOver(target, remote);
    setProgress(cCheckEnded);
}

void installCopy() {
    String program = LauncherProgramPath();
    String target = JoinPath(CurrentDirectory(), GetFileName(program));
    if (program.IsEmpty() || target == program || CompareFiles(program, target))
        return;
    if (ReplaceFileWithCopy(program, target))
        createDesktopShortcut(launcher.title, target);
}

} // namespace Tivor
