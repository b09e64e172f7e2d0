/*
 * Decides whether downloaded bytes may be used, by checking them against a detached Ed25519
 * signature. Each check asks updateKey first and accepts at once when there is no key. With a key,
 * failures count as refusals: a malformed key, a signature that cannot be fetched or read, and one
 * that does not match. The checks differ only in where the bytes and the signature come from,
 * memory, disk or the address, and all end in signatureMatches.
 */
#include "launcher/app/UpdateSignature.h"

#include "Common/ByteBuffer.h"
#include "Common/Log.h"
#include "Common/Signature.h"
#include "Platform/File.h"
#include "Platform/Http.h"
#include "Platform/Thread.h"
#include "launcher/core/Launcher.h"
#include "launcher/update/TransferLimits.h"

#ifndef TIVOR_UPDATE_KEY
#define TIVOR_UPDATE_KEY ""
#endif

namespace Tivor {

namespace {

constexpr _int cSignatureTimeLimit = 3000;

} // namespace

String updateKey() {
    // A key built into the program cannot be taken away by a script.
    static const String cBuiltIn = String(u"" TIVOR_UPDATE_KEY);
    return cBuiltIn.IsEmpty() ? launcher.updateKey : cBuiltIn;
}

bool signaturesRequired() { return !updateKey().IsEmpty(); }

namespace {

// A key that cannot be parsed refuses the download; it is not treated as if no key were set.
bool keyUsable(const String& key, StringPtr what) {
    _byte parsed[cPublicKeyBytes];
    if (ParsePublicKeyText(key, parsed))
        return true;
    LogTrace(u"[MC] Signature key is not 64 hexadecimal digits, %ls refused", what.Str());
    return false;
}

bool signatureMatches(const String& key, StringPtr what, const void* bytes, _dword size, const ByteBuffer& signature) {
    if (!VerifyDetachedSignature(key, bytes, size, signature.Data(), signature.Size())) {
        LogTrace(u"[MC] Signature mismatch %ls", what.Str());
        return false;
    }
    LogTrace(u"[MC] Signature verified %ls", what.Str());
    return true;
}

} // namespace

bool signatureAccepted(StringPtr url, const void* bytes, _dword size, WebContext context, ByteBuffer* verified) {
    // Taken once, so the format test and the verification use the same key.
    String key = updateKey();
    if (key.IsEmpty())
        return true;
    if (!keyUsable(key, url))
        return false;
    String signatureURL = String(url) + u".sig";
    ByteBuffer signature;
    volatile float progress = 0;
    DownloadToMemory(signatureURL, &signature, cSignatureTimeLimit, &progress, 0, -1, context, StringPtr(),
                     cTextAnswerLimit);
    // Progress starts at 0 and only a complete download brings it to 1, so a timeout or a failed
    // request ends here.
    if (AtomicRead(&progress) < 1.0f) {
        LogTrace(u"[MC] Get signature fail %ls", signatureURL.Str());
        return false;
    }
    if (!signatureMatches(key, url, bytes, size, signature))
        return false;
    // Filled only after a match; a refusal, or acceptance without a key, leaves the caller's
    // buffer as it was.
    if (verified != nullptr)
        verified->Attach(signature.Data(), signature.Size(), true);
    return true;
}

bool storedSignatureAccepted(StringPtr path) {
    String key = updateKey();
    if (key.IsEmpty())
        return true;
    if (!keyUsable(key, path))
        return false;
    ByteBuffer bytes, signature;
    if (!LoadFile(path, bytes) || !LoadFile(String(path) + u".sig", signature)) {
        LogTrace(u"[MC] Signature check cannot read %ls or its signature", path.Str());
        return false;
    }
    return signatureMatches(key, path, bytes.Data(), bytes.Size(), signature);
}

bool fileSignatureAccepted(StringPtr url, StringPtr path) {
    // Without a key the file is not even opened, so acceptance here does not show that it is
    // readable.
    if (updateKey().IsEmpty())
        return true;
    ByteBuffer bytes;
    if (!LoadFile(path, bytes)) {
        LogTrace(u"[MC] Signature check cannot read %ls", path.Str());
        return false;
    }
    // The bytes come from disk but the signature is fetched from the address, unlike
    // storedSignatureAccepted, which needs no network.
    return signatureAccepted(url, bytes.Data(), bytes.Size());
}

} // namespace Tivor
