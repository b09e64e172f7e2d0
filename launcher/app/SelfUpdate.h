// The launcher's own update: the digest check against the operator's copy and the install of the
// program into its data folder. Both arrive with the self-update; until then they do nothing.
#pragma once

namespace Tivor {

// Start-up, when no one-shot mode runs.
void runUpdateCheck();
// Start-up: the program's copy in the data folder and its shortcut.
void installCopy();

} // namespace Tivor
