// The libraries an ELF module names as its dependencies (DT_NEEDED), read from its file.
#pragma once

#include <string>
#include <vector>

namespace Tivor {

// In the order the module lists them; empty for a file that is not an ELF module of this process's
// kind, or that has no dynamic section.
std::vector<std::string> NeededLibraries(const std::string& path);

} // namespace Tivor
