// Reference-counted handles on the bytes of one archive entry.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/Digest.h"
#include "Common/String.h"
#include "Platform/File.h"
#include "Platform/Thread.h"

#include <memory>
#include <vector>

namespace Tivor {

// Four words that writers attach to an entry and readers get back unchanged.
struct Stamp {
    _dword mWords[4] = {0, 0, 0, 0};
    bool operator==(const Stamp& o) const {
        return mWords[0] == o.mWords[0] && mWords[1] == o.mWords[1] && mWords[2] == o.mWords[2] &&
               mWords[3] == o.mWords[3];
    }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
};

// The key that enciphers entry data of pack archives, derived from the data password.
Digest DeriveDataKey(StringPtr password);

// What all archives and streams of one resource manager share: its lock and the data password.
class ArchiveContext {
public:
    ArchiveContext() = default;
    ArchiveContext(const ArchiveContext&) = delete;
    ArchiveContext& operator=(const ArchiveContext&) = delete;

    Lock& GetLock() { return mLock; }
    // An empty password switches enciphering off.
    void SetDataPassword(StringPtr password);
    const String& GetDataPassword() const { return mPassword; }
    bool HasDataKey() const { return mHasKey; }
    const Digest& GetDataKey() const { return mKey; }

    // The context of archives made outside a resource manager (tools, tests).
    static ArchiveContext* Default();

private:
    Lock mLock;
    String mPassword;
    bool mHasKey = false;
    Digest mKey;
};

class ReferencedObject {
public:
    _dword AddReference() { return ++mReferenceCount; }
    // Decrements when above 0 and reports the new count.
    _dword ReleaseReference() {
        if (mReferenceCount > 0)
            --mReferenceCount;
        return mReferenceCount;
    }
    _dword GetReferenceCount() const { return mReferenceCount; }

protected:
    _dword mReferenceCount = 1;
};

class IDataStream {
public:
    virtual void SetName(StringPtr name) = 0;
    virtual String GetName() const = 0;
    virtual _byte* GetBuffer() = 0;
    virtual _dword GetLength() const = 0;
    virtual Stamp GetStamp() const = 0;
    // Fail when position + length passes the stream's length, without touching the buffer.
    virtual bool Read(void* buffer, _dword length, _dword position) = 0;
    virtual bool Write(const void* data, _dword length, _dword position) = 0;
    virtual bool IsCompressed() = 0;
    // decompress leaves data that is not in the compressed format as it is.
    virtual bool ReadAll(ByteBuffer& buffer, bool decompress) = 0;
    // compress turns the caller's buffer into the zlib form before writing it.
    virtual bool WriteAll(ByteBuffer& buffer, bool compress) = 0;
    virtual ~IDataStream() = default;
};

// Reference counting of streams: release destroys the stream at 0 and always clears the holder.
void AddRefStream(IDataStream* stream);
void ReleaseStream(IDataStream*& holder);
// Streams alive in the process (each construction counts up, each destruction down).
_int LiveStreamCount();

class DataStream : public IDataStream, public ReferencedObject {
public:
    DataStream(ArchiveContext* context, StringPtr name, _dword length, const Stamp& stamp);
    ~DataStream() override;

    void SetName(StringPtr name) override;
    String GetName() const override;
    _byte* GetBuffer() override { return nullptr; }
    _dword GetLength() const override { return mLength; }
    Stamp GetStamp() const override { return mStamp; }
    bool IsCompressed() override;
    bool ReadAll(ByteBuffer& buffer, bool decompress) override;
    bool WriteAll(ByteBuffer& buffer, bool compress) override;

protected:
    bool InBounds(_dword length, _dword position) const { return _qword(position) + length <= mLength; }

    ArchiveContext* mContext;
    String mName;
    _dword mLength;
    Stamp mStamp;
};

// A file on disk, read and written at absolute positions.
class DiskStream : public DataStream {
public:
    DiskStream(ArchiveContext* context, StringPtr name, const Stamp& stamp);
    // Read-write unless readOnly or the writable open fails.
    bool Open(StringPtr path, bool readOnly);
    bool Read(void* buffer, _dword length, _dword position) override;
    bool Write(const void* data, _dword length, _dword position) override;
    // Replaces the whole file, which may change its length.
    bool WriteAll(ByteBuffer& buffer, bool compress) override;

private:
    File mFile;
};

using MemBlock = std::shared_ptr<std::vector<_byte>>;

// Bytes in memory; a memory archive's stream shares the entry's block.
class MemStream : public DataStream {
public:
    MemStream(ArchiveContext* context, StringPtr name, MemBlock block, const Stamp& stamp);
    _byte* GetBuffer() override;
    bool Read(void* buffer, _dword length, _dword position) override;
    bool Write(const void* data, _dword length, _dword position) override;
    bool WriteAll(ByteBuffer& buffer, bool compress) override;
    const MemBlock& GetBlock() const { return mBlock; }

private:
    MemBlock mBlock;
};

// A range of a pack archive's file; reads are deciphered when the data password is set.
class PackStream : public DataStream {
public:
    PackStream(ArchiveContext* context, StringPtr name, File* file, _qword start, _dword length,
               const Stamp& stamp, bool writable);
    bool Read(void* buffer, _dword length, _dword position) override;
    bool Write(const void* data, _dword length, _dword position) override;
    _qword GetStart() const { return mStart; }

private:
    File* mFile;
    _qword mStart;
    bool mWritable;
};

} // namespace Tivor
