#include "launcher/app/GameLoader.h"

#include "Common/Compression.h"
#include "Common/Log.h"
#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Platform/Resource.h"
#include "launcher/app/Launcher.h"
#include "launcher/app/MissingFeature.h"
#include "launcher/app/Settings.h"

namespace Tivor {

namespace {

// The embedded loader, decompressed when packed, written to target; false when absent or unwritable.
enum class WriteResult { Missing, Written, Failed };
WriteResult WriteEmbeddedLoader(StringPtr name, StringPtr target) {
    ByteBuffer bytes;
    if (!LoadResourceData(name, bytes))
        return WriteResult::Missing;
    if (IsCompressed(bytes.Data(), bytes.Size()) && !Decompress(bytes))
        return WriteResult::Failed;
    if (!SaveFile(target, bytes)) {
        LogTrace(u"[MC] Failed to create loader file %ls", String(target).Str());
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

} // namespace

void setLoader(StringPtr name, bool force) {
    if (name.IsEmpty())
        return;
    String folder = dataFolder();
    if (launcher.useCurrentPath) {
        if (!DirectoryExists(u"data"))
            CreateDirectory(u"data");
        folder = JoinPath(folder, u"data");
    }
    String target = JoinPath(folder, GetFileName(name));
    if (FileExists(target) && !force)
        return;
    if (WriteEmbeddedLoader(name, target) == WriteResult::Written)
        launcher.loaderPath = target;
}

void startLoader(StringPtr name, const StringPtr* extras, int count) {
    if (name.IsEmpty())
        return;
    launcher.mcType = cMcLoader;
    String target = JoinPath(dataFolder(), GetFileName(name));
    WriteEmbeddedLoader(name, target);
    launcher.loaderPath = target;
    launcher.loaderArguments.Clear();
    for (int i = 0; i < count; ++i)
        if (!extras[i].IsEmpty())
            launcher.loaderArguments.Append(String(extras[i]));
}

void runLoaderStage() { ReportMissingFeature(u"game loader", u"runLoaderStage"); }

bool isGameModuleLoaded() { return false; }

void unloadLoader() {}

void resetGameParameterTimer() {}

LRESULT offerToGame(HWND, _dword, WPARAM, LPARAM) {
    return 0;
}

void startLoaderOnWindow(HWND) { ReportMissingFeature(u"game loader", u"startLoaderOnWindow"); }

void loadModuleWhenReady() {}

void gameFrameStep() {}

int gameParameterIdle(_dword) {
    ReportMissingFeature(u"game loader", u"gameParameterIdle");
    return 1;
}

} // namespace Tivor
