// The launcher's lists of address prefixes (frame and quiet addresses).
#pragma once

#include "Common/Array.h"
#include "Common/String.h"

namespace Tivor {

// True when an entry of the list is a prefix of url, compared unit by unit with case; an asterisk
// is an ordinary character and an empty entry matches nothing.
bool MatchesUrlList(const Array<String>& list, StringPtr url);

} // namespace Tivor
