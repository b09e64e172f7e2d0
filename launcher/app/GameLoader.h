// The game loader: writing the embedded loader file, the loader stage, and the game module that
// runs in the game window (fetched and verified in LoaderDownload.cpp, loaded and driven in
// GameModule.cpp).
#pragma once

#include "Common/String.h"
#include "Platform/Window/Window.h"

namespace Tivor {

struct LoaderState;

// setLoader: writes the embedded loader into the data folder ("data\" below it with
// useCurrentPath) unless it is there and force is false.
void setLoader(StringPtr name, bool force);
// startLoader: mcType 2, the loader written beside the data folder, extras kept as parameters.
void startLoader(StringPtr name, const StringPtr* extras, int count);
// The page stage of mcType 2.
void runLoaderStage();
bool isGameModuleLoaded();
void unloadLoader();
void resetGameParameterTimer();
// Offers a message to the game module; 0 (not handled) without one.
LRESULT offerToGame(HWND window, _dword message, WPARAM wParam, LPARAM lParam);
// The idle function that searches the game page for its parameters.
int gameParameterIdle(_dword elapsedMs);

// The game stage's steps. Loader start: run by the game window's create hook (and when the game
// stage finds the game window existing); loads the module at once when its file is ready.
void startLoaderOnWindow(HWND gameWindow);
// Idle: loads the module once its download has completed and was verified.
void loadModuleWhenReady();
// Idle: one update and at most one render of the module, or the loading screen.
void gameFrameStep();

// The loader's one state, kept here and handed to the loader's parts; the tests and benchmarks look
// at it through this.
LoaderState& gameLoaderState();
// Puts the loader state and the block shared with the module back to their start values (unload's
// last step).
void ResetLoaderState();

} // namespace Tivor
