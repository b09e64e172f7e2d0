// What the engine core does with byte streams, applied to files: digests, undoing the engine's
// compression in place, and loading a text file into a reader.
#pragma once

#include "Common/Digest.h"
#include "Common/String.h"

namespace Tivor {

class TextReader;

// The block digest of a whole file; four zero words for a file that cannot be read.
Digest FileDigest(StringPtr path);
// The same, reporting whether the whole file could be read.
bool TryFileDigest(StringPtr path, Digest* digest);
// Standard MD5 of a file.
bool Md5FileDigest(StringPtr path, Digest* digest);

// Decompresses a file in place (through "<path>.tmp"); true at once for a file that is not
// compressed. On failure the file stays as it was.
bool DecompressFile(StringPtr path);

// Loads the whole file into the reader, which starts over; false (and an empty reader) when the
// file cannot be read.
bool LoadTextFile(StringPtr path, TextReader& reader);

} // namespace Tivor
