// First-match search with a Perl-syntax regular expression over UTF-16 text.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Compiles pattern without options and finds its first match in text: start and end are code-unit
// indices (end one past the match). False when the pattern does not compile or nothing matches.
bool FindPattern(StringPtr pattern, StringPtr text, int& start, int& end);

} // namespace Tivor
