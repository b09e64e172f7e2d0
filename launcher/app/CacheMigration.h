// The game's local cache in the data folder: cleaning it when the player asks, moving an older
// installation's data into the data folder at start-up (on a worker that reports done), and
// installing a preload pack shipped beside the launcher.
#pragma once

#include "Common/String.h"

namespace Tivor {

// ---- migration ----

// What one migration works with, taken on the main thread before the worker starts.
struct MigrationJob {
    String dataFolder;     // D
    String startDirectory; // where the launcher was started
    String store;          // the browser's protected-mode copy of D; empty where there is none
    String appName;
    String program;        // the running program, copied to D/<appName>.exe
    String title;          // the desktop shortcut's name
};

// The protected-mode store of a data folder. Only Internet Explorer on Windows keeps one; on this
// platform there is none and the result is empty, so nothing ever migrates from it.
String ProtectedModeStore(StringPtr dataFolder);
// The job of this start (the launcher record, the data folder and the start folder).
MigrationJob CurrentMigrationJob();
// The migration itself; true when it copied (the launcher was started from inside the store).
bool runMigration(const MigrationJob& job);

// Starts the migration of this start on a worker; isMigrationDone turns true when it has finished.
void startDataMigration();
bool isMigrationDone();
// Waits for the worker and frees it.
void finishDataMigration();

// ---- cleaning ----

// The script's cleanCache: asks through the message window (frame 3) or a yes/no question, then
// cleans on yes.
void askCleanCache();
// Cleans the cache files of the data folder (after the player confirmed).
void cleanGameCache();
// The cleaning of one folder for an application name; a loader installed by setLoader stays.
void cleanCacheFolder(StringPtr folder, StringPtr appName, bool keepLoader);

// ---- preload packs ----

// Copies the pack folder's files into the data folder and merges its hash archive into the data
// folder's. False when an archive of the merge cannot be opened or an entry cannot be merged.
bool installPreloadPack(StringPtr name);

} // namespace Tivor
