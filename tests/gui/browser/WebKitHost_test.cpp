// The WebKitGTK browser host against the stand-in operator under an X server: browser events, the
// page bridge, dialogs, script errors, keys, name/value collection and the host's operations.
#include "Platform/Gtk/WebKitBridge.h"
#include "Platform/Gtk/WebKitDelivery.h"
#include "gui/browser/BrowserGui.h"

#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tivor;
using namespace TivorTest;

namespace {

class WebKitHost : public HostFixture {};

// A loopback port that was free a moment ago: bound, then closed.
int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

std::vector<_dword> Sequence(std::initializer_list<_dword> list) { return std::vector<_dword>(list); }

const Seen* FirstOf(_dword message) {
    for (const Seen& s : Record())
        if (s.message == message)
            return &s;
    return nullptr;
}

} // namespace

TEST_F(WebKitHost, OneNavigationSendsItsEventsInOrderToTheHostWindow) {
    std::string entry = server->Url("/entry.html");
    std::string intro = server->Url("/intro.html");
    ASSERT_TRUE(windows->Load(entry));
    EXPECT_EQ(Events(), Sequence({WM_BEFORE_NAVIGATE, WM_NAVIGATE_COMPLETE, WM_SCRIPT_START, WM_DOCUMENT_COMPLETE}));
    ASSERT_TRUE(windows->Load(intro));
    ASSERT_EQ(Events(), Sequence({WM_BEFORE_NAVIGATE, WM_NAVIGATE_COMPLETE, WM_SCRIPT_START, WM_DOCUMENT_COMPLETE}));
    for (const Seen& s : Record())
        EXPECT_EQ(s.window, windows->page) << s.message;
    // Before the commit the location is still the old document's, and nothing is complete.
    EXPECT_EQ(Record()[0].location, entry);
    EXPECT_FALSE(Record()[0].complete);
    EXPECT_EQ(Record()[1].location, intro);
    EXPECT_FALSE(Record()[2].complete);
    EXPECT_TRUE(Record()[3].complete);
    EXPECT_EQ(StringToAnsi(windows->host->LocationUrl()), intro);
    EXPECT_TRUE(windows->host->IsDocumentComplete());
}

TEST_F(WebKitHost, HiddenWindowLoadsItsPage) {
    // Start pages stay hidden until their document is complete.
    ShowWindow(windows->page, SW_HIDE);
    ASSERT_TRUE(windows->Load(server->Url("/servers.html")));
    EXPECT_EQ(Events(), Sequence({WM_BEFORE_NAVIGATE, WM_NAVIGATE_COMPLETE, WM_SCRIPT_START, WM_DOCUMENT_COMPLETE}));
    EXPECT_TRUE(windows->host->IsDocumentComplete());
    EXPECT_FALSE(IsWindowVisible(windows->host->View()));
}

TEST_F(WebKitHost, FailedNavigationReportsAnErrorAndKeepsTheDocument) {
    std::string intro = server->Url("/intro.html");
    ASSERT_TRUE(windows->Load(intro));
    ASSERT_TRUE(windows->Load("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/none.html"));
    EXPECT_EQ(Events(), Sequence({WM_BEFORE_NAVIGATE, WM_NAVIGATE_ERROR}));
    PumpFor(300);
    EXPECT_EQ(FirstOf(WM_DOCUMENT_COMPLETE), nullptr);
    EXPECT_EQ(StringToAnsi(windows->host->LocationUrl()), intro);
    EXPECT_TRUE(windows->host->IsDocumentComplete());
}

TEST_F(WebKitHost, HttpErrorReportsAnErrorBeforeThePageShows) {
    ASSERT_TRUE(windows->Load(server->Url("/no-such-page.html")));
    PumpUntil([] { return FirstOf(WM_DOCUMENT_COMPLETE) != nullptr; }, 5000);
    EXPECT_EQ(Events(), Sequence({WM_BEFORE_NAVIGATE, WM_NAVIGATE_ERROR, WM_NAVIGATE_COMPLETE, WM_SCRIPT_START,
                                  WM_DOCUMENT_COMPLETE}));
}

TEST_F(WebKitHost, BridgeContract) {
    ASSERT_TRUE(windows->Load(server->Url("/lab/bridge.html")));
    ASSERT_TRUE(PumpUntil([] { return HasConsole("end:page"); }));
    std::vector<std::string> expected = {
        "early:function",
        "type:object",
        "keys:consoleMsg,getGsName,getNewMsg,ismc",
        "forin:consoleMsg,getGsName,getNewMsg,ismc",
        "names:consoleMsg,getGsName,getNewMsg,ismc",
        "ISMC:undefined",
        "GetNewMsg:undefined",
        "toString:undefined",
        "ismc-truthy:yes",
        "ismc-equals:true",
        "ismc-call:true",
        "ismc-readonly:true",
        "replace-external:throws",
        "getGsName-none:throws",
        "consoleMsg-none:throws",
        "getNewMsg-extra:returns",
        // No message handler of ours is in the page's reach.
        "routes:undefined,undefined,undefined",
        "done:checks",
        std::string("nul:a\0b", 7),
        "lone:?x?y\xF0\x9F\x98\x80", // checked unit by unit below
        "end:page",
    };
    std::vector<std::string> texts = ConsoleTexts();
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        if (expected[i].rfind("lone:", 0) != 0) {
            EXPECT_EQ(texts[i], expected[i]) << i;
        }
    }

    // Script start came before anything the page's scripts sent.
    size_t start = Record().size(), firstCall = Record().size();
    for (size_t i = 0; i < Record().size(); ++i) {
        if (Record()[i].message == WM_SCRIPT_START && start == Record().size())
            start = i;
        if (Record()[i].message == WM_PAGE_CONSOLE && firstCall == Record().size())
            firstCall = i;
    }
    EXPECT_LT(start, firstCall);

    // Page calls go to the top-level window, with the texts whole and the Part's lParam values.
    int newMessages = 0, names = 0;
    for (const Seen& s : Record()) {
        if (s.message < WM_PAGE_NEWMSG || s.message > WM_PAGE_CONSOLE)
            continue;
        EXPECT_EQ(s.window, windows->frame);
        if (s.message == WM_PAGE_NEWMSG) {
            ++newMessages;
            EXPECT_EQ(s.lParam, 0);
        } else if (s.message == WM_PAGE_GSNAME) {
            ++names;
            EXPECT_EQ(s.lParam, 1);
            EXPECT_EQ(s.text, u"青龙殿");
        } else {
            EXPECT_EQ(s.lParam, 0);
        }
        // Unpaired surrogates arrive as U+FFFD; a whole pair stays.
        if (s.message == WM_PAGE_CONSOLE && s.text.rfind(u"lone:", 0) == 0) {
            EXPECT_EQ(s.text, std::u16string(u"lone:\uFFFDx\uFFFDy") + char16_t(0xD83D) + char16_t(0xDE00));
        }
        if (s.message == WM_PAGE_CONSOLE && s.text.rfind(u"nul:", 0) == 0) {
            EXPECT_EQ(s.text.size(), 7u);
        }
    }
    // A call without its argument sent nothing: one name only, the one after the checks.
    EXPECT_EQ(newMessages, 1);
    EXPECT_EQ(names, 1);
}

// Page texts become captions and log lines: the bridge cuts them to 1023 units, whatever their size.
TEST_F(WebKitHost, LongTextsAreCutInTheBridge) {
    ASSERT_TRUE(windows->Load(server->Url("/lab/bridge.html?big=" + std::to_string(10 * 1024 * 1024))));
    ASSERT_TRUE(PumpUntil([] { return HasConsole("end:page"); }, 60000));
    EXPECT_TRUE(HasConsole("big-call:returns"));
    EXPECT_TRUE(HasConsole("big-name:returns"));
    bool big = false, name = false, pair = false;
    for (const Seen& s : Record()) {
        EXPECT_LE(s.text.size(), size_t(cPageTextLimit));
        if (s.message == WM_PAGE_CONSOLE && !s.text.empty() && s.text[0] == u'B') {
            big = true;
            EXPECT_EQ(s.text, std::u16string(cPageTextLimit, u'B'));
        }
        if (s.message == WM_PAGE_GSNAME && !s.text.empty() && s.text[0] == u'N') {
            name = true;
            EXPECT_EQ(s.text, std::u16string(cPageTextLimit, u'N'));
        }
        // The bound fell inside a surrogate pair: its first half became U+FFFD.
        if (s.message == WM_PAGE_CONSOLE && s.text.rfind(u"pair:", 0) == 0) {
            pair = true;
            EXPECT_EQ(s.text, u"pair:" + std::u16string(1017, u'P') + u"\uFFFD");
        }
    }
    EXPECT_TRUE(big);
    EXPECT_TRUE(name);
    EXPECT_TRUE(pair);
}

TEST_F(WebKitHost, MessagesAPageForgesAreDropped) {
    ASSERT_TRUE(windows->Load(server->Url("/lab/forged.html")));
    ASSERT_TRUE(PumpUntil([] {
        for (const std::string& t : ConsoleTexts())
            if (t.rfind("forged-done:", 0) == 0)
                return true;
        return false;
    }));
    PumpFor(200);
    // The page finds no handler to post to; nothing it forged reached the window.
    EXPECT_EQ(ConsoleTexts(), std::vector<std::string>{"forged-done:0:0"});
    for (const Seen& s : Record())
        EXPECT_TRUE(s.message != WM_PAGE_NEWMSG && s.message != WM_PAGE_GSNAME) << s.message;
}

TEST_F(WebKitHost, EventsDuringAWaitReachTheWindowAfterIt) {
    // What a browser would deliver while a host waits inside a synchronous call.
    struct Step {
        HWND page, frame;
        bool done = false;
        size_t seenInside = 0;
    } step{windows->page, windows->frame};
    Record().clear();
    g_idle_add(+[](gpointer data) -> gboolean {
        Step* s = static_cast<Step*>(data);
        WebKitDelivery::Event(s->page, WM_BEFORE_NAVIGATE);
        WebKitDelivery::PageCall(s->page, 3, u"x\0y", 3);
        WebKitDelivery::Event(s->page, WM_NAVIGATE_COMPLETE);
        s->seenInside = Record().size();
        s->done = true;
        return G_SOURCE_REMOVE;
    }, &step);
    EXPECT_TRUE(WebKitDelivery::Wait(&step.done, 5000));
    EXPECT_EQ(step.seenInside, 0u);
    ASSERT_EQ(Record().size(), 3u);
    EXPECT_EQ(Record()[0].message, WM_BEFORE_NAVIGATE);
    EXPECT_EQ(Record()[1].message, WM_PAGE_CONSOLE);
    EXPECT_EQ(Record()[1].window, windows->frame);
    EXPECT_EQ(Record()[1].text, std::u16string(u"x\0y", 3));
    EXPECT_EQ(Record()[2].message, WM_NAVIGATE_COMPLETE);
    // Outside a wait they go at once.
    WebKitDelivery::Event(windows->page, WM_SCRIPT_START);
    EXPECT_EQ(Record().size(), 4u);
    // A wait that nothing ends gives up.
    bool never = false;
    EXPECT_FALSE(WebKitDelivery::Wait(&never, 50));
}

TEST_F(WebKitHost, BridgeExistsInFramesOfOtherOrigins) {
    ASSERT_TRUE(windows->Load(server->Url("/lab/frame-bridge.html")));
    EXPECT_TRUE(PumpUntil([] { return HasConsole("frame:consoleMsg,getGsName,getNewMsg,ismc:true"); }))
        << (ConsoleTexts().empty() ? "" : ConsoleTexts().front());
}

namespace {

struct DialogSeen {
    PageDialog kind;
    std::string text;
};
std::vector<DialogSeen> gDialogs;

bool AnswerDialog(HWND, PageDialog kind, StringPtr text, void*) {
    gDialogs.push_back(DialogSeen{kind, StringToAnsi(text)});
    return true;
}

} // namespace

TEST_F(WebKitHost, PageDialogsAreShownOrSilentByTheMessageBoxOption) {
    gDialogs.clear();
    SetPageDialogHook(AnswerDialog, nullptr);
    ASSERT_TRUE(windows->Load(server->Url("/lab/alert.html")));
    ASSERT_TRUE(PumpUntil([] { return HasConsole("confirm:false"); }));
    ASSERT_EQ(gDialogs.size(), 2u);
    EXPECT_EQ(gDialogs[0].kind, PageDialog::Alert);
    EXPECT_EQ(gDialogs[0].text, "欢迎来到诸神之境！");
    EXPECT_EQ(gDialogs[1].kind, PageDialog::Confirm);

    gDialogs.clear();
    windows->host->SetOption(u'm', false);
    EXPECT_FALSE(windows->host->Options().messageBoxes);
    ASSERT_TRUE(windows->Load(server->Url("/lab/alert.html")));
    ASSERT_TRUE(PumpUntil([] { return HasConsole("confirm:false"); }));
    EXPECT_TRUE(HasConsole("after-alert"));
    EXPECT_TRUE(gDialogs.empty());
    SetPageDialogHook(nullptr, nullptr);
}

namespace {
bool WatchDialog(HWND, PageDialog kind, StringPtr text, void*) {
    gDialogs.push_back(DialogSeen{kind, StringToAnsi(text)});
    return false; // let the browser show it
}
} // namespace

TEST_F(WebKitHost, ShownDialogHoldsThePageUntilAnswered) {
    gDialogs.clear();
    SetPageDialogHook(WatchDialog, nullptr);
    // The alert holds the document too, so it never completes while the dialog is open.
    ASSERT_EQ(windows->host->Navigate(AnsiToString(server->Url("/lab/alert.html").c_str())), cNavigateOk);
    ASSERT_TRUE(PumpUntil([] { return !gDialogs.empty(); }));
    SetFocus(windows->host->View());
    PumpFor(500);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 50, 50, 800, 600);
    const char* folder = std::getenv("TIVOR_SCREENSHOT_DIR");
    std::filesystem::path dir = folder != nullptr ? folder : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(dir);
    gdk_pixbuf_save(shot, (dir / "browser-alert.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    // The alert holds the page's script: nothing after it has run.
    EXPECT_FALSE(HasConsole("after-alert"));
    windows->Key(GDK_KEY_Return);
    ASSERT_TRUE(PumpUntil([] { return gDialogs.size() == 2; }));
    EXPECT_TRUE(HasConsole("after-alert"));
    PumpFor(300);
    windows->Key(GDK_KEY_Return);
    EXPECT_TRUE(PumpUntil([] { return HasConsole("confirm:true"); }));
    SetPageDialogHook(nullptr, nullptr);
}

TEST_F(WebKitHost, ScriptErrorsShowNoDialogAndLaterScriptsRun) {
    gDialogs.clear();
    SetPageDialogHook(AnswerDialog, nullptr);
    ASSERT_TRUE(windows->Load(server->Url("/lab/error.html")));
    ASSERT_TRUE(PumpUntil([] { return HasConsole("after-error"); }));
    EXPECT_FALSE(HasConsole("not-reached"));
    EXPECT_TRUE(gDialogs.empty());
    SetPageDialogHook(nullptr, nullptr);
}

TEST_F(WebKitHost, KeysReachThePageAndNeverNavigate) {
    ASSERT_TRUE(windows->Load(server->Url("/intro.html")));
    std::string keys = server->Url("/lab/keys.html");
    ASSERT_TRUE(windows->Load(keys));
    SetFocus(windows->host->View());
    EXPECT_EQ(GetFocus(), windows->host->View());
    Record().clear();
    // A moment between keys, as a player types. Tab past the page's end comes round into the page
    // again, so the keys after it still reach the page (the first one may go to that focus change).
    const guint pressed[] = {GDK_KEY_BackSpace, GDK_KEY_Left, GDK_KEY_Right, GDK_KEY_Tab, GDK_KEY_x, GDK_KEY_Delete};
    for (guint k : pressed) {
        windows->Key(k);
        PumpFor(150);
    }
    ASSERT_TRUE(PumpUntil([] { return ConsoleTexts().size() >= 5 && ConsoleTexts().back() == "key:Delete"; }))
        << ConsoleTexts().size();
    std::vector<std::string> texts = ConsoleTexts();
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              (std::vector<std::string>{"key:Backspace", "key:ArrowLeft", "key:ArrowRight", "key:Tab"}));
    EXPECT_LE(texts.size(), 6u);
    EXPECT_EQ(FirstOf(WM_BEFORE_NAVIGATE), nullptr);
    EXPECT_EQ(StringToAnsi(windows->host->LocationUrl()), keys);

    Message m;
    m.message = WM_KEYDOWN;
    for (_dword vk : {VK_BACK, VK_LEFT, VK_RIGHT}) {
        m.wParam = vk;
        EXPECT_TRUE(windows->host->TranslateKey(m)) << vk;
    }
    for (_dword vk : {VK_TAB, VK_DELETE, VK_UP, _dword('A')}) {
        m.wParam = vk;
        EXPECT_FALSE(windows->host->TranslateKey(m)) << vk;
    }
}

TEST_F(WebKitHost, CollectsTheFirstFiveFramesOfAFrameset) {
    ASSERT_TRUE(windows->Load(server->Url("/frames/set7.html")));
    Array<NameValue> pairs = CollectUntil(windows->host, u"param", 5);
    ASSERT_EQ(pairs.Number(), 5u);
    for (_dword i = 0; i < 5; ++i) {
        EXPECT_EQ(StringToAnsi(pairs[i].name), "frame" + std::to_string(i + 1));
        EXPECT_EQ(StringToAnsi(pairs[i].value), "v" + std::to_string(i + 1));
    }
}

TEST_F(WebKitHost, CollectsFramesOfOtherOriginsWithoutWaiting) {
    ASSERT_TRUE(windows->Load(server->Url("/frames/cross.html")));
    PumpFor(800);
    // Something the main loop would run if the collection waited for the page.
    bool ran = false;
    guint idle = g_idle_add(+[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &ran);
    Array<NameValue> first = windows->host->CollectNameValues(u"PARAM");
    EXPECT_FALSE(ran) << "the collection ran the main loop";
    EXPECT_EQ(first.Number(), 0u) << "nothing is complete before the frames answer";
    if (!ran)
        g_source_remove(idle);
    Array<NameValue> pairs = CollectUntil(windows->host, u"PARAM", 3);
    ASSERT_EQ(pairs.Number(), 3u);
    EXPECT_EQ(StringToAnsi(pairs[0].name), "crossTop");
    EXPECT_EQ(StringToAnsi(pairs[0].value), "127.0.0.1");
    EXPECT_EQ(StringToAnsi(pairs[1].name), "inner");
    EXPECT_EQ(StringToAnsi(pairs[1].value), "localhost");
    EXPECT_EQ(StringToAnsi(pairs[2].name), "frame9");
    EXPECT_EQ(StringToAnsi(pairs[2].value), "v9");
    // A new document forgets the old one's answer.
    ASSERT_TRUE(windows->Load(server->Url("/intro.html")));
    EXPECT_EQ(windows->host->CollectNameValues(u"PARAM").Number(), 0u);
}

TEST_F(WebKitHost, LocationIsCutAndNavigateAnswers) {
    std::string url = server->Url("/intro.html?pad=") + std::string(2000, 'x');
    ASSERT_TRUE(windows->Load(url));
    String location = windows->host->LocationUrl();
    EXPECT_EQ(location.Length(), cBrowserTextLimit);
    EXPECT_EQ(StringToAnsi(location), url.substr(0, cBrowserTextLimit));
    EXPECT_EQ(NavigateBrowser(nullptr, u"http://127.0.0.1/"), cNavigateNoHost);
    std::string next = server->Url("/faq.html");
    EXPECT_EQ(NavigateBrowser(windows->host, AnsiToString(next.c_str())), cNavigateOk);
    // Until the new document commits, the location is the one shown.
    EXPECT_EQ(StringToAnsi(windows->host->LocationUrl()), url.substr(0, cBrowserTextLimit));
    ASSERT_TRUE(PumpUntil([&] { return StringToAnsi(windows->host->LocationUrl()) == next; }));
}

TEST_F(WebKitHost, TheViewFollowsResizeAndTheHostGoesWithIt) {
    EXPECT_EQ(CreateBrowserHost(nullptr), nullptr);
    HWND view = windows->host->View();
    ASSERT_TRUE(IsWindow(view));
    EXPECT_EQ(GetParent(view), windows->page);
    EXPECT_EQ(GetClassName(view), String(cBrowserViewClass));
    // Page calls go to the top-level window the page sits in.
    EXPECT_EQ(PageCallTarget(windows->page), windows->frame);
    EXPECT_EQ(PageCallTarget(windows->frame), windows->frame);
    Rect r;
    GetClientRect(view, r);
    EXPECT_EQ(r.Width(), 800);
    EXPECT_EQ(r.Height(), 600);
    windows->host->Resize(500, 300);
    GetClientRect(view, r);
    EXPECT_EQ(r.Width(), 500);
    EXPECT_EQ(r.Height(), 300);
    // WebKitGTK runs no plug-ins: that letter is only kept for the launcher to read back.
    windows->host->SetOption(u'a', false);
    EXPECT_FALSE(windows->host->Options().plugIns);

    // A refresh loads the same document again.
    std::string intro = server->Url("/intro.html");
    ASSERT_TRUE(windows->Load(intro));
    Record().clear();
    windows->host->Refresh();
    ASSERT_TRUE(PumpUntil([] { return FirstOf(WM_DOCUMENT_COMPLETE) != nullptr; }));
    EXPECT_EQ(Events(), Sequence({WM_BEFORE_NAVIGATE, WM_NAVIGATE_COMPLETE, WM_SCRIPT_START, WM_DOCUMENT_COMPLETE}));
    EXPECT_EQ(StringToAnsi(windows->host->LocationUrl()), intro);
    // Without its view there is no browser to navigate.
    DestroyWindow(view);
    EXPECT_EQ(windows->host->Navigate(u"http://127.0.0.1/"), cNavigateNoBrowser);
}

namespace {

int gMenus = 0;
gboolean CountMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    ++gMenus;
    return TRUE; // seen; no menu needed
}

} // namespace

TEST_F(WebKitHost, ContextMenuGoesWithItsOption) {
    ASSERT_TRUE(windows->Load(server->Url("/intro.html")));
    WebKitWebView* view = ViewOf(windows->host);
    ASSERT_NE(view, nullptr);
    // Connected after the host's own handler: reached only when the host lets the menu through.
    gulong id = g_signal_connect(view, "context-menu", G_CALLBACK(CountMenu), nullptr);
    gMenus = 0;
    Click(GTK_WIDGET(view), 3, 200, 200);
    EXPECT_TRUE(PumpUntil([] { return gMenus > 0; }, 5000));
    windows->host->SetOption(u'c', false);
    gMenus = 0;
    Click(GTK_WIDGET(view), 3, 200, 200);
    // The click is answered by the page process; the next page load proves it was handled.
    ASSERT_TRUE(windows->Load(server->Url("/faq.html")));
    EXPECT_EQ(gMenus, 0);
    g_signal_handler_disconnect(view, id);
}

TEST_F(WebKitHost, ScrollBarsGoWithTheirOption) {
    ASSERT_TRUE(windows->Load(server->Url("/lab/tall.html")));
    ASSERT_TRUE(PumpUntil([] { return !ConsoleTexts().empty(); }));
    std::string shown = ConsoleTexts().front();
    windows->host->SetOption(u's', false);
    windows->host->SetOption(u'S', true); // letters are exact
    windows->host->SetOption(u'x', true);
    ASSERT_TRUE(windows->Load(server->Url("/lab/tall.html")));
    ASSERT_TRUE(PumpUntil([] { return !ConsoleTexts().empty(); }));
    // GTK's overlay scroll bars take no room, so the page's own view of them tells: none when off.
    EXPECT_EQ(ConsoleTexts().front(), "bar:0:none");
    EXPECT_EQ(shown.substr(shown.rfind(':')), ":auto") << shown;
}

namespace {

GdkPixbuf* ScreenArea(int x, int y, int width, int height) {
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
}

// Share of grid points in the picture whose colour is near (r, g, b).
double ShareNear(GdkPixbuf* p, int r, int g, int b, int tolerance) {
    int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p), n = gdk_pixbuf_get_n_channels(p);
    int total = 0, near = 0;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4) {
            const guchar* at = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * n;
            ++total;
            if (std::abs(at[0] - r) <= tolerance && std::abs(at[1] - g) <= tolerance && std::abs(at[2] - b) <= tolerance)
                ++near;
        }
    return total > 0 ? double(near) / total : 0;
}

} // namespace

TEST_F(WebKitHost, LoginPageIsPaintedInTheWindow) {
    ASSERT_TRUE(windows->Load(server->Url("/entry.html")));
    // The page area: the page window sits at (10, 10) in the frame at (40, 40).
    GdkPixbuf* shot = nullptr;
    double gold = 0;
    PumpUntil([&] {
        if (shot != nullptr)
            g_object_unref(shot);
        shot = ScreenArea(50, 50, 800, 600);
        // The title's gold (#f0d28c) shows once the page is painted.
        gold = ShareNear(shot, 0xF0, 0xD2, 0x8C, 40);
        return gold > 0.001;
    });
    ASSERT_NE(shot, nullptr);
    const char* folder = std::getenv("TIVOR_SCREENSHOT_DIR");
    std::filesystem::path dir = folder != nullptr ? folder : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(dir);
    std::string path = (dir / "browser-login-page.png").string();
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr));
    std::printf("screenshot: %s\n", path.c_str());
    EXPECT_GT(gold, 0.001);
    // Most of the page is the dark blue of the operator's pages, not a blank view.
    EXPECT_GT(ShareNear(shot, 0x0C, 0x24, 0x3A, 40), 0.5);
    g_object_unref(shot);
}

// A page calling in a loop gets an error once it has used its allowance, and the launcher receives
// exactly the calls that did not throw; a moment later the page may call again. Last in the file:
// the web process it shares with later views is slow for a while after thousands of errors.
TEST_F(WebKitHost, APageCallingWithoutPauseIsRefusedInThePage) {
    ASSERT_TRUE(windows->Load(server->Url("/lab/flood.html?calls=5000")));
    std::string result;
    ASSERT_TRUE(PumpUntil([&result] {
        for (const std::string& t : ConsoleTexts())
            if (t.rfind("result:", 0) == 0)
                result = t;
        return !result.empty();
    }, 30000));
    int passed = 0, refused = 0;
    char error[200] = {0};
    ASSERT_EQ(std::sscanf(result.c_str(), "result:%d:%d:%199[^\n]", &passed, &refused, error), 3) << result;
    EXPECT_EQ(passed + refused, 5000);
    EXPECT_GE(passed, int(cPageCallBurst));
    EXPECT_LT(passed, 5000) << "the loop was never refused";
    EXPECT_STREQ(error, "RangeError: window.external.consoleMsg: too many calls");
    size_t received = 0;
    for (const std::string& t : ConsoleTexts())
        received += t == "flood";
    EXPECT_EQ(received, size_t(passed));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new BrowserEnvironment);
    return RUN_ALL_TESTS();
}
