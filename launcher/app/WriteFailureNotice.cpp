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
    return Format(u"游戏文件无法写入：%ls\n原因：%ls\n请检查磁盘空间和文件夹权限，然后刷新重试。", path.Str(),
                  SystemErrorText(error).Str());
}

void tellWriteFailure(StringPtr path, int error) {
    String text = writeFailureText(path, error);
    LogError(u"[MC] Failed to write %ls: %ls", path.Str(), SystemErrorText(error).Str());
    if (GetFrameWindow(cFrameMessage) != nullptr) {
        showFrame(cFrameMessage, 0, 0, true, u"", text, cBusyNone);
        return;
    }
    MainWindow& main = TheMainWindow();
    MessageBox(main.Exists() ? main.Handle() : nullptr, text, launcher.title, MB_OK | MB_ICONERROR);
}

} // namespace Tivor
