// What the game stage does whenever its message queue is empty: drive the game module, take the
// server information when it arrives, advance the IM menu's flashing and look for the game
// parameters.
#pragma once

#include "Common/Base.h"

namespace Tivor {

// The idle function of the game stage; always asks to continue.
int gameStageIdle(_dword elapsedMs);

} // namespace Tivor
