// tivor-tool: the operator's command-line tool for the engine's file formats.
#include "Command.h"

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/File.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace TivorTool {

// Finds the command named on the command line in the list behind Commands() and runs it with the
// arguments after the name; its return value is the exit code. main first removes --verbose, and
// without that option routes the engine's log to KeepEngineLine, which keeps the latest line in
// gEngineLine. PlainReason and EngineDetail turn that line into an explanation for error messages.
// The list is a local static, so it is constructed on first use, even when that happens during
// static initialisation.
std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

namespace {

std::string gEngineLine;

// Without --verbose the engine's log lines are not shown; the last one explains a failure.
void KeepEngineLine(const char16_t* text, void*, Tivor::_dword lineEnd) {
    // Calls with lineEnd 0 leave the kept line as it was.
    if (lineEnd != 0)
        gEngineLine = Tivor::StringToUtf8(text);
}

// The engine's log lines that explain a failure, and what they mean to an operator.
struct Reason {
    const char* start;
    const char* plain;
};
const Reason cReasons[] = {
    {"Can't read file token", "the file is too short to be a hash archive"},
    {"Magic error", "the file is not a hash archive"},
    {"Read version failed", "the file ends inside its header"},
    {"Read reserved failed", "the file ends inside its header"},
    {"Read max file item count failed", "the file ends inside its header"},
    {"Max file item count error", "its item table size is out of range"},
    {"Read file items failed", "the file ends inside its item table"},
    {"Clear package flag failed", "the file cannot be written"},
    {"Invalid magic code", "an item record is damaged"},
    {"Damaged file item", "an item record is damaged"},
    {"Decompress(", "the compressed data is damaged"},
};

} // namespace

std::string PlainReason() {
    std::string line = EngineDetail();
    if (line.empty())
        return std::string();
    // The table holds beginnings, so a line may go on with details: "Magic error: 5" gives " (the
    // file is not a hash archive)". An unlisted line gives an empty string.
    for (const Reason& reason : cReasons)
        if (line.compare(0, std::strlen(reason.start), reason.start) == 0)
            return std::string(" (") + reason.plain + ")";
    return std::string();
}

std::string EngineDetail() {
    std::string line = gEngineLine;
    // Cuts a five-character prefix such as "[ab] ": "[ab] Magic error" becomes "Magic error",
    // which the table can match.
    if (line.size() > 5 && line[0] == '[' && line[3] == ']' && line[4] == ' ')
        line.erase(0, 5);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Once cleared, a line kept from an earlier operation cannot be taken as the reason for a later
// failure.
void ForgetEngineDetail() { gEngineLine.clear(); }

void PrintError(const std::string& message) { std::fprintf(stderr, "tivor-tool: %s\n", message.c_str()); }

// Returns the exit code so that callers can report and return in one statement.
int UsageError(const Command& command, const std::string& message) {
    PrintError(std::string(command.name) + ": " + message);
    std::fprintf(stderr, "Try 'tivor-tool %s --help'.\n", command.name);
    return cExitUsage;
}

Tivor::String ToPath(const std::string& argument) { return Tivor::AnsiToString(argument.c_str()); }

} // namespace TivorTool

using namespace TivorTool;

static void PrintOverview(FILE* stream) {
    std::fprintf(stream, "usage: tivor-tool COMMAND [ARGUMENTS...]\n"
                         "       tivor-tool COMMAND --help\n\n"
                         "--verbose (anywhere before '--') shows the engine's own log lines on standard error.\n"
                         "Long operations show a progress line when standard error is a terminal.\n\n"
                         "Commands:\n");
    // Sorted in a copy, since the language does not fix the order in which objects of different
    // source files are constructed, and the list order may follow it.
    std::vector<Command> sorted = Commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return std::string(a.name) < std::string(b.name); });
    for (const Command& command : sorted)
        std::fprintf(stream, "  %-17s %s\n", command.name, command.summary);
}

int main(int argc, char** argv) {
    // --verbose may come before the command or among its arguments (not after "--").
    std::vector<char*> kept;
    bool verbose = false, optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (i > 0 && !optionsEnded && (a == "--verbose" || a == "-v")) {
            verbose = true;
            continue;
        }
        // A "--" in the command's own place (i is 1) does not count. In "sign -- --verbose" the
        // last word stays an argument of the command.
        optionsEnded = optionsEnded || (i > 1 && a == "--");
        kept.push_back(argv[i]);
    }
    argc = int(kept.size());
    // Keeps argv ending in a null pointer, as the C convention has it; argc does not count it.
    kept.push_back(nullptr);
    argv = kept.data();
    // With --verbose nothing fills gEngineLine, so PlainReason and EngineDetail return empty
    // strings.
    if (!verbose)
        Tivor::SetLogSinks(KeepEngineLine, nullptr, KeepEngineLine, nullptr);
    CleanUpOnInterruption();

    if (argc < 2) {
        PrintOverview(stderr);
        return cExitUsage;
    }
    std::string name = argv[1];
    if (IsHelp(name) || name == "help") {
        if (argc >= 3) {
            for (const Command& command : Commands())
                if (argv[2] == std::string(command.name)) {
                    std::fputs(command.usage, stdout);
                    return 0;
                }
            PrintError("unknown command '" + std::string(argv[2]) + "'");
            return cExitUsage;
        }
        PrintOverview(stdout);
        return 0;
    }
    for (const Command& command : Commands()) {
        if (name != command.name)
            continue;
        // argc is at least 2 here, so the range is valid, and empty when only the command is
        // given.
        std::vector<std::string> arguments(argv + 2, argv + argc);
        for (const std::string& argument : arguments) {
            // After "--" the word "--help" is an ordinary argument for the command.
            if (argument == "--")
                break;
            if (IsHelp(argument)) {
                std::fputs(command.usage, stdout);
                return 0;
            }
        }
        return command.run(arguments);
    }
    PrintError("unknown command '" + name + "'");
    PrintOverview(stderr);
    return cExitUsage;
}
