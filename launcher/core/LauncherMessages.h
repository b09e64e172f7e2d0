// The launcher's own message numbers: what its windows, the game module and the hall send each
// other. The window layer knows only the system's messages.
#pragma once

#include "Platform/Window/Messages.h"

namespace Tivor {

inline constexpr _dword WM_PAGE_INVOKE = WM_USER + 62;    // 1086 game code in a page
inline constexpr _dword WM_TRAY_NOTIFY = WM_USER + 66;    // 1090 tray icon callback
inline constexpr _dword cGameRefreshMessage = WM_USER + 67; // 1091 the game module's refresh
inline constexpr _dword WM_CLOSE_NOTIFY = WM_USER + 68;   // 1092 close request from outside
inline constexpr _dword MSG_CS = WM_USER + 100;           // 1124
inline constexpr _dword MSG_LOGOFF = WM_USER + 101;       // 1125
inline constexpr _dword MSG_SETBOSS = WM_USER + 102;      // 1126
inline constexpr _dword MSG_CONFIRM = WM_USER + 103;      // 1127
inline constexpr _dword MSG_CLOSEFRM = WM_USER + 104;     // 1128
inline constexpr _dword MSG_SETUPPLUGIN = WM_USER + 105;  // 1129
inline constexpr _dword WM_HALL_MESSAGE = WM_USER + 257;  // 1281

} // namespace Tivor
