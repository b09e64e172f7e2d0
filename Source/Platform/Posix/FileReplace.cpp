/*
 * Puts files in place so that a target path shows its old content or the complete new one. The
 * bytes go to "<target>.<pid>.partial" beside the target, are synced, and are then renamed over
 * it. ReplaceFileWithCopy does this in one call, while PartialFile spreads it over Open, Write and
 * Commit, with Discard as the way out. Both first create the folder and clear partials left by
 * ended processes. The remaining functions read or set the permission bits that decide who may run
 * or replace a file.
 */
#include "Platform/FileReplace.h"

#include "Platform/File.h"

#include "Common/StringEncoding.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tivor {

namespace {

// An array rather than a pointer, so that sizeof gives its length, terminator included; hence the
// minus one below.
const char cPartialSuffix[] = ".partial";

// "a.txt" gives ".", "/a" gives "/" and "/a/b" gives "/a", so the result can be opened as a folder
// in each case.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may take only part of the data, so the loop goes on from where it stopped. A result of
// zero counts as failure, which keeps the loop from spinning.
bool WriteAll(int out, const char* data, size_t size) {
    while (size > 0) {
        ssize_t done = ::write(out, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= size_t(done);
    }
    return true;
}

bool CopyBytes(int in, int out) {
    std::vector<char> block(1 << 16);
    for (;;) {
        ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(out, block.data(), size_t(got)))
            return false;
    }
}

// "<name>.<pid>.partial" files in the folder whose process is gone: what a kill left behind.
void ClearStalePartials(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::string prefix = name + ".";
    // Names are collected first and unlinked after closedir, so the folder does not change while
    // it is being read.
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        std::string entryName = entry->d_name;
        size_t suffix = sizeof cPartialSuffix - 1;
        // The strict length test leaves at least one character between prefix and suffix; without
        // it the two could overlap in a short name and the substr length below would wrap.
        if (entryName.size() <= prefix.size() + suffix || entryName.compare(0, prefix.size(), prefix) != 0 ||
            entryName.compare(entryName.size() - suffix, suffix, cPartialSuffix) != 0)
            continue;
        std::string digits = entryName.substr(prefix.size(), entryName.size() - prefix.size() - suffix);
        // Nine digits at most, since 999999999 still fits a 32-bit pid.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        pid_t pid = pid_t(std::atol(digits.c_str()));
        // Signal 0 only asks whether the process exists. EPERM means it lives under another user,
        // so its file stays. This process's own pid counts as stale, so only one partial per
        // target can be in progress within a process.
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH))
            stale.push_back(folder + "/" + entryName);
    }
    ::closedir(dir);
    for (const std::string& path : stale)
        ::unlink(path.c_str());
}

// The folder with every missing parent, as a copy to a new place needs it.
bool MakeFolders(const std::string& folder) {
    struct stat info;
    if (folder.empty() || ::stat(folder.c_str(), &info) == 0)
        return !folder.empty() && S_ISDIR(info.st_mode);
    std::string parent = FolderOf(folder);
    // FolderOf returns "/" and "." unchanged, which ends the recursion.
    if (parent != folder && !MakeFolders(parent))
        return false;
    // EEXIST covers another process creating the folder between the stat and here.
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// Best effort: by now the rename has been done, so a failure here is not reported.
void SyncFolder(const std::string& folder) {
    int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    ::fsync(handle);
    ::close(handle);
}

} // namespace

bool ReplaceFileWithCopy(StringPtr source, StringPtr target) {
    if (source.IsEmpty() || target.IsEmpty())
        return false;
    std::string from = NativePath(source);
    std::string to = NativePath(target);
    struct stat sourceInfo;
    // stat follows links, so a link to a regular file is copied as that file's content.
    if (::stat(from.c_str(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
        return false;
    mode_t mode = sourceInfo.st_mode & 07777;
    struct stat targetInfo;
    if (::stat(to.c_str(), &targetInfo) == 0) {
        if (!S_ISREG(targetInfo.st_mode))
            return false;
        // The file itself: nothing to do, and writing it would need its bytes twice.
        if (targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino)
            return true;
        // An existing target keeps its own permissions and gains execute only where it grants
        // read. Kept 0640 with a source of 0755: 0440 >> 2 is 0110, so the mode becomes 0750.
        mode_t kept = targetInfo.st_mode & 07777;
        // A program stays a program for whoever may read the target.
        mode = kept | (sourceInfo.st_mode & 0111 & ((kept & 0444) >> 2));
    }
    std::string folder = FolderOf(to);
    if (!MakeFolders(folder))
        return false;
    ClearStalePartials(folder, NameOf(to));
    // In the target's own folder, so that the rename stays within one file system.
    std::string temporary = to + "." + std::to_string(::getpid()) + cPartialSuffix;

    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Only the owner can open the file while it is incomplete; fchmod sets the final mode later,
    // unaffected by the umask.
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // a file without its content.
    bool ok = CopyBytes(in, out) && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    ::close(in);
    // close stands on the left so that it runs even after a failure, and its own error counts too.
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), to.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    SyncFolder(folder);
    return true;
}

bool PartialFile::Open(StringPtr target) {
    // Drops whatever an earlier Open left, so one object can serve several files in turn.
    Discard();
    if (target.IsEmpty())
        return false;
    std::string to = NativePath(target);
    std::string folder = FolderOf(to);
    if (!MakeFolders(folder))
        return false;
    ClearStalePartials(folder, NameOf(to));
    std::string temporary = to + "." + std::to_string(::getpid()) + cPartialSuffix;
    mHandle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (mHandle < 0)
        return false;
    // Set only once the file exists, so Discard has no path to unlink after a failed Open.
    mPath = Utf8ToString(temporary.c_str());
    mFailed = false;
    return true;
}

bool PartialFile::Write(const void* bytes, _dword count) {
    if (mHandle < 0 || mFailed)
        return false;
    // A failure sticks: later writes are refused and Commit discards the file, so content with a
    // gap is not published.
    mFailed = !WriteAll(mHandle, static_cast<const char*>(bytes), count);
    return !mFailed;
}

// Ends the partial file whatever the outcome: the handle is closed and the path cleared, and Open
// must come before any further Write.
bool PartialFile::Commit(StringPtr finalPath) {
    if (mHandle < 0 || mFailed || finalPath.IsEmpty()) {
        Discard();
        return false;
    }
    // This name may differ from the one given to Open. Its folder is not created here, and it has
    // to be on the same file system for the rename to work.
    std::string to = NativePath(finalPath);
    // The mode is fixed at 0644; unlike ReplaceFileWithCopy, this does not take over an existing
    // target's bits.
    bool ok = ::fchmod(mHandle, 0644) == 0 && ::fsync(mHandle) == 0;
    ok = ::close(mHandle) == 0 && ok;
    mHandle = -1;
    std::string temporary = NativePath(mPath);
    if (ok)
        ok = ::rename(temporary.c_str(), to.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        mPath = String();
        return false;
    }
    mPath = String();
    SyncFolder(FolderOf(to));
    return true;
}

// Can be called at any time and repeatedly: after Commit or an earlier Discard there is neither
// handle nor path left to act on.
void PartialFile::Discard() {
    if (mHandle >= 0)
        ::close(mHandle);
    mHandle = -1;
    if (!mPath.IsEmpty())
        ::unlink(NativePath(mPath).c_str());
    mPath = String();
    mFailed = false;
}

bool MakeExecutable(StringPtr path) {
    std::string native = NativePath(path);
    struct stat info;
    if (path.IsEmpty() || ::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    mode_t mode = info.st_mode & 07777;
    // Execute is added for exactly those who may read: 0640 becomes 0750.
    mode |= (mode & 0444) >> 2;
    return ::chmod(native.c_str(), mode) == 0;
}

namespace {

// The write bit that applies to this process for a file of that owner, group and mode.
bool BitsAllowWrite(const struct stat& info) {
    uid_t user = ::geteuid();
    // Only one class of bits counts, as in the kernel: an owner without the write bit is refused
    // even if group or others have it, so 0466 is not writable for its owner.
    if (info.st_uid == user)
        return (info.st_mode & S_IWUSR) != 0;
    gid_t groups[256];
    // On failure, as with more than 256 groups, the count is -1, the loop does not run and only
    // the effective group is considered.
    int count = ::getgroups(256, groups);
    bool member = info.st_gid == ::getegid();
    for (int i = 0; i < count && !member; ++i)
        member = groups[i] == info.st_gid;
    if (member)
        return (info.st_mode & S_IWGRP) != 0;
    return (info.st_mode & S_IWOTH) != 0;
}

} // namespace

bool PlayerMayReplace(StringPtr path) {
    if (path.IsEmpty())
        return false;
    std::string native = NativePath(path);
    std::string folder = FolderOf(native);
    struct stat file, parent;
    if (::stat(native.c_str(), &file) != 0 || ::stat(folder.c_str(), &parent) != 0)
        return false;
    // Replacing renames within the folder, so the folder's bits matter as much as the file's. They
    // are tested apart from access because root passes access for writing whatever the bits say.
    if (!BitsAllowWrite(file) || !BitsAllowWrite(parent))
        return false;
    // In a sticky folder only the file's owner may rename over it.
    if ((parent.st_mode & S_ISVTX) != 0 && file.st_uid != ::geteuid())
        return false;
    // A read-only mount refuses even where the bits allow.
    return ::access(native.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool IsExecutable(StringPtr path) {
    struct stat info;
    // Looks at the owner's execute bit only, so it does not tell whether this particular user may
    // run the file.
    return !path.IsEmpty() && ::stat(NativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & S_IXUSR) != 0;
}

} // namespace Tivor
