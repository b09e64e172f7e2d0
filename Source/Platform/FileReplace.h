// Replacing a file as one step: the new bytes go into a file beside the target, reach the disk,
// and are renamed over it, so that a crash at any moment leaves the old file or the new one whole.
#pragma once

#include "Common/String.h"

namespace Tivor {

// Writes source's bytes over target. The target keeps its permission bits and gains source's
// execute bits for the classes that may read it, so a program stays a program. A temporary file
// "<target>.<process id>.partial" holds the bytes until the rename and is removed on failure;
// such files left behind by processes that no longer run are cleared first.
bool ReplaceFileWithCopy(StringPtr source, StringPtr target);

// A new file written piece by piece as "<target>.<process id>.partial" beside target, and moved to
// its final name only once complete and on the disk; discarded otherwise (also when the object
// goes away uncommitted). The final file gets read and write for the owner and read for the others.
class PartialFile {
public:
    PartialFile() = default;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() { Discard(); }

    // Creates the target's missing folders; discards an earlier partial file first.
    bool Open(StringPtr target);
    bool Write(const void* bytes, _dword count);
    // Flushes to the disk and renames over finalPath (a file in the same folder as the target).
    bool Commit(StringPtr finalPath);
    void Discard();
    bool IsOpen() const { return mHandle >= 0; }

private:
    int mHandle = -1;
    bool mFailed = false;
    String mPath;
};
// True when the player may replace the file as ReplaceFileWithCopy does (a new file in its folder
// renamed over it): by the permission bits of the file and its folder, and not on a read-only
// mount. The superuser's override does not count, so a system package's file is left to the
// package manager even for root.
bool PlayerMayReplace(StringPtr path);
// Gives the file an execute bit for every class that may read it.
bool MakeExecutable(StringPtr path);
// True when the file carries the owner's execute bit.
bool IsExecutable(StringPtr path);

} // namespace Tivor
