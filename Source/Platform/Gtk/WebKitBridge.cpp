// The page bridge of the WebKit host: user scripts, message handlers and the decoding of page calls.
#include "Platform/Gtk/WebKitBridge.h"

#include "Common/Log.h"
#include "Platform/Gtk/WebKitDelivery.h"
#include "Platform/Gtk/WebKitScripts.h"
#include "Platform/Window/BrowserHost.h"

#include <webkit2/webkit2.h>

#include <cmath>
#include <string>

namespace Tivor {

namespace {

// The Bridge hangs on the content manager under this key; RemoveBridge finds it there again.
const char* const cBridgeKey = "tivor-bridge";
// The event a page-world call raises; an unusual name, though knowing it gains a page nothing.
const char* const cChannel = "tivor-external-call";
// Strings one frame answers to name/value collection.
constexpr _dword cFrameStrings = 65536;

// Refusals are logged at most once in this time, with their count, so a flood cannot flood the log.
constexpr _dword cRefusalLogMs = 1000;

// One per content manager, which owns it through its object data. Both signal handlers get the raw
// pointer, so they must be disconnected before it is freed.
struct Bridge {
    BridgeSink* sink;
    CallAllowance allowance;
    _dword refused = 0;   // since the last refusal line
    _dword loggedAt = 0;
    bool logged = false;
};

// Counts each refusal but writes a line at most once per interval. Refusals at ticks 5000, 5200,
// 5900 and 6000 give two lines: the first at 5000 reports 1, the next at 6000 reports 3. Those
// after the last line wait in the count until another refusal comes.
void NoteRefusal(Bridge& bridge, HWND window, _dword now) {
    ++bridge.refused;
    if (bridge.logged && now - bridge.loggedAt < cRefusalLogMs)
        return;
    LogError(u"[MC] Page calls of window 0x%x beyond %u at once and %u a second: %u dropped",
             unsigned(reinterpret_cast<uintptr_t>(window)), unsigned(cHostCallBurst), unsigned(cHostCallRate),
             unsigned(bridge.refused));
    bridge.refused = 0;
    bridge.loggedAt = now;
    bridge.logged = true;
}

// Puts the C++ constants into a script's marks, so that the script and this side work with the
// same limits.
std::string Filled(const char* source) {
    std::string text = source;
    auto fill = [&text](const std::string& mark, const std::string& value) {
        // The search resumes where the value was just put in, so a value must not contain its own
        // mark or the loop would not end.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), value);
    };
    fill("@CHANNEL@", cChannel);
    fill("@LIMIT@", std::to_string(cPageTextLimit));
    fill("@BURST@", std::to_string(cPageCallBurst));
    fill("@RATE@", std::to_string(cPageCallRate));
    fill("@FRAMES@", std::to_string(cNameValueFramesPerDocument));
    fill("@CUT@", std::to_string(cBrowserTextLimit));
    fill("@MOST@", std::to_string(cFrameStrings));
    return text;
}

// Script numbers arrive as doubles, so a whole number has to be proved: with the range 1 to 3, 2
// passes, while 2.5, 4, NaN and infinity fail. The output may be written even when the result is
// false.
bool IntegerOf(JSCValue* value, double low, double high, double& number) {
    if (!jsc_value_is_number(value))
        return false;
    number = jsc_value_to_double(value);
    return std::isfinite(number) && std::floor(number) == number && number >= low && number <= high;
}

// The text of a page call, bounded and well-formed; false when the message carries none.
bool ReadText(JSCValue* message, std::u16string& text) {
    JSCValue* value = jsc_value_object_get_property(message, "text");
    bool ok = jsc_value_is_string(value);
    if (ok) {
        // Taken as bytes with a size, since a script string may hold a zero character that would
        // cut a C string short.
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const unsigned char* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
        text = PageTextFromUtf8(data, size);
        g_bytes_unref(bytes);
    }
    g_object_unref(value);
    return ok;
}

// Handles a call relayed from the host's script world: checks its shape, charges it to the
// allowance, then delivers it. Malformed messages return before the allowance is touched, so they
// use up none of it and are not counted as refusals.
void ExternalCall(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    Bridge* bridge = static_cast<Bridge*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message))
        return;
    // The property is a new reference that must be released here, while the message itself belongs
    // to the result.
    JSCValue* callValue = jsc_value_object_get_property(message, "call");
    double call = 0;
    bool known = IntegerOf(callValue, 1, 3, call);
    g_object_unref(callValue);
    std::u16string text;
    // Call 1 carries no text and goes on with an empty one; calls 2 and 3 are dropped when their
    // text is missing or not a string.
    if (!known || (call != 1 && !ReadText(message, text)))
        return;
    HWND window = bridge->sink->BridgeWindow();
    _dword now = GetTickCount();
    if (!bridge->allowance.Take(now)) {
        NoteRefusal(*bridge, window, now);
        return;
    }
    WebKitDelivery::PageCall(window, int(call), text.data(), _dword(text.size()));
}

// The message's content is not read; its arrival is the whole notice.
void StartNotice(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    static_cast<Bridge*>(data)->sink->ScriptsStarting();
}

// A null world means the page's own. Injection at document start puts the script ahead of the
// page's scripts, in every frame.
void AddScript(WebKitUserContentManager* manager, const char* source, const char* world) {
    std::string text = Filled(source);
    WebKitUserScript* script =
        world != nullptr ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                            nullptr, nullptr)
                         : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager holds its own reference by now.
    webkit_user_script_unref(script);
}

} // namespace

// The sink is kept as a bare pointer and must outlive the bridge, until RemoveBridge or the
// manager's end.
void InstallBridge(WebKitUserContentManager* manager, BridgeSink* sink) {
    Bridge* bridge = new Bridge{sink, CallAllowance(cHostCallBurst, cHostCallRate, GetTickCount())};
    g_object_set_data_full(G_OBJECT(manager), cBridgeKey, bridge, [](gpointer b) { delete static_cast<Bridge*>(b); });
    // This script alone runs in the page's world; the message handlers below are registered for
    // the host's world, so page script does not see them.
    AddScript(manager, WebKitScripts::cExternal, nullptr);
    AddScript(manager, WebKitScripts::cHostWorld, cHostWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "tivorExternal", cHostWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "tivorStart", cHostWorld);
    g_signal_connect(manager, "script-message-received::tivorExternal", G_CALLBACK(ExternalCall), bridge);
    g_signal_connect(manager, "script-message-received::tivorStart", G_CALLBACK(StartNotice), bridge);
}

// Undoes InstallBridge. The handlers are disconnected first because they hold the Bridge pointer,
// which the last line frees by clearing the object data. Without a bridge the disconnect is
// skipped.
void RemoveBridge(WebKitUserContentManager* manager, BridgeSink*) {
    gpointer bridge = g_object_get_data(G_OBJECT(manager), cBridgeKey);
    if (bridge != nullptr)
        g_signal_handlers_disconnect_by_data(manager, bridge);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager, "tivorExternal", cHostWorld);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager, "tivorStart", cHostWorld);
    // Takes out every user script of this manager, including ones added by others.
    webkit_user_content_manager_remove_all_scripts(manager);
    g_object_set_data(G_OBJECT(manager), cBridgeKey, nullptr);
}

} // namespace Tivor
