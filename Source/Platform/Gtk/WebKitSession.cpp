// The shared WebKit context and the cookie refresh.
#include "Platform/Gtk/WebKitSession.h"

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/Gtk/WebKitCookies.h"
#include "Platform/Gtk/WebKitDelivery.h"

#include <webkit2/webkit2.h>

#include <string>

namespace Tivor::WebKitSession {

namespace {

WebKitWebContext* gContext = nullptr;
WebKitCookieManager* gCookies = nullptr;
bool gFetching = false;    // a fetch of the whole set is under way
bool gStale = false;       // a change came while it was
bool gFetchDone = false;

// How long a lookup waits for a refresh under way: a reply of the local network process.
constexpr _dword cRefreshWaitMs = 2000;

void Fetch();

void Fetched(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error == nullptr)
        CookieStore::Replace(cookies);
    else
        g_error_free(error);
    gFetching = false;
    gFetchDone = true;
    if (gStale)
        Fetch();
}

void Fetch() {
    if (gFetching) {
        gStale = true;
        return;
    }
    gStale = false;
    gFetching = true;
    gFetchDone = false;
    webkit_cookie_manager_get_all_cookies(gCookies, nullptr, Fetched, nullptr);
}

void Changed(WebKitCookieManager*, gpointer) { Fetch(); }

void WaitForRefresh() {
    if (gFetching || gStale)
        WebKitDelivery::Wait(&gFetchDone, cRefreshWaitMs);
}

} // namespace

WebKitWebContext* Context() {
    if (gContext != nullptr)
        return gContext;
    std::string data = StringToAnsi(CookieStore::DataFolder());
    std::string cookies = StringToAnsi(CookieStore::FilePath());
    if (data.empty()) {
        LogError(u"[MC] No data folder for the browser");
        return nullptr;
    }
    std::string cache = StringToAnsi(CookieStore::CacheFolder());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    gContext = webkit_web_context_new_with_website_data_manager(manager);
    gCookies = webkit_website_data_manager_get_cookie_manager(manager);
    g_object_unref(manager); // the context keeps it
    webkit_cookie_manager_set_persistent_storage(gCookies, cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_signal_connect(gCookies, "changed", G_CALLBACK(Changed), nullptr);
    CookieStore::SetRefreshWaiter(WaitForRefresh);
    Fetch();
    return gContext;
}

} // namespace Tivor::WebKitSession
