/*
 * Holds the launcher's title bar, menus and logo as plain settings, then makes and tears down the
 * native window that shows them. The setters work before the window exists; Create turns the
 * settings and flags into styles and a size, and the window procedure reads the same object
 * through TheMainWindow. Whether title images are loaded decides between the painted band and the
 * system's caption with a classic menu. Reset takes the window down, frees the content and
 * restores the defaults.
 */
#include "launcher/windows/MainWindow.h"

#include "Common/Log.h"
#include "Common/StringFormatter.h"
#include "Platform/Resource.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindowProc.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/TrayIcon.h"

namespace Tivor {

namespace {

const char16_t cMainWindowClass[] = u"Tivor Main Window";

// Keeps the array ascending by order; equal keys keep their arrival order.
void InsertSorted(Array<TitleBarItem>& items, const TitleBarItem& item) {
    // Searches from the end: adding order 3 to 1, 3, 3, 5 passes only the 5 and inserts at index
    // 3, behind both equal entries.
    _dword at = items.Number();
    while (at > 0 && items[at - 1].order > item.order)
        --at;
    items.Insert(item, at);
}

// The slot owns its image, so the new image must not be the one it already holds.
void ReplaceImage(Image*& slot, Image* image) {
    delete slot;
    slot = image;
}

void FreeImages(TitleBarItem& item) {
    for (Image** image : {&item.normalImage, &item.hoverImage, &item.thirdImage, &item.blurImage, &item.blurHoverImage})
        ReplaceImage(*image, nullptr);
}

// The program's bitmap resource of that number ("bitmap<number>.png"); null when it has none.
Image* LoadBitmapResource(_dword number) {
    return LoadSkinImage(Format(u"bitmap%u.png", number));
}

// The window styles for the launcher's window flags.
void StylesFor(_dword flags, bool custom, bool resizable, _dword& style, _dword& exStyle) {
    exStyle = 0;
    if (flags & cFlagChildStyle) {
        // A window without parent cannot be a child: a visible frameless one stands for it.
        style = WS_POPUP | WS_VISIBLE;
        // The remaining flags have no effect on such a window, and exStyle stays 0.
        return;
    }
    // In custom mode the painted band is the caption: the native window has none of its own.
    style = (custom || !(flags & cFlagSystemCaption)) ? WS_POPUP : WS_CAPTION;
    style |= WS_CLIPCHILDREN;
    // The sizing frame is kept in custom mode too; only the caption buttons below are left to the
    // painted band.
    if (resizable)
        style |= WS_THICKFRAME;
    if (!custom) {
        if (flags & cFlagSystemButtons)
            style |= WS_SYSMENU;
        if (flags & cFlagMaxButton)
            style |= WS_MAXIMIZEBOX;
        if (flags & cFlagMinButton)
            style |= WS_MINIMIZEBOX;
    }
    if (flags & cFlagToolWindow)
        exStyle |= WS_EX_APPWINDOW | WS_EX_TOOLWINDOW;
    if (flags & cFlagTopmost)
        exStyle |= WS_EX_TOPMOST;
}

} // namespace

MainWindow& TheMainWindow() {
    static MainWindow main;
    return main;
}

void MainWindow::SetMinSize(int width, int height) {
    minWidth = width;
    minHeight = height;
}

void MainWindow::SetBackgroundLogo(StringPtr image) {
    Image* picture = LoadSkinImage(image);
    // A failed load keeps the previous logo.
    if (picture == nullptr)
        return;
    ReplaceImage(logo, picture);
    if (Exists()) {
        InvalidateRect(Handle(), nullptr, true);
        // Repaints at once instead of waiting for the queue; the procedure draws the logo only
        // while loadingPage is set.
        UpdateWindow(Handle());
    }
}

void MainWindow::SetTitleBarBackground(StringPtr left, StringPtr middle, StringPtr right) {
    Image* l = LoadSkinImage(left);
    Image* m = LoadSkinImage(middle);
    Image* r = LoadSkinImage(right);
    // All three or none: IsCustom looks at titleLeft alone, so a partial set would switch to the
    // painted title bar with pieces missing. Deleting a null pointer does nothing.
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

void MainWindow::AddMenu(bool right, const TitleBarItem& item) { InsertSorted(right ? rightItems : leftItems, item); }

void MainWindow::AddSystemButton(_dword kind, _word order, _byte visibility, StringPtr normal, StringPtr hover,
                                 StringPtr pressed, StringPtr caption) {
    TitleBarItem item;
    item.normalImage = LoadSkinImage(normal);
    item.hoverImage = LoadSkinImage(hover);
    item.thirdImage = LoadSkinImage(pressed);
    // Whichever images did load are freed here, since no array entry will own them.
    if (item.normalImage == nullptr || item.hoverImage == nullptr || item.thirdImage == nullptr) {
        FreeImages(item);
        return;
    }
    item.kind = kind;
    item.order = order;
    item.visibility = visibility;
    item.caption = caption;
    // The array entry takes over the image pointers. TitleBarItem has no destructor that frees
    // them, so the local copy can go out of scope.
    InsertSorted(systemButtons, item);
}

bool MainWindow::Create(int x, int y, StringPtr caption, int width, int height, _dword flags) {
    // A second call succeeds without applying its arguments to the existing window.
    if (Exists())
        return true;
    WindowClass wc;
    wc.name = cMainWindowClass;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.procedure = MainWindowProc;
    wc.cursor = IDC_ARROW;
    RegisterWindowClass(wc); // false when an earlier window registered it
    resizable = (flags & cFlagNotResizable) == 0;
    _dword style = 0, exStyle = 0;
    StylesFor(flags, IsCustom(), resizable, style, exStyle);
    // The client size grows by the painted frame; the system's own frame lies outside.
    Rect inset = IsCustom() && !(flags & cFlagChildStyle) ? Inset(false) : Rect{};
    int outerWidth = width + inset.left + inset.right, outerHeight = height + inset.top + inset.bottom;
    // Messages arrive while CreateWindowEx is still running. Between these two calls the procedure
    // stores the new handle in window.handle itself, but only if that is still null; otherwise it
    // passes those messages to default processing.
    BeginMainWindowCreation();
    HWND handle = CreateWindowEx(exStyle, cMainWindowClass, caption, style, x, y, outerWidth, outerHeight, nullptr);
    EndMainWindowCreation();
    // On failure this also clears a handle the procedure took during creation.
    window.handle = handle;
    if (handle == nullptr)
        return false;
    // Set before FinishCreate, so the on-create hook can already reach the window through the
    // launcher.
    launcher.mainWindow = this;
    if ((flags & cFlagMaximiseAtStart) == 0) {
        // The format prints 32 bits, so a 64-bit handle is logged by its low half.
        _dword id = _dword(uintptr_t(handle));
        LogTrace(u"[MC] Move main window 0x%x at creation to %d, %d, %d, %d", id, x, y, width, height);
        MoveWindow(handle, x, y, width, height, true);
        LogTrace(u"[MC] Move main window 0x%x at creation to %d, %d, %d, %d done", id, x, y, width, height);
    }
    return window.FinishCreate();
}

void MainWindow::AddClassicMenu(_dword id, StringPtr caption, StringPtr url, _dword bitmap, bool right) {
    if (classicMenu == nullptr)
        classicMenu = CreateMenu();
    _dword justify = right ? MF_RIGHTJUSTIFY : 0;
    Image* picture = bitmap != 0 ? LoadBitmapResource(bitmap) : nullptr;
    // The second test runs only with a loaded picture; a refused append frees it and falls back to
    // text as well.
    if (picture == nullptr || !AppendMenu(classicMenu, MF_BITMAP | justify, id, caption, picture)) {
        // A bitmap the program does not carry leaves the caption, so the entry stays reachable.
        delete picture;
        AppendMenu(classicMenu, MF_STRING | justify, id, caption);
    }
    // The painted title bar has no room for a menu bar; the commands still answer.
    if (Exists() && !IsCustom() && GetMenu(Handle()) != classicMenu)
        SetMenu(Handle(), classicMenu);
    // The procedure compares the id with the low word of wParam, so it must fit in 16 bits. It
    // stops at the first match: an id added twice answers with its first record.
    ClassicCommand command;
    command.id = id;
    command.caption = caption;
    command.url = url;
    commands.Append(command);
}

void MainWindow::ResetItem(_dword kind, StringPtr caption) {
    // Covers every item of the kind in both menu groups, but not the system buttons. Nothing is
    // redrawn here.
    for (Array<TitleBarItem>* group : {&leftItems, &rightItems})
        for (TitleBarItem& item : *group)
            if (item.kind == kind) {
                item.caption = caption;
                item.visibility = cItemHidden;
            }
}

void MainWindow::RedrawTitleBar() {
    // A wParam of 1 asks for the whole frame. SendMessage returns only after the procedure has
    // painted it.
    if (Exists())
        SendMessage(Handle(), WM_NCPAINT, 1, 0);
}

void MainWindow::DestroyMenus() {
    if (classicMenu != nullptr) {
        // Detached first, so that the window is not left with a destroyed menu. WM_CLOSE, Reset
        // and the destructor all come here, so the handle is cleared to make a repeated call
        // harmless.
        if (Exists() && GetMenu(Handle()) == classicMenu)
            SetMenu(Handle(), nullptr);
        DestroyMenu(classicMenu);
        classicMenu = nullptr;
    }
    FreeTitleBar();
    commands.Clear(true);
    ReplaceImage(logo, nullptr);
}

void MainWindow::Destroy() {
    // Without a live native window the on-destroy hook is not run.
    if (Exists())
        window.Destroy();
    window.handle = nullptr;
    classicMenu = nullptr; // destroyed with the window
}

void MainWindow::Reset() {
    // Destroy must come first: it clears classicMenu, so DestroyMenus does not destroy a menu that
    // already went with its window.
    Destroy();
    DestroyMenus();
    messageHook = nullptr;
    commandHandler = nullptr;
    // These values repeat the member initialisers of TitleBar and MainWindow; a changed default
    // has to be changed in both places.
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
