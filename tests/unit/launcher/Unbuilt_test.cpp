// Entries of features this build does not carry yet: each one says so once per start, never passes
// for done.
#include "Common/Variable.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/MissingFeature.h"
#include "launcher/app/Stages.h"
#include "unit/launcher/LauncherTestSupport.h"

#include <functional>

using namespace Tivor;
using namespace TivorTest;

namespace {

// Counts the captured log lines that contain the text. HasLine would not do here, since these
// tests must tell one report from two.
int LinesWith(const std::string& text) {
    int count = 0;
    for (const std::string& line : LogLines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

class Unbuilt : public InProcessLauncher {
protected:
    void SetUp() override {
        InProcessLauncher::SetUp();
        ASSERT_EQ(Start("_launcher.title = 'Game'\n"), StartupResult::Run);
        // Start-up itself reaches some of the entries.
        ResetMissingFeatureReports();
        // SetUp's own reports go as well, so that each count below starts from zero.
        LogLines().clear();
    }
};

struct Entry {
    const char* line;
    std::function<bool()> call; // false when the entry reported success
};

} // namespace

TEST_F(Unbuilt, EveryEntrySaysSoOnceAndNeverReportsSuccess) {
    const Entry entries[] = {
        {"game loader, runLoaderStage", [] { runLoaderStage(); return !isGameModuleLoaded(); }},
        {"game loader, gameParameterIdle", [] { return gameParameterIdle(10) != 0; }},
    };
    for (const Entry& e : entries) {
        std::string line = std::string("[MC] Not available in this build: ") + e.line;
        EXPECT_EQ(LinesWith(line), 0) << e.line;
        EXPECT_TRUE(e.call()) << e.line;
        // The second call has to fail like the first but add no line, so two calls leave a count
        // of 1.
        EXPECT_TRUE(e.call()) << e.line;
        EXPECT_EQ(LinesWith(line), 1) << e.line;
    }
}

TEST_F(Unbuilt, ANewStartSaysItAgain) {
    runLoaderStage();
    // Start does not end an earlier run, so the first one is shut down by hand. The second Start
    // sets mStarted again, and TearDown then ends that run.
    ShutdownLauncher();
    ResetLauncherRecord();
    // Without this the report of the first run would still be counted and the total would be 2.
    LogLines().clear();
    ASSERT_EQ(Start("_launcher.title = 'Game'\n"), StartupResult::Run);
    runLoaderStage();
    EXPECT_EQ(LinesWith("[MC] Not available in this build: game loader, runLoaderStage"), 1);
}
