// The in-process copy of the browser's cookies (libsoup jars; the file is libsoup's SQLite form,
// the one WebKit's cookie manager writes).
#include "Platform/Gtk/WebKitCookies.h"

#include "Common/StringEncoding.h"
#include "Platform/Window/BrowserHost.h"
#include "Platform/AppFolders.h"

#include <libsoup/soup.h>

#include <string>
#include <sys/stat.h>

namespace Tivor::CookieStore {

namespace {

// Null means not loaded yet; Jar then fills it from the cookie file.
SoupCookieJar* gJar = nullptr;
void (*gWaiter)() = nullptr;

SoupCookieJar* NewJar() {
    SoupCookieJar* jar = soup_cookie_jar_new();
    // The copy must mirror what the browser holds, so no policy here may turn a cookie away.
    soup_cookie_jar_set_accept_policy(jar, SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
    return jar;
}

// The persistent cookies of the file (session cookies live only in the browser's memory).
void LoadFile(SoupCookieJar* jar) {
    std::string path = StringToAnsi(FilePath());
    struct stat info;
    // No folder or no file yet leaves the jar empty, which is no error.
    if (path.empty() || stat(path.c_str(), &info) != 0)
        return;
    SoupCookieJar* file = soup_cookie_jar_db_new(path.c_str(), TRUE);
    GSList* all = soup_cookie_jar_all_cookies(file);
    // The list holds copies and the jar takes each one over, so afterwards only the list's links
    // are freed.
    for (GSList* c = all; c != nullptr; c = c->next)
        soup_cookie_jar_add_cookie(jar, static_cast<SoupCookie*>(c->data));
    g_slist_free(all);
    g_object_unref(file);
}

SoupCookieJar* Jar() {
    if (gJar == nullptr) {
        gJar = NewJar();
        LoadFile(gJar);
    }
    return gJar;
}

// An address as libsoup matches it; a bare origin stands for its root path.
GUri* ParseAddress(StringPtr url) {
    std::string text = StringToAnsi(url);
    GUri* uri = g_uri_parse(text.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
    if (uri == nullptr || g_uri_get_host(uri) == nullptr) {
        if (uri != nullptr)
            g_uri_unref(uri);
        return nullptr;
    }
    const char* path = g_uri_get_path(uri);
    if (path == nullptr || *path == 0) {
        GUri* rooted = soup_uri_copy(uri, SOUP_URI_PATH, "/", SOUP_URI_NONE);
        g_uri_unref(uri);
        uri = rooted;
    }
    return uri;
}

} // namespace

String DataFolder() {
    String base = AppDataFolder();
    return base.IsEmpty() ? String() : base + u"/webkit";
}

String CacheFolder() {
    String base = AppCacheFolder();
    return base.IsEmpty() ? String() : base + u"/webkit";
}

String FilePath() {
    String folder = DataFolder();
    return folder.IsEmpty() ? String() : folder + u"/cookies.sqlite";
}

// The waiter runs before Jar is called, because the refresh it waits for may replace the jar.
String Lookup(StringPtr url) {
    if (gWaiter != nullptr)
        gWaiter();
    GUri* uri = ParseAddress(url);
    if (uri == nullptr)
        return String();
    // TRUE asks as for an HTTP request, which brings in HTTP-only cookies.
    char* text = soup_cookie_jar_get_cookies(Jar(), uri, TRUE);
    g_uri_unref(uri);
    if (text == nullptr)
        return String();
    String result = AnsiToString(text);
    g_free(text);
    return result;
}

// Changes the copy in memory, not the file; a later Replace or Reset drops the cookie unless the
// new source has it too.
bool Set(StringPtr url, StringPtr setCookie) {
    GUri* uri = ParseAddress(url);
    if (uri == nullptr)
        return false;
    std::string text = StringToAnsi(setCookie);
    SoupCookie* cookie = soup_cookie_parse(text.c_str(), uri);
    g_uri_unref(uri);
    if (cookie == nullptr)
        return false;
    soup_cookie_jar_add_cookie(Jar(), cookie);
    return true;
}

// The new jar is filled before the old one is released. The cookies pass to the jar, the list's
// links are freed here. An empty list leaves an empty jar, not a null one, so the file is not read
// again.
void Replace(GList* cookies) {
    SoupCookieJar* jar = NewJar();
    for (GList* c = cookies; c != nullptr; c = c->next)
        soup_cookie_jar_add_cookie(jar, static_cast<SoupCookie*>(c->data));
    g_list_free(cookies);
    if (gJar != nullptr)
        g_object_unref(gJar);
    gJar = jar;
}

// Null turns the waiting off.
void SetRefreshWaiter(void (*wait)()) { gWaiter = wait; }

void Reset() {
    if (gJar != nullptr)
        g_object_unref(gJar);
    gJar = nullptr;
}

} // namespace Tivor::CookieStore

namespace Tivor {

String BrowserCookies(StringPtr url) { return CookieStore::Lookup(url); }

} // namespace Tivor
