// What the launcher tests read back from the main window's title bar and the frames' combo boxes.
#pragma once

#include "Platform/Window/Window.h"
#include "launcher/windows/MainWindow.h"

#include <string>
#include <vector>

namespace TivorTest {

// The first title-bar item of the kind in either group; null without one.
inline const Tivor::TitleBarItem* FindTitleBarItem(Tivor::_dword kind) {
    for (bool right : {false, true})
        for (const Tivor::TitleBarItem& item : Tivor::TheMainWindow().Items(right))
            if (item.kind == kind)
                return &item;
    return nullptr;
}

inline std::vector<std::u16string> ComboEntries(Tivor::HWND combo) {
    std::vector<std::u16string> entries;
    Tivor::LRESULT count = Tivor::SendMessage(combo, Tivor::CB_GETCOUNT, 0, 0);
    for (Tivor::LRESULT i = 0; i < count; ++i) {
        char16_t text[256] = {};
        Tivor::SendMessage(combo, Tivor::CB_GETLBTEXT, Tivor::WPARAM(i), reinterpret_cast<Tivor::LPARAM>(text));
        entries.emplace_back(text);
    }
    return entries;
}

} // namespace TivorTest
