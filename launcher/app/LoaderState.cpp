#include "launcher/app/LoaderState.h"

#include "Common/StringEncoding.h"
#include "Platform/SystemInfo.h"
#include "Platform/Thread.h"

#include <cstdio>

namespace Tivor {

LoaderBlock loaderBlock = {};
LoaderState loader;

namespace {

_dword SystemClock() { return GetTickCount(); }
void SystemSleep(_dword milliseconds) { Sleep(milliseconds); }

LoaderClock gClock = SystemClock;
LoaderSleep gSleep = SystemSleep;

} // namespace

void SetLoaderClock(LoaderClock clock) { gClock = clock != nullptr ? clock : SystemClock; }
_dword LoaderNow() { return gClock(); }
void SetLoaderSleep(LoaderSleep sleep) { gSleep = sleep != nullptr ? sleep : SystemSleep; }
void LoaderSleepFor(_dword milliseconds) { gSleep(milliseconds); }

String LoaderBlockAddressText() {
    // A 64-bit process has addresses wider than eight digits: they are written whole.
    char text[32];
    std::snprintf(text, sizeof text, "%.8llx", (unsigned long long)(uintptr_t)&loaderBlock);
    return Utf8ToString(text);
}

void ResetLoaderState() {
    loaderBlock = LoaderBlock{};
    loader.loaderURL = String();
    loader.loaderDigest = String();
    loader.loaderFile = String();
    loader.deleteOnUnload = false;
    loader.loaderProgress = 0;
    loader.loaderArgs.Clear();
    loader.cdnList.Clear();
    loader.cdnIndex = 0;
    loader.stallSince = 0;
    loader.stalled = false;
    loader.stallProgress = 0;
    loader.buffer.Reset();
    loader.module = nullptr;
    loader.entries = GameModuleEntries{};
    loader.rendering = false;
    loader.gameWindow = nullptr;
    loader.timerRunning = false;
    loader.frameIndex = 0;
    loader.frameTime = 0;
    loader.lastTick = LoaderNow();
}

} // namespace Tivor
