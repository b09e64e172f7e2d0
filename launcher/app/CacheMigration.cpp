#include "launcher/app/CacheMigration.h"

#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Platform/Thread.h"
#include "launcher/core/Launcher.h"
#include "launcher/app/Settings.h"

#include <atomic>

namespace Tivor {

namespace {

std::atomic<bool> gMigrationDone{true};
Thread* gMigrationThread = nullptr;
// Owned by the worker's task while it runs; freed by finishDataMigration.
MigrationJob* gMigrationJob = nullptr;

// Copies when the source exists, making the target's folder and replacing an existing target.
void CopyIfPresent(StringPtr source, StringPtr target) {
    if (!FileExists(source))
        return;
    CreateDirectory(GetDirectory(target));
    CopyFile(source, target);
}

_int MigrationTask(Thread*, void* data, uintptr_t) {
    runMigration(*static_cast<MigrationJob*>(data));
    gMigrationDone = true;
    return 0;
}

} // namespace

String ProtectedModeStore(StringPtr) { return String(); }

MigrationJob CurrentMigrationJob() {
    MigrationJob job;
    job.dataFolder = dataFolder();
    job.startDirectory = startDirectory;
    job.store = ProtectedModeStore(job.dataFolder);
    job.appName = launcher.appName;
    job.program = LauncherProgramPath();
    job.title = launcher.title;
    return job;
}

bool runMigration(const MigrationJob& job) {
    const String& d = job.dataFolder;
    if (d == job.startDirectory)
        return false;
    // Only a launcher started from inside the store migrates; an empty store matches no folder.
    if (job.store.IsEmpty() || job.startDirectory != job.store)
        return false;
    CreateDirectory(d);
    const String names[] = {u"install.inf", u"tivor3d.lod", u"tivor3d.tob", job.appName + u".toc",
                            job.appName + u".tod"};
    for (const String& name : names)
        CopyIfPresent(JoinPath(job.store, name), JoinPath(d, name));
    String copy = JoinPath(d, job.appName + u".exe");
    if (!job.program.IsEmpty())
        CopyFile(job.program, copy);
    // Only made when the script asked for a shortcut.
    createDesktopShortcut(job.title, copy);
    return true;
}

void startDataMigration() {
    finishDataMigration();
    gMigrationJob = new MigrationJob(CurrentMigrationJob());
    gMigrationDone = false;
    gMigrationThread = Thread::StartTask(MigrationTask, gMigrationJob, 0);
    if (gMigrationThread == nullptr) {
        // No worker: the job is small enough to run here rather than be skipped.
        runMigration(*gMigrationJob);
        gMigrationDone = true;
    }
}

bool isMigrationDone() { return gMigrationDone.load(); }

void finishDataMigration() {
    if (gMigrationThread != nullptr) {
        gMigrationThread->Close();
        delete gMigrationThread;
        gMigrationThread = nullptr;
    }
    delete gMigrationJob;
    gMigrationJob = nullptr;
    gMigrationDone = true;
}

} // namespace Tivor
