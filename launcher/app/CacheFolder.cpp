// The cache folder the loader file is kept in. On this platform the per-user folder stands for the
// system drive and the writable mounted file systems, in byte order of their mount points, stand
// for the further drive letters (a folder named by the application on each); the first with more
// free space than the game needs is taken.
#include "launcher/app/CacheFolder.h"
#include "launcher/app/LoaderState.h"

#include "Common/Log.h"
#include "Common/Path.h"
#include "Platform/AppFolders.h"
#include "Platform/DiskSpace.h"
#include "Platform/File.h"
#include "Platform/SystemInfo.h"
#include "launcher/app/Settings.h"

namespace Tivor {

namespace {

CacheFolderSystem gSystem = {FreeDiskSpace, WritableMountPoints};

bool HasRoom(StringPtr folder, int sizeMb) {
    return _qword(gSystem.freeSpace(folder) / 1048576) > _qword(sizeMb < 0 ? 0 : sizeMb);
}

String PickFolder(StringPtr appName, int sizeMb) {
    String perUser = PerUserFolderOf(appName);
    if (HasRoom(perUser, sizeMb))
        return perUser;
    for (const String& mount : gSystem.mounts())
        if (HasRoom(mount, sizeMb))
            return JoinPath(mount, FolderNameOf(appName));
    return perUser;
}

// The game's code is kept there: a folder someone else could write (or made ready for us by
// someone else) gives way to the per-user one.
String CreatePrivateFolder(StringPtr appName, const String& folder, StringPtr record) {
    CreateDirectory(folder);
    if (IsPrivateFolder(folder))
        return folder;
    String perUser = PerUserFolderOf(appName);
    LogTrace(u"[MC] Cache folder %ls is not the player's alone, using %ls", folder.Str(), perUser.Str());
    CreateDirectory(perUser);
    WriteInstallRecord(record, perUser);
    return perUser;
}

} // namespace

void SetCacheFolderSystem(const CacheFolderSystem& system) {
    gSystem.freeSpace = system.freeSpace != nullptr ? system.freeSpace : FreeDiskSpace;
    gSystem.mounts = system.mounts != nullptr ? system.mounts : WritableMountPoints;
}

String ChooseCacheFolder(LoaderState& loader, StringPtr appName, int sizeMb, bool forceCurrent) {
    String folder;
    if (appName.IsEmpty() || forceCurrent) {
        folder = CurrentDirectory();
    } else {
        String record = JoinPath(PerUserFolderOf(appName), u"install.inf");
        folder = ReadInstallRecord(record);
        if (folder.IsEmpty()) {
            folder = PickFolder(appName, sizeMb);
            WriteInstallRecord(record, folder);
        }
        folder = CreatePrivateFolder(appName, folder, record);
    }
    CreateDirectory(folder);
    SetCurrentDirectory(folder);
    loader.loaderFile = JoinPath(folder, u"tivor3d.lod");
    return folder;
}

} // namespace Tivor
