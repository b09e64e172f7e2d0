// The mounted file systems a user may keep large files on, for choosing a cache folder.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"

namespace Tivor {

// Mount points of block-device (and pooled: btrfs, zfs) file systems that are mounted
// read-write and whose mount folder this user owns and no one else may write into, in byte order
// of their paths. Pseudo file systems (proc, sysfs, tmpfs, ...), read-only media, network mounts
// and shared folders (a world-writable partition) are left out.
Array<String> WritableMountPoints();

// True for an existing folder that the player owns and no one else can write, reached through
// folders that only the player or the system can change (or that are sticky): files kept in it
// cannot be swapped by another user.
bool IsPrivateFolder(StringPtr path);

} // namespace Tivor
