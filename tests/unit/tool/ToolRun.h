// Runs the operator tool (TIVOR_TOOL, else tivor-tool on the path) as a separate process.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ToolRun {

struct Result {
    int code;
    std::string out; // standard output and error together
};

inline std::string ToolPath() {
    const char* tool = std::getenv("TIVOR_TOOL");
    return tool ? tool : "tivor-tool";
}

inline Result Tool(const std::string& arguments) {
    std::string command = ToolPath() + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Result result{-1, ""};
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.out.append(buffer, got);
    int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace ToolRun
