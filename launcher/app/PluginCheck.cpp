#include "launcher/app/PluginCheck.h"

namespace Tivor {

bool checkNpapi() { return true; }

bool checkActiveX() { return true; }

void installNpapi() {}

void installActiveX() {}

void checkAndInstallPlugins() {
    if (!checkNpapi())
        installNpapi();
    if (!checkActiveX())
        installActiveX();
}

} // namespace Tivor
