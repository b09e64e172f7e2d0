// The rules both browser hosts share, and the headless double that the launcher's page tests drive.
#include "Common/StringEncoding.h"
#include "Platform/Gtk/WebKitCookies.h"
#include "Platform/Headless/HeadlessBrowser.h"
#include "Platform/Window/BrowserHost.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Tivor;
using Tivor::Headless::HeadlessBrowser;

namespace {

// Checks the rules for page parameters, page texts and navigation keys directly, then drives the
// headless browser inside real windows and the cookie store over a temporary folder. In the window
// tests the recording procedure puts browser messages into one shared list, which the fixture
// clears once the host exists. The cookie tests point the data folder at a new directory and reset
// the store around each test, because the store outlives a single test.
std::string A(const String& s) { return StringToAnsi(s); }

Array<NameValue> Raw(std::initializer_list<std::pair<std::u16string, std::u16string>> items) {
    Array<NameValue> raw;
    for (const auto& i : items)
        raw.Append(NameValue{String(i.first.c_str()), String(i.second.c_str())});
    return raw;
}

// Names and values alternate in one list, so a single comparison covers the number of pairs, their
// order and their texts.
std::vector<std::string> Flat(const Array<NameValue>& pairs) {
    std::vector<std::string> out;
    for (const NameValue& p : pairs) {
        out.push_back(A(p.name));
        out.push_back(A(p.value));
    }
    return out;
}

} // namespace

TEST(NameValueText, TokensArePairedAsTheTextRuleGivesThem) {
    // Names and values act as one run of blank-separated tokens that are paired afresh. With a=""
    // and b="2" the tokens are a, b, 2: a gets the value b, and the 2 left over is dropped. In the
    // same way "x y" splits and moves z into the place of a value.
    struct Case {
        const char* what;
        Array<NameValue> raw;
        std::vector<std::string> pairs;
    } cases[] = {
        {"plain", Raw({{u"libmd5", u"ab12"}, {u"size", u"64"}}), {"libmd5", "ab12", "size", "64"}},
        {"empty value shifts the pairs", Raw({{u"a", u""}, {u"b", u"2"}}), {"a", "b"}},
        {"odd last token dropped", Raw({{u"a", u"1"}, {u"b", u""}}), {"a", "1"}},
        {"blanks and tabs split", Raw({{u"param1", u"x y"}, {u"z", u"\t9"}}), {"param1", "x", "y", "z"}},
        {"nothing", Raw({}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Flat(PairNameValues(c.raw)), c.pairs) << c.what;
}

TEST(NameValueText, NamesAndValuesAreCutAndTheTextIsBounded) {
    // Both texts are longer than the limit for a single text, so each has to be cut on its own
    // while the pair itself survives.
    std::u16string longName(1500, u'n');
    std::u16string longValue(1500, u'v');
    Array<NameValue> pairs = PairNameValues(Raw({{longName, longValue}}));
    ASSERT_EQ(pairs.Number(), 1u);
    EXPECT_EQ(pairs[0].name.Length(), cBrowserTextLimit);
    EXPECT_EQ(pairs[0].value.Length(), cBrowserTextLimit);

    // Each pair below takes 2048 units; three fit in 8191, the fourth does not, a short one still does.
    std::u16string name(1023, u'a'), value(1023, u'b');
    Array<NameValue> raw = Raw({{name, value}, {name, value}, {name, value}, {name, value}, {u"k", u"v"}});
    Array<NameValue> kept = PairNameValues(raw);
    // Had the pairing stopped at the first pair that did not fit, this would be 3; the pair that
    // is too long is skipped and the search goes on.
    ASSERT_EQ(kept.Number(), 4u);
    EXPECT_EQ(A(kept[3].name), "k");
    EXPECT_EQ(A(kept[3].value), "v");

    // Exactly at the limit (three full pairs, then 1022 + 1023 + 2 units) is kept, one unit more is not.
    std::u16string n1(1023, u'x');
    Array<NameValue> exact;
    _dword used = 0;
    // With a limit of 8191 the bound is 8184: used reaches 6144 after three pairs, and a fourth
    // would make 8192.
    while (used + 2048 <= cNameValueTextLimit - 7) {
        exact.Append(NameValue{String(n1.c_str()), String(n1.c_str())});
        used += 2048;
    }
    // The 2 stands for the units a pair costs beside its texts. 8191 - 6144 - 2 leaves 2045, split
    // into a name of 1022 and a value of 1023.
    _dword rest = cNameValueTextLimit - used - 2; // units left for one more name and value
    std::u16string tailName(rest / 2, u'p'), tailValue(rest - rest / 2, u'q');
    Array<NameValue> fits = exact;
    fits.Append(NameValue{String(tailName.c_str()), String(tailValue.c_str())});
    EXPECT_EQ(PairNameValues(fits).Number(), exact.Number() + 1);
    // The name grows to 1023 units, a length the full pairs already use, so it is the total of
    // 8192 that rejects the pair and not the cut of a single text.
    tailName.push_back(u'p');
    Array<NameValue> tooLong = exact;
    tooLong.Append(NameValue{String(tailName.c_str()), String(tailValue.c_str())});
    EXPECT_EQ(PairNameValues(tooLong).Number(), exact.Number());
}

TEST(PageText, CarriesItsWholeLengthBesideTheTerminator) {
    // The zero in the middle would end a scan for the terminator after one unit, and the lone
    // surrogate would not survive a conversion; the length therefore has to travel with the
    // buffer.
    const char16_t text[] = {u'a', 0, u'b', 0xD800};
    PageTextBuffer buffer(text, 4);
    const char16_t* p = reinterpret_cast<const char16_t*>(buffer.Param());
    EXPECT_EQ(PageTextLength(buffer.Param()), 4u);
    EXPECT_EQ(std::u16string(p, 4), std::u16string(text, 4));
    EXPECT_EQ(p[4], 0);
    // A zero parameter counts as a text of length 0, so a handler may ask for the length before it
    // checks the pointer.
    EXPECT_EQ(PageTextLength(0), 0u);
    PageTextBuffer empty(u"", 0);
    EXPECT_EQ(PageTextLength(empty.Param()), 0u);
}

TEST(BrowserKeys, OnlyBackspaceLeftAndRightAreKept) {
    Message m;
    m.message = WM_KEYDOWN;
    // Covers the virtual key codes 1 to 255, so a key accepted by mistake shows up with its code.
    for (_dword vk = 1; vk < 256; ++vk) {
        m.wParam = vk;
        EXPECT_EQ(IsBrowserNavigationKey(m), vk == VK_BACK || vk == VK_LEFT || vk == VK_RIGHT) << vk;
    }
    m.message = WM_KEYUP;
    m.wParam = VK_BACK;
    EXPECT_FALSE(IsBrowserNavigationKey(m));
}

// ---- the headless double in windows ----

namespace {

struct Seen {
    HWND window;
    _dword message;
    LPARAM lParam;
    std::u16string text;
};
std::vector<Seen> gSeen;

// Browser messages in the two ranges are recorded and answered with 0; the rest goes on to default
// handling.
LRESULT Recording(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if ((m >= WM_PAGE_NEWMSG && m <= WM_PAGE_CONSOLE) || (m >= WM_BEFORE_NAVIGATE && m <= WM_SCRIPT_START)) {
        // The text is copied while the message is being handled, with its carried length, so zero
        // units inside it are kept. The wParam of WM_PAGE_NEWMSG is not read as text.
        Seen s{w, m, lp, {}};
        if (wp != 0 && m != WM_PAGE_NEWMSG)
            s.text.assign(reinterpret_cast<const char16_t*>(wp), PageTextLength(wp));
        gSeen.push_back(s);
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

// The headless backend's own host, which the launcher's unit tests drive in place of a browser. What
// the launcher asks of the host the player gets is checked on the WebKit host in the gui tests.
class HeadlessHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Headless));
        WindowClass wc;
        wc.name = u"Recording";
        wc.procedure = Recording;
        RegisterWindowClass(wc);
        // Three levels make the targets distinguishable: navigation messages are expected at page,
        // page calls at top, and a message that went just one parent up would land in middle.
        top = CreateWindowEx(0, u"Recording", u"", WS_POPUP | WS_VISIBLE, 0, 0, 700, 500, nullptr);
        middle = CreateWindowEx(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, 5, 5, 690, 490, top);
        page = CreateWindowEx(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, middle);
        host = CreateBrowserHost(page);
        ASSERT_NE(host, nullptr);
        browser = Headless::HeadlessBrowserOf(page);
        // The double found through the window must be the very object the launcher holds,
        // otherwise the tests would drive one browser and inspect another.
        ASSERT_EQ(static_cast<IBrowserHost*>(browser), host);
        gSeen.clear();
    }
    void TearDown() override {
        // The host goes before the windowing system that its view belongs to.
        DestroyBrowserHost(host);
        ShutdownWindowing();
    }
    HWND top = nullptr, middle = nullptr, page = nullptr;
    IBrowserHost* host = nullptr;
    HeadlessBrowser* browser = nullptr;
};

std::vector<_dword> Messages() {
    std::vector<_dword> out;
    for (const Seen& s : gSeen)
        out.push_back(s.message);
    return out;
}

} // namespace

TEST_F(HeadlessHost, RecordsWhatTheLauncherAsks) {
    EXPECT_EQ(NavigateBrowser(host, u"http://127.0.0.1:18080/entry.html"), cNavigateOk);
    host->Refresh();
    host->Resize(320, 200);
    // One entry after Navigate and Refresh: a refresh has its own counter and is not recorded as a
    // further navigation.
    ASSERT_EQ(browser->Navigations().size(), 1u);
    EXPECT_EQ(A(browser->Navigations()[0]), "http://127.0.0.1:18080/entry.html");
    EXPECT_EQ(browser->Refreshes(), 1);
    Rect r;
    GetClientRect(host->View(), r);
    EXPECT_EQ(r.Width(), 320);
    EXPECT_EQ(r.Height(), 200);
    EXPECT_EQ(GetParent(host->View()), page);
    EXPECT_EQ(A(GetClassName(host->View())), "Tivor Browser View");
    // Navigation alone plays nothing: the test says what the page does.
    EXPECT_TRUE(gSeen.empty());
    EXPECT_FALSE(host->IsDocumentComplete());
    EXPECT_TRUE(host->LocationUrl().IsEmpty());
}

TEST_F(HeadlessHost, PlaysANavigationInOrderWithItsState) {
    browser->Load(u"http://127.0.0.1:18080/servers.html");
    EXPECT_EQ(Messages(), (std::vector<_dword>{WM_BEFORE_NAVIGATE, WM_NAVIGATE_COMPLETE, WM_SCRIPT_START,
                                               WM_DOCUMENT_COMPLETE}));
    for (const Seen& s : gSeen)
        EXPECT_EQ(s.window, page);
    EXPECT_TRUE(host->IsDocumentComplete());
    EXPECT_EQ(A(host->LocationUrl()), "http://127.0.0.1:18080/servers.html");
    gSeen.clear();
    // Starting a new navigation takes back the completed state at once, before it is known whether
    // the page will load.
    browser->BeginNavigation();
    EXPECT_FALSE(host->IsDocumentComplete());
    browser->FailNavigation();
    EXPECT_EQ(Messages(), (std::vector<_dword>{WM_BEFORE_NAVIGATE, WM_NAVIGATE_ERROR}));
    // The address is 18 + 1500 units long, so the stored location has to be cut to the text limit.
    std::string longUrl = "http://127.0.0.1/?" + std::string(1500, 'q');
    browser->CommitNavigation(AnsiToString(longUrl.c_str()));
    EXPECT_EQ(host->LocationUrl().Length(), cBrowserTextLimit);
}

TEST_F(HeadlessHost, PageCallsReachTheTopLevelWindowWithWholeTexts) {
    // The length 3 is passed explicitly for this text, because the zero in the middle would
    // otherwise end it after "x".
    const char16_t withNul[] = {u'x', 0, u'y'};
    browser->CallExternal(1);
    browser->CallExternal(2, u"青龙殿");
    browser->CallExternal(3, withNul, 3);
    ASSERT_EQ(gSeen.size(), 3u);
    for (const Seen& s : gSeen)
        EXPECT_EQ(s.window, top);
    EXPECT_EQ(gSeen[0].message, WM_PAGE_NEWMSG);
    EXPECT_EQ(gSeen[0].lParam, 0);
    EXPECT_EQ(gSeen[1].message, WM_PAGE_GSNAME);
    // The lParam is 1 for the name call and 0 for the other two, so a handler can tell them apart
    // by more than the message.
    EXPECT_EQ(gSeen[1].lParam, 1);
    EXPECT_EQ(gSeen[1].text, u"青龙殿");
    EXPECT_EQ(gSeen[2].message, WM_PAGE_CONSOLE);
    EXPECT_EQ(gSeen[2].lParam, 0);
    EXPECT_EQ(gSeen[2].text, std::u16string(withNul, 3));
    // A top-level host window receives its own page calls.
    EXPECT_EQ(PageCallTarget(top), top);
    EXPECT_EQ(PageCallTarget(page), top);
}

TEST_F(HeadlessHost, CollectsThroughTheSharedRule) {
    // The empty size value leaves five tokens, so "size" has no partner and drops out. The lookup
    // with "PARAM" also shows that the case of the element name does not matter.
    browser->SetElements(u"param", Raw({{u"libmd5", u"0123"}, {u"liburl", u"http://x/l"}, {u"size", u""}}));
    EXPECT_EQ(Flat(host->CollectNameValues(u"PARAM")), (std::vector<std::string>{"libmd5", "0123", "liburl", "http://x/l"}));
    EXPECT_EQ(host->CollectNameValues(u"embed").Number(), 0u);
    // The lookup that found nothing is recorded as well.
    ASSERT_EQ(browser->Collections().size(), 2u);
}

namespace {
int gHookCalls = 0;
bool CountingHook(HWND, PageDialog, StringPtr, void*) {
    ++gHookCalls;
    return false;
}
} // namespace

TEST_F(HeadlessHost, OptionsKeysAndDialogs) {
    host->SetOption(u'c', false);
    // The letter q switches none of the three options checked below, while c has turned off the
    // context menu.
    host->SetOption(u'q', false);
    EXPECT_FALSE(host->Options().contextMenu);
    EXPECT_TRUE(host->Options().scrollBars && host->Options().plugIns && host->Options().messageBoxes);

    gHookCalls = 0;
    SetPageDialogHook(CountingHook, nullptr);
    EXPECT_TRUE(browser->ShowDialog(PageDialog::Alert, u"hi"));
    host->SetOption(u'm', false);
    EXPECT_FALSE(browser->ShowDialog(PageDialog::Alert, u"hi"));
    // Still 1 after two dialogs: with message boxes off, the second one is refused before it
    // reaches the hook.
    EXPECT_EQ(gHookCalls, 1);
    // The hook is set outside the host, so it is removed here rather than left for later tests.
    SetPageDialogHook(nullptr, nullptr);

    Message m;
    m.message = WM_KEYDOWN;
    m.wParam = VK_BACK;
    EXPECT_TRUE(host->TranslateKey(m));
    m.wParam = VK_TAB;
    EXPECT_FALSE(host->TranslateKey(m));
    // Both keys are listed: a key counts as offered even when the host declines it.
    EXPECT_EQ(browser->KeysOffered(), (std::vector<_dword>{VK_BACK, VK_TAB}));
}

TEST_F(HeadlessHost, NoHostForAMissingWindowAndNavigationAfterTheViewIsGone) {
    EXPECT_EQ(CreateBrowserHost(nullptr), nullptr);
    // The host object outlives its view, so it must answer with an error code here, and TearDown
    // can still destroy it.
    DestroyWindow(host->View());
    EXPECT_EQ(host->Navigate(u"http://x/"), cNavigateNoBrowser);
}

// ---- the cookie copy ----

class CookieCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tivor-cookies-XXXXXX";
        root = mkdtemp(pattern);
        // Set before the reset, so that the store looks for its file below the temporary folder
        // and not in the user's data folder.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        CookieStore::Reset();
    }
    void TearDown() override {
        // The store lets go of its state before the folder disappears.
        CookieStore::Reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
};

TEST_F(CookieCopy, MatchesCookiesToAddressesAsABrowserDoes) {
    EXPECT_EQ(A(CookieStore::FilePath()), (root / "tivor/webkit/cookies.sqlite").string());
    // Path=/ widens the cookie beyond /login, the address that set it. HttpOnly does not keep it
    // out of the lookups below.
    ASSERT_TRUE(HeadlessBrowser::SetCookie(u"http://127.0.0.1:18080/login", u"sid=abc; Path=/; HttpOnly"));
    ASSERT_TRUE(HeadlessBrowser::SetCookie(u"http://127.0.0.1:18080/", u"lang=zh; Path=/game"));
    // Accepted from a plain http address, yet handed out below for the https address alone.
    ASSERT_TRUE(HeadlessBrowser::SetCookie(u"http://127.0.0.1:18080/", u"secret=1; Secure"));
    // A lifetime of 0 expires at once: the call succeeds, but the cookie appears in none of the
    // cases.
    ASSERT_TRUE(HeadlessBrowser::SetCookie(u"http://127.0.0.1:18080/", u"old=1; Max-Age=0"));
    EXPECT_FALSE(HeadlessBrowser::SetCookie(u"no address", u"a=b"));
    struct Case {
        const char16_t* url;
        const char* cookies;
    } cases[] = {
        {u"http://127.0.0.1:18080", "sid=abc"},            // a bare origin stands for its root
        {u"http://127.0.0.1:18080/game/x", "lang=zh; sid=abc"}, // longer paths first
        {u"http://localhost:18080/", ""},
        {u"https://127.0.0.1:18080/", "sid=abc; secret=1"},
        {u"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(A(BrowserCookies(c.url)), c.cookies) << StringToAnsi(c.url);
    EXPECT_EQ(A(BrowserCookieLookup(u"http://127.0.0.1:18080", nullptr)), "sid=abc");
}

TEST_F(CookieCopy, StartsFromThePersistentCookiesOfTheFile) {
    // The database file can be created only in a folder that exists.
    std::filesystem::create_directories(root / "tivor/webkit");
    std::string path = (root / "tivor/webkit/cookies.sqlite").string();
    SoupCookieJar* file = soup_cookie_jar_db_new(path.c_str(), FALSE);
    // The lifetime of 3600 seconds makes it persistent; a session cookie would not be written to
    // the file. The jar takes ownership of the cookie when it is added, so it is not freed here.
    SoupCookie* kept = soup_cookie_new("account", "player", "127.0.0.1", "/", 3600);
    soup_cookie_jar_add_cookie(file, kept);
    g_object_unref(file);

    EXPECT_EQ(A(BrowserCookies(u"http://127.0.0.1:18080/servers.html")), "account=player");
    // Later changes of the file reach the copy only through the browser (or a new start).
    SoupCookieJar* again = soup_cookie_jar_db_new(path.c_str(), FALSE);
    soup_cookie_jar_add_cookie(again, soup_cookie_new("late", "1", "127.0.0.1", "/", 3600));
    g_object_unref(again);
    EXPECT_EQ(A(BrowserCookies(u"http://127.0.0.1/")), "account=player");
    // Drops the copy, so the next lookup reads the file again and finds the late cookie.
    CookieStore::Reset();
    // Both cookies have the path "/", so sorting by path length leaves their order open and either
    // one is accepted.
    std::string both = A(BrowserCookies(u"http://127.0.0.1/"));
    EXPECT_TRUE(both == "account=player; late=1" || both == "late=1; account=player") << both;
}
