// The page side of a WebKit host. The page's own script world gets window.external and nothing else
// of ours; a script world of ours that pages cannot reach relays its calls, sends the notice that a
// document's scripts start and answers name/value collection. Every message handler lives in that
// world: page script has no route to the launcher but the four names, and whatever a page forges
// there is a call of those names, held to the host's allowance.
#pragma once

#include "Platform/PageText.h"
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

// The script world of the relay, the start notice and the collector.
inline constexpr const char* cHostWorld = "tivor-host";

void InstallBridge(WebKitUserContentManager* manager, BridgeSink* sink);
void RemoveBridge(WebKitUserContentManager* manager, BridgeSink* sink);

} // namespace Tivor
