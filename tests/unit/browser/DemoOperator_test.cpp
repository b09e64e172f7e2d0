// The stand-in operator: its switches, loopback binding, request log, log-in session, pages, the
// two server-information forms, the served files and the misbehaviour that tests ask for.
#include "Common/Digest.h"
#include "Common/StringEncoding.h"
#include "Platform/FileContent.h"
#include "unit/browser/OperatorProcess.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace TivorTest;

namespace {

// Runs the operator with arguments to its end; the exit code and its standard output.
int RunOnce(const std::string& arguments, std::string& output) {
    // Without the variable there is no program to run; -1 cannot be confused with an exit code,
    // which lies between 0 and 255.
    const char* program = std::getenv("TIVOR_DEMO_OPERATOR");
    if (program == nullptr)
        return -1;
    // The command goes through the shell, which also merges the error stream into the pipe, so
    // refusals end up in the output the tests search.
    FILE* pipe = popen((std::string(program) + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n;
    output.clear();
    // Reads to the end before closing; a program with much to say would otherwise stay blocked on
    // a full pipe.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    // An end by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Md5(const std::string& text) {
    return Tivor::StringToAnsi(Tivor::Md5Text(Tivor::Md5Digest(text.data(), Tivor::_dword(text.size()))));
}

} // namespace

TEST(DemoOperator, HelpListsEverySwitchAndBadArgumentsAreRefused) {
    std::string out;
    ASSERT_EQ(RunOnce("--help", out), 0);
    for (const char* s : {"--port", "--port-file", "--log", "--files", "--sign-template", "--slow", "--not-found",
                          "--redirect-loop", "--stall", "--cut", "127.0.0.1", "localhost"})
        EXPECT_NE(out.find(s), std::string::npos) << s;
    // Each case breaks one rule: 70000 is above the highest port 65535, "servers" lacks the
    // leading slash of a path, and "x" is not a number.
    struct Case {
        const char* arguments;
        const char* message;
    } cases[] = {{"--bogus 1", "unknown switch"}, {"--port 70000", "bad port"}, {"--not-found servers", "path prefix"},
                 {"--port", "missing value"}, {"--slow x", "bad delay"}};
    for (const Case& c : cases) {
        // The exit code 2 sets a refusal apart from the 0 of --help, and the message shows that it
        // was refused for the expected reason.
        EXPECT_EQ(RunOnce(c.arguments, out), 2) << c.arguments;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.arguments << ": " << out;
    }
}

TEST(DemoOperator, ListensOnLoopbackOnlyAndLogsEachRequestWithoutCookieValues) {
    OperatorProcess server;
    ASSERT_TRUE(server.Running());
    // Every listening socket of that port is a loopback one (/proc lists them in hex): 127.0.0.1,
    // the CDN addresses 127.0.0.2 and 127.0.0.3, and ::1.
    char port[16];
    // The tables write ports as four uppercase hex digits after a colon, so 18080 would be
    // searched as ":46A0".
    std::snprintf(port, sizeof(port), ":%04X", server.Port());
    int listening = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            // The heading line of the table passes through here too; its state column is not "0A",
            // the code for a listening socket, so it is skipped.
            fields >> slot >> local >> remote >> state;
            if (state != "0A" || local.size() < 6 || local.substr(local.size() - 5) != port)
                continue;
            ++listening;
            // Cuts off the colon and the four port digits, leaving 8 hex digits for IPv4 or 32 for
            // IPv6.
            std::string address = local.substr(0, local.size() - 5);
            bool loopback4 = address.size() == 8 && address.substr(2) == "00007F";
            EXPECT_TRUE(loopback4 || address == "00000000000000000000000001000000") << address;
        }
    }
    // Without a listening socket the loop would check nothing and the test would pass for no
    // reason.
    EXPECT_GE(listening, 1);

    httplib::Client client("127.0.0.1", server.Port());
    // Two cookies with recognisable values, so the log can be searched for the names it should
    // hold and the values it must not.
    auto answer = client.Get("/intro.html", httplib::Headers{{"Cookie", "TIVORSESSION=sekrit-42; other=hidden-9"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("游戏介绍"), std::string::npos);
    client.Get("/faq.html");
    // A request is logged once its answer has gone out, so the two lines may come in either order.
    server.LogWith("GET /intro.html 200");
    std::string log = server.LogWith("GET /faq.html 200");
    EXPECT_NE(log.find("GET /intro.html 200"), std::string::npos) << log;
    EXPECT_NE(log.find("cookies=TIVORSESSION,other"), std::string::npos) << log;
    EXPECT_EQ(log.find("sekrit"), std::string::npos);
    EXPECT_EQ(log.find("hidden-9"), std::string::npos);
    EXPECT_NE(log.find("GET /faq.html 200"), std::string::npos);
}

TEST(DemoOperator, LogInSessionPagesAndServerInformation) {
    // The placeholder is replaced by the server id, so the expected sign for S7 is the MD5 text of
    // "S7-key".
    OperatorProcess server({"--sign-template", "{serverid}-key"});
    ASSERT_TRUE(server.Running());
    httplib::Client client("127.0.0.1", server.Port());
    auto servers = client.Get("/servers.html");
    ASSERT_TRUE(servers);
    EXPECT_NE(servers->body.find("尚未登录"), std::string::npos);

    auto login = client.Post("/login", "account=%E7%8E%A9%E5%AE%B6&password=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 302);
    EXPECT_EQ(login->get_header_value("Location"), "/servers.html");
    std::string session;
    // The answer may set several cookies, so each header is examined and the session is picked by
    // its name.
    for (size_t i = 0; i < login->get_header_value_count("Set-Cookie"); ++i) {
        std::string c = login->get_header_value("Set-Cookie", i);
        if (c.rfind("TIVORSESSION=", 0) == 0) {
            // Keeps the name=value part before the first semicolon; the attributes behind it do
            // not belong in a Cookie request header.
            session = c.substr(0, c.find(';'));
            EXPECT_NE(c.find("HttpOnly"), std::string::npos);
        }
    }
    ASSERT_FALSE(session.empty());
    // "TIVORSESSION=" has 13 characters, so the rest is the bare session value, which must not
    // reach the log.
    EXPECT_EQ(server.LogWith("POST /login 302").find(session.substr(13)), std::string::npos);
    httplib::Headers withSession{{"Cookie", session}};
    servers = client.Get("/servers.html", withSession);
    ASSERT_TRUE(servers);
    EXPECT_NE(servers->body.find("欢迎回来，玩家"), std::string::npos);
    EXPECT_NE(servers->body.find("http://localhost:" + std::to_string(server.Port()) + "/game.html?serverid=3"),
              std::string::npos);
    // An empty account sends the browser back to the entry page with an error mark instead of on
    // to the server list.
    auto empty = client.Post("/login", "account=", "application/x-www-form-urlencoded");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->get_header_value("Location"), "/entry.html?error=1");

    auto info = client.Get("/serverinfo?serverid=3", withSession);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->body.find("{\"status\":\"1\",\"data\":{\"servers\":["), 0u) << info->body;
    EXPECT_NE(info->body.find("\"user\":\"\\u73a9\\u5bb6\""), std::string::npos) << info->body;
    EXPECT_NE(info->body.find("\"current\":\"\\u6731\\u96c0\\u670d\""), std::string::npos);
    // The same request without the session cookie gets status 0 and no data.
    auto stranger = client.Get("/serverinfo?serverid=3");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->body, "{\"status\":\"0\",\"data\":{}}");

    auto signedInfo = client.Get("/serverinfo/simple?serverid=S7&sign=" + Md5("S7-key"));
    ASSERT_TRUE(signedInfo);
    EXPECT_NE(signedInfo->body.find("\"status\":\"1\""), std::string::npos);
    EXPECT_NE(signedInfo->body.find("/im.html?serverid=7"), std::string::npos);
    // A well-formed sign made for S8 must fail for S7, which shows that the sign is bound to the
    // server id.
    auto badSign = client.Get("/serverinfo/simple?serverid=S7&sign=" + Md5("S8-key"));
    ASSERT_TRUE(badSign);
    EXPECT_EQ(badSign->body, "{\"status\":\"0\",\"data\":{}}");

    httplib::Client local("localhost", server.Port());
    // The account decodes to "<b>" and must appear escaped in the attribute, or it would become
    // markup in the page.
    auto game = local.Get("/game.html?serverid=2&account=%3Cb%3E");
    ASSERT_TRUE(game);
    for (const char* p : {"name=\"libmd5\"", "name=\"liburl\"", "name=\"size\" value=\"64\"",
                          "name=\"param1\" value=\"serverid=2\"", "value=\"account=&lt;b&gt;\""})
        EXPECT_NE(game->body.find(p), std::string::npos) << p;
    auto cross = client.Get("/frames/cross.html");
    ASSERT_TRUE(cross);
    EXPECT_NE(cross->body.find("http://localhost:" + std::to_string(server.Port()) + "/frames/inner.html"),
              std::string::npos);
}

TEST(DemoOperator, ServesTheLauncherFilesAndTheirDigest) {
    char pattern[] = "/tmp/tivor-operator-files-XXXXXX";
    std::string dir = mkdtemp(pattern);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // operator starts.
    std::ofstream(dir + "/tivor-launcher", std::ios::binary) << std::string(100000, 'L');
    std::ofstream(dir + "/tivor3d.lod", std::ios::binary) << "module bytes";
    OperatorProcess server({"--files", dir});
    ASSERT_TRUE(server.Running());
    httplib::Client client("127.0.0.1", server.Port());
    auto program = client.Get("/files/tivor-launcher");
    ASSERT_TRUE(program);
    // A body of 100000 bytes would reveal an answer that stops after a first block.
    EXPECT_EQ(program->body.size(), 100000u);
    auto digest = client.Get("/files/tivor-launcher.md5");
    ASSERT_TRUE(digest);
    // Computed from the file on disk with the digest functions of the program itself, so the
    // served text must match their format as well as their value.
    std::string expected =
        Tivor::StringToAnsi(Tivor::DigestText(Tivor::FileDigest(Tivor::AnsiToString((dir + "/tivor-launcher").c_str()))));
    EXPECT_EQ(digest->body, expected);
    EXPECT_EQ(digest->body.size(), 32u);
    httplib::Client local("localhost", server.Port());
    auto game = local.Get("/game.html?serverid=1");
    ASSERT_TRUE(game);
    // The game page has to announce the digest of the module in this folder.
    std::string moduleDigest =
        Tivor::StringToAnsi(Tivor::DigestText(Tivor::FileDigest(Tivor::AnsiToString((dir + "/tivor3d.lod").c_str()))));
    EXPECT_NE(game->body.find("name=\"libmd5\" value=\"" + moduleDigest + "\""), std::string::npos);
    auto missing = client.Get("/files/tivorsetup.exe");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // The encoded slashes hide the way out of the folder from a check made before decoding; the
    // answer must be 404 like that for a missing file.
    auto outside = client.Get("/files/..%2Fetc%2Fpasswd");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
    // Signatures beside the served files, for trying a signed update; none for other names.
    std::ofstream(dir + "/tivor-launcher.sig", std::ios::binary) << std::string(64, '\x5A');
    std::ofstream(dir + "/other.sig", std::ios::binary) << "x";
    auto signature = client.Get("/files/tivor-launcher.sig");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->status, 200);
    EXPECT_EQ(signature->body, std::string(64, '\x5A'));
    // other.sig exists in the folder and is refused because of its name, while the module's
    // signature was never written.
    for (const char* refused : {"/files/other.sig", "/files/tivor3d.lod.sig", "/files/.sig"}) {
        auto answer = client.Get(refused);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << refused;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST(DemoOperator, MisbehavesWhereAsked) {
    // The values are path prefixes: "/intro" also covers /intro.html.
    OperatorProcess server({"--not-found", "/intro", "--redirect-loop", "/faq.html", "--cut", "/entry.html",
                            "--stall", "/servers.html"});
    ASSERT_TRUE(server.Running());
    httplib::Client client("127.0.0.1", server.Port());
    // Limits the wait for the stalled page to two seconds without data; the test relies on this to
    // end.
    client.set_read_timeout(2, 0);
    auto missing = client.Get("/intro.html");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // The redirect points at the same address with its query intact, so following it leads nowhere
    // new.
    auto loop = client.Get("/faq.html?x=1");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->status, 302);
    EXPECT_EQ(loop->get_header_value("Location"), "/faq.html?x=1");
    // The client gives up after a limited number of redirects and then returns an empty result
    // instead of an answer.
    client.set_follow_location(true);
    EXPECT_FALSE(client.Get("/faq.html")) << "a redirect loop never ends in a page";
    client.set_follow_location(false);
    // The body ends before its announced length, which the client reports as a failed request and
    // not as a short page.
    auto cut = client.Get("/entry.html");
    EXPECT_FALSE(cut) << "the body was cut short";
    auto stalled = client.Get("/servers.html");
    EXPECT_FALSE(stalled) << "the body stalled";
    // Other paths still answer.
    auto fine = client.Get("/download.html?ch=test");
    ASSERT_TRUE(fine);
    EXPECT_NE(fine->body.find("<b>test</b>"), std::string::npos);
}
