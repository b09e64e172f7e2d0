// Whole folder trees: removal, copy, move and the walks.
#include "Platform/File.h"

#include "Common/StringEncoding.h"
#include "Platform/Posix/NativeFiles.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Tivor {

using namespace NativeFiles;

namespace {

// Links inside the tree are removed, never followed: a tree removal must not reach outside.
bool RemoveTree(const std::string& path) {
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // A read-only folder keeps its entries; make it writable first.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
    std::vector<Entry> entries;
    ListEntries(path, entries);
    for (auto& entry : entries) {
        std::string full = path + "/" + entry.name;
        if (entry.directory && !entry.link)
            RemoveTree(full);
        else
            NativeFiles::DeleteFile(full);
    }
    return ::rmdir(path.c_str()) == 0;
}

// The absolute form of a path with links resolved as far as the path exists.
std::string CanonicalPath(const std::string& path) {
    std::string existing = path;
    std::vector<std::string> rest;
    while (!existing.empty() && !Exists(existing)) {
        size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos) {
            rest.push_back(existing);
            existing.clear();
            break;
        }
        rest.push_back(existing.substr(slash + 1));
        existing = slash == 0 ? std::string("/") : existing.substr(0, slash);
    }
    char resolved[PATH_MAX];
    if (::realpath(existing.empty() ? "." : existing.c_str(), resolved) == nullptr)
        return path;
    std::string result = resolved;
    for (auto part = rest.rbegin(); part != rest.rend(); ++part) {
        if (part->empty() || *part == ".")
            continue;
        if (*part == "..") {
            result = ParentOf(result);
            continue;
        }
        if (result.back() != '/')
            result += '/';
        result += *part;
    }
    return result;
}

// True when target is source itself or lies inside it.
bool IsInside(const std::string& target, const std::string& source) {
    std::string t = CanonicalPath(target);
    std::string s = CanonicalPath(source);
    if (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return t == s || (t.size() > s.size() && t.compare(0, s.size(), s) == 0 && (t[s.size()] == '/' || s == "/"));
}

// A link to a folder is copied as a link: following it could leave the tree, or never end.
bool CopyLink(const std::string& source, const std::string& target) {
    char destination[PATH_MAX];
    ssize_t length = ::readlink(source.c_str(), destination, sizeof(destination) - 1);
    if (length < 0)
        return false;
    destination[length] = 0;
    struct stat info;
    if (::lstat(target.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || ::unlink(target.c_str()) != 0))
        return false;
    CountCall(cFileCounterOther);
    return ::symlink(destination, target.c_str()) == 0;
}

// Folders are entered, links to folders never (RemoveTree's rule): a link loop must not recurse.
bool TransferTree(const std::string& source, const std::string& target, bool move) {
    if (!NativeFiles::CreateDirectory(target))
        return false;
    std::vector<Entry> entries;
    if (!ListEntries(source, entries))
        return false;
    bool ok = true;
    for (auto& entry : entries) {
        std::string from = source + "/" + entry.name;
        std::string to = target + "/" + entry.name;
        if (entry.directory && !entry.link)
            ok = TransferTree(from, to, move) && ok;
        else if (move)
            ok = NativeFiles::MoveFile(from, to) && ok;
        else if (entry.directory)
            ok = CopyLink(from, to) && ok;
        else
            ok = NativeFiles::CopyFile(from, to) && ok;
    }
    if (move)
        ok = RemoveTree(source) && ok;
    return ok;
}

bool TransferTree(StringPtr source, StringPtr target, bool move) {
    if (source.IsEmpty() || target.IsEmpty())
        return false;
    std::string from = NativePath(source);
    std::string to = NativePath(target);
    if (!IsDirectory(from) || IsInside(to, from))
        return false;
    return TransferTree(from, to, move);
}

// The folder with its trailing separators removed; "/" stays the root.
std::string WalkRoot(StringPtr folder) {
    std::string native = NativePath(folder);
    bool root = !native.empty() && native[0] == '/';
    while (!native.empty() && native.back() == '/')
        native.pop_back();
    if (native.empty() && root)
        native = "/";
    return native;
}

// Files: the folder's own files, then each subfolder's. Folders: each subfolder, after its own
// subfolders. Links to folders count as folders but are never entered.
_dword Walk(const std::string& folder, const std::string& relative, bool files, bool recursive,
            WalkCallback callback, void* user1, void* user2) {
    std::vector<Entry> entries;
    if (!ListEntries(folder, entries))
        return 0;
    _dword number = 0;
    auto report = [&](const std::string& name) {
        if (callback != nullptr)
            callback(AnsiToString(name.c_str()), user1, user2);
        ++number;
    };
    if (files)
        for (auto& entry : entries)
            if (!entry.directory)
                report(JoinPath(relative, entry.name));
    for (auto& entry : entries) {
        if (!entry.directory)
            continue;
        std::string name = JoinPath(relative, entry.name);
        if (recursive && !entry.link)
            number += Walk(JoinPath(folder, entry.name), name, files, true, callback, user1, user2);
        if (!files)
            report(name);
    }
    return number;
}

} // namespace

bool RemoveDirectory(StringPtr path) {
    CountCall(cFileCounterOther);
    return RemoveTree(NativePath(path));
}

bool CopyDirectory(StringPtr source, StringPtr target) { return TransferTree(source, target, false); }

bool MoveDirectory(StringPtr source, StringPtr target) { return TransferTree(source, target, true); }

_dword WalkFiles(StringPtr folder, bool recursive, WalkCallback callback, void* user1, void* user2) {
    std::string root = WalkRoot(folder);
    if (root.empty())
        return 0;
    return Walk(root, std::string(), true, recursive, callback, user1, user2);
}

_dword WalkFolders(StringPtr folder, bool recursive, WalkCallback callback, void* user1, void* user2) {
    std::string root = WalkRoot(folder);
    if (root.empty())
        return 0;
    return Walk(root, std::string(), false, recursive, callback, user1, user2);
}

} // namespace Tivor
