// The one WebKit context of the process: its website data (cookies included) in the per-user data
// folder, shared by every web view, and the cookie copy kept in step with it.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace Tivor::WebKitSession {

// Created on first use; null when WebKit cannot start.
WebKitWebContext* Context();

} // namespace Tivor::WebKitSession
