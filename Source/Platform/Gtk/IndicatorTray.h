// Inside the gtk backend: tray icons shown as StatusNotifier items. The desktop's host draws the
// icon with a menu and passes no clicks on, so the menu carries what a click would: "显示/隐藏"
// gives the owner the tray callback of a left click, and "退出" asks the owner to close, as the
// desktop's own close does (the owner's WM_CLOSE handling decides).
#pragma once

#include "Platform/Window/WindowRecord.h"

#include <memory>
#include <string>
#include <vector>

namespace Tivor::WindowInternal {

// One item as the indicator library shows it; the real one speaks D-Bus with the desktop.
class IndicatorItem {
public:
    using Chosen = void (*)(void* context, size_t entry);
    virtual ~IndicatorItem() = default; // takes the item off the desktop
    // Puts the item up with the program icon, a title and a menu (UTF-8 labels in order);
    // chosen(context, index) runs when the player picks an entry. False when it cannot be made.
    virtual bool Show(int iconResource, const std::string& title, const std::vector<std::string>& menu, Chosen chosen,
                      void* context) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // True while a host on the desktop shows the item.
    virtual bool Shown() const = 0;
};

// Makes the item of one icon; null when the library cannot make one.
using IndicatorMaker = std::unique_ptr<IndicatorItem> (*)(HWND window, _dword id);

enum class TrayMenuEntry { ShowHide = 0, Exit = 1 };
// The labels of the tray menu, in the order of TrayMenuEntry.
const std::vector<std::string>& TrayMenuLabels();

class IndicatorTray {
public:
    bool Add(const NotifyIconData& data, IndicatorMaker make);
    // False when the icon is not one of ours.
    bool Modify(const NotifyIconData& data);
    bool Remove(HWND window, _dword id);
    bool Has(HWND window, _dword id) const;
    bool Shown(HWND window, _dword id) const;
    void Clear() { mEntries.clear(); }

private:
    struct Entry {
        HWND window;
        _dword id;
        std::unique_ptr<IndicatorItem> item;
    };
    static void Chosen(void* context, size_t entry);
    Entry* Find(HWND window, _dword id) const;

    std::vector<std::unique_ptr<Entry>> mEntries;
};

} // namespace Tivor::WindowInternal
