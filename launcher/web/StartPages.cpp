// The start pages and the pages in the main window: their list, the start-page callbacks, the
// location switch and the moves between the start frame and the main window.
#include "launcher/web/WebPages.h"

#include "Common/Log.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/web/UrlList.h"
#include "launcher/web/WebWindow.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

namespace {

// Start pages and main-window pages share launcher.pages, and this id is what startPage() goes by
// to tell them apart.
constexpr int cStartPageId = -1;

// Gives the first position of the page, or -1 when it is not listed, so callers must test the sign
// before they use the result as an index.
int IndexOf(const Array<LauncherPage>& list, const WebWindow* page) {
    for (_dword i = 0; i < list.Number(); ++i)
        if (list[i].window == page)
            return int(i);
    return -1;
}

// Searches afresh after each removal, since a position found earlier may no longer fit the list. A
// page listed twice therefore leaves no entry behind.
void Unlist(Array<LauncherPage>& list, const WebWindow* page) {
    for (int i = IndexOf(list, page); i >= 0; i = IndexOf(list, page))
        list.Remove(_dword(i));
}

// Removes the page from every list and from the stage, then destroys it.
void DestroyPage(WebWindow* page) {
    // Null is accepted because closeGamePage and closeWebWindows pass their pointers on without a
    // test.
    if (page == nullptr)
        return;
    // The list and the stage must forget the page before the delete, or startPage() and
    // stage.gamePage could hand out a dead pointer.
    Unlist(launcher.pages, page);
    if (stage.gamePage == page)
        stage.gamePage = nullptr;
    // The frame holds the native handle, not the page, so the comparison has to come while the
    // page still has its window. After the delete the frame would follow a window that no longer
    // exists.
    FrameWindow* start = GetFrameWindow(cFrameStart);
    if (start != nullptr && page->Exists() && start->follower == page->Handle())
        start->follower = nullptr;
    delete page;
}

// The options belong to the page's host, so a new page needs this call again; a page without a
// host ignores it.
void SwitchStartOptionsOff(WebWindow* page) {
    for (char16_t letter : {u's', u'a', u'm', u'c'})
        page->SetOption(letter, false);
}

// The callbacks are fields of one WebWindow object, so a recreated page starts without them and
// must be given them again.
void GiveStartCallbacks(WebWindow* page) {
    page->onBeforeNavigate = startPageBeforeNavigate;
    page->onNavigateComplete = startPageNavigateComplete;
    page->onFirstDocument = clearLoadingPage;
}

// The rectangle of a window in its parent's client coordinates (screen ones without a parent).
Rect RectInParent(HWND window) {
    Rect r;
    GetWindowRect(window, r);
    HWND parent = GetParent(window);
    // GetParent also returns the owner of a popup, so the WS_CHILD test decides whether the
    // coordinates are relative. With the parent's client origin at screen (100, 50), a child from
    // (120, 80) to (420, 280) gives (20, 30) to (320, 230).
    if (parent != nullptr && (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0) {
        Point origin;
        ClientToScreen(parent, origin);
        r = Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
    }
    return r;
}

// A fresh start page in the place of the old one (a restart).
WebWindow* RecreateStartPage(WebWindow* old) {
    // Whatever the new page takes over is copied out first, because DestroyPage frees the old one.
    // A child window means the page was already inside another window; a page without such a
    // parent counts as glued to its owner.
    HWND parent = (GetWindowLongPtr(old->Handle(), GWL_STYLE) & WS_CHILD) != 0 ? GetParent(old->Handle()) : nullptr;
    Rect r = RectInParent(old->Handle());
    HWND owner = old->owner;
    Point offset = old->offset;
    Size size = old->size;
    bool glued = parent == nullptr;
    bool forceShow = old->forceShow;
    DestroyPage(old);
    // DestroyPage clears this only when it named the old page; here it is cleared in either case.
    stage.gamePage = nullptr;
    // A glued page is placed again by its offset from the owner, a child page by the rectangle it
    // filled in its parent.
    WebWindow* page = glued ? createWebWindow(owner, offset.x, offset.y, size.width, size.height, cWebStartPage)
                            : createWebWindow(parent, r.left, r.top, r.Width(), r.Height(), cWebPageInWindow);
    // The old page is already gone here, so after a failure the caller must not go back to it.
    if (page == nullptr)
        return nullptr;
    page->forceShow = forceShow;
    // DestroyPage took the old handle away from the frame, so the frame gets the new one and
    // places it at once.
    if (glued) {
        FrameWindow* start = GetFrameWindow(cFrameStart);
        if (start != nullptr && start->Handle() == owner) {
            start->follower = page->Handle();
            start->PlaceFollower();
        }
    }
    GiveStartCallbacks(page);
    SwitchStartOptionsOff(page);
    // Destroying the old page also removed its entry, so startPage() finds the new page only after
    // this call.
    enterStartPage(page);
    return page;
}

// Client coordinates start at (0, 0), so only the size is taken from the rectangle. The IsWindow
// test lets resizePages pass a game window that is null or already closed.
void MoveToClient(HWND window, const Rect& client) {
    if (IsWindow(window))
        MoveWindow(window, 0, 0, client.Width(), client.Height(), true);
}

} // namespace

// An already listed window only takes the id.
void enterStartPage(WebWindow* page) {
    int i = IndexOf(launcher.pages, page);
    if (i >= 0)
        launcher.pages[_dword(i)].id = cStartPageId;
    else
        launcher.pages.Append(LauncherPage{cStartPageId, page});
}

// Several start pages can be listed, since addWebWindow enters each page it makes; the earliest in
// the list wins.
WebWindow* startPage() {
    for (const LauncherPage& p : launcher.pages)
        if (p.id == cStartPageId && p.window != nullptr)
            return p.window;
    return nullptr;
}

// ---- callbacks ----

void startPageNavigateComplete(WebWindow& page) {
    // The follower is placed before the address is looked at, so this happens even for an empty or
    // repeated location.
    FrameWindow* start = GetFrameWindow(cFrameStart);
    if (start != nullptr && start->follower != nullptr && start->window.IsVisible()) {
        start->followEnabled = true;
        start->PlaceFollower();
    }
    String url = page.Location();
    if (url.IsEmpty())
        return;
    bool quiet = MatchesUrlList(launcher.quietURLs, url);
    // A page at a quiet address is left as it is, hidden if startPageBeforeNavigate hid it, and no
    // page is shown while a switch is under way.
    if (!quiet && !stage.switching)
        page.Show();
    // Showing comes before this test, so a page that returns to the same address reappears, while
    // the stage changes below run once per change of address.
    if (url == launcher.lastURL)
        return;
    // Stage 2 is kept; from other values a quiet address moves the stage to 1.
    if (quiet && stage.gameStage != 2) {
        LogTrace(u"[MC] Found game url, %ls", url.Str());
        stage.gameStage = 1;
    }
    launcher.lastURL = url;
    MainWindow& main = TheMainWindow();
    // The move to the main window starts only while that window is missing or hidden. A frame
    // address is tested first, so an address in both lists stays with the frame.
    if ((!main.Exists() || !main.IsVisible()) && launcher.mcType == cMcWebPages) {
        if (MatchesUrlList(launcher.frameURLs, url))
            return;
        if (quiet && !stage.switching) {
            stage.gamePage = &page;
            // Set before the quit message is posted, so a further completed navigation does not
            // post a second one. The quit message ends the running message loop.
            stage.switching = true;
            PostQuitMessage(0);
        }
    }
}

// Hide also withdraws the wish to be shown, so the finished document alone does not bring the page
// back; startPageNavigateComplete has to call Show. The game page is exempt and stays visible
// while it navigates.
void startPageBeforeNavigate(WebWindow& page) {
    if (&page == stage.gamePage)
        return;
    LogTrace(u"[MC] Onload called");
    page.Hide();
}

void clearLoadingPage(WebWindow&) {
    MainWindow& main = TheMainWindow();
    // Only the call that finds the flag set repaints; later documents leave the main window alone.
    if (!main.loadingPage)
        return;
    main.loadingPage = false;
    if (main.Exists())
        InvalidateRect(main.Handle(), nullptr, true);
}

// ---- the start pages ----

bool addWebWindow(int x, int y, int width, int height, StringPtr url, _dword mode, bool forceShow, int frameId) {
    FrameWindow* frame = GetFrameWindow(frameId);
    if (frame == nullptr)
        return false;
    // These two settings are made before the page exists and stay even when its window cannot be
    // created.
    launcher.mcType = cMcWebPages;
    frame->followEnabled = false;
    WebWindow* page = createWebWindow(frame->Handle(), x, y, width, height, int(mode));
    if (page == nullptr) {
        LogTrace(u"[MC] Add page at: %ls", url.Str());
        return false;
    }
    if (int(mode) == cWebStartPage) {
        frame->follower = page->Handle();
        // Zeros keep what the frame already has: (0, 0) leaves the old offset, while (0, 30)
        // stores both numbers. The size below follows the same rule.
        if (x != 0 || y != 0)
            frame->followerOffset = Point{x, y};
        if (width != 0 || height != 0)
            frame->followerSize = Size{width, height};
    } else {
        frame->follower = nullptr;
    }
    GiveStartCallbacks(page);
    SwitchStartOptionsOff(page);
    LogTrace(u"[MC] Add page at: %ls", url.Str());
    // createWebWindow has already asked for the page to be shown. Hide withdraws that, so the page
    // waits for startPageNavigateComplete.
    page->Hide();
    page->forceShow = forceShow;
    // The address is only stored here; the page is sent to an address by loadStartPage or
    // switchLocation.
    launcher.startPageURL = url;
    enterStartPage(page);
    return true;
}

void loadStartPage(StringPtr url) {
    if (WebWindow* page = startPage(); page != nullptr && !url.IsEmpty())
        page->Navigate(url);
}

void switchLocation(StringPtr url, bool restart) {
    String target(url); // the caller's text may be a field that the steps below change
    LogTrace(u"[MC] Switch location to: %ls, restart %d", target.Str(), int(restart));
    WebWindow* page = startPage();
    if (page == nullptr)
        return;
    // With restart the address is loaded into a new window and host; without it the existing page
    // is reused. If the new page cannot be made, mcType keeps its value.
    if (restart) {
        page = RecreateStartPage(page);
        if (page == nullptr)
            return;
    }
    page->Navigate(target);
    // Frame mode is chosen only when the page does not report the target as its location and the
    // target begins with a frame address. Stage 0 then lets a quiet address raise the stage again.
    // In other cases the type becomes cMcGamePage.
    if (page->Location() != target && MatchesUrlList(launcher.frameURLs, target)) {
        LogTrace(u"[MC] Switching to frame url %ls", target.Str());
        launcher.mcType = cMcWebPages;
        stage.gameStage = 0;
        return;
    }
    launcher.mcType = cMcGamePage;
}

// Stops after one page, the first in list order that is shown and has a host.
void reloadFirstVisibleStartPage() {
    for (const LauncherPage& p : launcher.pages)
        if (p.window != nullptr && p.window->IsShown() && p.window->host != nullptr) {
            p.window->host->Refresh();
            return;
        }
}

String startPageLocation() {
    WebWindow* page = startPage();
    return page != nullptr ? page->Location() : String();
}

// With the last address empty, startPageNavigateComplete treats the next non-empty one as new,
// even if it is the same as before.
void forgetLastStartPageAddress() { launcher.lastURL = String(); }

void returnStartPageToFrame() {
    WebWindow* page = startPage();
    FrameWindow* start = GetFrameWindow(cFrameStart);
    if (page == nullptr || start == nullptr || !page->Exists())
        return;
    page->Hide();
    HWND hwnd = page->Handle();
    // Only a page that was moved into another window needs its styles changed; a popup is merely
    // hidden and placed again.
    if ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) != 0) {
        SetParent(hwnd, nullptr);
        // Owned by the frame again, so it stays over the frame when the frame comes to the front.
        SetWindowLongPtr(hwnd, GWLP_HWNDPARENT, reinterpret_cast<intptr_t>(start->Handle()));
        // The whole style is replaced, so WS_CHILD goes and WS_VISIBLE is not set; the page stays
        // hidden until Show.
        SetWindowLongPtr(hwnd, GWL_STYLE, WS_POPUP);
        SetWindowLongPtr(hwnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    }
    // Mode and owner must match the new position, because the window procedure uses them to pass
    // on focus and WM_CLOSE.
    page->mode = cWebStartPage;
    page->owner = start->Handle();
    start->follower = hwnd;
    start->followEnabled = true;
    start->PlaceFollower();
}

// Without a start page this sets the game page to null. The page stays in the list, so both names
// lead to the same object.
void takeStartPageAsGamePage() { stage.gamePage = startPage(); }

IBrowserHost* startPageHost() {
    WebWindow* page = startPage();
    return page != nullptr ? page->host : nullptr;
}

bool matchesFrameURL(StringPtr url) { return MatchesUrlList(launcher.frameURLs, url); }

// ---- the pages in the main window ----

WebWindow* showMainPage(int id, StringPtr url, bool create) {
    WebWindow* found = nullptr;
    // The loop runs on after a match, so the other listed windows are hidden, a start page
    // included. If an id occurs twice, only the first is shown.
    for (const LauncherPage& p : launcher.pages) {
        if (p.window == nullptr)
            continue;
        if (p.id == id && found == nullptr) {
            LogTrace(u"[MC] Show web page id %d", id);
            p.window->Show();
            SetFocus(p.window->InnermostChild());
            found = p.window;
        } else {
            LogTrace(u"[MC] Hide web page id %d", p.id);
            p.window->Hide();
        }
    }
    MainWindow& main = TheMainWindow();
    if (found != nullptr || !create || !main.Exists())
        return found;
    Rect client;
    GetClientRect(main.Handle(), client);
    WebWindow* page = createWebWindow(main.Handle(), 0, 0, client.Width(), client.Height(), cWebPageInWindow);
    if (page == nullptr)
        return nullptr;
    if (!url.IsEmpty()) {
        LogTrace(u"[MC] Show web page at: %ls", String(url).Str());
        page->Navigate(url);
    }
    // The flag stays set until the page's first complete document calls clearLoadingPage.
    main.loadingPage = true;
    page->Show();
    page->onFirstDocument = clearLoadingPage;
    SetFocus(page->InnermostChild());
    launcher.pages.Append(LauncherPage{id, page});
    return page;
}

void resizePages(int, int) {
    // The arguments are ignored; the size is read from the main window itself.
    MainWindow& main = TheMainWindow();
    if (!main.Exists())
        return;
    Rect client;
    GetClientRect(main.Handle(), client);
    // Moving a window sends its size messages before MoveWindow returns, so code that runs from
    // them can see this flag.
    stage.resizingPages = true;
    // Only pages inside the main window: a start page still glued over the start frame stays.
    for (const LauncherPage& p : launcher.pages)
        if (p.window != nullptr && p.window->Exists() && GetParent(p.window->Handle()) == main.Handle() &&
            (GetWindowLongPtr(p.window->Handle(), GWL_STYLE) & WS_CHILD) != 0)
            MoveToClient(p.window->Handle(), client);
    MoveToClient(stage.gameWindow, client);
    stage.resizingPages = false;
}

// ---- shutdown ----

void closeGamePage() {
    // When the game page is also the start page, its list entry goes too, and startPage() no
    // longer finds it.
    DestroyPage(stage.gamePage);
    stage.gamePage = nullptr;
}

void closeWebWindows() {
    // The entry is removed before the page is destroyed, because DestroyPage returns at once for
    // null; an entry without a window would otherwise keep this loop running for ever.
    while (launcher.pages.Number() > 0) {
        WebWindow* page = launcher.pages[0].window;
        launcher.pages.Remove(0);
        DestroyPage(page);
    }
}

void webWindowKeyHook(const Message& message) {
    // The key may be aimed at a window deep inside the browser, so the search climbs from there to
    // the page that holds it.
    WebWindow* page = EnclosingWebWindow(message.window);
    if (page != nullptr && page->activeObject != nullptr)
        page->activeObject->TranslateKey(message);
}

} // namespace Tivor
