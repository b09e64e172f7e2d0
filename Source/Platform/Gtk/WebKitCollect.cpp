// Name/value collection: the host world's tivorCollect, awaited with deliveries held.
#include "Platform/Gtk/WebKitCollect.h"

#include "Common/StringEncoding.h"
#include "Platform/Gtk/WebKitBridge.h"
#include "Platform/Gtk/WebKitDelivery.h"

#include <webkit2/webkit2.h>

#include <string>

namespace Tivor {

namespace {

// The page answers from its own process; frames of other origins answer within 1.5 s each.
constexpr _dword cCollectWaitMs = 5000;

struct Collection {
    bool done = false;
    bool abandoned = false; // the caller stopped waiting; the answer frees it
    Array<NameValue> raw;
};

String StringOf(JSCValue* value) {
    if (!jsc_value_is_string(value))
        return String();
    char* text = jsc_value_to_string(value);
    String result = AnsiToString(text);
    g_free(text);
    return result;
}

void Answered(GObject* source, GAsyncResult* result, gpointer data) {
    Collection* c = static_cast<Collection*>(data);
    GError* error = nullptr;
    JSCValue* list = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error != nullptr)
        g_error_free(error);
    if (list != nullptr && !c->abandoned && jsc_value_is_array(list)) {
        JSCValue* lengthValue = jsc_value_object_get_property(list, "length");
        guint length = jsc_value_is_number(lengthValue) ? guint(jsc_value_to_int32(lengthValue)) : 0;
        g_object_unref(lengthValue);
        for (guint i = 0; i + 1 < length; i += 2) {
            JSCValue* name = jsc_value_object_get_property_at_index(list, i);
            JSCValue* value = jsc_value_object_get_property_at_index(list, i + 1);
            c->raw.Append(NameValue{StringOf(name), StringOf(value)});
            g_object_unref(name);
            g_object_unref(value);
        }
    }
    if (list != nullptr)
        g_object_unref(list);
    if (c->abandoned) {
        delete c;
        return;
    }
    c->done = true;
}

} // namespace

Array<NameValue> CollectRawNameValues(WebKitWebView* view, StringPtr tag) {
    Collection* c = new Collection;
    std::string name = StringToAnsi(tag);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "tag", "s", name.c_str());
    webkit_web_view_call_async_javascript_function(view, "return await tivorCollect(tag);", -1,
                                                   g_variant_dict_end(&arguments), cHostWorld, nullptr, nullptr,
                                                   Answered, c);
    if (!WebKitDelivery::Wait(&c->done, cCollectWaitMs)) {
        c->abandoned = true;
        return Array<NameValue>();
    }
    Array<NameValue> raw = std::move(c->raw);
    delete c;
    return raw;
}

} // namespace Tivor
