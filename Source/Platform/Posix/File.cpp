#include "Platform/File.h"

#include "Common/DateTime.h"
#include "Common/StringEncoding.h"
#include "Platform/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace Tivor {

// ---- call counters ----

namespace {
// Statistics only: relaxed atomics keep them exact without ordering costs.
std::atomic<_qword> gAllCalls[3];
std::atomic<_qword> gMainCalls[3];

void CountCall(_dword kind) {
    gAllCalls[kind].fetch_add(1, std::memory_order_relaxed);
    if (IsMainThread())
        gMainCalls[kind].fetch_add(1, std::memory_order_relaxed);
}
} // namespace

_qword FileCallCount(_dword kind) { return kind < 3 ? gAllCalls[kind].load(std::memory_order_relaxed) : 0; }
_qword MainThreadFileCallCount(_dword kind) {
    return kind < 3 ? gMainCalls[kind].load(std::memory_order_relaxed) : 0;
}

// ---- native paths ----

std::string NativePath(StringPtr path) {
    std::string native = StringToAnsi(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

namespace {

constexpr mode_t cWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The folder part of a path; empty when the path has none.
std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Lets the owner write an existing file again (the read-only attribute cleared).
void ClearReadOnly(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && (info.st_mode & S_IWUSR) == 0)
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
}

bool MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

bool CreateDirectoryNative(const std::string& path) {
    if (path.empty())
        return false;
    if (IsDirectory(path) || path.back() == ':')
        return true;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/' || path[i - 1] == ':')
            continue;
        std::string prefix = path.substr(0, i);
        if (!IsDirectory(prefix) && !MakeDirectory(prefix))
            return false;
    }
    return MakeDirectory(path);
}

bool CreateParent(const std::string& path) {
    std::string parent = ParentOf(path);
    return parent.empty() || CreateDirectoryNative(parent);
}

int OpenNative(const std::string& path, int flags, mode_t mode = 0) {
    int handle;
    do
        handle = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return -1;
    // A folder is never a file here.
    struct stat info;
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(handle);
        return -1;
    }
    return handle;
}

struct Entry {
    std::string name;
    bool directory = false; // followed through links
    bool link = false;
};

// The folder's entries without "." and "..", sorted by name so that walks are repeatable.
bool ListEntries(const std::string& folder, std::vector<Entry>& entries) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return false;
    while (struct dirent* item = ::readdir(directory)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        Entry entry;
        entry.name = item->d_name;
        std::string full = folder + "/" + entry.name;
        struct stat info;
        if (::lstat(full.c_str(), &info) == 0) {
            entry.link = S_ISLNK(info.st_mode);
            entry.directory = S_ISDIR(info.st_mode) || (entry.link && IsDirectory(full));
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(directory);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

bool DeleteFileNative(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    if (!S_ISLNK(info.st_mode))
        ClearReadOnly(path);
    return ::unlink(path.c_str()) == 0;
}

// Links inside the tree are removed, never followed: a tree removal must not reach outside.
bool RemoveDirectoryNative(const std::string& path) {
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // A read-only folder keeps its entries; make it writable first.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
    std::vector<Entry> entries;
    ListEntries(path, entries);
    for (auto& entry : entries) {
        std::string full = path + "/" + entry.name;
        if (entry.directory && !entry.link)
            RemoveDirectoryNative(full);
        else
            DeleteFileNative(full);
    }
    return ::rmdir(path.c_str()) == 0;
}

bool CopyFileNative(const std::string& source, const std::string& target) {
    struct stat sourceInfo;
    if (::stat(source.c_str(), &sourceInfo) != 0 || S_ISDIR(sourceInfo.st_mode))
        return false;
    // Copying a file onto itself would empty it.
    struct stat targetInfo;
    if (::stat(target.c_str(), &targetInfo) == 0 && targetInfo.st_dev == sourceInfo.st_dev &&
        targetInfo.st_ino == sourceInfo.st_ino)
        return false;
    if (!CreateParent(target))
        return false;
    int in = OpenNative(source, O_RDONLY);
    if (in < 0)
        return false;
    int out = OpenNative(target, O_WRONLY | O_CREAT | O_TRUNC, (sourceInfo.st_mode & 0777) | S_IWUSR);
    if (out < 0) {
        ::close(in);
        return false;
    }
    CountCall(cFileCounterOther);
    bool ok = true;
    std::vector<char> block(1 << 16);
    for (;;) {
        ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got && ok;) {
            ssize_t put = ::write(out, block.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!ok)
            break;
    }
    if (ok) {
        struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
        ::futimens(out, times);
        ::fchmod(out, sourceInfo.st_mode & 07777);
    }
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(target.c_str());
    return ok;
}

bool MoveFileNative(const std::string& source, const std::string& target) {
    if (!Exists(source) || !CreateParent(target))
        return false;
    CountCall(cFileCounterOther);
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another device: copy, then delete the source.
    if (IsDirectory(source))
        return false;
    return CopyFileNative(source, target) && DeleteFileNative(source);
}

// The absolute form of a path with links resolved as far as the path exists.
std::string CanonicalPath(const std::string& path) {
    std::string existing = path;
    std::vector<std::string> rest;
    while (!existing.empty() && !Exists(existing)) {
        size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos) {
            rest.push_back(existing);
            existing.clear();
            break;
        }
        rest.push_back(existing.substr(slash + 1));
        existing = slash == 0 ? std::string("/") : existing.substr(0, slash);
    }
    char resolved[PATH_MAX];
    if (::realpath(existing.empty() ? "." : existing.c_str(), resolved) == nullptr)
        return path;
    std::string result = resolved;
    for (auto part = rest.rbegin(); part != rest.rend(); ++part) {
        if (part->empty() || *part == ".")
            continue;
        if (*part == "..") {
            result = ParentOf(result);
            continue;
        }
        if (result.back() != '/')
            result += '/';
        result += *part;
    }
    return result;
}

// True when target is source itself or lies inside it.
bool IsInside(const std::string& target, const std::string& source) {
    std::string t = CanonicalPath(target);
    std::string s = CanonicalPath(source);
    if (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return t == s || (t.size() > s.size() && t.compare(0, s.size(), s) == 0 && (t[s.size()] == '/' || s == "/"));
}

bool TransferDirectory(const std::string& source, const std::string& target, bool move) {
    if (!CreateDirectoryNative(target))
        return false;
    std::vector<Entry> entries;
    if (!ListEntries(source, entries))
        return false;
    bool ok = true;
    for (auto& entry : entries) {
        std::string from = source + "/" + entry.name;
        std::string to = target + "/" + entry.name;
        if (entry.directory && !(move && entry.link))
            ok = TransferDirectory(from, to, move) && ok;
        else
            ok = (move ? MoveFileNative(from, to) : CopyFileNative(from, to)) && ok;
    }
    if (move)
        ok = RemoveDirectoryNative(source) && ok;
    return ok;
}

bool TransferDirectory(StringPtr source, StringPtr target, bool move) {
    if (source.IsEmpty() || target.IsEmpty())
        return false;
    std::string from = NativePath(source);
    std::string to = NativePath(target);
    if (!IsDirectory(from) || IsInside(to, from))
        return false;
    return TransferDirectory(from, to, move);
}

// The folder with its trailing separators removed; "/" stays the root.
std::string WalkRoot(StringPtr folder) {
    std::string native = NativePath(folder);
    bool root = !native.empty() && native[0] == '/';
    while (!native.empty() && native.back() == '/')
        native.pop_back();
    if (native.empty() && root)
        native = "/";
    return native;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

_dword WalkFilesNative(const std::string& folder, const std::string& relative, bool recursive,
                       WalkCallback callback, void* user1, void* user2) {
    std::vector<Entry> entries;
    if (!ListEntries(folder, entries))
        return 0;
    _dword number = 0;
    for (auto& entry : entries) {
        if (entry.directory)
            continue;
        String name = AnsiToString(JoinPath(relative, entry.name).c_str());
        if (callback != nullptr)
            callback(name, user1, user2);
        ++number;
    }
    if (recursive) {
        for (auto& entry : entries) {
            if (entry.directory)
                number += WalkFilesNative(JoinPath(folder, entry.name), JoinPath(relative, entry.name), true,
                                          callback, user1, user2);
        }
    }
    return number;
}

_dword WalkFoldersNative(const std::string& folder, const std::string& relative, bool recursive,
                         WalkCallback callback, void* user1, void* user2) {
    std::vector<Entry> entries;
    if (!ListEntries(folder, entries))
        return 0;
    _dword number = 0;
    for (auto& entry : entries) {
        if (!entry.directory)
            continue;
        std::string name = JoinPath(relative, entry.name);
        if (recursive)
            number += WalkFoldersNative(JoinPath(folder, entry.name), name, true, callback, user1, user2);
        if (callback != nullptr)
            callback(AnsiToString(name.c_str()), user1, user2);
        ++number;
    }
    return number;
}

bool FileTimeToLocal(const struct timespec& stamp, DateTime& time) {
    struct tm local;
    time_t seconds = stamp.tv_sec;
    if (::localtime_r(&seconds, &local) == nullptr)
        return false;
    time.year = _word(local.tm_year + 1900);
    time.month = _word(local.tm_mon + 1);
    time.dayOfWeek = _word(local.tm_wday);
    time.day = _word(local.tm_mday);
    time.hour = _word(local.tm_hour);
    time.minute = _word(local.tm_min);
    time.second = _word(local.tm_sec > 59 ? 59 : local.tm_sec); // no leap seconds in the layout
    time.milliseconds = _word(stamp.tv_nsec / 1000000);
    return true;
}

// Invalid fields fail, as the system conversion does; the day of week is not read.
bool LocalToFileTime(const DateTime& time, struct timespec& stamp) {
    if (time.year < 1601 || time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 ||
        time.minute > 59 || time.second > 59 || time.milliseconds > 999)
        return false;
    struct tm local;
    std::memset(&local, 0, sizeof local);
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;
    errno = 0;
    time_t seconds = ::mktime(&local);
    if (seconds == time_t(-1) && errno != 0)
        return false;
    // A day the month does not have (31 April) rolls over in mktime: reject it.
    if (local.tm_mday != time.day || local.tm_mon != time.month - 1)
        return false;
    stamp.tv_sec = seconds;
    stamp.tv_nsec = long(time.milliseconds) * 1000000L;
    return true;
}

} // namespace

// ---- File ----

bool File::Create(StringPtr path) {
    Close();
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    if (native.empty() || !CreateParent(native))
        return false;
    ClearReadOnly(native);
    mHandle = OpenNative(native, O_RDWR | O_CREAT | O_TRUNC, 0666);
    return mHandle >= 0;
}

bool File::OpenRead(StringPtr path) {
    Close();
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    if (native.empty())
        return false;
    mHandle = OpenNative(native, O_RDONLY);
    return mHandle >= 0;
}

bool File::OpenReadWrite(StringPtr path) {
    Close();
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    if (native.empty())
        return false;
    ClearReadOnly(native);
    mHandle = OpenNative(native, O_RDWR);
    return mHandle >= 0;
}

bool File::Read(void* buffer, _dword count, _dword* read) {
    if (read != nullptr)
        *read = 0;
    if (count == 0)
        return true;
    if (mHandle < 0)
        return false;
    if (!TIVOR_CHECK(buffer != _null))
        return false;
    CountCall(cFileCounterRead);
    _dword done = 0;
    while (done < count) {
        ssize_t got = ::read(mHandle, static_cast<char*>(buffer) + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (read != nullptr)
                *read = done;
            return false;
        }
        if (got == 0)
            break;
        done += _dword(got);
    }
    if (read != nullptr) {
        *read = done;
        return true;
    }
    return done == count;
}

bool File::Write(const void* buffer, _dword count, _dword* written) {
    if (written != nullptr)
        *written = 0;
    if (count == 0)
        return true;
    if (mHandle < 0)
        return false;
    if (!TIVOR_CHECK(buffer != _null))
        return false;
    CountCall(cFileCounterOther);
    _dword done = 0;
    while (done < count) {
        ssize_t put = ::write(mHandle, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += _dword(put);
    }
    if (written != nullptr)
        *written = done;
    return done == count;
}

_qword File::Size() const {
    if (mHandle < 0)
        return 0;
    CountCall(cFileCounterOther);
    struct stat info;
    return ::fstat(mHandle, &info) == 0 ? _qword(info.st_size) : 0;
}

_qword File::Position() const {
    if (mHandle < 0)
        return 0;
    CountCall(cFileCounterOther);
    off_t position = ::lseek(mHandle, 0, SEEK_CUR);
    return position < 0 ? 0 : _qword(position);
}

bool File::Seek(_qword offset) {
    if (mHandle < 0 || offset > _qword(INT64_MAX))
        return false;
    CountCall(cFileCounterOther);
    return ::lseek(mHandle, off_t(offset), SEEK_SET) >= 0;
}

bool File::SeekFromEnd(_qword offset) {
    if (mHandle < 0)
        return false;
    CountCall(cFileCounterOther);
    return ::lseek(mHandle, off_t(int64_t(offset)), SEEK_END) >= 0;
}

bool File::SetSize(_qword size) {
    if (mHandle < 0 || size > _qword(INT64_MAX))
        return false;
    CountCall(cFileCounterOther);
    int result;
    do
        result = ::ftruncate(mHandle, off_t(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool File::ReadAll(ByteBuffer& buffer) {
    if (mHandle < 0)
        return false;
    _qword size = Size();
    if (size >= 0x80000000ull)
        return false;
    if (!Seek(0) || !buffer.Allocate(_dword(size)))
        return false;
    if (!Read(buffer.Data(), _dword(size))) {
        buffer.Reset();
        return false;
    }
    return true;
}

bool File::Flush() {
    if (mHandle < 0)
        return false;
    CountCall(cFileCounterOther);
    return ::fsync(mHandle) == 0;
}

void File::Close() {
    if (mHandle < 0)
        return;
    CountCall(cFileCounterOther);
    ::close(mHandle);
    mHandle = -1;
}

bool File::GetLastWriteTime(DateTime& time) const {
    if (mHandle < 0)
        return false;
    CountCall(cFileCounterOther);
    struct stat info;
    return ::fstat(mHandle, &info) == 0 && FileTimeToLocal(info.st_mtim, time);
}

bool File::GetLastAccessTime(DateTime& time) const {
    if (mHandle < 0)
        return false;
    CountCall(cFileCounterOther);
    struct stat info;
    return ::fstat(mHandle, &info) == 0 && FileTimeToLocal(info.st_atim, time);
}

bool File::GetCreationTime(DateTime& time) const {
    if (mHandle < 0)
        return false;
    CountCall(cFileCounterOther);
    struct statx info;
    if (::statx(mHandle, "", AT_EMPTY_PATH, STATX_BTIME | STATX_CTIME, &info) != 0)
        return false;
    const struct statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    struct timespec value;
    value.tv_sec = time_t(stamp.tv_sec);
    value.tv_nsec = long(stamp.tv_nsec);
    return FileTimeToLocal(value, time);
}

// Sets one of the two times futimens knows (0 access, 1 modification), keeping the other.
static bool SetOneTime(int handle, int which, const DateTime& time) {
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = times[1].tv_sec = 0;
    if (!LocalToFileTime(time, times[which]))
        return false;
    return ::futimens(handle, times) == 0;
}

bool File::SetLastWriteTime(const DateTime& time) {
    if (mHandle < 0)
        return false;
    CountCall(cFileCounterOther);
    return SetOneTime(mHandle, 1, time);
}

bool File::SetLastAccessTime(const DateTime& time) {
    if (mHandle < 0)
        return false;
    CountCall(cFileCounterOther);
    return SetOneTime(mHandle, 0, time);
}

bool File::SetCreationTime(const DateTime& time) {
    // Linux file systems keep the birth time to themselves.
    return false;
}

bool File::WriteText(StringPtr text, _dword encoding) {
    if (text.IsEmpty())
        return true;
    if (encoding == cFileTextUtf16)
        return Write(text.Str(), text.Length() * 2);
    if (encoding == cFileTextUtf8) {
        _dword written = 0;
        char* bytes = WideToUtf8(text.Str(), -1, &written);
        if (bytes == nullptr)
            return false;
        bool ok = Write(bytes, written);
        delete[] bytes;
        return ok;
    }
    std::string bytes = StringToAnsi(text);
    return Write(bytes.data(), _dword(bytes.size()));
}

bool File::WriteLineEnd(_dword encoding) {
    if (encoding == cFileTextUtf16)
        return Write(u"\r\n", 4);
    return Write("\r\n", 2);
}

// ---- whole files ----

bool LoadFile(StringPtr path, ByteBuffer& buffer) {
    File file;
    return file.OpenRead(path) && file.ReadAll(buffer);
}

bool SaveFile(StringPtr path, const void* bytes, _dword count) {
    File file;
    if (!file.OpenReadWrite(path)) {
        if (FileExists(path) || !file.Create(path))
            return false;
    }
    return file.SetSize(count) && file.Seek(0) && file.Write(bytes, count);
}

bool SaveFile(StringPtr path, const ByteBuffer& buffer) { return SaveFile(path, buffer.Data(), buffer.Size()); }

bool CompareFiles(StringPtr first, StringPtr second) {
    File a, b;
    if (!a.OpenRead(first) || !b.OpenRead(second))
        return false;
    _qword size = a.Size();
    if (size != b.Size())
        return false;
    constexpr _dword cPiece = 64 * 1024;
    std::vector<_byte> left(cPiece), right(cPiece);
    for (_qword done = 0; done < size;) {
        _dword piece = _dword(std::min<_qword>(cPiece, size - done));
        if (!a.Read(left.data(), piece) || !b.Read(right.data(), piece))
            return false;
        if (std::memcmp(left.data(), right.data(), piece) != 0)
            return false;
        done += piece;
    }
    return true;
}

// ---- files and folders ----

bool FileExists(StringPtr path) {
    CountCall(cFileCounterOther);
    return !path.IsEmpty() && IsFile(NativePath(path));
}

bool DirectoryExists(StringPtr path) {
    CountCall(cFileCounterOther);
    return !path.IsEmpty() && IsDirectory(NativePath(path));
}

bool SetReadOnly(StringPtr path, bool readOnly) {
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    struct stat info;
    if (native.empty() || ::stat(native.c_str(), &info) != 0)
        return false;
    mode_t mode = info.st_mode & 07777;
    mode = readOnly ? (mode & ~cWriteBits) : (mode | S_IWUSR);
    return ::chmod(native.c_str(), mode) == 0;
}

bool SetHidden(StringPtr path, bool hidden) {
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    return !native.empty() && Exists(native);
}

bool DeleteFile(StringPtr path) {
    CountCall(cFileCounterOther);
    return !path.IsEmpty() && DeleteFileNative(NativePath(path));
}

bool CopyFile(StringPtr source, StringPtr target) {
    if (source.IsEmpty() || target.IsEmpty())
        return false;
    return CopyFileNative(NativePath(source), NativePath(target));
}

bool MoveFile(StringPtr source, StringPtr target) {
    if (source.IsEmpty() || target.IsEmpty())
        return false;
    return MoveFileNative(NativePath(source), NativePath(target));
}

bool CreateDirectory(StringPtr path) {
    CountCall(cFileCounterOther);
    return CreateDirectoryNative(NativePath(path));
}

bool RemoveDirectory(StringPtr path) {
    CountCall(cFileCounterOther);
    return RemoveDirectoryNative(NativePath(path));
}

bool CopyDirectory(StringPtr source, StringPtr target) { return TransferDirectory(source, target, false); }

bool MoveDirectory(StringPtr source, StringPtr target) { return TransferDirectory(source, target, true); }

String CurrentDirectory() {
    std::vector<char> buffer(1024);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return AnsiToString(buffer.data());
        if (errno != ERANGE || buffer.size() > 65536)
            return String();
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentDirectory(StringPtr path) {
    std::string native = NativePath(path);
    return CreateDirectoryNative(native) && ::chdir(native.c_str()) == 0;
}

String TempFileName(StringPtr folder, StringPtr prefix) {
    std::string native = NativePath(folder);
    if (native.empty() || !IsDirectory(native))
        return String();
    String shortPrefix(prefix, prefix.Length() < 3 ? int(prefix.Length()) : 3);
    std::string name = JoinPath(native, NativePath(shortPrefix)) + "XXXXXX.tmp";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back(0);
    CountCall(cFileCounterOther);
    int handle = ::mkstemps(pattern.data(), 4);
    if (handle < 0)
        return String();
    ::close(handle);
    return AnsiToString(pattern.data());
}

_qword FreeDiskSpace(StringPtr path) {
    // The nearest existing folder answers for a missing one, so nothing has to be created.
    std::string native = NativePath(path);
    while (!native.empty() && !IsDirectory(native))
        native = ParentOf(native);
    if (native.empty())
        native = ".";
    struct statvfs info;
    if (::statvfs(native.c_str(), &info) != 0)
        return 0;
    return _qword(info.f_bavail) * _qword(info.f_frsize);
}

String ProgramPath() {
    char buffer[PATH_MAX + 1];
    ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0)
        return String();
    buffer[length] = 0;
    return AnsiToString(buffer, int(length));
}

_dword WalkFiles(StringPtr folder, bool recursive, WalkCallback callback, void* user1, void* user2) {
    std::string root = WalkRoot(folder);
    if (root.empty())
        return 0;
    return WalkFilesNative(root, std::string(), recursive, callback, user1, user2);
}

_dword WalkFolders(StringPtr folder, bool recursive, WalkCallback callback, void* user1, void* user2) {
    std::string root = WalkRoot(folder);
    if (root.empty())
        return 0;
    return WalkFoldersNative(root, std::string(), recursive, callback, user1, user2);
}

} // namespace Tivor
