/*
 * Holds what the loader's parts share: the block of words, a clock and a sleep that can be
 * replaced, the two ways to build a module source, and the reset to start values. Callers read
 * time through LoaderNow, so a clock set by SetLoaderClock also governs Reset.
 */
#include "launcher/app/LoaderState.h"

#include "Common/StringEncoding.h"
#include "Platform/SystemInfo.h"
#include "Platform/Thread.h"

#include <cstdio>

namespace Tivor {

LoaderBlock loaderBlock = {};

namespace {

_dword SystemClock() { return GetTickCount(); }
void SystemSleep(_dword milliseconds) { Sleep(milliseconds); }

LoaderClock gClock = SystemClock;
LoaderSleep gSleep = SystemSleep;

} // namespace

// A null clock puts the system one back, so gClock can be called without a check.
void SetLoaderClock(LoaderClock clock) { gClock = clock != nullptr ? clock : SystemClock; }
_dword LoaderNow() { return gClock(); }
void SetLoaderSleep(LoaderSleep sleep) { gSleep = sleep != nullptr ? sleep : SystemSleep; }
void LoaderSleepFor(_dword milliseconds) { gSleep(milliseconds); }

LoaderSource LoaderSource::FromAddress(StringPtr address, StringPtr digest) {
    LoaderSource source;
    // A refused address leaves the digest empty as well, so the caller gets a wholly empty source.
    if (!address.StartsWith(u"http://", false) && !address.StartsWith(u"https://", false))
        return source;
    source.address = address;
    source.digest = digest;
    return source;
}

LoaderSource LoaderSource::LocalFile(StringPtr path, StringPtr digest) {
    LoaderSource source;
    source.localPath = path;
    source.digest = digest;
    return source;
}

String LoaderBlockAddressText() {
    // A 64-bit process has addresses wider than eight digits: they are written whole.
    char text[32];
    // The precision pads with zeros: 0x4a1000 becomes "004a1000". Sixteen digits and the end mark
    // fit easily into the 32 characters.
    std::snprintf(text, sizeof text, "%.8llx", (unsigned long long)(uintptr_t)&loaderBlock);
    return Utf8ToString(text);
}

void LoaderState::Reset() {
    source = LoaderSource();
    loaderFile = String();
    deleteOnUnload = false;
    loaderProgress = 0;
    sizeLimit = 0;
    loaderArgs.Clear();
    cdnList.Clear();
    cdnIndex = 0;
    stall.Reset();
    buffer.Reset();
    // The module and its entries are only forgotten here, not unloaded.
    module = nullptr;
    entries = GameModuleEntries{};
    rendering = false;
    gameWindow = nullptr;
    timerRunning = false;
    frameIndex = 0;
    frameTime = 0;
    lastTick = LoaderNow();
}

} // namespace Tivor
