// The debugger: whether one is attached, and a break into it.
#pragma once

namespace Tivor {

bool DebuggerAttached();
// Stops in the attached debugger; without one the process ends as on an unhandled trap. Install
// it with SetDebugBreak (Common/Log.h) so that a Retry of a consistency report reaches it.
void BreakIntoDebugger();

} // namespace Tivor
