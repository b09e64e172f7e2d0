// The per-user folders of the XDG base-directory rules, each named by the application (the
// brand), so that two branded launchers on one machine never share a store.
#pragma once

#include "Common/String.h"

namespace Tivor {

// The name the folders carry. Until the launcher names its application (and for a name that
// cannot be one folder: empty, ".", "..", or with a '/' or a control character) it is the brand
// the program was built for.
void SetApplicationFolderName(StringPtr name);
String ApplicationFolderName();
// The brand the program was built for.
String BuiltInBrand();
// The folder name a given application name becomes (the built-in brand when it cannot be one).
String FolderNameOf(StringPtr name);

String AppDataFolder();   // $XDG_DATA_HOME/<name>, else ~/.local/share/<name>
String AppConfigFolder(); // $XDG_CONFIG_HOME/<name>, else ~/.config/<name>
String AppCacheFolder();  // $XDG_CACHE_HOME/<name>, else ~/.cache/<name>

} // namespace Tivor
