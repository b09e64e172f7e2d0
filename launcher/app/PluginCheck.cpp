#include "launcher/app/PluginCheck.h"

#include "Platform/File.h"
#include "Platform/Resource.h"
#include "launcher/app/MissingFeature.h"

namespace Tivor {

namespace {

const char16_t cInstallerFile[] = u"tivorsetup.exe";
const char16_t cActiveXImage[] = u"TIVORGAMEOCX";
const char16_t cNpapiImage[] = u"TIVORGAMENPR";

// With neither the plug-in's image nor an installer there is nothing to compare with and nothing to
// run: the plug-in counts as installed.
bool CheckPlugin(const char16_t* image, const char16_t* entry) {
    if (!FindResourceData(image, nullptr, nullptr) && !FileExists(cInstallerFile))
        return true;
    ReportMissingFeature(u"plug-in check", entry);
    return false;
}

void InstallPlugin(const char16_t* image, const char16_t* entry) {
    if (FindResourceData(image, nullptr, nullptr))
        ReportMissingFeature(u"plug-in installation", entry);
}

} // namespace

bool checkNpapi() { return CheckPlugin(cNpapiImage, u"checkNpapi"); }

bool checkActiveX() { return CheckPlugin(cActiveXImage, u"checkActiveX"); }

void installNpapi() { InstallPlugin(cNpapiImage, u"installNpapi"); }

void installActiveX() { InstallPlugin(cActiveXImage, u"installActiveX"); }

void checkAndInstallPlugins() {
    if (!checkNpapi())
        installNpapi();
    if (!checkActiveX())
        installActiveX();
}

} // namespace Tivor
