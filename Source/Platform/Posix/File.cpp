// The File object over a native descriptor, its times and text output, and whole-file load and save.
#include "Platform/File.h"

#include "Common/DateTime.h"
#include "Common/StringEncoding.h"
#include "Platform/Posix/NativeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tivor {

using namespace NativeFiles;

namespace {

bool FileTimeToLocal(const struct timespec& stamp, DateTime& time) {
    struct tm local;
    time_t seconds = stamp.tv_sec;
    if (::localtime_r(&seconds, &local) == _null)
        return false;
    // struct tm counts years from 1900 and months from 0, so both are shifted: 124 and 0 become
    // January 2024.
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
    // Day 31 passes here for every month; shorter months are caught after mktime.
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
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    // -1 is also the valid time one second before the epoch, so a cleared errno is needed to tell
    // it from a failure.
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
    // O_CREAT makes the file but not its folder, so the parent has to come first.
    if (native.empty() || !CreateParent(native))
        return false;
    // Write permission is checked when the file is opened, so the read-only state has to go before
    // that.
    ClearReadOnly(native);
    mHandle = NativeFiles::Open(native, O_RDWR | O_CREAT | O_TRUNC, 0666);
    return mHandle >= 0;
}

bool File::OpenRead(StringPtr path) {
    Close();
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    if (native.empty())
        return false;
    mHandle = NativeFiles::Open(native, O_RDONLY);
    return mHandle >= 0;
}

bool File::OpenReadLike(const File& source) {
    Close();
    if (!source.IsOpen())
        return false;
    CountCall(cFileCounterOther);
    // Opening the descriptor's /proc entry gives a new open file with its own position, where dup
    // would share the source's, and it needs no path, so a renamed file still opens.
    mHandle = NativeFiles::Open("/proc/self/fd/" + std::to_string(source.mHandle), O_RDONLY);
    return mHandle >= 0;
}

bool File::OpenReadWrite(StringPtr path) {
    Close();
    CountCall(cFileCounterOther);
    std::string native = NativePath(path);
    if (native.empty())
        return false;
    ClearReadOnly(native);
    // Without O_CREAT a missing file fails, which SaveFile relies on to choose Create.
    mHandle = NativeFiles::Open(native, O_RDWR);
    return mHandle >= 0;
}

namespace {

// The common start of a transfer: nothing to do for 0 bytes, failure for a closed file or no buffer.
enum class TransferStart { Done, Fail, Go };

TransferStart StartTransfer(int handle, const void* buffer, _dword count) {
    // The count comes first, so a zero-byte transfer succeeds even on a closed file or without a
    // buffer.
    if (count == 0)
        return TransferStart::Done;
    if (handle < 0)
        return TransferStart::Fail;
    if (!TIVOR_CHECK(buffer != _null))
        return TransferStart::Fail;
    return TransferStart::Go;
}

struct Transfer {
    _dword done = 0;
    bool failed = false;
};

// Repeats a call that moves bytes (given the count moved so far) until count bytes have moved,
// it reaches the end (0) or it fails.
template <typename Call> Transfer Repeat(_dword count, Call call) {
    Transfer transfer;
    while (transfer.done < count) {
        ssize_t moved = call(transfer.done);
        // EINTR means a signal arrived before any byte moved, so the same call is repeated.
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0) {
            transfer.failed = moved < 0;
            break;
        }
        // Short transfers add up: for a count of 10, calls moving 4 and 6 bytes finish it, the
        // second starting at offset 4.
        transfer.done += _dword(moved);
    }
    return transfer;
}

} // namespace

bool File::Read(void* buffer, _dword count, _dword* read) {
    if (read != _null)
        *read = 0;
    TransferStart start = StartTransfer(mHandle, buffer, count);
    if (start != TransferStart::Go)
        return start == TransferStart::Done;
    CountCall(cFileCounterRead);
    char* bytes = static_cast<char*>(buffer);
    Transfer transfer = Repeat(count, [&](_dword done) { return ::read(mHandle, bytes + done, count - done); });
    if (read != _null)
        *read = transfer.done;
    // A short read is a success only when the caller can see it: with 6 of 10 bytes left, it
    // returns true and 6 with read given, false without.
    return !transfer.failed && (read != _null || transfer.done == count);
}

bool File::Write(const void* buffer, _dword count, _dword* written) {
    if (written != _null)
        *written = 0;
    TransferStart start = StartTransfer(mHandle, buffer, count);
    if (start != TransferStart::Go)
        return start == TransferStart::Done;
    CountCall(cFileCounterOther);
    const char* bytes = static_cast<const char*>(buffer);
    Transfer transfer = Repeat(count, [&](_dword done) { return ::write(mHandle, bytes + done, count - done); });
    if (written != _null)
        *written = transfer.done;
    // A short write fails, but *written, when given, still tells how many bytes went out.
    return transfer.done == count;
}

bool File::ReadAt(_qword offset, void* buffer, _dword count) {
    TransferStart start = StartTransfer(mHandle, buffer, count);
    // An offset too large for the signed off_t fails here because start is still Go; a zero count
    // succeeds at any offset.
    if (start != TransferStart::Go || offset > _qword(INT64_MAX))
        return start == TransferStart::Done;
    CountCall(cFileCounterRead);
    char* bytes = static_cast<char*>(buffer);
    // pread takes its own offset and leaves the position used by Read and Write alone.
    Transfer transfer = Repeat(
        count, [&](_dword done) { return ::pread(mHandle, bytes + done, count - done, off_t(offset + done)); });
    return transfer.done == count;
}

bool File::WriteAt(_qword offset, const void* buffer, _dword count) {
    TransferStart start = StartTransfer(mHandle, buffer, count);
    if (start != TransferStart::Go || offset > _qword(INT64_MAX))
        return start == TransferStart::Done;
    CountCall(cFileCounterOther);
    const char* bytes = static_cast<const char*>(buffer);
    Transfer transfer = Repeat(
        count, [&](_dword done) { return ::pwrite(mHandle, bytes + done, count - done, off_t(offset + done)); });
    return transfer.done == count;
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
    // The offset is taken as signed: _qword(-10) lands ten bytes before the end, a positive value
    // beyond it.
    return ::lseek(mHandle, off_t(int64_t(offset)), SEEK_END) >= 0;
}

bool File::SetSize(_qword size) {
    if (mHandle < 0 || size > _qword(INT64_MAX))
        return false;
    CountCall(cFileCounterOther);
    int result;
    // ftruncate cuts the file or extends it with zeros and leaves the position where it was, so
    // SaveFile seeks afterwards.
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
    // Read gets no count pointer, so a file that shrank meanwhile fails, and the buffer is reset
    // rather than left partly filled.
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
    // fsync waits until the kernel has passed the data to the storage device, so it can be slow.
    return ::fsync(mHandle) == 0;
}

void File::Close() {
    if (mHandle < 0)
        return;
    CountCall(cFileCounterOther);
    ::close(mHandle);
    // Clearing the handle makes a second Close do nothing; the system may already have given the
    // number to another file.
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
    // AT_EMPTY_PATH with an empty name queries the descriptor itself.
    if (::statx(mHandle, "", AT_EMPTY_PATH, STATX_BTIME | STATX_CTIME, &info) != 0)
        return false;
    // Not every file system records a birth time; the mask tells, and the status change time takes
    // its place, which moves on with a chmod or a write.
    const struct statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    struct timespec value;
    value.tv_sec = time_t(stamp.tv_sec);
    value.tv_nsec = long(stamp.tv_nsec);
    return FileTimeToLocal(value, time);
}

// Sets one of the two times futimens knows (0 access, 1 modification), keeping the other.
static bool SetOneTime(int handle, int which, const DateTime& time) {
    struct timespec times[2];
    // UTIME_OMIT keeps a time as it is; LocalToFileTime then overwrites only the entry at which,
    // and if it fails neither time is set.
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
    // The size is in bytes, two per unit, and neither a terminator nor a byte order mark is added.
    if (encoding == cFileTextUtf16)
        return Write(text.Str(), text.Length() * 2);
    if (encoding == cFileTextUtf8) {
        _dword written = 0;
        char* bytes = WideToUtf8(text.Str(), -1, &written);
        if (bytes == _null)
            return false;
        bool ok = Write(bytes, written);
        // The buffer from WideToUtf8 is released here, so the result of the write is kept in ok
        // until then.
        delete[] bytes;
        return ok;
    }
    std::string bytes = StringToAnsi(text);
    return Write(bytes.data(), _dword(bytes.size()));
}

bool File::WriteLineEnd(_dword encoding) {
    // Two UTF-16 units make 4 bytes, against 2 in the byte encodings.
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
        // An existing file that cannot be opened for writing fails here; only a missing one goes
        // on to Create, which would empty an existing one.
        if (FileExists(path) || !file.Create(path))
            return false;
    }
    // Setting the size first removes the tail of a longer old file: 100 bytes become 40 before 40
    // are written from the start.
    return file.SetSize(count) && file.Seek(0) && file.Write(bytes, count);
}

bool SaveFile(StringPtr path, const ByteBuffer& buffer) { return SaveFile(path, buffer.Data(), buffer.Size()); }

bool CompareFiles(StringPtr first, StringPtr second) {
    File a, b;
    if (!a.OpenRead(first) || !b.OpenRead(second))
        return false;
    // Different sizes decide without reading, and two empty files are equal without entering the
    // loop.
    _qword size = a.Size();
    if (size != b.Size())
        return false;
    constexpr _dword cPiece = 64 * 1024;
    std::vector<_byte> left(cPiece), right(cPiece);
    for (_qword done = 0; done < size;) {
        // 150000 bytes are read as 65536, 65536 and 18928.
        _dword piece = _dword(std::min<_qword>(cPiece, size - done));
        if (!a.Read(left.data(), piece) || !b.Read(right.data(), piece))
            return false;
        if (std::memcmp(left.data(), right.data(), piece) != 0)
            return false;
        done += piece;
    }
    return true;
}

} // namespace Tivor
