// The launcher record: the one plain structure that the script object, the stages and the
// dispatchers read and write, and the process-wide values kept beside it.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"
#include "Platform/Window/Window.h"
#include "launcher/update/DownloadSlot.h"
#include "launcher/update/ServerInfo.h"

namespace Tivor {

class MainWindow;
class WebWindow;

// Bits of the launcher's window flag word.
enum LauncherWindowFlag : _dword {
    cFlagSystemCaption = 0x01,
    cFlagChildStyle = 0x02,
    cFlagToolWindow = 0x04,
    cFlagTopmost = 0x08,
    cFlagSystemButtons = 0x10,
    cFlagMaxButton = 0x20,
    cFlagMinButton = 0x40,
    cFlagNotResizable = 0x80,
    cFlagMaximiseAtStart = 0x100,
};
inline constexpr _dword cDefaultWindowFlags = 0x71;

// How the game is reached.
enum McType : int { cMcGamePage = 0, cMcWebPages = 1, cMcLoader = 2 };
// The one-shot mode the script asked for.
enum CopyMode : int { cCopyNone = 0, cCopyLauncher = 1, cCopyDelete = 2 };
// What the message window's confirm button means.
enum BusyState : int { cBusyNone = 0, cBusyExit = 1, cBusyClean = 2, cBusyRefresh = 3 };
// 0 keep running, 1 exit confirmed, 2 leave at once, 3 an exit confirmation is open.
enum ExitState : int { cExitRunning = 0, cExitConfirmed = 1, cExitAtOnce = 2, cExitAsking = 3 };

// A classic menu entry queued by the script until the main window exists.
struct ClassicMenuEntry {
    _dword id = 0;
    String caption;
    String url;
    _dword bitmap = 0;
    bool right = false;
};

// A web window and the page id it was listed under (-1 the start page).
struct LauncherPage {
    int id = 0;
    WebWindow* window = nullptr;
};

struct Launcher {
    int busyState = cBusyNone;
    String title;
    String appName;
    String exeName;
    String cmd;
    String gameURL;
    String loaderPath;
    // Digest of the carried loader's bytes that setLoader or startLoader wrote to loaderPath.
    String loaderDigest;
    String cleanPromptTitle = u"提示";
    String cleanPromptText = u"确定清理游戏缓存数据吗？";
    _dword windowFlags = cDefaultWindowFlags;
    int width = 1200;
    int height = 900;
    bool useCurrentPath = false;
    bool shortcutRequested = false;
    int appSize = 900;
    int appTimeout = 3000;
    bool abortRequested = false;
    int mcType = cMcGamePage;
    String pluginURL;
    // The installer's digest text (the loader's digest form); without it, or a signing key, the
    // installer is neither fetched nor run.
    String pluginDigest;
    String mcURL, mcDigestURL;
    int copyMode = cCopyNone;
    String copyPath;
    String channelURL;
    String auxDownloadURL, auxDownloadArgs;
    String startPageURL;

    // The IM window (stored for the web pages).
    _dword imX = 0, imY = 0, imWidth = 0, imHeight = 0;
    _dword imBorderColour = 0, imTitleColour = 0;
    String imTitleFont, imTitleSuffix, imTitleBackground;
    String imCloseNormal, imCloseHover;
    _dword imCloseTop = 0, imCloseRight = 0;
    // setInfoServer's six strings.
    ServerInfoSettings infoServer;
    // Texts of the custom user, drop-down and IM menus.
    String userMenuText1, userMenuText2;
    String dropDownText1, dropDownText2, dropDownText3;
    String imMenuText1, imMenuText2;

    bool appAutoStart = false;
    String passArgs;
    // The operator's Ed25519 public key (64 hexadecimal digits); when set, downloaded programs must
    // carry a valid detached signature.
    String updateKey;
    String exitURL;
    String kickFunc;
    MainWindow* mainWindow = nullptr;
    // Every start page and every page shown in the main window, by id: the start page is the first
    // with id -1 (in the main window it is the game page); other ids are those of URL menus.
    Array<LauncherPage> pages;
    // The last location a start page reported.
    String lastURL;
    Array<String> frameURLs, quietURLs;
    Array<ClassicMenuEntry> classicMenus;
    // Start parameters recorded by startLoader.
    Array<String> loaderArguments;

    // The boss key: low byte virtual key, second byte hot-key modifiers.
    _dword bossKey = 0;
    bool bossKeyEnabled = false;
};

// The stage flags and the game's windows.
struct StageState {
    int gameStage = 0;
    bool switching = false;
    bool frameShown = false;
    bool refreshing = false;
    bool loginDone = false;
    bool resizingPages = false;
    WebWindow* gamePage = nullptr;
    HWND gameWindow = nullptr;
};

extern Launcher launcher;
extern StageState stage;
extern int exitState;
extern String startDirectory;
// The main transfer slot (server information, plug-in installer) and the hall program's slot.
extern DownloadSlot serverSlot;
extern HallSlot hallSlot;

// Puts the record and the values beside it back to their start values; the whole launcher is
// reset by ResetLauncher (Startup.h).
void ResetLauncherRecord();

// The running program's full path (empty when unknown).
String LauncherProgramPath();

} // namespace Tivor
