/*
 * Keeps the launcher's one main window: creates it, holds the images, items and commands of its
 * title bar and menus, and routes its messages. The window procedure works on the same static
 * object that the setters fill; it handles a few messages itself and offers most others to
 * messageHook before the default handling. The object owns its images: setters free what they
 * replace, and DestroyMenus frees the rest when the window closes or Reset runs. Nothing is
 * painted here; changes to items become visible only with a later redraw.
 */
#include "launcher/app/MainWindow.h"

#include "Common/Log.h"
#include "Platform/Resource.h"
#include "launcher/app/Launcher.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/TrayIcon.h"

namespace Tivor {

namespace {

const char16_t cMainWindowClass[] = u"Tivor Main Window";

// The item owns its images. Null pointers may be deleted, so a partly loaded item can be passed
// too, and clearing them afterwards makes a second call harmless.
void FreeItem(TitleBarItem& item) {
    delete item.normalImage;
    delete item.hoverImage;
    delete item.thirdImage;
    delete item.blurImage;
    delete item.blurHoverImage;
    item.normalImage = item.hoverImage = item.thirdImage = item.blurImage = item.blurHoverImage = nullptr;
}

// Items hold plain pointers, so the images must be freed before the array forgets them.
void FreeItems(Array<TitleBarItem>& items) {
    for (TitleBarItem& item : items)
        FreeItem(item);
    items.Clear(true);
}

// Keeps the array ascending by order; equal keys keep their arrival order.
void InsertSorted(Array<TitleBarItem>& items, const TitleBarItem& item) {
    // Searches from the end. With orders 1, 2, 2, 5 and a new 2, the position goes from 4 to 3 and
    // stops, which puts the new item behind the equal ones.
    _dword at = items.Number();
    while (at > 0 && items[at - 1].order > item.order)
        --at;
    items.Insert(item, at);
}

// The slot takes over the image; null just empties it. The image must not be the one already in
// the slot, as that one is deleted first.
void ReplaceImage(Image*& slot, Image* image) {
    delete slot;
    slot = image;
}

LRESULT MainWindowProc(HWND hwnd, _dword message, WPARAM wParam, LPARAM lParam) {
    MainWindow& main = TheMainWindow();
    // Messages that arrive before Create has stored the handle, or after it was cleared, get the
    // default handling only.
    if (hwnd != main.Handle())
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_GETMINMAXINFO:
        // Both limits must be set; if either is 0, no minimum size is applied.
        if (main.minWidth != 0 && main.minHeight != 0 && lParam != 0) {
            MinMaxInfo* info = reinterpret_cast<MinMaxInfo*>(lParam);
            info->minTrackSize = Point{main.minWidth, main.minHeight};
        }
        break;
    case WM_ERASEBKGND:
        // Returns at once, so neither the hook nor the default handling sees this message.
        return 0;
    case WM_COMMAND:
        // The id is in the low 16 bits: wParam 0x10065 looks for command 0x65. The first match is
        // run, and the message still goes on to the hook and the default handling.
        for (const ClassicCommand& command : main.commands)
            if (command.id == _dword(wParam & 0xFFFF)) {
                if (main.commandHandler != nullptr)
                    main.commandHandler(command.id, command.caption, command.url);
                break;
            }
        break;
    default:
        break;
    }
    // Cursor messages reach the hook only over the client area; over the frame the default
    // handling chooses the cursor.
    if (main.messageHook != nullptr && (message != WM_SETCURSOR || (lParam & 0xFFFF) == HTCLIENT)) {
        // A hook that returns non-zero ends the handling. For WM_CLOSE this means that the menus
        // stay and no quit message is posted.
        if (main.messageHook(hwnd, message, wParam, lParam) != 0)
            return 0;
    }
    if (message == WM_CLOSE) {
        main.DestroyMenus();
        PostQuitMessage(0);
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

MainWindow& TheMainWindow() {
    // Built at the first call and shared from then on by the window procedure and the callers.
    static MainWindow main;
    return main;
}

void MainWindow::SetMinSize(int width, int height) {
    minWidth = width;
    minHeight = height;
}

void MainWindow::SetBackgroundLogo(StringPtr image) {
    Image* picture = LoadSkinImage(image);
    // A picture that cannot be loaded leaves the present logo in place.
    if (picture == nullptr)
        return;
    ReplaceImage(logo, picture);
    if (Exists()) {
        InvalidateRect(Handle(), nullptr, true);
        UpdateWindow(Handle());
    }
}

void MainWindow::SetTitleBarBackground(StringPtr left, StringPtr middle, StringPtr right) {
    Image* l = LoadSkinImage(left);
    Image* m = LoadSkinImage(middle);
    Image* r = LoadSkinImage(right);
    // The three parts change together or not at all. If one fails to load, those that did load are
    // freed and the old background stays.
    if (l == nullptr || m == nullptr || r == nullptr) {
        delete l;
        delete m;
        delete r;
        return;
    }
    ReplaceImage(titleLeft, l);
    ReplaceImage(titleMiddle, m);
    ReplaceImage(titleRight, r);
}

void MainWindow::SetTitleBarIcon(StringPtr image) {
    // A missing resource changes nothing; an empty one takes the icon away.
    if (ResourceExists(image))
        ReplaceImage(titleIcon, LoadSkinImage(image));
}

void MainWindow::SetMenuBarMargins(int top, int left, int right, int gap) {
    menuTop = top;
    menuLeft = left;
    menuRight = right;
    itemGap = gap;
}

// The list takes over the item's images, since DestroyMenus deletes them; the caller must not free
// them afterwards.
void MainWindow::AddMenu(bool right, const TitleBarItem& item) { InsertSorted(right ? rightItems : leftItems, item); }

void MainWindow::AddSystemButton(_dword kind, _word order, _byte visibility, StringPtr normal, StringPtr hover,
                                 StringPtr pressed, StringPtr caption) {
    TitleBarItem item;
    item.normalImage = LoadSkinImage(normal);
    item.hoverImage = LoadSkinImage(hover);
    item.thirdImage = LoadSkinImage(pressed);
    // A button needs all three images. If one is missing, the loaded ones are freed and no button
    // is added.
    if (item.normalImage == nullptr || item.hoverImage == nullptr || item.thirdImage == nullptr) {
        FreeItem(item);
        return;
    }
    item.kind = kind;
    item.order = order;
    item.visibility = visibility;
    item.caption = caption;
    InsertSorted(systemButtons, item);
}

bool MainWindow::Create(int x, int y, StringPtr caption, int width, int height, _dword flags) {
    // An existing window counts as success and keeps its caption, place and style; the arguments
    // are ignored.
    if (Exists())
        return true;
    WindowClass wc;
    wc.name = cMainWindowClass;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.procedure = MainWindowProc;
    wc.cursor = IDC_ARROW;
    RegisterWindowClass(wc);
    resizable = (flags & cFlagNotResizable) == 0;
    _dword style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (resizable)
        style |= WS_THICKFRAME;
    // The standard buttons are asked for only without a custom frame. Flags 0x30, for example,
    // give the system menu and the maximise box but no minimise box.
    if (!IsCustom()) {
        if (flags & 0x10)
            style |= WS_SYSMENU;
        if (flags & 0x20)
            style |= WS_MAXIMIZEBOX;
        if (flags & 0x40)
            style |= WS_MINIMIZEBOX;
    }
    _dword exStyle = 0;
    if (flags & 0x08)
        exStyle |= WS_EX_TOPMOST;
    if (flags & 0x04)
        exStyle |= WS_EX_APPWINDOW | WS_EX_TOOLWINDOW;
    window.handle = CreateWindowEx(exStyle, cMainWindowClass, caption, style, x, y, width, height, nullptr);
    if (window.handle == nullptr)
        return false;
    // Sets the same rectangle once more unless flag 0x100 is given. The handle is stored by now,
    // so messages sent by this move get the full window procedure.
    if ((flags & 0x100) == 0) {
        LogTrace(u"[MC] Move main window 0x%x at creation to %d, %d, %d, %d", _dword(uintptr_t(window.handle)), x, y,
                 width, height);
        MoveWindow(window.handle, x, y, width, height, true);
        LogTrace(u"[MC] Move main window 0x%x at creation to %d, %d, %d, %d done", _dword(uintptr_t(window.handle)), x,
                 y, width, height);
    }
    // When the creation callback refuses, the handle is forgotten and the caller sees a failure.
    // Without a callback the window counts as complete.
    if (window.onCreate != nullptr && !window.FinishCreate()) {
        window.handle = nullptr;
        return false;
    }
    return true;
}

void MainWindow::AddClassicMenu(_dword id, StringPtr caption, StringPtr url, _dword bitmap, bool right) {
    // The window layer has no menu bar yet; the commands are kept so WM_COMMAND finds them.
    hasClassicMenu = true;
    ClassicCommand command;
    command.id = id;
    command.caption = caption;
    command.url = url;
    commands.Append(command);
}

// Changes every item of that kind in both menu lists; system buttons are not touched. An empty
// address or caption keeps the present one, but visibility is overwritten each time, so the caller
// must pass the value it wants to keep.
void MainWindow::SetItem(_dword kind, StringPtr url, StringPtr caption, _byte visibility) {
    for (Array<TitleBarItem>* group : {&leftItems, &rightItems})
        for (TitleBarItem& item : *group) {
            if (item.kind != kind)
                continue;
            if (!url.IsEmpty())
                item.url = url;
            if (!caption.IsEmpty())
                item.caption = caption;
            item.visibility = visibility;
        }
}

// Unlike SetItem, this also takes an empty caption. The item stays in its list with its address
// and images, and a later SetItem can show it again.
void MainWindow::ResetItem(_dword kind, StringPtr caption) {
    for (Array<TitleBarItem>* group : {&leftItems, &rightItems})
        for (TitleBarItem& item : *group)
            if (item.kind == kind) {
                item.caption = caption;
                item.visibility = cItemHidden;
            }
}

// Item rectangles are relative to the window's corner: an item at left 100 in a window at left 300
// gives 400. The first match decides, left list before right, and rect is unchanged when the
// result is false.
bool MainWindow::ItemScreenRect(_dword kind, Rect& rect) const {
    for (const Array<TitleBarItem>* group : {&leftItems, &rightItems})
        for (const TitleBarItem& item : *group) {
            if (item.kind != kind)
                continue;
            if (!Exists())
                return false;
            Rect w = window.WindowRect();
            rect = Rect{item.left + w.left, item.top + w.top, item.right + w.left, item.bottom + w.top};
            return true;
        }
    return false;
}

void MainWindow::StartFlash(_dword kind) {
    // The count and time start from zero, so a flash already running for another kind is replaced.
    flashKind = kind;
    flashCount = 0;
    flashTime = 0;
}

void MainWindow::RedrawTitleBar() {
    // A wParam of 1 asks for the whole frame to be painted, not just a region.
    if (Exists())
        SendMessage(Handle(), WM_NCPAINT, 1, 0);
}

// The lists end up empty and the image slots null, so it can run on WM_CLOSE and again in Reset.
// The window itself is not destroyed.
void MainWindow::DestroyMenus() {
    FreeItems(leftItems);
    FreeItems(rightItems);
    FreeItems(systemButtons);
    commands.Clear(true);
    hasClassicMenu = false;
    ReplaceImage(titleIcon, nullptr);
    ReplaceImage(logo, nullptr);
    ReplaceImage(titleLeft, nullptr);
    ReplaceImage(titleMiddle, nullptr);
    ReplaceImage(titleRight, nullptr);
}

void MainWindow::Destroy() {
    if (Exists())
        window.Destroy();
    window.handle = nullptr;
}

void MainWindow::Reset() {
    // The window goes first, so that it cannot draw from the images freed next. The hook and the
    // command handler are cleared only after both steps.
    Destroy();
    DestroyMenus();
    messageHook = nullptr;
    commandHandler = nullptr;
    menuFont = u"黑体";
    menuColour = 0xC6AA66;
    menuHoverColour = 0xE8B978;
    menuFontSize = 13;
    minWidth = minHeight = 0;
    titleFont = String();
    titleColour = 0;
    borderWidth = 0;
    borderColour = 0xFFFFFF;
    menuTop = menuLeft = menuRight = itemGap = 0;
    cachedTopInset = 0;
    loadingPage = false;
    resizable = true;
    flashKind = flashCount = flashTime = 0;
}

} // namespace Tivor
