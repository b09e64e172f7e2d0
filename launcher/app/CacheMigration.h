// Cleaning the game cache and moving an older installation's cache into the data folder. The
// migration runs on a worker and reports done; the cleaning and the preload packs arrive with the
// cache support, until then they do nothing.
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
