// A preload pack shipped beside the launcher, installed into the data folder.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Copies the pack folder's files into the data folder and merges its hash archive into the data
// folder's. False when an archive of the merge cannot be opened or an entry cannot be merged.
bool installPreloadPack(StringPtr name);

} // namespace Tivor
