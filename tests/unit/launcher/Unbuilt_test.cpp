// Entries of features this build does not carry yet: each one says so once per start, never passes
// for done.
#include "Common/Variable.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/MissingFeature.h"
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
    switchLocation(u"http://x", true);
    ShutdownLauncher();
    ResetLauncherRecord();
    LogLines().clear();
    ASSERT_EQ(Start("_launcher.title = 'Game'\n"), StartupResult::Run);
    switchLocation(u"http://x", true);
    EXPECT_EQ(LinesWith("[MC] Not available in this build: web pages, switchLocation"), 1);
}
