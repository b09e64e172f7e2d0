// The whole path a player takes, with the real launcher (its embedded launcher.lua), WebKitGTK, the
// stand-in operator and the demo game module on this X server: tivor-walk logs in, picks a server,
// plays, opens the VIP page and refreshes from the title bar, leaves the game for the server list with
// the close button, declines the exit question once and then accepts it. It does so on the bare X
// server and under two real window managers (openbox, and xfwm4 with its compositor), as players
// have them; the walk fails when a page or the game scene is not drawn on the screen.
// This test checks what the walk leaves behind, so the run command's walk and the test are one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class PlayWalk : public testing::TestWithParam<const char*> {};

TEST_P(PlayWalk, LoginServerGameTitleBarAndLeaving) {
    const char* build = std::getenv("TIVOR_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    std::string desktop = GetParam();
    fs::path out = fs::path(build) / ("walk-test-" + desktop);
    fs::remove_all(out);
    std::string command =
        std::string(build) + "/tivor-walk --build " + build + " --out " + out.string() + " --wm " + desktop;
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see " << out;

    for (const char* shot : {"1-login", "2-servers", "3-game-page", "4-game", "5-playing", "6-vip", "7-servers-again",
                             "8-exit-question"})
        EXPECT_TRUE(fs::exists(out / (std::string(shot) + ".png"))) << shot;

    std::string calls = ReadAll(out / "game-calls.txt");
    // Created with the page's start parameters, including the CDN list of the operator.
    EXPECT_TRUE(Has(calls, "setup account=player1"));
    EXPECT_TRUE(Has(calls, "setup cdnip=127.0.0.2:"));
    EXPECT_TRUE(Has(calls, "first frame"));
    // The key reached the game, whose login notice made the refresh menu a message to the game.
    EXPECT_TRUE(Has(calls, "key 76"));
    EXPECT_TRUE(Has(calls, "logindone"));
    EXPECT_TRUE(Has(calls, "refresh 1"));
    // Leaving the game deleted it last.
    EXPECT_EQ(calls.rfind("delete"), calls.find_last_of('\n', calls.size() - 2) + 1) << calls;

    std::string served = ReadAll(out / "operator.log");
    EXPECT_TRUE(Has(served, "GET /serverinfo?serverid=2"));
    EXPECT_TRUE(Has(served, "GET /files/tivor3d.lod"));
    EXPECT_TRUE(Has(served, "GET /im.html"));
    std::string log = ReadAll(out / "launcher.log");
    EXPECT_TRUE(Has(log, "[MC] Open IM window: "));
    EXPECT_TRUE(Has(log, "[MC] Got gs name: "));
    EXPECT_TRUE(Has(log, "LOG: IM page ready"));
    EXPECT_TRUE(Has(log, "[MC] Show game window, game stage 2, mc type 1"));
    EXPECT_TRUE(Has(log, "[MC] Switching to frame url "));
    EXPECT_TRUE(Has(log, "[MC] Show frame window return, 0, 0"));
    EXPECT_FALSE(Has(log, "Not available in this build"));
    EXPECT_FALSE(Has(log, "CRITICAL")) << "see " << out / "launcher.log";
}

INSTANTIATE_TEST_SUITE_P(Desktops, PlayWalk, testing::Values("none", "openbox", "xfwm4"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
