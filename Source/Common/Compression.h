// The engine's compressed-data format: a 20-byte header (magic, method mark, uncompressed size)
// followed by a zlib stream or a raw LZMA1 stream.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/StreamFunction.h"
#include "Common/String.h"

namespace Tivor {

enum class CompressionMethod { Zlib, Lzma };

inline constexpr _dword cCompressedHeaderSize = 20;

bool IsCompressed(const void* bytes, _dword length);
// The size the header announces for compressed data (which may lie), else the length itself.
_dword UnpackedSize(const void* bytes, _dword length);
// Already-compressed data is left as it is; on failure the buffer keeps its old content.
bool Compress(ByteBuffer& buffer, CompressionMethod method = CompressionMethod::Lzma);
bool Decompress(ByteBuffer& buffer);

// The same format through stream callbacks (files: DecompressFile in Platform/FileContent.h).
bool DecompressStream(StreamFunction read, void* readContext, StreamFunction write, void* writeContext);

} // namespace Tivor
