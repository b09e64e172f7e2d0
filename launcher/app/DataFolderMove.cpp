/*
 * Moves an application's data from the old visible folder to the per-user one.
 * MoveLegacyDataFolder works out both places, moves the content, then corrects what still points
 * at the old place: the install record and the desktop shortcut. The old parent folder is removed
 * last, after a complete move.
 */
#include "launcher/app/DataFolderMove.h"

#include "Common/Log.h"
#include "Common/Path.h"
#include "Platform/AppFolders.h"
#include "Platform/File.h"
#include "Platform/FolderMove.h"
#include "Platform/SystemInfo.h"
#include "launcher/app/Settings.h"
#include "launcher/core/Launcher.h"

namespace Tivor {

namespace {

// The added slash keeps /a/bc from counting as inside /a/b.
bool Inside(const String& path, const String& folder) {
    return path == folder || path.StartsWith(folder + u"/");
}

// A record that named the old folder (or a folder in it) names the same place in the new one.
void RepointInstallRecord(const String& from, const String& to) {
    String record = InstallRecordPath();
    String named = ReadInstallRecordText(record);
    if (named.IsEmpty() || !Inside(named, from))
        return;
    // Keeps the part below the old folder: /old/g/sub with /old/g moved to /new/g gives
    // /new/g/sub, and an exact match gives /new/g.
    String moved = to + named.SubString(from.Length());
    if (WriteInstallRecord(record, moved))
        LogTrace(u"[MC] Install record now names %ls", moved.Str());
}

} // namespace

String LegacyPerUserFolder(StringPtr appName) {
    String home = UserProfileFolder();
    if (home.IsEmpty() || FolderNameOf(appName) != String(appName))
        return String();
    return JoinPath(JoinPath(home, u"tivor"), appName);
}

bool MoveLegacyDataFolder() {
    String from = LegacyPerUserFolder(launcher.appName);
    String to = PerUserFolder();
    // Folders that are equal or nested would be moved into themselves, so they count as nothing to
    // do.
    if (from.IsEmpty() || to.IsEmpty() || !DirectoryExists(from) || Inside(to, from) || Inside(from, to))
        return true;
    LogTrace(u"[MC] Moving the data folder %ls to %ls", from.Str(), to.Str());
    FolderMoveResult result = MoveFolderContent(from, to);
    // Done even after a partial move, so the record names the new folder from now on.
    RepointInstallRecord(from, to);
    String copy = JoinPath(to, GetFileName(LauncherProgramPath()));
    if (result.moved > 0 && FileExists(copy))
        createDesktopShortcut(launcher.title, copy);
    if (!result.complete) {
        LogError(u"[MC] Data folder move stopped: %u moved, %u left in %ls (tried again at the next start)",
                 unsigned(result.moved), unsigned(result.left), from.Str());
        return false;
    }
    // The folder that held every application's data goes once it is empty.
    RemoveEmptyDirectory(GetDirectory(from));
    LogTrace(u"[MC] Moved the data folder %ls to %ls", from.Str(), to.Str());
    return true;
}

} // namespace Tivor
