// Web contexts and HTTP transfers over libcurl's easy interface.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"

namespace Tivor {

class Thread;

// A libcurl easy handle with the layer's context record attached (connections, extra headers and
// learned redirects are reused by every transfer that runs on it).
using WebContext = void*;

// Most redirect targets remembered for one requested URL.
inline constexpr _dword cMaxRedirectTargets = 8;

// The progress value of a transfer that ended for good without a body: it passed its size bound,
// or its address or a redirect named another scheme than http or https. Nothing of it is kept and
// a background transfer does not try again.
inline constexpr float cTransferRefused = -1.0f;

// Called with each received piece: data, byte count, bytes received so far in this attempt, and
// the caller's two user words.
using WebPieceCallback = void (*)(const void* data, _dword bytes, _dword received, void* user1, void* user2);

// Null when libcurl cannot make a handle.
WebContext PrepareWebContext();
void FinishWebContext(WebContext handle);
// Adds one header line ("Name: value") to every later transfer on the handle.
void AddWebHeader(StringPtr line, WebContext handle);
// A stop request on the thread aborts transfers on the handle that have no abort source of their own.
void SetWebAbortSource(WebContext handle, Thread* thread);

// Time limit 0: the transfer runs on a new Thread that retries every second until it succeeds or is
// stopped; the Thread is returned and the caller closes and deletes it. Any other time limit (-1 =
// none): one attempt runs now and null is returned. Progress (optional) is set to 0 first, rises
// towards 0.9999 while bytes arrive, and becomes 1.0 after success or 0 after an HTTP error status.
// Range end is exclusive, -1 = to the end. A null handle gives each download a handle of its own.
// Only http and https are spoken, redirects included. sizeLimit (0 = none) bounds the whole body:
// a body that passes it ends the transfer with the progress cTransferRefused.
Thread* DownloadToMemory(StringPtr url, ByteBuffer* target, _int timeLimit, volatile float* progress,
                         _int rangeStart = 0, _int rangeEnd = -1, WebContext handle = nullptr,
                         StringPtr cookie = StringPtr(), _qword sizeLimit = 0);
Thread* DownloadWithCallback(StringPtr url, WebPieceCallback callback, void* user1, void* user2, _int timeLimit,
                             volatile float* progress, _int rangeStart = 0, _int rangeEnd = -1,
                             WebContext handle = nullptr, StringPtr cookie = StringPtr(), _qword sizeLimit = 0);

// Inspection of a context record, for diagnostics and tests: the redirect targets learned for a
// requested URL (0 when none or no record) and the one at index.
_dword WebRedirectCount(WebContext handle, StringPtr url);
String WebRedirectTarget(WebContext handle, StringPtr url, _dword index);

} // namespace Tivor
