// Cleaning the game cache and moving an older installation's cache into the data folder. The
// migration runs on a worker and reports done. None of the three is built yet: each says so once,
// the migration reports done at once and a preload pack is refused.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Starts the migration worker; isMigrationDone turns true when it has finished.
void startDataMigration();
bool isMigrationDone();
// Waits for the worker and frees it.
void finishDataMigration();
// Cleans the cache files (after the player confirmed).
void cleanGameCache();
bool installPreloadPack(StringPtr name);

} // namespace Tivor
