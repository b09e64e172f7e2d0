// The browser host of the gtk backend: a WebKitGTK web view in a child window of the host window.
#pragma once

#include "Platform/Window/BrowserHost.h"

namespace Tivor {

// Null when WebKit cannot start or the window has no container.
IBrowserHost* CreateWebKitHost(HWND window);

} // namespace Tivor
