// Downloads in the WebKit hosts. The launcher has no download interface: a file the player asked for
// with a click opens in the system's browser (as links to new windows do); any other download is
// refused and logged. Nothing is written to disk by the browser.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

namespace Tivor::WebKitDownloads {

// Every download the context starts is cancelled before it has a file (once per context).
void Watch(WebKitWebContext* context);
// Remembers the address of a navigation the player started with a click or a key; a navigation to
// it without the player's act forgets it.
void NoteNavigation(WebKitWebView* view, WebKitNavigationAction* action);
// A response the view would save instead of showing (a type it cannot show, or one sent as an
// attachment): refused, or given to the system's browser when the player asked for it. True when
// the response was such (the decision is then made).
bool DecideResponse(WebKitWebView* view, WebKitResponsePolicyDecision* decision);

} // namespace Tivor::WebKitDownloads
