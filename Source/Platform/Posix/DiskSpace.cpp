#include "Platform/DiskSpace.h"

#include "Common/StringEncoding.h"

#include <algorithm>
#include <cstdio>
#include <mntent.h>
#include <string>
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
    bool device = entry.mnt_fsname[0] == '/';
    return device || type == "btrfs" || type == "zfs";
}

} // namespace

Array<String> WritableMountPoints() {
    std::vector<std::string> found;
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (table != nullptr) {
        mntent entry;
        char text[4096];
        while (::getmntent_r(table, &entry, text, sizeof text) != nullptr) {
            if (!IsStorage(entry) || HasOption(entry.mnt_opts, "ro") || ::access(entry.mnt_dir, W_OK) != 0)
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
