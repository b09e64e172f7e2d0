// The game's local cache in the data folder, cleaned when the player asks.
#pragma once

#include "Common/String.h"

namespace Tivor {

// The script's cleanCache: asks through the message window (frame 3) or a yes/no question, then
// cleans on yes.
void askCleanCache();
// Cleans the cache files of the data folder (after the player confirmed).
void cleanGameCache();
// The cleaning of one folder for an application name; a loader installed by setLoader stays.
void cleanCacheFolder(StringPtr folder, StringPtr appName, bool keepLoader);

} // namespace Tivor
