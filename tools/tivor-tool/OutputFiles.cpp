// Output files of the tool: written whole under a temporary name and committed, removed when the
// tool is interrupted, and never an input of the same command or a write-protected file.
#include "Command.h"

#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/FileReplace.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace TivorTool {

namespace {

// The temporary files an interruption must remove: fixed storage, read by the signal handler.
constexpr int cTemporarySlots = 8;
char gTemporaries[cTemporarySlots][4096];
volatile std::sig_atomic_t gTemporaryUsed[cTemporarySlots];

void Remember(const std::string& path) {
    for (int i = 0; i < cTemporarySlots; ++i)
        if (!gTemporaryUsed[i] && path.size() < sizeof gTemporaries[i]) {
            std::memcpy(gTemporaries[i], path.c_str(), path.size() + 1);
            gTemporaryUsed[i] = 1;
            return;
        }
}

void Forget(const std::string& path) {
    for (int i = 0; i < cTemporarySlots; ++i)
        if (gTemporaryUsed[i] && path == gTemporaries[i])
            gTemporaryUsed[i] = 0;
}

void OnInterruption(int signal) {
    for (int i = 0; i < cTemporarySlots; ++i)
        if (gTemporaryUsed[i])
            ::unlink(gTemporaries[i]);
    // Ends as the signal would have ended the tool.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

Tivor::String TemporaryBeside(const std::string& target) {
    std::string name = target + "." + std::to_string(::getpid()) + ".partial";
    Remember(name);
    return ToPath(name);
}

bool CommitFile(const Tivor::String& temporary, const std::string& target) {
    bool moved = Tivor::MoveFile(temporary, ToPath(target));
    if (!moved)
        Tivor::DeleteFile(temporary);
    Forget(Tivor::StringToAnsi(temporary));
    return moved;
}

void DiscardTemporary(const Tivor::String& temporary) {
    Tivor::DeleteFile(temporary);
    Forget(Tivor::StringToAnsi(temporary));
}

void CleanUpOnInterruption() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, OnInterruption);
}

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a, b;
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool WriteProtected(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !Tivor::PlayerMayReplace(ToPath(path));
}

std::string OutputRefusal(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (SameFile(output, input))
            return "'" + output + "' is also an input of this command; choose another output";
    if (WriteProtected(output))
        return "'" + output + "' is write-protected (the file or its folder); it was left alone";
    return std::string();
}

} // namespace TivorTool
