#include "launcher/app/CacheMigration.h"

#include "launcher/app/MissingFeature.h"

#include <atomic>

namespace Tivor {

namespace {
std::atomic<bool> gMigrationDone{true};
}

void startDataMigration() {
    ReportMissingFeature(u"cache migration", u"startDataMigration");
    gMigrationDone = true;
}

bool isMigrationDone() { return gMigrationDone.load(); }

void finishDataMigration() {}

void cleanGameCache() { ReportMissingFeature(u"cache cleaning", u"cleanGameCache"); }

bool installPreloadPack(StringPtr) {
    ReportMissingFeature(u"preload packs", u"installPreloadPack");
    return false;
}

} // namespace Tivor
