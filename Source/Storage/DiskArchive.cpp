#include "Storage/DataArchive.h"

#include "Common/StringEncoding.h"

#include <filesystem>
#include <system_error>

namespace Tivor {

namespace fs = std::filesystem;

namespace {

fs::path ToPath(StringPtr path) { return fs::path(StringToUtf8(path)); }

String FromPath(const fs::path& path) { return Utf8ToString(path.string().c_str()); }

// Entry names are lower-cased, files on disk may not be: find each missing segment by folding case.
fs::path ResolveCase(const fs::path& root, const fs::path& relative) {
    std::error_code error;
    fs::path exact = root / relative;
    if (fs::exists(exact, error))
        return exact;
    fs::path current = root;
    for (const fs::path& part : relative) {
        fs::path next = current / part;
        if (!fs::exists(next, error)) {
            String wanted = FromPath(part);
            bool found = false;
            for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
                if (FromPath(it->path().filename()).Equals(wanted, false)) {
                    next = it->path();
                    found = true;
                    break;
                }
            }
            if (!found)
                return exact;
        }
        current = next;
    }
    return current;
}

} // namespace

DiskArchive::DiskArchive(ArchiveContext* context, StringPtr name) : DataArchive(context, name) {}

bool DiskArchive::Create(StringPtr directory) {
    LockGuard guard(mContext->GetLock());
    if (directory.IsEmpty() || (!DirectoryExists(directory) && !CreateDirectory(directory)))
        return false;
    std::error_code error;
    fs::path root = fs::absolute(ToPath(String(directory).Replace(u'\\', u'/')), error);
    if (error)
        return false;
    mRoot = FromPath(root.lexically_normal());
    while (mRoot.Length() > 1 && mRoot[mRoot.Length() - 1] == u'/')
        mRoot.Remove(mRoot.Length() - 1, 1);
    mReadOnly = false;
    return true;
}

bool DiskArchive::Open(StringPtr directory) {
    LockGuard guard(mContext->GetLock());
    if (directory.IsEmpty() || !DirectoryExists(directory))
        return false;
    std::error_code error;
    fs::path root = fs::absolute(ToPath(String(directory).Replace(u'\\', u'/')), error);
    if (error)
        return false;
    mRoot = FromPath(root.lexically_normal());
    while (mRoot.Length() > 1 && mRoot[mRoot.Length() - 1] == u'/')
        mRoot.Remove(mRoot.Length() - 1, 1);
    mReadOnly = true;
    return true;
}

String DiskArchive::EntryPath(StringPtr name) const {
    String entry = NormaliseEntryName(name);
    if (entry.IsEmpty() || mRoot.IsEmpty())
        return String();
    String slashed(entry);
    slashed.Replace(u'\\', u'/');
    if (IsAbsoluteName(entry)) {
        if (!mAllowAbsolute)
            return String();
        fs::path full = ToPath(slashed);
        return FromPath(ResolveCase(full.root_path(), full.relative_path()));
    }
    // A name must stay inside the root: no ".." segment survives normalisation.
    std::u16string s(slashed.Str());
    size_t start = 0;
    for (;;) {
        size_t end = s.find(u'/', start);
        if (s.compare(start, end == std::u16string::npos ? std::u16string::npos : end - start, u"..") == 0)
            return String();
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    fs::path resolved = ResolveCase(ToPath(mRoot), ToPath(slashed));
    return FromPath(resolved);
}

IDataStream* DiskArchive::OpenStream(StringPtr name) {
    LockGuard guard(mContext->GetLock());
    String path = EntryPath(name);
    if (path.IsEmpty() || !FileExists(path))
        return nullptr;
    std::error_code error;
    Stamp stamp;
    auto time = fs::last_write_time(ToPath(path), error);
    if (!error) {
        _qword ticks = _qword(time.time_since_epoch().count());
        stamp.mWords[0] = _dword(ticks);
        stamp.mWords[1] = _dword(ticks >> 32);
    }
    DiskStream* stream = new DiskStream(mContext, JoinStreamName(mName, NormaliseEntryName(name)), stamp);
    if (!stream->Open(path, mReadOnly)) {
        IDataStream* holder = stream;
        ReleaseStream(holder);
        return nullptr;
    }
    return stream;
}

bool DiskArchive::WriteEntry(StringPtr name, const void* data, _dword length, const Stamp& stamp) {
    LockGuard guard(mContext->GetLock());
    String path = EntryPath(name);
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
    if (path.IsEmpty() || !FileExists(path))
        return false;
    std::error_code error;
    _qword size = fs::file_size(ToPath(path), error);
    if (error || size > 0xFFFFFFFFull)
        return false;
    auto time = fs::last_write_time(ToPath(path), error);
    Stamp result;
    if (!error) {
        _qword ticks = _qword(time.time_since_epoch().count());
        result.mWords[0] = _dword(ticks);
        result.mWords[1] = _dword(ticks >> 32);
    }
    length = _dword(size);
    stamp = result;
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
    std::vector<String> names;
    std::error_code error;
    fs::path root = ToPath(mRoot);
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        String relative = FromPath(it->path().lexically_relative(root));
        relative.Replace(u'/', u'\\');
        names.push_back(relative);
    }
    if (callback != nullptr)
        for (const String& name : names)
            callback(name, argument, userValue);
    return _dword(names.size());
}

} // namespace Tivor
