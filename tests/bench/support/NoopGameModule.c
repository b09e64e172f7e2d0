/* A game module whose entries do nothing but say a frame is ready: the frame-step benchmark's load. */
#include <stdint.h>
#include <uchar.h>

#define EXPORT __attribute__((visibility("default")))

static volatile unsigned gFrames;

EXPORT int _TivorCreate(uintptr_t w, const char16_t* a, const char16_t* b, const char16_t* c, int f) {
    (void)w; (void)a; (void)b; (void)c; (void)f;
    return 1;
}
EXPORT int _TivorSetup(const char16_t* n, const char16_t* v) { (void)n; (void)v; return 1; }
EXPORT int _TivorUpdate(uintptr_t w, unsigned e) { (void)w; (void)e; return 1; }
EXPORT void _TivorRender(uintptr_t w) { (void)w; ++gFrames; }
EXPORT intptr_t _TivorMessage(uintptr_t w, unsigned m, uintptr_t wp, intptr_t lp) {
    (void)w; (void)m; (void)wp; (void)lp;
    return 0;
}
EXPORT void _TivorDelete(uintptr_t w) { (void)w; }
