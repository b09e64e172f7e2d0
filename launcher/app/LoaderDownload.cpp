// The loader file: the local file or the verified copy in the cache folder, the download with its
// rotation over the CDN addresses, and the ready check that verifies and writes what arrived.
#include "launcher/app/LoaderDownload.h"
#include "launcher/app/LoaderState.h"

#include "Common/Compression.h"
#include "Common/Digest.h"
#include "Common/Log.h"
#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Platform/FileContent.h"
#include "Platform/FileReplace.h"
#include "Platform/SystemInfo.h"
#include "Platform/Thread.h"
#include "launcher/app/WriteFailureNotice.h"
#include "launcher/update/DownloadSlot.h"

#include <cstring>
#include <utility>

namespace Tivor {

namespace {

constexpr _dword cPiece = 65536;

// The block digest of bytes that arrive in pieces of any size, kept one 64 KiB block behind so that
// the last block is known to be the last.
class PieceDigest {
public:
    PieceDigest() : mChunk(new _byte[cPiece]), mPending(new _byte[cPiece]) {}
    PieceDigest(const PieceDigest&) = delete;
    PieceDigest& operator=(const PieceDigest&) = delete;
    ~PieceDigest() {
        delete[] mChunk;
        delete[] mPending;
    }
    void Add(const _byte* bytes, _dword count) {
        mCount += count;
        while (count > 0) {
            _dword take = count < cPiece - mFill ? count : cPiece - mFill;
            std::memcpy(mChunk + mFill, bytes, take);
            mFill += take;
            bytes += take;
            count -= take;
            if (mFill == cPiece) {
                if (mHavePending)
                    mState = BlockDigestContinue(mState, mPending, cPiece, 0);
                std::swap(mChunk, mPending);
                mHavePending = true;
                mFill = 0;
            }
        }
    }
    Digest Finish() {
        if (mHavePending && mFill > 0)
            mState = BlockDigestContinue(mState, mPending, cPiece, 0);
        if (mFill > 0)
            return BlockDigestContinue(mState, mChunk, mFill, mCount);
        if (mHavePending)
            return BlockDigestContinue(mState, mPending, cPiece, mCount);
        return BlockDigest(mChunk, 0);
    }

private:
    _byte* mChunk;
    _byte* mPending;
    _dword mFill = 0;
    bool mHavePending = false;
    _qword mCount = 0;
    Digest mState{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u}; // the MD5 start words
};

struct Unpacking {
    ByteBuffer* source;
    _dword offset;
    PieceDigest digest;
    PartialFile* file;
    bool writeFailed;
};

bool ReadPacked(void* context, void* buffer, _dword* bytes) {
    Unpacking* u = static_cast<Unpacking*>(context);
    _dword left = u->source->Size() - u->offset;
    _dword take = *bytes < left ? *bytes : left;
    std::memcpy(buffer, u->source->Data() + u->offset, take);
    u->offset += take;
    *bytes = take;
    return true;
}

bool WriteUnpacked(void* context, void* buffer, _dword* bytes) {
    Unpacking* u = static_cast<Unpacking*>(context);
    u->digest.Add(static_cast<const _byte*>(buffer), *bytes);
    if (!u->file->Write(buffer, *bytes))
        u->writeFailed = true;
    return !u->writeFailed;
}

enum class Arrival { Verified, Mismatch, WriteFailed };

// The bytes that arrived, unpacked into a partial file beside loaderFile while their digest is
// taken in the same pass; only a match leaves the partial file for the caller to commit.
Arrival UnpackAndVerify(LoaderState& loader, PartialFile& file) {
    if (!file.Open(loader.loaderFile))
        return Arrival::WriteFailed;
    Unpacking u{&loader.buffer, 0, PieceDigest(), &file, false};
    Digest digest;
    bool complete;
    if (IsCompressed(loader.buffer.Data(), loader.buffer.Size())) {
        complete = DecompressStream(ReadPacked, &u, WriteUnpacked, &u);
        digest = u.digest.Finish();
    } else {
        digest = BlockDigest(loader.buffer.Data(), loader.buffer.Size());
        complete = file.Write(loader.buffer.Data(), loader.buffer.Size());
        u.writeFailed = !complete;
    }
    loader.buffer.Reset();
    if (u.writeFailed)
        return Arrival::WriteFailed;
    if (!complete || loader.source.digest.IsEmpty() || !DigestText(digest).Equals(loader.source.digest, false))
        return Arrival::Mismatch;
    return Arrival::Verified;
}

// loaderFile without its extension, "-", the thread id as eight hexadecimal digits, ".lod".
String TemporaryLoaderName(const LoaderState& loader) {
    return RemoveExtension(loader.loaderFile) + Format(u"-%.8x.lod", ThreadId());
}

} // namespace

String AddressHost(StringPtr address) {
    Array<String> parts;
    Split(address, parts, u"/", u" \t");
    for (const String& part : parts)
        if (!part.IsEmpty() && !part.StartsWith(u"http"))
            return part;
    return String();
}

String LoaderDownloadAddress(const LoaderState& loader) {
    String address = loader.source.address;
    String host = AddressHost(address);
    if (loader.cdnIndex < 1 || loader.cdnIndex > int(loader.cdnList.Number()) || host.IsEmpty())
        return address;
    const String& entry = loader.cdnList[loader.cdnIndex - 1];
    int at = address.Search(host);
    if (entry.IsEmpty() || at < 0)
        return address;
    return String(address.Str(), at) + entry + String(address.Str() + at + host.Length());
}

void StopLoaderDownload(LoaderState& loader) {
    if (loader.download != nullptr) {
        loader.download->Close();
        delete loader.download;
        loader.download = nullptr;
    }
}

void StartLoaderDownload(LoaderState& loader) {
    if (loader.source.address.IsEmpty())
        return;
    if (loader.webContext == nullptr) {
        loader.webContext = PrepareWebContext();
        String host = AddressHost(loader.source.address);
        if (!host.IsEmpty())
            AddWebHeader(Format(u"Host: %ls", host.Str()), loader.webContext);
    }
    StopLoaderDownload(loader);
    AtomicExchange(&loader.loaderProgress, 0.0f);
    loader.buffer.Reset();
    loader.download =
        DownloadToMemory(LoaderDownloadAddress(loader), &loader.buffer, 0, &loader.loaderProgress, 0, -1, loader.webContext);
}

void AdvanceLoaderCdn(LoaderState& loader) {
    loader.cdnIndex = (loader.cdnIndex + 1) % (int(loader.cdnList.Number()) + 1);
    loader.stall.Reset();
    StartLoaderDownload(loader);
}

// A server that stops sending at 37 % would otherwise hold the download on that address for good.
bool LoaderStallTimedOut(LoaderState& loader, float progress, _dword now) {
    return loader.stall.StoodStill(progress, now);
}

bool LoaderDownloadReady(LoaderState& loader) {
    if (loader.loaderFile.IsEmpty() || loader.download == nullptr)
        return false;
    float progress = AtomicRead(&loader.loaderProgress);
    if (LoaderStallTimedOut(loader, progress, LoaderNow())) {
        AdvanceLoaderCdn(loader);
        return false;
    }
    if (progress != 1.0f)
        return false;
    // The transfer is done; its thread goes before the bytes are touched.
    StopLoaderDownload(loader);
    PartialFile file;
    Arrival arrival = UnpackAndVerify(loader, file);
    int error = LastSystemError();
    if (arrival == Arrival::Mismatch) {
        file.Discard();
        AdvanceLoaderCdn(loader);
        return false;
    }
    // Something at the name that will not go (a file in use, a folder): a name of its own.
    bool occupied = FileExists(loader.loaderFile) || DirectoryExists(loader.loaderFile);
    if (arrival == Arrival::Verified && occupied && !DeleteFile(loader.loaderFile)) {
        loader.loaderFile = TemporaryLoaderName(loader);
        loader.deleteOnUnload = true;
    }
    if (arrival == Arrival::Verified && !file.Commit(loader.loaderFile)) {
        arrival = Arrival::WriteFailed;
        error = LastSystemError();
    }
    if (arrival == Arrival::WriteFailed) {
        LogTrace(u"[MC] Failed to create loader file %ls", loader.loaderFile.Str());
        // The player learns what failed and where; a refresh starts over.
        tellWriteFailure(loader.loaderFile, error);
        return false;
    }
    return true;
}

bool LoaderFileReady(LoaderState& loader) {
    if (loader.loaderFile.IsEmpty())
        return false;
    if (loader.source.IsLocal() && FileExists(loader.source.localPath)) {
        AtomicExchange(&loader.loaderProgress, 1.0f);
        loader.loaderFile = loader.source.localPath;
        return true;
    }
    if (FileExists(loader.loaderFile)) {
        DecompressFile(loader.loaderFile);
        Digest digest;
        if (TryFileDigest(loader.loaderFile, &digest) && !loader.source.digest.IsEmpty() &&
            DigestText(digest).Equals(loader.source.digest, false)) {
            AtomicExchange(&loader.loaderProgress, 1.0f);
            return true;
        }
    }
    StartLoaderDownload(loader);
    return false;
}

} // namespace Tivor
