// The headless browser double: records and plays, with the shared rules of BrowserHost.
#include "Platform/Headless/HeadlessBrowser.h"

#include "Platform/Gtk/WebKitCookies.h"
#include "Platform/Window/BrowserView.h"

#include <algorithm>

namespace Tivor::Headless {

namespace {

std::vector<HeadlessBrowser*> gBrowsers;

class NoSink final : public BrowserViewSink {
public:
    void ViewResized(int, int) override {}
    void ViewFocused() override {}
};
NoSink gNoSink;

} // namespace

HeadlessBrowser::HeadlessBrowser(HWND window) : mWindow(window) {
    Rect client;
    GetClientRect(window, client);
    mWidth = client.Width();
    mHeight = client.Height();
    mView = CreateBrowserView(window, &gNoSink);
    gBrowsers.push_back(this);
}

HeadlessBrowser::~HeadlessBrowser() {
    gBrowsers.erase(std::remove(gBrowsers.begin(), gBrowsers.end(), this), gBrowsers.end());
    if (IsWindow(mView)) {
        DetachBrowserView(mView);
        DestroyWindow(mView);
    }
}

int HeadlessBrowser::Navigate(StringPtr url) {
    if (!IsWindow(mView))
        return cNavigateNoBrowser;
    mNavigations.push_back(String(url));
    return cNavigateOk;
}

void HeadlessBrowser::Refresh() { ++mRefreshes; }

void HeadlessBrowser::Resize(int width, int height) {
    mWidth = width;
    mHeight = height;
    if (IsWindow(mView))
        MoveWindow(mView, 0, 0, width, height, true);
}

String HeadlessBrowser::LocationUrl() {
    return mLocation.Length() > cBrowserTextLimit ? mLocation.SubString(0, int(cBrowserTextLimit)) : mLocation;
}

Array<NameValue> HeadlessBrowser::CollectNameValues(StringPtr tag) {
    mCollections.push_back(String(tag));
    for (const Elements& e : mElements)
        if (e.tag.Equals(tag, false))
            return PairNameValues(e.raw);
    return Array<NameValue>();
}

void HeadlessBrowser::SetOption(char16_t letter, bool value) { SetBrowserOption(mOptions, letter, value); }

bool HeadlessBrowser::TranslateKey(const Message& message) {
    if (message.message == WM_KEYDOWN)
        mKeys.push_back(_dword(message.wParam));
    return IsBrowserNavigationKey(message);
}

void HeadlessBrowser::Send(_dword message) {
    if (IsWindow(mWindow))
        SendMessage(mWindow, message, 0, 0);
}

void HeadlessBrowser::Load(StringPtr url) {
    String copy(url); // the caller's text may change while the events run
    BeginNavigation();
    CommitNavigation(copy);
    StartScripts();
    CompleteDocument();
}

void HeadlessBrowser::BeginNavigation() {
    mWasComplete = mComplete;
    mProvisional = true;
    mComplete = false;
    Send(WM_BEFORE_NAVIGATE);
}

void HeadlessBrowser::CommitNavigation(StringPtr url) {
    mProvisional = false;
    mLocation = url;
    Send(WM_NAVIGATE_COMPLETE);
}

void HeadlessBrowser::StartScripts() { Send(WM_SCRIPT_START); }

void HeadlessBrowser::CompleteDocument() {
    mComplete = true;
    Send(WM_DOCUMENT_COMPLETE);
}

void HeadlessBrowser::FailNavigation() {
    // As in the browser: a navigation that fails before its commit keeps the document shown.
    if (mProvisional) {
        mProvisional = false;
        mComplete = mWasComplete;
    }
    Send(WM_NAVIGATE_ERROR);
}

void HeadlessBrowser::SetElements(StringPtr tag, const Array<NameValue>& raw) {
    for (Elements& e : mElements)
        if (e.tag.Equals(tag, false)) {
            e.raw = raw;
            return;
        }
    mElements.push_back(Elements{String(tag), raw});
}

void HeadlessBrowser::CallExternal(int call, const char16_t* text, int length) {
    _dword n = length < 0 ? Text::Length(text) : _dword(length);
    SendPageCall(mWindow, call, text, n);
}

bool HeadlessBrowser::ShowDialog(PageDialog kind, StringPtr text) {
    if (!mOptions.messageBoxes)
        return false;
    return !OfferPageDialog(mWindow, kind, text);
}

bool HeadlessBrowser::SetCookie(StringPtr url, StringPtr setCookie) { return CookieStore::Set(url, setCookie); }

IBrowserHost* CreateHeadlessBrowser(HWND window) {
    HeadlessBrowser* browser = new HeadlessBrowser(window);
    if (!IsWindow(browser->View())) {
        delete browser;
        return nullptr;
    }
    return browser;
}

HeadlessBrowser* HeadlessBrowserOf(HWND window) {
    for (HeadlessBrowser* b : gBrowsers)
        if (b->Window() == window)
            return b;
    return nullptr;
}

const std::vector<HeadlessBrowser*>& HeadlessBrowsers() { return gBrowsers; }

} // namespace Tivor::Headless
