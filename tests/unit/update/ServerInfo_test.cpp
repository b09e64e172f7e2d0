/*
 * Checks how a server-info request address is built from a page address, and how the JSON answer
 * becomes the texts and server list of a DownloadSlot. Most tests put an answer straight into
 * slot.received and call one of the two readers, so they need no network. The last test runs the
 * whole chain against a loopback HTTP server: requestServerInfo starts a transfer, pollAndFinish
 * is repeated until it reports the end, and only then is the body read. The member names in the
 * JSON literals must match those set in Settings.
 */
#include "Platform/Thread.h"
#include "launcher/update/ServerInfo.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace Tivor;
using TivorTest::LogCapture;
using TivorTest::LoopbackServer;
using TivorTest::WaitFor;

namespace {

std::u16string U(const String& s) { return s.Str(); }

// Replaces only the received bytes. Texts and lists from an earlier answer stay in the slot, which
// the test with two answers in one slot relies on. The length is passed explicitly, so a body may
// contain a zero byte.
void SetBody(DownloadSlot& slot, const std::string& body) {
    slot.received.Reset();
    slot.received.Append(body.data(), _dword(body.size()));
}

std::vector<std::u16string> Names(const DownloadSlot& slot) {
    std::vector<std::u16string> names;
    for (const String& n : slot.serverNames)
        names.push_back(n.Str());
    return names;
}

// An empty value counts as not found: "serverid=&sid=3" falls through to the second name and gives
// 3. A value ends at the first character that cannot belong to it, so "ab_9-x" gives "ab_9". Empty
// names find nothing.
TEST(ParameterValue, FirstNameThenAlternative) {
    struct Case {
        const char16_t* address;
        const char16_t* name;
        const char16_t* alt;
        const char16_t* value;
    } cases[] = {
        {u"http://g/play?serverid=42&x=1", u"serverid", u"sid", u"42"},
        {u"http://g/play?sid=S9", u"serverid", u"sid", u"S9"},
        {u"http://g/play?zone=1", u"serverid", u"sid", u""},
        {u"http://g/play?serverid=&sid=3", u"serverid", u"sid", u"3"},
        {u"http://g/play?serverid=ab_9-x", u"serverid", u"", u"ab_9"},
        {u"http://g/play?serverid=7", u"", u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(parameterValue(c.address, c.name, c.alt)), c.value) << std::string(c.address, c.address + 5);
}

// With a sign template, the value gets an "S" in front unless it already has one: 7 and S7 both
// become S7, in the address as well as in the signed text. Without a sign template the value goes
// in as found (area=7 gives sid=7) and the {sign} placeholder stays in the address.
TEST(ServerInfoUrl, PlaceholdersSignatureAndTheSRule) {
    struct Case {
        const char16_t* page;
        const char16_t* sign;
        const char16_t* url;
    } cases[] = {
        // md5("keyS7secret") and md5("S7") from coreutils' md5sum.
        {u"http://g/play?serverid=7", u"key{serverid}secret",
         u"http://info/q?sid=S7&sign=134e318cf8041a22986eefd10ed3ed0a"},
        {u"http://g/play?serverid=S7", u"{serverid}", u"http://info/q?sid=S7&sign=5b59aaa3645ed82ea5a47d7400326496"},
        {u"http://g/play?area=7", u"", u"http://info/q?sid=7&sign={sign}"},
        {u"http://g/play?x=1", u"", u"http://info/q?sid=&sign={sign}"},
        // Neither name in the page: the value stays empty, signed or not (no lone "S"), and the
        // signature is made over the empty value: md5("keysecret").
        {u"http://g/play?x=1", u"key{serverid}secret", u"http://info/q?sid=&sign=4ca8dbe87d76306ae00cce35967b619b"},
        {u"http://g/play?serverid=&area=", u"key{serverid}secret",
         u"http://info/q?sid=&sign=4ca8dbe87d76306ae00cce35967b619b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(serverInfoUrl(u"http://info/q?sid={serverid}&sign={sign}", u"serverid", u"area", c.page, c.sign)),
                  c.url);
    // The host keeps its port, the scheme is optional, and a scheme with nothing behind it gives
    // an empty host.
    EXPECT_EQ(U(templateHost(u"http://info.example.com:8080/a/b")), u"info.example.com:8080");
    EXPECT_EQ(U(templateHost(u"info.example.com/a")), u"info.example.com");
    EXPECT_EQ(U(templateHost(u"http://")), u"");
}

// Member names shared by the reader tests. imFlagMember is left unset, so a found im text alone
// turns imFlag to "1"; the test that needs a flag member sets it itself.
struct Settings {
    ServerInfoSettings settings;
    ServerInfoMembers members;
    Settings() {
        settings.parameterName = u"serverid";
        settings.altParameterName = u"sid";
        settings.statusMember = u"status";
        settings.successValue = u"0";
        members.userMember = u"nick";
        members.userMember2 = u"level";
        members.currentServerMember = u"current";
        members.serverNameMember = u"name";
        members.serverAddressMember = u"url";
        members.imMember = u"im";
    }
};

// "current" is empty here, so the current server comes from the list: the page has serverid=2, and
// so does the address of "Two". The status is the number 0, yet it matches the success text "0".
TEST(ReadServerData, FullAnswerFillsTextsAndServerList) {
    Settings s;
    DownloadSlot slot;
    SetBody(slot, R"({"status":0,"nick":"\u5f20\u4e09","level":"12","im":"http:\/\/im\/x","current":"",)"
                  R"("servers":[{"name":"One","url":"http://g/p?serverid=1"},{"name":"Two","url":"http://g/p?serverid=2"},)"
                  R"({"url":"http://g/p?serverid=3"},{"name":"Four","url":"http://g/p?serverid=4"}]})");
    readServerData(slot, s.settings, s.members, u"http://g/p?serverid=2");
    EXPECT_EQ(U(slot.status), u"0");
    EXPECT_EQ(U(slot.imFlag), u"1");
    EXPECT_EQ(U(slot.imText), u"http://im/x");
    EXPECT_EQ(U(slot.userText), u"\u5f20\u4e09");
    EXPECT_EQ(U(slot.userText2), u"12");
    EXPECT_EQ(U(slot.currentServer), u"Two");
    EXPECT_EQ(Names(slot), (std::vector<std::u16string>{u"One", u"Two", u"Four"})) << "the entry without a name is skipped";
    // Index 2 is "Four", because the nameless entry adds no address either: names and addresses
    // stay parallel.
    EXPECT_EQ(U(slot.serverAddresses[2]), u"http://g/p?serverid=4");
}

// Status "3" is not the success value "0", so the nick and the list are left unread although both
// are present.
TEST(ReadServerData, WrongStatusStopsAfterTheStatus) {
    Settings s;
    DownloadSlot slot;
    SetBody(slot, R"({"status":"3","nick":"x","servers":[{"name":"One","url":"u?serverid=1"}]})");
    readServerData(slot, s.settings, s.members, u"u?serverid=1");
    EXPECT_EQ(U(slot.status), u"3");
    EXPECT_TRUE(slot.userText.IsEmpty());
    EXPECT_EQ(slot.serverNames.Number(), 0u);
}

TEST(ReadServerData, DataObjectAndFlagMember) {
    Settings s;
    DownloadSlot slot;
    SetBody(slot, R"({"status":0,"data":{"nick":"n","im":"i"}})");
    readServerData(slot, s.settings, s.members, u"");
    EXPECT_EQ(U(slot.userText), u"n");
    EXPECT_EQ(U(slot.imText), u"i");
    EXPECT_EQ(U(slot.imFlag), u"1");

    s.members.imFlagMember = u"imon";
    DownloadSlot flagged;
    // "im" stands on both levels with different texts, so the result shows which level was read.
    SetBody(flagged, R"({"status":0,"imon":"0","im":"top","data":{"im":"inner"}})");
    readServerData(flagged, s.settings, s.members, u"");
    EXPECT_EQ(U(flagged.imFlag), u"0");
    EXPECT_EQ(U(flagged.imText), u"top") << "with a flag member the reads stay on the root";
}

// "Nine" is not in the answer's list, so it is added at the end with the page's own address.
TEST(ReadServerData, CurrentServerMissingFromTheListIsAppended) {
    Settings s;
    DownloadSlot slot;
    SetBody(slot, R"({"status":0,"current":"Nine","servers":[{"name":"One","url":"u?serverid=1"}]})");
    readServerData(slot, s.settings, s.members, u"http://g/p?serverid=9");
    EXPECT_EQ(Names(slot), (std::vector<std::u16string>{u"One", u"Nine"}));
    EXPECT_EQ(U(slot.serverAddresses[1]), u"http://g/p?serverid=9");

    // A later answer keeps the list and picks the entry of the page's server.
    SetBody(slot, R"({"status":0,"current":"","servers":[{"name":"Other","url":"u?serverid=5"}]})");
    readServerData(slot, s.settings, s.members, u"http://g/p?serverid=1");
    EXPECT_EQ(Names(slot), (std::vector<std::u16string>{u"One", u"Nine"}));
    EXPECT_EQ(U(slot.currentServer), u"One");
}

// Neither the page nor the entries carry serverid, so both sides yield an empty value. Two empty
// values must not count as a match, or "One" would become the current server.
TEST(ReadServerData, PageWithoutParameterMatchesNoEntry) {
    Settings s;
    DownloadSlot slot;
    SetBody(slot, R"({"status":0,"servers":[{"name":"One","url":"u?a=1"},{"name":"Two","url":"u?a=2"}]})");
    readServerData(slot, s.settings, s.members, u"http://g/p");
    EXPECT_TRUE(slot.currentServer.IsEmpty());
    EXPECT_EQ(slot.serverNames.Number(), 2u);
}

TEST(ReadServerData, MalformedTruncatedAndHostileAnswers) {
    Settings s;
    // Deep enough to exhaust the stack of a parser that recurses once per bracket without a limit.
    const std::string deep(100000, '[');
    const std::string cases[] = {
        "",
        "not json",
        R"({"status":0,"servers":[{"name":"One","url":"u?serverid=1"})",       // truncated
        R"({"status":0,"servers":[{"name":"One","url":"u?serverid=1"}}]})",    // malformed
        "{\"status\":0,\"nick\":" + deep,
        "{\"status\":0,\"nick\":\"" + std::string(1 << 20, 'x'),
        std::string(R"({"status":0})") + std::string(1, '\0') + R"([{"name":"Z","url":"q"}])",
        R"({"status":0,"servers":[,{,{{,{"name":]})",
        R"({"status":0,"servers":"]["})",
    };
    // Each body gets new slots, since a list filled by one answer would survive into the next. For
    // the simple reader the check is that it returns at all.
    for (const std::string& body : cases) {
        DownloadSlot slot;
        SetBody(slot, body);
        readServerData(slot, s.settings, s.members, u"http://g/p?serverid=1");
        DownloadSlot simple;
        SetBody(simple, body);
        readSimpleServerData(simple, s.settings, s.members);
        EXPECT_TRUE(slot.userText.IsEmpty());
        EXPECT_EQ(slot.serverNames.Number(), 0u) << body.substr(0, 60);
    }
}

// The text comes from the object "result", whose name is not configured anywhere; the later "tail"
// object must not replace it. A failed status leaves the text empty.
TEST(ReadSimpleServerData, ImTextFromTheInnerObject) {
    Settings s;
    DownloadSlot slot;
    SetBody(slot, R"({"status":"0","result":{"im":"http:\/\/im\/y?k=1"},"tail":{"im":"no"}})");
    readSimpleServerData(slot, s.settings, s.members);
    EXPECT_EQ(U(slot.status), u"0");
    EXPECT_EQ(U(slot.imText), u"http://im/y?k=1");

    DownloadSlot failed;
    SetBody(failed, R"({"status":"1","result":{"im":"x"}})");
    readSimpleServerData(failed, s.settings, s.members);
    EXPECT_TRUE(failed.imText.IsEmpty());
}

// The context must point to a std::u16string, which receives the address the cookies were asked
// for.
String Cookies(StringPtr address, void* context) {
    *static_cast<std::u16string*>(context) = address.Str();
    return String(u"uin=o42; skey=@s3cr3t");
}

TEST(RequestServerInfo, SignedRequestWithCookiesReachesTheServer) {
    LoopbackServer server;
    // The handler runs on a server thread, so target and cookie are touched only under this mutex.
    std::mutex mutex;
    std::string target, cookie;
    server.server.Get("/info", [&](const httplib::Request& rq, httplib::Response& rs) {
        std::lock_guard<std::mutex> guard(mutex);
        target = rq.target;
        cookie = rq.get_header_value("Cookie");
        // The signature is checked by the server as an operator would.
        if (rq.get_param_value("sign") == "134e318cf8041a22986eefd10ed3ed0a")
            rs.set_content(R"({"status":"0","r":{"im":"http:\/\/im\/page"}})", "application/json");
        else
            rs.set_content(R"({"status":"9"})", "application/json");
    });
    ASSERT_TRUE(server.Start());

    Settings s;
    s.settings.urlTemplate = String(server.Url16("/info?sid={serverid}&sign={sign}").c_str());
    s.settings.signTemplate = u"key{serverid}secret";
    LogCapture log;
    DownloadSlot slot;
    // Starts from another purpose, so the check after the call proves that requestServerInfo sets
    // it.
    slot.purpose = cPurposePlugin;
    std::u16string asked;
    requestServerInfo(slot, s.settings, u"http://game/start?serverid=7", Cookies, &asked);
    EXPECT_EQ(slot.purpose, cPurposeServerInfo);
    ASSERT_NE(slot.transfer, nullptr);
    EXPECT_TRUE(WaitFor([&] { return pollAndFinish(slot); }));
    EXPECT_EQ(slot.transfer, nullptr);
    readSimpleServerData(slot, s.settings, s.members);
    EXPECT_EQ(U(slot.status), u"0");
    EXPECT_EQ(U(slot.imText), u"http://im/page");
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(target, "/info?sid=S7&sign=134e318cf8041a22986eefd10ed3ed0a");
        EXPECT_EQ(cookie, "uin=o42; skey=@s3cr3t");
    }
    // Cookies are asked for by scheme, host and port, without path or query.
    EXPECT_EQ(asked, u"http://" + server.Url16("").substr(7));
    EXPECT_TRUE(log.Contains(u"[MC] Start download server info from " +
                             server.Url16("/info?sid=S7&sign=134e318cf8041a22986eefd10ed3ed0a")));
    // The request address is logged, but the cookie's secret part must not appear in any log line.
    EXPECT_FALSE(log.AnyContains(u"s3cr3t"));

    // An empty template does nothing.
    DownloadSlot idle;
    requestServerInfo(idle, u"", u"serverid", u"", u"", u"");
    EXPECT_EQ(idle.transfer, nullptr);
    EXPECT_EQ(idle.purpose, cPurposeNone);
}

} // namespace
