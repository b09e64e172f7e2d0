// The operator's signature over downloaded programs. Without a key every download is accepted as
// before; with one, a download is accepted only when the detached Ed25519 signature published at
// its address + ".sig" verifies over its bytes. The self-update uses it for the new launcher, the
// game loader for the module it downloads, keeps in its cache, and the libraries beside it.
#pragma once

#include "Common/String.h"
#include "Platform/Http.h"

namespace Tivor {

class ByteBuffer;

// The key compiled into the program when there is one, else the script's updateKey.
String updateKey();
// True when a key is set: downloaded programs and game modules must then be signed with it.
bool signaturesRequired();
// True when no key is set, or when the signature at url + ".sig" (3 s limit, through the context
// when given) verifies over the bytes; the verified signature is handed back when asked for.
// Refusals are logged with the address.
bool signatureAccepted(StringPtr url, const void* bytes, _dword size, WebContext context = nullptr,
                       ByteBuffer* verified = nullptr);
// True when no key is set, or when the signature stored beside the file (path + ".sig") verifies
// over its bytes.
bool storedSignatureAccepted(StringPtr path);
// The same for a file's bytes.
bool fileSignatureAccepted(StringPtr url, StringPtr path);

} // namespace Tivor
