// Ids that more than one folder of the launcher names: timers, the tray icon, the boss key and the
// program's icon resource.
#pragma once

#include "Common/Base.h"

#include <cstdint>

namespace Tivor {

// Close requests from outside the program are polled on this timer of frame window 0.
inline constexpr uintptr_t cCloseRequestTimer = 0x4D43;
// The game window's loading-screen timer, stopped once the module renders.
inline constexpr uintptr_t cLoadingTimerId = 1;

// The server-list frame's label that shows the current server.
inline constexpr int cCurrentServerLabel = 0;

inline constexpr _dword cTrayIconId = 0;
inline constexpr int cBossKeyId = 0;
inline constexpr int cProgramIconResource = 101;

} // namespace Tivor
