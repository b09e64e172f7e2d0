/*
 * Moves the content of one folder into another, by a single rename where possible and otherwise by
 * merging entry by entry. MoveEntries walks the tree, leaves conflicting entries at the source and
 * counts what was moved and what was left. A move that was cut short can be run again, because a
 * file already present with equal content only loses its source. Regular files go through the
 * replaceable step gStep, which is MoveOneFile unless SetFileMoveStep put another in its place.
 */
#include "Platform/FolderMove.h"

#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tivor {

namespace {

// One plain variable for the whole process, without a lock: change it only while no move is
// running.
FileMoveStep gStep = MoveOneFile;

String Wide(const std::string& path) { return Utf8ToString(path.c_str(), int(path.size())); }

// The full list is taken before anything moves, so renames do not disturb the reading. A folder
// that cannot be opened looks empty; the rmdir after it then fails if entries remain.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool MakeFolders(const std::string& path) { return CreateDirectory(Wide(path)); }

// Compares the stored link texts, not what they lead to. Equal lengths with na >= 0 mean that both
// reads succeeded.
bool SameLink(const std::string& source, const std::string& target) {
    char a[4096], b[4096];
    ssize_t na = ::readlink(source.c_str(), a, sizeof a);
    ssize_t nb = ::readlink(target.c_str(), b, sizeof b);
    return na >= 0 && na == nb && std::string(a, size_t(na)) == std::string(b, size_t(nb));
}

// A link is moved as a link (never followed: it may point anywhere).
bool MoveLink(const std::string& source, const std::string& target) {
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    char buffer[4096];
    // One byte stays free for the terminator, which readlink does not write.
    ssize_t n = ::readlink(source.c_str(), buffer, sizeof buffer - 1);
    if (n < 0)
        return false;
    buffer[n] = 0;
    if (::symlink(buffer, target.c_str()) != 0)
        return false;
    // The source goes only after the new link exists.
    return ::unlink(source.c_str()) == 0;
}

void MoveEntries(const std::string& source, const std::string& target, FolderMoveResult& result) {
    for (const std::string& name : Entries(source)) {
        std::string from = source + "/" + name, to = target + "/" + name;
        struct stat fromInfo, toInfo;
        // lstat, so that a link is seen as itself. An entry that has vanished since the listing is
        // skipped and not counted.
        if (::lstat(from.c_str(), &fromInfo) != 0)
            continue;
        bool targetExists = ::lstat(to.c_str(), &toInfo) == 0;
        if (S_ISDIR(fromInfo.st_mode)) {
            // Two folders are merged. A target of another kind leaves the whole subtree in place,
            // counted as one entry.
            if (targetExists ? S_ISDIR(toInfo.st_mode) : MakeFolders(to)) {
                // The rmdir afterwards succeeds only on an empty folder, so whatever was left
                // inside keeps its parents.
                MoveEntries(from, to, result);
                ::rmdir(from.c_str());
            } else {
                result.left += 1;
            }
            continue;
        }
        bool link = S_ISLNK(fromInfo.st_mode);
        // An existing target is not overwritten here: if it differs, the source stays and counts
        // as left. So do sockets, pipes and devices, which are neither link nor regular file.
        bool moved;
        if (targetExists)
            // The same file already there (a move stopped after the copy): only the source goes.
            moved = (link ? S_ISLNK(toInfo.st_mode) && SameLink(from, to)
                          : S_ISREG(toInfo.st_mode) && CompareFiles(Wide(from), Wide(to))) &&
                    ::unlink(from.c_str()) == 0;
        else
            moved = link ? MoveLink(from, to) : S_ISREG(fromInfo.st_mode) && gStep(Wide(from), Wide(to));
        if (moved)
            result.moved += 1;
        else
            result.left += 1;
    }
}

} // namespace

bool MoveOneFile(StringPtr source, StringPtr target) {
    std::string from = NativePath(source), to = NativePath(target);
    // On one file system the rename is enough, and it replaces an existing target file.
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system: the copy is written beside the target and renamed once on the disk, so
    // the target is whole or absent; only then does the source go.
    return ReplaceFileWithCopy(source, target) && ::unlink(from.c_str()) == 0;
}

void SetFileMoveStep(FileMoveStep step) { gStep = step != nullptr ? step : MoveOneFile; }

FolderMoveResult MoveFolderContent(StringPtr source, StringPtr target) {
    FolderMoveResult result;
    std::string from = NativePath(source), to = NativePath(target);
    struct stat info;
    if (from.empty() || to.empty() || ::lstat(from.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return result;
    // Into itself would walk what it has just moved.
    if (to == from || to.compare(0, from.size() + 1, from + "/") == 0) {
        result.left = 1;
        return result;
    }
    // rename needs the target's parent but not the target, so only the parent is created here.
    size_t slash = to.find_last_of('/');
    if (::lstat(to.c_str(), &info) != 0 && slash != std::string::npos && slash > 0)
        MakeFolders(to.substr(0, slash));
    if (::rename(from.c_str(), to.c_str()) == 0) {
        // The whole tree counts as one, however many files it holds.
        result.moved = 1;
        result.complete = true;
        return result;
    }
    if (!MakeFolders(to) || ::lstat(to.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        result.left = 1;
        return result;
    }
    MoveEntries(from, to, result);
    // Complete means that the source folder is gone, which rmdir allows only once nothing is left
    // in it.
    result.complete = ::rmdir(from.c_str()) == 0;
    return result;
}

bool RemoveEmptyDirectory(StringPtr path) {
    std::string folder = NativePath(path);
    return !folder.empty() && ::rmdir(folder.c_str()) == 0;
}

} // namespace Tivor
