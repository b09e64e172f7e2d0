// Inside the gtk backend: tray icons. Where the desktop has a StatusNotifier host the icon is a
// StatusNotifier item (with the menu of IndicatorTray.h); elsewhere a GtkStatusIcon, which an
// XEmbed tray shows. With neither, the icon is kept (a tray that starts later shows it) and is
// reported as not shown, so that nobody hides to a tray that is not there.
#pragma once

#include "Platform/Gtk/IndicatorTray.h"

#include <map>
#include <utility>

typedef struct _GtkStatusIcon GtkStatusIcon;

namespace Tivor::WindowInternal {

class GtkTray {
public:
    GtkTray() = default;
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;
    ~GtkTray() { Clear(); }

    bool Add(const NotifyIconData& data);
    bool Modify(const NotifyIconData& data);
    void Remove(HWND window, _dword id);
    bool Shown(HWND window, _dword id);
    void Clear();
    // The GtkStatusIcon of an icon that took the XEmbed path; null otherwise.
    GtkStatusIcon* StatusIcon(HWND window, _dword id) const;

private:
    bool AddStatusIcon(const NotifyIconData& data);

    IndicatorTray mIndicators;
    std::map<std::pair<HWND, _dword>, GtkStatusIcon*> mStatusIcons;
};

// True when a StatusNotifier host is there: a watcher owns org.kde.StatusNotifierWatcher on the
// session bus and a host has registered with it. Never starts a bus.
bool StatusNotifierHostPresent();
// The indicator library of the desktop (libayatana-appindicator).
std::unique_ptr<IndicatorItem> MakeAppIndicator(HWND window, _dword id);
// A stand-in for the indicator library: while set, new icons take the StatusNotifier path through
// it whatever the desktop offers (null returns to the desktop's own choice).
void SetIndicatorStandIn(IndicatorMaker make);
// The status icon of a tray icon of the running gtk backend; null when none.
GtkStatusIcon* ActiveStatusIcon(HWND window, _dword id);

} // namespace Tivor::WindowInternal
