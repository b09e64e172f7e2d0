// Deliveries of the WebKit hosts, and the nested wait that holds them.
#include "Platform/Gtk/WebKitDelivery.h"

#include "Platform/Window/BrowserHost.h"

#include <glib.h>

#include <deque>
#include <string>

namespace Tivor::WebKitDelivery {

namespace {

struct Item {
    HWND window;
    _dword message; // 0: a page call
    int call;
    std::u16string text;
};

// A count, not a flag, since one Wait may run inside another.
int gHolds = 0;
std::deque<Item> gKept;

void Flush() {
    // Each item leaves the queue before it is sent, as its receiver may come back here or start a
    // Wait; the hold is therefore checked again every round.
    while (gHolds == 0 && !gKept.empty()) {
        Item item = std::move(gKept.front());
        gKept.pop_front();
        if (!IsWindow(item.window))
            continue;
        if (item.message != 0)
            SendMessage(item.window, item.message, 0, 0);
        else
            SendPageCall(item.window, item.call, item.text.data(), _dword(item.text.size()));
    }
}

} // namespace

void Event(HWND hostWindow, _dword message) {
    // A queue that is not empty also holds a new event back, or it would overtake older ones.
    if (gHolds > 0 || !gKept.empty()) {
        gKept.push_back(Item{hostWindow, message, 0, {}});
        Flush();
        return;
    }
    if (IsWindow(hostWindow))
        SendMessage(hostWindow, message, 0, 0);
}

void PageCall(HWND hostWindow, int call, const char16_t* text, _dword length) {
    if (gHolds > 0 || !gKept.empty()) {
        gKept.push_back(Item{hostWindow, 0, call, std::u16string(text, length)});
        Flush();
        return;
    }
    SendPageCall(hostWindow, call, text, length);
}

bool Wait(const bool* done, _dword timeoutMs) {
    bool expired = false;
    guint timer = g_timeout_add(timeoutMs, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    ++gHolds;
    // Each round blocks until a source is ready; the timer ensures that one comes.
    while (!*done && !expired)
        g_main_context_iteration(nullptr, TRUE);
    --gHolds;
    // An expired timer has removed itself. One still running points at a local variable and must
    // go.
    if (!expired)
        g_source_remove(timer);
    // Inside an outer Wait this sends nothing.
    Flush();
    return *done;
}

} // namespace Tivor::WebKitDelivery
