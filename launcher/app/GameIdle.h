// What the game stage does whenever its message queue is empty: drive the game module, take the
// server information when it arrives, advance the IM menu's flashing and look for the game
// parameters.
#pragma once

#include "Common/String.h"
#include "launcher/update/ServerInfo.h"

namespace Tivor {

// The idle function of the game stage; always asks to continue.
int gameStageIdle(_dword elapsedMs);
// Reads the main slot once its server-information transfer has finished; now is the millisecond
// clock.
void serverDataStep(_dword now);
// The server information into the title-bar items 1012-1015 and frame window 1.
void refreshServerList();
// The server-information settings and answer member names the script gave.
ServerInfoSettings serverInfoSettings();
ServerInfoMembers serverInfoMembers();

} // namespace Tivor
