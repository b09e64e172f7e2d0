// What a web window asks of its embedded browser: navigation, state, the page's name/value
// parameters, host options, and the events and page calls it turns into window messages.
//
// Browser events go to the host window with wParam 0 and lParam 0: WM_BEFORE_NAVIGATE (1274),
// WM_NAVIGATE_COMPLETE (1276), WM_DOCUMENT_COMPLETE (1283), WM_NAVIGATE_ERROR (1295) and
// WM_SCRIPT_START (1314, before the page's own scripts run). Page calls of window.external go to the
// host window's top-level ancestor (parent chain to a window without a parent): getNewMsg() as
// WM_PAGE_NEWMSG (1224, 0, 0), getGsName(name) as WM_PAGE_GSNAME (1225, text, 1), consoleMsg(text)
// as WM_PAGE_CONSOLE (1226, text, 0). Every message is sent, never posted, on the main thread; the
// text lives while the receiver handles it (copy it to keep it).
//
// The gtk backend hosts WebKitGTK; the headless backend has a double that tests drive
// (Platform/Headless/HeadlessBrowser.h).
#pragma once

#include "Common/Array.h"
#include "Common/String.h"
#include "Platform/Window/Window.h"

namespace Tivor {

struct NameValue {
    String name;
    String value;
};

// The four host options, by their letters.
struct BrowserOptions {
    bool scrollBars = true;   // 's'
    bool plugIns = true;      // 'a' (ActiveX controls where the browser has them)
    bool messageBoxes = true; // 'm': alert, confirm and prompt; silent when off
    bool contextMenu = true;  // 'c'
};

// Sets the option of the letter ('s', 'a', 'm', 'c'); any other letter changes nothing.
void SetBrowserOption(BrowserOptions& options, char16_t letter, bool value);

// Navigate results.
inline constexpr int cNavigateOk = 0;
inline constexpr int cNavigateNoHost = -1;
inline constexpr int cNavigateNoBrowser = -5; // the browser object is gone
// The address could not be handed over; the hosts here take any address, so they never answer it.
inline constexpr int cNavigateNoMemory = -6;

// Longest location and longest name or value handed out, in UTF-16 units.
inline constexpr _dword cBrowserTextLimit = 1023;
// Longest "name value " text that name/value collection builds.
inline constexpr _dword cNameValueTextLimit = 8191;
// Frames read per document by name/value collection.
inline constexpr _dword cNameValueFramesPerDocument = 5;

class IBrowserHost {
public:
    virtual ~IBrowserHost() = default;

    virtual int Navigate(StringPtr url) = 0;
    virtual void Refresh() = 0;
    virtual void Resize(int width, int height) = 0;
    // The document of the current navigation is complete.
    virtual bool IsDocumentComplete() = 0;
    // The committed location, at most 1023 characters; empty before the first navigation.
    virtual String LocationUrl() = 0;
    // The name and value attributes of every element with the tag in the document and its frames
    // (the first 5 frames of each document, other origins included), paired as the text rule below
    // gives them. Never waits for the page: the answer is the last complete collection of the current
    // document (empty before there is one), and the call asks the page again, so an idle step that
    // calls it each pass sees the parameters shortly after the page has them.
    virtual Array<NameValue> CollectNameValues(StringPtr tag) = 0;
    // 's', 'a', 'm', 'c'; any other letter is ignored. All four start on.
    virtual void SetOption(char16_t letter, bool value) = 0;
    virtual BrowserOptions Options() const = 0;
    // Offered every WM_KEYDOWN for the page before it is dispatched; true for the keys kept from the
    // browser's own navigation (Backspace, Left, Right). The message is dispatched either way, so
    // the page still receives every key.
    virtual bool TranslateKey(const Message& message) = 0;
    // The hosting window.
    virtual HWND Window() const = 0;
    // The browser's own child window inside the hosting window (the one to focus for keys).
    virtual HWND View() const = 0;
};

// A host filling the window's client area, for the current backend; null when no browser can be
// made (the window then stays empty).
IBrowserHost* CreateBrowserHost(HWND window);
void DestroyBrowserHost(IBrowserHost* host);
// cNavigateNoHost for a missing host, else the host's answer.
int NavigateBrowser(IBrowserHost* host, StringPtr url);

// The class name of a host's view window.
inline constexpr const char16_t* cBrowserViewClass = u"Tivor Browser View";

// ---- page texts ----

// The wParam text of WM_PAGE_GSNAME and WM_PAGE_CONSOLE is zero-terminated and also carries its
// full length in units (the page may send embedded nulls, which a String would cut); PageTextLength
// reads it, 0 for a null wParam.
_dword PageTextLength(WPARAM text);

// A text of that form, for the hosts and for tests that play page calls.
class PageTextBuffer {
public:
    PageTextBuffer(const char16_t* text, _dword length);
    ~PageTextBuffer() { delete[] mBlock; }
    PageTextBuffer(const PageTextBuffer&) = delete;
    PageTextBuffer& operator=(const PageTextBuffer&) = delete;
    WPARAM Param() const { return reinterpret_cast<WPARAM>(mBlock + 2); }

private:
    char16_t* mBlock;
};

// Sends a page call to the top-level ancestor of the host window: 1 getNewMsg, 2 getGsName,
// 3 consoleMsg (the text is ignored for 1). The text goes as PageTextFromUnits makes it: at most
// 1023 units, unpaired surrogates as U+FFFD (Platform/PageText.h).
void SendPageCall(HWND hostWindow, int call, const char16_t* text, _dword length);
HWND PageCallTarget(HWND hostWindow);

// ---- name/value collection ----

// The rule that turns raw (name, value) attributes, in document order, into pairs: each name and
// value cut to 1023 characters; "name value " appended to one text of at most 8191 characters (a pair
// that does not fit is dropped); the text split at blanks and tabs; tokens taken two by two, an odd
// last one dropped.
Array<NameValue> PairNameValues(const Array<NameValue>& raw);

// ---- keys ----

// Backspace, Left and Right: the keys that never navigate the browser back or forward.
bool IsBrowserNavigationKey(const Message& message);

// ---- page dialogs ----

enum class PageDialog { Alert, Confirm, Prompt, LeavePage };
// Sees every page dialog that a host is about to show (option 'm' on); true answers it at once (an
// alert is dismissed, a confirm or prompt cancelled) so that it is not shown. Tests watch dialogs
// with it; null removes it.
using PageDialogHook = bool (*)(HWND hostWindow, PageDialog kind, StringPtr text, void* context);
void SetPageDialogHook(PageDialogHook hook, void* context);
// The hosts ask it; false without a hook.
bool OfferPageDialog(HWND hostWindow, PageDialog kind, StringPtr text);

// ---- cookies ----

// The cookies the browser holds for an address, HTTP-only ones included, as a "Cookie" header value
// ("name=value; name=value"); empty when none. Synchronous; one store per user, shared by every
// host and kept across runs. Cookie texts are never logged.
String BrowserCookies(StringPtr url);
// The same in the form of a lookup callback (the context is not used).
String BrowserCookieLookup(StringPtr url, void* context);

} // namespace Tivor
