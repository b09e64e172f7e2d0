// Files over a native handle, whole-file load and save, file and folder operations.
// Paths are UTF-16; '\' and '/' are both accepted and become '/' on disk.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"

#include <string>

namespace Tivor {

struct DateTime;

// The on-disk form of a path (UTF-8, '/' separators).
std::string NativePath(StringPtr path);

// Text encodings of File::WriteText.
enum FileTextEncoding : _dword { cFileTextAnsi = 0, cFileTextUtf16 = 1, cFileTextUtf8 = 2 };

// One read of a batch: count bytes at an absolute offset into buffer. mDone tells afterwards
// whether all of them arrived.
struct FileReadRequest {
    _qword mOffset = 0;
    void* mBuffer = _null;
    _dword mCount = 0;
    bool mDone = false;
};

// True when File::ReadBatch hands a batch to the system in a few calls here (else it reads each
// request on its own).
bool CanBatchFileReads();

class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    bool Create(StringPtr path);        // creates missing folders, empties an existing file
    bool OpenRead(StringPtr path);
    bool OpenReadWrite(StringPtr path);
    // Opens the very file source has open (even when its path now names another), read-only, as a
    // handle of its own: readers on two threads then share no state in the system.
    bool OpenReadLike(const File& source);
    // A short read (or write) fails unless the count actually moved is asked for.
    bool Read(void* buffer, _dword count, _dword* read = _null);
    bool Write(const void* buffer, _dword count, _dword* written = _null);
    // At an absolute offset, leaving the file position alone; a short transfer fails. One call
    // instead of a seek and a read: archive reads are many and small.
    bool ReadAt(_qword offset, void* buffer, _dword count);
    bool WriteAt(_qword offset, const void* buffer, _dword count);
    // Many small reads at once, handed to the system in a few calls rather than one each where it
    // allows that (else one read each). Returns the number of requests done.
    _dword ReadBatch(FileReadRequest* requests, _dword count);
    _qword Size() const;
    _qword Position() const;
    bool Seek(_qword offset);
    bool SeekFromEnd(_qword offset); // the offset is signed: 0 - n moves n bytes before the end
    bool SetSize(_qword size);
    // The whole file from its start; files of 2 GiB or more fail.
    bool ReadAll(ByteBuffer& buffer);
    bool Flush();
    void Close();
    bool IsOpen() const { return mHandle >= 0; }
    // Takes over a handle without owning its opening; Release gives it back unclosed.
    void Attach(int handle) { Close(); mHandle = handle; }
    int Release() { int handle = mHandle; mHandle = -1; return handle; }

    // Times as local time. The creation time is the birth time where the file system keeps one
    // (else the status-change time) and cannot be set here.
    bool GetLastWriteTime(DateTime& time) const;
    bool SetLastWriteTime(const DateTime& time);
    bool GetCreationTime(DateTime& time) const;
    bool SetCreationTime(const DateTime& time);
    bool GetLastAccessTime(DateTime& time) const;
    bool SetLastAccessTime(const DateTime& time);

    // Text in the given encoding, without terminator; a line end is "\r\n" in that encoding.
    bool WriteText(StringPtr text, _dword encoding);
    bool WriteLineEnd(_dword encoding);

private:
    int mHandle = -1;
};

bool LoadFile(StringPtr path, ByteBuffer& buffer);
// Writes count bytes from the start and cuts the file there.
bool SaveFile(StringPtr path, const void* bytes, _dword count);
bool SaveFile(StringPtr path, const ByteBuffer& buffer);
// Same size and same bytes.
bool CompareFiles(StringPtr first, StringPtr second);

bool FileExists(StringPtr path);
bool DirectoryExists(StringPtr path);
bool SetReadOnly(StringPtr path, bool readOnly);
// Does nothing on Linux, which has no hidden attribute (hidden means a name with a leading dot, and
// renaming is not this call's business): the path keeps its name and is not hidden. True when
// the path exists, so callers carry on as on a system that has the attribute.
bool SetHidden(StringPtr path, bool hidden);
bool DeleteFile(StringPtr path);
bool CopyFile(StringPtr source, StringPtr target);   // overwrites the target
bool MoveFile(StringPtr source, StringPtr target);   // replaces the target, across devices too
bool CreateDirectory(StringPtr path);                 // with every missing parent
bool RemoveDirectory(StringPtr path);                 // the whole tree, read-only files too
// Links to folders inside the source are copied (or moved) as links, never followed.
bool CopyDirectory(StringPtr source, StringPtr target);
bool MoveDirectory(StringPtr source, StringPtr target);
String CurrentDirectory();
// The absolute form of a path ('/' separators, "." and ".." resolved by name, no trailing
// separator); empty when it cannot be formed.
String FullPath(StringPtr path);
bool SetCurrentDirectory(StringPtr path); // creates the folder first
// Creates a new empty file "<folder>/<up to 3 prefix characters><number>.tmp" and returns its path.
String TempFileName(StringPtr folder, StringPtr prefix);
_qword FreeDiskSpace(StringPtr path);
String ProgramPath();

// Walks give each entry's path relative to the folder ("sub/name" below the first level) and
// return the number of entries given. A link to a folder counts as a folder but is never entered,
// so a link loop cannot make a walk recurse.
using WalkCallback = void (*)(StringPtr name, void* user1, void* user2);
// The folder's files, then (recursive) each subfolder's files.
_dword WalkFiles(StringPtr folder, bool recursive, WalkCallback callback, void* user1, void* user2);
// The subfolders; when recursive a subfolder's own subfolders come before it.
_dword WalkFolders(StringPtr folder, bool recursive, WalkCallback callback, void* user1, void* user2);

// Process-wide counts of file calls, all threads or the main thread only.
enum FileCounterKind : _dword { cFileCounterRead = 0, cFileCounterOther = 1, cFileCounterSpare = 2 };
_qword FileCallCount(_dword kind);
_qword MainThreadFileCallCount(_dword kind);

} // namespace Tivor
