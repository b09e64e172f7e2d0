// The single owner of archives: creates and opens them, resolves resource names against them,
// hands out streams and reports leaked streams at shutdown.
#pragma once

#include "Storage/DataArchive.h"
#include "Storage/HashArchive.h"

#include <vector>

namespace Tivor {

// Called with (normalised name, stream) after each successful OpenResource.
using OpenHook = void (*)(StringPtr name, IDataStream* stream);

class IResourceManager {
public:
    virtual ~IResourceManager() = default;
    virtual void SetOpenHook(OpenHook hook) = 0;

    virtual IDataArchive* CreateDiskArchive(StringPtr name, StringPtr directory) = 0;
    virtual IDataArchive* CreateHashArchiveLayered(StringPtr name, StringPtr newFile, StringPtr otherFile, _dword items) = 0;
    virtual IDataArchive* CreateHashArchive(StringPtr name, StringPtr file, _dword items) = 0;
    virtual IDataArchive* CreateMemoryArchive(StringPtr name, StringPtr extension) = 0;
    virtual IDataArchive* OpenDiskArchive(StringPtr name, StringPtr directory) = 0;
    virtual IDataArchive* OpenHashArchiveLayered(StringPtr name, StringPtr secondFile, StringPtr firstFile, bool writable) = 0;
    virtual IDataArchive* OpenHashArchive(StringPtr name, StringPtr file, bool writable, _qword baseOffset, _qword limit) = 0;
    // An empty manifest path means the file's path with ".manifest" appended.
    virtual IDataArchive* OpenChunkArchive(StringPtr name, StringPtr file, StringPtr manifest) = 0;
    virtual IDataArchive* OpenMemoryArchive(StringPtr name, StringPtr extension, const void* block, _dword length) = 0;
    virtual IDataArchive* OpenZipArchiveFile(StringPtr name, StringPtr extension, StringPtr path) = 0;
    virtual IDataArchive* OpenZipArchiveMemory(StringPtr name, StringPtr extension, const void* image, _dword length) = 0;

    virtual _dword GetArchiveCount() = 0;
    virtual IDataArchive* GetArchive(_dword index) = 0;
    virtual IDataArchive* FindArchive(StringPtr name) = 0;
    virtual bool CopyArchive(IDataArchive* from, IDataArchive* to) = 0;
    virtual bool MoveArchive(IDataArchive* from, IDataArchive* to) = 0;
    virtual void ReleaseArchive(IDataArchive*& holder) = 0;
    virtual void ReleaseAllArchives() = 0;

    virtual IDataStream* CreateMemoryStreamFrom(StringPtr name, const ByteBuffer& buffer, const Stamp& stamp) = 0;
    virtual IDataStream* CreateMemoryStream(StringPtr name, _dword length, const Stamp& stamp) = 0;
    virtual IDataStream* OpenResource(StringPtr name) = 0;
    virtual void AddRefStream(IDataStream* stream) = 0;
    virtual void ReleaseStream(IDataStream*& holder) = 0;
    virtual bool WriteResource(StringPtr name, const ByteBuffer& buffer, const Stamp& stamp) = 0;
    virtual bool WriteResource(StringPtr name, const void* data, _dword length, const Stamp& stamp) = 0;
    virtual bool WriteLooseResource(StringPtr name, const ByteBuffer& buffer, const Stamp& stamp) = 0;
    virtual bool WriteLooseResource(StringPtr name, const void* data, _dword length, const Stamp& stamp) = 0;
    virtual bool DeleteResource(StringPtr name) = 0;
    virtual bool GetResourceInfo(StringPtr name, _dword& length, Stamp& stamp) = 0;
    virtual bool HasResource(StringPtr name) = 0;

    virtual void PushLoadContext(StringPtr text) = 0;
    virtual void PopLoadContext() = 0;
    virtual void SetDataPassword(StringPtr password) = 0;
    virtual String GetDataPassword() = 0;
    virtual bool LoadResourceOrInfo(StringPtr name, ByteBuffer& buffer, bool decompress) = 0;
    virtual bool LoadResource(StringPtr name, ByteBuffer& buffer, bool decompress) = 0;
    virtual bool CopyResource(StringPtr from, StringPtr to) = 0;
    virtual bool MoveResource(StringPtr from, StringPtr to) = 0;
    // True when both load and have the same bytes (different lengths compare unequal).
    virtual bool CompareResources(StringPtr a, StringPtr b) = 0;

    virtual _dword GetMappingCount() = 0;
    virtual String GetMapping(_dword index) = 0;
    virtual void AddMapping(StringPtr path) = 0;
    virtual void RemoveMapping(StringPtr path) = 0;
    virtual void ClearMappings() = 0;
    virtual _dword EnumerateAll(EnumerateCallback callback, void* argument, void* userValue) = 0;
};

// The existing manager, or a new one (logs "[KL] ResourceManager Created"). Delete it to destroy it.
IResourceManager* CreateResourceManager();
// The manager in the kernel's slot, or none.
IResourceManager* GetResourceManager();

// The cache merge of preload packs: every entry of the hash archive source is written, decompressed,
// into the hash archive target (replacing entries of the same name). targetName names the target
// archive (the data folder). False when either file cannot be opened; merged and failed (optional)
// count the entries written and those that could not be; progress (optional) counts entries.
bool MergeHashArchive(StringPtr source, StringPtr target, StringPtr targetName, _dword* merged = nullptr,
                      _dword* failed = nullptr, ProgressCallback progress = nullptr, void* progressUser = nullptr);

} // namespace Tivor
