/*
 * Answers two questions: whether a folder and the path to it are closed to changes by other users,
 * and which mounted storage volumes are the current user's own and writable. Both apply
 * OwnedAndClosed to the folder itself. IsPrivateFolder also walks the resolved path up to the root
 * with SafeAncestor, while WritableMountPoints filters the mount table and returns the matches
 * sorted, without duplicates.
 */
#include "Platform/DiskSpace.h"

#include "Common/StringEncoding.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mntent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tivor {

namespace {

bool HasOption(const std::string& options, const char* option) {
    size_t at = 0;
    std::string wanted = option;
    while (at <= options.size()) {
        size_t end = options.find(',', at);
        if (end == std::string::npos)
            end = options.size();
        // Whole entries are compared, so "ro" does not match inside errors=remount-ro.
        if (options.compare(at, end - at, wanted) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

bool IsStorage(const mntent& entry) {
    std::string type = entry.mnt_type;
    if (type == "squashfs" || type == "iso9660" || type == "udf" || type == "erofs")
        return false;
    // zfs mounts name a pool instead of a device path, so the type has to decide for them.
    bool device = entry.mnt_fsname[0] == '/';
    return device || type == "btrfs" || type == "zfs";
}

bool OwnedAndClosed(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder on the way: only the player or the system may change it, or it is sticky, so that no one
// can rename what the player keeps in it.
bool SafeAncestor(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return false;
    // In a sticky folder such as /tmp, others may add entries but cannot rename or delete the
    // user's.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

} // namespace

bool IsPrivateFolder(StringPtr path) {
    std::string folder = StringToUtf8(path);
    // Links are resolved first, so the folders checked are those that really hold it; realpath
    // allocates the result, which is freed once copied.
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return false;
    std::string resolved = real;
    ::free(real);
    struct stat info;
    if (::stat(resolved.c_str(), &info) != 0 || !OwnedAndClosed(info))
        return false;
    // For /home/a/games this checks /home/a and /home; the loop stops at the leading slash, and
    // the root is checked last.
    for (size_t slash = resolved.rfind('/'); slash != std::string::npos && slash > 0; slash = resolved.rfind('/', slash - 1))
        if (!SafeAncestor(resolved.substr(0, slash)))
            return false;
    return SafeAncestor("/");
}

Array<String> WritableMountPoints() {
    std::vector<std::string> found;
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (table != nullptr) {
        mntent entry;
        char text[4096];
        while (::getmntent_r(table, &entry, text, sizeof text) != nullptr) {
            struct stat info;
            // The table's text is tested first, so access and stat run only for mounts that pass
            // it.
            if (!IsStorage(entry) || HasOption(entry.mnt_opts, "ro") || ::access(entry.mnt_dir, W_OK) != 0 ||
                ::stat(entry.mnt_dir, &info) != 0 || !OwnedAndClosed(info))
                continue;
            if (std::find(found.begin(), found.end(), entry.mnt_dir) == found.end())
                found.push_back(entry.mnt_dir);
        }
        ::endmntent(table);
    }
    std::sort(found.begin(), found.end());
    Array<String> points;
    for (const std::string& path : found)
        points.Append(Utf8ToString(path.c_str()));
    return points;
}

} // namespace Tivor
