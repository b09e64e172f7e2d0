// The mounted file systems a user may keep large files on, for choosing a cache folder.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"

namespace Tivor {

// Mount points of block-device (and pooled: btrfs, zfs) file systems that are mounted
// read-write and whose mount folder this user may write into, in byte order of their paths.
// Pseudo file systems (proc, sysfs, tmpfs, ...), read-only media and network mounts are left out.
Array<String> WritableMountPoints();

} // namespace Tivor
