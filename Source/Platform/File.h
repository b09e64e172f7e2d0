// Files over a native handle, whole-file load and save, file and folder operations.
// Paths are UTF-16; '\' and '/' are both accepted and become '/' on disk.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"

#include <string>

namespace Tivor {

// The on-disk form of a path (UTF-8, '/' separators).
std::string NativePath(StringPtr path);

class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    bool Create(StringPtr path);        // creates missing folders, empties an existing file
    bool OpenRead(StringPtr path);
    bool OpenReadWrite(StringPtr path);
    bool Read(void* buffer, _dword count, _dword* read = nullptr);
    bool Write(const void* buffer, _dword count, _dword* written = nullptr);
    _qword Size() const;
    _qword Position() const;
    bool Seek(_qword offset);
    bool SeekFromEnd(_qword offset);
    bool SetSize(_qword size);
    bool ReadAll(ByteBuffer& buffer);
    bool Flush();
    void Close();
    bool IsOpen() const { return mHandle >= 0; }
    // Takes over a handle without owning its opening; Release gives it back unclosed.
    void Attach(int handle) { Close(); mHandle = handle; }
    int Release() { int h = mHandle; mHandle = -1; return h; }
    int Handle() const { return mHandle; }

private:
    int mHandle = -1;
};

bool LoadFile(StringPtr path, ByteBuffer& buffer);
bool SaveFile(StringPtr path, const void* bytes, _dword count);
bool FileExists(StringPtr path);
bool DirectoryExists(StringPtr path);
bool DeleteFile(StringPtr path);
bool MoveFile(StringPtr source, StringPtr target);
bool CreateDirectory(StringPtr path);

} // namespace Tivor
