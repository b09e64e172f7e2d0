/*
 * Adapts File objects to the read and write callbacks that the stream digest and decompression
 * functions take. Both digests share one helper and differ only in the stream function passed to
 * it. Decompression checks the header first, then writes a sibling file and renames it over the
 * original once all output is flushed.
 */
#include "Platform/FileContent.h"

#include "Common/Compression.h"
#include "Common/StringFormatter.h"
#include "Common/TextReader.h"
#include "Platform/File.h"

namespace Tivor {

namespace {

bool ReadFromFile(void* context, void* buffer, _dword* bytes) {
    return static_cast<File*>(context)->Read(buffer, *bytes, bytes);
}

bool WriteToFile(void* context, void* buffer, _dword* bytes) {
    // Write replaces *bytes with the count written, so the request is kept first: 1000 written of
    // 4096 asked counts as failure.
    _dword count = *bytes;
    return static_cast<File*>(context)->Write(buffer, count, bytes) && *bytes == count;
}

using StreamDigest = bool (*)(StreamFunction read, void* context, _qword size, Digest* digest);

bool DigestOfFile(StreamDigest digestOf, StringPtr path, Digest* digest) {
    File file;
    if (!file.OpenRead(path)) {
        if (digest)
            *digest = Digest();
        return false;
    }
    return digestOf(ReadFromFile, &file, file.Size(), digest);
}

} // namespace

bool TryFileDigest(StringPtr path, Digest* digest) { return DigestOfFile(BlockDigestOfStream, path, digest); }

Digest FileDigest(StringPtr path) {
    Digest digest;
    TryFileDigest(path, &digest);
    return digest;
}

bool Md5FileDigest(StringPtr path, Digest* digest) { return DigestOfFile(Md5DigestOfStream, path, digest); }

bool DecompressFile(StringPtr path) {
    _byte head[cCompressedHeaderSize];
    {
        File probe;
        if (!probe.OpenRead(path))
            return false;
        _dword read = 0;
        probe.Read(head, cCompressedHeaderSize, &read);
        if (!IsCompressed(head, read))
            return true;
    }
    File input;
    // Sizes from 2 GiB up are refused: 0x7FFFFFFF bytes pass, 0x80000000 do not.
    if (!input.OpenReadWrite(path) || input.Size() >= 0x80000000ull)
        return false;
    String temporary = Format(u"%ls.tmp", path.Str());
    File output;
    if (!output.Create(temporary))
        return false;
    bool done = DecompressStream(ReadFromFile, &input, WriteToFile, &output) && output.Flush();
    // Both files are closed before the rename or the delete touches their paths.
    input.Close();
    output.Close();
    // The rename replaces the file in one step: it is either the old file or the whole new one.
    if (done && MoveFile(temporary, path))
        return true;
    DeleteFile(temporary);
    return false;
}

bool LoadTextFile(StringPtr path, TextReader& reader) {
    ByteBuffer bytes;
    bool loaded = LoadFile(path, bytes);
    // Drops anything a failed load left behind; the reader is still attached below, so it doesn't
    // keep its earlier text.
    if (!loaded)
        bytes.Reset();
    reader.Attach(std::move(bytes));
    return loaded;
}

} // namespace Tivor
