// The game loader's start parameters and the game parameters read from the game page.
#pragma once

#include "Common/String.h"

namespace Tivor {

struct LoaderState;
class IBrowserHost;

// Splits value at its first "=" into name and value; "cdnip" fills the CDN list.
void AddStartParameter(LoaderState& loader, StringPtr name, StringPtr value);
using FrameAddressTest = bool (*)(StringPtr address);
// One look at the start page's "param" elements (the game-parameter search of the idle function).
void ReadGameParameters(LoaderState& loader, IBrowserHost* host, FrameAddressTest isFrameAddress);

} // namespace Tivor
