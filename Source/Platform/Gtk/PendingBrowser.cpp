#include "Platform/Gtk/PendingBrowser.h"

#include "Platform/Gtk/BrowserModule.h"
#include "Platform/Window/BrowserView.h"

namespace Tivor {

namespace {

// Stands for the WebKit host until the module is in, then passes every call on to it. The view
// window is made at once, so that sizes and focus work as for any host; the WebKit host takes it.
class PendingBrowser final : public IBrowserHost, public BrowserViewSink {
public:
    explicit PendingBrowser(HWND window) : mWindow(window) {}
    ~PendingBrowser() override;
    bool Create();

    int Navigate(StringPtr url) override;
    void Refresh() override {
        if (mReal != nullptr)
            mReal->Refresh();
    }
    void Resize(int width, int height) override;
    bool IsDocumentComplete() override { return mReal != nullptr && mReal->IsDocumentComplete(); }
    String LocationUrl() override { return mReal != nullptr ? mReal->LocationUrl() : String(); }
    Array<NameValue> CollectNameValues(StringPtr tag) override {
        return mReal != nullptr ? mReal->CollectNameValues(tag) : Array<NameValue>();
    }
    void SetOption(char16_t letter, bool value) override;
    BrowserOptions Options() const override { return mReal != nullptr ? mReal->Options() : mOptions; }
    bool TranslateKey(const Message& message) override {
        return mReal != nullptr ? mReal->TranslateKey(message) : IsBrowserNavigationKey(message);
    }
    HWND Window() const override { return mWindow; }
    HWND View() const override { return mReal != nullptr ? mReal->View() : mView; }

    // Nothing is inside the view yet.
    void ViewResized(int, int) override {}
    void ViewFocused() override {}

private:
    static void ModuleReady(void* self) { static_cast<PendingBrowser*>(self)->Complete(); }
    void Complete();

    HWND mWindow;
    HWND mView = nullptr;
    IBrowserHost* mReal = nullptr;
    BrowserOptions mOptions;
    String mTarget;
    // Kept apart from mTarget, so that a navigation to an empty address is replayed too.
    bool mNavigated = false;
};

PendingBrowser::~PendingBrowser() {
    // Await was given this pointer; a later ModuleReady on it would reach a deleted object.
    BrowserModule::Forget(this);
    if (mReal != nullptr) {
        DestroyBrowserHost(mReal);
        return;
    }
    DetachBrowserView(mView);
    if (IsWindow(mView))
        DestroyWindow(mView);
}

bool PendingBrowser::Create() {
    mView = CreateBrowserView(mWindow, this);
    if (mView == nullptr)
        return false;
    BrowserModule::Await(mWindow, ModuleReady, this);
    return true;
}

// Before the hand-over the last address wins: after calls for A and then B, Complete loads B.
// cNavigateOk then means that the address was kept, not that a page is loading.
int PendingBrowser::Navigate(StringPtr url) {
    if (mReal != nullptr)
        return mReal->Navigate(url);
    if (BrowserModule::Current() == BrowserModule::State::Failed)
        return cNavigateNoBrowser;
    mTarget = url;
    mNavigated = true;
    return cNavigateOk;
}

// The size needs no field of its own: it is set on the view window, which the new host takes over
// as it is.
void PendingBrowser::Resize(int width, int height) {
    if (mReal != nullptr)
        mReal->Resize(width, height);
    else if (IsWindow(mView))
        MoveWindow(mView, 0, 0, width, height, true);
}

void PendingBrowser::SetOption(char16_t letter, bool value) {
    if (mReal != nullptr)
        mReal->SetOption(letter, value);
    else
        SetBrowserOption(mOptions, letter, value);
}

void PendingBrowser::Complete() {
    const BrowserModuleEntry* entry = BrowserModule::Entry();
    if (entry == nullptr || !IsWindow(mView))
        return; // stays an empty window, as one without a browser
    // The view must stop reporting to this sink before another host takes it. Clearing mView gives
    // up ownership, so the destructor does not destroy a window it handed on.
    DetachBrowserView(mView);
    HWND view = mView;
    mView = nullptr;
    mReal = entry->create(mWindow, view);
    if (mReal == nullptr)
        return;
    // Options go before the navigation, so that the first page already loads under them.
    const BrowserOptions kept = mOptions;
    mReal->SetOption(u's', kept.scrollBars);
    mReal->SetOption(u'a', kept.plugIns);
    mReal->SetOption(u'm', kept.messageBoxes);
    mReal->SetOption(u'c', kept.contextMenu);
    if (mNavigated)
        mReal->Navigate(mTarget);
}

} // namespace

IBrowserHost* CreateGtkBrowserHost(HWND window) {
    switch (BrowserModule::Current()) {
    case BrowserModule::State::Ready: return BrowserModule::Entry()->create(window, nullptr);
    case BrowserModule::State::Failed: return nullptr;
    default: break;
    }
    PendingBrowser* host = new PendingBrowser(window);
    if (!host->Create()) {
        delete host;
        return nullptr;
    }
    return host;
}

} // namespace Tivor
