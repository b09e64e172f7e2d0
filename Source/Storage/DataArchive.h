// Named containers of entries: directories, memory blocks, zip images and pack files.
#pragma once

#include "Storage/DataStream.h"

#include <map>
#include <string>
#include <vector>

namespace Tivor {

enum class ArchiveKind : _dword { Disk = 0, Memory = 1, Hash = 2, Chunk = 3, Zip = 5 };

// Called with (entry name, argument, user value) for each entry.
using EnumerateCallback = void (*)(StringPtr name, void* argument, void* userValue);
// Called now and then by long operations with (work done, all the work, user value).
using ProgressCallback = void (*)(_qword done, _qword total, void* user);

class IDataArchive {
public:
    virtual ArchiveKind GetKind() const = 0;
    virtual String GetName() const = 0;
    virtual String GetDefaultExtension() const = 0;
    virtual _dword GetVersion() const = 0;
    virtual void SetVersion(_dword version) = 0;
    virtual IDataStream* OpenStream(StringPtr name) = 0;
    virtual bool WriteEntry(StringPtr name, const void* data, _dword length, const Stamp& stamp) = 0;
    virtual bool DeleteEntry(StringPtr name) = 0;
    virtual bool GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) = 0;
    virtual bool HasEntry(StringPtr name) = 0;
    // Without a callback it only counts.
    virtual _dword Enumerate(EnumerateCallback callback, void* argument, void* userValue) = 0;
    // All entries as one LZMA-compressed packed block.
    virtual bool PackAll(ByteBuffer& buffer) = 0;
    virtual ~IDataArchive() = default;
};

// Entry and resource names: ASCII lower case, '/' as '\', "." and ".." segments resolved,
// "http://" names with their separators turned into '#'.
String NormaliseEntryName(StringPtr name);
// True only when NormaliseEntryName gives the name back unchanged (names read back from an archive),
// so that it can be used as it is; false for the empty name and for some that would not change.
bool IsNormalEntryName(StringPtr name);
// "\\server", "C:..." and, on this platform, a name rooted at '\'.
bool IsAbsoluteName(StringPtr name);
// archive\entry, or the entry alone when the archive name is empty or "." or the entry is absolute.
String JoinStreamName(StringPtr archive, StringPtr entry);
// Archive names lose trailing '\', '/' and blanks; '/' becomes '\'; "." becomes empty.
String NormaliseArchiveName(StringPtr name);
// The text after the last '.', empty when there is none.
String ExtensionOf(StringPtr name);

class DataArchive : public IDataArchive {
public:
    DataArchive(ArchiveContext* context, StringPtr name, StringPtr extension = StringPtr());

    String GetName() const override { return mName; }
    String GetDefaultExtension() const override { return mExtension; }
    _dword GetVersion() const override { return mVersion; }
    void SetVersion(_dword version) override { mVersion = version; }
    bool PackAll(ByteBuffer& buffer) override;
    ArchiveContext* GetContext() const { return mContext; }

protected:
    // The normalised name, with the default extension appended when it has another one.
    String EntryName(StringPtr name) const;

    ArchiveContext* mContext;
    String mName;
    String mExtension;
    _dword mVersion = 0;
};

// A directory tree.
class DiskArchive : public DataArchive {
public:
    DiskArchive(ArchiveContext* context, StringPtr name);
    // Creating makes the directory and gives a writable archive.
    bool Create(StringPtr directory);
    // Opening needs an existing directory and gives a read-only archive.
    bool Open(StringPtr directory);
    // Entry names that are absolute paths are used as they are (the resource manager's fallback).
    void AllowAbsoluteNames(bool allow) { mAllowAbsolute = allow; }
    const String& GetRoot() const { return mRoot; }
    bool IsReadOnly() const { return mReadOnly; }
    // The on-disk path of an entry; empty for names that would leave the root.
    String EntryPath(StringPtr name) const;

    ArchiveKind GetKind() const override { return ArchiveKind::Disk; }
    IDataStream* OpenStream(StringPtr name) override;
    bool WriteEntry(StringPtr name, const void* data, _dword length, const Stamp& stamp) override;
    bool DeleteEntry(StringPtr name) override;
    bool GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) override;
    bool HasEntry(StringPtr name) override;
    _dword Enumerate(EnumerateCallback callback, void* argument, void* userValue) override;

private:
    bool SetRoot(StringPtr directory, bool readOnly);

    String mRoot;
    bool mReadOnly = true;
    bool mAllowAbsolute = false;
};

// Entries held in memory blocks.
class MemArchive : public DataArchive {
public:
    MemArchive(ArchiveContext* context, StringPtr name, StringPtr extension);
    // Reads a packed block (compressed or not); a record that cannot be read fails the opening.
    bool Open(const void* block, _dword length);

    ArchiveKind GetKind() const override { return ArchiveKind::Memory; }
    IDataStream* OpenStream(StringPtr name) override;
    bool WriteEntry(StringPtr name, const void* data, _dword length, const Stamp& stamp) override;
    bool DeleteEntry(StringPtr name) override;
    bool GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) override;
    bool HasEntry(StringPtr name) override;
    _dword Enumerate(EnumerateCallback callback, void* argument, void* userValue) override;

protected:
    struct Entry {
        String mName;
        MemBlock mBlock;
        Stamp mStamp;
    };
    Entry* Find(const String& name);
    // Insertion order is the enumeration order; the map finds them by name.
    std::vector<Entry> mEntries;
    std::map<std::u16string, size_t> mIndex;
};

// A zip image loaded into memory: stored and deflated entries, CRC-32 checked.
class ZipArchive : public MemArchive {
public:
    ZipArchive(ArchiveContext* context, StringPtr name, StringPtr extension);
    // Reads entries up to the central directory; stops with failure at the first malformed header
    // or CRC mismatch, and fails an image that ends before its central directory.
    bool Load(const void* image, _dword length);
    bool LoadFile(StringPtr path);
    ArchiveKind GetKind() const override { return ArchiveKind::Zip; }
};

// An archive kept in one file, read through pack streams.
class PackArchive : public DataArchive {
public:
    PackArchive(ArchiveContext* context, StringPtr name);
    bool IsWritable() const { return mWritable; }
    const String& GetPath() const { return mPath; }

protected:
    File mFile;
    String mPath;
    bool mWritable = false;
    _qword mBaseOffset = 0;
    _qword mLimit = 0;
};

// A read-only file whose entries a manifest places: each manifest line is
// "name<TAB>offset<TAB>length" optionally followed by four stamp words, numbers in decimal.
class ChunkArchive : public PackArchive {
public:
    ChunkArchive(ArchiveContext* context, StringPtr name);
    // An empty manifest path means the file's path with ".manifest" appended.
    bool Open(StringPtr path, StringPtr manifestPath);

    ArchiveKind GetKind() const override { return ArchiveKind::Chunk; }
    IDataStream* OpenStream(StringPtr name) override;
    bool WriteEntry(StringPtr, const void*, _dword, const Stamp&) override { return false; }
    bool DeleteEntry(StringPtr) override { return false; }
    bool GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) override;
    bool HasEntry(StringPtr name) override;
    _dword Enumerate(EnumerateCallback callback, void* argument, void* userValue) override;

private:
    struct Entry {
        String mName;
        _qword mOffset = 0;
        _dword mLength = 0;
        Stamp mStamp;
    };
    std::vector<Entry> mEntries;
    std::map<std::u16string, size_t> mIndex;
};

} // namespace Tivor
