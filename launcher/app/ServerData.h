// The server information the game stage takes when its transfer has finished.
#pragma once

#include "Common/String.h"
#include "launcher/update/ServerInfo.h"

namespace Tivor {

// Reads the main slot once its server-information transfer has finished; now is the millisecond
// clock.
void serverDataStep(_dword now);
// The server information into the title-bar items 1012-1015 and frame window 1.
void refreshServerList();
// The server-information settings and answer member names the script gave.
ServerInfoSettings serverInfoSettings();
ServerInfoMembers serverInfoMembers();

} // namespace Tivor
