// The message link to the QQ Game hall, when the launcher runs as one of its games.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Size of the buffer a hall message is built in: the type word and 65540 bytes.
inline constexpr _dword cHallMessageBuffer = 4 + 65540;

// The hall's message library, loaded by its bare name through the system's search order.
inline constexpr const char16_t* cHallLibraryName = u"QQGameProcMsgHelper.dll";

// Loads the hall's message library (once), creates its client object, installs the launcher's
// event handler and connects with the argument. False, logged, when any step fails.
bool createHallClient(StringPtr argument, StringPtr libraryName = cHallLibraryName);
// Sends one message to the hall; false without a client, when the hall is not ready, or on error.
bool sendToHall(_dword firstValue, _dword secondValue, StringPtr firstText, StringPtr secondText);

// Builds the message into buffer (cHallMessageBuffer bytes, zero-filled here) and returns the byte
// count the hall is told.
_dword buildHallMessage(_byte* buffer, _dword firstValue, _dword secondValue, StringPtr firstText,
                        StringPtr secondText);

} // namespace Tivor
