// The game module in the launcher's process: loaded, handed the game window, driven frame by frame
// and given the game window's messages.
#pragma once

#include "Common/String.h"
#include "Platform/Window/Window.h"

namespace Tivor {

struct LoaderState;
// Loads loaderFile as the game module and hands it the window and start parameters.
bool LoadGameModule(LoaderState& loader);
// Calls _TivorDelete, frees the module and forgets the entries.
void FreeGameModule(LoaderState& loader);
// One step of the module: the focus rule, update, and render when the update asks for it.
void StepGameModule(LoaderState& loader, _dword elapsed);
LRESULT PassMessageToGame(const LoaderState& loader, _dword message, WPARAM wParam, LPARAM lParam);

} // namespace Tivor
