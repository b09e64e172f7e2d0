// The stand-in operator's routes.
#include "Operator.h"

#include "Misbehave.h"
#include "Site.h"

#include "Common/Digest.h"
#include "Common/StringEncoding.h"
#include "Platform/FileContent.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace DemoOperator {

namespace {

// One row of the server table below, which the server list, the game and chat pages and the JSON
// answers all read. The texts are UTF-8 and go into HTML without escaping, so a new row must not
// hold markup characters.
struct Server {
    int id;
    const char* name;
    const char* state;      // css class
    const char* stateText;
};

const Server cServers[] = {
    {1, "青龙", "hot", "火爆"},
    {2, "白虎", "good", "流畅"},
    {3, "朱雀", "new", "新服"},
    {4, "玄武", "good", "流畅"},
};

const char* const cSessionCookie = "TIVORSESSION";

// Compares as text, so "1" is found but "01" and an empty id are not. The callers must handle
// nullptr; they put a fallback name or an empty one in its place.
const Server* FindServer(const std::string& id) {
    for (const Server& s : cServers)
        if (std::to_string(s.id) == id)
            return &s;
    return nullptr;
}

// Keeps the first nine digits and drops the rest: "12ab3" becomes "123", and text without digits
// becomes empty. What is left can go into a page, an address or a JSON string unescaped, which
// GamePage and ServerInfo rely on.
std::string Digits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9' && out.size() < 9)
            out += c;
    return out;
}

// ---- the request's origin ----

bool IsLocalhost(const httplib::Request& request) {
    // Only the start is compared, because the header usually carries the port too, as in
    // localhost:8080.
    return request.get_header_value("Host").rfind("localhost", 0) == 0;
}

std::string Origin(const State& state, bool localhost) {
    return std::string(localhost ? "http://localhost:" : "http://127.0.0.1:") + std::to_string(state.port);
}

// The fields every page gets. ORIGIN follows the name the request came in by and OTHER_ORIGIN is
// the opposite one, so a page can point at a foreign origin whichever way it was opened.
Fields Common(const State& state, const httplib::Request& request) {
    bool local = IsLocalhost(request);
    return Fields{{"HOST", local ? "localhost" : "127.0.0.1"},
                  {"ORIGIN", Origin(state, local)},
                  {"OTHER_ORIGIN", Origin(state, !local)},
                  {"PORT", std::to_string(state.port)}};
}

// The common way out for pages: loads the site file, adds the caller's fields to the common ones,
// fills them in and picks the type from the file name. An unknown name becomes a 404 page, so
// callers need not check first.
void SendPage(State& state, const httplib::Request& request, httplib::Response& response, const std::string& name,
              Fields fields = {}) {
    std::string text;
    if (!SiteFile(name, text)) {
        response.status = 404;
        response.set_content("<!DOCTYPE html><meta charset=\"utf-8\"><title>404</title><p>页面不存在。</p>",
                             "text/html; charset=utf-8");
        return;
    }
    Fields all = Common(state, request);
    all.insert(all.end(), fields.begin(), fields.end());
    response.set_content(Fill(text, all), ContentType(name).c_str());
}

// ---- sessions ----

std::string CookieValue(const httplib::Request& request, const std::string& name) {
    std::string header = request.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
        // Takes one item up to the next semicolon, then drops the space that browsers put after
        // it.
        size_t end = header.find(';', at);
        std::string item = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t start = item.find_first_not_of(' ');
        item = start == std::string::npos ? std::string() : item.substr(start);
        // The equals sign is part of the comparison, so a cookie whose name merely starts with the
        // wanted one doesn't match. The first match wins; a missing cookie and an empty one both
        // give an empty string.
        if (item.compare(0, name.size() + 1, name + "=") == 0)
            return item.substr(name.size() + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return std::string();
}

// Finds the account behind the request's session cookie. On false, account is left as it was. It
// takes state.lock itself, and a std::mutex can't be locked twice by one thread, so the caller
// must not hold it.
bool SessionAccount(State& state, const httplib::Request& request, std::string& account) {
    std::string token = CookieValue(request, cSessionCookie);
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.sessions.find(token);
    if (token.empty() || it == state.sessions.end())
        return false;
    // Copied while the lock is held, since a logout on another thread may erase the entry right
    // after.
    account = it->second;
    return true;
}

std::string NewToken() {
    static std::random_device device;
    std::mt19937_64 random(device());
    char text[40];
    // Two 64-bit numbers as 16 zero-padded hex digits each: always 32 characters, which fit the
    // buffer with the terminator.
    std::snprintf(text, sizeof(text), "%016llx%016llx", (unsigned long long)random(), (unsigned long long)random());
    return text;
}

// Takes an account of 1 to 64 bytes as given; other lengths go back to the entry page with its
// error message. Each login adds a session under a new token, so one account can hold several at
// once, and logging out ends only the one whose token was sent.
void Login(State& state, const httplib::Request& request, httplib::Response& response) {
    std::string account = request.get_param_value("account");
    if (account.empty() || account.size() > 64) {
        response.set_redirect("/entry.html?error=1");
        return;
    }
    std::string token = NewToken();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.sessions[token] = account;
    }
    // Without Max-Age this cookie lasts as long as the browser session, and HttpOnly hides it from
    // page scripts. set_header adds a header and doesn't replace one of the same name, so both
    // cookies are sent.
    response.set_header("Set-Cookie", std::string(cSessionCookie) + "=" + token + "; Path=/; HttpOnly");
    // Lasts 30 days (30 * 86400 = 2592000 seconds) and can be read by scripts. The account is
    // percent-encoded because a semicolon in it would end the cookie value.
    response.set_header("Set-Cookie", "tivor_account=" + UrlEncode(account) + "; Path=/; Max-Age=2592000");
    response.set_redirect("/servers.html");
}

// ---- pages ----

std::string ServerList(const State& state, const std::string& account) {
    std::string list;
    for (const Server& s : cServers) {
        // The links lead to the localhost origin, whichever name the list was opened under. The
        // account is encoded for the address first and then for the HTML attribute around it; the
        // other order would percent-encode the escapes themselves.
        list += "      <li><a href=\"" + Origin(state, true) + "/game.html?serverid=" + std::to_string(s.id) +
                "&amp;account=" + Html(UrlEncode(account)) + "\"><span class=\"name\">" + std::to_string(s.id) +
                "区 · " + s.name + "</span><span class=\"state " + s.state + "\">" + s.stateText + "</span></a></li>\n";
    }
    return list;
}

// The module file served as /files/tivor3d.lod; empty when none.
std::string ModulePath(const State& state) {
    // A module named on its own wins over the one in the files directory. File makes the same
    // choice, so the digest on the game page belongs to the file that is served.
    if (!state.options.gameModule.empty())
        return state.options.gameModule;
    return state.options.filesDir.empty() ? std::string() : state.options.filesDir + "/tivor3d.lod";
}

// The digest text of the module: FILE.md5 written by the build, else the file's own digest.
std::string ModuleDigest(const std::string& module) {
    std::string text;
    if (module.empty())
        return text;
    // Reading stops at the first blank, so a line with the digest followed by a file name works
    // too. A first word that isn't 32 characters long is passed over and the digest is computed
    // instead.
    std::ifstream in(module + ".md5");
    if (in >> text && text.size() == 32)
        return text;
    Tivor::Digest digest;
    if (Tivor::TryFileDigest(Tivor::AnsiToString(module.c_str()), &digest))
        return Tivor::StringToAnsi(Tivor::DigestText(digest));
    // Neither source worked, for instance because the module can't be read; the page then gets an
    // empty digest.
    return std::string();
}

// "cdnip=127.0.0.2:PORT|127.0.0.3:PORT": the CDN entries carry the port, as the host they replace does.
std::string CdnParameter(const State& state) {
    std::string list;
    for (int i = 0; i < state.options.cdnCount; ++i)
        list += (i == 0 ? "" : "|") + std::string("127.0.0.") + std::to_string(2 + i) + ":" + std::to_string(state.port);
    // With no CDN entries the whole parameter goes, not just its value.
    return list.empty() ? std::string() : "cdnip=" + list;
}

void GamePage(State& state, const httplib::Request& request, httplib::Response& response) {
    std::string id = Digits(request.get_param_value("serverid"));
    const Server* server = FindServer(id);
    std::string md5 = ModuleDigest(ModulePath(state));
    SendPage(state, request, response, "game.html",
             {{"SERVER_ID", id.empty() ? "1" : id},
              {"SERVER_NAME", server ? std::string(server->name) + "服" : "未知服务器"},
              {"LIBMD5", md5},
              {"LIBURL", Origin(state, false) + "/files/tivor3d.lod"},
              {"SIZE", std::to_string(state.options.moduleSizeMb)},
              {"ACCOUNT_RAW", Html(request.get_param_value("account"))},
              {"SERVER_HOST", "127.0.0.1:" + std::to_string(state.port)},
              {"CDNIP", CdnParameter(state)}});
}

// The text may contain request parameters, so it is escaped here and must arrive as plain text.
// The title goes in as it is; the callers pass literals.
void Section(State& state, const httplib::Request& request, httplib::Response& response, const char* title,
             const std::string& text) {
    SendPage(state, request, response, "section.html", {{"TITLE", title}, {"TEXT", Html(text)}});
}

// ---- server information ----

void ServerInfo(State& state, const httplib::Request& request, httplib::Response& response) {
    // Filled by SessionAccount only when there is a session. Without one the answer is status 0
    // with empty data, still sent as ordinary JSON.
    std::string account;
    std::string id = Digits(request.get_param_value("serverid"));
    const Server* current = FindServer(id);
    std::string json;
    if (!SessionAccount(state, request, account)) {
        json = "{\"status\":\"0\",\"data\":{}}";
    } else {
        std::string base = Origin(state, false);
        json = "{\"status\":\"1\",\"data\":{\"servers\":[";
        bool first = true;
        for (const Server& s : cServers) {
            // Names and the account go through JsonString, which brings its own quotes; the
            // addresses are built from the origin and digits only, so they are quoted by hand.
            // Game links use the localhost origin, while the logout and im links below use
            // 127.0.0.1.
            json += std::string(first ? "" : ",") + "{\"name\":" + JsonString(std::string(s.name) + "服") +
                    ",\"url\":\"" + Origin(state, true) + "/game.html?serverid=" + std::to_string(s.id) + "\"}";
            first = false;
        }
        json += "],\"user\":" + JsonString(account) + ",\"user2\":\"" + base + "/logout.html\",\"current\":" +
                JsonString(current ? std::string(current->name) + "服" : "") + ",\"im\":\"" + base +
                "/im.html?serverid=" + (id.empty() ? "1" : id) + "\",\"imflag\":\"1\"}}";
    }
    response.set_content(json, "application/json; charset=utf-8");
}

// Needs no session: the request has to carry the right sign instead. That is the MD5 text of the
// sign template with the raw serverid put in, so with a template of a{serverid}b and serverid=3
// the text a3b is hashed.
void SimpleServerInfo(State& state, const httplib::Request& request, httplib::Response& response) {
    std::string value = request.get_param_value("serverid");
    std::string signText = Fill(state.options.signTemplate, {});
    // 10 is the length of {serverid}; the two have to change together.
    for (size_t at = signText.find("{serverid}"); at != std::string::npos; at = signText.find("{serverid}", at))
        signText.replace(at, 10, value);
    Tivor::Digest digest = Tivor::Md5Digest(signText.data(), Tivor::_dword(signText.size()));
    std::string expected = Tivor::StringToAnsi(Tivor::Md5Text(digest));
    std::string json;
    // Compared exactly, so the sign must use the same letter case as Md5Text. The answer then
    // carries only the digits of the id, though the raw value was signed.
    if (request.get_param_value("sign") != expected)
        json = "{\"status\":\"0\",\"data\":{}}";
    else
        json = "{\"status\":\"1\",\"data\":{\"im\":\"" + Origin(state, false) + "/im.html?serverid=" +
               Digits(value) + "\"}}";
    response.set_content(json, "application/json; charset=utf-8");
}

// ---- files ----

bool ReadFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream data;
    data << in.rdbuf();
    content = data.str();
    return true;
}

// The files of --files that are served, each also with its detached signature FILE.sig.
bool Served(const std::string& name) {
    // For the check, tivor3d.lod.sig counts as tivor3d.lod. The size test keeps a bare ".sig" from
    // turning into an empty name.
    std::string file = name.size() > 4 && name.compare(name.size() - 4, 4, ".sig") == 0 ? name.substr(0, name.size() - 4)
                                                                                        : name;
    // Only these exact names pass, and File joins a name to the directory only after this check,
    // so a new download has to be added here. The md5 entry is tested against the full name, which
    // leaves it without a signature of its own.
    return file == "tivorsetup.exe" || file == "tivor-launcher" || file == "tivor3d.lod" || name == "tivor-launcher.md5";
}

void File(State& state, const httplib::Request& request, httplib::Response& response) {
    std::string name = request.matches[1];
    const std::string& dir = state.options.filesDir;
    // A module given on its own can be served without a files directory. Its signature can't: that
    // is looked for in the directory even then.
    bool module = name == "tivor3d.lod" && !state.options.gameModule.empty();
    if ((dir.empty() && !module) || !Served(name)) {
        response.status = 404;
        return;
    }
    // Computed from the launcher file on each request, so no .md5 file is needed on disk and the
    // answer can't lag behind a rebuilt launcher. The directory is known to be set here, as only
    // the module gets past the check above without one.
    if (name == "tivor-launcher.md5") {
        Tivor::Digest digest;
        if (!Tivor::TryFileDigest(Tivor::AnsiToString((dir + "/tivor-launcher").c_str()), &digest)) {
            response.status = 404;
            return;
        }
        response.set_content(Tivor::StringToAnsi(Tivor::DigestText(digest)), "text/plain");
        return;
    }
    std::string content;
    std::string path = name == "tivor3d.lod" && !state.options.gameModule.empty() ? state.options.gameModule
                                                                                   : dir + "/" + name;
    if (!ReadFile(path, content)) {
        response.status = 404;
        return;
    }
    response.set_content(content, "application/octet-stream");
}

// ---- the log: one line per request, never a cookie value or a password ----

void LogLine(State& state, const httplib::Request& request, const httplib::Response& response) {
    std::string cookies;
    std::string header = request.get_header_value("Cookie");
    for (size_t at = 0; at < header.size();) {
        size_t equals = header.find('=', at);
        size_t end = header.find(';', at);
        // A missing separator is npos, the largest value, so the comparison also covers a cookie
        // without an equals sign and the last one without a semicolon. An equals sign beyond the
        // semicolon belongs to the next cookie. "a=1; b" is logged as a,b.
        std::string name = header.substr(at, (equals < end ? equals : end) - at);
        size_t start = name.find_first_not_of(' ');
        if (start != std::string::npos)
            cookies += (cookies.empty() ? "" : ",") + name.substr(start);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    std::string query;
    // The login's parameters are left out of the log altogether; on other paths the query is
    // rebuilt from the parsed parameters.
    if (request.path != "/login")
        for (const auto& p : request.params)
            query += (query.empty() ? "?" : "&") + p.first + "=" + p.second;
    // The same lock as for the sessions; here it keeps lines from parallel requests from mixing.
    // No handler may still hold it when the logger runs.
    std::lock_guard<std::mutex> guard(state.lock);
    std::string host = request.get_header_value("Host");
    std::fprintf(state.log, "%s %s %s%s %d %zu cookies=%s at=%s host=%s\n", request.remote_addr.c_str(),
                 request.method.c_str(), request.path.c_str(), query.c_str(), response.status, response.body.size(),
                 cookies.empty() ? "-" : cookies.c_str(), state.address.c_str(), host.empty() ? "-" : host.c_str());
    // Lets another program read the line while the operator is still running.
    std::fflush(state.log);
}

} // namespace

// Connects everything above to the HTTP library. Every handler keeps a plain pointer to state, so
// state has to live at least as long as the server. The library tries the routes in the order they
// are added and takes the first match, so new ones belong before the catch-all at the end.
void Setup(httplib::Server& server, State& state) {
    State* s = &state;
    // Without the library's SO_REUSEPORT: a second operator on a taken port fails instead of
    // sharing it with the first (and answering from the first's state).
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        // Lets a restarted operator bind its port while connections of the last run are still in
        // TIME_WAIT.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_pre_routing_handler([s](const httplib::Request& q, httplib::Response& r) { return Before(*s, q, r); });
    server.set_post_routing_handler([s](const httplib::Request& q, httplib::Response& r) { After(*s, q, r); });
    server.set_logger([s](const httplib::Request& q, const httplib::Response& r) { LogLine(*s, q, r); });

    server.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/entry.html"); });
    server.Get("/entry.html", [s](const httplib::Request& q, httplib::Response& r) {
        // Only the presence of the parameter counts, not its value; Login's redirect sets it.
        bool error = q.has_param("error");
        SendPage(*s, q, r, "entry.html",
                 {{"MESSAGE", error ? "请输入账号。" : "首次登录将自动创建账号。"}, {"ERROR_CLASS", error ? "error" : ""}});
    });
    // One handler for both methods, since the library's parameters cover the query as well as a
    // posted form.
    auto login = [s](const httplib::Request& q, httplib::Response& r) { Login(*s, q, r); };
    server.Get("/login", login);
    server.Post("/login", login);
    server.Get("/servers.html", [s](const httplib::Request& q, httplib::Response& r) {
        std::string account;
        // Shows the page asking for a login under the same address, without a redirect, so a
        // reload after logging in brings up the list.
        if (!SessionAccount(*s, q, account)) {
            SendPage(*s, q, r, "login-needed.html");
            return;
        }
        SendPage(*s, q, r, "servers.html",
                 {{"ACCOUNT", Html(account)}, {"LAST_SERVER", "1区 · 青龙"}, {"SERVER_LIST", ServerList(*s, account)}});
    });
    server.Get("/logout.html", [s](const httplib::Request& q, httplib::Response& r) {
        std::string token = CookieValue(q, cSessionCookie);
        {
            std::lock_guard<std::mutex> guard(s->lock);
            // Erasing an unknown or empty token does nothing, so logging out twice is harmless.
            s->sessions.erase(token);
        }
        // Max-Age=0 makes the browser drop the cookie. Name and path have to match those set in
        // Login, or the old cookie would stay. The tivor_account cookie is kept.
        r.set_header("Set-Cookie", std::string(cSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly");
        SendPage(*s, q, r, "logout.html");
    });
    server.Get("/download.html", [s](const httplib::Request& q, httplib::Response& r) {
        std::string channel = q.get_param_value("ch");
        SendPage(*s, q, r, "download.html", {{"CHANNEL", Html(channel.empty() ? "官方" : channel)}});
    });
    server.Get("/game.html", [s](const httplib::Request& q, httplib::Response& r) { GamePage(*s, q, r); });
    server.Get("/im.html", [s](const httplib::Request& q, httplib::Response& r) {
        const Server* server = FindServer(Digits(q.get_param_value("serverid")));
        SendPage(*s, q, r, "im.html", {{"SERVER_NAME", server ? std::string(server->name) + "服" : "诸神之境"}});
    });
    server.Get("/web/", [s](const httplib::Request& q, httplib::Response& r) {
        // The account comes from the query, not from the session, so this page opens without a
        // login.
        Section(*s, q, r, "官方网站", "欢迎来到诸神之境官方网站。当前账号：" + q.get_param_value("account"));
    });
    server.Get("/bbs/", [s](const httplib::Request& q, httplib::Response& r) {
        Section(*s, q, r, "玩家论坛", "攻略、组队与活动讨论都在这里。当前账号：" + q.get_param_value("account"));
    });
    server.Get("/charge/", [s](const httplib::Request& q, httplib::Response& r) {
        Section(*s, q, r, "充值中心", "请选择充值金额。目标服务器：" + q.get_param_value("server"));
    });
    server.Get("/frames/part.html", [s](const httplib::Request& q, httplib::Response& r) {
        std::string n = Digits(q.get_param_value("n"));
        SendPage(*s, q, r, "frames/part.html", {{"N", n.empty() ? "0" : n}});
    });
    server.Get("/serverinfo", [s](const httplib::Request& q, httplib::Response& r) { ServerInfo(*s, q, r); });
    server.Get("/serverinfo/simple",
               [s](const httplib::Request& q, httplib::Response& r) { SimpleServerInfo(*s, q, r); });
    // The pattern takes one path segment without a slash. It must come before the catch-all, which
    // would look for these names among the site's files.
    server.Get("/files/([^/]+)", [s](const httplib::Request& q, httplib::Response& r) { File(*s, q, r); });
    // Everything else the site carries, fields filled.
    server.Get("/(.+)", [s](const httplib::Request& q, httplib::Response& r) {
        std::string name = q.matches[1];
        // These two are templates that other handlers send. Asked for by name they get a bare 404;
        // section.html would otherwise go out without its title and text.
        if (name == "section.html" || name == "login-needed.html") {
            r.status = 404;
            return;
        }
        SendPage(*s, q, r, name);
    });
}

} // namespace DemoOperator
