/*
 * Decides whether the launcher may end, with exitState carrying the decision between calls. A
 * decision already made is returned at once, an exit address takes precedence over asking, and
 * otherwise the question goes to the message window or to a modal box.
 */
#include "launcher/app/ExitConfirmation.h"

#include "Common/Log.h"
#include "launcher/app/Dispatch.h"
#include "launcher/core/Launcher.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

namespace {

const char16_t cExitQuestion[] = u"是否确定退出微端？";

} // namespace

bool confirmExit(HWND window, StringPtr exitUrl) {
    if (exitState == cExitConfirmed || exitState == cExitAtOnce)
        return true;
    if (exitState == cExitAsking)
        return false;
    if (!exitUrl.IsEmpty()) {
        switchLocation(exitUrl, false);
        return true;
    }
    if (GetFrameWindow(cFrameMessage) != nullptr) {
        showFrame(cFrameMessage, 0, 0, true, u"", cExitQuestion, cBusyExit);
        return false;
    }
    // Asked over the start page when the start window carries one.
    HWND owner = window;
    FrameWindow* start = GetFrameWindow(cFrameStart);
    if (start != nullptr && window == start->Handle() && start->follower != nullptr)
        owner = start->follower;
    // MessageBox runs its own message loop, so another request to leave can arrive here while the
    // box is open; cExitAsking turns it away instead of opening a second box.
    exitState = cExitAsking;
    int answer = MessageBox(owner, cExitQuestion, launcher.title, MB_YESNO | MB_ICONQUESTION);
    // A box that could not be shown keeps nobody in.
    if (answer != IDYES && answer != 0) {
        exitState = cExitRunning;
        return false;
    }
    exitState = cExitConfirmed;
    return true;
}

} // namespace Tivor
