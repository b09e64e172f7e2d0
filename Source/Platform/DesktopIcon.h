// The program's icon where desktop shortcuts find it.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Installs the program icon number iconResource (the embedded image "icon<number>.png") under the
// name for the user's shortcuts, at the size the image has, and returns what a shortcut names as its
// icon. Empty when the program carries no such image or it cannot be installed.
String InstallShortcutIcon(StringPtr name, int iconResource);

} // namespace Tivor
