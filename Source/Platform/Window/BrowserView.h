// Inside the browser hosts: the child window that stands for the browser inside its hosting window.
// It fills the host window's client area; focusing it focuses the page.
#pragma once

#include "Platform/Window/Window.h"

namespace Tivor {

class BrowserViewSink {
public:
    virtual ~BrowserViewSink() = default;
    virtual void ViewResized(int width, int height) = 0;
    virtual void ViewFocused() = 0;
};

// A visible child of parent covering its client area; null on failure. The sink hears of size and
// focus changes until DetachBrowserView.
HWND CreateBrowserView(HWND parent, BrowserViewSink* sink);
void DetachBrowserView(HWND view);
// Another sink hears of the view from now on (a host taking over a view made for it).
void AttachBrowserView(HWND view, BrowserViewSink* sink);

} // namespace Tivor
