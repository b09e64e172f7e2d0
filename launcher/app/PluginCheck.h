// The game's browser plug-ins: the checks, the installation from the embedded images and the
// shutdown prompt's decision. A build that carries neither plug-in image and finds no installer has
// nothing to check; reading the installed files and the registry is not built yet, so any other
// case reports the plug-in as missing (and says once that the check is not there).
#pragma once

namespace Tivor {

bool checkNpapi();
bool checkActiveX();
// Without the plug-in's embedded image nothing happens.
void installNpapi();
void installActiveX();
// Start-up: check and install what is missing, before any window exists.
void checkAndInstallPlugins();

} // namespace Tivor
