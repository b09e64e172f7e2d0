/*
 * Stores, finds, deletes and checks named entries inside one archive file. A normalised name is
 * hashed to a Key, the Key selects an Entry in mBuckets, and the entry's mRecord indexes mRecords,
 * which holds the offsets of the name and data in the file. Changes are made to these tables first
 * and noted in an Undo, then written so that the record exposing a new entry comes last. Entry
 * operations hold the context's lock and refuse to work until mLoaded is set.
 */
#include "Storage/HashArchive.h"

#include "Common/Compression.h"
#include "Common/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace Tivor {

using namespace HashFormat;

namespace {

std::atomic<bool> gMainThreadWarning{false};
std::thread::id gMainThread;

} // namespace

void SetMainThreadLoadWarning(bool on) {
    // The calling thread becomes the registered one, even when on is false, so call this from the
    // main thread. The id is stored before the atomic flag so that a thread seeing the flag
    // switched on also sees the id.
    gMainThread = std::this_thread::get_id();
    gMainThreadWarning = on;
}

// The buckets exist from construction, so Find can index one without checking the size. The random
// generator supplies the name keys that LiveRecord picks.
HashArchive::HashArchive(ArchiveContext* context, StringPtr name)
    : PackArchive(context, name), mBuckets(cBuckets), mRandom(std::random_device{}()) {}

HashArchive::~HashArchive() { Close(); }

// The hashes depend on the exact spelling, so callers normalise first; otherwise two spellings of
// one entry would get different keys.
HashArchive::Key HashArchive::KeyOfName(StringPtr normalised) {
    const Text::Hashes h = Text::AllHashes(normalised.Str());
    return Key{h.key, h.poly, h.lane};
}

// ---- entry table ----

HashArchive::Position HashArchive::Find(const Key& key) const {
    // Buckets are kept in ascending order of mHash1, so the search stops at the first larger
    // value. Entries sharing mHash1 are told apart by the other two hashes. The names themselves
    // are not compared here. On a miss, mBucket is set but mIndex means nothing.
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
    // Inserting after entries with an equal mHash1 keeps the order Find depends on. Duplicates are
    // not looked for; WriteEntry removes the old entry first.
    auto at = std::upper_bound(bucket.begin(), bucket.end(), entry.mKey.mHash1,
                               [](_dword hash, const Entry& e) { return hash < e.mKey.mHash1; });
    bucket.insert(at, std::move(entry));
}

void HashArchive::RemoveEntry(const Position& position) {
    // Later entries of the bucket move down one place, so a Position or reference into this bucket
    // is stale afterwards.
    std::vector<Entry>& bucket = mBuckets[position.mBucket];
    bucket.erase(bucket.begin() + position.mIndex);
}

bool HashArchive::ReadName(const Record& r, String& name) {
    // Names are stored as two-byte units, so an odd length is invalid. The upper limit keeps the
    // read within the stack buffer, which takes header and name in one go.
    if (r.mNameLength >= cMaxNameBytes || (r.mNameLength & 1) != 0)
        return false;
    _byte bytes[cChunkHeaderSize + cMaxNameBytes];
    if (!mFile.ReadAt(r.mChunkOffset, bytes, cChunkHeaderSize + r.mNameLength))
        return false;
    return NameFromChunk(r, bytes, name);
}

bool HashArchive::NameFromChunk(const Record& r, const _byte* bytes, String& name) {
    // The chunk must still be this record's: a crash can leave a record over rewritten bytes.
    if (r.mNameLength >= cMaxNameBytes || ReadWord(bytes) != cMagicUSE || ReadWord(bytes + 4) != r.mChunkLength ||
        ReadWord(bytes + 12) != r.mNameLength)
        return false;
    _byte key = _byte(r.mNameKey);
    // On the stack: listing an archive decodes every name once.
    char16_t units[cMaxNameBytes / 2 + 1];
    const _dword count = r.mNameLength / 2;
    for (_dword i = 0; i < count; ++i) {
        // Each unit is stored low byte first, with both bytes XORed with the key. With key 0x5A,
        // the letter "a" (0x0061) is stored as 0x3B 0x5A and decodes back to 0x0061.
        units[i] = char16_t((bytes[cChunkHeaderSize + i * 2] ^ key) | ((bytes[cChunkHeaderSize + i * 2 + 1] ^ key) << 8));
        // An embedded zero would end the string early, so the checks below would see a shorter
        // name than the one stored.
        if (units[i] == 0)
            return false;
    }
    units[count] = 0;
    // Names this engine wrote are normal already: checked where they are, copied once.
    const bool normal = IsNormalEntryName(StringPtr(units));
    String normalised = normal ? String() : NormaliseEntryName(StringPtr(units));
    StringPtr checked = normal ? StringPtr(units) : StringPtr(normalised);
    // Hashing the decoded name again ties it to the record: bytes that decode to some other name
    // fail here even if the header matched.
    Key k = KeyOfName(checked);
    if (checked.IsEmpty() || k.mHash1 != r.mHash1 || k.mHash2 != r.mHash2 || k.mHash3 != r.mHash3)
        return false;
    // The output is assigned after the checks, so a failure leaves it alone. The move must also
    // come last, because checked may point into normalised.
    name = normal ? String(units, int(count)) : std::move(normalised);
    return true;
}

bool HashArchive::Validate(Entry& entry) {
    String name;
    if (!ReadName(mRecords[entry.mRecord], name))
        return false;
    // A filled mName marks the name as known, so later calls need not read it from the file again.
    entry.mName = std::move(name);
    return true;
}

// ---- operations ----

void HashArchive::SetVersion(_dword version) {
    LockGuard guard(mContext->GetLock());
    // The value is kept in memory in any case, and reaches the file when the archive is loaded and
    // writable. The offset counts from mBaseOffset because the archive may start partway into its
    // file.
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
    // The stream is given a pointer to this archive's mFile, not a handle of its own, so the
    // archive has to stay open while the stream is in use.
    return new PackStream(mContext, JoinStreamName(mName, normal), &mFile, r.mDataOffset, r.mDataLength, stamp,
                          mWritable);
}

bool HashArchive::DeleteFound(const Position& position) {
    // Take the record index first: after RemoveEntry the position refers to another entry or to
    // none.
    _dword index = mBuckets[position.mBucket][position.mIndex].mRecord;
    RemoveEntry(position);
    if (!mWritable)
        return true; // forgotten in memory only: the file cannot change
    // This undo is not rolled back. It serves to collect the records FreeChunk changes, so that
    // CurrentStates can list them for writing.
    Undo undo;
    _qword truncateTo = 0;
    FreeChunk(index, undo, truncateTo);
    return WriteStates(CurrentStates(undo, nullptr), truncateTo);
}

bool HashArchive::DeleteEntry(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    // A read-only archive is refused here and not in DeleteFound, because HasEntry uses
    // DeleteFound to forget bad entries in read-only archives too.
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
    // In validate mode the first query for an entry reads its stored name, and a mismatch deletes
    // the entry. A query can therefore change a writable file. Once the name is known, the read is
    // skipped.
    if (mValidate && entry.mName.IsEmpty() && !Validate(entry)) {
        DeleteFound(found);
        return false;
    }
    return true;
}

bool HashArchive::GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    // HasEntry takes the same lock again, so this relies on the lock being re-entrant. It may also
    // delete a bad entry, which is why the position is looked up after it and not before.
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
    // Without a callback the entries are counted as they stand, with no names read, so the result
    // can include entries that a full listing would drop.
    if (callback == nullptr) {
        for (const auto& bucket : mBuckets)
            count += _dword(bucket.size());
        return count;
    }
    // Fetches the missing names in one pass; entries still unnamed after it get a single retry
    // through Validate in the loop.
    ReadUnknownNames();
    // The callback gets a copy (it may change this archive and so the entry), in one buffer reused
    // for every name rather than a string each.
    std::u16string name;
    for (_dword b = 0; b < cBuckets; ++b) {
        // Index walk with a bounds check each step: the callback may change this archive.
        for (_dword i = 0; i < mBuckets[b].size();) {
            Entry& entry = mBuckets[b][i];
            if (entry.mName.IsEmpty() && !Validate(entry)) {
                // The entry is dropped from the table in memory, while its record and the file
                // stay as they are. The index is not advanced, since the next entry has moved into
                // this slot.
                mBuckets[b].erase(mBuckets[b].begin() + i);
                continue;
            }
            name.assign(entry.mName.Str(), entry.mName.Length());
            // The callback may insert into or erase from this bucket, which can invalidate the
            // entry reference, so nothing after this call uses it.
            callback(StringPtr(name.c_str()), argument, userValue);
            ++i;
        }
    }
    // Counted after the walk, so dropped entries and the callback's own changes are reflected.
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
    // The sum is made in 64 bits so that it cannot wrap; the records hold 32-bit lengths, so a
    // larger chunk is refused.
    const _qword size = _qword(cChunkHeaderSize) + nameBytes + length;
    if (size > 0xFFFFFFFFull)
        return false;
    Key key = KeyOfName(normal);

    // Plan in memory first: when nothing can hold the entry the archive stays exactly as it was.
    Undo freeing = StartUndo();
    _qword truncateTo = 0;
    Position old = Find(key);
    // The old chunk is released before a place is sought, so the new version may reuse its room.
    if (old.mFound)
        ReleaseForRewrite(old, freeing, truncateTo);
    // A second undo, started after the release, lets the placement be reverted while the release
    // stands.
    Undo placing = StartUndo();
    Placement place;
    if (!PlaceChunk(size, place, placing)) {
        // Reverse order matters: placing was recorded on top of the state that freeing left.
        Rollback(placing);
        Rollback(freeing);
        return false;
    }
    Record& r = mRecords[place.mIndex];
    r = LiveRecord(place.mChunk, nameBytes, length, key, stamp);
    // Tested on the caller's bytes, before ChunkBytes enciphers its own copy.
    r.mCompressed = (length > 0 && Tivor::IsCompressed(data, length)) ? 1 : 0;

    // On disk: the old entry's release (as its delete would write it), the chunk, the shortened
    // free record, and last the record that makes the entry visible.
    if (old.mFound && !WriteStates(CurrentStates(freeing, &placing), truncateTo)) {
        // Just the placement is reverted. Part of the old entry's release may already be in the
        // file, so that entry stays removed in memory as well.
        Rollback(placing);
        return false;
    }
    std::vector<_byte> bytes = ChunkBytes(normal, _byte(r.mNameKey), data, length);
    // The || operators fix the order and stop at the first failure, so the live record is not
    // written unless the chunk, and the shortened free record if there is one, went through.
    if (!mFile.WriteAt(place.mChunk, bytes.data(), _dword(bytes.size())) ||
        (place.mSplit && !WriteRecord(place.mFreeIndex, mRecords[place.mFreeIndex])) ||
        !WriteRecord(place.mIndex, mRecords[place.mIndex])) {
        Rollback(placing);
        return false;
    }
    // The entry joins the table after the file has accepted it, so lookups do not find an entry
    // whose writes failed.
    Entry entry;
    entry.mName = std::move(normal);
    entry.mKey = key;
    entry.mRecord = place.mIndex;
    InsertEntry(std::move(entry));
    return true;
}

void HashArchive::ReleaseForRewrite(const Position& old, Undo& undo, _qword& truncateTo) {
    undo.mEntryRemoved = true;
    undo.mEntryPosition = old;
    // Copied before removal, both for Rollback and because FreeChunk needs its record index once
    // the bucket slot is gone.
    undo.mEntry = mBuckets[old.mBucket][old.mIndex];
    RemoveEntry(old);
    FreeChunk(undo.mEntry.mRecord, undo, truncateTo);
}

HashArchive::Record HashArchive::LiveRecord(_qword chunk, _dword nameBytes, _dword length, const Key& key,
                                            const Stamp& stamp) {
    Record r;
    r.mMagic = cMagicUSE;
    // The chunk is header, name, data without gaps: a name of 10 units takes 20 bytes, so the data
    // starts 20 bytes after mNameOffset. The compressed flag is left to WriteEntry, which has the
    // data.
    r.mChunkOffset = _dword(chunk);
    r.mChunkLength = cChunkHeaderSize + nameBytes + length;
    r.mNameOffset = _dword(chunk + cChunkHeaderSize);
    r.mNameLength = nameBytes;
    r.mDataOffset = r.mNameOffset + nameBytes;
    r.mDataLength = length;
    // Gives 1 to 255: a random 254 becomes 255 and 510 becomes 1. The key thus fits the single
    // byte NameFromChunk uses, and 0, which would leave the name unchanged, cannot occur.
    r.mNameKey = 1 + mRandom() % 255;
    r.mHash1 = key.mHash1;
    r.mHash2 = key.mHash2;
    r.mHash3 = key.mHash3;
    std::memcpy(r.mStamp, stamp.mWords, sizeof(r.mStamp));
    return r;
}

std::vector<_byte> HashArchive::ChunkBytes(StringPtr normal, _byte nameKey, const void* data, _dword length) const {
    const _dword nameBytes = normal.Length() * 2;
    // WriteEntry has already limited this sum to 32 bits, so the total length written below is
    // exact. NameFromChunk later compares that word and the name length with the record.
    std::vector<_byte> bytes(_qword(cChunkHeaderSize) + nameBytes + length);
    WriteWord(&bytes[0], cMagicUSE);
    WriteWord(&bytes[4], _dword(bytes.size()));
    WriteWord(&bytes[8], 0);
    WriteWord(&bytes[12], nameBytes);
    for (_dword i = 0; i < normal.Length(); ++i) {
        bytes[cChunkHeaderSize + i * 2] = _byte(normal[i]) ^ nameKey;
        bytes[cChunkHeaderSize + i * 2 + 1] = _byte(normal[i] >> 8) ^ nameKey;
    }
    // With length 0, the index would lie one past the end of the vector and data may be null, so
    // both steps are skipped.
    if (length > 0) {
        std::memcpy(&bytes[cChunkHeaderSize + nameBytes], data, length);
        // The data key covers the data alone; the header and the name can be read without the
        // password.
        if (mContext->HasDataKey())
            ScrambleWithDigest(&bytes[cChunkHeaderSize + nameBytes], length, mContext->GetDataKey(), 0);
    }
    return bytes;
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
        // The order of the tests decides the class. Flagged records count as invalid whatever
        // their magic, and a record with offset 0 that is not live counts as vacant even if it
        // carries the deleted magic.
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
    // This can be lower than mLive, because Enumerate drops badly named entries from the buckets
    // without touching their records.
    for (const auto& bucket : mBuckets)
        s.mEntries += _dword(bucket.size());
    _qword tableEnd = mBaseOffset + cHeaderSize + _qword(mRecords.size()) * cRecordSize;
    // Free chunks count as waste too. With a file of 10000 bytes, a table ending at 4000 and 5000
    // bytes in live chunks, 1000 are wasted. The comparison keeps the unsigned subtraction from
    // wrapping.
    s.mWastedBytes = mFileLength > tableEnd + used ? mFileLength - tableEnd - used : 0;
    return s;
}

_dword HashArchive::Verify(VerifyCallback callback, void* user, ProgressCallback progress) {
    LockGuard guard(mContext->GetLock());
    _dword bad = 0;
    for (_dword i = 0; i < mRecords.size(); ++i) {
        if (progress != nullptr)
            progress(i, mRecords.size(), user);
        const Record& r = mRecords[i];
        // The first matching reason is reported. Names are read for unflagged live records alone,
        // so offsets already rejected at opening are not followed.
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
        // The table offset is relative to the first record, so record 3 is reported at three times
        // the record size.
        if (callback != nullptr)
            callback(i, i * cRecordSize, reason, user);
    }
    // The closing call passes the total as the index, so a progress display reaches its end; an
    // empty table reports 0 of 0.
    if (progress != nullptr)
        progress(mRecords.size(), mRecords.size(), user);
    return bad;
}

} // namespace Tivor
