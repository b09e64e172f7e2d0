#include "launcher/script/LauncherObject.h"

#include "Common/Log.h"
#include "Common/TextReader.h"
#include "Platform/FileContent.h"
#include "Platform/Registry.h"
#include "Platform/SystemInfo.h"
#include "Platform/Window/Window.h"
#include "Script/ScriptClass.h"
#include "Script/ScriptReference.h"
#include "launcher/app/CacheCleaning.h"
#include "launcher/app/CommandLine.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/PreloadPack.h"
#include "launcher/core/Launcher.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Settings.h"
#include "launcher/script/LauncherButton.h"
#include "launcher/update/TransferLimits.h"
#include "launcher/web/HallLink.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

namespace {

// A window argument names a frame slot 0..6 that is filled.
FrameWindow* Frame(uint32_t window) { return IsFrameSlot(window) ? GetFrameWindow(int(window)) : nullptr; }

void SetFlag(_dword bit, bool on) {
    if (on)
        launcher.windowFlags |= bit;
    else
        launcher.windowFlags &= ~bit;
}

void AppendNonEmpty(Array<String>& list, StringPtr text) {
    if (!text.IsEmpty())
        list.Append(String(text));
}

void QueueClassicMenu(_dword id, StringPtr caption, StringPtr url, uint32_t bitmap, bool right) {
    ClassicMenuEntry entry;
    entry.id = id;
    entry.caption = caption;
    entry.url = url;
    entry.bitmap = bitmap;
    entry.right = right;
    launcher.classicMenus.Append(entry);
}

// A custom menu item with its images; unset images are none, unset strings empty.
TitleBarItem MenuItem(_dword kind, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                      StringPtr caption, uint32_t captionOffset, _byte visibility) {
    TitleBarItem item;
    item.kind = kind;
    item.order = _word(order);
    item.normalImage = LoadSkinImage(normal);
    item.hoverImage = LoadSkinImage(hover);
    item.thirdImage = LoadSkinImage(pressed);
    item.caption = caption;
    item.captionOffset = int(captionOffset);
    item.visibility = visibility;
    return item;
}

// `_info` and `print`: every argument as text, joined with ", ", one trace line.
int InfoThunk(lua_State* state);
const int cInfoIdentity = 0;

int InfoThunk(lua_State* state) {
    IScriptManager* m = GetScriptManager();
    if (m == nullptr)
        return 0;
    m->BeginNativeCall(state, &cInfoIdentity);
    String line;
    int count = m->GetArgumentCount();
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            line += u", ";
        line += m->GetArgString(i);
    }
    LogTrace(u"%ls", line.Str());
    return m->EndNativeCall();
}

using L = TivorLauncher;

const ScriptMember cLauncherMembers[] = {
    ScriptReadOnly<&L::GetExeName>(u"exeName", "file name of the running program, with its extension"),
    ScriptReadOnly<&L::GetCmd>(u"cmd", "the command line without the program path (at most 1023 characters); "
                                       "the script reads its switches from it"),
    ScriptReadOnly<&L::GetScreenWidth>(u"screenWidth", "width of the primary screen in pixels"),
    ScriptReadOnly<&L::GetScreenHeight>(u"screenHeight", "height of the primary screen in pixels"),
    ScriptReadOnly<&L::GetTick>(u"tick", "milliseconds of the system clock, as an unsigned 32-bit count"),
    ScriptProperty<&L::GetAppName, &L::SetAppName>(u"appName", "short name of the game: names the per-user folder "
                                                               "and the game's cache files"),
    ScriptProperty<&L::GetTitle, &L::SetTitle>(u"title", "caption of the main window and the start window, tray tip, "
                                                         "shortcut name, log-on entry name and message-box caption"),
    ScriptProperty<&L::GetTitleFont, &L::SetTitleFont>(u"titleFont", "font face of the main window's title text"),
    ScriptProperty<&L::GetTitleColor, &L::SetTitleColor>(u"titleColor", "colour (0xRRGGBB) of the title text"),
    ScriptProperty<&L::GetBorderWidth, &L::SetBorderWidth>(u"borderWidth", "main window border width in pixels"),
    ScriptProperty<&L::GetBorderColor, &L::SetBorderColor>(u"borderColor", "main window border colour (0xRRGGBB; "
                                                                           "higher bits are dropped), white at first"),
    ScriptProperty<&L::GetResizable, &L::SetResizable>(u"resizable", "whether the player may resize the main window "
                                                                     "(true at first)"),
    ScriptProperty<&L::GetWidth, &L::SetWidth>(u"width", "main window width when it is created (1200 at first)"),
    ScriptProperty<&L::GetHeight, &L::SetHeight>(u"height", "main window height when it is created (900 at first)"),
    ScriptProperty<&L::GetMaximAtStart, &L::SetMaximAtStart>(u"maximAtStart", "maximise the main window when the "
                                                                               "game stage shows it"),
    ScriptProperty<&L::GetUseCurrentPath, &L::SetUseCurrentPath>(u"useCurrentPath", "keep the game data under the "
                                                                                     "folder the program starts in"),
    ScriptProperty<&L::GetAppSize, &L::SetAppSize>(u"appSize", "game size in megabytes when the start page gives "
                                                               "none: the free space the cache folder must offer "
                                                               "(900 at first)"),
    ScriptProperty<&L::GetAppTimeout, &L::SetAppTimeout>(u"appTimeout", "milliseconds to wait for the game "
                                                                        "parameters on the start page before it is "
                                                                        "reloaded (3000 at first)"),
    ScriptProperty<&L::GetDownloadLimit, &L::SetDownloadLimit>(u"downloadLimit", "largest program in megabytes "
                                                                                 "that the launcher downloads "
                                                                                 "(installer, hall program, new "
                                                                                 "launcher); a larger one is "
                                                                                 "refused (256 at first)"),
    ScriptProperty<&L::GetAppAutoStart, &L::SetAppAutoStart>(u"appAutoStart", "start the launcher when the player "
                                                                              "logs on"),
    ScriptProperty<&L::GetPassArgs, &L::SetPassArgs>(u"passArgs", "arguments passed on when the launcher restarts "
                                                                  "itself after an update"),
    ScriptProperty<&L::GetUpdateKey, &L::SetUpdateKey>(u"updateKey", "public key (64 hexadecimal digits) that must "
                                                                     "have signed a downloaded launcher; a key built "
                                                                     "into the program wins"),

    ScriptMethod<&L::Abort>(u"abort", "ends the program right after the script, with exit code 1"),
    ScriptMethod<&L::StartGame>(u"startGame", "(url) shows url as the game page directly, without start pages"),
    ScriptMethod<&L::SetLoader>(u"setLoader", "(name, force) writes the embedded game loader `name` into the data "
                                              "folder; an existing file is replaced only with force"),
    ScriptMethod<&L::StartLoader>(u"startLoader", "(name, a1, a2, a3, a4, a5, a6, a7, a8, a9) runs the game through "
                                                  "the embedded loader `name`, handing it the non-empty extra "
                                                  "strings as start parameters"),
    ScriptMethod<&L::SetupPlugin>(u"setupPlugin", "(url) address of the game plug-in installer"),
    ScriptMethod<&L::CheckMC>(u"checkMC", "(programURL, digestURL) asks for the self-update check at start: the "
                                          "launcher file and its published digest text"),
    ScriptMethod<&L::CopyTo>(u"copyTo", "(path) one-shot copy mode of an update: copy this program over path, then "
                                        "start it (blanks at both ends of path are dropped)"),
    ScriptMethod<&L::DeleteFile>(u"deleteFile", "(path) one-shot delete mode of an update: delete the downloaded "
                                                "program at path, then start normally"),
    ScriptMethod<&L::CleanCache>(u"cleanCache", "asks the player whether to clean the game cache and cleans it on yes"),
    ScriptMethod<&L::SetCleanCachePrompt>(u"setCleanCachePrompt", "(caption, text) replaces the caption and question "
                                                                  "of the clean-cache confirmation"),
    ScriptMethod<&L::InstallPreloadPack>(u"installPreloadPack", "(name) copies the game files of a preload pack "
                                                                "folder into the data folder and merges its cache "
                                                                "archive; true when done"),
    ScriptMethod<&L::CreateShortcut>(u"createShortcut", "(name) creates the desktop shortcut (named after the title "
                                                        "when name is empty) and allows later ones"),
    ScriptMethod<&L::Browse>(u"browse", "(url) opens url in the system browser"),
    ScriptMethod<&L::SendMsg>(u"sendMsg", "(message, wParam, lParam) sends one of the launcher's messages to the main "
                                          "window when it shows, else to the start window"),
    ScriptMethod<&L::GetIniValue>(u"getIniValue", "(file, section, key) the value of key in a section of an INI "
                                                  "text file; empty when any of them is missing"),
    ScriptMethod<&L::SetEnvironment>(u"setEnvironment", "(name, value) sets a process environment variable, "
                                                        "inherited by programs started later"),
    ScriptMethod<&L::GetMACAddress>(u"getMACAddress", "hardware address of the adapter that carries the primary IPv4 "
                                                      "address, as six upper-case hexadecimal pairs joined by colons"),

    ScriptMethod<&L::AddWebWindow>(u"addWebWindow", "(x, y, w, h, url, mode, forceShow, window) makes url the start "
                                                    "page, shown in a web window over frame `window` at (x, y) with "
                                                    "size (w, h); mode 2 makes it follow the frame; with forceShow "
                                                    "it shows as soon as its page runs script"),
    ScriptMethod<&L::SetFrameURLs>(u"setFrameURLs", "(url1, url2, url3, url4) adds address prefixes of pages that "
                                                    "stay in the start window (login, server list, log-off)"),
    ScriptMethod<&L::SetQuietURLs>(u"setQuietURLs", "(url1, url2, url3, url4) adds address prefixes of the game "
                                                    "page: reaching one moves the player to the main window"),
    ScriptMethod<&L::SetExitURL>(u"setExitURL", "(url) page the start window goes back to when the player "
                                                "closes the game or is logged off"),
    ScriptMethod<&L::SetKickFunc>(u"setKickFunc", "(name) page call that means the player was logged off"),
    ScriptMethod<&L::ReportChannel>(u"reportChannel", "(url) address reported to once before the update check"),
    ScriptMethod<&L::SetInfoServer>(u"setInfoServer", "(a, b, c, d, e, f) addresses and names of the "
                                                      "server-information requests"),
    ScriptMethod<&L::Download>(u"download", "(url, args, regKey) when the player's registry key regKey is missing: "
                                            "downloads url as \"hall.exe\" and starts it with args"),
    ScriptMethod<&L::CreateTencentClient>(u"createTencentClient", "(arg) starts the link to the QQ Game hall; true "
                                                                  "when it runs"),
    ScriptMethod<&L::SetIMParams>(u"setIMParams", "(x, y, w, h, borderColour, titleColour, titleFont, titleSuffix) "
                                                  "position, size, colours and caption of the IM window"),
    ScriptMethod<&L::SetIMTitleBg>(u"setIMTitleBg", "(image) title background image of the IM window"),
    ScriptMethod<&L::SetIMCloseButton>(u"setIMCloseButton", "(normal, hover, closeTop, closeRight) close button "
                                                            "images and margins of the IM window"),

    ScriptMethod<&L::NewFrameWin>(u"newFrameWin", "(id, caption, x, y, w, h, style) creates frame window id (1 to "
                                                  "6) hidden; style 0 layered, 1 painted, 2 painted tool window"),
    ScriptMethod<&L::Resize>(u"resize", "(x, y, w, h, window) moves and sizes a frame window"),
    ScriptMethod<&L::SetBackground>(u"setBackground", "(image, window) background image of a frame window"),
    ScriptMethod<&L::SetupRegion>(u"setupRegion", "(region, window) gives a frame window the shape stored in the "
                                                  "resource `region` (it becomes painted)"),
    ScriptMethod<&L::AddCloseButton>(u"addCloseButton", "(x, y, w, h, normal, hover, pressed, window) image button "
                                                        "that closes the frame window"),
    ScriptMethod<&L::AddMinimizeButton>(u"addMinimizeButton", "(x, y, w, h, normal, hover, pressed, window) image "
                                                              "button that minimises the frame window"),
    ScriptMethod<&L::AddUserButton>(u"addUserButton", "(x, y, w, h, normal, hover, pressed, cursor, window) image "
                                                      "button whose `_LauncherButton` is returned (nil when the "
                                                      "window is missing); cursor 0 arrow, 1 hand"),
    ScriptMethod<&L::AddLabel>(u"addLabel", "(id, x, y, w, h, text, font, colour, fontHeight, align, window) text "
                                            "label; align 0 left, 1 centre, 2 right"),
    ScriptMethod<&L::AddCheckBox>(u"addCheckBox", "(id, x, y, w, h, window) check box, marked when the boss key is "
                                                  "on"),
    ScriptMethod<&L::AddComboBox>(u"addComboBox", "(id, x, y, w, h, font, colour, fontHeight, colour2, window) "
                                                  "drop-down list that the server list fills"),
    ScriptMethod<&L::AddHotkeyBox>(u"addHotkeyBox", "(id, x, y, w, h, font, colour, fontHeight, colour2, window) "
                                                    "hot-key box showing the current boss key"),
    ScriptMethod<&L::AddProgressBar>(u"addProgressBar", "(id, x, y, w, h, font, colour, fontSize, align, fillImage, "
                                                        "restImage, window) image progress bar at 0 %"),

    ScriptMethod<&L::SetMinSize>(u"setMinSize", "(w, h) smallest size of the main window"),
    ScriptMethod<&L::SetBackgroundLogo>(u"setBackgroundLogo", "(image) logo shown in the main window while a page "
                                                              "loads"),
    ScriptMethod<&L::SetCustomTitleBarBackground>(u"setCustomTitleBarBackground", "(left, middle, right) the three "
                                                                                  "title bar images; all three must "
                                                                                  "exist"),
    ScriptMethod<&L::SetCustomTitleBarIcon>(u"setCustomTitleBarIcon", "(image) icon drawn in the title bar"),
    ScriptMethod<&L::SetCustomMenuBarMargins>(u"setCustomMenuBarMargins", "(top, left, right, gap) margins of the "
                                                                          "title bar menus and the gap between them"),
    ScriptMethod<&L::EnableSystemButton>(u"enableSystemButton", "(on) system menu and close button of the classic "
                                                                "title bar (not of a custom one)"),
    ScriptMethod<&L::EnableMaxButton>(u"enableMaxButton", "(on) maximise button of the classic title bar"),
    ScriptMethod<&L::EnableMinButton>(u"enableMinButton", "(on) minimise button of the classic title bar"),

    ScriptMethod<&L::AddGameMenu>(u"addGameMenu", "(caption, bitmap, right) classic menu entry that shows the game "
                                                  "page"),
    ScriptMethod<&L::AddRefreshMenu>(u"addRefreshMenu", "(caption, bitmap, right) classic menu entry that reloads "
                                                        "the page"),
    ScriptMethod<&L::AddClearMenu>(u"addClearMenu", "(caption, bitmap, right) classic menu entry that cleans the "
                                                    "game cache"),
    ScriptMethod<&L::AddShortcutMenu>(u"addShortcutMenu", "(caption, name, bitmap, right) classic menu entry that "
                                                          "creates the desktop shortcut `name`"),
    ScriptMethod<&L::AddURLMenu>(u"addURLMenu", "(id, caption, url, bitmap, right) classic menu entry that opens url; "
                                                "ignored when id is above 1000"),

    ScriptMethod<&L::AddCustomURLMenu>(u"addCustomURLMenu", "(right, order, id, url, normal, hover, pressed, caption, "
                                                            "captionOffset, blur) title bar menu that opens url (id 0: "
                                                            "in the system browser)"),
    ScriptMethod<&L::AddCustomGameMenu>(u"addCustomGameMenu", "(right, order, normal, hover, pressed, caption, "
                                                              "captionOffset) title bar menu that shows the game "
                                                              "page"),
    ScriptMethod<&L::AddCustomRefreshMenu>(u"addCustomRefreshMenu", "(right, order, normal, hover, pressed, "
                                                                    "caption, captionOffset, blur) title bar menu "
                                                                    "that reloads the page"),
    ScriptMethod<&L::AddCustomCleanMenu>(u"addCustomCleanMenu", "(right, order, normal, hover, pressed, caption) "
                                                                "title bar menu that cleans the game cache"),
    ScriptMethod<&L::AddCustomBossMenu>(u"addCustomBossMenu", "(right, order, normal, hover, pressed, caption, "
                                                              "captionOffset, blur) title bar menu that opens the "
                                                              "boss-key settings"),
    ScriptMethod<&L::AddCustomUserMenu>(u"addCustomUserMenu", "(right, order, normal, hover, pressed, caption, text1, "
                                                              "text2, captionOffset, blur) hidden title bar menu of "
                                                              "the player's account"),
    ScriptMethod<&L::AddCustomDropDownMenu>(u"addCustomDropDownMenu", "(right, order, normal, hover, pressed, text1, "
                                                                      "text2, text3) hidden title bar menu of the "
                                                                      "server list"),
    ScriptMethod<&L::AddCustomIMMenu>(u"addCustomIMMenu", "(right, order, normal, hover, pressed, caption, text1, "
                                                          "text2, captionOffset, blur, blurHover) hidden title bar "
                                                          "menu of the IM window"),
    ScriptMethod<&L::AddCustomCloseButton>(u"addCustomCloseButton", "(order, normal, hover, pressed, caption) title "
                                                                    "bar close button; all three images must exist"),
    ScriptMethod<&L::AddCustomMaxButton>(u"addCustomMaxButton", "(order, normal, hover, pressed, caption) title bar "
                                                                "maximise button, shown while not maximised"),
    ScriptMethod<&L::AddCustomRestoreButton>(u"addCustomRestoreButton", "(order, normal, hover, pressed, caption) "
                                                                        "title bar restore button, shown while "
                                                                        "maximised"),
    ScriptMethod<&L::AddCustomMinButton>(u"addCustomMinButton", "(order, normal, hover, pressed, caption) title bar "
                                                                "minimise button"),
    ScriptMethod<&L::AddCustomTrayButton>(u"addCustomTrayButton", "(order, normal, hover, pressed, caption) title bar "
                                                                  "button that hides the launcher to the tray "
                                                                  "(minimises it where no tray shows)"),

    ScriptConstant(u"typeid", 29, "type number of the class"),
    ScriptConstant(u"typestr", u"_Launcher", "class name"),
};

// `_info` and `print` take any number of values.
const ScriptMember cGlobalFunctions[] = {
    {ScriptMemberKind::Static, u"_info", &cInfoIdentity, InfoThunk, nullptr, nullptr, 0, nullptr,
     "(...) writes every argument as text, joined with \", \", as one trace log line"},
    {ScriptMemberKind::Static, u"print", &cInfoIdentity, InfoThunk, nullptr, nullptr, 0, nullptr, "(...) as `_info`"},
};

std::vector<ScriptReferenceClass> ReferenceClasses() {
    return {{"_Launcher",
             "The global object `_launcher` (`_Launcher.new()` makes another that reaches the same launcher). "
             "Most members only record a setting that a later stage of the start-up uses.",
             cLauncherMembers, std::size(cLauncherMembers)},
            LauncherButtonReference(),
            {nullptr, nullptr, cGlobalFunctions, std::size(cGlobalFunctions)}};
}

const char* cReferencePreface =
    "`launcher.lua` configures the launcher through the members below. This file is generated from the "
    "launcher's binding tables by `tivor-tool script-reference`; do not edit it by hand.\n\n"
    "Argument types: `bool` (nil and false are false, anything else true), `int` (a number or a string "
    "holding one, as a 32-bit signed integer; anything else is 0), `int16` (as int, cut to 16 bits), `uint` "
    "(window ids, control ids, colours 0xRRGGBB, styles and cursors; the low 32 bits), `string` (UTF-8; a "
    "number gives its text, nil gives \"nil\"), `number` (a double). A missing argument reads as false, 0 "
    "or the empty string; a call never raises a script error. A method whose result is `self` gives back the "
    "object it was called on, so calls chain. Image arguments name images embedded in the program; a name "
    "that finds none means no image. A `window` argument names a frame window slot 0 to 6; a missing or "
    "empty slot makes the call do nothing.";

} // namespace

TivorLauncher::TivorLauncher() : ScriptObject(u"_Launcher") {}

// ---- properties ----

String L::GetExeName() const { return launcher.exeName; }
String L::GetCmd() const { return launcher.cmd; }
int L::GetScreenWidth() const { return GetSystemMetrics(SM_CXSCREEN); }
int L::GetScreenHeight() const { return GetSystemMetrics(SM_CYSCREEN); }
double L::GetTick() const { return double(TickCount()); }
String L::GetAppName() const { return launcher.appName; }
void L::SetAppName(StringPtr value) { launcher.appName = value; }
String L::GetTitle() const { return launcher.title; }
void L::SetTitle(StringPtr value) { launcher.title = value; }
String L::GetTitleFont() const { return TheMainWindow().titleFont; }
void L::SetTitleFont(StringPtr value) { TheMainWindow().titleFont = value; }
uint32_t L::GetTitleColor() const { return TheMainWindow().titleColour; }
void L::SetTitleColor(uint32_t value) { TheMainWindow().titleColour = value; }
int L::GetBorderWidth() const { return TheMainWindow().borderWidth; }
void L::SetBorderWidth(int value) { TheMainWindow().borderWidth = value; }
int L::GetBorderColor() const { return int(TheMainWindow().borderColour); }
void L::SetBorderColor(int value) { TheMainWindow().SetBorderColour(_dword(value)); }
bool L::GetResizable() const { return (launcher.windowFlags & cFlagNotResizable) == 0; }
void L::SetResizable(bool value) { SetFlag(cFlagNotResizable, !value); }
int L::GetWidth() const { return launcher.width; }
void L::SetWidth(int value) { launcher.width = value; }
int L::GetHeight() const { return launcher.height; }
void L::SetHeight(int value) { launcher.height = value; }
bool L::GetMaximAtStart() const { return (launcher.windowFlags & cFlagMaximiseAtStart) != 0; }
void L::SetMaximAtStart(bool value) { SetFlag(cFlagMaximiseAtStart, value); }
bool L::GetUseCurrentPath() const { return launcher.useCurrentPath; }
void L::SetUseCurrentPath(bool value) { launcher.useCurrentPath = value; }
int L::GetAppSize() const { return launcher.appSize; }
void L::SetAppSize(int value) { launcher.appSize = value; }
int L::GetAppTimeout() const { return launcher.appTimeout; }
void L::SetAppTimeout(int value) { launcher.appTimeout = value; }
int L::GetDownloadLimit() const { return int(programDownloadLimit() / cMegabyte); }
void L::SetDownloadLimit(int value) { setProgramDownloadLimit(_qword(value < 1 ? 1 : value) * cMegabyte); }
bool L::GetAppAutoStart() const { return launcher.appAutoStart; }
void L::SetAppAutoStart(bool value) { launcher.appAutoStart = value; }
String L::GetPassArgs() const { return launcher.passArgs; }
void L::SetPassArgs(StringPtr value) { launcher.passArgs = value; }
String L::GetUpdateKey() const { return launcher.updateKey; }
void L::SetUpdateKey(StringPtr value) { launcher.updateKey = value; }

// ---- run control, game and loader ----

void L::Abort() { launcher.abortRequested = true; }

void L::StartGame(StringPtr url) {
    launcher.mcType = cMcGamePage;
    launcher.gameURL = url;
}

void L::SetLoader(StringPtr name, bool force) { setLoader(name, force); }

void L::StartLoader(StringPtr name, StringPtr a1, StringPtr a2, StringPtr a3, StringPtr a4, StringPtr a5,
                    StringPtr a6, StringPtr a7, StringPtr a8, StringPtr a9) {
    const StringPtr extras[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    startLoader(name, extras, 9);
}

void L::SetupPlugin(StringPtr url) { launcher.pluginURL = url; }

void L::CheckMC(StringPtr programUrl, StringPtr digestUrl) {
    launcher.mcURL = programUrl;
    launcher.mcDigestURL = digestUrl;
}

void L::CopyTo(StringPtr path) {
    launcher.copyMode = cCopyLauncher;
    launcher.copyPath = SwitchPath(path);
}

void L::DeleteFile(StringPtr path) {
    launcher.copyMode = cCopyDelete;
    launcher.copyPath = SwitchPath(path);
}

void L::CleanCache() { askCleanCache(); }

void L::SetCleanCachePrompt(StringPtr caption, StringPtr text) {
    launcher.cleanPromptTitle = caption;
    launcher.cleanPromptText = text;
}

bool L::InstallPreloadPack(StringPtr name) { return installPreloadPack(name); }

void L::CreateShortcut(StringPtr name) {
    launcher.shortcutRequested = true;
    createDesktopShortcut(name, u"");
}

void L::Browse(StringPtr url) { browseOutside(url); }

void L::SendMsg(uint32_t message, int16_t wParam, uint32_t lParam) {
    MainWindow& main = TheMainWindow();
    HWND target = main.IsVisible() ? main.Handle() : nullptr;
    if (target == nullptr) {
        FrameWindow* frame = GetFrameWindow(cFrameStart);
        target = frame != nullptr ? frame->Handle() : nullptr;
    }
    if (target != nullptr)
        SendMessage(target, message, WPARAM(_word(wParam)), LPARAM(lParam));
}

String L::GetIniValue(StringPtr file, StringPtr section, StringPtr key) {
    TextReader reader;
    String value;
    if (file.IsEmpty() || !LoadTextFile(file, reader))
        return value;
    reader.SetSeparators(u"");
    if (!reader.GetIniValue(section, key, value))
        return String();
    return value;
}

void L::SetEnvironment(StringPtr name, StringPtr value) {
    if (!name.IsEmpty())
        SetEnvironmentText(name, value);
}

String L::GetMACAddress() { return MacAddress(); }

// ---- pages and services ----

void L::AddWebWindow(int x, int y, int w, int h, StringPtr url, uint32_t mode, bool forceShow, uint32_t window) {
    if (Frame(window) == nullptr)
        return;
    addWebWindow(x, y, w, h, url, mode, forceShow, int(window));
}

void L::SetFrameURLs(StringPtr a, StringPtr b, StringPtr c, StringPtr d) {
    for (StringPtr url : {a, b, c, d})
        AppendNonEmpty(launcher.frameURLs, url);
}

void L::SetQuietURLs(StringPtr a, StringPtr b, StringPtr c, StringPtr d) {
    for (StringPtr url : {a, b, c, d})
        AppendNonEmpty(launcher.quietURLs, url);
}

void L::SetExitURL(StringPtr url) {
    if (!url.IsEmpty())
        launcher.exitURL = url;
}

void L::SetKickFunc(StringPtr name) {
    if (!name.IsEmpty())
        launcher.kickFunc = name;
}

void L::ReportChannel(StringPtr url) { launcher.channelURL = url; }

void L::SetInfoServer(StringPtr urlTemplate, StringPtr parameterName, StringPtr altParameterName,
                      StringPtr statusMember, StringPtr successValue, StringPtr signTemplate) {
    launcher.infoServer = ServerInfoSettings{String(urlTemplate),  String(parameterName), String(altParameterName),
                                             String(statusMember), String(successValue),  String(signTemplate)};
}

void L::Download(StringPtr url, StringPtr args, StringPtr regKey) {
    RegistryKey key;
    key.SetAccess(cRegistryRead);
    if (!regKey.IsEmpty() && key.Open(HKEY_CURRENT_USER, regKey))
        return;
    launcher.auxDownloadURL = url;
    launcher.auxDownloadArgs = args;
}

bool L::CreateTencentClient(StringPtr argument) { return createHallClient(argument); }

void L::SetIMParams(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t borderColour, uint32_t titleColour,
                    StringPtr titleFont, StringPtr titleSuffix) {
    launcher.imX = x;
    launcher.imY = y;
    launcher.imWidth = w;
    launcher.imHeight = h;
    launcher.imBorderColour = borderColour;
    launcher.imTitleColour = titleColour;
    launcher.imTitleFont = titleFont;
    launcher.imTitleSuffix = titleSuffix;
}

void L::SetIMTitleBg(StringPtr image) { launcher.imTitleBackground = image; }

void L::SetIMCloseButton(StringPtr normal, StringPtr hover, uint32_t closeTop, uint32_t closeRight) {
    launcher.imCloseNormal = normal;
    launcher.imCloseHover = hover;
    launcher.imCloseTop = closeTop;
    launcher.imCloseRight = closeRight;
}

// ---- frame windows ----

void L::NewFrameWin(uint32_t id, StringPtr caption, int x, int y, int w, int h, uint32_t style) {
    if (!IsFrameSlot(id) || GetFrameWindow(int(id)) != nullptr)
        return;
    CreateFrameWindow(int(id), caption, x, y, w, h, int(style));
}

void L::Resize(int x, int y, int w, int h, uint32_t window) {
    if (Frame(window) != nullptr)
        MoveFrameWindow(int(window), x, y, w, h);
}

void L::SetBackground(StringPtr image, uint32_t window) {
    if (Frame(window) != nullptr)
        SetFrameBackground(image, int(window));
}

void L::SetupRegion(StringPtr region, uint32_t window) {
    if (Frame(window) != nullptr)
        SetFrameRegion(region, int(window));
}

void L::AddCloseButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover, StringPtr pressed,
                       uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameButton(cButtonClose, int(window), x, y, w, h, normal, hover, pressed, 0, nullptr);
}

void L::AddMinimizeButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover, StringPtr pressed,
                          uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameButton(cButtonMinimize, int(window), x, y, w, h, normal, hover, pressed, 0, nullptr);
}

TivorLauncherButton* L::AddUserButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover,
                                      StringPtr pressed, uint32_t cursor, uint32_t window) {
    FrameWindow* frame = Frame(window);
    if (frame == nullptr)
        return nullptr;
    TivorLauncherButton* button = new TivorLauncherButton();
    _dword before = frame->buttons.Number();
    AddFrameButton(cButtonUser, int(window), x, y, w, h, normal, hover, pressed, int(cursor), button);
    // The frame refers to the button from now on: keep it alive while the script may drop it.
    if (frame->buttons.Number() > before)
        HoldButton(button);
    return button;
}

void L::AddLabel(uint32_t id, int x, int y, int w, int h, StringPtr text, StringPtr font, uint32_t colour,
                 uint32_t fontHeight, uint32_t align, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameLabel(int(id), x, y, w, h, text, font, colour, int(fontHeight), int(align), int(window));
}

void L::AddCheckBox(uint32_t id, int x, int y, int w, int h, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameCheckBox(int(id), x, y, w, h, int(window), launcher.bossKeyEnabled);
}

void L::AddComboBox(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour, uint32_t fontHeight,
                    uint32_t colour2, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameComboBox(int(id), x, y, w, h, font, colour, int(fontHeight), colour2, int(window));
}

void L::AddHotkeyBox(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour, uint32_t fontHeight,
                     uint32_t colour2, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameHotkeyBox(int(id), x, y, w, h, font, colour, int(fontHeight), colour2, int(window),
                          _word(launcher.bossKey));
}

void L::AddProgressBar(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour, uint32_t fontSize,
                       uint32_t align, StringPtr fillImage, StringPtr restImage, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameProgressBar(int(id), x, y, w, h, font, colour, int(fontSize), int(align), fillImage, restImage,
                            int(window));
}

// ---- main window ----

void L::SetMinSize(int w, int h) { TheMainWindow().SetMinSize(w, h); }
void L::SetBackgroundLogo(StringPtr image) { TheMainWindow().SetBackgroundLogo(image); }
void L::SetCustomTitleBarBackground(StringPtr left, StringPtr middle, StringPtr right) {
    TheMainWindow().SetTitleBarBackground(left, middle, right);
}
void L::SetCustomTitleBarIcon(StringPtr image) { TheMainWindow().SetTitleBarIcon(image); }
void L::SetCustomMenuBarMargins(int top, int left, int right, int gap) {
    TheMainWindow().SetMenuBarMargins(top, left, right, gap);
}
void L::EnableSystemButton(bool on) { SetFlag(cFlagSystemButtons, on); }
void L::EnableMaxButton(bool on) { SetFlag(cFlagMaxButton, on); }
void L::EnableMinButton(bool on) { SetFlag(cFlagMinButton, on); }

// ---- classic menus ----

void L::AddGameMenu(StringPtr text, uint32_t bitmap, bool right) { QueueClassicMenu(cKindGame, text, u"", bitmap, right); }
void L::AddRefreshMenu(StringPtr text, uint32_t bitmap, bool right) {
    QueueClassicMenu(cKindRefresh, text, u"", bitmap, right);
}
void L::AddClearMenu(StringPtr text, uint32_t bitmap, bool right) { QueueClassicMenu(cKindClean, text, u"", bitmap, right); }
void L::AddShortcutMenu(StringPtr text, StringPtr name, uint32_t bitmap, bool right) {
    QueueClassicMenu(cKindShortcut, text, name, bitmap, right);
}
void L::AddURLMenu(uint32_t id, StringPtr text, StringPtr url, uint32_t bitmap, bool right) {
    if (id > 1000)
        return;
    QueueClassicMenu(id, text, url, bitmap, right);
}

// ---- custom menus and system buttons ----

void L::AddCustomURLMenu(bool right, int16_t order, uint32_t id, StringPtr url, StringPtr normal, StringPtr hover,
                         StringPtr pressed, StringPtr caption, uint32_t captionOffset, StringPtr blur) {
    TitleBarItem item = MenuItem(id, order, normal, hover, pressed, caption, captionOffset, cItemAlways);
    item.url = url;
    item.blurImage = LoadSkinImage(blur);
    TheMainWindow().AddMenu(right, item);
}

void L::AddCustomGameMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                          StringPtr caption, uint32_t captionOffset) {
    TheMainWindow().AddMenu(right, MenuItem(cKindGame, order, normal, hover, pressed, caption, captionOffset, cItemAlways));
}

void L::AddCustomRefreshMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                             StringPtr caption, uint32_t captionOffset, StringPtr blur) {
    TitleBarItem item = MenuItem(cKindRefresh, order, normal, hover, pressed, caption, captionOffset, cItemAlways);
    item.blurImage = LoadSkinImage(blur);
    TheMainWindow().AddMenu(right, item);
}

void L::AddCustomCleanMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                           StringPtr caption) {
    TheMainWindow().AddMenu(right, MenuItem(cKindClean, order, normal, hover, pressed, caption, 0, cItemAlways));
}

void L::AddCustomBossMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                          StringPtr caption, uint32_t captionOffset, StringPtr blur) {
    TitleBarItem item = MenuItem(cKindBoss, order, normal, hover, pressed, caption, captionOffset, cItemAlways);
    item.blurImage = LoadSkinImage(blur);
    TheMainWindow().AddMenu(right, item);
}

void L::AddCustomUserMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                          StringPtr caption, StringPtr text1, StringPtr text2, uint32_t captionOffset, StringPtr blur) {
    TitleBarItem item = MenuItem(cKindUser, order, normal, hover, pressed, caption, captionOffset, cItemHidden);
    item.blurImage = LoadSkinImage(blur);
    TheMainWindow().AddMenu(right, item);
    launcher.userMenuText1 = text1;
    launcher.userMenuText2 = text2;
}

void L::AddCustomDropDownMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                              StringPtr text1, StringPtr text2, StringPtr text3) {
    TheMainWindow().AddMenu(right, MenuItem(cKindDropDown, order, normal, hover, pressed, u"", 0, cItemHidden));
    launcher.dropDownText1 = text1;
    launcher.dropDownText2 = text2;
    launcher.dropDownText3 = text3;
}

void L::AddCustomIMMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                        StringPtr caption, StringPtr text1, StringPtr text2, uint32_t captionOffset, StringPtr blur,
                        StringPtr blurHover) {
    TitleBarItem item = MenuItem(cKindIM, order, normal, hover, pressed, caption, captionOffset, cItemHidden);
    item.blurImage = LoadSkinImage(blur);
    item.blurHoverImage = LoadSkinImage(blurHover);
    TheMainWindow().AddMenu(right, item);
    launcher.imMenuText1 = text1;
    launcher.imMenuText2 = text2;
}

void L::AddCustomCloseButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip) {
    TheMainWindow().AddSystemButton(cKindClose, _word(order), cItemAlways, normal, hover, pressed, tip);
}
void L::AddCustomMaxButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip) {
    TheMainWindow().AddSystemButton(cKindMaximise, _word(order), cItemUnlessMaximised, normal, hover, pressed, tip);
}
void L::AddCustomRestoreButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip) {
    TheMainWindow().AddSystemButton(cKindRestore, _word(order), cItemWhenMaximised, normal, hover, pressed, tip);
}
void L::AddCustomMinButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip) {
    TheMainWindow().AddSystemButton(cKindMinimise, _word(order), cItemAlways, normal, hover, pressed, tip);
}
void L::AddCustomTrayButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip) {
    TheMainWindow().AddSystemButton(cKindTray, _word(order), cItemAlways, normal, hover, pressed, tip);
}

// ---- registration ----

bool RegisterLauncherScript(IScriptManager* manager) {
    if (manager == nullptr)
        return false;
    RegisterScriptClass<TivorLauncher>(manager, u"_Launcher", cLauncherMembers);
    RegisterLauncherButtonClass(manager);
    if (!manager->CreateGlobalObject(u"_launcher", u"_Launcher"))
        return false;
    RegisterScriptFunctions(manager, cGlobalFunctions);
    return true;
}

std::string LauncherScriptReference() {
    return ScriptReferenceMarkdown(ReferenceClasses(), "Script object reference", cReferencePreface);
}

std::vector<std::string> LauncherScriptReferenceProblems() { return ScriptReferenceProblems(ReferenceClasses()); }

} // namespace Tivor
