// Telling the player that a file the launcher needs could not be written (a read-only or full data
// folder), instead of leaving the loading screen standing.
#pragma once

#include "Common/String.h"

namespace Tivor {

// The message window's text: what could not be written, where, and the system's reason.
String writeFailureText(StringPtr path, int error);
// Shows that text in the launcher's message window (a system box when the script built none) and
// logs it as an error. The launcher goes on; the next refresh tries again.
void tellWriteFailure(StringPtr path, int error);

} // namespace Tivor
