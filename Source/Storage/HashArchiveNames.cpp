// Reading the names of a hash archive's entries together. Each name sits in its own chunk, so
// reading them one by one costs one file read per entry; here they are read in file order as one
// batch and checked from memory.
#include "Storage/HashArchive.h"

#include <algorithm>

namespace Tivor {

using namespace HashFormat;

namespace {

// Names per batch: bounds the memory a pass takes (about 4 MiB of name bytes at most).
constexpr _dword cBatchNames = 4096;

} // namespace

void HashArchive::ReadUnknownNames() {
    // In chunk order, so that the pass reads the file front to back.
    std::vector<std::pair<_dword, Entry*>> unknown;
    for (auto& bucket : mBuckets)
        for (Entry& entry : bucket) {
            const Record& r = mRecords[entry.mRecord];
            // Names that can never validate are left to the one-by-one path, which rejects them.
            if (entry.mName.IsEmpty() && r.mNameLength < cMaxNameBytes && (r.mNameLength & 1) == 0)
                unknown.emplace_back(r.mChunkOffset, &entry);
        }
    std::sort(unknown.begin(), unknown.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<_byte> bytes;
    std::vector<FileReadRequest> requests;
    for (size_t first = 0; first < unknown.size(); first += cBatchNames) {
        size_t n = std::min<size_t>(cBatchNames, unknown.size() - first);
        size_t total = 0;
        for (size_t i = 0; i < n; ++i)
            total += cChunkHeaderSize + mRecords[unknown[first + i].second->mRecord].mNameLength;
        bytes.resize(total);
        requests.assign(n, FileReadRequest());
        size_t at = 0;
        for (size_t i = 0; i < n; ++i) {
            const Record& r = mRecords[unknown[first + i].second->mRecord];
            requests[i].mOffset = r.mChunkOffset;
            requests[i].mBuffer = bytes.data() + at;
            requests[i].mCount = cChunkHeaderSize + r.mNameLength;
            at += requests[i].mCount;
        }
        mFile.ReadBatch(requests.data(), _dword(n));
        for (size_t i = 0; i < n; ++i) {
            Entry& entry = *unknown[first + i].second;
            String name;
            if (requests[i].mDone &&
                NameFromChunk(mRecords[entry.mRecord], static_cast<const _byte*>(requests[i].mBuffer), name))
                entry.mName = std::move(name);
        }
    }
}

} // namespace Tivor
