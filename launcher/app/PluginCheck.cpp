#include "launcher/app/PluginCheck.h"

#include "Common/Compression.h"
#include "Common/Log.h"
#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/AppFolders.h"
#include "Platform/File.h"
#include "Platform/Registry.h"
#include "Platform/Resource.h"
#include "Platform/SystemInfo.h"
#include "launcher/core/Launcher.h"

#include <cstring>

namespace Tivor {

PluginSettings pluginSettings;

namespace {

const char16_t cActiveXImage[] = u"TIVORGAMEOCX";
const char16_t cNpapiImage[] = u"TIVORGAMENPR";

struct NpapiValue {
    const char16_t* name;
    String data;
};

String PluginFolder() { return JoinPath(AppDataFolder(), u"plugins"); }

bool KeyReadable(_dword root, StringPtr subkey) {
    RegistryKey key;
    key.SetAccess(cRegistryRead);
    return key.Open(root, subkey);
}

// Steps 1 to 3 of both checks: false when the installed file is missing or not the carried one;
// true with nothingToDo set when there is neither an image nor an installer.
bool InstalledFileCurrent(StringPtr image, StringPtr installedPath, bool& nothingToDo) {
    ByteBuffer carried;
    bool hasImage = LoadPluginImage(image, carried);
    nothingToDo = !hasImage && !FileExists(cInstallerFile);
    if (nothingToDo)
        return true;
    ByteBuffer installed;
    if (!LoadFile(installedPath, installed) || installed.Size() == 0)
        return false;
    if (hasImage && (installed.Size() != carried.Size() ||
                     std::memcmp(installed.Data(), carried.Data(), carried.Size()) != 0))
        return false;
    return true;
}

// Writes the carried image to the installed path; false without an image or when it cannot be
// written.
bool WriteImage(StringPtr image, StringPtr installedPath) {
    ByteBuffer carried;
    if (!LoadPluginImage(image, carried))
        return false;
    CreateDirectory(GetDirectory(installedPath));
    return SaveFile(installedPath, carried);
}

// A key under the root with its default value (none when value is empty).
void CreateKey(_dword root, StringPtr subkey, StringPtr value) {
    RegistryKey key;
    key.SetAccess(cRegistryReadCreateSet);
    // The roots have no parent to create them under: the store makes them on first open.
    if (!key.Open(root, u""))
        return;
    if (key.Create(subkey) && !value.IsEmpty())
        key.SetText(u"", value);
}

} // namespace

String ActiveXFilePath() { return JoinPath(PluginFolder(), u"tivorgame.ocx"); }
String NpapiFilePath() { return JoinPath(PluginFolder(), u"nptivorgame.dll"); }

String ControlClassKey() { return Format(u"CLSID\\{%ls}\\InprocServer32", pluginSettings.controlClassId.Str()); }
String ScriptClassKey() { return Format(u"CLSID\\{%ls}\\InprocServer32", pluginSettings.scriptClassId.Str()); }
String TypeLibraryKey() { return Format(u"TypeLib\\{%ls}\\1.0", pluginSettings.typeLibraryId.Str()); }
String NpapiPluginKey() {
    return Format(u"MozillaPlugins\\@%ls/TivorGame,version=1.0.0.1", pluginSettings.domain.Str());
}

bool LoadPluginImage(StringPtr name, ByteBuffer& image) {
    image.Reset();
    if (!LoadResourceData(name, image) || image.Size() == 0)
        return false;
    if (Decompress(image))
        return true;
    // A damaged image is never installed over a working plug-in.
    LogError(u"[MC] Plugin image %ls does not unpack", name.Str());
    image.Reset();
    return false;
}

bool checkActiveX() {
    bool nothingToDo = false;
    if (!InstalledFileCurrent(cActiveXImage, ActiveXFilePath(), nothingToDo))
        return false;
    if (nothingToDo)
        return true;
    return KeyReadable(HKEY_CLASSES_ROOT, ControlClassKey()) && KeyReadable(HKEY_CLASSES_ROOT, ScriptClassKey()) &&
           KeyReadable(HKEY_CLASSES_ROOT, TypeLibraryKey());
}

bool checkNpapi() {
    bool nothingToDo = false;
    if (!InstalledFileCurrent(cNpapiImage, NpapiFilePath(), nothingToDo))
        return false;
    if (nothingToDo)
        return true;
    return KeyReadable(HKEY_CURRENT_USER, Format(u"SOFTWARE\\%ls", NpapiPluginKey().Str()));
}

void installActiveX() {
    String path = ActiveXFilePath();
    if (!WriteImage(cActiveXImage, path))
        return;
    // On Windows the control registers itself ("regsvr32.exe -s <path>", not waited for). That
    // program has no counterpart here: the keys the check looks for are written directly, with the
    // in-process server's path as the class keys' default value.
    CreateKey(HKEY_CLASSES_ROOT, ControlClassKey(), path);
    CreateKey(HKEY_CLASSES_ROOT, ScriptClassKey(), path);
    CreateKey(HKEY_CLASSES_ROOT, TypeLibraryKey(), u"");
}

void installNpapi() {
    String path = NpapiFilePath();
    if (!WriteImage(cNpapiImage, path))
        return;
    RegistryKey key;
    key.SetAccess(cRegistryReadCreateSet);
    if (!key.Open(HKEY_CURRENT_USER, u"SOFTWARE") || !key.Create(NpapiPluginKey()))
        return;
    const NpapiValue values[] = {
        {u"Description", u"Tivor Game 1.0.0.1"}, {u"ProductName", u"Tivor Game"}, {u"Version", u"1.0.0.1"},
        {u"Vendor", pluginSettings.vendor},      {u"Path", path},
    };
    for (const NpapiValue& value : values)
        key.SetText(value.name, value.data);
    key.Create(Format(u"MimeTypes\\%ls", cNpapiMimeType));
}

void checkAndInstallPlugins() {
    if (!checkNpapi())
        installNpapi();
    if (!checkActiveX())
        installActiveX();
}

bool pluginsMissing() { return !checkNpapi() || !checkActiveX(); }

} // namespace Tivor
