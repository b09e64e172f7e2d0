// The launcher's web windows: the start pages over frame window 0, the pages in the main window,
// the IM window and the game's pop-up page, and the exit confirmation. The page windows are not
// built yet: the entries that would make or move a page say so once and change nothing, so that
// start-up and dispatch already call them at their places; the exit confirmation is complete.
#pragma once

#include "Common/String.h"
#include "Platform/Window/Window.h"

namespace Tivor { class IBrowserHost; }

namespace Tivor {

// Records a start page over a frame window (refused when the frame is missing): mcType becomes 1 and
// the address is kept. False, as no page window is made yet.
bool addWebWindow(int x, int y, int width, int height, StringPtr url, _dword mode, bool forceShow, int frameId);
// Navigates the start page to its address (start-up).
void loadStartPage(StringPtr url);
// The exit confirmation asked from window; true when leaving is allowed (exitState then 1 or 2). An
// exit address is shown instead of leaving; the message window asks when it exists (and its
// confirm button decides), otherwise a yes/no box.
bool confirmExit(HWND window, StringPtr exitUrl);
// Moves the game page (or the start page) to another address.
void switchLocation(StringPtr url, bool restart);
// Shows page id in the main window, creating it when allowed.
void showMainPage(int id, StringPtr url, bool create);
// recreate: the existing IM window is destroyed first.
void openIMWindow(StringPtr url, StringPtr title, bool recreate = false);
// 1 shown, 0 empty address.
int openPopup(int x, int y, int width, int height, StringPtr title, StringPtr url);
bool hasPopup();
void placePopup();
void setPopupTopmost(bool topmost);
void destroyPopup();
void hideIMWindow();
void destroyIMWindow();
void resizePages(int width, int height);
void reloadFirstVisibleStartPage();
// The location of the start page (empty without one).
String startPageLocation();
void forgetLastStartPageAddress();
// Hides the start page and hands it back to frame window 0 (after a pass of the stage loop).
void returnStartPageToFrame();
void closeGamePage();
void closeWebWindows();
// The keyboard rule of the web windows, offered every key press by the message loops.
void webWindowKeyHook(const Message& message);

// What the game loader asks of the pages while it looks for the game parameters.
// The browser of the start page (the first start page with id -1); null without one.
IBrowserHost* startPageHost();
// The address begins with one of the frame addresses (literal prefix, case included).
bool matchesFrameURL(StringPtr url);
// The start page becomes the game page.
void takeStartPageAsGamePage();

} // namespace Tivor
