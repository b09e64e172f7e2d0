/*
 * Keeps one native window handle and forwards moves, focus, visibility and captions to the system.
 * The handle is set from outside; FinishCreate then lets a hook refuse the window, and Destroy
 * runs its hook before the handle goes null.
 */
#include "launcher/windows/LauncherWindow.h"

namespace Tivor {

bool Window::FinishCreate() {
    if (!IsWindow(handle))
        return false;
    if (onCreate != nullptr && !onCreate(*this, hookContext)) {
        // A refused window goes without the on-destroy hook, and the null handle makes Exists
        // false.
        DestroyWindow(handle);
        handle = nullptr;
        return false;
    }
    return true;
}

void Window::Destroy() {
    if (onDestroy != nullptr)
        onDestroy(*this, hookContext);
    if (handle != nullptr)
        DestroyWindow(handle);
    handle = nullptr;
}

void Window::Show(bool show) {
    if (show) {
        ShowWindow(handle, SW_SHOW);
        UpdateWindow(handle);
    } else {
        ShowWindow(handle, SW_HIDE);
    }
}

void Window::Focus(bool focus) {
    if (focus)
        SetFocus(handle);
    else if (GetFocus() == handle)
        SetFocus(nullptr);
}

void Window::Move(int x, int y, int width, int height) { MoveWindow(handle, x, y, width, height, true); }

void Window::Centre() {
    Rect r = WindowRect();
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // An 800 by 600 window on a 1920 by 1080 screen lands at 560, 240.
    MoveWindow(handle, (sw - r.Width()) / 2, (sh - r.Height()) / 2, r.Width(), r.Height(), true);
}

Rect Window::WindowRect() const {
    Rect r;
    GetWindowRect(handle, r);
    return r;
}

void Window::SetCaption(StringPtr caption) { SetWindowText(handle, caption); }
void Window::Maximise() { ShowWindow(handle, SW_MAXIMIZE); }
void Window::Minimise() { ShowWindow(handle, SW_MINIMIZE); }
void Window::Restore() { ShowWindow(handle, SW_RESTORE); }

} // namespace Tivor
