// The folder the game loader keeps its file and cache in.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"

namespace Tivor {

struct LoaderState;
// The folder the loader file is kept in for application name, size in MB and the force flag;
// records the choice in install.inf, creates it, enters it and sets loaderFile.
String ChooseCacheFolder(LoaderState& loader, StringPtr appName, int sizeMb, bool forceCurrent);
// Where the choice learns free space and the mounted file systems (tests give their own; null
// members mean the system's).
struct CacheFolderSystem {
    _qword (*freeSpace)(StringPtr path);
    Array<String> (*mounts)();
};
void SetCacheFolderSystem(const CacheFolderSystem& system);

} // namespace Tivor
