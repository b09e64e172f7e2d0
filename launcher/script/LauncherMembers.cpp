// The script's view of the launcher: the member table of "_Launcher", the global functions, their
// registration and the reference made from the same tables.
#include "launcher/script/LauncherObject.h"

#include "Common/Log.h"
#include "Platform/SystemInfo.h"
#include "Script/ScriptClass.h"
#include "Script/ScriptReference.h"
#include "launcher/script/LauncherButton.h"

namespace Tivor {

namespace {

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

const ScriptMember cLauncherMembers[] = {
    ScriptReadOnly<&TivorLauncher::GetExeName>(u"exeName", "file name of the running program, with its extension"),
    ScriptReadOnly<&TivorLauncher::GetCmd>(
        u"cmd",
        "the command line without the program path (at most 1023 characters); the script reads its switches from it"),
    ScriptReadOnly<&TivorLauncher::GetScreenWidth>(u"screenWidth", "width of the primary screen in pixels"),
    ScriptReadOnly<&TivorLauncher::GetScreenHeight>(u"screenHeight", "height of the primary screen in pixels"),
    ScriptReadOnly<&TivorLauncher::GetTick>(u"tick", "milliseconds of the system clock, as an unsigned 32-bit count"),
    ScriptProperty<&TivorLauncher::GetAppName, &TivorLauncher::SetAppName>(
        u"appName", "short name of the game: names the per-user folder and the game's cache files"),
    ScriptProperty<&TivorLauncher::GetTitle, &TivorLauncher::SetTitle>(
        u"title", "caption of the main window and the start window, tray tip, shortcut name, log-on entry name and "
                  "message-box caption"),
    ScriptProperty<&TivorLauncher::GetTitleFont, &TivorLauncher::SetTitleFont>(
        u"titleFont", "font face of the main window's title text"),
    ScriptProperty<&TivorLauncher::GetTitleColor, &TivorLauncher::SetTitleColor>(u"titleColor",
                                                                                 "colour (0xRRGGBB) of the title text"),
    ScriptProperty<&TivorLauncher::GetBorderWidth, &TivorLauncher::SetBorderWidth>(
        u"borderWidth", "main window border width in pixels"),
    ScriptProperty<&TivorLauncher::GetBorderColor, &TivorLauncher::SetBorderColor>(
        u"borderColor", "main window border colour (0xRRGGBB; higher bits are dropped), white at first"),
    ScriptProperty<&TivorLauncher::GetResizable, &TivorLauncher::SetResizable>(
        u"resizable", "whether the player may resize the main window (true at first)"),
    ScriptProperty<&TivorLauncher::GetWidth, &TivorLauncher::SetWidth>(
        u"width", "main window width when it is created (1200 at first)"),
    ScriptProperty<&TivorLauncher::GetHeight, &TivorLauncher::SetHeight>(
        u"height", "main window height when it is created (900 at first)"),
    ScriptProperty<&TivorLauncher::GetMaximAtStart, &TivorLauncher::SetMaximAtStart>(
        u"maximAtStart", "maximise the main window when the game stage shows it"),
    ScriptProperty<&TivorLauncher::GetUseCurrentPath, &TivorLauncher::SetUseCurrentPath>(
        u"useCurrentPath", "keep the game data under the folder the program starts in"),
    ScriptProperty<&TivorLauncher::GetAppSize, &TivorLauncher::SetAppSize>(
        u"appSize", "game size in megabytes when the start page gives none: the free space the cache folder must offer "
                    "(900 at first)"),
    ScriptProperty<&TivorLauncher::GetAppTimeout, &TivorLauncher::SetAppTimeout>(
        u"appTimeout",
        "milliseconds to wait for the game parameters on the start page before it is reloaded (3000 at first)"),
    ScriptProperty<&TivorLauncher::GetDownloadLimit, &TivorLauncher::SetDownloadLimit>(
        u"downloadLimit", "largest program in megabytes that the launcher downloads (installer, hall program, new "
                          "launcher); a larger one is refused (256 at first)"),
    ScriptProperty<&TivorLauncher::GetAppAutoStart, &TivorLauncher::SetAppAutoStart>(
        u"appAutoStart", "start the launcher when the player logs on"),
    ScriptProperty<&TivorLauncher::GetPassArgs, &TivorLauncher::SetPassArgs>(
        u"passArgs", "arguments passed on when the launcher restarts itself after an update"),
    ScriptProperty<&TivorLauncher::GetUpdateKey, &TivorLauncher::SetUpdateKey>(
        u"updateKey", "public key (64 hexadecimal digits) that must have signed a downloaded launcher; a key built "
                      "into the program wins"),

    ScriptMethod<&TivorLauncher::Abort>(u"abort", "ends the program right after the script, with exit code 1"),
    ScriptMethod<&TivorLauncher::StartGame>(u"startGame",
                                            "(url) shows url as the game page directly, without start pages"),
    ScriptMethod<&TivorLauncher::SetLoader>(u"setLoader",
                                            "(name, force) writes the embedded game loader `name` into the data "
                                            "folder; an existing file is replaced only with force"),
    ScriptMethod<&TivorLauncher::StartLoader>(
        u"startLoader", "(name, a1, a2, a3, a4, a5, a6, a7, a8, a9) runs the game through the embedded loader `name`, "
                        "handing it the non-empty extra strings as start parameters"),
    ScriptMethod<&TivorLauncher::SetupPlugin>(
        u"setupPlugin",
        "(url, digest) address of the game plug-in installer and the digest text its file must have to be run"),
    ScriptMethod<&TivorLauncher::CheckMC>(u"checkMC", "(programURL, digestURL) asks for the self-update check at "
                                                      "start: the launcher file and its published digest text"),
    ScriptMethod<&TivorLauncher::CopyTo>(u"copyTo", "(path) one-shot copy mode of an update: copy this program over "
                                                    "path, then start it (blanks at both ends of path are dropped)"),
    ScriptMethod<&TivorLauncher::DeleteFile>(
        u"deleteFile",
        "(path) one-shot delete mode of an update: delete the downloaded program at path, then start normally"),
    ScriptMethod<&TivorLauncher::CleanCache>(u"cleanCache",
                                             "asks the player whether to clean the game cache and cleans it on yes"),
    ScriptMethod<&TivorLauncher::SetCleanCachePrompt>(
        u"setCleanCachePrompt", "(caption, text) replaces the caption and question of the clean-cache confirmation"),
    ScriptMethod<&TivorLauncher::InstallPreloadPack>(u"installPreloadPack",
                                                     "(name) copies the game files of a preload pack folder into the "
                                                     "data folder and merges its cache archive; true when done"),
    ScriptMethod<&TivorLauncher::CreateShortcut>(
        u"createShortcut",
        "(name) creates the desktop shortcut (named after the title when name is empty) and allows later ones"),
    ScriptMethod<&TivorLauncher::Browse>(u"browse", "(url) opens url in the system browser"),
    ScriptMethod<&TivorLauncher::SendMsg>(u"sendMsg", "(message, wParam, lParam) sends one of the launcher's messages "
                                                      "to the main window when it shows, else to the start window"),
    ScriptMethod<&TivorLauncher::GetIniValue>(
        u"getIniValue",
        "(file, section, key) the value of key in a section of an INI text file; empty when any of them is missing"),
    ScriptMethod<&TivorLauncher::SetEnvironment>(
        u"setEnvironment", "(name, value) sets a process environment variable, inherited by programs started later"),
    ScriptMethod<&TivorLauncher::GetMACAddress>(u"getMACAddress",
                                                "hardware address of the adapter that carries the primary IPv4 "
                                                "address, as six upper-case hexadecimal pairs joined by colons"),

    ScriptMethod<&TivorLauncher::AddWebWindow>(
        u"addWebWindow", "(x, y, w, h, url, mode, forceShow, window) makes url the start page, shown in a web window "
                         "over frame `window` at (x, y) with size (w, h); mode 2 makes it follow the frame; with "
                         "forceShow it shows as soon as its page runs script"),
    ScriptMethod<&TivorLauncher::SetFrameURLs>(u"setFrameURLs",
                                               "(url1, url2, url3, url4) adds address prefixes of pages that stay in "
                                               "the start window (login, server list, log-off)"),
    ScriptMethod<&TivorLauncher::SetQuietURLs>(u"setQuietURLs",
                                               "(url1, url2, url3, url4) adds address prefixes of the game page: "
                                               "reaching one moves the player to the main window"),
    ScriptMethod<&TivorLauncher::SetExitURL>(
        u"setExitURL", "(url) page the start window goes back to when the player closes the game or is logged off"),
    ScriptMethod<&TivorLauncher::SetKickFunc>(u"setKickFunc", "(name) page call that means the player was logged off"),
    ScriptMethod<&TivorLauncher::ReportChannel>(u"reportChannel",
                                                "(url) address reported to once before the update check"),
    ScriptMethod<&TivorLauncher::SetInfoServer>(
        u"setInfoServer", "(a, b, c, d, e, f) addresses and names of the server-information requests"),
    ScriptMethod<&TivorLauncher::Download>(u"download",
                                           "(url, args, regKey) when the player's registry key regKey is missing: "
                                           "downloads url as \"hall.exe\" and starts it with args"),
    ScriptMethod<&TivorLauncher::CreateTencentClient>(u"createTencentClient",
                                                      "(arg) starts the link to the QQ Game hall; true when it runs"),
    ScriptMethod<&TivorLauncher::SetIMParams>(u"setIMParams",
                                              "(x, y, w, h, borderColour, titleColour, titleFont, titleSuffix) "
                                              "position, size, colours and caption of the IM window"),
    ScriptMethod<&TivorLauncher::SetIMTitleBg>(u"setIMTitleBg", "(image) title background image of the IM window"),
    ScriptMethod<&TivorLauncher::SetIMCloseButton>(
        u"setIMCloseButton", "(normal, hover, closeTop, closeRight) close button images and margins of the IM window"),

    ScriptMethod<&TivorLauncher::NewFrameWin>(u"newFrameWin",
                                              "(id, caption, x, y, w, h, style) creates frame window id (1 to 6) "
                                              "hidden; style 0 layered, 1 painted, 2 painted tool window"),
    ScriptMethod<&TivorLauncher::Resize>(u"resize", "(x, y, w, h, window) moves and sizes a frame window"),
    ScriptMethod<&TivorLauncher::SetBackground>(u"setBackground", "(image, window) background image of a frame window"),
    ScriptMethod<&TivorLauncher::SetupRegion>(
        u"setupRegion",
        "(region, window) gives a frame window the shape stored in the resource `region` (it becomes painted)"),
    ScriptMethod<&TivorLauncher::AddCloseButton>(
        u"addCloseButton", "(x, y, w, h, normal, hover, pressed, window) image button that closes the frame window"),
    ScriptMethod<&TivorLauncher::AddMinimizeButton>(
        u"addMinimizeButton",
        "(x, y, w, h, normal, hover, pressed, window) image button that minimises the frame window"),
    ScriptMethod<&TivorLauncher::AddUserButton>(
        u"addUserButton", "(x, y, w, h, normal, hover, pressed, cursor, window) image button whose `_LauncherButton` "
                          "is returned (nil when the window is missing); cursor 0 arrow, 1 hand"),
    ScriptMethod<&TivorLauncher::AddLabel>(
        u"addLabel",
        "(id, x, y, w, h, text, font, colour, fontHeight, align, window) text label; align 0 left, 1 centre, 2 right"),
    ScriptMethod<&TivorLauncher::AddCheckBox>(u"addCheckBox",
                                              "(id, x, y, w, h, window) check box, marked when the boss key is on"),
    ScriptMethod<&TivorLauncher::AddComboBox>(
        u"addComboBox",
        "(id, x, y, w, h, font, colour, fontHeight, colour2, window) drop-down list that the server list fills"),
    ScriptMethod<&TivorLauncher::AddHotkeyBox>(
        u"addHotkeyBox",
        "(id, x, y, w, h, font, colour, fontHeight, colour2, window) hot-key box showing the current boss key"),
    ScriptMethod<&TivorLauncher::AddProgressBar>(
        u"addProgressBar",
        "(id, x, y, w, h, font, colour, fontSize, align, fillImage, restImage, window) image progress bar at 0 %"),

    ScriptMethod<&TivorLauncher::SetMinSize>(u"setMinSize", "(w, h) smallest size of the main window"),
    ScriptMethod<&TivorLauncher::SetBackgroundLogo>(u"setBackgroundLogo",
                                                    "(image) logo shown in the main window while a page loads"),
    ScriptMethod<&TivorLauncher::SetCustomTitleBarBackground>(
        u"setCustomTitleBarBackground", "(left, middle, right) the three title bar images; all three must exist"),
    ScriptMethod<&TivorLauncher::SetCustomTitleBarIcon>(u"setCustomTitleBarIcon",
                                                        "(image) icon drawn in the title bar"),
    ScriptMethod<&TivorLauncher::SetCustomMenuBarMargins>(
        u"setCustomMenuBarMargins", "(top, left, right, gap) margins of the title bar menus and the gap between them"),
    ScriptMethod<&TivorLauncher::EnableSystemButton>(
        u"enableSystemButton", "(on) system menu and close button of the classic title bar (not of a custom one)"),
    ScriptMethod<&TivorLauncher::EnableMaxButton>(u"enableMaxButton", "(on) maximise button of the classic title bar"),
    ScriptMethod<&TivorLauncher::EnableMinButton>(u"enableMinButton", "(on) minimise button of the classic title bar"),

    ScriptMethod<&TivorLauncher::AddGameMenu>(u"addGameMenu",
                                              "(caption, bitmap, right) classic menu entry that shows the game page"),
    ScriptMethod<&TivorLauncher::AddRefreshMenu>(u"addRefreshMenu",
                                                 "(caption, bitmap, right) classic menu entry that reloads the page"),
    ScriptMethod<&TivorLauncher::AddClearMenu>(
        u"addClearMenu", "(caption, bitmap, right) classic menu entry that cleans the game cache"),
    ScriptMethod<&TivorLauncher::AddShortcutMenu>(
        u"addShortcutMenu",
        "(caption, name, bitmap, right) classic menu entry that creates the desktop shortcut `name`"),
    ScriptMethod<&TivorLauncher::AddURLMenu>(
        u"addURLMenu",
        "(id, caption, url, bitmap, right) classic menu entry that opens url; ignored when id is above 1000"),

    ScriptMethod<&TivorLauncher::AddCustomURLMenu>(
        u"addCustomURLMenu", "(right, order, id, url, normal, hover, pressed, caption, captionOffset, blur) title bar "
                             "menu that opens url (id 0: in the system browser)"),
    ScriptMethod<&TivorLauncher::AddCustomGameMenu>(
        u"addCustomGameMenu",
        "(right, order, normal, hover, pressed, caption, captionOffset) title bar menu that shows the game page"),
    ScriptMethod<&TivorLauncher::AddCustomRefreshMenu>(
        u"addCustomRefreshMenu",
        "(right, order, normal, hover, pressed, caption, captionOffset, blur) title bar menu that reloads the page"),
    ScriptMethod<&TivorLauncher::AddCustomCleanMenu>(
        u"addCustomCleanMenu",
        "(right, order, normal, hover, pressed, caption) title bar menu that cleans the game cache"),
    ScriptMethod<&TivorLauncher::AddCustomBossMenu>(u"addCustomBossMenu",
                                                    "(right, order, normal, hover, pressed, caption, captionOffset, "
                                                    "blur) title bar menu that opens the boss-key settings"),
    ScriptMethod<&TivorLauncher::AddCustomUserMenu>(
        u"addCustomUserMenu", "(right, order, normal, hover, pressed, caption, text1, text2, captionOffset, blur) "
                              "hidden title bar menu of the player's account"),
    ScriptMethod<&TivorLauncher::AddCustomDropDownMenu>(
        u"addCustomDropDownMenu",
        "(right, order, normal, hover, pressed, text1, text2, text3) hidden title bar menu of the server list"),
    ScriptMethod<&TivorLauncher::AddCustomIMMenu>(
        u"addCustomIMMenu", "(right, order, normal, hover, pressed, caption, text1, text2, captionOffset, blur, "
                            "blurHover) hidden title bar menu of the IM window"),
    ScriptMethod<&TivorLauncher::AddCustomCloseButton>(
        u"addCustomCloseButton",
        "(order, normal, hover, pressed, caption) title bar close button; all three images must exist"),
    ScriptMethod<&TivorLauncher::AddCustomMaxButton>(
        u"addCustomMaxButton",
        "(order, normal, hover, pressed, caption) title bar maximise button, shown while not maximised"),
    ScriptMethod<&TivorLauncher::AddCustomRestoreButton>(
        u"addCustomRestoreButton",
        "(order, normal, hover, pressed, caption) title bar restore button, shown while maximised"),
    ScriptMethod<&TivorLauncher::AddCustomMinButton>(
        u"addCustomMinButton", "(order, normal, hover, pressed, caption) title bar minimise button"),
    ScriptMethod<&TivorLauncher::AddCustomTrayButton>(
        u"addCustomTrayButton", "(order, normal, hover, pressed, caption) title bar button that hides the launcher to "
                                "the tray (minimises it where no tray shows)"),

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
