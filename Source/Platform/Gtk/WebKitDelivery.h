// How the WebKit hosts hand browser events and page calls to the launcher's windows: sent at once,
// except while a host waits for the browser inside a synchronous operation (name/value collection,
// a cookie refresh). Then they are kept, in order, and sent when the wait ends, so that launcher code
// never runs inside another launcher call.
#pragma once

#include "Platform/Window/Window.h"

namespace Tivor::WebKitDelivery {

void Event(HWND hostWindow, _dword message);
// call: 1 getNewMsg, 2 getGsName, 3 consoleMsg.
void PageCall(HWND hostWindow, int call, const char16_t* text, _dword length);

// Runs the main context until *done is set or timeoutMs pass, holding deliveries; true when done.
bool Wait(const bool* done, _dword timeoutMs);

} // namespace Tivor::WebKitDelivery
