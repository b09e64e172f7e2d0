#include "launcher/windows/MainWindowProc.h"

#include "launcher/windows/MainWindow.h"

namespace Tivor {

namespace {

bool gCreating = false;
// Placed over the work area since it was last maximised: a geometry report of the same state is
// never answered with a new request (a window manager that corrects it would start a loop).
bool gPlacedMaximised = false;

// Maximised with a painted title bar and no window manager to do it: over the work area with the
// sizing frame off-screen.
void PlaceMaximised(HWND window) {
    Rect work;
    if (!GetMonitorWorkArea(window, work) && !GetWorkArea(work))
        return;
    int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    int x = work.left - fx, y = work.top - fy;
    SetWindowPos(window, nullptr, x, y, work.right + fx - x, work.bottom + 2 * fy - work.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
}

// The logo on white while the page loads, centred on the window's size.
void PaintLogo(HWND window, const Image& logo) {
    PaintStruct paint;
    if (Canvas* canvas = BeginPaint(window, paint)) {
        Rect client, frame;
        GetClientRect(window, client);
        GetWindowRect(window, frame);
        canvas->FillRect(client, 0xFFFFFFFF);
        canvas->DrawImageAt(logo, (frame.Width() - logo.Width()) / 2, (frame.Height() - logo.Height()) / 2);
    }
    EndPaint(window, paint);
}

void ShrinkToClient(MainWindow& main, HWND window, LPARAM lParam) {
    NcCalcSizeParams* params = reinterpret_cast<NcCalcSizeParams*>(lParam);
    if (params == nullptr)
        return;
    Rect inset = main.Inset(IsZoomed(window));
    Rect& r = params->rects[0];
    r = Rect{r.left + inset.left, r.top + inset.top, r.right - inset.right, r.bottom - inset.bottom};
}

// A double click at the top of the painted band maximises; maximised, the system restores. A double
// click on an item is two clicks on it, nothing more.
bool DoubleClick(MainWindow& main, HWND window, LPARAM lParam, LRESULT& result) {
    Rect frame;
    GetWindowRect(window, frame);
    result = 0;
    Point point{XFromLParam(lParam), YFromLParam(lParam)};
    if (point.y > frame.top + main.cachedTopInset + main.menuTop || main.ItemAt(window, point))
        return true;
    if (IsZoomed(window))
        return false;
    ShowWindow(window, SW_MAXIMIZE);
    return true;
}

// The window's own handling; true when it answers the message itself.
bool OwnHandling(MainWindow& main, HWND window, _dword message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    bool custom = main.IsCustom();
    switch (message) {
    case WM_SIZE:
        if (wParam != SIZE_MAXIMIZED)
            gPlacedMaximised = false;
        else if (custom && main.resizable && IsWindowVisible(window) && !gPlacedMaximised &&
                 !WindowManagerMaximises()) {
            gPlacedMaximised = true;
            PlaceMaximised(window);
        }
        return false;
    case WM_PAINT:
        if (main.logo != nullptr && main.loadingPage)
            PaintLogo(window, *main.logo);
        return false;
    case WM_GETMINMAXINFO:
        if (main.minWidth != 0 && main.minHeight != 0 && lParam != 0)
            reinterpret_cast<MinMaxInfo*>(lParam)->minTrackSize = Point{main.minWidth, main.minHeight};
        return false;
    case WM_CONTEXTMENU:
    case WM_NCRBUTTONDOWN:
        if (!custom)
            return false;
        SendMessage(window, WM_CANCELMODE, 0, 0);
        result = 1;
        return true;
    case WM_NCCALCSIZE:
        if (custom && wParam != 0)
            ShrinkToClient(main, window, lParam);
        return false;
    case WM_NCPAINT:
    case WM_NCACTIVATE:
        if (!custom)
            return false;
        if (message == WM_NCACTIVATE && wParam == 0) {
            result = 1;
            return true;
        }
        main.Paint(window);
        result = 0;
        return true;
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCMOUSELEAVE: {
        _dword kind = 0;
        String url;
        if (!custom || !main.Track(window, message, Point{XFromLParam(lParam), YFromLParam(lParam)}, kind, url))
            return false;
        if (main.commandHandler != nullptr)
            main.commandHandler(kind, u"", url);
        result = 0;
        return true;
    }
    case WM_NCLBUTTONDBLCLK:
        return custom && DoubleClick(main, window, lParam, result);
    case WM_ERASEBKGND:
        result = 0;
        return true;
    case WM_COMMAND:
        for (const ClassicCommand& command : main.commands)
            if (command.id == LoWord(wParam)) {
                if (main.commandHandler != nullptr)
                    main.commandHandler(command.id, command.caption, command.url);
                break;
            }
        return false;
    default:
        return false;
    }
}

} // namespace

void BeginMainWindowCreation() { gCreating = true; }
void EndMainWindowCreation() { gCreating = false; }

LRESULT MainWindowProc(HWND window, _dword message, WPARAM wParam, LPARAM lParam) {
    MainWindow& main = TheMainWindow();
    if (gCreating && main.window.handle == nullptr)
        main.window.handle = window;
    if (window != main.Handle())
        return DefWindowProc(window, message, wParam, lParam);
    LRESULT result = 0;
    if (OwnHandling(main, window, message, wParam, lParam, result))
        return result;
    if (main.messageHook != nullptr && (message != WM_SETCURSOR || LoWord(lParam) == HTCLIENT) &&
        main.messageHook(window, message, wParam, lParam) != 0)
        return 0;
    if (message == WM_CLOSE) {
        main.DestroyMenus();
        PostQuitMessage(0);
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace Tivor
