// The launcher's small settings: the data folder and its record "install.inf", the boss-key file
// "mcconfig.ini", the local switches of "mc.cfg" and the desktop shortcut.
#pragma once

#include "Common/String.h"

namespace Tivor {

// $XDG_DATA_HOME/<appName> (default ~/.local/share/<appName>); an application name that cannot
// be one folder name stands as the program's brand.
String PerUserFolderOf(StringPtr appName);
String PerUserFolder();
// <per-user folder>/install.inf.
String InstallRecordPath();
// The record's text as written; empty when unreadable.
String ReadInstallRecordText(StringPtr recordPath);
// The folder named by a readable, non-empty record that names an existing directory; else empty.
String ReadInstallRecord(StringPtr recordPath);
// Writes the folder as UTF-16LE code units, no byte-order mark, no terminator.
bool WriteInstallRecord(StringPtr recordPath, StringPtr folder);
// The folder the game data lives in: the current directory with useCurrentPath, else the record's
// folder, else the per-user folder. Nothing is created here.
String dataFolder();

// "mcconfig.ini" in the current directory: two little-endian 32-bit words.
void loadBossKey();
void saveBossKey();

// The first line of "mc.cfg" in the current directory, searched with exact case.
struct LocalSwitches {
    bool log = false;           // "mclog"
    bool noAutoUpgrade = false; // "noautoupgrade"
};
LocalSwitches ReadLocalSwitches();

// The desktop link file for a shortcut name: no folder, no extension, ".lnk".
String ShortcutLinkPath(StringPtr name);
// Only once the script asked for a shortcut. Empty name: appName; empty target: this program.
bool createDesktopShortcut(StringPtr name, StringPtr target);

} // namespace Tivor
