/*
 * Copies the pack's loose files first, then copies or merges its .tod archive; only the archive
 * step decides the result.
 */
#include "Common/Log.h"
#include "Common/Path.h"
#include "Platform/File.h"
#include "Storage/ResourceManager.h"
#include "launcher/app/PreloadPack.h"
#include "launcher/app/Settings.h"

namespace Tivor {

namespace {

void CopyIfPresent(StringPtr source, StringPtr target) {
    if (FileExists(source))
        CopyFile(source, target);
}

} // namespace

bool installPreloadPack(StringPtr name) {
    // The name is both the folder and the base name of its files: pack "a" supplies a/a.tob,
    // a/a.toc and a/a.tod.
    String pack = name;
    String d = dataFolder();
    CopyIfPresent(JoinPath(pack, u"tivor3d.lod"), JoinPath(d, u"tivor3d.lod"));
    for (const char16_t* extension : {u".tob", u".toc"})
        CopyIfPresent(JoinPath(pack, pack + extension), JoinPath(d, pack + extension));
    String source = JoinPath(pack, pack + u".tod");
    // A pack without an archive still counts as installed.
    if (!FileExists(source))
        return true;
    String target = JoinPath(d, pack + u".tod");
    // With no archive in the data folder there is nothing to merge into, so the pack's own is
    // copied whole.
    if (!FileExists(target))
        return CopyFile(source, target);
    _dword merged = 0, failed = 0;
    if (!MergeHashArchive(source, target, d, &merged, &failed))
        return false;
    // An entry that could not be read or written is a pack that did not install.
    if (failed != 0) {
        LogError(u"[MC] Preload pack %ls: %d entries merged, %d failed", pack.Str(), int(merged), int(failed));
        return false;
    }
    return true;
}

} // namespace Tivor
