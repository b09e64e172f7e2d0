// The game loader's start parameters, the game parameters read from the game page, and the loader
// stage of mcType 2.
#pragma once

#include "Common/String.h"

namespace Tivor {

class IBrowserHost;

// Splits value at its first "=" into name and value; "cdnip" fills the CDN list.
void AddStartParameter(StringPtr name, StringPtr value);
using FrameAddressTest = bool (*)(StringPtr address);
// One look at the start page's "param" elements (the game-parameter search of the idle function).
void ReadGameParameters(IBrowserHost* host, FrameAddressTest isFrameAddress);
// The idle function that searches the game page for its parameters.
int gameParameterIdle(_dword elapsedMs);
void resetGameParameterTimer();
// The page stage of mcType 2.
void runLoaderStage();

} // namespace Tivor
