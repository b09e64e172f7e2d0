// The operator's plug-in installer: fetched and run only when the script's digest (or, with a
// signing key, the operator's signature) vouches for it; run as the player, with administrator
// rights only when it asks for them; its exit code tells whether it worked.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"

namespace Tivor {

// The installer's exit code that asks to be run again with administrator rights (EX_NOPERM).
inline constexpr int cInstallerWantsAdministrator = 77;

// The installer's bytes match the script's digest text (compared without regard to case) and, when
// a signing key is set, carry the operator's signature. Without either nothing is accepted.
bool installerAccepted(const ByteBuffer& body);
// Starts downloading the installer from the script's address into the main slot, unless there is
// no address, nothing to check it with, or the file is already there. The slot's poll saves it
// (unpacked when packed, runnable) only when it is accepted.
void startInstallerDownload();
// The plug-in prompt's button: the installer when there is an address, else the plug-ins the
// program carries, installed in place into the player's own store. True when that worked.
bool runPluginSetup();

} // namespace Tivor
