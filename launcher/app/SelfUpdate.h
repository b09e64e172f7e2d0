// The launcher's own update: the digest check against the operator's copy, the download of a newer
// program and the hand-over to it; and the install of the program into its data folder.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Start-up, when no one-shot mode runs. Needs the copy-progress window (frame 6).
void runUpdateCheck();
// Start-up: the program's copy in the data folder and its shortcut.
void installCopy();

// Where a launcher with the given digest text is downloaded:
// <per-user folder>/<appName>[<digest>].exe.
String updateTargetPath(StringPtr digest);
// The arguments the downloaded program is started with: passArgs (when set), "/copy " and the
// running program's path, quoted when it needs it.
String handOverParameters(StringPtr passArgs, StringPtr program);

} // namespace Tivor
