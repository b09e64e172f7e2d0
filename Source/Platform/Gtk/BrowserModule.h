// The browser host's module. WebKitGTK brings about a hundred libraries whose loading and
// relocation alone took longer than a bare GTK program needs to show its window, so the program
// does not link them: the host lives in a module of its own (libtivor-webkit.so, carried in the
// program as an embedded resource) that is loaded on a thread of its own once a page is wanted and
// the first window has been painted. Programs that link the host in (tests) use it at once.
#pragma once

#include "Platform/Window/BrowserHost.h"

namespace Tivor {

// What the module gives the program through its one C entry, TivorBrowserModule.
struct BrowserModuleEntry {
    _dword version;
    // A host in the window, its web view put into the browser view window made for it.
    IBrowserHost* (*create)(HWND window, HWND view);
};
inline constexpr _dword cBrowserModuleVersion = 1;
inline constexpr const char16_t* cBrowserModuleResource = u"libtivor-webkit.so";

} // namespace Tivor

extern "C" const Tivor::BrowserModuleEntry* TivorBrowserModule();

namespace Tivor::BrowserModule {

enum class State { Idle, Loading, Ready, Failed };
State Current();
// The module's entry once Ready; null before and after a failure.
const BrowserModuleEntry* Entry();

// A host in window waiting for the module; ready is called on the main thread when it is in (or has
// failed: then Entry() is null), after the windows waiting to be painted. The wait ends with the
// call or with Forget.
void Await(HWND window, void (*ready)(void* who), void* who);
void Forget(void* who);

// A top-level window has been painted: once the window of a waiting host (or the window that owns
// it) shows, the module loads.
void WindowPainted(HWND topLevel);
// Begins loading (once).
void Start();

} // namespace Tivor::BrowserModule
