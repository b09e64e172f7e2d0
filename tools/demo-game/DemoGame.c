/* tivor3d.lod: a small game module for the launcher's loader. It knows nothing of the launcher but
 * the contract in docs/game-module.md: seven C entries, UTF-16 strings, the game window as its X11
 * window id. With an X display and a real window it draws there through Cairo on Xlib; otherwise
 * (no display, window 0, headless ids) it draws into an image surface it can write as a PNG.
 *
 * Environment (all optional):
 *   TIVOR_DEMO_GAME_RECORD  file that receives one line per call worth checking
 *   TIVOR_DEMO_GAME_PNG     PNG written from the image surface at the 10th frame and at delete
 *   TIVOR_DEMO_GAME_FAIL    "create": _TivorCreate answers 0
 */
#define _GNU_SOURCE
#include <cairo.h>
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#ifdef DEMO_WITH_X11
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#endif

/* Keeps the entries in the dynamic symbol table even when the rest is built with hidden
   visibility, so a loader can find them by name. */
#define EXPORT __attribute__((visibility("default")))
#define MAX_PARAMETERS 16
#define TEXT_SIZE 256

enum { MSG_SIZE = 0x0005, MSG_LOSTFOCUS = 6, MSG_KEYDOWN = 0x0100, MSG_INVOKE = 1086, MSG_REFRESH = 1091 };

/* The one game this module holds. _TivorCreate zeroes it, so a field added here starts at 0 or
   NULL for each new game without further code. */
static struct {
    int created;
    uintptr_t window;
    cairo_surface_t* surface;
    /* Nonzero when surface wraps the X window. Resize then tells Cairo the new size instead of
       making a new surface, and WritePicture does nothing. */
    int onWindow;
    int width, height;
    /* Sum of the elapsed times given to _TivorUpdate, in milliseconds. DrawScene takes the
       animation from this alone, so equal clocks and sizes put the shapes in the same places. */
    double clock;
    /* Milliseconds since _TivorUpdate last asked for a frame. */
    unsigned pending;
    /* Frames finished so far, counted at the end of _TivorRender. While it is 0, every
       _TivorUpdate asks for a frame. */
    unsigned frames;
    unsigned lostFocus;
    unsigned lastKey;
    int parameterCount;
    char parameters[MAX_PARAMETERS][TEXT_SIZE];
    char status[TEXT_SIZE];
#ifdef DEMO_WITH_X11
    Display* display;
#endif
} game;

/* UTF-16 to UTF-8 (surrogate pairs joined; a lone surrogate becomes '?'). */
static void Narrow(const char16_t* text, char* out, size_t room) {
    size_t at = 0;
    /* A character takes up to 4 bytes and the terminator 1, so copying stops before a character
       that might not fit whole. With room 128 the last one may start at 122 and end at 125, which
       leaves the text at most 126 bytes long. NULL gives an empty string. */
    for (; text != NULL && *text != 0 && at + 5 < room; ++text) {
        uint32_t c = *text;
        /* Looking at text[1] stays within the string: *text is not 0 here, so the next unit is at
           worst the terminator. */
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            /* Each half carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
               which goes out below as F0 9F 98 80. */
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = '?';
        }
        if (c < 0x80) {
            out[at++] = (char)c;
        } else if (c < 0x800) {
            out[at++] = (char)(0xC0 | (c >> 6));
            out[at++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[at++] = (char)(0xE0 | (c >> 12));
            out[at++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[at++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[at++] = (char)(0xF0 | (c >> 18));
            out[at++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[at++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[at++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[at] = 0;
}

static void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
#include <stdarg.h>
/* Opens, appends and closes on each call, so a line is in the file as soon as the call returns,
   even if the process dies later. Without the variable, or when the file can't be opened, the line
   is dropped and the game goes on. */
static void Record(const char* format, ...) {
    const char* path = getenv("TIVOR_DEMO_GAME_RECORD");
    if (path == NULL || *path == 0)
        return;
    FILE* file = fopen(path, "a");
    if (file == NULL)
        return;
    va_list arguments;
    va_start(arguments, format);
    vfprintf(file, format, arguments);
    va_end(arguments);
    fputc('\n', file);
    fclose(file);
}

/* Has to run while game.surface still exists. A later call overwrites the picture of an earlier
   one, so the file ends up showing the last state. */
static void WritePicture(void) {
    const char* path = getenv("TIVOR_DEMO_GAME_PNG");
    if (path != NULL && *path != 0 && game.surface != NULL && !game.onWindow)
        cairo_surface_write_to_png(game.surface, path);
}

#ifdef DEMO_WITH_X11
static int gBadWindow;
/* Xlib's default handler ends the process on an error such as a bad window id. This one only
   leaves a mark for OpenWindowSurface to read. */
static int NoteError(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    gBadWindow = 1;
    return 0;
}

/* A surface on the window when there is a display and the id names a window on it. */
static int OpenWindowSurface(uintptr_t window) {
    if (window == 0 || getenv("DISPLAY") == NULL)
        return 0;
    game.display = XOpenDisplay(NULL);
    if (game.display == NULL)
        return 0;
    gBadWindow = 0;
    /* The handler is shared by the whole process, launcher included, so the previous one is put
       back as soon as the window has been checked. */
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteError);
    XWindowAttributes attributes;
    Status got = XGetWindowAttributes(game.display, (Window)window, &attributes);
    /* Waits until the server has answered everything sent so far, so that an error about this
       window arrives while NoteError is still installed. */
    XSync(game.display, False);
    XSetErrorHandler(previous);
    if (!got || gBadWindow) {
        XCloseDisplay(game.display);
        game.display = NULL;
        return 0;
    }
    game.width = attributes.width;
    game.height = attributes.height;
    game.surface = cairo_xlib_surface_create(game.display, (Drawable)window, attributes.visual, game.width,
                                             game.height);
    return 1;
}

static void CloseWindowSurface(void) {
    if (game.display != NULL) {
        XCloseDisplay(game.display);
        game.display = NULL;
    }
}
#else
static int OpenWindowSurface(uintptr_t window) {
    (void)window;
    return 0;
}
static void CloseWindowSurface(void) {}
#endif

/* Sizes of zero or less and the current size are ignored, so a repeated size message doesn't wipe
   the image. A real change replaces the image with an empty one, which stays blank until the next
   _TivorRender. */
static void Resize(int width, int height) {
    if (width <= 0 || height <= 0 || (width == game.width && height == game.height))
        return;
    game.width = width;
    game.height = height;
#ifdef DEMO_WITH_X11
    if (game.onWindow) {
        /* Cairo doesn't follow the window's size by itself; without this call it would go on
           drawing to the old bounds. */
        cairo_xlib_surface_set_size(game.surface, width, height);
        return;
    }
#endif
    cairo_surface_destroy(game.surface);
    game.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

static void Text(cairo_t* cr, double x, double y, double size, const char* text) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

static void DrawScene(cairo_t* cr) {
    /* t is in seconds; the speeds below are radians per second. */
    double w = game.width, h = game.height, t = game.clock / 1000.0;
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.05, 0.10, 0.25);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.02, 0.30, 0.35);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    /* A floor of tiles and a few turning crystals. */
    cairo_set_source_rgb(cr, 0.10, 0.45, 0.30);
    cairo_rectangle(cr, 0, h * 0.7, w, h * 0.3);
    cairo_fill(cr);
    for (int i = 0; i < 5; ++i) {
        /* The centres run from 0.15 to 0.85 of the width, since 0.15 + 0.175 * 4 = 0.85. Adding i
           to the phase keeps the five from bobbing in step. */
        double cx = w * (0.15 + 0.175 * i), cy = h * 0.55 + 20 * sin(t * 2 + i);
        /* Without the save and restore, each crystal's shift and turn would add to those of the
           ones before it. */
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, t * (0.6 + 0.2 * i));
        cairo_set_source_rgba(cr, 0.9, 0.6 + 0.08 * i, 0.2, 0.9);
        /* Centred on the origin, so that the square turns about its own middle. */
        cairo_rectangle(cr, -25, -25, 50, 50);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_set_source_rgb(cr, 1, 0.95, 0.6);
    cairo_arc(cr, w * 0.8 + 40 * cos(t), h * 0.18, 28, 0, 2 * M_PI);
    cairo_fill(cr);
    char line[TEXT_SIZE + 32];
    cairo_set_source_rgb(cr, 1, 1, 1);
    Text(cr, 20, 36, 24, "Tivor 3D demo");
    /* game.frames goes up only after drawing, so the first picture says frame 0. */
    snprintf(line, sizeof line, "frame %u  size %dx%d  key %u  focus lost %u", game.frames, game.width,
             game.height, game.lastKey, game.lostFocus);
    Text(cr, 20, 60, 14, line);
    for (int i = 0; i < game.parameterCount; ++i)
        Text(cr, 20, 84 + 18 * i, 13, game.parameters[i]);
    if (game.status[0] != 0)
        Text(cr, 20, h - 20, 13, game.status);
}

/* Starts from a zeroed state, then takes the window if it can and a 640x480 image if not. The
   forced failure is looked at last, when the surface exists and created is set, so _TivorDelete
   has the same things to release after an answer of 0 as after 1. */
EXPORT int _TivorCreate(uintptr_t window, const char16_t* a, const char16_t* b, const char16_t* c, int flag) {
    (void)a;
    (void)b;
    (void)c;
    memset(&game, 0, sizeof game);
    game.window = window;
    game.onWindow = OpenWindowSurface(window);
    if (!game.onWindow) {
        game.width = 640;
        game.height = 480;
        game.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, game.width, game.height);
    }
    game.created = 1;
    Record("create %lu %d %s", (unsigned long)window, flag, game.onWindow ? "window" : "image");
    const char* fail = getenv("TIVOR_DEMO_GAME_FAIL");
    return fail != NULL && strcmp(fail, "create") == 0 ? 0 : 1;
}

EXPORT int _TivorSetup(const char16_t* name, const char16_t* value) {
    /* Half of TEXT_SIZE each, so that a joined line fits a parameter slot: Narrow yields at most
       126 bytes, and 126 + 3 + 126 plus the terminator is exactly 256. */
    char n[TEXT_SIZE / 2], v[TEXT_SIZE / 2];
    Narrow(name, n, sizeof n);
    Narrow(value, v, sizeof v);
    Record("setup %s=%s", n, v);
    /* Parameters past the sixteenth are still recorded and answered with 1, but not kept or drawn. */
    if (game.parameterCount < MAX_PARAMETERS)
        snprintf(game.parameters[game.parameterCount++], TEXT_SIZE, "%s = %s", n, v);
    return 1;
}

/* Answers 1 when a frame is due; the drawing is left to _TivorRender. After the first frame, two
   calls with 10 ms each answer 0 and then 1, because pending reaches 20. It restarts from 0, so
   the 4 ms over are not carried on. */
EXPORT int _TivorUpdate(uintptr_t window, unsigned elapsed) {
    (void)window;
    game.clock += elapsed;
    game.pending += elapsed;
    /* About sixty frames a second; the first one at once. */
    if (game.frames > 0 && game.pending < 16)
        return 0;
    game.pending = 0;
    return 1;
}

#ifndef DEMO_WITHOUT_RENDER /* a variant missing one entry, for the loader's tests */
EXPORT void _TivorRender(uintptr_t window) {
    (void)window;
    if (game.surface == NULL)
        return;
    cairo_t* cr = cairo_create(game.surface);
    /* Drawn aside and put on the window at once, so that no one sees a frame half drawn. */
    cairo_push_group(cr);
    DrawScene(cr);
    cairo_pop_group_to_source(cr);
    /* SOURCE replaces what the surface held, alpha included, instead of blending the new frame
       over the old one. */
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(game.surface);
#ifdef DEMO_WITH_X11
    if (game.display != NULL)
        XFlush(game.display);
#endif
    if (++game.frames == 1)
        Record("first frame");
    if (game.frames == 10)
        WritePicture();
}
#endif

typedef intptr_t (*InvokeFunction)(const char16_t* name);

/* Answers 1 for the key, refresh and invoke messages, and 0 for size, lost focus and whatever it
   doesn't know. */
EXPORT intptr_t _TivorMessage(uintptr_t window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    (void)window;
    switch (message) {
    case MSG_SIZE:
        /* Width is in the low 16 bits and height in the next 16: 0x02580320 is 800 by 600. The
           record below shows the size in force, so a size that Resize ignored is logged as the old
           one. */
        Resize((int)(lParam & 0xFFFF), (int)((lParam >> 16) & 0xFFFF));
        Record("size %d %d", game.width, game.height);
        return 0;
    case MSG_LOSTFOCUS:
        ++game.lostFocus;
        Record("focus lost %u", game.lostFocus);
        return 0;
    case MSG_KEYDOWN:
        game.lastKey = (unsigned)wParam;
        Record("key %u", game.lastKey);
        if (wParam == 'L') {
            /* Optional: the launcher may offer a page invocation entry; without it nothing happens. */
            InvokeFunction invoke = (InvokeFunction)dlsym(RTLD_DEFAULT, "TivorLauncherInvoke");
            intptr_t answer = invoke != NULL ? invoke(u"logindone") : -1;
            snprintf(game.status, sizeof game.status, "logindone: %s", invoke != NULL ? "sent" : "no launcher entry");
            Record("logindone %ld", (long)answer);
        }
        return 1;
    case MSG_REFRESH:
        Record("refresh %lu", (unsigned long)wParam);
        snprintf(game.status, sizeof game.status, "refresh asked by the launcher");
        return 1;
    case MSG_INVOKE: {
        char name[TEXT_SIZE];
        /* For this message wParam is a pointer to a UTF-16 string, read only during the call. */
        Narrow((const char16_t*)wParam, name, sizeof name);
        Record("invoke %s", name);
        return 1;
    }
    default:
        return 0;
    }
}

/* Each call is recorded, but a second one finds created at 0 and releases nothing. The order
   matters: the picture needs the surface, and a window surface has to go before the display
   connection it draws through. */
EXPORT void _TivorDelete(uintptr_t window) {
    Record("delete %lu", (unsigned long)window);
    if (!game.created)
        return;
    WritePicture();
    if (game.surface != NULL)
        cairo_surface_destroy(game.surface);
    game.surface = NULL;
    CloseWindowSurface();
    game.created = 0;
}

EXPORT void _TivorProgress(void) {}
