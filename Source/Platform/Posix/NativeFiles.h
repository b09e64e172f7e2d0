// Helpers over native ('/'-separated, UTF-8) paths shared by the file, folder and tree sources.
#pragma once

#include "Common/Base.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace Tivor::NativeFiles {

// Counts one file call of a kind (FileCounterKind) for all threads and the main thread.
void CountCall(_dword kind);

bool IsDirectory(const std::string& path); // follows links
bool IsFile(const std::string& path);      // follows links
bool Exists(const std::string& path);      // the entry itself, a dangling link too
// The folder part of a path; empty when the path has none.
std::string ParentOf(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);

// Lets the owner write an existing file again (the read-only attribute cleared).
void ClearReadOnly(const std::string& path);
// With every missing parent.
bool CreateDirectory(const std::string& path);
bool CreateParent(const std::string& path);
// An open descriptor (close-on-exec) on a file that is not a folder; -1 on failure.
int Open(const std::string& path, int flags, mode_t mode = 0);

bool DeleteFile(const std::string& path);
bool CopyFile(const std::string& source, const std::string& target);
bool MoveFile(const std::string& source, const std::string& target);

struct Entry {
    std::string name;
    bool directory = false; // a folder, or a link to one
    bool link = false;
};
// The folder's entries without "." and "..", sorted by name so that walks are repeatable.
bool ListEntries(const std::string& folder, std::vector<Entry>& entries);

} // namespace Tivor::NativeFiles
