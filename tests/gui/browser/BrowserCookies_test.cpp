// The browser's cookie store: cookies that the operator's pages set (by the server, HTTP-only, and by
// page script) are read back synchronously, kept in the per-user cookie file, and go with the
// server-information request.
#include "Platform/Gtk/WebKitCookies.h"
#include "gui/browser/BrowserGui.h"
#include "launcher/update/ServerInfo.h"

using namespace Tivor;
using namespace TivorTest;

namespace {

bool Contains(const String& text, const char* part) { return StringToAnsi(text).find(part) != std::string::npos; }

class CookieStoreGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Gtk));
        server = new OperatorProcess();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        ShutdownWindowing();
    }
    void SetUp() override {
        ASSERT_TRUE(server->Running()) << "TIVOR_DEMO_OPERATOR";
        windows = std::make_unique<BrowserWindows>();
        ASSERT_NE(windows->host, nullptr);
    }

    // Logs in through the entry page's form target and lands on the server list.
    void LogIn() {
        ASSERT_TRUE(windows->Load(server->Url("/entry.html")));
        ASSERT_TRUE(windows->Load(server->Url("/login?account=%E6%B5%8B%E8%AF%95%E7%8E%A9%E5%AE%B6")));
        ASSERT_EQ(StringToAnsi(windows->host->LocationUrl()), server->Url("/servers.html"));
    }

    static OperatorProcess* server;
    std::unique_ptr<BrowserWindows> windows;
};
OperatorProcess* CookieStoreGui::server = nullptr;

} // namespace

TEST_F(CookieStoreGui, CookiesSetByPagesAreReadBackAtOnce) {
    LogIn();
    // Read right after the page completed, without running the loop in between.
    String cookies = BrowserCookies(AnsiToString(server->Url("").c_str()));
    EXPECT_TRUE(Contains(cookies, "TIVORSESSION=")) << "the HTTP-only session cookie";
    EXPECT_TRUE(Contains(cookies, "tivor_account=%E6%B5%8B"));
    EXPECT_TRUE(Contains(cookies, "tivor_lang=zh-CN")) << "set by the entry page's script";
    // Another host name is another site.
    EXPECT_TRUE(BrowserCookies(AnsiToString(server->Url("/", true).c_str())).IsEmpty());
    EXPECT_TRUE(BrowserCookies(u"not an address").IsEmpty());

    // A cookie that a page's script sets reaches the store as well.
    ASSERT_TRUE(windows->Load(server->Url("/lab/cookie.html")));
    ASSERT_TRUE(PumpUntil([] { return HasConsole("cookie-set"); }));
    EXPECT_TRUE(PumpUntil([this] { return Contains(BrowserCookies(AnsiToString(server->Url("/").c_str())), "lab_note="); }));
}

TEST_F(CookieStoreGui, PersistentCookiesAreKeptInTheUsersCookieFile) {
    LogIn();
    String file = CookieStore::FilePath();
    EXPECT_TRUE(StringToAnsi(file).find("/data/tivor/webkit/cookies.sqlite") != std::string::npos) << StringToAnsi(file);
    EXPECT_TRUE(std::filesystem::exists(StringToAnsi(file)));
    // A fresh copy holds what the file has: the persistent cookies, not the session one.
    CookieStore::Reset();
    String fromFile = CookieStore::Lookup(AnsiToString(server->Url("/").c_str()));
    EXPECT_TRUE(Contains(fromFile, "tivor_account="));
    EXPECT_FALSE(Contains(fromFile, "TIVORSESSION="));
    // The browser's next change brings the whole set back.
    ASSERT_TRUE(windows->Load(server->Url("/lab/cookie.html")));
    EXPECT_TRUE(PumpUntil([this] { return Contains(BrowserCookies(AnsiToString(server->Url("/").c_str())), "TIVORSESSION="); }));
}

TEST_F(CookieStoreGui, ServerInformationRequestCarriesTheCookies) {
    LogIn();
    std::string cookieText = StringToAnsi(BrowserCookies(AnsiToString(server->Url("").c_str())));
    size_t at = cookieText.find("TIVORSESSION=");
    ASSERT_NE(at, std::string::npos);
    std::string token = cookieText.substr(at + 13, cookieText.find(';', at) - at - 13);
    ASSERT_FALSE(token.empty());

    ServerInfoSettings settings;
    settings.urlTemplate = AnsiToString(server->Url("/serverinfo?serverid={serverid}").c_str());
    settings.parameterName = u"serverid";
    settings.statusMember = u"status";
    settings.successValue = u"1";
    ServerInfoMembers members;
    members.userMember = u"user";
    members.userMember2 = u"user2";
    members.currentServerMember = u"current";
    members.serverNameMember = u"name";
    members.serverAddressMember = u"url";
    members.imMember = u"im";
    String page = AnsiToString(server->Url("/game.html?serverid=2", true).c_str());

    struct Case {
        const char* name;
        bool installed; // the lookup comes from the installed source, not the call
    } cases[] = {{"given", false}, {"installed", true}};
    for (const Case& c : cases) {
        DownloadSlot slot;
        if (c.installed) {
            setCookieSource(BrowserCookieLookup, nullptr);
            requestServerInfo(slot, settings, page);
            setCookieSource(nullptr, nullptr);
        } else {
            requestServerInfo(slot, settings, page, BrowserCookieLookup, nullptr);
        }
        ASSERT_TRUE(PumpUntil([&slot] { return pollAndFinish(slot); })) << c.name;
        readServerData(slot, settings, members, page);
        EXPECT_EQ(StringToAnsi(slot.status), "1") << c.name << ": the operator saw the session";
        EXPECT_EQ(StringToAnsi(slot.userText), "测试玩家") << c.name;
        EXPECT_EQ(StringToAnsi(slot.currentServer), "白虎服") << c.name;
        EXPECT_EQ(slot.serverNames.Number(), 4u) << c.name;
    }
    // Without cookies the operator does not know the player.
    DownloadSlot bare;
    requestServerInfo(bare, settings, page);
    ASSERT_TRUE(PumpUntil([&bare] { return pollAndFinish(bare); }));
    readServerData(bare, settings, members, page);
    EXPECT_EQ(StringToAnsi(bare.status), "0");

    // The operator logs cookie names, never their values.
    std::string log = server->LogWith("/serverinfo?serverid=2 200");
    EXPECT_NE(log.find("/serverinfo?serverid=2 200"), std::string::npos);
    EXPECT_NE(log.find("TIVORSESSION"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new BrowserEnvironment);
    return RUN_ALL_TESTS();
}
