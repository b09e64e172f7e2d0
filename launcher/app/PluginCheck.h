// The game's browser plug-ins (an ActiveX control and an NPAPI plug-in): whether they are installed
// and current, their installation from the images the program carries, and the download of the
// operator's installer.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"

namespace Tivor {

// Values that must match the plug-ins actually deployed (their registration names them). The
// defaults below are this build's own; a deployment whose plug-ins register other ids changes them
// before start-up.
struct PluginSettings {
    // The ActiveX control's two classes and its type library, without braces.
    String controlClassId = u"8B0E31C2-5B7A-4E1D-9C43-2F6A1D7E0A01";
    String scriptClassId = u"8B0E31C2-5B7A-4E1D-9C43-2F6A1D7E0A02";
    String typeLibraryId = u"8B0E31C2-5B7A-4E1D-9C43-2F6A1D7E0A00";
    // Names the NPAPI plug-in's key: "@<domain>/TivorGame,version=1.0.0.1".
    String domain = u"tivor.com";
    // The NPAPI plug-in's "Vendor" value.
    String vendor = u"Tivor";
};
extern PluginSettings pluginSettings;

// The installed files: <local application data>/Tivor/tivorgame.ocx and .../nptivorgame.dll.
String ActiveXFilePath();
String NpapiFilePath();
// The registry keys the checks look for: the first three under HKEY_CLASSES_ROOT, the plug-in key
// ("MozillaPlugins\@<domain>/TivorGame,version=1.0.0.1") under HKEY_CURRENT_USER\SOFTWARE.
String ControlClassKey();
String ScriptClassKey();
String TypeLibraryKey();
String NpapiPluginKey();
inline constexpr char16_t cNpapiMimeType[] = u"application/tivor-npruntime-tivor3d-plugin";

// An embedded plug-in image, decompressed when it carries the compressed-data header. False when
// the program carries none (or a packed one that does not unpack).
bool LoadPluginImage(StringPtr name, ByteBuffer& image);

// Installed and current: the file is there, equals the embedded image when there is one, and the
// registry keys exist. Without an image and without an installer in the current folder there is
// nothing to compare with and nothing to run: installed.
bool checkNpapi();
bool checkActiveX();
// Without the plug-in's embedded image nothing happens.
void installNpapi();
void installActiveX();
// Start-up: check and install what is missing, before any window exists.
void checkAndInstallPlugins();
// Either check fails (the shutdown prompt's condition).
bool pluginsMissing();

// The installer's file in the current folder.
inline constexpr char16_t cInstallerFile[] = u"tivorsetup.exe";

} // namespace Tivor
