// The data folder older launchers kept visible in the home folder, ~/tivor/<appName>, moved once
// into the per-user folder.
#pragma once

#include "Common/String.h"

namespace Tivor {

// <home>/tivor/<appName>; empty when the application name cannot be one folder name.
String LegacyPerUserFolder(StringPtr appName);

// Moves the legacy folder of the launcher record's application into its per-user folder, points
// an install record that named the old place at the new one and remakes the desktop shortcut to
// the moved program copy. Logs the move. A move that stops half-way leaves the rest where it was
// (and says so) and carries on at the next start. True when no legacy folder is left.
bool MoveLegacyDataFolder();

} // namespace Tivor
