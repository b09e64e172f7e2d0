#include "launcher/script/LauncherObject.h"

#include "Common/Log.h"
#include "Common/TextReader.h"
#include "Platform/FileContent.h"
#include "Platform/Registry.h"
#include "Platform/SystemInfo.h"
#include "Platform/Window/Window.h"
#include "Script/ScriptClass.h"
#include "launcher/app/CacheMigration.h"
#include "launcher/app/CommandLine.h"
#include "launcher/app/Dispatch.h"
#include "launcher/app/GameLoader.h"
#include "launcher/app/Launcher.h"
#include "launcher/app/MainWindow.h"
#include "launcher/app/Settings.h"
#include "launcher/script/LauncherButton.h"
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
    ScriptReadOnly<&L::GetExeName>(u"exeName"),
    ScriptReadOnly<&L::GetCmd>(u"cmd"),
    ScriptReadOnly<&L::GetScreenWidth>(u"screenWidth"),
    ScriptReadOnly<&L::GetScreenHeight>(u"screenHeight"),
    ScriptReadOnly<&L::GetTick>(u"tick"),
    ScriptProperty<&L::GetAppName, &L::SetAppName>(u"appName"),
    ScriptProperty<&L::GetTitle, &L::SetTitle>(u"title"),
    ScriptProperty<&L::GetTitleFont, &L::SetTitleFont>(u"titleFont"),
    ScriptProperty<&L::GetTitleColor, &L::SetTitleColor>(u"titleColor"),
    ScriptProperty<&L::GetBorderWidth, &L::SetBorderWidth>(u"borderWidth"),
    ScriptProperty<&L::GetBorderColor, &L::SetBorderColor>(u"borderColor"),
    ScriptProperty<&L::GetResizable, &L::SetResizable>(u"resizable"),
    ScriptProperty<&L::GetWidth, &L::SetWidth>(u"width"),
    ScriptProperty<&L::GetHeight, &L::SetHeight>(u"height"),
    ScriptProperty<&L::GetMaximAtStart, &L::SetMaximAtStart>(u"maximAtStart"),
    ScriptProperty<&L::GetUseCurrentPath, &L::SetUseCurrentPath>(u"useCurrentPath"),
    ScriptProperty<&L::GetAppSize, &L::SetAppSize>(u"appSize"),
    ScriptProperty<&L::GetAppTimeout, &L::SetAppTimeout>(u"appTimeout"),
    ScriptProperty<&L::GetAppAutoStart, &L::SetAppAutoStart>(u"appAutoStart"),
    ScriptProperty<&L::GetPassArgs, &L::SetPassArgs>(u"passArgs"),

    ScriptMethod<&L::Abort>(u"abort"),
    ScriptMethod<&L::StartGame>(u"startGame"),
    ScriptMethod<&L::SetLoader>(u"setLoader"),
    ScriptMethod<&L::StartLoader>(u"startLoader"),
    ScriptMethod<&L::SetupPlugin>(u"setupPlugin"),
    ScriptMethod<&L::CheckMC>(u"checkMC"),
    ScriptMethod<&L::CopyTo>(u"copyTo"),
    ScriptMethod<&L::DeleteFile>(u"deleteFile"),
    ScriptMethod<&L::CleanCache>(u"cleanCache"),
    ScriptMethod<&L::SetCleanCachePrompt>(u"setCleanCachePrompt"),
    ScriptMethod<&L::InstallPreloadPack>(u"installPreloadPack"),
    ScriptMethod<&L::CreateShortcut>(u"createShortcut"),
    ScriptMethod<&L::Browse>(u"browse"),
    ScriptMethod<&L::SendMsg>(u"sendMsg"),
    ScriptMethod<&L::GetIniValue>(u"getIniValue"),
    ScriptMethod<&L::SetEnvironment>(u"setEnvironment"),
    ScriptMethod<&L::GetMACAddress>(u"getMACAddress"),

    ScriptMethod<&L::AddWebWindow>(u"addWebWindow"),
    ScriptMethod<&L::SetFrameURLs>(u"setFrameURLs"),
    ScriptMethod<&L::SetQuietURLs>(u"setQuietURLs"),
    ScriptMethod<&L::SetExitURL>(u"setExitURL"),
    ScriptMethod<&L::SetKickFunc>(u"setKickFunc"),
    ScriptMethod<&L::ReportChannel>(u"reportChannel"),
    ScriptMethod<&L::SetInfoServer>(u"setInfoServer"),
    ScriptMethod<&L::Download>(u"download"),
    ScriptMethod<&L::CreateTencentClient>(u"createTencentClient"),
    ScriptMethod<&L::SetIMParams>(u"setIMParams"),
    ScriptMethod<&L::SetIMTitleBg>(u"setIMTitleBg"),
    ScriptMethod<&L::SetIMCloseButton>(u"setIMCloseButton"),

    ScriptMethod<&L::NewFrameWin>(u"newFrameWin"),
    ScriptMethod<&L::Resize>(u"resize"),
    ScriptMethod<&L::SetBackground>(u"setBackground"),
    ScriptMethod<&L::SetupRegion>(u"setupRegion"),
    ScriptMethod<&L::AddCloseButton>(u"addCloseButton"),
    ScriptMethod<&L::AddMinimizeButton>(u"addMinimizeButton"),
    ScriptMethod<&L::AddUserButton>(u"addUserButton"),
    ScriptMethod<&L::AddLabel>(u"addLabel"),
    ScriptMethod<&L::AddCheckBox>(u"addCheckBox"),
    ScriptMethod<&L::AddComboBox>(u"addComboBox"),
    ScriptMethod<&L::AddHotkeyBox>(u"addHotkeyBox"),
    ScriptMethod<&L::AddProgressBar>(u"addProgressBar"),

    ScriptMethod<&L::SetMinSize>(u"setMinSize"),
    ScriptMethod<&L::SetBackgroundLogo>(u"setBackgroundLogo"),
    ScriptMethod<&L::SetCustomTitleBarBackground>(u"setCustomTitleBarBackground"),
    ScriptMethod<&L::SetCustomTitleBarIcon>(u"setCustomTitleBarIcon"),
    ScriptMethod<&L::SetCustomMenuBarMargins>(u"setCustomMenuBarMargins"),
    ScriptMethod<&L::EnableSystemButton>(u"enableSystemButton"),
    ScriptMethod<&L::EnableMaxButton>(u"enableMaxButton"),
    ScriptMethod<&L::EnableMinButton>(u"enableMinButton"),

    ScriptMethod<&L::AddGameMenu>(u"addGameMenu"),
    ScriptMethod<&L::AddRefreshMenu>(u"addRefreshMenu"),
    ScriptMethod<&L::AddClearMenu>(u"addClearMenu"),
    ScriptMethod<&L::AddShortcutMenu>(u"addShortcutMenu"),
    ScriptMethod<&L::AddURLMenu>(u"addURLMenu"),

    ScriptMethod<&L::AddCustomURLMenu>(u"addCustomURLMenu"),
    ScriptMethod<&L::AddCustomGameMenu>(u"addCustomGameMenu"),
    ScriptMethod<&L::AddCustomRefreshMenu>(u"addCustomRefreshMenu"),
    ScriptMethod<&L::AddCustomCleanMenu>(u"addCustomCleanMenu"),
    ScriptMethod<&L::AddCustomBossMenu>(u"addCustomBossMenu"),
    ScriptMethod<&L::AddCustomUserMenu>(u"addCustomUserMenu"),
    ScriptMethod<&L::AddCustomDropDownMenu>(u"addCustomDropDownMenu"),
    ScriptMethod<&L::AddCustomIMMenu>(u"addCustomIMMenu"),
    ScriptMethod<&L::AddCustomCloseButton>(u"addCustomCloseButton"),
    ScriptMethod<&L::AddCustomMaxButton>(u"addCustomMaxButton"),
    ScriptMethod<&L::AddCustomRestoreButton>(u"addCustomRestoreButton"),
    ScriptMethod<&L::AddCustomMinButton>(u"addCustomMinButton"),
    ScriptMethod<&L::AddCustomTrayButton>(u"addCustomTrayButton"),

    ScriptConstant(u"typeid", 29),
    ScriptConstant(u"typestr", u"_Launcher"),
};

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
bool L::GetAppAutoStart() const { return launcher.appAutoStart; }
void L::SetAppAutoStart(bool value) { launcher.appAutoStart = value; }
String L::GetPassArgs() const { return launcher.passArgs; }
void L::SetPassArgs(StringPtr value) { launcher.passArgs = value; }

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

void L::CleanCache() { commandHandler(cKindClean, u"", u""); }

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

void L::SetInfoServer(StringPtr a, StringPtr b, StringPtr c, StringPtr d, StringPtr e, StringPtr f) {
    const StringPtr values[] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        launcher.infoServer[i] = values[i];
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
    manager->RegisterFunction(u"_info", &cInfoIdentity, InfoThunk, false);
    manager->RegisterFunction(u"print", &cInfoIdentity, InfoThunk, false);
    return true;
}

} // namespace Tivor
