// The trace and error channels and the consistency report.
#pragma once

#include "Common/String.h"

namespace Tivor {

// A sink receives (text, context, lineEnd); a channel without one writes to standard error.
using LogSink = void (*)(const char16_t* text, void* context, _dword lineEnd);

// Longest line, in UTF-16 units with the terminator; longer output is cut.
inline constexpr _dword cLogLineLength = 8192;

void LogTrace(const char16_t* format, ...);
void LogError(const char16_t* format, ...);
// Writes a failure line on the trace channel, and on the error channel when the sinks differ.
void LogFailure(const char16_t* format, ...);

bool SinksShared();
void UseStandardOutput();
void SetLoggingEnabled(bool enabled);
bool IsLoggingEnabled();
void SetLogSinks(LogSink trace, void* traceContext, LogSink error, void* errorContext);
void GetLogSinks(LogSink* trace, void** traceContext, LogSink* error, void** errorContext);

// The sink that UseStandardOutput installs. Log files (OpenLogFiles) live in Platform/LogFiles.h.
void StandardOutputSink(const char16_t* text, void* context, _dword lineEnd);

// The log file base name of a program path: no folder (last '\', else '/', else ':') and no
// extension (from the last '.' after the folder part).
String LogBaseName(StringPtr programPath);
// "<folder>/<base>-<suffix><sep>[Trace].log" or "[Error].log"; sep is "-" for a non-empty suffix.
String LogFilePath(StringPtr folder, StringPtr baseName, StringPtr suffix, bool error);
// The time prefix "%.4d/%.2d/%.2d-%.2d:%.2d:%.2d " of the current local time (20 units).
void LogTimePrefix(char16_t (&prefix)[32]);

// The choice that closes a consistency report.
enum class AssertChoice { Abort, Retry, Ignore };
// Shows the report (with its closing instructions) and returns the user's choice.
using AssertHandler = AssertChoice (*)(const char16_t* report);
// Installs the handler (tests, or the window layer's dialog); null restores the default, which
// reads TIVOR_ASSERT (abort, retry, ignore; abort when unset).
AssertHandler SetAssertHandler(AssertHandler handler);
// What a Retry does: the platform's debugger break (BreakIntoDebugger of Platform/Debugger.h).
// Without one a Retry ends the process as a break without a debugger would.
using DebugBreakFunction = void (*)();
DebugBreakFunction SetDebugBreak(DebugBreakFunction function);

} // namespace Tivor
