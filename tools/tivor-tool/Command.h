// The operator tool's command table: each command file registers its commands at start-up.
#pragma once

#include "Common/String.h"

#include <string>
#include <vector>

namespace TivorTool {

// Exit codes: 0 success, 1 a file could not be processed, 2 bad arguments.
inline constexpr int cExitFailure = 1;
inline constexpr int cExitUsage = 2;

struct Command {
    const char* name;
    const char* summary;
    const char* usage; // full help text, shown by "COMMAND --help"
    int (*run)(const std::vector<std::string>& arguments);
};

std::vector<Command>& Commands();

struct CommandRegistration {
    explicit CommandRegistration(const Command& command) { Commands().push_back(command); }
};

// Shared helpers.
bool IsHelp(const std::string& argument);
int UsageError(const Command& command, const std::string& message);
void PrintError(const std::string& message);
Tivor::String ToPath(const std::string& argument);
// A temporary name beside target, for writing a whole file before it replaces target.
Tivor::String TemporaryBeside(const std::string& target);
// Moves a finished temporary file over target; removes it on failure.
bool CommitFile(const Tivor::String& temporary, const std::string& target);
// The engine's last log line without its tag (empty when none), to explain a failure, and a way to
// start over before the next operation.
std::string EngineDetail();
void ForgetEngineDetail();

} // namespace TivorTool
