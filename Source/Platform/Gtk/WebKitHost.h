// The browser host of the gtk backend: a WebKitGTK web view in a child window of the host window.
#pragma once

#include "Platform/Window/BrowserHost.h"

namespace Tivor {

// Null when WebKit cannot start or the window has no container. The host puts its web view into
// view, a browser view window made for it (it takes the view either way), or makes one.
IBrowserHost* CreateWebKitHost(HWND window, HWND view = nullptr);

} // namespace Tivor
