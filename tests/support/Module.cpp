// A module that records the working folder it was loaded in and calls a library beside it.
#include <climits>
#include <unistd.h>

extern "C" int DependencyValue();

namespace {
char gLoadFolder[PATH_MAX];
struct RecordFolder {
    RecordFolder() {
        if (getcwd(gLoadFolder, sizeof gLoadFolder) == nullptr)
            gLoadFolder[0] = 0;
    }
} gRecord;
} // namespace

extern "C" __attribute__((visibility("default"))) const char* ModuleLoadFolder() { return gLoadFolder; }
extern "C" __attribute__((visibility("default"))) int ModuleAnswer() { return DependencyValue(); }
