// The game loader's process-wide state, the block of words shared with the game module and the
// loader's clock. Its parts (parameters, cache folder, download, module, loading screen) each have
// a header of their own.
#pragma once

#include "Common/Array.h"
#include "Common/ByteBuffer.h"
#include "Common/String.h"
#include "Platform/Http.h"
#include "Platform/Window/Window.h"
#include "launcher/update/StallClock.h"

#include <cstdint>

namespace Tivor {

class Thread;

// Five words at a fixed address while the program runs; zero at start and after unload.
struct LoaderBlock {
    _dword resourceModule;  // module holding the loading picture (0 = the launcher itself)
    _dword gameWindow;      // native id of the game window
    _dword topWindow;       // native id of its top-level ancestor
    _dword ocxContainer;    // written by other code in the process, read when handing over
    _dword pluginContainer; // likewise
};
extern LoaderBlock loaderBlock;

// The environment variable that holds the block's address while a module is loaded.
inline constexpr char16_t cLoaderVariable[] = u"[TIVOR-3D]";
// The block's address as the variable holds it: lower-case hexadecimal, at least eight digits.
String LoaderBlockAddressText();

struct StartParameter {
    String name;
    String value;
};

// The seven entries of a game module (C linkage; char16_t strings; the window is its native id).
using TivorCreateFunction = int (*)(uintptr_t window, const char16_t*, const char16_t*, const char16_t*, int);
using TivorDeleteFunction = void (*)(uintptr_t window);
using TivorSetupFunction = int (*)(const char16_t* name, const char16_t* value);
using TivorUpdateFunction = int (*)(uintptr_t window, unsigned elapsedMs);
using TivorRenderFunction = void (*)(uintptr_t window);
using TivorMessageFunction = intptr_t (*)(uintptr_t window, unsigned message, uintptr_t wParam, intptr_t lParam);
using TivorProgressFunction = void (*)();

struct GameModuleEntries {
    TivorCreateFunction create = nullptr;
    TivorDeleteFunction destroy = nullptr;
    TivorSetupFunction setup = nullptr;
    TivorUpdateFunction update = nullptr;
    TivorRenderFunction render = nullptr;
    TivorMessageFunction message = nullptr;
    TivorProgressFunction progress = nullptr;
};

class Image;

// Where the game module comes from: an http(s) address, or a file on this machine that the launcher
// wrote itself; either way with the digest its bytes must have before they are loaded.
struct LoaderSource {
    String address;
    String digest;
    String localPath;

    // Only an http or https address is taken; anything else (a "local:" path a page names, another
    // scheme) gives an empty source.
    static LoaderSource FromAddress(StringPtr address, StringPtr digest);
    static LoaderSource LocalFile(StringPtr path, StringPtr digest);
    bool IsLocal() const { return !localPath.IsEmpty(); }
    bool IsEmpty() const { return address.IsEmpty() && localPath.IsEmpty(); }
};

struct LoaderState {
    LoaderSource source;
    String loaderFile;
    bool deleteOnUnload = false;
    volatile float loaderProgress = 0;
    // Bound of the module's transfer and of its unpacked bytes (0: the ceiling).
    _qword sizeLimit = 0;
    Array<StartParameter> loaderArgs;
    Array<String> cdnList;
    int cdnIndex = 0;
    StallClock stall;
    WebContext webContext = nullptr;
    Thread* download = nullptr;
    ByteBuffer buffer;
    void* module = nullptr;
    GameModuleEntries entries;
    bool rendering = false;
    HWND gameWindow = nullptr;
    bool timerRunning = false;
    Image* picture = nullptr;
    bool pictureLoaded = false;
    _dword lastTick = 0;
    int frameIndex = 0;
    int frameTime = 0;
    // When the page has shown at most one parameter pair since (0 = not yet).
    _dword parameterCheckSince = 0;
    bool parameterTimerRunning = false;
    // The last page address refused as the module's source (logged once).
    String refusedAddress;

    // Back to the start values, except what unloading releases first (the download, its web
    // context, the loading picture) and the parameter timer, which the stage loop resets.
    void Reset();
};

// The loader's clock (GetTickCount unless a test sets its own) and its sleep.
using LoaderClock = _dword (*)();
void SetLoaderClock(LoaderClock clock);
_dword LoaderNow();
using LoaderSleep = void (*)(_dword milliseconds);
void SetLoaderSleep(LoaderSleep sleep);
void LoaderSleepFor(_dword milliseconds);


} // namespace Tivor
