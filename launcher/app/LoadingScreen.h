// The loading screen painted into the game window until the module draws its first frame.
#pragma once

#include "Common/String.h"
#include "Platform/Window/Drawing.h"
#include "Platform/Window/Window.h"

namespace Tivor {

struct LoaderState;
// "%3.0f%%" of progress x 100.
String LoadingText(float progress);
// Loads the picture of the loading screen (once per loader start).
void LoadLoadingPicture(LoaderState& loader);
void FreeLoadingPicture(LoaderState& loader);
// Advances the picture frame by elapsed and draws the screen onto canvas of the given size.
void DrawLoadingScreen(LoaderState& loader, Canvas& canvas, int width, int height, _dword elapsed);
// Draws the loading screen into the game window's client area in one step.
void PaintLoadingScreen(LoaderState& loader, HWND window, _dword elapsed);

} // namespace Tivor
