// The launcher's web windows: the start pages over frame window 0, the pages in the main window,
// the IM window and the game's pop-up page, and the switches between them.
#pragma once

#include "Common/String.h"
#include "Platform/Window/Window.h"

namespace Tivor {
class IBrowserHost;
class WebWindow;
} // namespace Tivor

namespace Tivor {

// Makes a start page over a frame window (refused when the frame is missing): mcType becomes 1, the
// page is listed with id -1 and its address kept for start-up. In mode 2 it becomes the frame's
// follower.
bool addWebWindow(int x, int y, int width, int height, StringPtr url, _dword mode, bool forceShow, int frameId);
// Navigates the start page to its address (start-up).
void loadStartPage(StringPtr url);
// Moves the game page (or the start page) to another address.
void switchLocation(StringPtr url, bool restart);
// Shows page id in the main window and hides the other main pages; creates it (all options on) when
// it is missing and create is set. Null when none is shown.
WebWindow* showMainPage(int id, StringPtr url, bool create);
// Opens the IM window (loaded hidden at first), or toggles it; recreate destroys it first.
void openIMWindow(StringPtr url, StringPtr title, bool recreate = false);
// 1 shown, 0 empty address.
int openPopup(int x, int y, int width, int height, StringPtr title, StringPtr url);
bool hasPopup();
void placePopup();
void setPopupTopmost(bool topmost);
void destroyPopup();
// Remembers whether the IM window was visible, then hides it; restoreIMWindow shows it again when
// it was.
void hideIMWindow();
void restoreIMWindow();
void destroyIMWindow();
// The IM window and the pop-up page; null when they do not exist.
WebWindow* imWindow();
WebWindow* popupPage();
void resizePages(int width, int height);
void reloadFirstVisibleStartPage();
// The location of the start page (empty without one).
String startPageLocation();
void forgetLastStartPageAddress();
// Hides the start page and hands it back to frame window 0 (after a pass of the stage loop).
void returnStartPageToFrame();
// Destroys the game page and forgets it.
void closeGamePage();
// Destroys every listed page.
void closeWebWindows();
// The start-page callbacks (also given to pages the stages move or make).
void startPageNavigateComplete(WebWindow& page);
void startPageBeforeNavigate(WebWindow& page);
// Clears the main window's loadingPage (its logo gives way to the page).
void clearLoadingPage(WebWindow& page);
// Lists a page as the start page (id -1).
void enterStartPage(WebWindow* page);
// The start page: the first start page with id -1; null without one.
WebWindow* startPage();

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
