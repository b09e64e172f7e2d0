// Reading the names of a hash archive's entries together. Each name sits in its own chunk, so
// reading them one by one costs one file read per entry; here they are read in file order in
// batches and checked from memory. A long list is shared with the process's spare worker, reading
// on a handle of its own (on one handle the two would contend for it): each name read waits on
// memory in the system, and two readers wait side by side.
#include "Storage/HashArchive.h"

#include "Common/RadixSort.h"
#include "Common/SpareWorker.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace Tivor {

using namespace HashFormat;

namespace {

// Names per batch: bounds the memory a pass takes (about 4 MiB of name bytes at most).
constexpr _dword cBatchNames = 4096;
// Below this many names a second reader costs more than it saves.
constexpr size_t cShareFrom = 512;
// How many names ahead the check loop asks for the memory it will need.
constexpr size_t cAhead = 8;

} // namespace

void HashArchive::ReadUnknownNames() {
    // In chunk order, so that each reader goes through the file front to back.
    std::vector<NameRead> unknown;
    for (auto& bucket : mBuckets)
        for (Entry& entry : bucket) {
            const Record& r = mRecords[entry.mRecord];
            // Names that can never validate are left to the one-by-one path, which rejects them.
            if (entry.mName.IsEmpty() && r.mNameLength < cMaxNameBytes && (r.mNameLength & 1) == 0)
                unknown.push_back(NameRead{r.mChunkOffset, cChunkHeaderSize + r.mNameLength, &entry});
        }
    RadixSort32(unknown, [](const NameRead& r) { return r.mOffset; });
    size_t mine = unknown.size();
    File other;
    SpareWorker* worker = nullptr;
    if (unknown.size() >= cShareFrom && std::thread::hardware_concurrency() > 1 &&
        (worker = SpareWorker::Get()) != nullptr && other.OpenReadLike(mFile)) {
        const size_t half = unknown.size() / 2;
        if (worker->TryRun([this, &other, &unknown, half] {
                ReadNames(other, unknown.data() + half, unknown.size() - half);
            }))
            mine = half;
        else
            worker = nullptr; // busy with another listing: all of them here
    }
    ReadNames(mFile, unknown.data(), mine);
    if (mine < unknown.size())
        worker->Wait();
}

// Reads and checks the names of the given entries; only those entries change, so that two readers
// can share one list.
void HashArchive::ReadNames(File& file, const NameRead* unknown, size_t count) const {
    std::unique_ptr<_byte[]> bytes; // not cleared: the reads fill what is looked at
    size_t capacity = 0;
    std::vector<FileReadRequest> requests;
    for (size_t first = 0; first < count; first += cBatchNames) {
        size_t n = std::min<size_t>(cBatchNames, count - first);
        size_t total = 0;
        for (size_t i = 0; i < n; ++i)
            total += unknown[first + i].mLength;
        if (total > capacity) {
            bytes.reset(new _byte[total]);
            capacity = total;
        }
        requests.assign(n, FileReadRequest());
        size_t at = 0;
        for (size_t i = 0; i < n; ++i) {
            requests[i].mOffset = unknown[first + i].mOffset;
            requests[i].mBuffer = bytes.get() + at;
            requests[i].mCount = unknown[first + i].mLength;
            at += requests[i].mCount;
        }
        file.ReadBatch(requests.data(), _dword(n));
        const NameRead* batch = unknown + first;
        for (size_t i = 0; i < n; ++i) {
            // In file order the entries and their records lie all over memory: ask for them a few
            // names ahead, each entry before its record (the record's index is in the entry).
            if (i + 2 * cAhead < n)
                __builtin_prefetch(batch[i + 2 * cAhead].mEntry);
            if (i + cAhead < n)
                __builtin_prefetch(&mRecords[batch[i + cAhead].mEntry->mRecord]);
            Entry& entry = *batch[i].mEntry;
            String name;
            if (requests[i].mDone &&
                NameFromChunk(mRecords[entry.mRecord], static_cast<const _byte*>(requests[i].mBuffer), name))
                entry.mName = std::move(name);
        }
    }
}

} // namespace Tivor
