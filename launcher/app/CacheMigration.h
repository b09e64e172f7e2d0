// Moving an older installation's data into the data folder at start-up, on a worker that reports
// done.
#pragma once

#include "Common/String.h"

namespace Tivor {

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

} // namespace Tivor
