/*
 * Turns a failed write into a log entry and a message to the player, preferring the launcher's own
 * message frame and falling back to a system box.
 */
#include "launcher/app/WriteFailureNotice.h"

#include "Common/Log.h"
#include "Common/StringFormatter.h"
#include "Platform/SystemInfo.h"
#include "launcher/app/Dispatch.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MainWindow.h"

namespace Tivor {

String writeFailureText(StringPtr path, int error) {
    // The message window's text area holds four lines: the reason and the whole place.
    return Format(u"无法写入游戏文件（%ls）：\n%ls", SystemErrorText(error).Str(), path.Str());
}

void tellWriteFailure(StringPtr path, int error) {
    String text = writeFailureText(path, error);
    LogError(u"[MC] Failed to write %ls: %ls", path.Str(), SystemErrorText(error).Str());
    if (GetFrameWindow(cFrameMessage) != nullptr) {
        // cBusyNone gives the confirm button no follow-up action, so confirming starts no exit,
        // clean or refresh.
        showFrame(cFrameMessage, 0, 0, true, u"", text, cBusyNone);
        return;
    }
    MainWindow& main = TheMainWindow();
    // The main window may not exist yet; the box then has no owner.
    MessageBox(main.Exists() ? main.Handle() : nullptr, text, launcher.title, MB_OK | MB_ICONERROR);
}

} // namespace Tivor
