// Desktop shortcuts.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Writes a desktop entry that starts target with the arguments (a Windows-style argument text) in
// the working directory, with the description and icon (both optional). A shortcut file named
// ".lnk" becomes ".desktop"; an existing file is replaced.
bool CreateShortcut(StringPtr target, StringPtr workingDirectory, StringPtr shortcutFile, StringPtr description,
                    StringPtr arguments, StringPtr iconPath);
// The file CreateShortcut writes for a shortcut file name.
String ShortcutFilePath(StringPtr shortcutFile);

} // namespace Tivor
