// Loading shared modules: the folder-switching load, symbols and release.
#pragma once

#include "Common/String.h"

namespace Tivor {

// A loaded module; it is freed when the object goes away.
class Library {
public:
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() { Free(); }

    // asGiven: the path goes to the loader unchanged (a bare name uses the system's search order).
    // Otherwise the module is loaded from inside its own folder, which must exist, together with
    // the libraries it needs that lie beside it (no run path needed); the working folder is
    // restored afterwards. The folder and those libraries must belong to the player (or the
    // system) and be writable by no one else, or nothing is loaded. Frees a previous module first.
    bool Load(StringPtr path, bool asGiven = false);
    // Null when nothing is loaded or the name is not exported.
    void* Symbol(const char* name) const;
    void Free();

    bool IsLoaded() const { return mModule != nullptr; }
    void* Handle() const { return mModule; }

private:
    void* mModule = nullptr;
};

// Asked about each library beside a module before it is loaded (its path as the load sees it);
// false refuses it, and the module with it.
using LibraryCheck = bool (*)(StringPtr path);

// The same load as a raw module handle (null on failure), for the game loader.
void* LoadModule(StringPtr path, bool asGiven = false, LibraryCheck check = nullptr);
void* ModuleSymbol(void* module, const char* name);
void FreeModule(void* module);

} // namespace Tivor
