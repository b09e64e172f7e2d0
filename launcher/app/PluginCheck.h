// The game's browser plug-ins: the registry checks, the installation from the embedded images and
// the installer download. The checks and installs arrive with the plug-in support; until then the
// plug-ins count as installed, so nothing is installed and no prompt is shown.
#pragma once

namespace Tivor {

bool checkNpapi();
bool checkActiveX();
void installNpapi();
void installActiveX();
// Start-up: check and install what is missing, before any window exists.
void checkAndInstallPlugins();

} // namespace Tivor
