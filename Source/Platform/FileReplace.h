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
// The same for bytes in memory: a new target gets read and write for the owner and read for the
// others; an existing one keeps its permission bits.
bool ReplaceFileWithBytes(StringPtr target, const void* bytes, _qword size);
// Gives the file an execute bit for every class that may read it.
bool MakeExecutable(StringPtr path);
// True when the file carries the owner's execute bit.
bool IsExecutable(StringPtr path);

} // namespace Tivor
