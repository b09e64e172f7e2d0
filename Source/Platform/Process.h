// Starting programs, the shell's open action, elevation and the start at log-on.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"

namespace Tivor {

// A started process. Closing the handle does not end the process; one that was never waited for is
// reaped in the background.
class ProcessHandle {
public:
    static constexpr _dword cInfinite = 0xFFFFFFFFu;

    ProcessHandle() = default;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle() { Close(); }

    bool IsValid() const { return mId > 0; }
    _dword Id() const { return mId > 0 ? _dword(mId) : 0; }
    // True when the process ended within the time; its exit code (or 128 + signal) is kept.
    bool Wait(_dword milliseconds = cInfinite);
    _int ExitCode() const { return mExitCode; }
    void Close();
    // Takes over a started process.
    void Attach(int id);

private:
    int mId = 0;
    bool mEnded = false;
    _int mExitCode = -1;
};

// The arguments of a command line split as Windows programs split theirs: the program name up to
// the first blank (or between quotes), then arguments where 2n backslashes before a quote give n
// and toggle quoting, 2n+1 give n and a literal quote, and "" inside quotes is a literal quote.
Array<String> SplitCommandLine(StringPtr commandLine);
// The shell form: quotes toggle quoting and are dropped, blanks and tabs end an argument outside
// quotes, empty arguments are dropped. file = the first argument, parameters = the others, each
// preceded by one space.
void SplitOpenCommand(StringPtr commandLine, String& file, String& parameters);

// Starts the command line (at most 1023 bytes) in the working directory (the current one when
// empty) with no inherited descriptors besides the standard three. process (optional) receives the
// handle.
bool RunProcess(StringPtr commandLine, StringPtr workingDirectory, ProcessHandle* process = nullptr);
// Runs file with parameters (a Windows-style argument text) with administrator rights (pkexec).
// process (optional) receives the handle; the helper's exit code is the program's, or 126 when
// the prompt was dismissed and 127 when the rights were refused.
bool RunElevated(StringPtr file, StringPtr parameters, bool show, ProcessHandle* process = nullptr);
// Opens a command line: a program is started with the parameters, anything else (a document, a
// folder, an address) goes to its default application. With wait, true when the started process
// was waited for to its end.
bool OpenCommand(StringPtr commandLine, bool wait, bool show);
bool OpenFile(StringPtr file, StringPtr parameters, bool wait, bool show);

// Starts path at log-on under the entry name (an XDG autostart entry that runs "path").
bool SetRunAtLogon(StringPtr path, StringPtr valueName);
// The autostart entry's file for a value name.
String RunAtLogonFile(StringPtr valueName);

} // namespace Tivor
