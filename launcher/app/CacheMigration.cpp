#include "launcher/app/CacheMigration.h"

#include <atomic>

namespace Tivor {

namespace {
std::atomic<bool> gMigrationDone{true};
}

void startDataMigration() { gMigrationDone = true; }

bool isMigrationDone() { return gMigrationDone.load(); }

void finishDataMigration() {}

void cleanGameCache() {}

bool installPreloadPack(StringPtr) { return false; }

} // namespace Tivor
