// For tray tests: the messages a tray icon's owner records, a loop that runs until a condition
// holds, and a recording stand-in for the indicator library.
#pragma once

#include "Platform/Gtk/IndicatorTray.h"
#include "Platform/Window/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TivorTest {

using namespace Tivor;

struct Seen {
    _dword message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Seen& o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

// Dispatches messages (and, under gtk, GLib sources) until done() holds or nothing has happened
// for a good while; returns done().
inline bool DispatchUntil(const std::function<bool()>& done) {
    Message m;
    for (int quiet = 0; !done() && quiet < 300;) {
        bool any = false;
        while (PeekMessage(m, nullptr, PM_REMOVE)) {
            TranslateMessage(m);
            DispatchMessage(m);
            any = true;
        }
        quiet = any ? 0 : quiet + 1;
        if (!any && !done())
            WaitMessage(10);
    }
    return done();
}

// What the indicator library was asked to show, and the player's pick of a menu entry.
struct RecordingItem final : WindowInternal::IndicatorItem {
    static inline RecordingItem* last = nullptr;
    static inline int alive = 0;
    static inline bool failShow = false;
    int icon = 0;
    std::string title;
    std::vector<std::string> menu;
    Chosen chosen = nullptr;
    void* context = nullptr;
    bool shown = true;

    RecordingItem() {
        last = this;
        ++alive;
    }
    ~RecordingItem() override {
        --alive;
        if (last == this)
            last = nullptr;
    }
    bool Show(int iconResource, const std::string& t, const std::vector<std::string>& entries, Chosen c,
              void* ctx) override {
        icon = iconResource;
        title = t;
        menu = entries;
        chosen = c;
        context = ctx;
        return !failShow;
    }
    void SetTitle(const std::string& t) override { title = t; }
    bool Shown() const override { return shown; }
    void Choose(WindowInternal::TrayMenuEntry entry) { chosen(context, size_t(entry)); }

    static std::unique_ptr<IndicatorItem> Make(HWND, _dword) { return std::make_unique<RecordingItem>(); }
};

} // namespace TivorTest
