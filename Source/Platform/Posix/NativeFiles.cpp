/*
 * Does file and folder work on native path strings through POSIX calls, and keeps process-wide
 * call counters split into all threads and main thread. Moving builds on the rest: it creates the
 * target's parent, tries a rename and, across devices, falls back to copying and then deleting.
 * Copying in turn goes through the shared open routine, which refuses folders. Only copying and
 * moving bump the counters here; other callers must count for themselves. Failures come back as
 * false or -1.
 */
#include "Platform/Posix/NativeFiles.h"

#include "Platform/File.h"
#include "Platform/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tivor {

// ---- call counters ----

namespace {
// Statistics only: relaxed atomics keep them exact without ordering costs.
std::atomic<_qword> gAllCalls[3];
std::atomic<_qword> gMainCalls[3];
} // namespace

_qword FileCallCount(_dword kind) { return kind < 3 ? gAllCalls[kind].load(std::memory_order_relaxed) : 0; }
_qword MainThreadFileCallCount(_dword kind) {
    return kind < 3 ? gMainCalls[kind].load(std::memory_order_relaxed) : 0;
}

namespace NativeFiles {

// kind must be below 3, since it indexes both arrays without the range check the two getters make.
void CountCall(_dword kind) {
    gAllCalls[kind].fetch_add(1, std::memory_order_relaxed);
    if (IsMainThread())
        gMainCalls[kind].fetch_add(1, std::memory_order_relaxed);
}

// ---- paths ----

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    // lstat looks at the link itself, so a link whose target is gone still exists and MoveFile can
    // rename it.
    return ::lstat(path.c_str(), &info) == 0;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    // "/a" gives "/", "a/b" gives "a", and a bare "a" gives an empty string, which CreateParent
    // takes as nothing to create.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// ---- creating and opening ----

void ClearReadOnly(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && (info.st_mode & S_IWUSR) == 0)
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
}

static bool MakeDirectory(const std::string& path) {
    // Another thread or process may create the folder between the caller's check and mkdir, so
    // EEXIST counts as success if a folder is there.
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

bool CreateDirectory(const std::string& path) {
    if (path.empty())
        return false;
    if (IsDirectory(path) || path.back() == ':')
        return true;
    // Makes each missing ancestor in turn: "a/b/c" tries "a", then "a/b", and the last line makes
    // "a/b/c". Starting at 1 skips a leading slash, and a slash after a colon is skipped so that
    // "C:" is not made as a folder.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/' || path[i - 1] == ':')
            continue;
        std::string prefix = path.substr(0, i);
        if (!IsDirectory(prefix) && !MakeDirectory(prefix))
            return false;
    }
    return MakeDirectory(path);
}

bool CreateParent(const std::string& path) {
    std::string parent = ParentOf(path);
    return parent.empty() || CreateDirectory(parent);
}

int Open(const std::string& path, int flags, mode_t mode) {
    int handle;
    do
        handle = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return -1;
    // A folder is never a file here.
    struct stat info;
    // Opening a folder read-only succeeds on POSIX, so it has to be turned away after the open.
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(handle);
        return -1;
    }
    return handle;
}

// ---- single files ----

bool DeleteFile(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // chmod follows links, so clearing the flag through a link would alter its target, while
    // unlink removes just the link.
    if (!S_ISLNK(info.st_mode))
        ClearReadOnly(path);
    return ::unlink(path.c_str()) == 0;
}

// Copies the bytes of one open descriptor into another.
static bool CopyBytes(int in, int out) {
    std::vector<char> block(1 << 16);
    for (;;) {
        ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        // write may take fewer bytes than asked: if 40000 of 65536 go out, the next pass sends the
        // remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, block.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

bool CopyFile(const std::string& source, const std::string& target) {
    struct stat sourceInfo;
    if (::stat(source.c_str(), &sourceInfo) != 0 || S_ISDIR(sourceInfo.st_mode))
        return false;
    // Copying a file onto itself would empty it.
    struct stat targetInfo;
    if (::stat(target.c_str(), &targetInfo) == 0 && targetInfo.st_dev == sourceInfo.st_dev &&
        targetInfo.st_ino == sourceInfo.st_ino)
        return false;
    if (!CreateParent(target))
        return false;
    int in = Open(source, O_RDONLY);
    if (in < 0)
        return false;
    // The mode applies only when the file is created. A 0444 source starts as 0644 at most, and
    // fchmod sets 0444 once the bytes are in.
    int out = Open(target, O_WRONLY | O_CREAT | O_TRUNC, (sourceInfo.st_mode & 0777) | S_IWUSR);
    if (out < 0) {
        ::close(in);
        return false;
    }
    CountCall(cFileCounterOther);
    bool ok = CopyBytes(in, out);
    if (ok) {
        // Set after the copy, because writing would move the modification time again.
        struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
        ::futimens(out, times);
        ::fchmod(out, sourceInfo.st_mode & 07777);
    }
    // close can report a late write error, so it comes first in the expression: it must run even
    // when ok is already false.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(target.c_str());
    return ok;
}

bool MoveFile(const std::string& source, const std::string& target) {
    if (!Exists(source) || !CreateParent(target))
        return false;
    CountCall(cFileCounterOther);
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another device: copy, then delete the source.
    if (IsDirectory(source))
        return false;
    // CopyFile counts a call of its own, so a move across devices counts twice. If the delete
    // fails, the result is false though both files exist.
    return CopyFile(source, target) && DeleteFile(source);
}

// ---- folder listings ----

bool ListEntries(const std::string& folder, std::vector<Entry>& entries) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return false;
    while (struct dirent* item = ::readdir(directory)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        Entry entry;
        entry.name = item->d_name;
        std::string full = folder + "/" + entry.name;
        struct stat info;
        if (::lstat(full.c_str(), &info) == 0) {
            entry.link = S_ISLNK(info.st_mode);
            // A link to a folder sets both flags, while a broken link sets only link.
            entry.directory = S_ISDIR(info.st_mode) || (entry.link && IsDirectory(full));
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(directory);
    // readdir gives no fixed order. The sort covers the whole vector, including entries the caller
    // already had in it.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

} // namespace NativeFiles

} // namespace Tivor
