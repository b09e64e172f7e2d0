#include "Platform/Library.h"

#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/Posix/ElfDependencies.h"
#include "Platform/Posix/NativeFiles.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace Tivor {

namespace {

void* OpenModule(const std::string& path) {
    return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Code in a folder or file that someone else could change would run as the player: only the
// player (or the system) may own it and no one else may write it.
bool Guarded(const std::string& path, bool folder) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)))
        return false;
    return (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Unlike Windows, the loader never looks in the module's folder for what a module needs. So the
// libraries it names that lie beside it (the working folder, which is the module's own) are loaded
// first, each after its own, and the module then finds them loaded under their names. Libraries
// the process already has are left to the loader. False when one beside it may not be loaded.
bool PreloadDependencies(const std::string& module, LibraryCheck check, std::set<std::string>& seen,
                         std::vector<void*>& loaded) {
    for (const std::string& name : NeededLibraries(module)) {
        if (name.find('/') != std::string::npos || !seen.insert(name).second)
            continue;
        std::string local = "./" + name;
        if (!NativeFiles::IsFile(local))
            continue;
        if (void* present = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(present);
            continue;
        }
        if (!Guarded(local, false) || (check != nullptr && !check(Utf8ToString(local.c_str()))))
            return false;
        if (!PreloadDependencies(local, check, seen, loaded))
            return false;
        if (void* handle = OpenModule(local))
            loaded.push_back(handle);
    }
    return true;
}

// Loads "./file" from the working folder, its dependencies beside it first.
void* OpenLocalModule(const std::string& local, LibraryCheck check) {
    std::set<std::string> seen;
    std::vector<void*> dependencies;
    bool allowed = Guarded(".", true) && PreloadDependencies(local, check, seen, dependencies);
    void* module = allowed ? OpenModule(local) : nullptr;
    // The module holds its own references now; a failed one lets them go.
    for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it)
        dlclose(*it);
    return module;
}

} // namespace

void* LoadModule(StringPtr path, bool asGiven, LibraryCheck check) {
    if (path.IsEmpty())
        return nullptr;
    if (asGiven)
        return OpenModule(NativePath(path));

    String text(path);
    int slash = text.SearchReverse(u'/');
    int backslash = text.SearchReverse(u'\\');
    int split = slash > backslash ? slash : backslash;
    String fileName = split >= 0 ? text.SubString(_dword(split) + 1) : text;
    if (fileName.IsEmpty())
        return nullptr;
    // "./" keeps the loader from searching the system's folders for a file in the working folder.
    std::string local = "./" + NativePath(fileName);
    if (split < 0)
        return OpenLocalModule(local, check);

    String folder = split == 0 ? String(u"/") : text.SubString(0, split);
    if (!DirectoryExists(folder))
        return nullptr;
    String saved = CurrentDirectory();
    if (!SetCurrentDirectory(folder))
        return nullptr;
    void* module = OpenLocalModule(local, check);
    if (!saved.IsEmpty())
        SetCurrentDirectory(saved);
    return module;
}

void* ModuleSymbol(void* module, const char* name) {
    if (module == nullptr || name == nullptr)
        return nullptr;
    return dlsym(module, name);
}

void FreeModule(void* module) {
    if (module != nullptr)
        dlclose(module);
}

bool Library::Load(StringPtr path, bool asGiven) {
    Free();
    mModule = LoadModule(path, asGiven);
    return mModule != nullptr;
}

void* Library::Symbol(const char* name) const { return ModuleSymbol(mModule, name); }

void Library::Free() {
    FreeModule(mModule);
    mModule = nullptr;
}

} // namespace Tivor
