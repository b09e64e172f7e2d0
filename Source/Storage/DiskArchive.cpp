/*
 * Presents a folder on disk as an archive whose entries are ordinary files below mRoot. Create and
 * Open set the root through SetRoot; while it is empty, EntryPath refuses names by returning an
 * empty string. The entry operations take the context's lock, turn the name into a path with
 * EntryPath and then go straight to the file system, so there is no index to keep in step with the
 * folder.
 */
#include "Storage/DataArchive.h"

#include "Common/DateTime.h"
#include "Platform/File.h"

#include <string>
#include <vector>

namespace Tivor {

namespace {

// An empty folder yields the name alone, which ResolveCase relies on when its root is empty. The
// slash is added when missing: "data" and "a.txt" give "data/a.txt", while "/" and "usr" give
// "/usr".
String JoinNative(StringPtr folder, StringPtr name) {
    if (folder.IsEmpty())
        return String(name);
    String joined(folder);
    if (folder[folder.Length() - 1] != u'/')
        joined.Append(u'/');
    joined.Append(name.Str());
    return joined;
}

bool PathExists(StringPtr path) { return FileExists(path) || DirectoryExists(path); }

void CollectName(StringPtr name, void* names, void*) { static_cast<std::vector<String>*>(names)->push_back(String(name)); }

// The entry of folder whose name equals name without regard to case; empty when none.
String FindFolded(StringPtr folder, StringPtr name) {
    // Files are collected before folders, so a file wins when both match, and among several
    // matches the first one collected is taken.
    std::vector<String> names;
    WalkFiles(folder, false, CollectName, &names, nullptr);
    WalkFolders(folder, false, CollectName, &names, nullptr);
    for (const String& candidate : names)
        if (candidate.Equals(name, false))
            return candidate;
    return String();
}

// Entry names are lower-cased, files on disk may not be: find each missing segment by folding case.
String ResolveCase(StringPtr root, StringPtr relative) {
    // The spelling as given wins if it exists, which spares the folder listings below.
    String exact = JoinNative(root, relative);
    if (PathExists(exact))
        return exact;
    String current(root);
    String rest(relative);
    while (!rest.IsEmpty()) {
        // "maps/a.txt" gives the segment "maps" and leaves "a.txt"; without a slash the whole rest
        // is the last segment.
        int slash = rest.Search(u'/');
        String segment = slash < 0 ? rest : rest.SubString(0, slash);
        rest = slash < 0 ? String() : rest.SubString(_dword(slash) + 1);
        // Doubled or trailing slashes leave empty segments, which name nothing.
        if (segment.IsEmpty())
            continue;
        String next = JoinNative(current, segment);
        // With "Maps/A.txt" on disk, "maps" is missing and folds to "Maps"; the next round then
        // looks for "a.txt" inside "Maps" and finds "A.txt".
        if (!PathExists(next)) {
            String found = FindFolded(current, segment);
            // One unmatched segment gives up folding for the whole path. The caller gets the
            // joined spelling as given, which WriteEntry can use as the name of a new file.
            if (found.IsEmpty())
                return exact;
            next = JoinNative(current, found);
        }
        current = next;
    }
    return current;
}

// The stamp of a file: its last-write time as local date, time of day and milliseconds.
Stamp FileStamp(File& file) {
    Stamp stamp;
    DateTime time;
    if (file.GetLastWriteTime(time)) {
        // Packs a date into one word: 5 March 2024 becomes 0x07E80305. The next word does the same
        // for the time, so 14:30:09 becomes 0x000E1E09. The fourth word stays 0, as do all four
        // when the time cannot be read.
        stamp.mWords[0] = (_dword(time.year) << 16) | (_dword(time.month) << 8) | time.day;
        stamp.mWords[1] = (_dword(time.hour) << 16) | (_dword(time.minute) << 8) | time.second;
        stamp.mWords[2] = time.milliseconds;
    }
    return stamp;
}

} // namespace

DiskArchive::DiskArchive(ArchiveContext* context, StringPtr name) : DataArchive(context, name) {}

bool DiskArchive::Create(StringPtr directory) {
    LockGuard guard(mContext->GetLock());
    if (directory.IsEmpty() || (!DirectoryExists(directory) && !CreateDirectory(directory)))
        return false;
    // Passing false lets streams opened later ask for write access; Open passes true.
    return SetRoot(directory, false);
}

bool DiskArchive::Open(StringPtr directory) {
    LockGuard guard(mContext->GetLock());
    if (directory.IsEmpty() || !DirectoryExists(directory))
        return false;
    return SetRoot(directory, true);
}

bool DiskArchive::SetRoot(StringPtr directory, bool readOnly) {
    // The root and mode are assigned after the path has resolved, so a failed call leaves the
    // former ones in place.
    String root = FullPath(directory);
    if (root.IsEmpty())
        return false;
    mRoot = root;
    mReadOnly = readOnly;
    return true;
}

String DiskArchive::EntryPath(StringPtr name) const {
    String entry = NormaliseEntryName(name);
    if (entry.IsEmpty() || mRoot.IsEmpty())
        return String();
    String slashed(entry);
    slashed.Replace(u'\\', u'/');
    if (IsAbsoluteName(entry)) {
        // Absolute names bypass mRoot, so they are refused unless mAllowAbsolute is set.
        if (!mAllowAbsolute)
            return String();
        // The leading slash becomes the root and the rest is resolved below it. Other absolute
        // names start from an empty root, so their first segment begins the path.
        if (slashed[0] == u'/')
            return ResolveCase(u"/", String(slashed.Str() + 1));
        return ResolveCase(u"", slashed);
    }
    // A name must stay inside the root: no ".." segment survives normalisation.
    std::u16string s(slashed.Str());
    size_t start = 0;
    for (;;) {
        size_t end = s.find(u'/', start);
        // Compares whole segments: "a/../b" is refused, but "a..b" passes.
        if (s.compare(start, end == std::u16string::npos ? std::u16string::npos : end - start, u"..") == 0)
            return String();
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    return ResolveCase(mRoot, slashed);
}

IDataStream* DiskArchive::OpenStream(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    String path = EntryPath(name);
    if (path.IsEmpty() || !FileExists(path))
        return nullptr;
    Stamp stamp;
    {
        // This File lives in its own block so that it is destroyed before the stream opens the
        // same path. If it cannot be opened, the stamp stays zero and the stream is still tried.
        File file;
        if (file.OpenRead(path))
            stamp = FileStamp(file);
    }
    DiskStream* stream = new DiskStream(mContext, JoinStreamName(mName, NormaliseEntryName(name)), stamp);
    if (!stream->Open(path, mReadOnly)) {
        // ReleaseStream takes a reference to an IDataStream pointer, hence the extra variable. The
        // new stream starts with a count of 1, so this release destroys it.
        IDataStream* holder = stream;
        ReleaseStream(holder);
        return nullptr;
    }
    return stream;
}

bool DiskArchive::WriteEntry(StringPtr name, const void* data, _dword length, const Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    String path = EntryPath(name);
    // Null data is accepted with length 0, which stands for an empty entry.
    if (path.IsEmpty() || (length > 0 && data == nullptr))
        return false;
    return SaveFile(path, data, length);
}

bool DiskArchive::DeleteEntry(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    String path = EntryPath(name);
    return !path.IsEmpty() && FileExists(path) && DeleteFile(path);
}

bool DiskArchive::GetEntryInfo(StringPtr name, _dword& length, Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    String path = EntryPath(name);
    File file;
    if (path.IsEmpty() || !FileExists(path) || !file.OpenRead(path))
        return false;
    _qword size = file.Size();
    // Lengths are 32-bit, so a file above 4294967295 bytes is refused instead of being reported
    // with a truncated size. The output arguments are untouched on failure.
    if (size > 0xFFFFFFFFull)
        return false;
    length = _dword(size);
    stamp = FileStamp(file);
    return true;
}

bool DiskArchive::HasEntry(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    String path = EntryPath(name);
    return !path.IsEmpty() && FileExists(path);
}

_dword DiskArchive::Enumerate(EnumerateCallback callback, void* argument, void* userValue) {
    LockGuard guard(mContext->GetLock());
    if (mRoot.IsEmpty())
        return 0;
    // Names are gathered before the first callback, so a callback that adds or deletes files does
    // not disturb the walk. The result counts the files found by the walk, with or without a
    // callback.
    std::vector<String> names;
    WalkFiles(mRoot, true, CollectName, &names, nullptr);
    for (String& name : names)
        name.Replace(u'/', u'\\');
    if (callback != nullptr)
        for (const String& name : names)
            callback(name, argument, userValue);
    return _dword(names.size());
}

} // namespace Tivor
