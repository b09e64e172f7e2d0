#include "Storage/HashArchive.h"

#include "Common/Compression.h"
#include "Common/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace Tivor {

using namespace HashFormat;

namespace {

std::atomic<bool> gMainThreadWarning{false};
std::thread::id gMainThread;

_dword Clamp(_dword items) { return items < cMinItems ? cMinItems : (items > cMaxItems ? cMaxItems : items); }

struct Claim {
    _qword mOffset;
    _qword mEnd;
    _dword mIndex;
    bool mFree;
};

} // namespace

void SetMainThreadLoadWarning(bool on) {
    gMainThread = std::this_thread::get_id();
    gMainThreadWarning = on;
}

HashArchive::HashArchive(ArchiveContext* context, StringPtr name)
    : PackArchive(context, name), mBuckets(cBuckets), mRandom(std::random_device{}()) {}

HashArchive::~HashArchive() { Close(); }

HashArchive::Key HashArchive::KeyOfName(StringPtr normalised) {
    return Key{normalised.KeyHash(), normalised.PolyHash(), normalised.LaneHash()};
}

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
    const char16_t* p = path.Str();
    bool opened = writable && mFile.OpenReadWrite(path);
    bool canWrite = opened;
    if (!opened)
        opened = mFile.OpenRead(path);
    if (!opened) {
        LogFailure(u"[RM] Open archive file failed: %ls", p);
        return false;
    }
    _byte token[8];
    if (!mFile.ReadAt(baseOffset, token, 8)) {
        LogFailure(u"[RM] Can't read file token: %ls", p);
        mFile.Close();
        return false;
    }
    _dword magic = ReadWord(token), format = ReadWord(token + 4);
    if (magic != cMagicPSH || format != cFormatNumber) {
        LogFailure(u"[RM] Magic error: %ls 0x%x 0x%x", p, magic, format);
        mFile.Close();
        return false;
    }
    _byte word[4];
    if (!mFile.ReadAt(baseOffset + cVersionOffset, word, 4)) {
        LogFailure(u"[RM] Read version failed: %ls", p);
        mFile.Close();
        return false;
    }
    _dword version = ReadWord(word);
    _byte reserved[cReservedSize];
    if (!mFile.ReadAt(baseOffset + cReservedOffset, reserved, cReservedSize)) {
        LogFailure(u"[RM] Read reserved failed: %ls", p);
        mFile.Close();
        return false;
    }
    bool package = ReadWord(reserved) == cMagicPSH;
    if (!mFile.ReadAt(baseOffset + cItemCountOffset, word, 4)) {
        LogFailure(u"[RM] Read max file item count failed: %ls", p);
        mFile.Close();
        return false;
    }
    _dword n = ReadWord(word);
    if (n < cMinItems || n > cMaxItems) {
        LogFailure(u"[RM] Max file item count error: %ls 0x%x", p, n);
        mFile.Close();
        return false;
    }
    std::vector<_byte> table(_qword(n) * cRecordSize);
    if (!mFile.ReadAt(baseOffset + cHeaderSize, table.data(), _dword(table.size()))) {
        LogFailure(u"[RM] Read file items failed: %ls", p);
        mFile.Close();
        return false;
    }
    // The package flag is cleared only once the file is known to be an archive, so that a failed
    // open leaves the file as it was.
    if (canWrite) {
        _byte zeros[cReservedSize] = {};
        if (!mFile.WriteAt(baseOffset + cReservedOffset, zeros, cReservedSize)) {
            LogFailure(u"[RM] Clear package flag failed: %ls", p);
            mFile.Close();
            return false;
        }
    }

    mPath = path;
    mWritable = canWrite;
    mBaseOffset = baseOffset;
    mLimit = limit;
    mVersion = version;
    mPackage = package;
    mValidate = !package;
    mFileLength = mFile.Size();
    mRecords.resize(n);
    mFlags.assign(n, cRecordOk);
    for (_dword i = 0; i < n; ++i)
        mRecords[i] = DecodeRecord(&table[_qword(i) * cRecordSize], i);

    // Placement checks: a damaged file must not make later writes overwrite live data or run past
    // the end of the file, so records with impossible chunks are set aside.
    const _qword tableEnd = baseOffset + cHeaderSize + _qword(n) * cRecordSize;
    std::vector<Claim> claims;
    for (_dword i = 0; i < n; ++i) {
        Record& r = mRecords[i];
        if (r.mMagic == cMagicUSE) {
            _qword end = _qword(r.mChunkOffset) + r.mChunkLength;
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
            _qword end = _qword(r.mChunkOffset) + r.mChunkLength;
            if (r.mChunkOffset < tableEnd || r.mChunkLength == 0 || end > mFileLength)
                mFlags[i] = cRecordDamaged;
            else
                claims.push_back(Claim{r.mChunkOffset, end, i, r.mMagic == 0});
        } else {
            mFlags[i] = cRecordBadMagic;
        }
    }
    std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.mOffset < b.mOffset; });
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

    for (_dword i = 0; i < n; ++i) {
        Record& r = mRecords[i];
        if (mFlags[i] == cRecordBadMagic) {
            LogFailure(u"[RM] Invalid magic code 0x%x, offset 0x%x", r.mMagic, i * cRecordSize);
            continue;
        }
        if (mFlags[i] == cRecordDamaged) {
            LogFailure(u"[RM] Damaged file item 0x%x, offset 0x%x: %ls", r.mMagic, i * cRecordSize, p);
            if (r.mMagic != cMagicDEL)
                continue;
        }
        if (r.mMagic == cMagicUSE) {
            Entry entry;
            entry.mKey = Key{r.mHash1, r.mHash2, r.mHash3};
            entry.mRecord = i;
            InsertEntry(std::move(entry));
        } else if (r.mChunkOffset == 0) {
            continue;
        } else if (r.mMagic == cMagicDEL) {
            Position found = Find(Key{r.mHash1, r.mHash2, r.mHash3});
            if (found.mFound)
                RemoveEntry(found);
        } else {
            // A free chunk: keep the list ordered; the overlap pass above left no overlaps.
            auto at = std::lower_bound(mFreeList.begin(), mFreeList.end(), r.mChunkOffset,
                                       [this](_dword index, _dword offset) { return mRecords[index].mChunkOffset < offset; });
            mFreeList.insert(at, i);
        }
    }
    // Touching free chunks never come from this engine; merge them in memory rather than stop.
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
    mLoaded = true;
    return true;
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

// ---- entry table ----

HashArchive::Position HashArchive::Find(const Key& key) const {
    Position position;
    position.mBucket = key.mHash1 % cBuckets;
    const std::vector<Entry>& bucket = mBuckets[position.mBucket];
    for (_dword i = 0; i < bucket.size(); ++i) {
        const Key& k = bucket[i].mKey;
        if (k.mHash1 > key.mHash1)
            break;
        if (k.mHash1 == key.mHash1 && k.mHash2 == key.mHash2 && k.mHash3 == key.mHash3) {
            position.mIndex = i;
            position.mFound = true;
            break;
        }
    }
    return position;
}

void HashArchive::InsertEntry(Entry entry) {
    std::vector<Entry>& bucket = mBuckets[entry.mKey.mHash1 % cBuckets];
    auto at = std::upper_bound(bucket.begin(), bucket.end(), entry.mKey.mHash1,
                               [](_dword hash, const Entry& e) { return hash < e.mKey.mHash1; });
    bucket.insert(at, std::move(entry));
}

void HashArchive::RemoveEntry(const Position& position) {
    std::vector<Entry>& bucket = mBuckets[position.mBucket];
    bucket.erase(bucket.begin() + position.mIndex);
}

bool HashArchive::ReadName(const Record& r, String& name) {
    if (r.mNameLength >= cMaxNameBytes || (r.mNameLength & 1) != 0)
        return false;
    _byte bytes[cChunkHeaderSize + cMaxNameBytes];
    if (!mFile.ReadAt(r.mChunkOffset, bytes, cChunkHeaderSize + r.mNameLength))
        return false;
    // The chunk must still be this record's: a crash can leave a record over rewritten bytes.
    if (ReadWord(bytes) != cMagicUSE || ReadWord(bytes + 4) != r.mChunkLength || ReadWord(bytes + 12) != r.mNameLength)
        return false;
    _byte key = _byte(r.mNameKey);
    std::u16string units(r.mNameLength / 2, u'\0');
    for (_dword i = 0; i < units.size(); ++i)
        units[i] = char16_t((bytes[cChunkHeaderSize + i * 2] ^ key) | ((bytes[cChunkHeaderSize + i * 2 + 1] ^ key) << 8));
    if (units.find(u'\0') != std::u16string::npos)
        return false;
    String normal = NormaliseEntryName(String(units.c_str(), int(units.size())));
    Key k = KeyOfName(normal);
    if (normal.IsEmpty() || k.mHash1 != r.mHash1 || k.mHash2 != r.mHash2 || k.mHash3 != r.mHash3)
        return false;
    name = std::move(normal);
    return true;
}

bool HashArchive::Validate(Entry& entry) {
    String name;
    if (!ReadName(mRecords[entry.mRecord], name))
        return false;
    entry.mName = std::move(name);
    return true;
}

// ---- space ----

bool HashArchive::IsVacant(_dword index) const { return mRecords[index].mChunkOffset == 0 && mFlags[index] == cRecordOk; }

bool HashArchive::FindVacant(_dword& index) {
    _dword n = _dword(mRecords.size());
    for (_dword k = 0; k < n; ++k) {
        _dword i = (mCursor + k) % n;
        if (IsVacant(i)) {
            index = i;
            mCursor = (i + 1) % n;
            return true;
        }
    }
    return false;
}

void HashArchive::Touch(_dword index, Undo& undo) {
    for (auto& saved : undo.mRecords)
        if (saved.first == index)
            return;
    undo.mRecords.emplace_back(index, mRecords[index]);
}

void HashArchive::FreeChunk(_dword index, Undo& undo, _qword& truncateTo) {
    Touch(index, undo);
    Record& r = mRecords[index];
    _qword o = r.mChunkOffset, l = r.mChunkLength;
    bool placed = false;
    for (size_t k = 0; k < mFreeList.size(); ++k) {
        _dword fi = mFreeList[k];
        Record& f = mRecords[fi];
        if (o + l == f.mChunkOffset) {
            Touch(fi, undo);
            f.mChunkOffset = _dword(o);
            f.mChunkLength += _dword(l);
            r = Record();
            placed = true;
            break;
        }
        if (_qword(f.mChunkOffset) + f.mChunkLength == o) {
            Touch(fi, undo);
            f.mChunkLength += _dword(l);
            if (k + 1 < mFreeList.size()) {
                _dword gi = mFreeList[k + 1];
                Record& g = mRecords[gi];
                if (_qword(f.mChunkOffset) + f.mChunkLength == g.mChunkOffset) {
                    Touch(gi, undo);
                    f.mChunkLength += g.mChunkLength;
                    g = Record();
                    mFreeList.erase(mFreeList.begin() + k + 1);
                }
            }
            r = Record();
            placed = true;
            break;
        }
        if (o + l < f.mChunkOffset) {
            Record free;
            free.mChunkOffset = _dword(o);
            free.mChunkLength = _dword(l);
            r = free;
            mFreeList.insert(mFreeList.begin() + k, index);
            placed = true;
            break;
        }
    }
    if (!placed) {
        Record free;
        free.mChunkOffset = _dword(o);
        free.mChunkLength = _dword(l);
        r = free;
        mFreeList.push_back(index);
    }
    if (!mFreeList.empty()) {
        _dword li = mFreeList.back();
        Record& last = mRecords[li];
        _qword end = _qword(last.mChunkOffset) + last.mChunkLength;
        if (TIVOR_CHECK(end <= mFileLength) && end == mFileLength) {
            Touch(li, undo);
            truncateTo = last.mChunkOffset;
            mFileLength = last.mChunkOffset;
            last = Record();
            mFreeList.pop_back();
        }
    }
}

void HashArchive::Rollback(Undo& undo) {
    for (auto it = undo.mRecords.rbegin(); it != undo.mRecords.rend(); ++it)
        mRecords[it->first] = it->second;
    mFreeList = std::move(undo.mFreeList);
    mFileLength = undo.mFileLength;
    mCursor = undo.mCursor;
    if (undo.mEntryRemoved) {
        std::vector<Entry>& bucket = mBuckets[undo.mEntryPosition.mBucket];
        bucket.insert(bucket.begin() + std::min<size_t>(undo.mEntryPosition.mIndex, bucket.size()), std::move(undo.mEntry));
    }
}

bool HashArchive::WriteRecord(_dword index, const Record& record) {
    _byte bytes[cRecordSize];
    EncodeRecord(record, index, bytes);
    return mFile.WriteAt(RecordPosition(index), bytes, cRecordSize);
}

bool HashArchive::WriteStates(const std::vector<std::pair<_dword, Record>>& states, _qword truncateTo) {
    // Records that no longer hold a chunk go first: a crash in between then only leaks space, it
    // never leaves two records claiming the same bytes.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& state : states) {
            bool released = state.second.mChunkOffset == 0;
            if (released == (pass == 0) && !WriteRecord(state.first, state.second))
                return false;
        }
    // Truncate only after the record of the cut chunk is gone from the file.
    if (truncateTo != 0 && !mFile.SetSize(truncateTo))
        return false;
    return true;
}

std::vector<std::pair<_dword, HashArchive::Record>> HashArchive::CurrentStates(const Undo& undo, const Undo* later) const {
    std::vector<std::pair<_dword, Record>> states;
    for (const auto& saved : undo.mRecords) {
        Record state = mRecords[saved.first];
        if (later != nullptr)
            for (const auto& changed : later->mRecords)
                if (changed.first == saved.first)
                    state = changed.second;
        states.emplace_back(saved.first, state);
    }
    return states;
}

// ---- operations ----

void HashArchive::SetVersion(_dword version) {
    LockGuard guard(mContext->GetLock());
    mVersion = version;
    if (mLoaded && mWritable) {
        _byte word[4];
        WriteWord(word, version);
        mFile.WriteAt(mBaseOffset + cVersionOffset, word, 4);
    }
}

IDataStream* HashArchive::OpenStream(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    if (!mLoaded)
        return nullptr;
    String normal = NormaliseEntryName(name);
    Position found = Find(KeyOfName(normal));
    if (!found.mFound)
        return nullptr;
    if (gMainThreadWarning && std::this_thread::get_id() == gMainThread)
        LogTrace(u"[RM] Load resource in main thread : %ls", normal.Str());
    const Record& r = mRecords[mBuckets[found.mBucket][found.mIndex].mRecord];
    Stamp stamp;
    std::memcpy(stamp.mWords, r.mStamp, sizeof(stamp.mWords));
    return new PackStream(mContext, JoinStreamName(mName, normal), &mFile, r.mDataOffset, r.mDataLength, stamp,
                          mWritable);
}

bool HashArchive::DeleteFound(const Position& position) {
    _dword index = mBuckets[position.mBucket][position.mIndex].mRecord;
    RemoveEntry(position);
    if (!mWritable)
        return true; // forgotten in memory only: the file cannot change
    Undo undo;
    _qword truncateTo = 0;
    FreeChunk(index, undo, truncateTo);
    return WriteStates(CurrentStates(undo, nullptr), truncateTo);
}

bool HashArchive::DeleteEntry(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    if (!mLoaded || !mWritable)
        return false;
    Position found = Find(KeyOfName(NormaliseEntryName(name)));
    if (!found.mFound)
        return false;
    return DeleteFound(found);
}

bool HashArchive::HasEntry(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    if (!mLoaded)
        return false;
    Position found = Find(KeyOfName(NormaliseEntryName(name)));
    if (!found.mFound)
        return false;
    Entry& entry = mBuckets[found.mBucket][found.mIndex];
    if (mValidate && entry.mName.IsEmpty() && !Validate(entry)) {
        DeleteFound(found);
        return false;
    }
    return true;
}

bool HashArchive::GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    if (!HasEntry(name))
        return false;
    Position found = Find(KeyOfName(NormaliseEntryName(name)));
    if (!found.mFound)
        return false;
    const Record& r = mRecords[mBuckets[found.mBucket][found.mIndex].mRecord];
    length = r.mDataLength;
    std::memcpy(stamp.mWords, r.mStamp, sizeof(stamp.mWords));
    return true;
}

_dword HashArchive::Enumerate(EnumerateCallback callback, void* argument, void* userValue) {
    LockGuard guard(mContext->GetLock());
    if (!mLoaded)
        return 0;
    _dword count = 0;
    if (callback == nullptr) {
        for (const auto& bucket : mBuckets)
            count += _dword(bucket.size());
        return count;
    }
    for (_dword b = 0; b < cBuckets; ++b) {
        // Index walk with a bounds check each step: the callback may change this archive.
        for (_dword i = 0; i < mBuckets[b].size();) {
            Entry& entry = mBuckets[b][i];
            if (entry.mName.IsEmpty() && !Validate(entry)) {
                mBuckets[b].erase(mBuckets[b].begin() + i);
                continue;
            }
            String name = entry.mName;
            callback(name, argument, userValue);
            ++i;
        }
    }
    for (const auto& bucket : mBuckets)
        count += _dword(bucket.size());
    return count;
}

bool HashArchive::WriteEntry(StringPtr name, const void* data, _dword length, const Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    if (!mLoaded || !mWritable || (length > 0 && data == nullptr))
        return false;
    String normal = NormaliseEntryName(name);
    if (normal.IsEmpty())
        return false;
    const _dword nameBytes = normal.Length() * 2;
    const _qword size = _qword(cChunkHeaderSize) + nameBytes + length;
    if (size > 0xFFFFFFFFull)
        return false;
    Key key = KeyOfName(normal);

    // Plan in memory first: when nothing can hold the entry the archive stays exactly as it was.
    Undo freeing;
    freeing.mFreeList = mFreeList;
    freeing.mFileLength = mFileLength;
    freeing.mCursor = mCursor;
    _qword truncateTo = 0;
    Position old = Find(key);
    if (old.mFound) {
        freeing.mEntryRemoved = true;
        freeing.mEntryPosition = old;
        freeing.mEntry = mBuckets[old.mBucket][old.mIndex];
        _dword oldIndex = freeing.mEntry.mRecord;
        RemoveEntry(old);
        FreeChunk(oldIndex, freeing, truncateTo);
    }

    Undo placing;
    placing.mFreeList = mFreeList;
    placing.mFileLength = mFileLength;
    placing.mCursor = mCursor;
    _dword index = 0, freeIndex = 0;
    bool split = false, found = false;
    _qword chunk = 0;
    for (size_t k = 0; k < mFreeList.size(); ++k) {
        _dword fi = mFreeList[k];
        if (mRecords[fi].mChunkLength < size)
            continue;
        chunk = mRecords[fi].mChunkOffset;
        if (mRecords[fi].mChunkLength == size) {
            index = fi;
            mFreeList.erase(mFreeList.begin() + k);
            found = true;
        } else if (FindVacant(index)) {
            freeIndex = fi;
            split = true;
            found = true;
        }
        break;
    }
    if (!found && FindVacant(index)) {
        chunk = mFileLength;
        found = chunk + size <= 0xFFFFFFFFull;
        if (found)
            mFileLength = chunk + size;
    }
    if (!found) {
        Rollback(placing);
        Rollback(freeing);
        return false;
    }
    Touch(index, placing);
    if (split) {
        Touch(freeIndex, placing);
        mRecords[freeIndex].mChunkOffset += _dword(size);
        mRecords[freeIndex].mChunkLength -= _dword(size);
    }
    Record& r = mRecords[index];
    r = Record();
    r.mMagic = cMagicUSE;
    r.mChunkOffset = _dword(chunk);
    r.mChunkLength = _dword(size);
    r.mNameOffset = _dword(chunk + cChunkHeaderSize);
    r.mNameLength = nameBytes;
    r.mDataOffset = r.mNameOffset + nameBytes;
    r.mDataLength = length;
    r.mCompressed = (length > 0 && Tivor::IsCompressed(data, length)) ? 1 : 0;
    r.mNameKey = 1 + mRandom() % 255;
    r.mHash1 = key.mHash1;
    r.mHash2 = key.mHash2;
    r.mHash3 = key.mHash3;
    std::memcpy(r.mStamp, stamp.mWords, sizeof(r.mStamp));

    // On disk: the old entry's release (as its delete would write it), the chunk, the shortened
    // free record, and last the record that makes the entry visible.
    if (old.mFound && !WriteStates(CurrentStates(freeing, &placing), truncateTo)) {
        Rollback(placing);
        return false;
    }
    std::vector<_byte> bytes(size);
    WriteWord(&bytes[0], cMagicUSE);
    WriteWord(&bytes[4], _dword(size));
    WriteWord(&bytes[8], 0);
    WriteWord(&bytes[12], nameBytes);
    const _byte nameKey = _byte(r.mNameKey);
    for (_dword i = 0; i < normal.Length(); ++i) {
        bytes[cChunkHeaderSize + i * 2] = _byte(normal[i]) ^ nameKey;
        bytes[cChunkHeaderSize + i * 2 + 1] = _byte(normal[i] >> 8) ^ nameKey;
    }
    if (length > 0) {
        std::memcpy(&bytes[cChunkHeaderSize + nameBytes], data, length);
        if (mContext->HasDataKey())
            ScrambleWithDigest(&bytes[cChunkHeaderSize + nameBytes], length, mContext->GetDataKey(), 0);
    }
    if (!mFile.WriteAt(chunk, bytes.data(), _dword(size)) || (split && !WriteRecord(freeIndex, mRecords[freeIndex])) ||
        !WriteRecord(index, mRecords[index])) {
        Rollback(placing);
        return false;
    }
    Entry entry;
    entry.mName = std::move(normal);
    entry.mKey = key;
    entry.mRecord = index;
    InsertEntry(std::move(entry));
    return true;
}

// ---- inspection ----

HashArchive::Statistics HashArchive::GetStatistics() {
    LockGuard guard(mContext->GetLock());
    Statistics s;
    s.mVersion = mVersion;
    s.mItems = _dword(mRecords.size());
    s.mPackage = mPackage;
    s.mValidate = mValidate;
    s.mFileSize = mFileLength;
    _qword used = 0;
    for (_dword i = 0; i < mRecords.size(); ++i) {
        const Record& r = mRecords[i];
        if (mFlags[i] != cRecordOk)
            ++s.mInvalid;
        else if (r.mMagic == cMagicUSE) {
            ++s.mLive;
            used += r.mChunkLength;
        } else if (r.mChunkOffset == 0)
            ++s.mVacant;
        else if (r.mMagic == cMagicDEL)
            ++s.mTombstones;
        else {
            ++s.mFree;
            s.mFreeBytes += r.mChunkLength;
        }
    }
    for (const auto& bucket : mBuckets)
        s.mEntries += _dword(bucket.size());
    _qword tableEnd = mBaseOffset + cHeaderSize + _qword(mRecords.size()) * cRecordSize;
    s.mWastedBytes = mFileLength > tableEnd + used ? mFileLength - tableEnd - used : 0;
    return s;
}

_dword HashArchive::Verify(VerifyCallback callback, void* user) {
    LockGuard guard(mContext->GetLock());
    _dword bad = 0;
    for (_dword i = 0; i < mRecords.size(); ++i) {
        const Record& r = mRecords[i];
        const char16_t* reason = nullptr;
        String name;
        if (mFlags[i] == cRecordBadMagic)
            reason = u"unknown record magic";
        else if (mFlags[i] == cRecordDamaged)
            reason = u"chunk outside the file or overlapping another";
        else if (r.mMagic == cMagicUSE && !ReadName(r, name))
            reason = u"stored name does not match the record's key";
        if (reason == nullptr)
            continue;
        ++bad;
        if (callback != nullptr)
            callback(i, i * cRecordSize, reason, user);
    }
    return bad;
}

} // namespace Tivor
