// The server information when it arrives: read into the main slot, shown in the title bar, the
// server-list frame and the IM window; then the plug-in installer's download.
#include "launcher/app/ServerData.h"

#include "Common/Log.h"
#include "launcher/app/PluginInstaller.h"
#include "launcher/core/Launcher.h"
#include "launcher/core/LauncherIds.h"
#include "launcher/core/LauncherTexts.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/FrameWindow.h"
#include "launcher/windows/MainWindow.h"

namespace Tivor {

namespace {

// Stores the address on an item that stays hidden and opens the window on it in the same call.
// Both callers first check that the text they pass is not empty.
void OpenIMPage(StringPtr url) {
    TheMainWindow().SetItem(cKindIM, url, u"", cItemHidden);
    openIMWindow(url, cIMWindowTitle, true);
}

// Frame window 1: the current server on label 0, the server names in its first combo box with the
// current one selected (entry 0 when none is equal).
void FillServerPopup() {
    FrameWindow* popup = GetFrameWindow(cFrameServerList);
    if (popup == nullptr)
        return;
    SetFrameLabelText(cFrameServerList, cCurrentServerLabel, serverSlot.currentServer);
    // The label above is already set by now, so a frame without a usable combo box still shows the
    // current server.
    if (popup->comboBoxes.Number() == 0 || popup->comboBoxes[0].control == nullptr)
        return;
    HWND combo = popup->comboBoxes[0].control;
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    // The first equal name wins, so a repeated name cannot move the selection: with names A, B, B
    // and current server B, entry 1 is selected. The loop index stands for the entry's index,
    // which holds for a combo box that does not sort.
    _dword selected = 0;
    bool found = false;
    for (_dword i = 0; i < serverSlot.serverNames.Number(); ++i) {
        const String& name = serverSlot.serverNames[i];
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.Str()));
        if (!found && name == serverSlot.currentServer) {
            selected = i;
            found = true;
        }
    }
    SendMessage(combo, CB_SETCURSEL, selected, 0);
}

} // namespace

ServerInfoSettings serverInfoSettings() {
    return launcher.infoServer;
}

// The values fill the fields of ServerInfoMembers by position, so their order must follow that
// structure's declaration.
ServerInfoMembers serverInfoMembers() {
    return {launcher.userMenuText1, launcher.userMenuText2, launcher.dropDownText1, launcher.dropDownText2,
            launcher.dropDownText3, launcher.imMenuText1,  launcher.imMenuText2};
}

void refreshServerList() {
    MainWindow& main = TheMainWindow();
    if (serverSlot.imFlag == u"1" && !serverSlot.imText.IsEmpty())
        OpenIMPage(serverSlot.imText);
    main.SetItem(cKindUser, u"", serverSlot.userText, cItemAlways);
    main.SetItem(cKindDropDown, u"", u"", cItemAlways);
    // An empty server name leaves the item as it was instead of blanking it.
    if (!serverSlot.currentServer.IsEmpty())
        main.SetItem(cKindServerInfo, u"", serverSlot.currentServer, cItemAlways);
    FillServerPopup();
}

void serverDataStep(_dword now) {
    if (!pollAndFinish(serverSlot, now))
        return;
    LogTrace(u"[MC] Server data done");
    ServerInfoSettings settings = serverInfoSettings();
    ServerInfoMembers members = serverInfoMembers();
    MainWindow& main = TheMainWindow();
    // The simple reader serves only a script that set a signature template but named no user
    // member; the other combinations take the full reader.
    if (settings.signTemplate.IsEmpty() || !members.userMember.IsEmpty()) {
        readServerData(serverSlot, settings, members, startPageLocation());
        // Without the success value, received server names still bring up the drop-down, with the
        // user text blanked; with no names either, the title bar is left alone.
        if (serverSlot.status == settings.successValue) {
            refreshServerList();
            main.RedrawTitleBar();
        } else if (serverSlot.serverNames.Number() != 0) {
            main.SetItem(cKindDropDown, u"", u"", cItemAlways);
            main.SetItem(cKindUser, u"", u"", cItemAlways);
        }
    } else {
        readSimpleServerData(serverSlot, settings, members);
        if (!serverSlot.imText.IsEmpty())
            OpenIMPage(serverSlot.imText);
        main.RedrawTitleBar();
    }
    // Reached after either reader and whatever the answer's status, so a refused login does not
    // hold back the installer's download.
    startInstallerDownload();
}

} // namespace Tivor
