// The loader file: the local file or the verified copy in the cache folder, the download with its
// rotation over the CDN addresses, and the ready check that verifies and writes what arrived.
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

namespace Tivor {

namespace {

constexpr _dword cStallLimitMs = 5000;

bool IsLocalAddress(StringPtr address) {
    return address.StartsWith(u"local:\\\\", false) || address.StartsWith(u"local://", false);
}

// The bytes arrived are the module the page names: unpacked, then compared by digest text.
bool BufferMatchesDigest() {
    if (IsCompressed(loader.buffer.Data(), loader.buffer.Size()) && !Decompress(loader.buffer))
        return false;
    Digest digest = BlockDigest(loader.buffer.Data(), loader.buffer.Size());
    return !loader.loaderDigest.IsEmpty() && DigestText(digest).Equals(loader.loaderDigest, false);
}

// loaderFile without its extension, "-", the thread id as eight hexadecimal digits, ".lod".
String TemporaryLoaderName() {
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

String LoaderDownloadAddress() {
    String address = loader.loaderURL;
    String host = AddressHost(address);
    if (loader.cdnIndex < 1 || loader.cdnIndex > int(loader.cdnList.Number()) || host.IsEmpty())
        return address;
    const String& entry = loader.cdnList[loader.cdnIndex - 1];
    int at = address.Search(host);
    if (entry.IsEmpty() || at < 0)
        return address;
    return String(address.Str(), at) + entry + String(address.Str() + at + host.Length());
}

void StopLoaderDownload() {
    if (loader.download != nullptr) {
        loader.download->Close();
        delete loader.download;
        loader.download = nullptr;
    }
}

void StartLoaderDownload() {
    if (loader.loaderURL.IsEmpty())
        return;
    if (loader.webContext == nullptr) {
        loader.webContext = PrepareWebContext();
        String host = AddressHost(loader.loaderURL);
        if (!host.IsEmpty())
            AddWebHeader(Format(u"Host: %ls", host.Str()), loader.webContext);
    }
    StopLoaderDownload();
    AtomicExchange(&loader.loaderProgress, 0.0f);
    loader.buffer.Reset();
    loader.download =
        DownloadToMemory(LoaderDownloadAddress(), &loader.buffer, 0, &loader.loaderProgress, 0, -1, loader.webContext);
}

void AdvanceLoaderCdn() {
    loader.cdnIndex = (loader.cdnIndex + 1) % (int(loader.cdnList.Number()) + 1);
    loader.stalled = false;
    StartLoaderDownload();
}

bool LoaderStallTimedOut(float progress, _dword now) {
    // A transfer that shows no progress, or stops exactly halfway, counts as stalled.
    if (progress != 0.0f && progress != 0.5f) {
        loader.stalled = false;
        return false;
    }
    if (!loader.stalled) {
        loader.stalled = true;
        loader.stallSince = now;
        return false;
    }
    return now - loader.stallSince > cStallLimitMs;
}

bool LoaderDownloadReady() {
    if (loader.loaderFile.IsEmpty() || loader.download == nullptr)
        return false;
    float progress = AtomicRead(&loader.loaderProgress);
    if (LoaderStallTimedOut(progress, LoaderNow())) {
        AdvanceLoaderCdn();
        return false;
    }
    if (progress != 1.0f)
        return false;
    // The transfer is done; its thread goes before the bytes are touched.
    StopLoaderDownload();
    if (!BufferMatchesDigest()) {
        AdvanceLoaderCdn();
        return false;
    }
    // Something at the name that will not go (a file in use, a folder): a name of its own.
    bool occupied = FileExists(loader.loaderFile) || DirectoryExists(loader.loaderFile);
    if (occupied && !DeleteFile(loader.loaderFile)) {
        loader.loaderFile = TemporaryLoaderName();
        loader.deleteOnUnload = true;
    }
    bool written = ReplaceFileWithBytes(loader.loaderFile, loader.buffer.Data(), loader.buffer.Size());
    loader.buffer.Reset();
    if (!written) {
        LogTrace(u"[MC] Failed to create loader file %ls", loader.loaderFile.Str());
        return false;
    }
    return true;
}

bool LoaderFileReady() {
    if (loader.loaderFile.IsEmpty())
        return false;
    if (IsLocalAddress(loader.loaderURL) && loader.loaderURL.Length() > 8) {
        String local(loader.loaderURL.Str() + 8);
        if (FileExists(local)) {
            AtomicExchange(&loader.loaderProgress, 1.0f);
            loader.loaderFile = local;
            return true;
        }
    }
    if (FileExists(loader.loaderFile)) {
        DecompressFile(loader.loaderFile);
        Digest digest;
        if (TryFileDigest(loader.loaderFile, &digest) && !loader.loaderDigest.IsEmpty() &&
            DigestText(digest).Equals(loader.loaderDigest, false)) {
            AtomicExchange(&loader.loaderProgress, 1.0f);
            return true;
        }
    }
    StartLoaderDownload();
    return false;
}

} // namespace Tivor
