// The stages the stage loop runs on each pass: the page stage of the current mcType and the game
// stage, and the main window's creation they share.
#pragma once

#include "launcher/windows/LauncherWindow.h"

namespace Tivor {

// Creates the main window once (centred, with icon, classic menus, tray icon and boss key); later
// calls only report whether it exists.
bool createMainWindow();
// The page stage of mcType 0 (the game page in the main window) and of mcType 1 (the start pages
// in frame window 0). Both run a message loop until a quit message.
void runGamePageStage();
void runStartPageStage();
// The game stage: the game page and the game window inside the main window.
void runGameStage();
// The game window's wrapper: its create hook starts the loader on it and its destroy hook unloads
// the loader, however the window goes.
Window& TheGameWindow();
// Number of message loops the stages have run since start-up; a pass that runs none has nothing
// to show.
unsigned StageLoopCount();
void ResetStageLoopCount();

} // namespace Tivor
