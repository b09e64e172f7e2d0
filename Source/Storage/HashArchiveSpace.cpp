// Space inside a hash archive file: vacant records, the free list and the chunks it describes, and
// the in-memory undo of one operation.
#include "Storage/HashArchive.h"

#include <algorithm>

namespace Tivor {

using namespace HashFormat;

// A chunk lies behind the header and the table, so offset 0 marks a record that owns no bytes. The
// flag test keeps set-aside records out: a live record with offset 0 is marked damaged by
// ClassifyRecords and must not be handed out.
bool HashArchive::IsVacant(_dword index) const { return mRecords[index].mChunkOffset == 0 && mFlags[index] == cRecordOk; }

// Searches round the table from mCursor and leaves the cursor just past the hit: with 64 records
// and the cursor at 63, it looks at 63, then 0, then 1. The record itself isn't marked as taken;
// it stays vacant until a chunk offset is stored in it.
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

// Must run before a record is changed. Only the first copy of each record is kept, so however
// often an operation changes it, Rollback gets the state from before the operation.
void HashArchive::Touch(_dword index, Undo& undo) {
    for (auto& saved : undo.mRecords)
        if (saved.first == index)
            return;
    undo.mRecords.emplace_back(index, mRecords[index]);
}

// Gives the chunk of a record back to the free list, which stays in offset order with no two
// chunks touching. The record either becomes the free chunk's record or, when a neighbour absorbs
// the bytes, turns vacant. truncateTo is set only if the file's tail becomes free.
void HashArchive::FreeChunk(_dword index, Undo& undo, _qword& truncateTo) {
    Touch(index, undo);
    Record& r = mRecords[index];
    _qword o = r.mChunkOffset, l = r.mChunkLength;
    bool placed = false;
    for (size_t k = 0; k < mFreeList.size(); ++k) {
        _dword fi = mFreeList[k];
        Record& f = mRecords[fi];
        // The freed chunk ends where this one starts: freeing 100 bytes at 4900 before a free
        // chunk of 100 at 5000 gives one of 200 at 4900. A free chunk touching from below would
        // have come earlier in the list and been handled by the next case.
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
            // The freed bytes may have closed the gap between two free chunks; then all three
            // become one and the upper record turns vacant.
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
        // The first free chunk lying wholly behind the freed one is the place to insert before,
        // which keeps the offset order.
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
        // A free chunk at the end is given up instead of listed. One check is enough, because no
        // other free chunk can touch it. Only the length in memory drops here; WriteStates cuts
        // the file.
        if (TIVOR_CHECK(end <= mFileLength) && end == mFileLength) {
            Touch(li, undo);
            truncateTo = last.mChunkOffset;
            mFileLength = last.mChunkOffset;
            last = Record();
            mFreeList.pop_back();
        }
    }
}

// Puts back the touched records, free list, length and cursor, and uses the undo up by moving from
// it. Nothing is written to the file.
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

// The index goes into the scramble key, so the bytes can only be decoded at this table position.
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
            // Pass 0 writes the records without a chunk, pass 1 the others. A truncateTo of 0
            // means no cut, which can't clash with a real one, as chunks start behind the table.
            bool released = state.second.mChunkOffset == 0;
            if (released == (pass == 0) && !WriteRecord(state.first, state.second))
                return false;
        }
    // Truncate only after the record of the cut chunk is gone from the file.
    if (truncateTo != 0 && !mFile.SetSize(truncateTo))
        return false;
    return true;
}

// Lists the records an operation touched, as they are now. With a later operation given, its saved
// copies replace them, which yields the state between the two operations.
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

// Records aren't copied here; Touch adds them one by one as they change.
HashArchive::Undo HashArchive::StartUndo() const {
    Undo undo;
    undo.mFreeList = mFreeList;
    undo.mFileLength = mFileLength;
    undo.mCursor = mCursor;
    return undo;
}

// First fit: takes the first free chunk that is large enough, otherwise appends at the end of the
// file. The record at place.mIndex is saved for the undo but not filled in.
bool HashArchive::PlaceChunk(_qword size, Placement& place, Undo& undo) {
    bool found = false;
    for (size_t k = 0; k < mFreeList.size(); ++k) {
        _dword fi = mFreeList[k];
        if (mRecords[fi].mChunkLength < size)
            continue;
        place.mChunk = mRecords[fi].mChunkOffset;
        // An exact fit reuses the free chunk's own record, so it needs no vacant one.
        if (mRecords[fi].mChunkLength == size) {
            place.mIndex = fi;
            mFreeList.erase(mFreeList.begin() + k);
            found = true;
        } else if (FindVacant(place.mIndex)) {
            place.mFreeIndex = fi;
            place.mSplit = true;
            found = true;
        }
        break;
    }
    if (!found && FindVacant(place.mIndex)) {
        place.mChunk = mFileLength;
        // Records hold 32-bit offsets, so the end of an appended chunk must stay within
        // 0xFFFFFFFF.
        found = place.mChunk + size <= 0xFFFFFFFFull;
        if (found)
            mFileLength = place.mChunk + size;
    }
    if (!found)
        return false;
    Touch(place.mIndex, undo);
    // The new chunk takes the front and the free record keeps the rest: 120 bytes out of 500 at
    // 10000 leave 380 at 10120. The free list needs no reordering, since the remainder still lies
    // before the next free chunk.
    if (place.mSplit) {
        Touch(place.mFreeIndex, undo);
        mRecords[place.mFreeIndex].mChunkOffset += _dword(size);
        mRecords[place.mFreeIndex].mChunkLength -= _dword(size);
    }
    return true;
}

} // namespace Tivor
