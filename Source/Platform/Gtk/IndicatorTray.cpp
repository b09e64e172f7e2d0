// Tray icons as StatusNotifier items: the menu that stands for the clicks, over any indicator library.
#include "Platform/Gtk/IndicatorTray.h"

#include "Common/StringEncoding.h"

#include <algorithm>

namespace Tivor::WindowInternal {

namespace {

// Keeps one entry per tray icon, keyed by owner window and id, and drives its indicator item. Add
// builds and shows the item, handing it the entry's address; a menu pick comes back through Chosen
// with that address and is turned into a left click or a close for the owner. Modify, Remove and
// Shown act only on entries that Add has stored.
std::string TipText(const NotifyIconData& data) { return StringToUtf8(StringPtr(data.tip)); }

} // namespace

const std::vector<std::string>& TrayMenuLabels() {
    static const std::vector<std::string> labels{"显示/隐藏", "退出"};
    return labels;
}

IndicatorTray::Entry* IndicatorTray::Find(HWND window, _dword id) const {
    for (const auto& e : mEntries)
        if (e->window == window && e->id == id)
            return e.get();
    return nullptr;
}

bool IndicatorTray::Add(const NotifyIconData& data, IndicatorMaker make) {
    if (!make || Find(data.window, data.id))
        return false;
    // The entry lives on the heap because its address becomes the menu context: growing or erasing
    // from the vector moves the pointers, not the entries.
    auto entry = std::make_unique<Entry>();
    entry->window = data.window;
    entry->id = data.id;
    entry->item = make(data.window, data.id);
    // The title is what hosts show for the item; without a tip the window's caption names it.
    std::string title = (data.flags & NIF_TIP) ? TipText(data) : StringToUtf8(GetWindowText(data.window));
    // On failure the entry has not been stored, so returning destroys it together with its item.
    if (!entry->item || !entry->item->Show(data.icon, title, TrayMenuLabels(), Chosen, entry.get()))
        return false;
    mEntries.push_back(std::move(entry));
    return true;
}

bool IndicatorTray::Modify(const NotifyIconData& data) {
    Entry* e = Find(data.window, data.id);
    if (!e)
        return false;
    if (data.flags & NIF_TIP)
        e->item->SetTitle(TipText(data));
    return true;
}

bool IndicatorTray::Remove(HWND window, _dword id) {
    auto it = std::find_if(mEntries.begin(), mEntries.end(),
                           [&](const auto& e) { return e->window == window && e->id == id; });
    if (it == mEntries.end())
        return false;
    // Erasing destroys the item, which takes the icon off the desktop.
    mEntries.erase(it);
    return true;
}

bool IndicatorTray::Has(HWND window, _dword id) const { return Find(window, id) != nullptr; }

bool IndicatorTray::Shown(HWND window, _dword id) const {
    Entry* e = Find(window, id);
    return e && e->item->Shown();
}

void IndicatorTray::Chosen(void* context, size_t entry) {
    Entry* e = static_cast<Entry*>(context);
    // The index follows the order of TrayMenuLabels: 0 is ShowHide, 1 is Exit, and another value
    // does nothing.
    switch (TrayMenuEntry(entry)) {
    case TrayMenuEntry::ShowHide:
        TrayClickInput(e->window, e->id, TrayButton::Left);
        break;
    case TrayMenuEntry::Exit:
        NativeClose(e->window);
        break;
    }
}

} // namespace Tivor::WindowInternal
