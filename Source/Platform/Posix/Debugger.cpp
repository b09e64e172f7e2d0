#include "Platform/Debugger.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace Tivor {

bool DebuggerAttached() {
    // A tracer (gdb, strace) shows in the process status as a non-zero TracerPid.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}

void BreakIntoDebugger() { std::raise(SIGTRAP); }

} // namespace Tivor
