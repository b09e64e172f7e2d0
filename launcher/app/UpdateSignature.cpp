#include "launcher/app/UpdateSignature.h"

#include "Common/ByteBuffer.h"
#include "Common/Log.h"
#include "Common/Signature.h"
#include "Platform/File.h"
#include "Platform/Http.h"
#include "Platform/Thread.h"
#include "launcher/core/Launcher.h"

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

bool signatureAccepted(StringPtr url, const void* bytes, _dword size) {
    String key = updateKey();
    if (key.IsEmpty())
        return true;
    _byte parsed[cPublicKeyBytes];
    if (!ParsePublicKeyText(key, parsed)) {
        LogTrace(u"[MC] Signature key is not 64 hexadecimal digits, %ls refused", url.Str());
        return false;
    }
    String signatureURL = String(url) + u".sig";
    ByteBuffer signature;
    volatile float progress = 0;
    DownloadToMemory(signatureURL, &signature, cSignatureTimeLimit, &progress);
    if (AtomicRead(&progress) < 1.0f) {
        LogTrace(u"[MC] Get signature fail %ls", signatureURL.Str());
        return false;
    }
    if (!VerifyDetachedSignature(key, bytes, size, signature.Data(), signature.Size())) {
        LogTrace(u"[MC] Signature mismatch %ls", url.Str());
        return false;
    }
    LogTrace(u"[MC] Signature verified %ls", url.Str());
    return true;
}

bool fileSignatureAccepted(StringPtr url, StringPtr path) {
    if (updateKey().IsEmpty())
        return true;
    ByteBuffer bytes;
    if (!LoadFile(path, bytes)) {
        LogTrace(u"[MC] Signature check cannot read %ls", path.Str());
        return false;
    }
    return signatureAccepted(url, bytes.Data(), bytes.Size());
}

} // namespace Tivor
