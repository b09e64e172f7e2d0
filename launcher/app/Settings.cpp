/*
 * Keeps the launcher's small persistent state in files and works out the folders and the desktop
 * link that depend on it. The data folder is resolved in steps: the current directory when the
 * script asks for it, then a recorded folder that passes its checks, then the per-user folder. The
 * boss key and the switches use file names without a folder, so they follow the process's current
 * directory, not the data folder. Missing or unreadable files are not reported; callers get an
 * empty string or the values they already had.
 */
#include "launcher/app/Settings.h"

#include "Common/Path.h"
#include "Common/TextReader.h"
#include "Platform/AppFolders.h"
#include "Platform/DesktopIcon.h"
#include "Platform/DiskSpace.h"
#include "Platform/File.h"
#include "Platform/FileContent.h"
#include "Platform/Shortcut.h"
#include "Platform/SystemInfo.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/TrayIcon.h"

#include <string>

namespace Tivor {

namespace {

// The first line of a text file in any encoding the reader knows; false when unreadable.
bool ReadFirstLine(StringPtr path, String& line) {
    TextReader reader;
    if (!LoadTextFile(path, reader))
        return false;
    reader.SetSeparators(u"");
    // Emptied first so that the caller's old text does not survive. The result of ReadLine is not
    // looked at: a file that loads counts as read even when it has no line.
    line = String();
    reader.ReadLine(line);
    return true;
}

// Lowest byte first, whatever the machine's own order: 0x0231 is stored as 31 02 00 00.
void PutWord(_byte* at, _dword value) {
    at[0] = _byte(value);
    at[1] = _byte(value >> 8);
    at[2] = _byte(value >> 16);
    at[3] = _byte(value >> 24);
}

_dword GetWord(const _byte* at) {
    // Each byte is widened to _dword before its shift, so a high byte of 0x80 or more cannot
    // overflow a signed int.
    return _dword(at[0]) | (_dword(at[1]) << 8) | (_dword(at[2]) << 16) | (_dword(at[3]) << 24);
}

const char16_t cBossKeyFile[] = u"mcconfig.ini";

// The name the shortcut's icon is installed under: the application name (the brand without one)
// kept to letters, digits, '.', '_' and '-', and "-launcher", as the package names its icon.
String ShortcutIconName() {
    String application = launcher.appName.IsEmpty() ? BuiltInBrand() : launcher.appName;
    String name;
    for (_dword i = 0; i < application.Length(); ++i) {
        char16_t c = application[i];
        bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                     c == u'_' || c == u'-';
        // Other characters are replaced, not dropped, one '-' for each UTF-16 unit: "My Game" ends
        // as "my-game-launcher".
        name.Append(plain ? c : u'-');
    }
    name += u"-launcher";
    name.Lowercase();
    return name;
}

} // namespace

String PerUserFolderOf(StringPtr appName) {
    String base = LocalAppDataFolder();
    // Without a base folder the result is empty, not a relative path made from the name alone.
    return base.IsEmpty() ? String() : JoinPath(base, FolderNameOf(appName));
}

String PerUserFolder() { return PerUserFolderOf(launcher.appName); }

String InstallRecordPath() { return JoinPath(PerUserFolder(), u"install.inf"); }

String ReadInstallRecordText(StringPtr recordPath) {
    String line;
    return ReadFirstLine(recordPath, line) ? line : String();
}

// Empty stands for every kind of refusal, which dataFolder answers by falling back to the per-user
// folder.
String ReadInstallRecord(StringPtr recordPath) {
    String line = ReadInstallRecordText(recordPath);
    // A recorded folder that someone else can write is not taken: the launcher and the game run from it.
    if (line.IsEmpty() || !DirectoryExists(line) || !IsPrivateFolder(line))
        return String();
    return line;
}

bool WriteInstallRecord(StringPtr recordPath, StringPtr folder) {
    String text(folder);
    std::string raw;
    raw.reserve(text.Length() * 2);
    for (_dword i = 0; i < text.Length(); ++i) {
        // Low byte first, so 'C' becomes 43 00. The text therefore holds zero bytes, and SaveFile
        // is given the size instead of relying on a terminator.
        raw.push_back(char(text[i] & 0xFF));
        raw.push_back(char(text[i] >> 8));
    }
    String parent = GetDirectory(recordPath);
    if (!parent.IsEmpty())
        CreateDirectory(parent);
    return SaveFile(recordPath, raw.data(), _dword(raw.size()));
}

String dataFolder() {
    if (launcher.useCurrentPath)
        return CurrentDirectory();
    // The record is read again on every call, so a newly written one takes effect at the next
    // call.
    String recorded = ReadInstallRecord(InstallRecordPath());
    return recorded.IsEmpty() ? PerUserFolder() : recorded;
}

void loadBossKey() {
    File file;
    _byte bytes[8];
    // A missing or short file leaves both values untouched. The first word is the key, and any
    // non-zero second word enables it.
    if (!file.OpenRead(cBossKeyFile) || !file.Read(bytes, 8))
        return;
    launcher.bossKey = GetWord(bytes);
    launcher.bossKeyEnabled = GetWord(bytes + 4) != 0;
}

void saveBossKey() {
    if (FileExists(cBossKeyFile))
        DeleteFile(cBossKeyFile);
    _byte bytes[8];
    PutWord(bytes, launcher.bossKey);
    PutWord(bytes + 4, launcher.bossKeyEnabled ? 1u : 0u);
    File file;
    if (file.Create(cBossKeyFile))
        file.Write(bytes, 8);
}

LocalSwitches ReadLocalSwitches() {
    LocalSwitches switches;
    String line;
    if (ReadFirstLine(u"mc.cfg", line)) {
        // A plain substring search: the word counts wherever it stands in the line, even inside a
        // longer word.
        switches.log = line.Search(u"mclog") >= 0;
        switches.noAutoUpgrade = line.Search(u"noautoupgrade") >= 0;
    }
    return switches;
}

String ShortcutLinkPath(StringPtr name) {
    String base = GetFileName(name, false);
    return JoinPath(DesktopFolder(), base + u".lnk");
}

bool createDesktopShortcut(StringPtr name, StringPtr target) {
    if (!launcher.shortcutRequested)
        return false;
    String linkName = name.IsEmpty() ? launcher.appName : String(name);
    String program = target.IsEmpty() ? LauncherProgramPath() : String(target);
    // Checked after the defaults are filled in, because the application name and the program path
    // can be empty themselves.
    if (linkName.IsEmpty() || program.IsEmpty())
        return false;
    String folder = dataFolder();
    String icon = InstallShortcutIcon(ShortcutIconName(), cProgramIconResource);
    return CreateShortcut(program, folder, ShortcutLinkPath(linkName), u"", u"", icon);
}

} // namespace Tivor
