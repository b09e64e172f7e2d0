// Operations on single files and folders by path, the working folder and the program's own path.
#include "Platform/File.h"

#include "Common/StringEncoding.h"
#include "Platform/Posix/NativeFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Tivor {

using namespace NativeFiles;

namespace {
// Cleared as a group for read-only files: 0644 becomes 0444.
constexpr mode_t cWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
} // namespace

// Each backslash turns into a slash, so a path may use either separator, but a file whose name
// itself holds a backslash cannot be reached through here.
std::string NativePath(StringPtr path) {
    std::string native = StringToAnsi(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool FileExists(StringPtr path) {
    CountCall(cFileCounterOther);
    return !path.IsEmpty() && IsFile(NativePath(path));
}

bool DirectoryExists(StringPtr path) {
    CountCall(cFileCounterOther);
    return !path.IsEmpty() && IsDirectory(NativePath(path));
}

bool SetReadOnly(StringPtr path, bool readOnly) {
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    struct stat info;
    if (native.empty() || ::stat(native.c_str(), &info) != 0)
        return false;
    // chmod replaces the whole set of bits, so the current ones, set-id and sticky included, are
    // carried over. Making a file writable gives the bit back to the owner alone: 0444 becomes
    // 0644, not 0666.
    mode_t mode = info.st_mode & 07777;
    mode = readOnly ? (mode & ~cWriteBits) : (mode | S_IWUSR);
    return ::chmod(native.c_str(), mode) == 0;
}

bool SetHidden(StringPtr path, bool hidden) {
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    // No attribute is touched: the result only says whether the path exists, whichever value is
    // passed.
    return !native.empty() && Exists(native);
}

bool DeleteFile(StringPtr path) {
    CountCall(cFileCounterOther);
    return !path.IsEmpty() && NativeFiles::DeleteFile(NativePath(path));
}

bool CopyFile(StringPtr source, StringPtr target) {
    if (source.IsEmpty() || target.IsEmpty())
        return false;
    return NativeFiles::CopyFile(NativePath(source), NativePath(target));
}

bool MoveFile(StringPtr source, StringPtr target) {
    if (source.IsEmpty() || target.IsEmpty())
        return false;
    return NativeFiles::MoveFile(NativePath(source), NativePath(target));
}

bool CreateDirectory(StringPtr path) {
    CountCall(cFileCounterOther);
    return NativeFiles::CreateDirectory(NativePath(path));
}

String CurrentDirectory() {
    // The buffer doubles after each ERANGE, from 1024 up to a last try with 131072 bytes; any
    // other error ends in an empty string.
    std::vector<char> buffer(1024);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return AnsiToString(buffer.data());
        if (errno != ERANGE || buffer.size() > 65536)
            return String();
        buffer.resize(buffer.size() * 2);
    }
}

// Works on the text alone: no link is resolved and nothing on the path has to exist.
// "/a/./b/../c/" gives "/a/c".
String FullPath(StringPtr path) {
    std::string native = NativePath(path);
    if (native.empty())
        return String();
    if (native[0] != '/') {
        std::string current = NativePath(CurrentDirectory());
        if (current.empty())
            return String();
        native = current + "/" + native;
    }
    std::vector<std::string> parts;
    // The bound is inclusive because start may equal the size after a trailing slash; that yields
    // one empty part, which is skipped, and start then passes the size.
    for (size_t start = 0; start <= native.size();) {
        size_t slash = native.find('/', start);
        if (slash == std::string::npos)
            slash = native.size();
        std::string part = native.substr(start, slash - start);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped: "/../x" gives "/x".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string full;
    for (const std::string& part : parts)
        full += "/" + part;
    return AnsiToString(full.empty() ? "/" : full.c_str());
}

bool SetCurrentDirectory(StringPtr path) {
    std::string native = NativePath(path);
    // chdir is tried only after CreateDirectory reports success. The working folder belongs to the
    // whole process, so relative paths in other threads change with it.
    return NativeFiles::CreateDirectory(native) && ::chdir(native.c_str()) == 0;
}

// The file is created, empty, and stays there to hold its name; removing it is up to the caller.
String TempFileName(StringPtr folder, StringPtr prefix) {
    std::string native = NativePath(folder);
    if (native.empty() || !IsDirectory(native))
        return String();
    String shortPrefix(prefix, prefix.Length() < 3 ? int(prefix.Length()) : 3);
    // mkstemps needs the six X directly before the suffix, whose length it is told below: 4 for
    // ".tmp". It writes the chosen letters into its argument, hence the writable copy.
    std::string name = JoinPath(native, NativePath(shortPrefix)) + "XXXXXX.tmp";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back(0);
    CountCall(cFileCounterOther);
    int handle = ::mkstemps(pattern.data(), 4);
    if (handle < 0)
        return String();
    ::close(handle);
    return AnsiToString(pattern.data());
}

_qword FreeDiskSpace(StringPtr path) {
    // The nearest existing folder answers for a missing one, so nothing has to be created.
    std::string native = NativePath(path);
    while (!native.empty() && !IsDirectory(native))
        native = ParentOf(native);
    if (native.empty())
        native = ".";
    struct statvfs info;
    if (::statvfs(native.c_str(), &info) != 0)
        return 0;
    // f_bavail leaves out blocks reserved for root. Both factors are widened first, so the product
    // is formed in 64 bits.
    return _qword(info.f_bavail) * _qword(info.f_frsize);
}

String ProgramPath() {
    // readlink adds no terminator; the extra byte leaves room for it at full length.
    char buffer[PATH_MAX + 1];
    ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0)
        return String();
    buffer[length] = 0;
    return AnsiToString(buffer, int(length));
}

} // namespace Tivor
