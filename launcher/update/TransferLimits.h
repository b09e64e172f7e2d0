// How much the launcher takes from a server in one transfer. A body past its bound ends the
// transfer and is discarded (Platform/Http.h, cTransferRefused).
#pragma once

#include "Common/Base.h"

namespace Tivor {

inline constexpr _qword cMegabyte = 1048576;
// Text answers: server information, digests, reports, signatures.
inline constexpr _qword cTextAnswerLimit = 256 * 1024;
// The game module, whatever size its page announces.
inline constexpr int cModuleCeilingMb = 1024;
// Programs (installer, hall program, new launcher) unless the script's downloadLimit says otherwise.
inline constexpr _qword cDefaultProgramLimit = 256 * cMegabyte;

_qword programDownloadLimit();
void setProgramDownloadLimit(_qword bytes);

} // namespace Tivor
