/*
 * Owns the process's open archives and finds resources in them by name. A resource call packs its
 * operation into a Request; Resolve picks the archives to ask and their order, TryArchive adds the
 * mapped folders, and Call makes the actual archive call, with the current directory as the last
 * resort. The manager's lists are shared state under the context's lock, and methods call each
 * other while holding it, so that lock has to be re-entrant. Archives belong to the manager until
 * released, while opened streams belong to the caller. Merging two hash archives runs through the
 * same manager, or through a temporary one if none exists.
 */
#include "Storage/ResourceManager.h"

#include "Common/Log.h"
#include "Platform/File.h"

#include <cstring>
#include <memory>

namespace Tivor {

namespace {

// Set by the constructor and cleared by the destructor, so null means that no manager exists.
IResourceManager* gResourceManager = nullptr;

// Write and WriteLoose end in the same archive call; they differ only in which archives Resolve
// offers them to.
enum class Op { Open, Write, WriteLoose, Delete, Exists, Info };

// Carries arguments in and results out. For writes, mLength and mStamp are input; for Info they
// are filled by the archive. mData is only borrowed and has to stay valid until Resolve returns.
struct Request {
    explicit Request(Op op, const void* data = nullptr, _dword length = 0, const Stamp& stamp = Stamp())
        : mOp(op), mData(data), mLength(length), mStamp(stamp) {}
    Op mOp;
    const void* mData;
    _dword mLength;
    Stamp mStamp;
    // Set by Open alone; the reference passes to whoever made the request, who must release it.
    IDataStream* mStream = nullptr;
};

// True means the archive did the job and the search can stop; false lets the caller try the next
// name or archive.
bool Call(IDataArchive* archive, StringPtr name, Request& request) {
    switch (request.mOp) {
    case Op::Open:
        request.mStream = archive->OpenStream(name);
        return request.mStream != nullptr;
    case Op::Write:
    case Op::WriteLoose:
        return archive->WriteEntry(name, request.mData, request.mLength, request.mStamp);
    case Op::Delete:
        return archive->DeleteEntry(name);
    case Op::Exists:
        return archive->HasEntry(name);
    case Op::Info:
        return archive->GetEntryInfo(name, request.mLength, request.mStamp);
    }
    // Each case returns, so only a value outside the enum gets here.
    return false;
}

// Index of the last separator of any of the three kinds, or -1 if there is none: for a/b\c it is
// 3, the later of 1 and 3.
int LastSeparator(StringPtr path) {
    int best = -1;
    for (char16_t c : {u'\\', u'/', u':'}) {
        int at = path.SearchReverse(c);
        if (at > best)
            best = at;
    }
    return best;
}

class ResourceManager : public IResourceManager {
public:
    ResourceManager() { gResourceManager = this; }

    ~ResourceManager() override {
        {
            LockGuard guard(mContext.GetLock());
            // Streams still open are only reported; this destructor doesn't release them.
            _int leaks = LiveStreamCount();
            if (leaks > 0) {
                String dashes;
                for (int i = 0; i < 76; ++i)
                    dashes.Append(u'-');
                LogFailure(u"%ls", dashes.Str());
                LogFailure(u"[RD] Caution! DataStream leaks : %d", leaks);
                LogFailure(u"%ls", dashes.Str());
            } else {
                LogTrace(u"[RD] Congratulations! No data stream leaks!");
            }
            DestroyAll();
        }
        // Leaves the pointer alone if it already names another manager.
        if (gResourceManager == this)
            gResourceManager = nullptr;
    }

    // The hook runs in OpenResource after a successful open, with the lock held; null switches it
    // off.
    void SetOpenHook(OpenHook hook) override {
        LockGuard guard(mContext.GetLock());
        mOpenHook = hook;
    }

    // ---- archives ----

    IDataArchive* CreateDiskArchive(StringPtr name, StringPtr directory) override {
        LockGuard guard(mContext.GetLock());
        // Until Add takes the archive over, the unique_ptr owns it, so each early return frees it.
        // The other create and open methods follow the same pattern.
        auto archive = std::make_unique<DiskArchive>(&mContext, name);
        if (!archive->Create(directory)) {
            LogFailure(u"[RM] Create disk archive failed : %ls => %ls", name.Str(), directory.Str());
            return nullptr;
        }
        LogTrace(u"[RM] Create disk archive successful : %ls => %ls", name.Str(), directory.Str());
        return Add(archive.release());
    }

    // Creates newFile and fills it from otherFile, if that exists; a missing otherFile is no
    // error. If a single entry fails to copy, the whole call fails, but what was already written
    // to newFile isn't undone here.
    IDataArchive* CreateHashArchiveLayered(StringPtr name, StringPtr newFile, StringPtr otherFile, _dword items) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<HashArchive>(&mContext, name);
        bool ok = archive->Create(newFile, items);
        if (ok && FileExists(otherFile)) {
            // The other file's entries are read into the new archive.
            HashArchive other(&mContext, name);
            // Opened read-only, so neither opening nor closing it touches the clean-close mark in
            // that file's header.
            ok = other.Open(otherFile, false) && CopyEntries(&other, archive.get(), false, nullptr);
        }
        if (!ok) {
            LogFailure(u"[RM] Create hash archive failed : %ls, %ls, %ls", name.Str(), newFile.Str(), otherFile.Str());
            return nullptr;
        }
        LogTrace(u"[RM] Create hash archive successful : %ls, %ls, %ls", name.Str(), newFile.Str(), otherFile.Str());
        return Add(archive.release());
    }

    // HashArchive::Create clamps the item count to 64..65536, so asking for 10 gives a table of 64
    // records.
    IDataArchive* CreateHashArchive(StringPtr name, StringPtr file, _dword items) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<HashArchive>(&mContext, name);
        if (!archive->Create(file, items)) {
            LogFailure(u"[RM] Create hash archive failed : %ls => %ls", name.Str(), file.Str());
            return nullptr;
        }
        LogTrace(u"[RM] Create hash archive successful : %ls => %ls", name.Str(), file.Str());
        return Add(archive.release());
    }

    // No step here can fail, so the new archive goes straight to the list without a unique_ptr.
    IDataArchive* CreateMemoryArchive(StringPtr name, StringPtr extension) override {
        LockGuard guard(mContext.GetLock());
        LogTrace(u"[RM] Create memory archive successful : %ls", name.Str());
        return Add(new MemArchive(&mContext, name, extension));
    }

    IDataArchive* OpenDiskArchive(StringPtr name, StringPtr directory) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<DiskArchive>(&mContext, name);
        if (!archive->Open(directory)) {
            LogFailure(u"[RM] Open disk archive failed : %ls => %ls", name.Str(), directory.Str());
            return nullptr;
        }
        LogTrace(u"[RM] Open disk archive successful : %ls => %ls", name.Str(), directory.Str());
        return Add(archive.release());
    }

    // Mind the parameter order: firstFile, the last of the three strings, is the archive that is
    // opened and returned, and secondFile is written into it.
    IDataArchive* OpenHashArchiveLayered(StringPtr name, StringPtr secondFile, StringPtr firstFile, bool writable) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<HashArchive>(&mContext, name);
        bool ok = archive->Open(firstFile, writable);
        if (ok && FileExists(secondFile)) {
            // The second file is read over the first: its entries replace those of the same name.
            HashArchive second(&mContext, name);
            // IsWritable has to be asked even if writable was passed, because HashArchive::Open
            // falls back to reading when the file can't be opened for writing. Without a second
            // file, a read-only archive is good enough.
            ok = archive->IsWritable() && second.Open(secondFile, false) && CopyEntries(&second, archive.get(), false, nullptr);
        }
        if (!ok) {
            LogFailure(u"[RM] Open hash archive failed : %ls, %ls, %ls", name.Str(), secondFile.Str(), firstFile.Str());
            return nullptr;
        }
        LogTrace(u"[RM] Open hash archive successful : %ls, %ls, %ls", name.Str(), secondFile.Str(), firstFile.Str());
        return Add(archive.release());
    }

    // The archive's header is expected at baseOffset, so it can sit inside a larger file. Success
    // doesn't promise write access: if the file opens only for reading, the archive is returned
    // read-only.
    IDataArchive* OpenHashArchive(StringPtr name, StringPtr file, bool writable, _qword baseOffset, _qword limit) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<HashArchive>(&mContext, name);
        if (!archive->Open(file, writable, baseOffset, limit)) {
            LogFailure(u"[RM] Open hash archive failed : %ls => %ls", name.Str(), file.Str());
            return nullptr;
        }
        LogTrace(u"[RM] Open hash archive successful : %ls => %ls", name.Str(), file.Str());
        return Add(archive.release());
    }

    IDataArchive* OpenChunkArchive(StringPtr name, StringPtr file, StringPtr manifest) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<ChunkArchive>(&mContext, name);
        if (!archive->Open(file, manifest)) {
            LogFailure(u"[RM] Open chunk archive failed : %ls => %ls", name.Str(), file.Str());
            return nullptr;
        }
        LogTrace(u"[RM] Open chunk archive successful : %ls => %ls", name.Str(), file.Str());
        return Add(archive.release());
    }

    IDataArchive* OpenMemoryArchive(StringPtr name, StringPtr extension, const void* block, _dword length) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<MemArchive>(&mContext, name, extension);
        if (!archive->Open(block, length)) {
            LogFailure(u"[RM] Open memory archive failed : %ls, %ls", name.Str(), extension.Str());
            return nullptr;
        }
        LogTrace(u"[RM] Open memory archive successful : %ls, %ls", name.Str(), extension.Str());
        return Add(archive.release());
    }

    // Unlike the other open methods, the two for zip archives log neither success nor failure
    // here.
    IDataArchive* OpenZipArchiveFile(StringPtr name, StringPtr extension, StringPtr path) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<ZipArchive>(&mContext, name, extension);
        if (!archive->LoadFile(path))
            return nullptr;
        return Add(archive.release());
    }

    IDataArchive* OpenZipArchiveMemory(StringPtr name, StringPtr extension, const void* image, _dword length) override {
        LockGuard guard(mContext.GetLock());
        auto archive = std::make_unique<ZipArchive>(&mContext, name, extension);
        if (!archive->Load(image, length))
            return nullptr;
        return Add(archive.release());
    }

    _dword GetArchiveCount() override {
        LockGuard guard(mContext.GetLock());
        return _dword(mArchives.size());
    }

    // The index follows the order of creation and shifts down when an earlier archive is released.
    // The pointer stays owned by the manager; an index past the end gives null.
    IDataArchive* GetArchive(_dword index) override {
        LockGuard guard(mContext.GetLock());
        return index < mArchives.size() ? mArchives[index] : nullptr;
    }

    // Names needn't be unique: the oldest match wins. An empty name finds nothing, even if unnamed
    // archives are open.
    IDataArchive* FindArchive(StringPtr name) override {
        LockGuard guard(mContext.GetLock());
        if (name.IsEmpty())
            return nullptr;
        for (IDataArchive* archive : mArchives)
            if (archive->GetName().Equals(name, false))
                return archive;
        return nullptr;
    }

    bool CopyArchive(IDataArchive* from, IDataArchive* to) override {
        LockGuard guard(mContext.GetLock());
        return from != nullptr && to != nullptr && CopyEntries(from, to, false, nullptr);
    }

    // Moving an archive onto itself is refused, since the deletes that follow the copy would
    // remove the entries just written.
    bool MoveArchive(IDataArchive* from, IDataArchive* to) override {
        LockGuard guard(mContext.GetLock());
        return from != nullptr && to != nullptr && from != to && CopyEntries(from, to, true, nullptr);
    }

    // Only a pointer found in the list is deleted, so an archive this manager doesn't own is left
    // alone. The holder becomes null in either case, but other copies of the pointer dangle
    // afterwards.
    void ReleaseArchive(IDataArchive*& holder) override {
        LockGuard guard(mContext.GetLock());
        for (size_t i = 0; i < mArchives.size(); ++i)
            if (mArchives[i] == holder) {
                delete mArchives[i];
                mArchives.erase(mArchives.begin() + i);
                break;
            }
        holder = nullptr;
    }

    void ReleaseAllArchives() override {
        LockGuard guard(mContext.GetLock());
        DestroyAll();
    }

    // ---- streams and resources ----

    IDataStream* CreateMemoryStreamFrom(StringPtr name, const ByteBuffer& buffer, const Stamp& stamp) override {
        LockGuard guard(mContext.GetLock());
        const _byte* bytes = buffer.Data();
        // The bytes are copied, so the caller may change or free its buffer afterwards. An empty
        // buffer gives a null block, not an empty vector.
        MemBlock block = buffer.Size() > 0 ? std::make_shared<std::vector<_byte>>(bytes, bytes + buffer.Size()) : nullptr;
        return new MemStream(&mContext, name, block, stamp);
    }

    // The block starts out filled with zeros; a length of 0 gives a null block.
    IDataStream* CreateMemoryStream(StringPtr name, _dword length, const Stamp& stamp) override {
        LockGuard guard(mContext.GetLock());
        MemBlock block = length > 0 ? std::make_shared<std::vector<_byte>>(length) : nullptr;
        return new MemStream(&mContext, name, block, stamp);
    }

    // The caller gets a reference to the stream and has to give it back through ReleaseStream. A
    // failed open returns null without a log line, and the hook isn't called.
    IDataStream* OpenResource(StringPtr name) override {
        LockGuard guard(mContext.GetLock());
        Request request(Op::Open);
        if (!Resolve(name, request))
            return nullptr;
        if (mOpenHook != nullptr)
            mOpenHook(NormaliseEntryName(name), request.mStream);
        return request.mStream;
    }

    void AddRefStream(IDataStream* stream) override {
        LockGuard guard(mContext.GetLock());
        // The qualifier picks the free function; without it the call would find this very method
        // and recurse without end. The same goes for ReleaseStream below.
        Tivor::AddRefStream(stream);
    }

    void ReleaseStream(IDataStream*& holder) override {
        LockGuard guard(mContext.GetLock());
        Tivor::ReleaseStream(holder);
    }

    bool WriteResource(StringPtr name, const ByteBuffer& buffer, const Stamp& stamp) override {
        return WriteResource(name, buffer.Data(), buffer.Size(), stamp);
    }

    // An archive that refuses the write is passed over for the next one, and the current directory
    // comes last, so success alone doesn't tell where the data went.
    bool WriteResource(StringPtr name, const void* data, _dword length, const Stamp& stamp) override {
        LockGuard guard(mContext.GetLock());
        Request request(Op::Write, data, length, stamp);
        return Resolve(name, request);
    }

    bool WriteLooseResource(StringPtr name, const ByteBuffer& buffer, const Stamp& stamp) override {
        return WriteLooseResource(name, buffer.Data(), buffer.Size(), stamp);
    }

    // Skips the archive chosen by extension as well as hash and chunk archives, then falls back to
    // the current directory like a normal write.
    bool WriteLooseResource(StringPtr name, const void* data, _dword length, const Stamp& stamp) override {
        LockGuard guard(mContext.GetLock());
        Request request(Op::WriteLoose, data, length, stamp);
        return Resolve(name, request);
    }

    // Removes the entry from the first archive that can delete it. An entry of the same name in
    // another archive stays and may be what the next open finds.
    bool DeleteResource(StringPtr name) override {
        LockGuard guard(mContext.GetLock());
        Request request(Op::Delete);
        return Resolve(name, request);
    }

    // The output arguments change only on success.
    bool GetResourceInfo(StringPtr name, _dword& length, Stamp& stamp) override {
        LockGuard guard(mContext.GetLock());
        Request request(Op::Info);
        if (!Resolve(name, request))
            return false;
        length = request.mLength;
        stamp = request.mStamp;
        return true;
    }

    bool HasResource(StringPtr name) override {
        LockGuard guard(mContext.GetLock());
        Request request(Op::Exists);
        return Resolve(name, request);
    }

    // The stack has no effect on loading; ReadLoaded prints it when a resource can't be opened.
    void PushLoadContext(StringPtr text) override {
        LockGuard guard(mContext.GetLock());
        mLoadStack.push_back(String(text));
    }

    // A pop without a matching push is ignored.
    void PopLoadContext() override {
        LockGuard guard(mContext.GetLock());
        if (!mLoadStack.empty())
            mLoadStack.pop_back();
    }

    void SetDataPassword(StringPtr password) override { mContext.SetDataPassword(password); }

    String GetDataPassword() override {
        LockGuard guard(mContext.GetLock());
        return mContext.GetDataPassword();
    }

    // If the name can't be opened, the same name with .info added is tried, so config falls back
    // to config.info. That fallback is read with decompression on, whatever the caller asked for,
    // while log lines still show the name that was asked for.
    bool LoadResourceOrInfo(StringPtr name, ByteBuffer& buffer, bool decompress) override {
        LockGuard guard(mContext.GetLock());
        IDataStream* stream = OpenResource(name);
        if (stream == nullptr) {
            stream = OpenResource(String(name) + u".info");
            decompress = true;
        }
        return ReadLoaded(name, stream, buffer, decompress);
    }

    bool LoadResource(StringPtr name, ByteBuffer& buffer, bool decompress) override {
        LockGuard guard(mContext.GetLock());
        return ReadLoaded(name, OpenResource(name), buffer, decompress);
    }

    bool CopyResource(StringPtr from, StringPtr to) override { return TransferResource(from, to, false); }
    bool MoveResource(StringPtr from, StringPtr to) override { return TransferResource(from, to, true); }

    // Without archives the names are plain file paths. Otherwise both sides are read decompressed,
    // so a packed and an unpacked copy of the same content compare equal. A side that can't be
    // read gives false, the same answer as a difference.
    bool CompareResources(StringPtr a, StringPtr b) override {
        LockGuard guard(mContext.GetLock());
        ByteBuffer first, second;
        if (mArchives.empty()) {
            if (!LoadFile(a, first) || !LoadFile(b, second))
                return false;
        } else if (!LoadQuiet(a, first) || !LoadQuiet(b, second)) {
            return false;
        }
        // The size test for 0 makes two empty resources equal without passing their possibly null
        // data pointers to memcmp.
        return first.Size() == second.Size() && (first.Size() == 0 || std::memcmp(first.Data(), second.Data(), first.Size()) == 0);
    }

    // ---- mappings ----

    _dword GetMappingCount() override {
        LockGuard guard(mContext.GetLock());
        return _dword(mMappings.size());
    }

    String GetMapping(_dword index) override {
        LockGuard guard(mContext.GetLock());
        return index < mMappings.size() ? mMappings[index].mPath : String();
    }

    // Mappings are counted: a path added twice must be removed twice. Adding it again doesn't move
    // it, so its place in the search order stays that of the first add.
    void AddMapping(StringPtr path) override {
        LockGuard guard(mContext.GetLock());
        String normal = NormaliseMapping(path);
        if (normal.IsEmpty())
            return;
        for (Mapping& mapping : mMappings)
            if (mapping.mPath == normal) {
                ++mapping.mUses;
                return;
            }
        // New mappings go to the end, and TryArchive walks from the end, so the newest is tried
        // first.
        mMappings.push_back(Mapping{normal, 1});
    }

    void RemoveMapping(StringPtr path) override {
        LockGuard guard(mContext.GetLock());
        String normal = NormaliseMapping(path);
        for (size_t i = 0; i < mMappings.size(); ++i)
            if (mMappings[i].mPath == normal) {
                // A listed mapping has a count of at least 1, so this can't wrap below zero. A
                // path that isn't listed changes nothing.
                if (--mMappings[i].mUses == 0)
                    mMappings.erase(mMappings.begin() + i);
                return;
            }
    }

    // Drops mappings whatever their counts; a RemoveMapping that comes later for one of them finds
    // nothing to do.
    void ClearMappings() override {
        LockGuard guard(mContext.GetLock());
        mMappings.clear();
    }

    // Sums the counts of the archives, so a name present in two of them counts twice. The callback
    // runs with the lock held.
    _dword EnumerateAll(EnumerateCallback callback, void* argument, void* userValue) override {
        LockGuard guard(mContext.GetLock());
        _dword count = 0;
        for (size_t i = 0; i < mArchives.size(); ++i)
            count += mArchives[i]->Enumerate(callback, argument, userValue);
        return count;
    }

private:
    struct Mapping {
        String mPath;
        _dword mUses = 0;
    };

    static String NormaliseMapping(StringPtr path) {
        String normal = NormaliseEntryName(path);
        while (normal.Length() > 0 && normal[normal.Length() - 1] == u'\\')
            normal.Remove(normal.Length() - 1, 1);
        return normal;
    }

    // Takes ownership: from here on the archive is deleted by ReleaseArchive or DestroyAll.
    IDataArchive* Add(DataArchive* archive) {
        mArchives.push_back(archive);
        return archive;
    }

    void DestroyAll() {
        // Newest first, so that layered users of older archives go before them.
        while (!mArchives.empty()) {
            delete mArchives.back();
            mArchives.pop_back();
        }
    }

    // Asks one archive for the name as given, then, for a bare name, once more in each mapped
    // folder, newest mapping first.
    bool TryArchive(IDataArchive* archive, const String& name, Request& request) {
        if (Call(archive, name, request))
            return true;
        // Mappings serve lookups only. A write or delete must hit exactly the name it was given,
        // and a name that already has a folder isn't put into another.
        if ((request.mOp != Op::Open && request.mOp != Op::Exists && request.mOp != Op::Info) || name.Search(u'\\') >= 0)
            return false;
        String archiveName = archive->GetName();
        for (size_t k = mMappings.size(); k-- > 0;) {
            const String& mapping = mMappings[k].mPath;
            String tried;
            if (!archiveName.IsEmpty()) {
                int separator = LastSeparator(mapping);
                if (separator < 0 || !mapping.SubString(0, separator).Equals(archiveName, false))
                    continue;
                tried = mapping.SubString(_dword(separator + 1));
            } else {
                tried = mapping;
            }
            tried.Append(u'\\');
            tried.Append(name.Str());
            if (Call(archive, tried, request))
                return true;
        }
        return false;
    }

    // Offers the request to archives in a fixed order and stops at the first that succeeds: those
    // named like the extension, then named ones, then unnamed ones, then the current directory. An
    // empty name fails at once; absolute names skip the archives.
    bool Resolve(StringPtr rawName, Request& request) {
        String name = NormaliseEntryName(rawName);
        if (name.IsEmpty())
            return false;
        if (!mArchives.empty() && !IsAbsoluteName(name)) {
            if (request.mOp != Op::WriteLoose) {
                // An archive named like the extension goes first: logo.png is sought in an archive
                // called png before any other. Among several of that name, the oldest is asked
                // first.
                String extension = ExtensionOf(name);
                if (!extension.IsEmpty())
                    for (size_t i = 0; i < mArchives.size(); ++i) {
                        if (!mArchives[i]->GetName().Equals(extension, false))
                            continue;
                        if (TryArchive(mArchives[i], name, request))
                            return true;
                        // For the extension info the search ends here: if an archive of that name
                        // exists and doesn't have the entry, neither the other archives nor the
                        // disk are asked.
                        if (extension.Equals(u"info", false))
                            return false;
                    }
            }
            // Pass 0 takes the named archives, pass 1 the unnamed, each from newest to oldest, so
            // an archive added later hides entries of earlier ones in its pass.
            for (int pass = 0; pass < 2; ++pass)
                for (size_t i = mArchives.size(); i-- > 0;) {
                    IDataArchive* archive = mArchives[i];
                    // Archives with a default extension are left out here; they can be reached
                    // only by the extension match above.
                    if (!archive->GetDefaultExtension().IsEmpty() || archive->GetName().IsEmpty() != (pass == 1))
                        continue;
                    ArchiveKind kind = archive->GetKind();
                    if (request.mOp == Op::WriteLoose && (kind == ArchiveKind::Hash || kind == ArchiveKind::Chunk))
                        continue;
                    if (TryArchive(archive, name, request))
                        return true;
                }
        }
        // A temporary archive over the current directory, built for this one request and never put
        // into mArchives, so the listing and enumeration methods don't show it. It must accept
        // absolute names, as those have come past the archives to this point.
        DiskArchive current(&mContext, u"");
        current.AllowAbsoluteNames(true);
        return current.Open(CurrentDirectory()) && TryArchive(&current, name, request);
    }

    // Takes over the caller's reference: the stream is released whether or not reading worked. A
    // null stream stands for a failed open and is logged together with the load stack, oldest
    // context first.
    bool ReadLoaded(StringPtr name, IDataStream* stream, ByteBuffer& buffer, bool decompress) {
        if (stream != nullptr) {
            bool ok = stream->ReadAll(buffer, decompress);
            if (!ok)
                LogFailure(u"[RM] Mapping resource failed : %ls", name.Str());
            Tivor::ReleaseStream(stream);
            return ok;
        }
        LogFailure(u"[RM] Load resource failed : %ls", name.Str());
        for (size_t k = 0; k < mLoadStack.size(); ++k) {
            if (k == 0)
                LogFailure(u"[RM] Load Stack : [0] %ls", mLoadStack[k].Str());
            else
                LogFailure(u"[RM] +----------- [%d] %ls", int(k), mLoadStack[k].Str());
        }
        return false;
    }

    // Like LoadResource with decompression, but a failure isn't logged.
    bool LoadQuiet(StringPtr name, ByteBuffer& buffer) {
        IDataStream* stream = OpenResource(name);
        if (stream == nullptr)
            return false;
        bool ok = stream->ReadAll(buffer, true);
        Tivor::ReleaseStream(stream);
        return ok;
    }

    bool TransferResource(StringPtr from, StringPtr to, bool move) {
        LockGuard guard(mContext.GetLock());
        if (mArchives.empty()) {
            // With no archives open, both names are file paths, and a move is left to the file
            // system.
            if (move)
                return MoveFile(from, to);
            ByteBuffer bytes;
            return LoadFile(from, bytes) && SaveFile(to, bytes.Data(), bytes.Size());
        }
        IDataStream* stream = OpenResource(from);
        if (stream == nullptr)
            return false;
        ByteBuffer bytes;
        // Read with decompression off, so packed data isn't unpacked on its way to the target.
        bool ok = stream->ReadAll(bytes, false);
        // The stamp has to be fetched before the release, which may destroy the stream.
        Stamp stamp = stream->GetStamp();
        Tivor::ReleaseStream(stream);
        ok = ok && WriteResource(to, bytes.Data(), bytes.Size(), stamp);
        // The source goes only after the write succeeded. If both names normalise to the same
        // entry, deleting it would lose the data just written. When the delete fails, the call
        // returns false but the copy stays.
        if (ok && move && !NormaliseEntryName(from).Equals(NormaliseEntryName(to)))
            ok = DeleteResource(from);
        return ok;
    }

    // State of one CopyEntries run, handed to CopyOne through the untyped argument of Enumerate.
    struct CopyJob {
        IDataArchive* mFrom = nullptr;
        IDataArchive* mTo = nullptr;
        bool mDecompress = false;
        bool mFiles = false; // both are disk archives
        bool mFailed = false;
        // Names that arrived in the target; a move deletes only these, so entries that failed stay
        // in the source.
        std::vector<String> mCopied;
    };

    // Copies one entry during the walk. A failure is only noted in the job, so the remaining
    // entries are still copied.
    static void CopyOne(StringPtr name, void* argument, void*) {
        CopyJob& job = *static_cast<CopyJob*>(argument);
        // The casts hold because mFiles is set only when both kinds are Disk. The files are copied
        // by path, without streams and without passing a stamp on.
        if (job.mFiles) {
            String source = static_cast<DiskArchive*>(job.mFrom)->EntryPath(name);
            String target = static_cast<DiskArchive*>(job.mTo)->EntryPath(name);
            ByteBuffer bytes;
            // An empty path, from an archive that can't place the name, counts as a failed entry.
            if (source.IsEmpty() || target.IsEmpty() || !LoadFile(source, bytes) || !SaveFile(target, bytes.Data(), bytes.Size()))
                job.mFailed = true;
            else
                job.mCopied.push_back(String(name));
            return;
        }
        IDataStream* stream = job.mFrom->OpenStream(name);
        if (stream == nullptr) {
            job.mFailed = true;
            return;
        }
        ByteBuffer bytes;
        bool ok = stream->ReadAll(bytes, job.mDecompress);
        Stamp stamp = stream->GetStamp();
        Tivor::ReleaseStream(stream);
        if (ok && job.mTo->WriteEntry(name, bytes.Data(), bytes.Size(), stamp))
            job.mCopied.push_back(String(name));
        else
            job.mFailed = true;
    }

public:
    // Entries of a chunk archive are decompressed on the way; deletes happen after the walk.
    static bool CopyEntries(IDataArchive* from, IDataArchive* to, bool move, _dword* copied) {
        // False means that at least one entry failed to copy or delete; the others remain copied,
        // as nothing is rolled back.
        CopyJob job;
        job.mFrom = from;
        job.mTo = to;
        job.mDecompress = from->GetKind() == ArchiveKind::Chunk;
        job.mFiles = from->GetKind() == ArchiveKind::Disk && to->GetKind() == ArchiveKind::Disk;
        from->Enumerate(CopyOne, &job, nullptr);
        if (move)
            for (const String& name : job.mCopied)
                if (!from->DeleteEntry(name))
                    job.mFailed = true;
        // The count covers the copied entries, even if the result is false; pass null if it isn't
        // needed.
        if (copied != nullptr)
            *copied = _dword(job.mCopied.size());
        return !job.mFailed;
    }

private:
    // Its lock guards the fields below, and its address is handed to each archive and memory
    // stream created here.
    ArchiveContext mContext;
    OpenHook mOpenHook = nullptr;
    // Owning pointers, oldest first; the search order in Resolve depends on this order.
    std::vector<DataArchive*> mArchives;
    std::vector<Mapping> mMappings;
    std::vector<String> mLoadStack;
};

// Running totals of one merge. mTotal stays 0 unless a progress callback was given.
struct MergeCounts {
    IDataArchive* mSource;
    _dword mMerged = 0;
    _dword mFailed = 0;
    ProgressCallback mProgress = nullptr;
    void* mProgressUser = nullptr;
    _dword mTotal = 0;
};

// Enumerate passes the counts as the argument and the target archive as the user value. An entry
// whose stream can't be opened is passed over and adds to neither count.
void MergeOne(StringPtr name, void* argument, void* userValue) {
    MergeCounts& counts = *static_cast<MergeCounts*>(argument);
    IDataArchive* target = static_cast<IDataArchive*>(userValue);
    IDataStream* stream = counts.mSource->OpenStream(name);
    if (stream == nullptr)
        return;
    ByteBuffer bytes;
    // Compressed entries are stored decompressed in the target.
    if (stream->ReadAll(bytes, true) && target->WriteEntry(name, bytes.Data(), bytes.Size(), stream->GetStamp()))
        ++counts.mMerged;
    else
        ++counts.mFailed;
    // Released only now, because the write above still reads the stream's stamp.
    GetResourceManager()->ReleaseStream(stream);
    if (counts.mProgress != nullptr)
        counts.mProgress(counts.mMerged + counts.mFailed, counts.mTotal, counts.mProgressUser);
}

} // namespace

// Returns the existing manager if there is one, so all callers share it, and deleting it takes it
// away from them all. The constructor itself fills the global pointer.
IResourceManager* CreateResourceManager() {
    if (gResourceManager != nullptr)
        return gResourceManager;
    IResourceManager* manager = new ResourceManager();
    LogTrace(u"[KL] ResourceManager Created");
    return manager;
}

IResourceManager* GetResourceManager() { return gResourceManager; }

// True means that both archives opened and the walk ran, even if entries failed; the failed count
// tells that. If either archive doesn't open, the two counts are left unset.
bool MergeHashArchive(StringPtr source, StringPtr target, StringPtr targetName, _dword* merged, _dword* failed,
                      ProgressCallback progress, void* progressUser) {
    // Has to be noted before the next line, which creates a manager if there is none.
    bool existed = gResourceManager != nullptr;
    IResourceManager* manager = CreateResourceManager();
    bool ok = false;
    IDataArchive* from = manager->OpenHashArchive(u"", source, false, 0, 0);
    if (from != nullptr) {
        IDataArchive* to = manager->OpenHashArchive(targetName, target, true, 0, 0);
        if (to != nullptr) {
            MergeCounts counts{from};
            if (progress != nullptr) {
                counts.mProgress = progress;
                counts.mProgressUser = progressUser;
                // An extra walk without a callback, made just for the total, so it is skipped when
                // nobody watches the progress.
                counts.mTotal = from->Enumerate(nullptr, nullptr, nullptr);
                progress(0, counts.mTotal, progressUser);
            }
            from->Enumerate(MergeOne, &counts, to);
            if (merged != nullptr)
                *merged = counts.mMerged;
            if (failed != nullptr)
                *failed = counts.mFailed;
            ok = true;
            // Both are released here because a manager that existed before would otherwise keep
            // them in its list and search them for resources.
            manager->ReleaseArchive(from);
            manager->ReleaseArchive(to);
        } else {
            manager->ReleaseArchive(from);
        }
    }
    // A manager that someone else created stays theirs.
    if (!existed)
        delete manager;
    return ok;
}

} // namespace Tivor
