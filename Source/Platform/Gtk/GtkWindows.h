// Inside the gtk backend: the GTK side of each of our windows, for the rooms that put widgets into
// them (system controls, the browser host) or act on their GTK windows.
#pragma once

#include "Platform/Window/WindowRecord.h"

#include <gtk/gtk.h>

namespace Tivor::WindowInternal {

// What the gtk backend keeps in WindowRecord::native.
struct GtkNative {
    WindowRecord* record = nullptr;
    GtkWidget* top = nullptr;     // GtkWindow of a top-level window
    GtkWidget* area = nullptr;    // the widget that draws our pixels and holds children
    GtkWidget* control = nullptr; // the GTK widget of a system control
    bool updating = false;        // a control change made by the program, not the player
};

// The GTK side of a live record (null for null).
inline GtkNative* NativeOf(WindowRecord* window) { return window ? static_cast<GtkNative*>(window->native) : nullptr; }

// The GtkFixed of a window that holds its child widgets; it spans the whole window, so a widget put
// at (x, y) sits at window coordinates (x, y). Null for a system control or a stale handle.
GtkWidget* GtkContainerOf(HWND window);
// The GtkWindow of the top-level window that holds the window (itself when top-level).
GtkWindow* GtkToplevelOf(HWND window);

// The program's icon resource as a picture (a plain mark when the program carries none).
GdkPixbuf* ProgramIcon(int resource);

} // namespace Tivor::WindowInternal
