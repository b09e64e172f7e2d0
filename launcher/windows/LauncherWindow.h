// The launcher's native window wrapper: a handle plus on-create and on-destroy hooks.
#pragma once

#include "Platform/Window/Window.h"

namespace Tivor {

class Window {
public:
    // Called after the native window exists; when set, its result decides whether creation succeeded.
    using CreateHook = bool (*)(Window& window, void* context);
    // Called before the native window is destroyed.
    using DestroyHook = void (*)(Window& window, void* context);

    HWND handle = nullptr;
    CreateHook onCreate = nullptr;
    DestroyHook onDestroy = nullptr;
    void* hookContext = nullptr;

    bool Exists() const { return IsWindow(handle); }
    // Runs the on-create hook; false (and the native window destroyed) when it refuses.
    bool FinishCreate();
    // Runs the on-destroy hook and destroys the native window.
    void Destroy();

    void Show(bool show);     // show then update at once, or hide
    void Focus(bool focus);   // give or take keyboard focus
    void Move(int x, int y, int width, int height); // with repaint
    void Centre();            // on the screen at the current size
    Rect WindowRect() const;  // screen coordinates
    void SetCaption(StringPtr caption);
    void Maximise();
    void Minimise();
    void Restore();
    bool IsVisible() const { return IsWindowVisible(handle); }
};

} // namespace Tivor
