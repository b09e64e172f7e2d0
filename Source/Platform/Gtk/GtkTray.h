// Inside the gtk backend: tray icons as GtkStatusIcons, which an XEmbed tray shows. Without a tray
// the icon is kept (a tray that starts later shows it) and is reported as not shown.
#pragma once

#include "Platform/Window/WindowRecord.h"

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
    // The GtkStatusIcon of an icon; null when there is none.
    GtkStatusIcon* StatusIcon(HWND window, _dword id) const;

private:
    std::map<std::pair<HWND, _dword>, GtkStatusIcon*> mStatusIcons;
};

// The status icon of a tray icon of the running gtk backend; null when none.
GtkStatusIcon* ActiveStatusIcon(HWND window, _dword id);

} // namespace Tivor::WindowInternal
