/*
 * Holds the naming rules that archives share, the packing of a whole archive into one block, and
 * the archives that live in memory. Names pass through NormaliseEntryName, and through EntryName
 * where a default extension applies, before they serve as keys. MemArchive keeps entries in a
 * vector and finds them through a map of positions, and the two must change together. ZipArchive
 * only decodes an image and stores the results through the inherited WriteEntry. PackAll writes
 * the record format that MemArchive::Open reads, so a change to one needs the same change in the
 * other.
 */
#include "Storage/DataArchive.h"

#include "Common/Compression.h"
#include "Common/StringEncoding.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Tivor {

// ---- names ----

namespace {

// True when some '\'-separated segment is "." or "..", the only case that needs resolving.
bool HasDotSegment(std::u16string_view s) {
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        // Only a dot at the start of a segment matters: at index 0 or straight after a '\'.
        if (s[i] != u'.' || (i > 0 && s[i - 1] != u'\\'))
            continue;
        // Steps over one or two dots; the segment is a dot segment only if it ends there. In
        // "a\..\b" the scan stops at i = 2, after is 4 and s[4] is '\', so it counts. In "a\.b"
        // after is 3 and finds 'b', so it does not.
        size_t after = (i + 1 < n && s[i + 1] == u'.') ? i + 2 : i + 1;
        if (after == n || s[after] == u'\\')
            return true;
    }
    return false;
}

// Resolves "." and ".." segments.
String ResolveDotSegments(const std::u16string& clean) {
    // Works as a stack: "a\b\..\c" pushes a and b, pops b at "..", pushes c and joins to "a\c".
    std::vector<std::u16string> segments;
    size_t start = 0;
    for (;;) {
        size_t end = clean.find(u'\\', start);
        std::u16string segment = clean.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (segment == u".") {
            // disappears with its separator
        } else if (segment == u"..") {
            // With nothing to pop, ".." is simply dropped. The empty segment before a leading '\'
            // is kept, so "\..\a" becomes "\a" and stays rooted.
            if (!segments.empty() && !segments.back().empty())
                segments.pop_back();
        } else {
            segments.push_back(std::move(segment));
        }
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    std::u16string out;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += u'\\';
        out += segments[i];
    }
    return String(out.c_str(), int(out.size()));
}

} // namespace

String NormaliseEntryName(StringPtr name) {
    std::u16string s(name.Str());
    for (char16_t& c : s)
        c = Text::FoldLower(c);
    // These names become one flat segment: after the prefix is cut, "site/a:b" turns into
    // "site#a#b". No dot segments are resolved for them.
    if (s.compare(0, 7, u"http://") == 0) {
        s.erase(0, 7);
        for (char16_t& c : s)
            if (c == u'\\' || c == u'/' || c == u':')
                c = u'#';
        return String(s.c_str(), int(s.size()));
    }
    bool marks = false;
    for (char16_t& c : s) {
        if (c == u'/')
            c = u'\\';
        marks |= c == u'?';
    }
    // A name that starts with '.' goes back at this point, folded and with '\' separators but
    // otherwise as given. IsNormalEntryName answers false for such names.
    if (!s.empty() && s[0] == u'.')
        return String(s.c_str(), int(s.size()));
    // '?' serves as the removal mark while resolving, so such characters never survive.
    if (marks)
        s.erase(std::remove(s.begin(), s.end(), u'?'), s.end());
    // Most names (a file name with its extension) have dots but no dot segments: nothing to resolve.
    if (!HasDotSegment(s))
        return String(s.c_str(), int(s.size()));
    return ResolveDotSegments(s);
}

// Must be kept in step with NormaliseEntryName: each change made there needs a test here, or a
// true result would let an unnormalised name be used as a key. A false answer merely costs a
// normalisation.
bool IsNormalEntryName(StringPtr name) {
    const std::u16string_view s(name.Str());
    if (s.empty() || s[0] == u'.' || s.compare(0, 7, u"http://") == 0)
        return false;
    for (char16_t c : s)
        if (c == u'/' || c == u'?' || Text::FoldLower(c) != c)
            return false;
    return !HasDotSegment(s);
}

bool IsAbsoluteName(StringPtr name) {
    char16_t c0 = name[0];
    if (c0 == u'\\' || c0 == u'/')
        return true;
    // The second character is read only after the first proved to be a letter, so an empty name is
    // not read past its end. "c:x" counts as absolute even without a separator after the colon.
    if (((c0 >= u'a' && c0 <= u'z') || (c0 >= u'A' && c0 <= u'Z')) && name[1] == u':')
        return true;
    return false;
}

String JoinStreamName(StringPtr archive, StringPtr entry) {
    if (archive.IsEmpty() || archive == StringPtr(u".") || IsAbsoluteName(entry))
        return String(entry);
    String joined(archive);
    joined.Append(u'\\');
    joined.Append(entry.Str());
    return joined;
}

String NormaliseArchiveName(StringPtr name) {
    String s(name);
    // Separators are unified before the trimming, and "." is tested after it, so "./" goes through
    // ".\" and "." to the empty name.
    s.Replace(u'/', u'\\');
    while (s.Length() > 0) {
        char16_t last = s[s.Length() - 1];
        if (last != u'\\' && last != u' ' && last != u'\t')
            break;
        s.Remove(s.Length() - 1, 1);
    }
    if (s == StringPtr(u"."))
        s = StringPtr();
    return s;
}

// A name ending in '.' gives the same empty result as a name without a dot.
String ExtensionOf(StringPtr name) {
    int dot = name.SearchReverse(u'.');
    if (dot < 0)
        return String();
    return String(name.Str() + dot + 1);
}

// ---- DataArchive ----

DataArchive::DataArchive(ArchiveContext* context, StringPtr name, StringPtr extension)
    : mContext(context ? context : ArchiveContext::Default()), mName(NormaliseArchiveName(name)),
      mExtension(extension) {
    // Stored in lower case and without leading dots, so ".TXT" and "txt" are the same extension
    // and EntryName can add its own single dot.
    mExtension.Lowercase();
    mExtension.TrimLeft(u'.');
}

// With the extension "dat", "A/b" becomes "a\b.dat" and "b.txt" becomes "b.txt.dat", while "b.dat"
// stays. An empty name stays empty, which lets WriteEntry reject it.
String DataArchive::EntryName(StringPtr name) const {
    String normal = NormaliseEntryName(name);
    if (!mExtension.IsEmpty() && !normal.IsEmpty() && !ExtensionOf(normal).Equals(mExtension, false)) {
        normal.Append(u'.');
        normal.Append(mExtension.Str());
    }
    return normal;
}

namespace {
// Carries the list through the void* argument of Enumerate, since the callback is a plain function
// pointer and cannot capture.
struct PackCollector {
    std::vector<String> names;
};
void CollectName(StringPtr name, void* argument, void*) {
    static_cast<PackCollector*>(argument)->names.push_back(String(name));
}
// Lowest byte first whatever the host's byte order: 0x12345678 is written as 78 56 34 12.
void AppendWord(std::vector<_byte>& out, _dword v) {
    _byte b[4] = {_byte(v), _byte(v >> 8), _byte(v >> 16), _byte(v >> 24)};
    out.insert(out.end(), b, b + 4);
}
} // namespace

// Each record is the name length in 16-bit units, the name with one closing unit, the data length
// and the data. A one-letter name with 3 bytes of data takes 4 + 4 + 4 + 3 = 15 bytes. Enumerate
// and OpenStream take the same lock again, so it has to be re-entrant. One unreadable entry fails
// the whole packing.
bool DataArchive::PackAll(ByteBuffer& buffer) {
    LockGuard guard(mContext->GetLock());
    PackCollector collector;
    Enumerate(CollectName, &collector, nullptr);
    std::vector<_byte> out;
    for (const String& name : collector.names) {
        IDataStream* stream = OpenStream(name);
        if (stream == nullptr)
            return false;
        ByteBuffer data;
        // Read without decompression, so that an entry stored compressed is packed exactly as it
        // is held.
        bool read = stream->ReadAll(data, false);
        // Released before the result is tested, so a failed read does not leak the stream.
        ReleaseStream(stream);
        if (!read)
            return false;
        AppendWord(out, name.Length());
        // The bound is inclusive: one unit beyond the length is written, and MemArchive::Open
        // skips it by counting units + 1.
        for (_dword i = 0; i <= name.Length(); ++i) {
            out.push_back(_byte(name[i]));
            out.push_back(_byte(name[i] >> 8));
        }
        AppendWord(out, data.Size());
        out.insert(out.end(), data.Data(), data.Data() + data.Size());
    }
    ByteBuffer packed;
    if (!out.empty() && !packed.Attach(out.data(), _dword(out.size()), true))
        return false;
    if (packed.Size() > 0 && !Compress(packed, CompressionMethod::Lzma))
        return false;
    // The caller's buffer is replaced only here, so the failures above leave it untouched. An
    // archive without entries gives an empty block.
    buffer = std::move(packed);
    return true;
}

// ---- MemArchive ----

MemArchive::MemArchive(ArchiveContext* context, StringPtr name, StringPtr extension)
    : DataArchive(context, name, extension) {}

// The pointer leads into mEntries, so it holds only until an entry is added or erased. Expects a
// name already passed through EntryName.
MemArchive::Entry* MemArchive::Find(const String& name) {
    auto it = mIndex.find(std::u16string(name.Str(), name.Length()));
    return it == mIndex.end() ? nullptr : &mEntries[it->second];
}

bool MemArchive::Open(const void* block, _dword length) {
    LockGuard guard(mContext->GetLock());
    ByteBuffer data;
    if (length > 0 && !data.Attach(block, length, true))
        return false;
    if (!Decompress(data))
        return false;
    const _byte* p = data.Data();
    // Positions are 64-bit, so adding a 32-bit length from the block cannot wrap and slip past the
    // bounds checks below.
    _qword size = data.Size(), at = 0;
    while (at < size) {
        if (at + 4 > size)
            return false;
        _qword units = _qword(p[at]) | (_qword(p[at + 1]) << 8) | (_qword(p[at + 2]) << 16) | (_qword(p[at + 3]) << 24);
        at += 4;
        if (at + (units + 1) * 2 > size)
            return false;
        std::u16string name;
        name.reserve(units);
        for (_qword i = 0; i < units; ++i)
            name += char16_t(p[at + i * 2] | (p[at + i * 2 + 1] << 8));
        at += (units + 1) * 2;
        if (at + 4 > size)
            return false;
        _dword dataLength = _dword(p[at]) | (_dword(p[at + 1]) << 8) | (_dword(p[at + 2]) << 16) | (_dword(p[at + 3]) << 24);
        at += 4;
        if (at + dataLength > size)
            return false;
        // Stored through WriteEntry, so names are normalised again and a later record with the
        // same name replaces an earlier one. The format carries no stamp, hence the default one.
        // Entries stored before a bad record remain in the archive.
        if (!WriteEntry(String(name.c_str(), int(name.size())), p + at, dataLength, Stamp()))
            return false;
        at += dataLength;
    }
    return true;
}

IDataStream* MemArchive::OpenStream(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    String key = EntryName(name);
    Entry* entry = Find(key);
    if (entry == nullptr)
        return nullptr;
    // The stream shares the entry's block instead of copying it, so it can still be read after the
    // entry is deleted or rewritten.
    return new MemStream(mContext, JoinStreamName(mName, key), entry->mBlock, entry->mStamp);
}

bool MemArchive::WriteEntry(StringPtr name, const void* data, _dword length, const Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    String key = EntryName(name);
    // Null data is accepted only with length 0, which makes an empty entry.
    if (key.IsEmpty() || (length > 0 && data == nullptr))
        return false;
    const _byte* bytes = static_cast<const _byte*>(data);
    MemBlock block = std::make_shared<std::vector<_byte>>(bytes, bytes + length);
    // An existing entry gets a new block and keeps its place in the enumeration order. Streams
    // opened earlier go on with the old block.
    if (Entry* entry = Find(key)) {
        entry->mBlock = std::move(block);
        entry->mStamp = stamp;
        return true;
    }
    // The size before the push is the position the new entry will take.
    mIndex[std::u16string(key.Str(), key.Length())] = mEntries.size();
    mEntries.push_back(Entry{key, std::move(block), stamp});
    return true;
}

bool MemArchive::DeleteEntry(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    String key = EntryName(name);
    auto it = mIndex.find(std::u16string(key.Str(), key.Length()));
    if (it == mIndex.end())
        return false;
    size_t index = it->second;
    mEntries.erase(mEntries.begin() + index);
    mIndex.erase(it);
    // Erasing moves later entries down by one, so their positions must follow. After deleting
    // position 1 of 0, 1 and 2, the entry at 2 is found at 1.
    for (auto& item : mIndex)
        if (item.second > index)
            --item.second;
    return true;
}

bool MemArchive::GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    Entry* entry = Find(EntryName(name));
    if (entry == nullptr)
        return false;
    length = _dword(entry->mBlock->size());
    stamp = entry->mStamp;
    return true;
}

bool MemArchive::HasEntry(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    return Find(EntryName(name)) != nullptr;
}

_dword MemArchive::Enumerate(EnumerateCallback callback, void* argument, void* userValue) {
    LockGuard guard(mContext->GetLock());
    if (callback == nullptr)
        return _dword(mEntries.size());
    // The callback may change this archive; walk a copy of the names.
    std::vector<String> names;
    names.reserve(mEntries.size());
    for (const Entry& entry : mEntries)
        names.push_back(entry.mName);
    for (const String& name : names)
        callback(name, argument, userValue);
    // Counts the names gathered before the callbacks ran, whatever those have added or deleted
    // since.
    return _dword(names.size());
}

// ---- ZipArchive ----

namespace {
constexpr _dword cZipLocalHeader = 0x04034b50;
constexpr _dword cZipCentralHeader = 0x02014b50;
constexpr _dword cZipEndOfDirectory = 0x06054b50;
// The fixed part only; the name and the extra field follow it, and then the data.
constexpr _dword cZipLocalHeaderSize = 30;
// Deflate cannot expand data by more than this factor, so larger claims are damage.
constexpr _qword cDeflateMaxRatio = 1032;

// Assembled from single bytes, so the image needs no alignment and the host's byte order does not
// matter.
_dword Le32(const _byte* p) { return _dword(p[0]) | (_dword(p[1]) << 8) | (_dword(p[2]) << 16) | (_dword(p[3]) << 24); }
_dword Le16(const _byte* p) { return _dword(p[0]) | (_dword(p[1]) << 8); }

bool InflateRaw(const _byte* in, _dword inLength, _byte* out, _dword outLength) {
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    // Negative window bits tell zlib to expect raw deflate data without its own header and
    // checksum, which is how zip stores it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = const_cast<_byte*>(in);
    z.avail_in = inLength;
    static _byte none;
    // An empty vector may give a null pointer, which inflate rejects even when there is no room to
    // fill; the spare byte stands in and is not written.
    z.next_out = outLength > 0 ? out : &none;
    z.avail_out = outLength;
    int result = inflate(&z, Z_FINISH);
    // Both tests are needed: the stream must have ended, and it must have produced exactly the
    // announced size.
    bool ok = result == Z_STREAM_END && z.total_out == outLength;
    inflateEnd(&z);
    return ok;
}
} // namespace

ZipArchive::ZipArchive(ArchiveContext* context, StringPtr name, StringPtr extension)
    : MemArchive(context, name, extension) {}

// Walks the local headers from the start of the image and relies on their sizes to reach the next
// one. Success comes only from meeting a directory signature.
bool ZipArchive::Load(const void* image, _dword length) {
    LockGuard guard(mContext->GetLock());
    const _byte* p = static_cast<const _byte*>(image);
    if (p == nullptr)
        return false;
    _qword at = 0;
    while (at < length) {
        if (at + 4 > length)
            return false;
        _dword signature = Le32(p + at);
        if (signature == cZipCentralHeader || signature == cZipEndOfDirectory)
            return true;
        if (signature != cZipLocalHeader || at + cZipLocalHeaderSize > length)
            return false;
        const _byte* h = p + at;
        _dword flags = Le16(h + 6), method = Le16(h + 8), crc = Le32(h + 14);
        _dword packed = Le32(h + 18), size = Le32(h + 22), nameLength = Le16(h + 26), extraLength = Le16(h + 28);
        // Encrypted entries and sizes kept in a trailing descriptor are not supported.
        if ((flags & 0x1) != 0 || (flags & 0x8) != 0)
            return false;
        // Computed in 64 bits, so large sizes in a header cannot wrap round the check against the
        // image length.
        _qword dataAt = at + cZipLocalHeaderSize + nameLength + extraLength;
        if (dataAt + packed > length)
            return false;
        // The size is checked against what the image can hold before anything is allocated.
        if ((method != 0 && method != 8) || (method == 0 && packed != size) || (method == 8 && size > _qword(packed) * cDeflateMaxRatio + 1024))
            return false;
        // By the check above, 10 deflated bytes may claim at most 10 * 1032 + 1024 = 11344 bytes
        // here.
        std::vector<_byte> data(size);
        if (method == 0) {
            if (size > 0)
                std::memcpy(data.data(), p + dataAt, size);
        } else if (method == 8) {
            if (!InflateRaw(p + dataAt, packed, data.data(), size))
                return false;
        } else {
            return false;
        }
        // Tested on the unpacked bytes and before the name is looked at, so damage in an entry
        // that would be skipped also fails the image.
        if (_dword(crc32(0, data.data(), size)) != crc)
            return false;
        String name = Utf8ToString(reinterpret_cast<const char*>(h + cZipLocalHeaderSize), int(nameLength));
        // Advanced before the skips below, or a folder entry would be read again without end.
        at = dataAt + packed;
        if (name.IsEmpty() || name[name.Length() - 1] == u'/' || name[name.Length() - 1] == u'\\')
            continue; // folders carry no data
        // Entries with another extension are left out here, because WriteEntry would otherwise
        // store them with the default extension appended.
        if (!mExtension.IsEmpty() && !ExtensionOf(name).Equals(mExtension, false))
            continue;
        if (!WriteEntry(name, data.data(), size, Stamp()))
            return false;
    }
    // An image that ends without its central directory (empty, or cut after an entry) is not whole.
    return false;
}

bool ZipArchive::LoadFile(StringPtr path) {
    ByteBuffer image;
    // Qualified because the member of the same name hides the free function.
    if (!Tivor::LoadFile(path, image))
        return false;
    return Load(image.Data(), image.Size());
}

// ---- PackArchive ----

PackArchive::PackArchive(ArchiveContext* context, StringPtr name) : DataArchive(context, name) {}

} // namespace Tivor
