// The hash archive: named entries in one file, found by a hash of the normalised name. It is the
// game's cache format (".tod" files); the layout lives in HashArchiveFormat.h.
#pragma once

#include "Storage/DataArchive.h"
#include "Storage/HashArchiveFormat.h"

#include <random>
#include <vector>

namespace Tivor {

class HashArchive : public PackArchive {
public:
    struct Statistics {
        _dword mVersion = 0;
        _dword mItems = 0;       // N
        bool mPackage = false;   // package flag found at opening (closed cleanly)
        bool mValidate = false;
        _dword mLive = 0;        // live records
        _dword mEntries = 0;     // entries in the entry table
        _dword mFree = 0;        // free-chunk records
        _dword mVacant = 0;
        _dword mTombstones = 0;
        _dword mInvalid = 0;     // records with an unknown magic or impossible placement
        _qword mFileSize = 0;
        _qword mFreeBytes = 0;
        _qword mWastedBytes = 0; // bytes after the item table that no live entry uses
    };
    // Called with (record index, offset within the item table, reason) for each bad record.
    using VerifyCallback = void (*)(_dword index, _dword tableOffset, StringPtr reason, void* user);

    HashArchive(ArchiveContext* context, StringPtr name);
    ~HashArchive() override;

    // A new file with N records (clamped to 64...65536); writable and empty.
    bool Create(StringPtr path, _dword items);
    // Logs each failure with the path. A writable open that cannot write falls back to read-only.
    bool Open(StringPtr path, bool writable, _qword baseOffset = 0, _qword limit = 0);
    // Sets the package flag of a file open for writing, then releases the tables.
    void Close();

    bool IsValidateMode() const { return mValidate; }
    Statistics GetStatistics();
    // Reads and checks every live record's name without changing anything; returns the bad count.
    _dword Verify(VerifyCallback callback, void* user, ProgressCallback progress = nullptr);

    ArchiveKind GetKind() const override { return ArchiveKind::Hash; }
    void SetVersion(_dword version) override;
    IDataStream* OpenStream(StringPtr name) override;
    bool WriteEntry(StringPtr name, const void* data, _dword length, const Stamp& stamp) override;
    bool DeleteEntry(StringPtr name) override;
    bool GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) override;
    bool HasEntry(StringPtr name) override;
    _dword Enumerate(EnumerateCallback callback, void* argument, void* userValue) override;

private:
    using Record = HashFormat::Record;

    struct Key {
        _dword mHash1 = 0, mHash2 = 0, mHash3 = 0;
    };
    struct Entry {
        String mName; // empty until read from the file
        Key mKey;
        _dword mRecord = 0;
    };
    // A name to read: where its chunk starts, how many bytes its header and name take, and whose.
    struct NameRead {
        _dword mOffset = 0;
        _dword mLength = 0;
        Entry* mEntry = nullptr;
    };
    struct Position {
        _dword mBucket = 0;
        _dword mIndex = 0;
        bool mFound = false;
    };
    // In-memory changes of one operation, so that a write that cannot be placed changes nothing.
    struct Undo {
        std::vector<std::pair<_dword, Record>> mRecords;
        std::vector<_dword> mFreeList;
        _qword mFileLength = 0;
        _dword mCursor = 0;
        bool mEntryRemoved = false;
        Position mEntryPosition;
        Entry mEntry;
    };
    // Where a new chunk goes: its record and offset, and the free record it is cut from.
    struct Placement {
        _dword mIndex = 0;
        _dword mFreeIndex = 0;
        bool mSplit = false;
        _qword mChunk = 0;
    };
    enum RecordFlag : _byte { cRecordOk = 0, cRecordDamaged = 1, cRecordBadMagic = 2 };

    // Opening, after the header and the item table were read: set aside records with impossible
    // chunks, build the entry table and free list, merge free chunks that touch.
    void ClassifyRecords();
    void IndexRecords(StringPtr path);
    void MergeTouchingFreeChunks();

    static Key KeyOfName(StringPtr normalised);
    Position Find(const Key& key) const;
    void InsertEntry(Entry entry);
    void RemoveEntry(const Position& position);
    // The name stored for a live record, checked against its key; empty when invalid.
    bool ReadName(const Record& record, String& name);
    // The same from the chunk's header and name bytes, already read.
    static bool NameFromChunk(const Record& record, const _byte* bytes, String& name);
    // Reads every entry name not known yet in one pass over the file (HashArchiveNames.cpp); the
    // names that match their records become known, the others stay unknown.
    void ReadUnknownNames();
    void ReadNames(File& file, const NameRead* unknown, size_t count) const;
    bool Validate(Entry& entry);
    bool IsVacant(_dword index) const;
    bool FindVacant(_dword& index);
    // An undo that remembers the free list, the file length and the cursor as they are now.
    Undo StartUndo() const;
    // Room for a chunk of size bytes: the first free chunk that fits (cut when longer), else the
    // end of the file; the records it changes are noted in undo. Memory only.
    bool PlaceChunk(_qword size, Placement& place, Undo& undo);
    void Touch(_dword index, Undo& undo);
    // Frees record index's chunk in memory; the changed records are noted in undo.
    void FreeChunk(_dword index, Undo& undo, _qword& truncateTo);
    void Rollback(Undo& undo);
    // Writes record states, those that give up their chunk first, then truncates when asked.
    bool WriteStates(const std::vector<std::pair<_dword, Record>>& states, _qword truncateTo);
    // The states of the records undo touched, as they were before later's changes.
    std::vector<std::pair<_dword, Record>> CurrentStates(const Undo& undo, const Undo* later) const;
    bool WriteRecord(_dword index, const Record& record);
    bool DeleteFound(const Position& position);
    // WriteEntry's steps: the old entry's chunk freed in memory, the new record, the chunk's bytes.
    void ReleaseForRewrite(const Position& old, Undo& undo, _qword& truncateTo);
    Record LiveRecord(_qword chunk, _dword nameBytes, _dword length, const Key& key, const Stamp& stamp);
    std::vector<_byte> ChunkBytes(StringPtr normal, _byte nameKey, const void* data, _dword length) const;
    void Reset();
    _qword RecordPosition(_dword index) const { return mBaseOffset + HashFormat::cHeaderSize + _qword(index) * HashFormat::cRecordSize; }

    std::vector<Record> mRecords;
    std::vector<_byte> mFlags;
    std::vector<_dword> mFreeList; // record indices in chunk-offset order
    std::vector<std::vector<Entry>> mBuckets;
    _dword mCursor = 0;
    _qword mFileLength = 0;
    bool mLoaded = false;
    bool mValidate = false;
    bool mPackage = false;
    std::minstd_rand mRandom;
};

// Logs "[RM] Load resource in main thread : ..." for archive reads on the registered main thread.
void SetMainThreadLoadWarning(bool on);

} // namespace Tivor
