// The browser host of the headless backend: it records what the launcher asks of it and lets tests
// play what a page would do (load, fail, call window.external, show a dialog, set cookies), with the
// same messages, texts and rules as the WebKitGTK host.
#pragma once

#include "Platform/Window/BrowserHost.h"

#include <vector>

namespace Tivor::Headless {

class HeadlessBrowser final : public IBrowserHost {
public:
    explicit HeadlessBrowser(HWND window);
    ~HeadlessBrowser() override;

    int Navigate(StringPtr url) override;
    void Refresh() override;
    void Resize(int width, int height) override;
    bool IsDocumentComplete() override { return mComplete; }
    String LocationUrl() override;
    Array<NameValue> CollectNameValues(StringPtr tag) override;
    void SetOption(char16_t letter, bool value) override;
    BrowserOptions Options() const override { return mOptions; }
    bool TranslateKey(const Message& message) override;
    HWND Window() const override { return mWindow; }
    HWND View() const override { return mView; }

    // ---- what the launcher asked ----
    const std::vector<String>& Navigations() const { return mNavigations; }
    int Refreshes() const { return mRefreshes; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    // Keys offered through TranslateKey, in order (virtual key codes of WM_KEYDOWN messages).
    const std::vector<_dword>& KeysOffered() const { return mKeys; }
    // Tags that CollectNameValues was asked for.
    const std::vector<String>& Collections() const { return mCollections; }

    // ---- what a page does ----
    // A whole navigation: before-navigate, navigate-complete (the location becomes url), script
    // start, document complete (the document is then complete).
    void Load(StringPtr url);
    // The steps one by one.
    void BeginNavigation();                 // 1274; the document is no longer complete
    void CommitNavigation(StringPtr url);   // 1276; the location becomes url
    void StartScripts();                    // 1314
    void CompleteDocument();                // 1283; complete
    void FailNavigation();                  // 1295; before a commit the old document stays
    // The (name, value) attributes of the document's elements of a tag, frames included, in the order
    // collection reads them (document first, then its first five frames depth first).
    void SetElements(StringPtr tag, const Array<NameValue>& raw);
    // window.external calls: 1 getNewMsg, 2 getGsName, 3 consoleMsg.
    void CallExternal(int call, const char16_t* text = u"", int length = -1);
    // A page dialog: shown (true) when option 'm' is on and the dialog hook does not answer it.
    bool ShowDialog(PageDialog kind, StringPtr text);
    // A cookie the page's server sets ("name=value; attributes"), kept in the shared cookie store.
    static bool SetCookie(StringPtr url, StringPtr setCookie);

private:
    void Send(_dword message);

    HWND mWindow;
    HWND mView = nullptr;
    BrowserOptions mOptions;
    bool mComplete = false;
    bool mWasComplete = false; // when the navigation under way began
    bool mProvisional = false; // a navigation began and has not committed
    String mLocation;
    std::vector<String> mNavigations;
    int mRefreshes = 0;
    int mWidth = 0;
    int mHeight = 0;
    std::vector<_dword> mKeys;
    std::vector<String> mCollections;
    struct Elements {
        String tag;
        Array<NameValue> raw;
    };
    std::vector<Elements> mElements;
};

IBrowserHost* CreateHeadlessBrowser(HWND window);
// The live double hosted in that window; null when none.
HeadlessBrowser* HeadlessBrowserOf(HWND window);
// Every live double, oldest first.
const std::vector<HeadlessBrowser*>& HeadlessBrowsers();

} // namespace Tivor::Headless
