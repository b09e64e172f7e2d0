// Start parameters and the game parameters read from the page.
#include "launcher/app/LoaderParameters.h"

#include "launcher/app/CacheFolder.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/LoaderDownload.h"
#include "launcher/app/LoaderState.h"
#include "Common/Log.h"
#include "Common/Path.h"
#include "Common/StringFormatter.h"
#include "Platform/File.h"
#include "Platform/Window/BrowserHost.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/PluginInstaller.h"
#include "launcher/app/Stages.h"
#include "launcher/update/ServerInfo.h"
#include "launcher/web/WebPages.h"

namespace Tivor {

namespace {

// The value of the first pair of that name (exact case); empty when none.
String PairValue(const Array<NameValue>& pairs, StringPtr name) {
    // The comparison stops at the first match, so a later pair of the same name has no effect.
    for (const NameValue& pair : pairs)
        if (pair.name == name)
            return pair.value;
    return String();
}

// At most one pair: reload the page (or reset the game stage on a frame address) every appTimeout.
void WaitForParameters(LoaderState& loader, IBrowserHost* host, FrameAddressTest isFrameAddress) {
    // The first call only starts the clock, so the timeout counts from the first look that found
    // too few pairs.
    _dword now = LoaderNow();
    if (!loader.parameterTimerRunning) {
        loader.parameterTimerRunning = true;
        loader.parameterCheckSince = now;
    }
    // The unsigned difference stays right when the tick counter wraps: since 0xFFFFFFF0 and now
    // 0x10 give 0x20, that is 32 ms.
    if (now - loader.parameterCheckSince < _dword(launcher.appTimeout))
        return;
    String location = host->LocationUrl();
    LogTrace(u"[MC] Timeout of getting game param, refresh %ls", location.Str());
    // The wait starts over before the reload, otherwise every further look would reload the page
    // again.
    loader.parameterCheckSince = now;
    // Without a test function the address counts as an ordinary page and is reloaded.
    if (isFrameAddress != nullptr && isFrameAddress(location))
        stage.gameStage = 0;
    else
        host->Refresh();
}

void RequestPageServices(IBrowserHost* host) {
    if (!launcher.infoServer.urlTemplate.IsEmpty())
        requestServerInfo(serverSlot, launcher.infoServer, host->LocationUrl());
    else
        startInstallerDownload();
}

// The source is either the configured local file with the launcher's own digest, or the page's
// address with the page's digest; the two are not mixed.
void TakeLoaderSource(LoaderState& loader, StringPtr address, StringPtr digest, int sizeMb) {
    // LoadLoadingPicture decodes the picture only while this word is 0.
    loaderBlock.resourceModule = 0;
    loader.sizeLimit = moduleDownloadLimit(sizeMb);
    // A configured path whose file does not exist falls through to the page's address.
    if (!launcher.loaderPath.IsEmpty() && FileExists(launcher.loaderPath)) {
        LogTrace(u"[MC] Use local loader: %ls", launcher.loaderPath.Str());
        loader.source = LoaderSource::LocalFile(launcher.loaderPath, launcher.loaderDigest);
    } else {
        LogTrace(u"[MC] Use remote loader: %ls, %ls", String(address).Str(), String(digest).Str());
        loader.source = LoaderSource::FromAddress(address, digest);
    }
}

// A page names the module by an http or https address only; a "local:" path or another scheme
// would let it load a file of its choosing. Such a pair counts as missing (logged once).
String PageLoaderAddress(LoaderState& loader, const Array<NameValue>& pairs) {
    String address = PairValue(pairs, u"liburl");
    address.Trim(u"\t");
    // FromAddress serves as the scheme test here. The empty digest does no harm, because IsEmpty
    // looks only at the address and the local path.
    if (address.IsEmpty() || !LoaderSource::FromAddress(address, u"").IsEmpty())
        return address;
    if (loader.refusedAddress != address)
        LogTrace(u"[MC] Loader address refused, not http or https: %ls", address.Str());
    // Just the last refused address is kept, so a different one is logged again.
    loader.refusedAddress = address;
    return String();
}

} // namespace

void AddStartParameter(LoaderState& loader, StringPtr name, StringPtr value) {
    StartParameter parameter{String(name), String(value)};
    // A value "cdnip=a|b" is stored as name "cdnip" and value "a|b", whatever name came in.
    // Without "=" the given name and the whole value stand. Further "=" signs stay in the value.
    int equals = value.Search(u'=');
    if (equals >= 0) {
        parameter.name = String(value.Str(), equals);
        parameter.value = String(value.Str() + equals + 1);
    }
    loader.loaderArgs.Append(parameter);
    if (parameter.name == u"cdnip") {
        // A later "cdnip" replaces the list instead of adding to it. The pair itself also stays in
        // loaderArgs.
        loader.cdnList.Clear();
        Split(parameter.value, loader.cdnList, u"|", u" \t");
    }
}

// Repeated looks change little until the page has a digest and an accepted address. The look that
// finds both sets the stage, the source, the cache folder and the arguments, and then posts the
// quit message.
void ReadGameParameters(LoaderState& loader, IBrowserHost* host, FrameAddressTest isFrameAddress) {
    if (host == nullptr)
        return;
    Array<NameValue> pairs = host->CollectNameValues(u"param");
    if (pairs.Number() <= 1) {
        WaitForParameters(loader, host, isFrameAddress);
        return;
    }
    String digest = PairValue(pairs, u"libmd5");
    String address = PageLoaderAddress(loader, pairs);
    int size = ParseInt(PairValue(pairs, u"size"));
    // The timer is left alone here: with two or more pairs but no digest or accepted address, this
    // look ends without a reload.
    if (digest.IsEmpty() || address.IsEmpty())
        return;
    stage.gameStage = 2;
    loader.parameterTimerRunning = false;
    RequestPageServices(host);
    // A page size of 0 falls back to launcher.appSize, both for the transfer bound and for the
    // cache folder.
    TakeLoaderSource(loader, address, digest, size != 0 ? size : launcher.appSize);
    ChooseCacheFolder(loader, launcher.appName, size != 0 ? size : launcher.appSize, launcher.useCurrentPath);
    // Pairs such as "liburl", "libmd5" and "size" do not start with "param", so they are not
    // passed on as start parameters.
    for (const NameValue& pair : pairs)
        if (pair.name.StartsWith(u"param"))
            AddStartParameter(loader, pair.name, pair.value);
    takeStartPageAsGamePage();
    PostQuitMessage(0);
}

} // namespace Tivor
