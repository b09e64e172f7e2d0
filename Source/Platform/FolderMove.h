// Moving a folder to a new place without ever losing a file: one rename when the target does not
// exist yet and both sit on one file system; otherwise entry by entry, each file renamed or copied
// (whole, on the disk) before its source is removed. A failure half-way leaves every file in one of
// the two places; a later call carries on where it stopped.
#pragma once

#include "Common/String.h"

namespace Tivor {

struct FolderMoveResult {
    _dword moved = 0;    // files now in the target (a whole-folder rename counts as 1)
    _dword left = 0;     // files still in the source: failed, or a different file of that name in the target
    bool complete = false; // the source is gone
};

// Moves source's content into target (created when missing). Files the target already holds with
// the same bytes count as moved; a different file of the same name is never overwritten.
FolderMoveResult MoveFolderContent(StringPtr source, StringPtr target);

// One file's move (rename, else copy then remove); tests put a failing one in place.
using FileMoveStep = bool (*)(StringPtr source, StringPtr target);
bool MoveOneFile(StringPtr source, StringPtr target);
void SetFileMoveStep(FileMoveStep step); // null: MoveOneFile

// Removes a folder only when it is empty.
bool RemoveEmptyDirectory(StringPtr path);

} // namespace Tivor
