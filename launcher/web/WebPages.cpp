/*
 * Answers the calls for web pages without creating a window. Many entries report their name
 * through NoPages, while others do nothing or return an empty result. addWebWindow still records
 * the page type and address, and startPageLocation gives that address back. confirmExit works in
 * full and is steered by the shared exitState, which keeps a second request from asking twice.
 */
#include "launcher/web/WebPages.h"

#include "Common/Log.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/Launcher.h"
#include "launcher/app/MissingFeature.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

namespace {

const char16_t cExitQuestion[] = u"是否确定退出微端？";

void NoPages(const char16_t* entry) { ReportMissingFeature(u"web pages", entry); }

} // namespace

bool addWebWindow(int x, int y, int width, int height, StringPtr url, _dword mode, bool forceShow, int frameId) {
    FrameWindow* frame = GetFrameWindow(frameId);
    if (frame == nullptr)
        return false;
    // The type, the follow switch and the address are recorded although the call then returns
    // false.
    launcher.mcType = cMcWebPages;
    frame->followEnabled = false;
    LogTrace(u"[MC] Add page at: %ls", url.Str());
    launcher.startPageURL = url;
    NoPages(u"addWebWindow");
    return false;
}

void loadStartPage(StringPtr) { NoPages(u"loadStartPage"); }

bool confirmExit(HWND window, StringPtr exitUrl) {
    if (exitState == cExitConfirmed || exitState == cExitAtOnce)
        return true;
    // The message box runs its own message loop, so another close request can arrive while it is
    // open; that one is refused here.
    if (exitState == cExitAsking)
        return false;
    // An exit address comes before any question: the switch is requested and the exit granted.
    if (!exitUrl.IsEmpty()) {
        switchLocation(exitUrl, false);
        return true;
    }
    // With a message frame the question is put there, and this call itself answers false.
    if (GetFrameWindow(cFrameMessage) != nullptr) {
        showFrame(cFrameMessage, 0, 0, true, u"", cExitQuestion, cBusyExit);
        return false;
    }
    // Asked over the start page when the start window carries one.
    HWND owner = window;
    FrameWindow* start = GetFrameWindow(cFrameStart);
    if (start != nullptr && window == start->Handle() && start->follower != nullptr)
        owner = start->follower;
    // Must be set before the box opens, or a close request during it would open a second one.
    exitState = cExitAsking;
    int answer = MessageBox(owner, cExitQuestion, launcher.title, MB_YESNO | MB_ICONQUESTION);
    // A box that could not be shown keeps nobody in.
    if (answer != IDYES && answer != 0) {
        // Back to the running state, so the next attempt to leave asks again.
        exitState = cExitRunning;
        return false;
    }
    exitState = cExitConfirmed;
    return true;
}

void switchLocation(StringPtr, bool) { NoPages(u"switchLocation"); }

void showMainPage(int, StringPtr, bool) { NoPages(u"showMainPage"); }

void openIMWindow(StringPtr, StringPtr, bool) { NoPages(u"openIMWindow"); }

int openPopup(int, int, int, int, StringPtr, StringPtr) {
    NoPages(u"openPopup");
    return 0;
}

bool hasPopup() { return false; }

void placePopup() {}

void setPopupTopmost(bool) {}

void destroyPopup() {}

void hideIMWindow() {}

void destroyIMWindow() {}

void resizePages(int, int) {}

void reloadFirstVisibleStartPage() { NoPages(u"reloadFirstVisibleStartPage"); }

String startPageLocation() { return launcher.startPageURL; }

void forgetLastStartPageAddress() {}

void returnStartPageToFrame() {}

void closeGamePage() { stage.gamePage = nullptr; }

void closeWebWindows() {}

void webWindowKeyHook(const Message&) {}

IBrowserHost* startPageHost() { return nullptr; }

bool matchesFrameURL(StringPtr) { return false; }

void takeStartPageAsGamePage() {}

} // namespace Tivor
