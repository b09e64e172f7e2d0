// Creating, opening and closing a hash archive file.
#include "Storage/HashArchive.h"

#include "Common/Log.h"
#include "Common/RadixSort.h"

#include <algorithm>

namespace Tivor {

using namespace HashFormat;

namespace {

_dword Clamp(_dword items) { return items < cMinItems ? cMinItems : (items > cMaxItems ? cMaxItems : items); }

struct Claim {
    _qword mOffset;
    _qword mEnd;
    _dword mIndex;
    bool mFree;
};

// What the header of a file being opened says.
struct OpenHeader {
    _dword version = 0;
    bool package = false; // closed cleanly
    _dword items = 0;
};

// The log line of a failed opening step: its format takes the path, then up to two numbers.
struct OpenFailure {
    const char16_t* format = nullptr;
    _dword first = 0;
    _dword second = 0;
};

bool Fail(OpenFailure& failure, const char16_t* format, _dword first = 0, _dword second = 0) {
    failure = OpenFailure{format, first, second};
    return false;
}

// The token (magic and format number), the version, the reserved block and the item count.
bool ReadHeader(File& file, _qword base, OpenHeader& header, OpenFailure& failure) {
    _byte token[8];
    if (!file.ReadAt(base, token, 8))
        return Fail(failure, u"[RM] Can't read file token: %ls");
    _dword magic = ReadWord(token), format = ReadWord(token + 4);
    if (magic != cMagicPSH || format != cFormatNumber)
        return Fail(failure, u"[RM] Magic error: %ls 0x%x 0x%x", magic, format);
    _byte word[4];
    if (!file.ReadAt(base + cVersionOffset, word, 4))
        return Fail(failure, u"[RM] Read version failed: %ls");
    header.version = ReadWord(word);
    _byte reserved[cReservedSize];
    if (!file.ReadAt(base + cReservedOffset, reserved, cReservedSize))
        return Fail(failure, u"[RM] Read reserved failed: %ls");
    header.package = ReadWord(reserved) == cMagicPSH;
    if (!file.ReadAt(base + cItemCountOffset, word, 4))
        return Fail(failure, u"[RM] Read max file item count failed: %ls");
    header.items = ReadWord(word);
    if (header.items < cMinItems || header.items > cMaxItems)
        return Fail(failure, u"[RM] Max file item count error: %ls 0x%x", header.items);
    return true;
}

// The item table in one read, straight into the records (plain once DecodeRecords ran).
bool ReadItemTable(File& file, _qword base, _dword items, std::vector<Record>& records, OpenFailure& failure) {
    records.resize(items);
    if (!file.ReadAt(base + cHeaderSize, records.data(), items * cRecordSize)) {
        records.clear();
        return Fail(failure, u"[RM] Read file items failed: %ls");
    }
    return true;
}

void DecodeRecords(std::vector<Record>& records) {
    for (_dword i = 0; i < records.size(); ++i)
        records[i] = DecodeRecord(reinterpret_cast<const _byte*>(&records[i]), i);
}

// Cleared only once the file is known to be an archive, so that a failed open leaves it as it was.
bool ClearPackageFlag(File& file, _qword base, OpenFailure& failure) {
    _byte zeros[cReservedSize] = {};
    if (!file.WriteAt(base + cReservedOffset, zeros, cReservedSize))
        return Fail(failure, u"[RM] Clear package flag failed: %ls");
    return true;
}

} // namespace

void HashArchive::Reset() {
    mRecords.clear();
    mFlags.clear();
    mFreeList.clear();
    for (auto& bucket : mBuckets)
        bucket.clear();
    mCursor = 0;
    mFileLength = 0;
    mLoaded = false;
    mValidate = false;
    mPackage = false;
}

bool HashArchive::Create(StringPtr path, _dword items) {
    LockGuard guard(mContext->GetLock());
    Close();
    _dword n = Clamp(items);
    std::vector<_byte> image(cHeaderSize + _qword(n) * cRecordSize, 0);
    WriteWord(&image[0], cMagicPSH);
    WriteWord(&image[4], cFormatNumber);
    WriteWord(&image[cVersionOffset], mVersion);
    WriteWord(&image[cItemCountOffset], n);
    Record fresh;
    fresh.mMagic = cMagicNOT;
    for (_dword i = 0; i < n; ++i)
        EncodeRecord(fresh, i, &image[cHeaderSize + _qword(i) * cRecordSize]);
    if (!mFile.Create(path) || !mFile.Write(image.data(), _dword(image.size()))) {
        mFile.Close();
        return false;
    }
    mPath = path;
    mWritable = true;
    mBaseOffset = 0;
    mRecords.assign(n, fresh);
    mFlags.assign(n, cRecordOk);
    mFileLength = image.size();
    mLoaded = true;
    return true;
}

bool HashArchive::Open(StringPtr path, bool writable, _qword baseOffset, _qword limit) {
    LockGuard guard(mContext->GetLock());
    Close();
    OpenFailure failure;
    OpenHeader header;
    bool canWrite = writable && mFile.OpenReadWrite(path);
    if (!canWrite && !mFile.OpenRead(path))
        failure.format = u"[RM] Open archive file failed: %ls";
    else if (ReadHeader(mFile, baseOffset, header, failure) && ReadItemTable(mFile, baseOffset, header.items, mRecords, failure) &&
             (!canWrite || ClearPackageFlag(mFile, baseOffset, failure))) {
        mPath = path;
        mWritable = canWrite;
        mBaseOffset = baseOffset;
        mLimit = limit;
        mVersion = header.version;
        mPackage = header.package;
        mValidate = !header.package;
        mFileLength = mFile.Size();
        DecodeRecords(mRecords);
        ClassifyRecords();
        IndexRecords(path);
        MergeTouchingFreeChunks();
        mLoaded = true;
        return true;
    }
    LogFailure(failure.format, path.Str(), failure.first, failure.second);
    mFile.Close();
    mRecords.clear();
    return false;
}

// Placement checks: a damaged file must not make later writes overwrite live data or run past the
// end of the file, so records with impossible chunks are set aside.
void HashArchive::ClassifyRecords() {
    const _dword n = _dword(mRecords.size());
    const _qword tableEnd = mBaseOffset + cHeaderSize + _qword(n) * cRecordSize;
    mFlags.assign(n, cRecordOk);
    std::vector<Claim> claims;
    for (_dword i = 0; i < n; ++i) {
        const Record& r = mRecords[i];
        _qword end = _qword(r.mChunkOffset) + r.mChunkLength;
        if (r.mMagic == cMagicUSE) {
            bool ok = r.mChunkOffset >= tableEnd && end <= mFileLength &&
                      _qword(r.mChunkLength) == _qword(cChunkHeaderSize) + r.mNameLength + r.mDataLength &&
                      r.mNameOffset == _qword(r.mChunkOffset) + cChunkHeaderSize &&
                      _qword(r.mDataOffset) == _qword(r.mNameOffset) + r.mNameLength && (r.mNameLength & 1) == 0;
            if (!ok)
                mFlags[i] = cRecordDamaged;
            else
                claims.push_back(Claim{r.mChunkOffset, end, i, false});
        } else if (r.mChunkOffset == 0) {
            // vacant
        } else if (r.mMagic == cMagicDEL || r.mMagic == 0) {
            if (r.mChunkOffset < tableEnd || r.mChunkLength == 0 || end > mFileLength)
                mFlags[i] = cRecordDamaged;
            else
                claims.push_back(Claim{r.mChunkOffset, end, i, r.mMagic == 0});
        } else {
            mFlags[i] = cRecordBadMagic;
        }
    }
    RadixSort32(claims, [](const Claim& c) { return _dword(c.mOffset); }); // chunk offsets are 32-bit
    const Claim* kept = nullptr;
    for (const Claim& c : claims) {
        if (kept != nullptr && c.mOffset < kept->mEnd) {
            // Overlap: free space gives way to entries; of two entries the later one is dropped.
            if (kept->mFree && !c.mFree) {
                mFlags[kept->mIndex] = cRecordDamaged;
                kept = &c;
            } else {
                mFlags[c.mIndex] = cRecordDamaged;
            }
            continue;
        }
        kept = &c;
    }
}

// In table order: live records become entries, tombstones remove the entries before them, free
// chunks join the free list in offset order; set-aside records are logged. Entries are gathered
// first and put into their buckets in hash order (inserting them one by one in order moved half a
// bucket each time); the tombstones follow, each taking the earliest entry of its key written
// before it.
void HashArchive::IndexRecords(StringPtr path) {
    std::vector<std::pair<_dword, _dword>> live; // hash, record
    std::vector<_dword> tombstones;
    for (_dword i = 0; i < _dword(mRecords.size()); ++i) {
        const Record& r = mRecords[i];
        if (mFlags[i] == cRecordBadMagic) {
            LogFailure(u"[RM] Invalid magic code 0x%x, offset 0x%x", r.mMagic, i * cRecordSize);
            continue;
        }
        if (mFlags[i] == cRecordDamaged) {
            LogFailure(u"[RM] Damaged file item 0x%x, offset 0x%x: %ls", r.mMagic, i * cRecordSize, path.Str());
            if (r.mMagic != cMagicDEL)
                continue;
        }
        if (r.mMagic == cMagicUSE) {
            live.emplace_back(r.mHash1, i);
        } else if (r.mChunkOffset == 0) {
            continue;
        } else if (r.mMagic == cMagicDEL) {
            tombstones.push_back(i);
        } else {
            // The overlap pass left no overlaps, so offset order is a total order here.
            auto at = std::lower_bound(mFreeList.begin(), mFreeList.end(), r.mChunkOffset,
                                       [this](_dword index, _dword offset) { return mRecords[index].mChunkOffset < offset; });
            mFreeList.insert(at, i);
        }
    }
    // In hash order, entries of one hash in table order; each bucket then fills in that order.
    RadixSort32(live, [](const std::pair<_dword, _dword>& e) { return e.first; });
    std::vector<_dword> sizes(cBuckets, 0);
    for (const auto& e : live)
        ++sizes[e.first % cBuckets];
    for (_dword b = 0; b < cBuckets; ++b)
        mBuckets[b].reserve(mBuckets[b].size() + sizes[b]);
    for (const auto& e : live) {
        const Record& r = mRecords[e.second];
        Entry entry;
        entry.mKey = Key{r.mHash1, r.mHash2, r.mHash3};
        entry.mRecord = e.second;
        mBuckets[e.first % cBuckets].push_back(std::move(entry));
    }
    for (_dword t : tombstones) {
        const Record& r = mRecords[t];
        std::vector<Entry>& bucket = mBuckets[r.mHash1 % cBuckets];
        auto at = std::lower_bound(bucket.begin(), bucket.end(), r.mHash1,
                                   [](const Entry& e, _dword hash) { return e.mKey.mHash1 < hash; });
        for (; at != bucket.end() && at->mKey.mHash1 == r.mHash1; ++at)
            if (at->mKey.mHash2 == r.mHash2 && at->mKey.mHash3 == r.mHash3 && at->mRecord < t) {
                bucket.erase(at);
                break;
            }
    }
}

// Touching free chunks never come from this engine; merge them in memory rather than stop.
void HashArchive::MergeTouchingFreeChunks() {
    for (size_t k = 0; k + 1 < mFreeList.size();) {
        Record& a = mRecords[mFreeList[k]];
        Record& b = mRecords[mFreeList[k + 1]];
        if (_qword(a.mChunkOffset) + a.mChunkLength == b.mChunkOffset) {
            a.mChunkLength += b.mChunkLength;
            b = Record();
            mFreeList.erase(mFreeList.begin() + k + 1);
        } else {
            ++k;
        }
    }
}

void HashArchive::Close() {
    LockGuard guard(mContext->GetLock());
    if (mLoaded && mFile.IsOpen() && mWritable) {
        _byte reserved[cReservedSize] = {};
        WriteWord(reserved, cMagicPSH);
        mFile.WriteAt(mBaseOffset + cReservedOffset, reserved, cReservedSize);
    }
    mFile.Close();
    Reset();
}

} // namespace Tivor
