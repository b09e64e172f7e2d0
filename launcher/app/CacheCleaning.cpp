/*
 * Deletes the game's cached files from a folder, by fixed names first and then by application
 * name. cleanGameCache feeds cleanCacheFolder from the launcher record. askCleanCache puts the
 * question and reaches the cleaning either through the message window, whose answer comes later,
 * or through a yes/no box answered on the spot.
 */
#include "Common/Path.h"
#include "Platform/File.h"
#include "launcher/app/CacheCleaning.h"
#include "launcher/app/Dispatch.h"
#include "launcher/core/Launcher.h"
#include "launcher/app/Settings.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

namespace {

struct NamedCache {
    String folder;
    String appName;
};

// Extensions of loaders and cache archives named after the application.
bool IsCacheExtension(StringPtr name) {
    String extension = GetExtension(name);
    return extension.Equals(u"lod", false) || extension.Equals(u"tod", false);
}

// Matches by prefix: for the name abc both abc.tod and abc2.lod go, while abc.txt stays.
void DeleteNamedCache(StringPtr name, void* user, void*) {
    const NamedCache& cache = *static_cast<const NamedCache*>(user);
    if (String(name).StartsWith(cache.appName, false) && IsCacheExtension(name))
        DeleteFile(JoinPath(cache.folder, name));
}

} // namespace

void cleanCacheFolder(StringPtr folder, StringPtr appName, bool keepLoader) {
    if (!keepLoader)
        DeleteFile(JoinPath(folder, u"tivor3d.lod"));
    for (const char16_t* name : {u"tivor3d.tob", u"tivormclient.tmp", u"tivornotifier.exe"})
        DeleteFile(JoinPath(folder, name));
    String app = appName;
    DeleteFile(JoinPath(folder, app + u".toc"));
    DeleteFile(JoinPath(folder, app + u".tod"));
    // Without an application name nothing is named after it (the listing would otherwise take the
    // kept loader and every other loader with it).
    if (app.IsEmpty())
        return;
    // Lives on the stack, which is enough because the walk uses it before this function returns.
    NamedCache cache{String(folder), app};
    WalkFiles(folder, false, DeleteNamedCache, &cache, nullptr);
}

void cleanGameCache() { cleanCacheFolder(dataFolder(), launcher.appName, !launcher.loaderPath.IsEmpty()); }

void askCleanCache() {
    // Nothing is cleaned on this route yet: confirmMessageWindow cleans later because busyState is
    // then cBusyClean.
    if (GetFrameWindow(cFrameMessage) != nullptr) {
        showFrame(cFrameMessage, 0, 0, true, u"", launcher.cleanPromptText, cBusyClean);
        return;
    }
    // The box below keeps dispatching messages, so a second request can arrive while it is open;
    // the state keeps it from asking twice.
    if (launcher.busyState == cBusyClean)
        return;
    launcher.busyState = cBusyClean;
    HWND owner = nullptr;
    if (FrameWindow* start = GetFrameWindow(cFrameStart); start != nullptr)
        owner = start->follower != nullptr ? start->follower : start->Handle();
    if (MessageBox(owner, launcher.cleanPromptText, launcher.cleanPromptTitle, MB_YESNO | MB_ICONQUESTION) == IDYES)
        cleanGameCache();
    launcher.busyState = cBusyNone;
}

} // namespace Tivor
