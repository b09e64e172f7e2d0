// The page side of a WebKit host: window.external in every frame (in the page's own script world),
// and, in a script world of ours that pages cannot see, the notice that a document's scripts start
// and the name/value collector. Page messages arrive through script message handlers; only the three
// page calls and the start notice are accepted, anything else a page posts is dropped.
#pragma once

#include "Platform/Window/Window.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace Tivor {

class BridgeSink {
public:
    virtual ~BridgeSink() = default;
    virtual HWND BridgeWindow() const = 0;
    // The main frame's new document is about to run its scripts.
    virtual void ScriptsStarting() = 0;
};

// The script world of the start notice and the collector.
inline constexpr const char* cHostWorld = "tivor-host";
// Longest text a page call carries, in UTF-16 units; longer ones are refused in the page.
inline constexpr _dword cPageCallLimit = 32u * 1024u * 1024u;
// Page calls a frame may make in one go, and how many more each second adds to that allowance;
// beyond it a call throws in the page and never reaches the launcher.
inline constexpr _dword cPageCallBurst = 1000;
inline constexpr _dword cPageCallRate = 1000;

void InstallBridge(WebKitUserContentManager* manager, BridgeSink* sink);
void RemoveBridge(WebKitUserContentManager* manager, BridgeSink* sink);

} // namespace Tivor
