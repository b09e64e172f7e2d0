/*
 * Downloads http and https resources through libcurl into a ByteBuffer or to a callback. The two
 * download functions fill a DownloadRequest for StartDownload, which runs one attempt in the
 * calling thread or, for a time limit of 0, starts a thread that repeats RunAttempt until success,
 * refusal or a stop request. During an attempt libcurl calls PieceWriter with the data and
 * ProgressHook for progress and aborts. Memory downloads keep the bytes of a broken attempt, so
 * the next one asks only for the rest. A context handle can serve several downloads; the
 * WebContextRecord attached to it holds headers, learned redirects and the abort source.
 */
#include "Platform/Http.h"

#include "Common/Array.h"
#include "Common/Link.h"
#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Common/StringFormatter.h"
#include "Platform/SystemInfo.h"
#include "Platform/Thread.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace Tivor {

namespace {

// URLs, cookies and header lines go to libcurl as UTF-8 of at most this many bytes.
constexpr _dword cUtf8Limit = 1024;

// One requested address with the targets it led to, in the order they were learned; the last one
// is used for the next transfer.
struct WebRedirect : LinkNode<WebRedirect> {
    String url;
    Array<String> targets;
};

// Hangs on a curl handle as its CURLOPT_PRIVATE pointer and is freed by FinishWebContext.
struct WebContextRecord {
    Link<WebRedirect> redirects;
    curl_slist* headers = nullptr;
    // Set once the list has been given to the handle, so that AddWebHeader knows whether the
    // handle must hear of a new list head.
    _dword headersInstalled = 0;
    Thread* abortSource = nullptr;
};

// Received bytes of a memory download, gathered in growing blocks until the attempt ends.
struct Piece {
    // Released through FreePieceData, which picks the way to free it from the capacity; the two
    // must stay together.
    _byte* data = nullptr;
    _dword size = 0;
    _dword capacity = 0;
};

// The state of one download across all its attempts. With a target set, the callback is not used.
struct DownloadRequest {
    String url;
    ByteBuffer* target = nullptr;
    String cookie;
    WebPieceCallback callback = nullptr;
    void* user1 = nullptr;
    void* user2 = nullptr;
    Thread* abortSource = nullptr;
    // Milliseconds. 0 means a background thread that retries, -1 a single attempt in the calling
    // thread without a limit.
    _int timeLimit = -1;
    // Runs from 0 to 0.9999 during the transfer; 1 is written only on success and cTransferRefused
    // on refusal.
    volatile float* progress = nullptr;
    // What earlier attempts left in the target; it shifts the start of the next request.
    // bytesReceived counts the current attempt alone.
    _dword bytesPresent = 0;
    _dword bytesReceived = 0;
    _int rangeStart = 0;
    // Exclusive end of the range; -1 means up to the end of the resource.
    _int rangeEnd = -1;
    // The caller's handle, or null, in which case each attempt makes its own; the handle field
    // below is the one actually in use.
    CURL* context = nullptr;
    Array<Piece> pieces;
    // When the server announces the length, a memory download writes straight into the target's
    // tail: bytes beyond direct start (the target's size before the attempt) are this attempt's.
    bool direct = false;
    _dword directStart = 0;
    _dword directUsed = 0;
    CURL* handle = nullptr;
    // Whole body bound (0 = none); refused: the transfer ended for good, its body discarded.
    _qword sizeLimit = 0;
    bool refused = false;
};

// Only these schemes are spoken, on the first request and after every redirect: a server must not
// lead a download to a local file or any other protocol libcurl knows.
bool IsWebScheme(StringPtr url) { return url.StartsWith(u"http://", false) || url.StartsWith(u"https://", false); }

// The string options exist from libcurl 7.85.0 on; older ones take the bit masks.
void LimitProtocols(CURL* handle) {
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
}

void InitializeCurl() {
    static std::once_flag once;
    // Several threads may prepare their first context at the same time; call_once lets one
    // initialize while the others wait.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Null when the handle is null or has no record, so callers must test the result.
WebContextRecord* RecordOf(CURL* handle) {
    char* record = nullptr;
    if (handle == nullptr || curl_easy_getinfo(handle, CURLINFO_PRIVATE, &record) != CURLE_OK)
        return nullptr;
    return reinterpret_cast<WebContextRecord*>(record);
}

WebRedirect* FindRedirect(WebContextRecord* record, StringPtr url) {
    for (auto it = record->redirects.GetHeadIterator(); it.Valid(); ++it)
        if (it->url.Equals(url))
            return it.Get();
    return nullptr;
}

void FreeRecord(WebContextRecord* record) {
    if (record == nullptr)
        return;
    for (auto it = record->redirects.GetHeadIterator(); it.Valid(); ++it) {
        WebRedirect* node = it.Get();
        record->redirects.Remove(node);
        delete node;
    }
    curl_slist_free_all(record->headers);
    delete record;
}

void Utf8Limited(StringPtr text, char (&buffer)[cUtf8Limit]) { WideToUtf8(text.Str(), -1, buffer, cUtf8Limit); }

// Large blocks are mapped on their own, so that a body that is discarded (past its bound, an error
// page) gives its memory back at once instead of raising the heap for the next attempt.
constexpr _dword cMappedPiece = 1024 * 1024;

// Returns null when memory runs out. The same capacity must reach FreePieceData, as it decides
// between delete[] and munmap.
_byte* NewPieceData(_dword capacity) {
    if (capacity < cMappedPiece)
        return new (std::nothrow) _byte[capacity];
    void* data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data != MAP_FAILED ? static_cast<_byte*>(data) : nullptr;
}

void FreePieceData(const Piece& piece) {
    if (piece.capacity < cMappedPiece)
        delete[] piece.data;
    else if (piece.data != nullptr)
        munmap(piece.data, piece.capacity);
}

// Drops the body of the current attempt. A direct download is cut back to directStart, so the
// bytes of earlier attempts survive. A second call finds nothing to do.
void FreePieces(DownloadRequest* request) {
    for (Piece& piece : request->pieces)
        FreePieceData(piece);
    request->pieces.Clear(true);
    if (request->direct && request->target != nullptr)
        request->target->Resize(request->directStart);
    request->direct = false;
    request->directUsed = 0;
}

// Grows the target by the pieces, in order after what earlier attempts delivered.
void MergePieces(DownloadRequest* request) {
    ByteBuffer* target = request->target;
    if (target == nullptr)
        return;
    if (request->direct) {
        // Keep what arrived of the announced length (the rest of the room goes).
        _dword kept = request->directStart + request->directUsed;
        // Example: start 100 and an announced 50 make the size 150; if 30 bytes arrived, the
        // target shrinks to 130.
        if (target->Size() != kept)
            target->Resize(kept);
        // Must be cleared before FreePieces below, which would otherwise cut the target back to
        // directStart and lose the bytes just kept.
        request->direct = false;
        request->directUsed = 0;
    }
    _qword total = 0;
    for (const Piece& piece : request->pieces)
        total += piece.size;
    _dword old = target->Size();
    // If the sum does not fit 32 bits or the resize fails, the pieces are dropped and the target
    // keeps its old size.
    if (total > 0 && total <= 0xFFFFFFFFull - old && target->Resize(old + _dword(total))) {
        _byte* at = target->Data() + old;
        for (const Piece& piece : request->pieces) {
            std::memcpy(at, piece.data, piece.size);
            at += piece.size;
        }
    }
    FreePieces(request);
    // Taken from the real size, so the next attempt resumes exactly after what is stored.
    request->bytesPresent = target->Size();
}

// Faulting in a large body page by page costs more than receiving it; large pages cut that down.
void PreferLargePages(void* data, size_t size) {
    const uintptr_t page = 2u << 20;
    if (size < 2 * page)
        return;
    // The start is rounded up and the end down, so only whole 2 MiB pages inside the block are
    // named. A block at 3 MiB of 6 MiB gives 4 to 8 MiB, two pages. The call is a hint, so its
    // result is ignored.
    uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Called by libcurl for each block of the body. Any result other than the number of bytes offered
// ends the transfer with a write error.
size_t PieceWriter(char* data, size_t size, size_t count, void* user) {
    DownloadRequest* request = static_cast<DownloadRequest*>(user);
    size_t bytes = size * count;
    // Covers bodies whose length was not announced. With a limit of 100, 60 present and 30
    // received, a block of 11 makes 101 and is refused; one of 10 still passes.
    if (request->sizeLimit != 0 &&
        _qword(request->bytesPresent) + request->bytesReceived + bytes > request->sizeLimit) {
        request->refused = true;
        return 0; // libcurl ends the attempt
    }
    if (request->target != nullptr) {
        size_t done = 0;
        // True only for the first block of an attempt, when the length is known and nothing has
        // been stored yet.
        if (request->bytesReceived == 0 && request->pieces.Number() == 0 && !request->direct) {
            // Stays negative when the server gave no length; the bytes then go to pieces.
            curl_off_t length = -1;
            curl_easy_getinfo(request->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            _dword start = request->target->Size();
            // Announced lengths beyond 1 GiB are not trusted with one block.
            if (length > 0 && length <= (curl_off_t(1) << 30) && _qword(length) <= 0xFFFFFFFFull - start &&
                request->target->Resize(start + _dword(length))) {
                request->direct = true;
                request->directStart = start;
                request->directUsed = 0;
                PreferLargePages(request->target->Data(), request->target->Size());
            }
        }
        if (request->direct) {
            // What exceeds the announced length does not fit the reserved tail and goes on into
            // pieces.
            _dword room = request->target->Size() - request->directStart - request->directUsed;
            done = bytes < room ? bytes : room;
            std::memcpy(request->target->Data() + request->directStart + request->directUsed, data, done);
            request->directUsed += _dword(done);
        }
        request->bytesReceived += _dword(bytes);
        // Blocks grow with the download so that a large body costs few allocations.
        while (done < bytes) {
            Piece* last = request->pieces.Number() ? &request->pieces.Last() : nullptr;
            if (last == nullptr || last->size == last->capacity) {
                // Capacities run 64 KiB, 128 KiB and so on up to 8 MiB, where they stay. From 1
                // MiB on the blocks are mapped.
                _dword capacity = last ? last->capacity * 2 : 64 * 1024;
                if (capacity > 8 * 1024 * 1024)
                    capacity = 8 * 1024 * 1024;
                Piece piece;
                piece.data = NewPieceData(capacity);
                if (piece.data == nullptr)
                    return 0; // out of memory: libcurl fails the attempt
                piece.capacity = capacity;
                request->pieces.Append(piece);
                // Fetched again because Append may move the array's elements.
                last = &request->pieces.Last();
            }
            size_t room = last->capacity - last->size;
            size_t take = bytes - done < room ? bytes - done : room;
            std::memcpy(last->data + last->size, data + done, take);
            last->size += _dword(take);
            done += take;
        }
    } else if (request->callback != nullptr) {
        // The third argument is the offset within this attempt, without rangeStart. After a
        // failure the next attempt starts over, so a callback can receive the same offsets again.
        request->callback(data, _dword(bytes), request->bytesReceived, request->user1, request->user2);
        request->bytesReceived += _dword(bytes);
    }
    return bytes;
}

int ProgressHook(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t) {
    DownloadRequest* request = static_cast<DownloadRequest*>(user);
    // libcurl reports a total of 0 while the length is unknown; progress then stays as it is.
    if (downloadTotal != 0 && request->progress != nullptr) {
        // libcurl counts this attempt only, so the bytes already present are added on both sides:
        // 50 present and 25 of 50 received give 75 / 100.
        float fraction = float(request->bytesPresent + downloadNow) / float(downloadTotal + request->bytesPresent);
        // Held below 1, so that a reader can take 1 as finished.
        if (fraction > 0.9999f)
            fraction = 0.9999f;
        AtomicExchange(request->progress, fraction);
    }
    if (request->abortSource != nullptr && request->abortSource->IsStopRequested()) {
        LogTrace(u"[WS] Web download aborted at thread %d", int(request->abortSource->Id()));
        // A nonzero result makes libcurl abort the transfer.
        return 1;
    }
    return 0;
}

String AddressText(CURL* handle, CURLINFO ipInfo, CURLINFO portInfo) {
    char* ip = nullptr;
    long port = 0;
    if (curl_easy_getinfo(handle, ipInfo, &ip) != CURLE_OK || ip == nullptr || ip[0] == 0 ||
        curl_easy_getinfo(handle, portInfo, &port) != CURLE_OK)
        return String(u"NA");
    return Format(u"%ls:%d", Utf8ToString(ip).Str(), int(port));
}

// Learns a 301/302/303 target; true when the attempt should be repeated. A target of another
// scheme refuses the transfer.
bool HandleRedirect(DownloadRequest* request, CURL* handle, StringPtr usedUrl) {
    char* location = nullptr;
    // With automatic following left off, libcurl gives here the absolute address it would have
    // gone to. The string belongs to the handle, so it is copied before further use.
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr ||
        location[0] == 0)
        return false;
    if (!IsWebScheme(Utf8ToString(location))) {
        request->refused = true;
        LogFailure(u"[WS] Web download refused : %ls redirects to another scheme", usedUrl.Str());
        return false;
    }

    WebContextRecord* record = RecordOf(handle);
    if (record == nullptr) {
        record = new (std::nothrow) WebContextRecord;
        if (record == nullptr)
            return false;
        curl_easy_setopt(handle, CURLOPT_PRIVATE, record);
    }

    String target = Utf8ToString(location);
    // Filed under the address first asked for, not the one just used: a chain from A to B to C is
    // stored as A with targets B and C, and the next round goes straight to C.
    WebRedirect* entry = FindRedirect(record, request->url);
    if (entry != nullptr) {
        // Bounds a redirect loop: once the list is full, no further repeat is asked for.
        if (entry->targets.Number() >= cMaxRedirectTargets)
            return false;
        entry->targets.Append(target);
    } else {
        entry = new (std::nothrow) WebRedirect;
        if (entry == nullptr)
            return false;
        entry->url = request->url;
        entry->targets.Append(target);
        record->redirects.InsertTail(entry);
    }

    // The redirect's own body is not the resource, and bytes of an earlier attempt may belong to
    // another resource than the new target: start over.
    FreePieces(request);
    if (request->target != nullptr) {
        request->target->Reset();
        request->bytesPresent = 0;
    }

    if (!usedUrl.Equals(request->url))
        LogTrace(u"[WS] Web download redirect : %ls -> %ls", request->url.Str(), target.Str());
    return true;
}

// Performs one attempt, following redirects by going round the loop again. True means that the
// transfer ended without error and the status was not in 400 to 599.
bool RunAttempt(DownloadRequest* request) {
    CURL* handle = static_cast<CURL*>(request->context);
    // Set only for a handle made here, which is also finished here; a caller's handle stays open
    // and keeps its connection and its redirects.
    CURL* ownHandle = nullptr;
    if (handle == nullptr) {
        ownHandle = handle = static_cast<CURL*>(PrepareWebContext());
        if (handle == nullptr)
            return false;
    }

    bool performed = false;
    long status = 0;
    String usedUrl;
    for (;;) {
        usedUrl = request->url;
        WebContextRecord* record = RecordOf(handle);
        if (record != nullptr) {
            // Once per handle is enough: later headers are appended to the same list, which the
            // handle already points to.
            if (!record->headersInstalled) {
                curl_easy_setopt(handle, CURLOPT_HTTPHEADER, record->headers);
                record->headersInstalled = 1;
            }
            WebRedirect* entry = FindRedirect(record, request->url);
            if (entry != nullptr && entry->targets.Number() > 0)
                usedUrl = entry->targets.Last();
            // A background download has already set its own thread here, and that takes precedence
            // over the context's.
            if (request->abortSource == nullptr)
                request->abortSource = record->abortSource;
        }

        char text[cUtf8Limit];
        Utf8Limited(usedUrl, text);
        curl_easy_setopt(handle, CURLOPT_URL, text);
        // PieceWriter asks this handle for the announced length.
        request->handle = handle;
        // A reused handle keeps its options: every per-transfer one is set or cleared each time.
        if (!request->cookie.IsEmpty()) {
            char cookie[cUtf8Limit];
            Utf8Limited(request->cookie, cookie);
            curl_easy_setopt(handle, CURLOPT_COOKIE, cookie);
        } else {
            curl_easy_setopt(handle, CURLOPT_COOKIE, static_cast<char*>(nullptr));
        }
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, request);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, PieceWriter);
        // Less than one byte per second over ten seconds ends the attempt, even when there is no
        // overall time limit.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 10L);
        if (request->progress != nullptr || request->abortSource != nullptr) {
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle, CURLOPT_XFERINFODATA, request);
            curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, ProgressHook);
        } else {
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
            curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(nullptr));
        }

        // A negative range start counts as 0. Start 100 with 40 bytes present gives 140.
        _qword start = _qword(request->rangeStart < 0 ? 0 : request->rangeStart) + request->bytesPresent;
        request->bytesReceived = 0;
        // Both forms are cleared first, since a reused handle may still carry either from its last
        // transfer.
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
        curl_easy_setopt(handle, CURLOPT_RANGE, static_cast<char*>(nullptr));
        if (start != 0 && request->rangeEnd == -1) {
            curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t(start));
        } else if (request->rangeEnd != -1 && _qword(request->rangeEnd) > start) {
            char range[64];
            // HTTP ranges include their last byte, hence the minus one: start 140 and end 200 give
            // "140-199".
            std::snprintf(range, sizeof range, "%d-%d", int(start), int(request->rangeEnd - 1));
            curl_easy_setopt(handle, CURLOPT_RANGE, range);
        }
        long seconds = 0;
        // Milliseconds become whole seconds, rounded down but at least 1, because libcurl reads 0
        // as no limit: 2500 gives 2 and 300 gives 1.
        if (request->timeLimit != 0 && request->timeLimit != -1) {
            seconds = long(request->timeLimit / 1000);
            if (seconds < 1)
                seconds = 1;
        }
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, seconds);
        // An announced length past the bound ends the attempt before any byte is taken.
        _qword room = request->sizeLimit > request->bytesPresent ? request->sizeLimit - request->bytesPresent : 1;
        // Only the rest of the bound is open to this attempt: 100 allowed and 40 present leave 60.
        // A used-up bound gives 1 instead of 0, as libcurl takes 0 for no bound.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request->sizeLimit != 0 ? room : 0));

        // Tests the address actually used, so it covers both the caller's own and a remembered
        // redirect target.
        if (!IsWebScheme(usedUrl)) {
            request->refused = true;
            LogFailure(u"[WS] Web download refused : %ls is not an http or https address", usedUrl.Str());
            break;
        }
        CURLcode result = curl_easy_perform(handle);
        performed = result == CURLE_OK;
        if (result == CURLE_FILESIZE_EXCEEDED || result == CURLE_UNSUPPORTED_PROTOCOL)
            request->refused = true;
        if (request->refused && result != CURLE_UNSUPPORTED_PROTOCOL)
            LogFailure(u"[WS] Web download refused : %ls is larger than %llu bytes", usedUrl.Str(),
                       (unsigned long long)request->sizeLimit);
        status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

        // When HandleRedirect declines, control falls through and the attempt ends with the
        // redirect's status.
        if (performed && (status == 301 || status == 302 || status == 303) &&
            HandleRedirect(request, handle, usedUrl))
            continue;
        // A transfer can end well for libcurl and still be refused, as with a redirect to another
        // scheme.
        if (request->refused)
            performed = false;

        // A server that ignores the range would duplicate bytes: the next attempt starts over.
        if (result == CURLE_RANGE_ERROR) {
            FreePieces(request);
            if (request->target != nullptr)
                request->target->Reset();
            request->bytesPresent = 0;
        }
        break;
    }

    // An error page is not part of the resource: keeping it would make the next attempt resume
    // after the page's bytes.
    bool failedStatus = status >= 400 && status <= 599;
    if (failedStatus || request->refused)
        FreePieces(request);
    // A refusal is final, so bytes kept from earlier attempts go as well.
    if (request->refused) {
        if (request->target != nullptr)
            request->target->Reset();
        if (request->progress != nullptr)
            AtomicExchange(request->progress, cTransferRefused);
    }
    // Runs after failed attempts too: merging what arrived is what lets the next one resume.
    // Callback downloads keep nothing and restart from the range's beginning.
    if (request->target != nullptr)
        MergePieces(request);
    else
        request->bytesPresent = 0;

    // After a broken transfer the progress keeps its last value until the next attempt reports
    // again.
    if (performed) {
        if (failedStatus) {
            if (request->progress != nullptr)
                AtomicExchange(request->progress, 0.0f);
            LogFailure(u"[WS] Web download error : %ls(%d - %d), HTTP code %d", usedUrl.Str(),
                       int(request->rangeStart), int(request->rangeEnd), int(status));
        } else if (request->progress != nullptr) {
            AtomicExchange(request->progress, 1.0f);
        }
    }

    if (ownHandle != nullptr) {
        // The addresses have to be read before FinishWebContext ends the handle.
        String local = AddressText(ownHandle, CURLINFO_LOCAL_IP, CURLINFO_LOCAL_PORT);
        String remote = AddressText(ownHandle, CURLINFO_PRIMARY_IP, CURLINFO_PRIMARY_PORT);
        LogTrace(u"[WS] Web download finish : %ls <-> %ls (%d)", local.Str(), remote.Str(), int(status));
        FinishWebContext(ownHandle);
    }
    return performed && !failedStatus;
}

// The target belongs to the caller and stays; only unmerged bytes are released.
void DestroyRequest(DownloadRequest* request) {
    FreePieces(request);
    delete request;
}

// Owns the request from here on. Error statuses are retried like broken connections, so only
// success, a refusal or a stop request ends the loop.
_int BackgroundTask(Thread* thread, void* data, uintptr_t) {
    DownloadRequest* request = static_cast<DownloadRequest*>(data);
    // Lets ProgressHook end a running transfer when this thread is asked to stop.
    request->abortSource = thread;
    while (!thread->IsStopRequested() && !RunAttempt(request) && !request->refused) {
        // One second between attempts, cut short by a stop request.
        for (int slept = 0; slept < 1000 && !thread->IsStopRequested(); slept += 20)
            Sleep(20);
    }
    DestroyRequest(request);
    return 0;
}

// Takes over the request on every path. Null can mean a finished download in the calling thread or
// a thread that did not start, so the outcome must be read from the target or the progress value.
Thread* StartDownload(DownloadRequest* request) {
    if (request->progress != nullptr)
        AtomicExchange(request->progress, 0.0f);
    if (request->timeLimit == 0) {
        // After a successful start the new thread may already have freed the request; it must not
        // be touched here again.
        Thread* thread = Thread::StartTask(BackgroundTask, request, 0);
        if (thread == nullptr)
            DestroyRequest(request);
        return thread;
    }
    RunAttempt(request);
    DestroyRequest(request);
    return nullptr;
}

} // namespace

// The caller owns the returned handle and ends it with FinishWebContext. Null means that libcurl
// could not create one.
WebContext PrepareWebContext() {
    InitializeCurl();
    CURL* handle = curl_easy_init();
    if (handle != nullptr) {
        // libcurl counts this in seconds; stalled connects end through the abort source, the
        // transfer's time limit or the system's own connect limit.
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 5000L);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "libcurl-agent/1.0");
        // Fewer, larger reads: a large body moves faster, a small answer costs nothing extra.
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
        LimitProtocols(handle);
        WebContextRecord* record = new (std::nothrow) WebContextRecord;
        // Without a record the handle still works, only without the extra headers; HandleRedirect
        // creates one when a redirect has to be remembered.
        if (record != nullptr) {
            record->headers = curl_slist_append(record->headers, "Accept: */*");
            record->headers = curl_slist_append(record->headers, "Connection: Keep-Alive");
            curl_easy_setopt(handle, CURLOPT_PRIVATE, record);
        }
    }
    LogTrace(u"[WS] Prepare web context : %p", static_cast<void*>(handle));
    return handle;
}

void FinishWebContext(WebContext handle) {
    if (handle == nullptr)
        return;
    CURL* curl = static_cast<CURL*>(handle);
    WebContextRecord* record = RecordOf(curl);
    // The handle lets go of the record and the header list before they are freed, so it holds no
    // pointer to released memory during cleanup.
    curl_easy_setopt(curl, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    FreeRecord(record);
    curl_easy_cleanup(curl);
    LogTrace(u"[WS] Finish web context : %p", handle);
}

void AddWebHeader(StringPtr line, WebContext handle) {
    WebContextRecord* record = RecordOf(static_cast<CURL*>(handle));
    if (line.IsEmpty() || record == nullptr)
        return;
    char text[cUtf8Limit];
    Utf8Limited(line, text);
    // curl_slist_append copies the text, so the local buffer may go. On failure it returns null
    // and leaves the old list intact.
    curl_slist* list = curl_slist_append(record->headers, text);
    if (list == nullptr)
        return;
    // The handle holds the list's head, which only changes when the list was empty.
    if (record->headers == nullptr && record->headersInstalled)
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_HTTPHEADER, list);
    record->headers = list;
}

void SetWebAbortSource(WebContext handle, Thread* thread) {
    WebContextRecord* record = RecordOf(static_cast<CURL*>(handle));
    // Only the pointer is kept: the thread object must outlive the transfers on this handle, or be
    // cleared with null first.
    if (record != nullptr)
        record->abortSource = thread;
}

// For a background download the target, the progress value and the handle must stay valid until
// the returned thread has ended.
Thread* DownloadToMemory(StringPtr url, ByteBuffer* target, _int timeLimit, volatile float* progress, _int rangeStart,
                         _int rangeEnd, WebContext handle, StringPtr cookie, _qword sizeLimit) {
    DownloadRequest* request = new (std::nothrow) DownloadRequest;
    if (request == nullptr)
        return nullptr;
    request->sizeLimit = sizeLimit;
    request->url = url;
    request->target = target;
    // Emptied at once, so the result holds this download alone. A null target is accepted; the
    // body is then received and dropped.
    if (target != nullptr)
        target->Reset();
    request->cookie = cookie;
    request->timeLimit = timeLimit;
    request->progress = progress;
    request->rangeStart = rangeStart;
    request->rangeEnd = rangeEnd;
    request->context = static_cast<CURL*>(handle);
    return StartDownload(request);
}

// The callback runs in the thread that performs the transfer, the background one for a time limit
// of 0; user1 and user2 are passed through untouched.
Thread* DownloadWithCallback(StringPtr url, WebPieceCallback callback, void* user1, void* user2, _int timeLimit,
                             volatile float* progress, _int rangeStart, _int rangeEnd, WebContext handle,
                             StringPtr cookie, _qword sizeLimit) {
    DownloadRequest* request = new (std::nothrow) DownloadRequest;
    if (request == nullptr)
        return nullptr;
    request->sizeLimit = sizeLimit;
    request->url = url;
    request->callback = callback;
    request->user1 = user1;
    request->user2 = user2;
    request->cookie = cookie;
    request->timeLimit = timeLimit;
    request->progress = progress;
    request->rangeStart = rangeStart;
    request->rangeEnd = rangeEnd;
    request->context = static_cast<CURL*>(handle);
    return StartDownload(request);
}

// url is the address first requested. An address without a redirect, or a handle without a record,
// gives 0.
_dword WebRedirectCount(WebContext handle, StringPtr url) {
    WebContextRecord* record = RecordOf(static_cast<CURL*>(handle));
    WebRedirect* entry = record ? FindRedirect(record, url) : nullptr;
    return entry ? entry->targets.Number() : 0;
}

String WebRedirectTarget(WebContext handle, StringPtr url, _dword index) {
    WebContextRecord* record = RecordOf(static_cast<CURL*>(handle));
    WebRedirect* entry = record ? FindRedirect(record, url) : nullptr;
    // Index 0 is the first target learned and the count minus one the target in use; anything
    // beyond gives an empty string.
    if (entry == nullptr || !entry->targets.IsIndexValid(index))
        return String();
    return entry->targets[index];
}

} // namespace Tivor
