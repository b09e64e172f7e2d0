// The gtk backend's browser hosts: a WebKit host at once when the browser module is in; before, a
// host that keeps what it is asked (options, size, the last navigation) and hands it to the WebKit
// host the module makes once it is loaded. Null when the module could not be loaded.
#pragma once

#include "Platform/Window/BrowserHost.h"

namespace Tivor {

IBrowserHost* CreateGtkBrowserHost(HWND window);

} // namespace Tivor
