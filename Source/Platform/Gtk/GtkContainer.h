// The gtk backend's widget for a window: the container that holds its client pixels and the
// widgets of its children (embedded widgets such as a web view go into it). Null for a stale handle,
// a system control or another backend.
#pragma once

#include "Platform/Window/Window.h"

typedef struct _GtkWidget GtkWidget;

namespace Tivor {

GtkWidget* NativeContainer(HWND window);

} // namespace Tivor
