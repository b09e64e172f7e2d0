// The parts of the browser host that both backends share: the choice of host, page texts, the
// name/value text rule, the key rule and the page-dialog hook.
#include "Platform/Window/BrowserHost.h"

#include "Platform/Window/BrowserView.h"
#include "Platform/PageText.h"
#include "Platform/Window/WindowRecord.h"

#include <cstring>

namespace Tivor {

// Null for a handle that is no window or while no backend is active. The caller owns the host it
// gets and gives it back through DestroyBrowserHost.
IBrowserHost* CreateBrowserHost(HWND window) {
    if (!IsWindow(window))
        return nullptr;
    Backend* backend = WindowInternal::ActiveBackend();
    return backend != nullptr ? backend->CreateBrowserHost(window) : nullptr;
}

// Deletes through the virtual destructor, so the backend's own class is torn down; a null host is
// a no-op.
void DestroyBrowserHost(IBrowserHost* host) { delete host; }

int NavigateBrowser(IBrowserHost* host, StringPtr url) {
    return host != nullptr ? host->Navigate(url) : cNavigateNoHost;
}

void SetBrowserOption(BrowserOptions& options, char16_t letter, bool value) {
    switch (letter) {
    case u's': options.scrollBars = value; break;
    case u'a': options.plugIns = value; break;
    case u'm': options.messageBoxes = value; break;
    case u'c': options.contextMenu = value; break;
    default: break;
    }
}

// ---- page texts: a 32-bit byte length, then the units, then a terminator ----

PageTextBuffer::PageTextBuffer(const char16_t* text, _dword length) {
    // Two units hold the 32-bit byte length and one holds the terminator. "abc" takes 6 units:
    // bytes is 6, the text fills units 2 to 4 and unit 5 is zero.
    mBlock = new char16_t[length + 3];
    _dword bytes = length * 2;
    std::memcpy(mBlock, &bytes, sizeof(bytes));
    // An empty text may come with a null pointer, which memcpy must not be given.
    if (length > 0)
        std::memcpy(mBlock + 2, text, length * sizeof(char16_t));
    mBlock[length + 2] = 0;
}

// Steps back two units from the text to the length that PageTextBuffer stored there, so a non-null
// value must come from PageTextBuffer::Param(); an ordinary string has no such prefix.
_dword PageTextLength(WPARAM text) {
    if (text == 0)
        return 0;
    _dword bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char16_t*>(text) - 2, sizeof(bytes));
    return bytes / 2;
}

// The top-level window that holds the view; an owner of that window (a page glued over a frame, the
// IM window over the main window) is another window and does not take its page's calls.
HWND PageCallTarget(HWND hostWindow) { return GetAncestor(hostWindow, GA_ROOT); }

void SendPageCall(HWND hostWindow, int call, const char16_t* text, _dword length) {
    HWND target = PageCallTarget(hostWindow);
    if (!IsWindow(target))
        return;
    if (call == 1) {
        SendMessage(target, WM_PAGE_NEWMSG, 0, 0);
        return;
    }
    if (call != 2 && call != 3)
        return;
    // Bounded and well-formed whatever the host: the text becomes a caption or a log line.
    std::u16string safe = PageTextFromUnits(text, length);
    PageTextBuffer buffer(safe.data(), _dword(safe.size()));
    // The buffer is a local, which works because SendMessage returns only after the receiver is
    // done; a posted message would carry a dangling pointer.
    SendMessage(target, call == 2 ? WM_PAGE_GSNAME : WM_PAGE_CONSOLE, buffer.Param(), call == 2 ? 1 : 0);
}

// ---- name/value text ----

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

} // namespace

Array<NameValue> PairNameValues(const Array<NameValue>& raw) {
    String text;
    for (const NameValue& item : raw) {
        _dword nameLength = item.name.Length() < cBrowserTextLimit ? item.name.Length() : cBrowserTextLimit;
        _dword valueLength = item.value.Length() < cBrowserTextLimit ? item.value.Length() : cBrowserTextLimit;
        // Skips just this pair, so a later, shorter one may still fit. With 8000 units in the
        // text, a name of 150 and a value of 50 need 202 more with their blanks, and 8202 is over
        // the limit.
        if (text.Length() + nameLength + valueLength + 2 > cNameValueTextLimit)
            continue;
        text.Append(item.name.Str(), int(nameLength));
        text.Append(u' ');
        text.Append(item.value.Str(), int(valueLength));
        text.Append(u' ');
    }
    Array<NameValue> pairs;
    NameValue pair;
    bool haveName = false;
    _dword i = 0, n = text.Length();
    // Pairing goes by tokens alone, not by the original items. ("a", "") and ("b", "c") give the
    // text "a  b c ", which yields the pair a=b and drops the odd c.
    while (i < n) {
        while (i < n && IsBlank(text[i]))
            ++i;
        _dword start = i;
        while (i < n && !IsBlank(text[i]))
            ++i;
        // Only trailing blanks were left, so there is no token to take.
        if (i == start)
            break;
        String token(text.Str() + start, int(i - start));
        if (!haveName) {
            pair.name = token;
            haveName = true;
        } else {
            pair.value = token;
            pairs.Append(pair);
            haveName = false;
        }
    }
    return pairs;
}

// ---- keys ----

bool IsBrowserNavigationKey(const Message& message) {
    if (message.message != WM_KEYDOWN)
        return false;
    return message.wParam == VK_BACK || message.wParam == VK_LEFT || message.wParam == VK_RIGHT;
}

// ---- page dialogs ----

namespace {

PageDialogHook gDialogHook = nullptr;
void* gDialogContext = nullptr;

} // namespace

void SetPageDialogHook(PageDialogHook hook, void* context) {
    // There is one slot for the whole process: a new hook replaces the earlier one together with
    // its context.
    gDialogHook = hook;
    gDialogContext = context;
}

bool OfferPageDialog(HWND hostWindow, PageDialog kind, StringPtr text) {
    return gDialogHook != nullptr && gDialogHook(hostWindow, kind, text, gDialogContext);
}

String BrowserCookieLookup(StringPtr url, void*) { return BrowserCookies(url); }

// ---- the view window ----

namespace {

LRESULT BrowserViewProc(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    // Null before AttachBrowserView and after DetachBrowserView; messages then get default
    // handling only.
    BrowserViewSink* sink = reinterpret_cast<BrowserViewSink*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (sink != nullptr) {
        // The width is in the low word and the height in the high word: 0x01E00280 is 640 by 480.
        if (message == WM_SIZE)
            sink->ViewResized(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
        else if (message == WM_SETFOCUS)
            sink->ViewFocused();
    }
    // Reports the background as erased, so none is painted under the browser.
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

HWND CreateBrowserView(HWND parent, BrowserViewSink* sink) {
    // The class is registered by the first view and reused by later ones.
    if (!IsWindowClassRegistered(cBrowserViewClass)) {
        WindowClass wc;
        wc.name = cBrowserViewClass;
        wc.procedure = BrowserViewProc;
        if (!RegisterWindowClass(wc))
            return nullptr;
    }
    Rect client;
    if (!GetClientRect(parent, client))
        return nullptr;
    HWND view = CreateWindowEx(0, cBrowserViewClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               client.Width(), client.Height(), parent);
    // Attached after creation, so the sink does not hear of messages sent while the window is
    // being made. A failed creation passes null here, which the IsWindow test stops.
    AttachBrowserView(view, sink);
    return view;
}

void DetachBrowserView(HWND view) { AttachBrowserView(view, nullptr); }

// The view keeps a bare pointer and does not own the sink; a sink that dies before its view must
// be detached first.
void AttachBrowserView(HWND view, BrowserViewSink* sink) {
    if (IsWindow(view))
        SetWindowLongPtr(view, GWLP_USERDATA, reinterpret_cast<intptr_t>(sink));
}

} // namespace Tivor
