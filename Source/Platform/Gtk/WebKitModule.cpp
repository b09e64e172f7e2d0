// The browser module's one entry.
#include "Platform/Gtk/BrowserModule.h"
#include "Platform/Gtk/WebKitHost.h"

namespace {

const Tivor::BrowserModuleEntry cEntry = {Tivor::cBrowserModuleVersion, Tivor::CreateWebKitHost};

} // namespace

extern "C" __attribute__((visibility("default"))) const Tivor::BrowserModuleEntry* TivorBrowserModule() {
    return &cEntry;
}
