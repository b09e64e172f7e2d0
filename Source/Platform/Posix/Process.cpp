/*
 * Starts child processes with posix_spawnp and turns Windows-style command lines into the argument
 * vectors it needs. The run and open calls split their text, narrow it and pass it to Spawn;
 * Finish then gives the new process id to a ProcessHandle. The handle has to see that the child is
 * reaped: Wait collects the exit status, and Close leaves a child that has not ended to a
 * background thread. The logon part starts nothing and only writes a desktop entry into the
 * autostart folder.
 */
#include "Platform/Process.h"

#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/Registry.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Tivor {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Arguments after the program name, by the C runtime's rules.
void SplitArguments(const char16_t* p, Array<String>& arguments) {
    // Each round yields one argument. An empty pair of quotes still yields an empty argument, and
    // an unclosed quote runs to the end of the text.
    for (;;) {
        while (*p && IsBlank(*p))
            ++p;
        if (*p == 0)
            return;
        String argument;
        bool quoted = false;
        while (*p && (quoted || !IsBlank(*p))) {
            if (*p == u'\\') {
                // Backslashes are special only in front of a quote: each pair gives one backslash,
                // and an odd one left over makes the quote literal. So \\\" gives \" and \\" gives
                // one backslash and then opens or closes a group, while C:\dir stays as it is.
                _dword slashes = 0;
                while (*p == u'\\') {
                    ++slashes;
                    ++p;
                }
                if (*p == u'"') {
                    for (_dword i = 0; i < slashes / 2; ++i)
                        argument.Append(u'\\');
                    if (slashes % 2) {
                        argument.Append(u'"');
                        ++p;
                    }
                } else {
                    for (_dword i = 0; i < slashes; ++i)
                        argument.Append(u'\\');
                }
                continue;
            }
            if (*p == u'"') {
                // Inside a group two quotes stand for one literal quote and the group stays open:
                // "a""b c" is the single argument a"b c.
                if (quoted && p[1] == u'"') {
                    argument.Append(u'"');
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            argument.Append(*p++);
        }
        arguments.Append(argument);
    }
}

// Windows resolves a relative program path against the parent's folder, not the new one.
std::string ProgramPath(const std::string& program, const std::string& workingDirectory) {
    // Only a relative path with a slash needs the parent's folder in front. A bare name is left
    // alone so that posix_spawnp can look it up in PATH, and without a working directory the child
    // stays in our folder, where the relative path already holds.
    if (program.empty() || program[0] == '/' || program.find('/') == std::string::npos || workingDirectory.empty())
        return program;
    char folder[4096];
    if (getcwd(folder, sizeof folder) == nullptr)
        return program;
    return std::string(folder) + "/" + program;
}

// argv is taken by value because its first string is replaced and the pointers lead into its
// strings, so it must not change between collecting them and the spawn. *id is written only on
// success.
bool Spawn(std::vector<std::string> argv, const std::string& workingDirectory, int* id) {
    if (argv.empty() || argv[0].empty())
        return false;
    argv[0] = ProgramPath(argv[0], workingDirectory);
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing of ours leaks into the child besides the standard three.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with the default signal dispositions and an empty mask.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int result = posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;
    *id = pid;
    return true;
}

// Hands the child to the caller, waits for it, or lets it be reaped in the background.
bool Finish(int id, ProcessHandle* process, bool wait) {
    ProcessHandle local;
    ProcessHandle& handle = process ? *process : local;
    handle.Attach(id);
    if (wait)
        return handle.Wait();
    return true;
}

std::vector<std::string> NarrowArguments(const Array<String>& arguments) {
    std::vector<std::string> narrow;
    for (const String& a : arguments)
        narrow.push_back(StringToAnsi(a));
    return narrow;
}

// At least two characters, all letters, digits, '+', '-' or '.', must precede the colon: mailto:x
// is an address (colon at 6), while C:\x (colon at 1) and my file:2 (a blank before the colon) are
// paths.
bool LooksLikeAddress(StringPtr file) {
    String text(file);
    int colon = text.Search(u':');
    if (colon <= 1) // "C:" style or nothing: a path
        return false;
    for (int i = 0; i < colon; ++i) {
        char16_t c = text[_dword(i)];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
              c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

bool Open(StringPtr file, StringPtr parameters, bool wait) {
    if (file.IsEmpty())
        return false;
    std::string path = NativePath(file);
    struct stat info;
    bool exists = !LooksLikeAddress(file) && stat(path.c_str(), &info) == 0;
    // An existing file is run only if it is regular and executable. A name that is not found and
    // has no slash is tried as a program from PATH; a missing path with a slash, a folder or an
    // address is left to xdg-open.
    bool program = exists ? S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0
                          : !LooksLikeAddress(file) && path.find('/') == std::string::npos;
    int id = 0;
    if (program) {
        Array<String> arguments;
        SplitArguments(parameters.Str(), arguments);
        // posix_spawnp searches PATH for a name without a slash, so a file found in the current
        // folder gets "./" to make that very file run.
        std::vector<std::string> argv{path.find('/') == std::string::npos && exists ? "./" + path : path};
        for (std::string& a : NarrowArguments(arguments))
            argv.push_back(a);
        if (!Spawn(argv, std::string(), &id))
            return false;
    } else {
        // A document, folder or address goes to the desktop's default application.
        if (!Spawn({"xdg-open", LooksLikeAddress(file) ? StringToAnsi(file) : path}, std::string(), &id))
            return false;
    }
    return Finish(id, nullptr, wait);
}

std::string DesktopQuoted(const std::string& text) {
    // Inside double quotes: escape " ` $ \, then the string escape doubles every backslash; a
    // percent sign is doubled for the field-code rule.
    std::string quoted = "\"";
    for (char c : text) {
        // Two backslashes go in front and c itself follows below, so a quote becomes \\" in the
        // file. The string rule reduces that to \", which the quoting rule reads as the quote.
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        // Three more backslashes plus the character itself make four: the string rule leaves two,
        // the quoting rule one.
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (c == '\n' || c == '\r')
            continue;
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

// Once the child is reaped its id can no longer be waited for, so later calls answer from mEnded.
// False means no child, a timeout or a waitpid error.
bool ProcessHandle::Wait(_dword milliseconds) {
    if (mId <= 0)
        return false;
    if (mEnded)
        return true;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        // With cInfinite waitpid blocks; otherwise WNOHANG polls about every 5 ms. The deadline is
        // tested only after a poll, so a timeout of 0 still checks once.
        pid_t done = waitpid(mId, &status, milliseconds == cInfinite ? 0 : WNOHANG);
        if (done == mId) {
            mEnded = true;
            // A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL
            // (9) gives 137.
            mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
            return true;
        }
        if (done < 0 && errno != EINTR)
            return false;
        if (milliseconds != cInfinite) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

void ProcessHandle::Close() {
    // A child nobody waits for would stay a zombie. The thread copies the id because the handle is
    // reset right away. A child already reaped is left out, since its id may belong to another
    // process by now.
    if (mId > 0 && !mEnded) {
        int id = mId;
        std::thread([id] { waitpid(id, nullptr, 0); }).detach();
    }
    mId = 0;
    mEnded = false;
    mExitCode = -1;
}

void ProcessHandle::Attach(int id) {
    Close();
    mId = id;
}

Array<String> SplitCommandLine(StringPtr commandLine) {
    Array<String> arguments;
    const char16_t* p = commandLine.Str();
    while (*p && IsBlank(*p))
        ++p;
    if (*p == 0)
        return arguments;
    // The program name takes no escapes: quotes only group.
    String program;
    if (*p == u'"') {
        ++p;
        while (*p && *p != u'"')
            program.Append(*p++);
        if (*p == u'"')
            ++p;
    } else {
        while (*p && !IsBlank(*p))
            program.Append(*p++);
    }
    arguments.Append(program);
    SplitArguments(p, arguments);
    return arguments;
}

// Quotes only group here and are dropped, and backslashes are ordinary characters: "a b" c d gives
// the file a b and the parameters c d with a blank in front. An empty pair of quotes gives
// nothing.
void SplitOpenCommand(StringPtr commandLine, String& file, String& parameters) {
    file = String();
    parameters = String();
    bool quoted = false;
    bool first = true;
    String argument;
    bool any = false;
    auto flush = [&] {
        if (!any)
            return;
        if (first) {
            file = argument;
            first = false;
        } else {
            parameters.Append(u' ');
            parameters += argument;
        }
        argument = String();
        any = false;
    };
    for (const char16_t* p = commandLine.Str(); *p; ++p) {
        if (*p == u'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsBlank(*p)) {
            flush();
            continue;
        }
        argument.Append(*p);
        any = true;
    }
    flush();
}

bool RunProcess(StringPtr commandLine, StringPtr workingDirectory, ProcessHandle* process) {
    char line[1024];
    WideToAnsi(commandLine.Str(), -1, line, sizeof line);
    char folder[1024];
    WideToAnsi(workingDirectory.Str(), -1, folder, sizeof folder);
    Array<String> arguments = SplitCommandLine(AnsiToString(line));
    if (arguments.Number() == 0)
        return false;
    std::vector<std::string> argv = NarrowArguments(arguments);
    std::string directory = folder[0] ? NativePath(AnsiToString(folder)) : std::string();
    int id = 0;
    if (!Spawn(argv, directory, &id))
        return false;
    return Finish(id, process, false);
}

// The "/" given to ProgramPath is only a non-empty folder that switches its rewriting on; the path
// is still built on the current folder, and a bare name stays bare. The child that the handle
// waits for is pkexec.
bool RunElevated(StringPtr file, StringPtr parameters, bool show, ProcessHandle* process) {
    if (file.IsEmpty())
        return false;
    // pkexec wants a program it can find: a relative path becomes absolute here.
    std::string program = ProgramPath(NativePath(file), "/");
    Array<String> arguments;
    SplitArguments(parameters.Str(), arguments);
    std::vector<std::string> argv{"pkexec", program};
    for (std::string& a : NarrowArguments(arguments))
        argv.push_back(a);
    int id = 0;
    if (!Spawn(argv, std::string(), &id))
        return false;
    return Finish(id, process, false);
}

bool OpenCommand(StringPtr commandLine, bool wait, bool show) {
    String file, parameters;
    SplitOpenCommand(commandLine, file, parameters);
    return Open(file, parameters, wait);
}

bool OpenFile(StringPtr file, StringPtr parameters, bool wait, bool show) { return Open(file, parameters, wait); }

String RunAtLogonFile(StringPtr valueName) {
    // The entry name becomes a file name: no folders, no hidden file.
    String name;
    for (const char16_t* p = valueName.Str(); *p; ++p) {
        char16_t c = *p;
        bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                     c == u'_' || c == u'.' || c >= 0x80;
        // A leading dot becomes an underscore, as do blanks, slashes and other ASCII signs: .my
        // app/1 gives _my_app_1.
        name.Append(!plain || (p == valueName.Str() && c == u'.') ? u'_' : c);
    }
    if (name.IsEmpty())
        name = u"_";
    return UserConfigFolder() + u"/autostart/" + name + u".desktop";
}

bool SetRunAtLogon(StringPtr path, StringPtr valueName) {
    if (path.IsEmpty())
        return false;
    std::string name = StringToUtf8(valueName);
    // The entry is line-based, so a line break in the name would start a new key.
    for (char& c : name)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" +
                        DesktopQuoted(StringToAnsi(path)) + "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    String file = RunAtLogonFile(valueName);
    return CreateDirectory(UserConfigFolder() + u"/autostart") &&
           SaveFile(file, entry.data(), _dword(entry.size()));
}

} // namespace Tivor
