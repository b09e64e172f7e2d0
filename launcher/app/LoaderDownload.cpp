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
#include "launcher/app/UpdateSignature.h"
#include "launcher/app/WriteFailureNotice.h"
#include "launcher/update/DownloadSlot.h"
#include "launcher/update/TransferLimits.h"

#include <cstring>
#include <utility>

namespace Tivor {

namespace {

constexpr _dword cPiece = 65536;

_qword moduleLimit(const LoaderState& loader) {
    return loader.sizeLimit != 0 ? loader.sizeLimit : moduleDownloadLimit(0);
}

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
    _qword written;
    _qword limit;
    bool tooLarge;
    ByteBuffer* plain; // receives the unpacked bytes too when a signature is to be checked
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

// Copies unpacked bytes to their place in plain, which has room for what the header announced and
// grows by doubling when a header announced less.
bool KeepPlain(ByteBuffer& plain, _qword at, const void* bytes, _dword count) {
    if (at + count > plain.Size()) {
        _qword room = plain.Size() * 2 > at + count ? plain.Size() * 2 : at + count;
        if (room > 0xFFFFFFFFull || !plain.Resize(_dword(room)))
            return false;
    }
    std::memcpy(plain.Data() + at, bytes, count);
    return true;
}

bool WriteUnpacked(void* context, void* buffer, _dword* bytes) {
    Unpacking* u = static_cast<Unpacking*>(context);
    // A header may announce gigabytes: the module's bound holds for what it unpacks to as well.
    u->written += *bytes;
    if (u->written > u->limit) {
        u->tooLarge = true;
        return false;
    }
    u->digest.Add(static_cast<const _byte*>(buffer), *bytes);
    if (u->plain != nullptr && !KeepPlain(*u->plain, u->written - *bytes, buffer, *bytes))
        u->writeFailed = true;
    if (!u->file->Write(buffer, *bytes))
        u->writeFailed = true;
    return !u->writeFailed;
}

enum class Arrival { Verified, Mismatch, WriteFailed };

// The bytes that arrived, unpacked into a partial file beside loaderFile while their digest is
// taken in the same pass; only a match leaves the partial file for the caller to commit. The
// module's bytes stay in loader.buffer, or in plain when they came packed (plain null: dropped).
Arrival UnpackAndVerify(LoaderState& loader, PartialFile& file, ByteBuffer* plain) {
    if (!file.Open(loader.loaderFile))
        return Arrival::WriteFailed;
    Unpacking u{&loader.buffer, 0, PieceDigest(), &file, false, 0, moduleLimit(loader), false, plain};
    Digest digest;
    bool complete;
    if (IsCompressed(loader.buffer.Data(), loader.buffer.Size())) {
        if (plain != nullptr) {
            _qword announced = UnpackedSize(loader.buffer.Data(), loader.buffer.Size());
            plain->Resize(_dword(announced < u.limit ? announced : u.limit));
        }
        complete = DecompressStream(ReadPacked, &u, WriteUnpacked, &u);
        digest = u.digest.Finish();
        loader.buffer.Reset();
        if (plain != nullptr && !u.tooLarge && !u.writeFailed)
            plain->Resize(_dword(u.written));
    } else {
        digest = BlockDigest(loader.buffer.Data(), loader.buffer.Size());
        complete = file.Write(loader.buffer.Data(), loader.buffer.Size());
        u.writeFailed = !complete;
    }
    if (u.tooLarge) {
        LogTrace(u"[MC] Loader file unpacks to more than %llu bytes, refused", (unsigned long long)u.limit);
        return Arrival::Mismatch;
    }
    if (u.writeFailed)
        return Arrival::WriteFailed;
    if (!complete || loader.source.digest.IsEmpty() || !DigestText(digest).Equals(loader.source.digest, false))
        return Arrival::Mismatch;
    return Arrival::Verified;
}

// With the operator's key the verified bytes must also carry the signature published beside the
// address they came from; it is kept beside the file so that the cached module stays covered.
bool SignatureArrived(LoaderState& loader, const ByteBuffer& module, ByteBuffer& signature) {
    if (!signaturesRequired())
        return true;
    return signatureAccepted(LoaderDownloadAddress(loader), module.Data(), module.Size(), loader.webContext,
                             &signature);
}

String SignaturePath(StringPtr file) { return String(file) + u".sig"; }

// The file's bytes have the source's digest and, for a downloaded module under the operator's
// key, the signature stored beside it verifies.
bool FileTrusted(const LoaderState& loader, StringPtr path) {
    Digest digest;
    if (loader.source.digest.IsEmpty() || !TryFileDigest(path, &digest) ||
        !DigestText(digest).Equals(loader.source.digest, false))
        return false;
    return loader.source.IsLocal() || storedSignatureAccepted(path);
}

// loaderFile without its extension, "-", the thread id as eight hexadecimal digits, ".lod".
String TemporaryLoaderName(const LoaderState& loader) {
    return RemoveExtension(loader.loaderFile) + Format(u"-%.8x.lod", ThreadId());
}

} // namespace

_qword moduleDownloadLimit(int announcedMb) {
    int mb = announcedMb > 0 && announcedMb < cModuleCeilingMb ? announcedMb : cModuleCeilingMb;
    return _qword(mb) * cMegabyte;
}

bool LoaderFileTrusted(const LoaderState& loader) {
    if (loader.loaderFile.IsEmpty() || !FileTrusted(loader, loader.loaderFile)) {
        LogTrace(u"[MC] Loader file %ls does not match its digest or signature, not loaded", loader.loaderFile.Str());
        return false;
    }
    return true;
}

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
    loader.download = DownloadToMemory(LoaderDownloadAddress(loader), &loader.buffer, 0, &loader.loaderProgress, 0, -1,
                                       loader.webContext, StringPtr(), moduleLimit(loader));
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
    // Too large or led elsewhere: this address will not give the module.
    if (progress == cTransferRefused) {
        LogTrace(u"[MC] Loader download refused %ls", LoaderDownloadAddress(loader).Str());
        AdvanceLoaderCdn(loader);
        return false;
    }
    if (LoaderStallTimedOut(loader, progress, LoaderNow())) {
        AdvanceLoaderCdn(loader);
        return false;
    }
    if (progress != 1.0f)
        return false;
    // The transfer is done; its thread goes before the bytes are touched.
    StopLoaderDownload(loader);
    PartialFile file;
    ByteBuffer plain, signature;
    Arrival arrival = UnpackAndVerify(loader, file, signaturesRequired() ? &plain : nullptr);
    int error = LastSystemError();
    if (arrival == Arrival::Verified &&
        !SignatureArrived(loader, plain.Size() != 0 ? plain : loader.buffer, signature))
        arrival = Arrival::Mismatch;
    loader.buffer.Reset();
    plain.Reset();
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
    // A signature of an earlier module must not stand beside this one.
    String signaturePath = SignaturePath(loader.loaderFile);
    DeleteFile(signaturePath);
    if (signature.Size() != 0 && !SaveFile(signaturePath, signature)) {
        LogTrace(u"[MC] Failed to create loader file %ls", signaturePath.Str());
        tellWriteFailure(signaturePath, LastSystemError());
        return false;
    }
    return true;
}

bool LoaderFileReady(LoaderState& loader) {
    if (loader.loaderFile.IsEmpty())
        return false;
    if (loader.source.IsLocal() && FileExists(loader.source.localPath)) {
        // The carried loader as it was written, or nothing: there is nothing to download instead.
        if (!FileTrusted(loader, loader.source.localPath)) {
            LogTrace(u"[MC] Local loader %ls does not match its digest, not loaded", loader.source.localPath.Str());
            return false;
        }
        AtomicExchange(&loader.loaderProgress, 1.0f);
        loader.loaderFile = loader.source.localPath;
        return true;
    }
    if (FileExists(loader.loaderFile)) {
        DecompressFile(loader.loaderFile);
        if (FileTrusted(loader, loader.loaderFile)) {
            AtomicExchange(&loader.loaderProgress, 1.0f);
            return true;
        }
    }
    StartLoaderDownload(loader);
    return false;
}

} // namespace Tivor
