#include "Platform/Library.h"

#include "Common/StringEncoding.h"
#include "Platform/File.h"

#include <dlfcn.h>

#include <string>

namespace Tivor {

namespace {

void* OpenModule(const std::string& path) {
    return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

void* LoadModule(StringPtr path, bool asGiven) {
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
        return OpenModule(local);

    String folder = split == 0 ? String(u"/") : text.SubString(0, split);
    if (!DirectoryExists(folder))
        return nullptr;
    String saved = CurrentDirectory();
    if (!SetCurrentDirectory(folder))
        return nullptr;
    void* module = OpenModule(local);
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
