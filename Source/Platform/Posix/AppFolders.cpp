/*
 * Joins one shared folder name to the user's data, config and cache base folders.
 * SetApplicationFolderName stores the name once FolderNameOf has checked it; before that, or for
 * an unusable name, the compiled-in brand is used. The name is read at each call, so paths fetched
 * before a change keep the old one.
 */
#include "Platform/AppFolders.h"

#include "Common/Path.h"
#include "Platform/Registry.h"
#include "Platform/SystemInfo.h"

#ifndef TIVOR_BRAND
#define TIVOR_BRAND "tivor"
#endif

namespace Tivor {

namespace {

String gName;

bool UsableFolderName(StringPtr name) {
    String text(name);
    // The name must be a single path component: the dot names would lead to the base folder itself
    // or its parent.
    if (text.IsEmpty() || text == u"." || text == u".." || text.Length() > 255)
        return false;
    for (_dword i = 0; i < text.Length(); ++i)
        if (text[i] == u'/' || text[i] == u'\\' || text[i] < 0x20 || text[i] == 0x7F)
            return false;
    return true;
}

String Under(const String& base) {
    if (base.IsEmpty())
        return String();
    return JoinPath(base, ApplicationFolderName());
}

} // namespace

String BuiltInBrand() { return String(u"" TIVOR_BRAND); }

String FolderNameOf(StringPtr name) { return UsableFolderName(name) ? String(name) : BuiltInBrand(); }

void SetApplicationFolderName(StringPtr name) { gName = FolderNameOf(name); }

String ApplicationFolderName() { return gName.IsEmpty() ? BuiltInBrand() : gName; }

String AppDataFolder() { return Under(LocalAppDataFolder()); }
String AppConfigFolder() { return Under(UserConfigFolder()); }
String AppCacheFolder() { return Under(LocalCacheFolder()); }

} // namespace Tivor
