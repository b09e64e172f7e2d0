// The question asked before the launcher ends.
#pragma once

#include "Common/String.h"
#include "Platform/Window/Window.h"

namespace Tivor {

// The exit confirmation asked from window; true when leaving is allowed (exitState then 1 or 2). An
// exit address is shown instead of leaving; the message window asks when it exists (and its
// confirm button decides), otherwise a yes/no box.
bool confirmExit(HWND window, StringPtr exitUrl);

} // namespace Tivor
