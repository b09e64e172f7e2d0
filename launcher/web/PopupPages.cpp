// The IM window and the game's pop-up page: free windows with the painted frame, owned by the main
// window.
#include "launcher/web/WebPages.h"

#include "Common/Log.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/web/WebWindow.h"

namespace Tivor {

namespace {

// How far inside the main window's right edge the IM window keeps under its menu.
constexpr int cIMRightMargin = 6;
// The IM window's place on the screen without the menu.
constexpr int cIMScreenRightMargin = 30;
constexpr int cIMScreenTop = 60;

WebWindow* gIMWindow = nullptr;
WebWindow* gPopup = nullptr;

// A window whose native window went (its owner was destroyed) is dropped.
WebWindow* Alive(WebWindow*& page) {
    if (page != nullptr && !page->Exists()) {
        delete page;
        page = nullptr;
    }
    return page;
}

void Destroy(WebWindow*& page) {
    delete page;
    page = nullptr;
}

// The IM menu's laid-out rectangle on the screen; false while it is hidden or missing.
bool IMItemRect(Rect& rect) {
    MainWindow& main = TheMainWindow();
    if (!main.Exists())
        return false;
    for (bool right : {false, true})
        for (const TitleBarItem& item : main.Items(right))
            if (item.kind == cKindIM)
                return item.left != cNotLaidOut && main.ItemScreenRect(cKindIM, rect);
    return false;
}

Rect IMPlace() {
    int x = int(launcher.imX), y = int(launcher.imY), w = int(launcher.imWidth), h = int(launcher.imHeight);
    if (x == 0 && y == 0) {
        Rect item, main;
        if (IMItemRect(item) && GetWindowRect(TheMainWindow().Handle(), main)) {
            y = item.bottom;
            x = item.left;
            if (item.left + w > main.right - cIMRightMargin)
                x = main.right - w - cIMRightMargin;
        } else {
            x = GetSystemMetrics(SM_CXSCREEN) - w - cIMScreenRightMargin;
            y = cIMScreenTop;
        }
    }
    return Rect{x, y, x + w, y + h};
}

// The IM settings of the script give the look of both framed pages.
void StyleFramedPage(WebWindow* page) {
    page->borderColour = launcher.imBorderColour & 0xFFFFFF;
    page->titleColour = launcher.imTitleColour & 0xFFFFFF;
    page->titleFont = launcher.imTitleFont;
    page->titleSuffix = launcher.imTitleSuffix;
    page->SetFrameImages(launcher.imTitleBackground, launcher.imCloseNormal, launcher.imCloseHover);
    page->closeTop = int(launcher.imCloseTop);
    page->closeRight = int(launcher.imCloseRight);
    for (char16_t letter : {u'm', u's', u'c'})
        page->SetOption(letter, false);
}

// A frame change asks for the client area again with the new title height.
void FrameChanged(WebWindow* page) {
    SetWindowPos(page->Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

} // namespace

// ---- the IM window ----

void openIMWindow(StringPtr url, StringPtr title, bool recreate) {
    if (recreate)
        destroyIMWindow();
    Rect place = IMPlace();
    MainWindow& main = TheMainWindow();
    if (WebWindow* im = Alive(gIMWindow)) {
        if (im->IsShown() && !IsIconic(im->Handle())) {
            im->Hide();
            return;
        }
        main.StartFlash(0);
        MoveWindow(im->Handle(), place.left, place.top, place.Width(), place.Height(), true);
        im->Show();
        ShowWindow(im->Handle(), SW_RESTORE);
        SetForegroundWindow(im->Handle());
        return;
    }
    if (url.IsEmpty())
        return;
    LogTrace(u"[MC] Open IM window: %ls, %ls, xy(%d, %d), wh(%d, %d)", String(url).Str(), String(title).Str(),
             place.left, place.top, place.Width(), place.Height());
    gIMWindow = createWebWindow(main.Handle(), place.left, place.top, place.Width(), place.Height(), cWebIMWindow);
    if (gIMWindow == nullptr)
        return;
    StyleFramedPage(gIMWindow);
    FrameChanged(gIMWindow);
    gIMWindow->hideOnClose = true;
    SetWindowText(gIMWindow->Handle(), title);
    gIMWindow->Navigate(url);
    gIMWindow->Hide();
}

void hideIMWindow() {
    if (WebWindow* im = Alive(gIMWindow)) {
        im->wasVisible = im->IsShown();
        im->Hide();
    }
}

void restoreIMWindow() {
    if (WebWindow* im = Alive(gIMWindow); im != nullptr && im->wasVisible)
        im->ForceShow();
}

void destroyIMWindow() { Destroy(gIMWindow); }

WebWindow* imWindow() { return Alive(gIMWindow); }

// ---- the game's pop-up page ----

int openPopup(int x, int y, int width, int height, StringPtr title, StringPtr url) {
    if (WebWindow* popup = Alive(gPopup)) {
        popup->ForceShow();
        ShowWindow(popup->Handle(), SW_RESTORE);
        SetForegroundWindow(popup->Handle());
        return 1;
    }
    if (url.IsEmpty())
        return 0;
    MainWindow& main = TheMainWindow();
    gPopup = createWebWindow(main.Handle(), x, y, width, height, cWebPopupPage);
    if (gPopup == nullptr)
        return 0;
    StyleFramedPage(gPopup);
    FrameChanged(gPopup);
    SetWindowText(gPopup->Handle(), title);
    gPopup->Navigate(url);
    SetWindowPos(gPopup->Handle(), HwndTopmost(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    gPopup->topmost = true;
    gPopup->ForceShow();
    if (main.Exists())
        SetFocus(main.Handle());
    return 1;
}

bool hasPopup() { return Alive(gPopup) != nullptr; }

void placePopup() {
    WebWindow* popup = Alive(gPopup);
    Rect owner;
    if (popup == nullptr || !GetWindowRect(popup->owner, owner))
        return;
    SetWindowPos(popup->Handle(), nullptr, owner.left + popup->offset.x, owner.top + popup->offset.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void setPopupTopmost(bool topmost) {
    WebWindow* popup = Alive(gPopup);
    if (popup == nullptr || popup->topmost == topmost)
        return;
    SetWindowPos(popup->Handle(), topmost ? HwndTopmost() : HwndNotopmost(), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    popup->topmost = topmost;
}

void destroyPopup() { Destroy(gPopup); }

WebWindow* popupPage() { return Alive(gPopup); }

} // namespace Tivor
