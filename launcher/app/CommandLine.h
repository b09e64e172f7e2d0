// The command line as the launcher reads and hands it on: arguments quoted so that the system's
// splitting rule gives each one back unchanged, and the path of a one-shot switch taken back out.
#pragma once

#include "Common/String.h"

#include <string>

namespace Tivor {

// One argument as a command line writes it: unchanged when it is not empty and holds no blank, tab
// or quote; otherwise in quotes, a quote inside written \" and the backslashes before a quote or
// before the closing quote doubled.
String QuoteArgument(StringPtr argument);
std::string QuoteArgument(const std::string& argument);
// argv[1..] joined by blanks, each argument quoted as above.
std::string JoinCommandLine(int argc, char** argv);
// The path after a one-shot switch: blanks (code 32) trimmed at both ends; when what is left is one
// quoted argument, the argument it stands for.
String SwitchPath(StringPtr text);

} // namespace Tivor
