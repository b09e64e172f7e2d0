// Inside the gtk backend: the GTK side of each of our windows, for the files that put widgets into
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
    GtkWidget* menuBar = nullptr; // the menu bar over the non-client band, when the window has one
    bool updating = false;        // a control change made by the program, not the player
    unsigned long placedSerial = 0;    // the X request that last placed the top-level window
    unsigned long configureSerial = 0; // the serial of the last geometry report from the server
};

// The GTK side of a live record (null for null).
inline GtkNative* NativeOf(WindowRecord* window) { return window ? static_cast<GtkNative*>(window->native) : nullptr; }

// The GtkFixed of a window that holds its child widgets; it spans the whole window, so a widget put
// at (x, y) sits at window coordinates (x, y). Null for a system control or a stale handle.
GtkWidget* GtkContainerOf(HWND window);
// The GtkWindow of the top-level window that holds the window (itself when top-level).
GtkWindow* GtkToplevelOf(HWND window);

// Where a child window's widget sits in its parent's GtkFixed: its rectangle moved by the parent's
// client inset (child rectangles are in parent-client coordinates).
void PlaceChildWidget(WindowRecord* child, bool put);
// The GtkFixed that holds a top-level window's pixels and children; the children's extent is not
// its minimum size.
GtkWidget* NewTopLevelArea();
// The menu bar spans the band above the client area.
void PlaceMenuBar(WindowRecord* window);

// The size limits and the program's own position as hints to the window manager.
void SetGeometryHints(WindowRecord* window);

// The program's icon resource as a picture (a plain mark when the program carries none).
GdkPixbuf* ProgramIcon(int resource);

} // namespace Tivor::WindowInternal
