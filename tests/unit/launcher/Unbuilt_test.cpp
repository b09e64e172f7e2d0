// Entries of features this build does not carry yet: each one says so once per start, never passes
// for done, and the plug-in check answers only what it can know.
#include "Common/Variable.h"
#include "launcher/app/CacheMigration.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/MissingFeature.h"
#include "launcher/app/PluginCheck.h"
#include "launcher/app/SelfUpdate.h"
#include "launcher/app/Stages.h"
#include "launcher/web/WebPages.h"
#include "unit/launcher/LauncherTestSupport.h"

#include <functional>

using namespace Tivor;
using namespace TivorTest;

namespace {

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
        {"cache cleaning, cleanGameCache", [] { cleanGameCache(); return true; }},
        {"preload packs, installPreloadPack", [] { return !installPreloadPack(u"pack"); }},
        {"cache migration, startDataMigration", [] { startDataMigration(); return true; }},
        {"self-update, runUpdateCheck", [] { runUpdateCheck(); return true; }},
        {"self-update, installCopy", [] { installCopy(); return true; }},
        {"game loader, runLoaderStage", [] { runLoaderStage(); return !isGameModuleLoaded(); }},
        {"game loader, gameParameterIdle", [] { return gameParameterIdle(10) != 0; }},
        {"web pages, loadStartPage", [] { loadStartPage(u"http://x"); return true; }},
        {"web pages, switchLocation", [] { switchLocation(u"http://x", true); return true; }},
        {"web pages, showMainPage", [] { showMainPage(-1, u"http://x", true); return true; }},
        {"web pages, openIMWindow", [] { openIMWindow(u"http://x", u"IM"); return true; }},
        {"web pages, openPopup", [] { return openPopup(0, 0, 10, 10, u"t", u"http://x") == 0 && !hasPopup(); }},
        {"web pages, reloadFirstVisibleStartPage", [] { reloadFirstVisibleStartPage(); return true; }},
        {"web pages, addWebWindow", [] { return !addWebWindow(0, 0, 10, 10, u"http://x", 2, true, 0); }},
    };
    for (const Entry& e : entries) {
        std::string line = std::string("[MC] Not available in this build: ") + e.line;
        EXPECT_EQ(LinesWith(line), 0) << e.line;
        EXPECT_TRUE(e.call()) << e.line;
        EXPECT_TRUE(e.call()) << e.line;
        EXPECT_EQ(LinesWith(line), 1) << e.line;
    }
    // The start page's address is still kept for when pages arrive.
    EXPECT_EQ(launcher.mcType, 1);
    EXPECT_EQ(StringToUtf8(launcher.startPageURL), "http://x");
}

TEST_F(Unbuilt, ANewStartSaysItAgain) {
    cleanGameCache();
    ShutdownLauncher();
    ResetLauncherRecord();
    LogLines().clear();
    ASSERT_EQ(Start("_launcher.title = 'Game'\n"), StartupResult::Run);
    cleanGameCache();
    EXPECT_EQ(LinesWith("[MC] Not available in this build: cache cleaning"), 1);
}

TEST_F(Unbuilt, PluginsCountAsInstalledOnlyWithNothingToCheck) {
    // This build carries no plug-in images; without an installer there is nothing to check.
    EXPECT_TRUE(checkNpapi());
    EXPECT_TRUE(checkActiveX());
    checkAndInstallPlugins();
    EXPECT_EQ(LinesWith("plug-in"), 0);
    // With the installer beside, the installed files and the registry would decide: not built, so
    // the plug-ins are missing.
    WriteText("tivorsetup.exe", "installer");
    EXPECT_FALSE(checkNpapi());
    EXPECT_FALSE(checkActiveX());
    EXPECT_FALSE(checkNpapi());
    EXPECT_EQ(LinesWith("[MC] Not available in this build: plug-in check, checkNpapi"), 1);
    EXPECT_EQ(LinesWith("[MC] Not available in this build: plug-in check, checkActiveX"), 1);
    // Nothing to install without the images.
    checkAndInstallPlugins();
    EXPECT_EQ(LinesWith("plug-in installation"), 0);
}
