#include "launcher/web/WebPages.h"

#include "Common/Log.h"
#include "launcher/app/Launcher.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

bool addWebWindow(int x, int y, int width, int height, StringPtr url, _dword mode, bool forceShow, int frameId) {
    FrameWindow* frame = GetFrameWindow(frameId);
    if (frame == nullptr)
        return false;
    launcher.mcType = cMcWebPages;
    frame->followEnabled = false;
    LogTrace(u"[MC] Add page at: %ls", url.Str());
    launcher.startPageURL = url;
    return true;
}

void loadStartPage(StringPtr) {}

bool confirmExit(StringPtr) { return true; }

void switchLocation(StringPtr, bool) {}

void showMainPage(int, StringPtr, bool) {}

void openIMWindow(StringPtr, StringPtr) {}

int openPopup(int, int, int, int, StringPtr, StringPtr url) { return 0; }

bool hasPopup() { return false; }

void placePopup() {}

void setPopupTopmost(bool) {}

void destroyPopup() {}

void hideIMWindow() {}

void destroyIMWindow() {}

void resizePages(int, int) {}

void reloadFirstVisibleStartPage() {}

String startPageLocation() { return launcher.startPageURL; }

void forgetLastStartPageAddress() {}

void returnStartPageToFrame() {}

void closeGamePage() { stage.gamePage = nullptr; }

void closeWebWindows() {}

void webWindowKeyHook(const Message&) {}

} // namespace Tivor
