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
// A temporary name beside target, for writing a whole file before it replaces target. Until it is
// committed or discarded, an interruption (Ctrl-C, SIGTERM, SIGHUP) removes it.
Tivor::String TemporaryBeside(const std::string& target);
// Moves a finished temporary file over target; removes it on failure.
bool CommitFile(const Tivor::String& temporary, const std::string& target);
// Removes an unfinished temporary file.
void DiscardTemporary(const Tivor::String& temporary);
// Makes interruptions remove the temporary files that are still open (main does this once).
void CleanUpOnInterruption();
// The engine's last log line without its tag (empty when none), to explain a failure with
// --verbose, and a way to start over before the next operation.
std::string EngineDetail();
void ForgetEngineDetail();
// The engine's last failure in plain words, as " (reason)", or nothing when it gave none.
std::string PlainReason();

// Both name one existing file, through any path or link.
bool SameFile(const std::string& first, const std::string& second);
// An existing output the user may not replace: the file or its folder has no write permission for
// them (the superuser's override does not count) or lies on a read-only mount.
bool WriteProtected(const std::string& path);
// The usage or failure message for an output that is an input or write-protected; empty when the
// output may be written. inputs are the files the command reads.
std::string OutputRefusal(const std::string& output, const std::vector<std::string>& inputs);

} // namespace TivorTool
