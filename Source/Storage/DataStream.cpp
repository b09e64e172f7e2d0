/*
 * Implements reference-counted streams over a file, a shared memory block or a slice of an
 * archive's file, together with the context that holds their lock and data key. The base class
 * builds whole-stream reading and writing on the Read and Write of the concrete stream, which
 * check the range against mLength first. Whole and partial operations take the context's lock,
 * often nested, so it must be re-entrant. Streams are given back through ReleaseStream, which
 * deletes one when its last reference goes.
 */
#include "Storage/DataStream.h"

#include "Common/Compression.h"
#include "Storage/HashArchiveFormat.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Tivor {

namespace {
// Atomic because streams are created and destroyed without taking a context's lock.
std::atomic<_int> gLiveStreams{0};
}

Digest DeriveDataKey(StringPtr password) {
    _byte block[16] = {};
    _dword length = password.Length();
    // Returns early because j % length below would divide by zero.
    if (length == 0)
        return BlockDigest(block, 16);
    // The password is repeated to fill 16 bytes: with three characters, positions 0, 3 and so on
    // up to 15 use the first one.
    for (_dword j = 0; j < 16; ++j) {
        char16_t c = password[j % length];
        // The mask keeps the table index within 0 to 127 for characters beyond ASCII too.
        block[j] = _byte(HashFormat::cPasswordTable[c & 0x7F] ^ (c & 0xFF));
    }
    return BlockDigest(block, 16);
}

void ArchiveContext::SetDataPassword(StringPtr password) {
    LockGuard guard(mLock);
    mPassword = password;
    // An empty password means no key at all, although DeriveDataKey would accept one. Flag and key
    // change under one lock, so readers holding it see them match.
    mHasKey = !password.IsEmpty();
    mKey = mHasKey ? DeriveDataKey(password) : Digest();
}

ArchiveContext* ArchiveContext::Default() {
    // Made on the first call and shared by archives and streams that are given a null context.
    static ArchiveContext context;
    return &context;
}

void AddRefStream(IDataStream* stream) {
    if (stream == nullptr)
        return;
    // The cast is unchecked: it relies on streams passed here deriving from DataStream.
    DataStream* s = static_cast<DataStream*>(stream);
    s->AddReference();
}

void ReleaseStream(IDataStream*& holder) {
    if (holder == nullptr)
        return;
    DataStream* s = static_cast<DataStream*>(holder);
    // The caller's pointer is cleared through the reference, so releasing the same holder twice
    // does nothing the second time.
    holder = nullptr;
    if (s->ReleaseReference() == 0)
        delete s;
}

_int LiveStreamCount() { return gLiveStreams.load(); }

// ---- DataStream ----

static String LowerAscii(StringPtr text) {
    String s(text);
    s.Lowercase();
    return s;
}

DataStream::DataStream(ArchiveContext* context, StringPtr name, _dword length, const Stamp& stamp)
    : mContext(context ? context : ArchiveContext::Default()), mName(LowerAscii(name)), mLength(length),
      mStamp(stamp) {
    ++gLiveStreams;
}

DataStream::~DataStream() { --gLiveStreams; }

void DataStream::SetName(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    // Stored as given, whereas the constructor lower-cases its name.
    mName = name;
}

String DataStream::GetName() const {
    LockGuard guard(mContext->GetLock());
    return mName;
}

bool DataStream::IsCompressed() {
    _byte head[cCompressedHeaderSize];
    // A stream shorter than the header cannot be compressed, and reading the header from it would
    // fail.
    if (mLength < cCompressedHeaderSize)
        return false;
    if (!Read(head, cCompressedHeaderSize, 0))
        return false;
    return Tivor::IsCompressed(head, cCompressedHeaderSize);
}

bool DataStream::ReadAll(ByteBuffer& buffer, bool decompress) {
    LockGuard guard(mContext->GetLock());
    // Filled apart from the caller's buffer, which therefore keeps its content when reading or
    // decompressing fails. An empty stream skips the read.
    ByteBuffer data;
    if (mLength > 0) {
        if (!data.Allocate(mLength) || !Read(data.Data(), mLength, 0))
            return false;
    }
    if (decompress && !Decompress(data))
        return false;
    buffer = std::move(data);
    return true;
}

bool DataStream::WriteAll(ByteBuffer& buffer, bool compress) {
    LockGuard guard(mContext->GetLock());
    // Compression works in the caller's buffer, which holds the packed bytes afterwards. The write
    // then goes through Write, so it cannot make the stream longer.
    if (compress && !Compress(buffer, CompressionMethod::Zlib))
        return false;
    return Write(buffer.Data(), buffer.Size(), 0);
}

// ---- DiskStream ----

DiskStream::DiskStream(ArchiveContext* context, StringPtr name, const Stamp& stamp)
    : DataStream(context, name, 0, stamp) {}

bool DiskStream::Open(StringPtr path, bool readOnly) {
    bool opened = !readOnly && mFile.OpenReadWrite(path);
    // A file that cannot be opened for writing is still opened for reading.
    if (!opened)
        opened = mFile.OpenRead(path);
    if (!opened)
        return false;
    _qword size = mFile.Size();
    if (size > 0xFFFFFFFFull)
        return false; // lengths are 32-bit
    mLength = _dword(size);
    return true;
}

bool DiskStream::Read(void* buffer, _dword length, _dword position) {
    LockGuard guard(mContext->GetLock());
    if (!InBounds(length, position))
        return false;
    if (length == 0)
        return true;
    return mFile.ReadAt(position, buffer, length);
}

bool DiskStream::Write(const void* data, _dword length, _dword position) {
    LockGuard guard(mContext->GetLock());
    // Writing stays within the present length; only WriteAll changes the size of the file.
    if (!InBounds(length, position))
        return false;
    return mFile.WriteAt(position, data, length);
}

bool DiskStream::WriteAll(ByteBuffer& buffer, bool compress) {
    LockGuard guard(mContext->GetLock());
    if (compress && !Compress(buffer, CompressionMethod::Zlib))
        return false;
    // Setting the size cuts off what is left of longer old content: 60 bytes written over 100
    // leave a file of 60. mLength follows only when both steps succeeded.
    if (!mFile.WriteAt(0, buffer.Data(), buffer.Size()) || !mFile.SetSize(buffer.Size()))
        return false;
    mLength = buffer.Size();
    return true;
}

// ---- MemStream ----

MemStream::MemStream(ArchiveContext* context, StringPtr name, MemBlock block, const Stamp& stamp)
    : DataStream(context, name, block ? _dword(block->size()) : 0, stamp), mBlock(std::move(block)) {}

_byte* MemStream::GetBuffer() {
    LockGuard guard(mContext->GetLock());
    // Points into the current block, so it must not be used after WriteAll has replaced that
    // block.
    return mBlock && !mBlock->empty() ? mBlock->data() : nullptr;
}

bool MemStream::Read(void* buffer, _dword length, _dword position) {
    LockGuard guard(mContext->GetLock());
    if (!InBounds(length, position))
        return false;
    // A stream without a block has length 0, so the block is touched only when there are bytes to
    // copy.
    if (length > 0)
        std::memcpy(buffer, mBlock->data() + position, length);
    return true;
}

bool MemStream::Write(const void* data, _dword length, _dword position) {
    LockGuard guard(mContext->GetLock());
    if (!mBlock) {
        // A stream without a block gets one of exactly the written length.
        if (position != 0 || length == 0)
            return false;
        mBlock = std::make_shared<std::vector<_byte>>(length);
        mLength = length;
    }
    if (!InBounds(length, position))
        return false;
    if (length > 0)
        std::memcpy(mBlock->data() + position, data, length);
    return true;
}

bool MemStream::WriteAll(ByteBuffer& buffer, bool compress) {
    LockGuard guard(mContext->GetLock());
    if (compress && !Compress(buffer, CompressionMethod::Zlib))
        return false;
    const _byte* bytes = buffer.Data();
    // A fresh block is made instead of resizing the old one, so others that share the old block
    // keep their content and length.
    mBlock = std::make_shared<std::vector<_byte>>(bytes, bytes + buffer.Size());
    mLength = buffer.Size();
    return true;
}

// ---- PackStream ----

PackStream::PackStream(ArchiveContext* context, StringPtr name, File* file, _qword start, _dword length,
                       const Stamp& stamp, bool writable)
    : DataStream(context, name, length, stamp), mFile(file), mStart(start), mWritable(writable) {}

bool PackStream::Read(void* buffer, _dword length, _dword position) {
    LockGuard guard(mContext->GetLock());
    if (!InBounds(length, position))
        return false;
    if (length == 0)
        return true;
    if (!mFile->ReadAt(mStart + position, buffer, length))
        return false;
    // Asked at each read, so a password set later also affects streams already open. The position
    // passed is that within the entry, not the file, so mStart has no influence on it.
    if (mContext->HasDataKey())
        ScrambleWithDigest(buffer, length, mContext->GetDataKey(), position);
    return true;
}

bool PackStream::Write(const void* data, _dword length, _dword position) {
    LockGuard guard(mContext->GetLock());
    // The bounds check confines writing to this entry's slice, so its neighbours in the file stay
    // intact.
    if (!mWritable || !InBounds(length, position))
        return false;
    return mFile->WriteAt(mStart + position, data, length);
}

} // namespace Tivor
