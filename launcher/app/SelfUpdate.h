// The launcher's own update: the digest check against the operator's copy and the install of the
// program into its data folder. Neither is built yet: each says so once and changes nothing.
#pragma once

namespace Tivor {

// Start-up, when no one-shot mode runs.
void runUpdateCheck();
// Start-up: the program's copy in the data folder and its shortcut.
void installCopy();

} // namespace Tivor
