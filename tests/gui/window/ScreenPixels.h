// Reading the X server's screen in tests.
#pragma once

#include "Common/Base.h"

#include <gtk/gtk.h>

namespace TivorTest {

// The colour at a screen point as 0xFFRRGGBB; 0 when it cannot be read.
inline Tivor::_dword ScreenPixel(int x, int y) {
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (p == nullptr)
        return 0;
    const guchar* at = gdk_pixbuf_read_pixels(p);
    Tivor::_dword argb = 0xFF000000u | (Tivor::_dword(at[0]) << 16) | (Tivor::_dword(at[1]) << 8) | at[2];
    g_object_unref(p);
    return argb;
}

} // namespace TivorTest
