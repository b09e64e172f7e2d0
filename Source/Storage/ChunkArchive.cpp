/*
 * Serves named slices of one read-only file, placed by a text manifest. Open checks each manifest
 * line against the file size and files the entry in mEntries, with mIndex mapping its normalised
 * name to its position there. Lookups normalise the asked name in the same way before searching,
 * so they find entries only after Open has filled both. The streams handed out read through the
 * archive's own mFile, so the archive must outlive them.
 */
#include "Storage/DataArchive.h"

#include "Common/StringEncoding.h"

#include <cstdlib>
#include <string>

namespace Tivor {

namespace {

// Accepts plain decimal digits only, at most 20, the length of the largest 64-bit number. On
// failure value is left as it was.
bool ParseNumber(const std::string& text, _qword& value) {
    if (text.empty() || text.size() > 20)
        return false;
    _qword v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        _qword next = v * 10 + _qword(c - '0');
        // A wrapped product no longer divides back to v. With v = 1844674407370955161 and the
        // digit 6 the sum is 2^64, next becomes 0, and 0 / 10 differs from v.
        if (next / 10 != v)
            return false;
        v = next;
    }
    value = v;
    return true;
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields and Open can judge a line by its
// field count.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = line.find('\t', start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fields;
}

} // namespace

ChunkArchive::ChunkArchive(ArchiveContext* context, StringPtr name) : PackArchive(context, name) {}

bool ChunkArchive::Open(StringPtr path, StringPtr manifestPath) {
    LockGuard guard(mContext->GetLock());
    if (!mFile.OpenRead(path))
        return false;
    mPath = path;
    mWritable = false;
    String manifest = manifestPath.IsEmpty() ? String(path) + u".manifest" : String(manifestPath);
    ByteBuffer text;
    if (!LoadFile(manifest, text))
        return false;
    _qword fileSize = mFile.Size();
    std::string all(reinterpret_cast<const char*>(text.Data()), text.Size());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Moved on before the line is examined, so the continue for a blank line cannot loop
        // forever. A last line without a newline is still read.
        start = end == std::string::npos ? all.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() != 3 && fields.size() != 7)
            return false;
        Entry entry;
        _qword offset = 0, length = 0;
        // The offset is tested before the subtraction, which therefore cannot wrap. In a file of
        // 100 bytes, offset 90 with length 10 fits and length 11 fails.
        if (!ParseNumber(fields[1], offset) || !ParseNumber(fields[2], length) || length > 0xFFFFFFFFull ||
            offset > fileSize || length > fileSize - offset)
            return false;
        for (size_t i = 3; i < fields.size(); ++i) {
            _qword word = 0;
            if (!ParseNumber(fields[i], word) || word > 0xFFFFFFFFull)
                return false;
            entry.mStamp.mWords[i - 3] = _dword(word);
        }
        entry.mName = NormaliseEntryName(Utf8ToString(fields[0].c_str(), int(fields[0].size())));
        if (entry.mName.IsEmpty())
            return false;
        entry.mOffset = offset;
        entry.mLength = _dword(length);
        std::u16string key(entry.mName.Str(), entry.mName.Length());
        // Names are compared after normalisation, so "A/b" and "a\b" are duplicates and fail the
        // opening.
        if (mIndex.count(key) != 0)
            return false;
        mIndex[key] = mEntries.size();
        mEntries.push_back(std::move(entry));
    }
    return true;
}

IDataStream* ChunkArchive::OpenStream(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    String key = NormaliseEntryName(name);
    auto it = mIndex.find(std::u16string(key.Str(), key.Length()));
    if (it == mIndex.end())
        return nullptr;
    const Entry& entry = mEntries[it->second];
    // The stream borrows mFile by pointer and is opened as not writable.
    return new PackStream(mContext, JoinStreamName(mName, key), &mFile, entry.mOffset, entry.mLength,
                          entry.mStamp, false);
}

bool ChunkArchive::GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    String key = NormaliseEntryName(name);
    auto it = mIndex.find(std::u16string(key.Str(), key.Length()));
    if (it == mIndex.end())
        return false;
    length = mEntries[it->second].mLength;
    stamp = mEntries[it->second].mStamp;
    return true;
}

bool ChunkArchive::HasEntry(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    String key = NormaliseEntryName(name);
    return mIndex.count(std::u16string(key.Str(), key.Length())) != 0;
}

_dword ChunkArchive::Enumerate(EnumerateCallback callback, void* argument, void* userValue) {
    LockGuard guard(mContext->GetLock());
    if (callback != nullptr) {
        // The callbacks run over copied names, so the loop holds no reference into mEntries while
        // foreign code runs.
        std::vector<String> names;
        for (const Entry& entry : mEntries)
            names.push_back(entry.mName);
        for (const String& name : names)
            callback(name, argument, userValue);
    }
    return _dword(mEntries.size());
}

} // namespace Tivor
