// The page bridge of the WebKit host: user scripts, message handlers and the decoding of page calls.
#include "Platform/Gtk/WebKitBridge.h"

#include "Platform/Gtk/WebKitDelivery.h"
#include "Platform/Gtk/WebKitScripts.h"

#include <webkit2/webkit2.h>

#include <cmath>
#include <string>

namespace Tivor {

namespace {

// Lone surrogates a page call may carry (each is sent as its position and unit).
constexpr _dword cLoneLimit = 65536;

std::string Filled(const char* source) {
    std::string text = source;
    auto fill = [&text](const std::string& mark, const std::string& value) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), value);
    };
    fill("@LIMIT@", std::to_string(cPageCallLimit));
    fill("@LONE@", std::to_string(cLoneLimit));
    fill("@BURST@", std::to_string(cPageCallBurst));
    fill("@RATE@", std::to_string(cPageCallRate));
    return text;
}

// UTF-8 (as JavaScriptCore writes a well-formed string: NULs kept) to UTF-16; false on bad input.
bool DecodeUtf8(const unsigned char* p, size_t n, std::u16string& out) {
    out.clear();
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        unsigned code;
        size_t extra;
        if (c < 0x80) {
            out.push_back(char16_t(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            if (code > 0x10FFFF)
                return false;
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return true;
}

bool IntegerOf(JSCValue* value, double low, double high, double& number) {
    if (!jsc_value_is_number(value))
        return false;
    number = jsc_value_to_double(value);
    return std::isfinite(number) && std::floor(number) == number && number >= low && number <= high;
}

// The text of a page call, lone surrogates put back; false for anything a page call never sends.
bool ReadText(JSCValue* message, std::u16string& text) {
    JSCValue* value = jsc_value_object_get_property(message, "text");
    bool ok = jsc_value_is_string(value);
    if (ok) {
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const unsigned char* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
        ok = DecodeUtf8(data, size, text) && text.size() <= cPageCallLimit;
        g_bytes_unref(bytes);
    }
    g_object_unref(value);
    if (!ok)
        return false;
    JSCValue* lone = jsc_value_object_get_property(message, "lone");
    if (jsc_value_is_array(lone)) {
        JSCValue* lengthValue = jsc_value_object_get_property(lone, "length");
        double length = 0;
        ok = IntegerOf(lengthValue, 0, cLoneLimit * 2.0, length) && std::fmod(length, 2.0) == 0;
        g_object_unref(lengthValue);
        for (guint i = 0; ok && i < guint(length); i += 2) {
            JSCValue* at = jsc_value_object_get_property_at_index(lone, i);
            JSCValue* unit = jsc_value_object_get_property_at_index(lone, i + 1);
            double position = 0, code = 0;
            ok = IntegerOf(at, 0, double(text.size()) - 1, position) && IntegerOf(unit, 0xD800, 0xDFFF, code) &&
                 text[size_t(position)] == u'\uFFFD';
            if (ok)
                text[size_t(position)] = char16_t(code);
            g_object_unref(at);
            g_object_unref(unit);
        }
    } else {
        ok = jsc_value_is_undefined(lone);
    }
    g_object_unref(lone);
    return ok;
}

void ExternalCall(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    BridgeSink* sink = static_cast<BridgeSink*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message))
        return;
    JSCValue* callValue = jsc_value_object_get_property(message, "call");
    double call = 0;
    bool known = IntegerOf(callValue, 1, 3, call);
    g_object_unref(callValue);
    if (!known)
        return;
    if (call == 1) {
        WebKitDelivery::PageCall(sink->BridgeWindow(), 1, u"", 0);
        return;
    }
    std::u16string text;
    if (ReadText(message, text))
        WebKitDelivery::PageCall(sink->BridgeWindow(), int(call), text.data(), _dword(text.size()));
}

void StartNotice(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    static_cast<BridgeSink*>(data)->ScriptsStarting();
}

} // namespace

void InstallBridge(WebKitUserContentManager* manager, BridgeSink* sink) {
    std::string external = Filled(WebKitScripts::cExternal);
    WebKitUserScript* page = webkit_user_script_new(external.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, page);
    webkit_user_script_unref(page);
    WebKitUserScript* host =
        webkit_user_script_new_for_world(WebKitScripts::cHostWorld, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, cHostWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, host);
    webkit_user_script_unref(host);

    webkit_user_content_manager_register_script_message_handler(manager, "tivorExternal");
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "tivorStart", cHostWorld);
    g_signal_connect(manager, "script-message-received::tivorExternal", G_CALLBACK(ExternalCall), sink);
    g_signal_connect(manager, "script-message-received::tivorStart", G_CALLBACK(StartNotice), sink);
}

void RemoveBridge(WebKitUserContentManager* manager, BridgeSink* sink) {
    g_signal_handlers_disconnect_by_data(manager, sink);
    webkit_user_content_manager_unregister_script_message_handler(manager, "tivorExternal");
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager, "tivorStart", cHostWorld);
    webkit_user_content_manager_remove_all_scripts(manager);
}

} // namespace Tivor
