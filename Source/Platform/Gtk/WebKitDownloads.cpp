// Downloads refused, or handed to the system's browser when the player asked for them.
#include "Platform/Gtk/WebKitDownloads.h"

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/Process.h"
#include "Platform/PageText.h"

#include <webkit2/webkit2.h>

#include <cstring>

namespace Tivor::WebKitDownloads {

namespace {

const char* const cGestureKey = "tivor-player-address";

// A page's address for a log line: bounded and escaped.
String ForLog(const char* address) {
    std::u16string text = PageTextFromUtf8(reinterpret_cast<const unsigned char*>(address), std::strlen(address));
    return PageTextForLog(text.data(), text.size());
}

// True once for the address the player's last act asked for.
bool PlayerAsked(WebKitWebView* view, const char* address) {
    const char* asked = view != nullptr ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), cGestureKey)) : nullptr;
    if (asked == nullptr || std::strcmp(asked, address) != 0)
        return false;
    g_object_set_data(G_OBJECT(view), cGestureKey, nullptr);
    return true;
}

bool IsWebAddress(const char* address) {
    return g_str_has_prefix(address, "http://") || g_str_has_prefix(address, "https://");
}

// The decision for a download: to the system's browser, or refused. Logged either way.
void Settle(WebKitWebView* view, const char* address) {
    if (PlayerAsked(view, address) && IsWebAddress(address)) {
        LogTrace(u"[MC] Download of %ls opened in the system's browser", ForLog(address).Str());
        OpenFile(AnsiToString(address), u"", false, true);
    } else {
        LogError(u"[MC] Download of %ls refused: not asked for by the player", ForLog(address).Str());
    }
}

gboolean NoDestination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE; // no destination is ever set
}

void Started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(NoDestination), nullptr);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    Settle(webkit_download_get_web_view(download), address != nullptr ? address : "");
    webkit_download_cancel(download);
}

bool IsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (disposition == nullptr)
        return false;
    while (*disposition == ' ' || *disposition == '\t')
        ++disposition;
    return g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

} // namespace

void Watch(WebKitWebContext* context) {
    if (g_object_get_data(G_OBJECT(context), "tivor-downloads-watched") != nullptr)
        return;
    g_object_set_data(G_OBJECT(context), "tivor-downloads-watched", context);
    g_signal_connect(context, "download-started", G_CALLBACK(Started), nullptr);
}

void NoteNavigation(WebKitWebView* view, WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (address == nullptr)
        return;
    if (webkit_navigation_action_is_user_gesture(action))
        g_object_set_data_full(G_OBJECT(view), cGestureKey, g_strdup(address), g_free);
    else
        PlayerAsked(view, address); // a script's navigation to it is not the player's
}

bool DecideResponse(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    if (response == nullptr ||
        (webkit_response_policy_decision_is_mime_type_supported(decision) && !IsAttachment(response)))
        return false;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // Only the page itself stands for what the player clicked; a frame's file is never the player's.
    if (webkit_response_policy_decision_is_main_frame_main_resource(decision))
        Settle(view, address != nullptr ? address : "");
    else
        LogError(u"[MC] Download of %ls refused: a frame's", ForLog(address != nullptr ? address : "").Str());
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

} // namespace Tivor::WebKitDownloads
