// What a web window asks of its embedded browser: navigation, state, the page's name/value
// parameters, host options, and the events and bridge calls it turns into window messages
// (WM_BEFORE_NAVIGATE ... WM_SCRIPT_START to the host window; WM_PAGE_NEWMSG, WM_PAGE_GSNAME,
// WM_PAGE_CONSOLE sent to the host window's top-level ancestor). The gtk backend implements it
// over WebKitGTK; the headless backend has a double that tests drive.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"
#include "Platform/Window/Window.h"

namespace Tivor {

struct NameValue {
    String name;
    String value;
};

class IBrowserHost {
public:
    virtual ~IBrowserHost() = default;

    // 0 ok; -1 no host; -5 no browser object; -6 out of memory for the address.
    virtual int Navigate(StringPtr url) = 0;
    virtual void Refresh() = 0;
    virtual void Resize(int width, int height) = 0;
    virtual bool IsDocumentComplete() = 0;
    virtual String LocationUrl() = 0; // at most 1023 characters, empty on failure
    // name and value of every element with the tag, frames included (first 5 per level).
    virtual Array<NameValue> CollectNameValues(StringPtr tag) = 0;
    // 's' scroll bars, 'a' ActiveX (plug-ins), 'm' message boxes, 'c' context menu; others ignored.
    virtual void SetOption(char16_t letter, bool value) = 0;
    // Offered every WM_KEYDOWN for the page (Backspace, Left and Right are kept from the page).
    virtual bool TranslateKey(const Message& message) = 0;
    virtual HWND Window() const = 0;
};

} // namespace Tivor
