/*
 * Turns calls from the launcher script into changes of shared state. Many members just store a
 * value in the global launcher record, where it waits for other code; the rest forward at once to
 * the main window, the frame windows or free functions of the application. Calls that take a
 * window number pass through Frame(), so they do nothing, without an error, until that slot holds
 * a window, which NewFrameWin can provide. Classic menu entries are queued in the launcher record,
 * while custom menu items are completed by MenuItem and handed straight to the main window.
 */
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

// Changes only the given bit of the shared flag word, so the settings kept in the other bits
// survive each call.
void SetFlag(_dword bit, bool on) {
    if (on)
        launcher.windowFlags |= bit;
    else
        launcher.windowFlags &= ~bit;
}

// Skips empty text, so the list holds no blank entries and a caller may leave some of its
// arguments empty.
void AppendNonEmpty(Array<String>& list, StringPtr text) {
    if (!text.IsEmpty())
        list.Append(String(text));
}

// Adds one entry behind those already queued. There is no check for duplicates, so calling a menu
// method twice queues two entries. The url field is empty for the game, refresh and clean entries
// and carries the shortcut name for the shortcut entry.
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
    // The signed order is kept as an unsigned 16-bit value, so a negative one wraps to the top of
    // the range: -1 is stored as 65535.
    item.order = _word(order);
    item.normalImage = LoadSkinImage(normal);
    item.hoverImage = LoadSkinImage(hover);
    // The url and the two blur images are not filled in by this helper; callers that have them set
    // them on the returned item.
    item.thirdImage = LoadSkinImage(pressed);
    item.caption = caption;
    item.captionOffset = int(captionOffset);
    item.visibility = visibility;
    return item;
}

} // namespace

// The name given to the base class must stay equal to the one RegisterLauncherScript registers, or
// the object would not match its script class.
TivorLauncher::TivorLauncher() : ScriptObject(u"_Launcher") {}

// ---- properties ----

String TivorLauncher::GetExeName() const { return launcher.exeName; }
String TivorLauncher::GetCmd() const { return launcher.cmd; }
// SM_CXSCREEN and SM_CYSCREEN give the size of the primary display only, in pixels, not that of
// the whole desktop over several monitors.
int TivorLauncher::GetScreenWidth() const { return GetSystemMetrics(SM_CXSCREEN); }
int TivorLauncher::GetScreenHeight() const { return GetSystemMetrics(SM_CYSCREEN); }
// A double holds a 32-bit tick count exactly, where an int would turn negative from 2147483648 up.
double TivorLauncher::GetTick() const { return double(TickCount()); }
String TivorLauncher::GetAppName() const { return launcher.appName; }
void TivorLauncher::SetAppName(StringPtr value) { launcher.appName = value; }
String TivorLauncher::GetTitle() const { return launcher.title; }
void TivorLauncher::SetTitle(StringPtr value) { launcher.title = value; }
String TivorLauncher::GetTitleFont() const { return TheMainWindow().titleFont; }
void TivorLauncher::SetTitleFont(StringPtr value) { TheMainWindow().titleFont = value; }
uint32_t TivorLauncher::GetTitleColor() const { return TheMainWindow().titleColour; }
void TivorLauncher::SetTitleColor(uint32_t value) { TheMainWindow().titleColour = value; }
int TivorLauncher::GetBorderWidth() const { return TheMainWindow().borderWidth; }
void TivorLauncher::SetBorderWidth(int value) { TheMainWindow().borderWidth = value; }
// A colour with its top bit set comes out as a negative number here; the cast in SetBorderColor
// turns it back into the same bits.
int TivorLauncher::GetBorderColor() const { return int(TheMainWindow().borderColour); }
// Goes through a setter of the main window, not a plain assignment as for the border width, so
// keep the call when changing this.
void TivorLauncher::SetBorderColor(int value) { TheMainWindow().SetBorderColour(_dword(value)); }
// The flag is stored the other way round: a set bit means the window cannot be resized. With the
// bit clear the script reads true, and SetResizable(false) sets it.
bool TivorLauncher::GetResizable() const { return (launcher.windowFlags & cFlagNotResizable) == 0; }
void TivorLauncher::SetResizable(bool value) { SetFlag(cFlagNotResizable, !value); }
int TivorLauncher::GetWidth() const { return launcher.width; }
void TivorLauncher::SetWidth(int value) { launcher.width = value; }
int TivorLauncher::GetHeight() const { return launcher.height; }
void TivorLauncher::SetHeight(int value) { launcher.height = value; }
bool TivorLauncher::GetMaximAtStart() const { return (launcher.windowFlags & cFlagMaximiseAtStart) != 0; }
void TivorLauncher::SetMaximAtStart(bool value) { SetFlag(cFlagMaximiseAtStart, value); }
bool TivorLauncher::GetUseCurrentPath() const { return launcher.useCurrentPath; }
void TivorLauncher::SetUseCurrentPath(bool value) { launcher.useCurrentPath = value; }
int TivorLauncher::GetAppSize() const { return launcher.appSize; }
void TivorLauncher::SetAppSize(int value) { launcher.appSize = value; }
int TivorLauncher::GetAppTimeout() const { return launcher.appTimeout; }
void TivorLauncher::SetAppTimeout(int value) { launcher.appTimeout = value; }
// The limit is held in bytes and divided down to whole megabytes, so a remainder is dropped: one
// and a half megabytes reads as 1.
int TivorLauncher::GetDownloadLimit() const { return int(programDownloadLimit() / cMegabyte); }
// Values below 1 become 1. Without that, a negative number would wrap to a huge unsigned limit,
// and 0 would make setProgramDownloadLimit fall back to its default. The widening to 64 bits comes
// before the multiplication, so a limit of several thousand megabytes does not overflow. Plug-in
// and hall downloads take the limit when they start, and the plug-in's unpacked size is checked
// against it again at the end.
void TivorLauncher::SetDownloadLimit(int value) { setProgramDownloadLimit(_qword(value < 1 ? 1 : value) * cMegabyte); }
bool TivorLauncher::GetAppAutoStart() const { return launcher.appAutoStart; }
void TivorLauncher::SetAppAutoStart(bool value) { launcher.appAutoStart = value; }
String TivorLauncher::GetPassArgs() const { return launcher.passArgs; }
void TivorLauncher::SetPassArgs(StringPtr value) { launcher.passArgs = value; }
String TivorLauncher::GetUpdateKey() const { return launcher.updateKey; }
void TivorLauncher::SetUpdateKey(StringPtr value) { launcher.updateKey = value; }

// ---- run control, game and loader ----

void TivorLauncher::Abort() { launcher.abortRequested = true; }

// Loads nothing itself: it selects the game page mode and notes the address. A second call
// replaces the address of the first.
void TivorLauncher::StartGame(StringPtr url) {
    launcher.mcType = cMcGamePage;
    launcher.gameURL = url;
}

// The free function that does the work differs from this method only in the case of its first
// letter; writing it with a capital here would make the method call itself.
void TivorLauncher::SetLoader(StringPtr name, bool force) { setLoader(name, force); }

void TivorLauncher::StartLoader(StringPtr name, StringPtr a1, StringPtr a2, StringPtr a3, StringPtr a4, StringPtr a5,
                                StringPtr a6, StringPtr a7, StringPtr a8, StringPtr a9) {
    // The arguments keep their places, so the fourth stays fourth even when the second is empty.
    // The count passed below is a literal and must be changed together with this array.
    const StringPtr extras[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    startLoader(name, extras, 9);
}

// Starts no download; it stores the address and its digest as a pair, so a later call replaces
// both and never leaves a new address with an old digest.
void TivorLauncher::SetupPlugin(StringPtr url, StringPtr digest) {
    launcher.pluginURL = url;
    launcher.pluginDigest = digest;
}

void TivorLauncher::CheckMC(StringPtr programUrl, StringPtr digestUrl) {
    launcher.mcURL = programUrl;
    launcher.mcDigestURL = digestUrl;
}

// Nothing is copied during the call. The mode and path fields are shared with DeleteFile, so the
// record holds one request at a time and the last call wins.
void TivorLauncher::CopyTo(StringPtr path) {
    launcher.copyMode = cCopyLauncher;
    launcher.copyPath = SwitchPath(path);
}

// Overwrites a request left by CopyTo: after CopyTo of one path and DeleteFile of another, only
// the delete request remains.
void TivorLauncher::DeleteFile(StringPtr path) {
    launcher.copyMode = cCopyDelete;
    launcher.copyPath = SwitchPath(path);
}

void TivorLauncher::CleanCache() { askCleanCache(); }

// Both texts are stored as given, so an empty argument clears an earlier text, unlike in
// SetExitURL, where it is ignored.
void TivorLauncher::SetCleanCachePrompt(StringPtr caption, StringPtr text) {
    launcher.cleanPromptTitle = caption;
    launcher.cleanPromptText = text;
}

bool TivorLauncher::InstallPreloadPack(StringPtr name) { return installPreloadPack(name); }

void TivorLauncher::CreateShortcut(StringPtr name) {
    // Raised before the shortcut is made and whatever comes of it, so the flag tells that a script
    // asked for a shortcut, not that one exists.
    launcher.shortcutRequested = true;
    createDesktopShortcut(name, u"");
}

void TivorLauncher::Browse(StringPtr url) { browseOutside(url); }

void TivorLauncher::SendMsg(uint32_t message, int16_t wParam, uint32_t lParam) {
    MainWindow& main = TheMainWindow();
    // A hidden main window counts as no target, which sends the message to the start frame
    // instead.
    HWND target = main.IsVisible() ? main.Handle() : nullptr;
    if (target == nullptr) {
        FrameWindow* frame = GetFrameWindow(cFrameStart);
        target = frame != nullptr ? frame->Handle() : nullptr;
    }
    // With neither window the message is dropped. SendMessage returns only after the window has
    // handled the message, so the script waits for it, and the result is discarded. The cast
    // through _word stops sign extension: a wParam of -1 arrives as 65535.
    if (target != nullptr)
        SendMessage(target, message, WPARAM(_word(wParam)), LPARAM(lParam));
}

// Every failure gives an empty string: no file name, a file that does not load, or a key that is
// not found. The script therefore cannot tell a missing key from an empty value.
String TivorLauncher::GetIniValue(StringPtr file, StringPtr section, StringPtr key) {
    TextReader reader;
    String value;
    // The name is tested first, so an empty one never reaches the file loader.
    if (file.IsEmpty() || !LoadTextFile(file, reader))
        return value;
    reader.SetSeparators(u"");
    // A fresh empty string is returned on failure, so anything the reader may have left in value
    // does not reach the script.
    if (!reader.GetIniValue(section, key, value))
        return String();
    return value;
}

void TivorLauncher::SetEnvironment(StringPtr name, StringPtr value) {
    // An empty name is ignored, but an empty value is still passed on.
    if (!name.IsEmpty())
        SetEnvironmentText(name, value);
}

String TivorLauncher::GetMACAddress() { return MacAddress(); }

// ---- pages and services ----

void TivorLauncher::AddWebWindow(int x, int y, int w, int h, StringPtr url, uint32_t mode, bool forceShow,
                                 uint32_t window) {
    // A web window needs a filled frame slot to sit in. Past this check the number is between 0
    // and 6, so the cast to int below cannot change it.
    if (Frame(window) == nullptr)
        return;
    addWebWindow(x, y, w, h, url, mode, forceShow, int(window));
}

// Adds to the list in spite of its name: a call with four addresses followed by one with two
// leaves six. Nothing here clears the list or drops repeated addresses.
void TivorLauncher::SetFrameURLs(StringPtr a, StringPtr b, StringPtr c, StringPtr d) {
    for (StringPtr url : {a, b, c, d})
        AppendNonEmpty(launcher.frameURLs, url);
}

// Works like SetFrameURLs on a separate list. Empty arguments leave no gap: a first and a third
// address with an empty second end up next to each other.
void TivorLauncher::SetQuietURLs(StringPtr a, StringPtr b, StringPtr c, StringPtr d) {
    for (StringPtr url : {a, b, c, d})
        AppendNonEmpty(launcher.quietURLs, url);
}

// An empty address is ignored, so a script can replace an earlier exit address but not clear it.
void TivorLauncher::SetExitURL(StringPtr url) {
    if (!url.IsEmpty())
        launcher.exitURL = url;
}

// As with SetExitURL, an empty name keeps the earlier one.
void TivorLauncher::SetKickFunc(StringPtr name) {
    if (!name.IsEmpty())
        launcher.kickFunc = name;
}

// Sends nothing by itself. An empty address is stored too, which clears an earlier one.
void TivorLauncher::ReportChannel(StringPtr url) { launcher.channelURL = url; }

void TivorLauncher::SetInfoServer(StringPtr urlTemplate, StringPtr parameterName, StringPtr altParameterName,
                                  StringPtr statusMember, StringPtr successValue, StringPtr signTemplate) {
    // The whole record is replaced, so a value left empty does not keep its earlier setting. The
    // strings are matched to the members by position alone; as all six have the same type, a
    // swapped pair would still compile.
    launcher.infoServer = ServerInfoSettings{String(urlTemplate),  String(parameterName), String(altParameterName),
                                             String(statusMember), String(successValue),  String(signTemplate)};
}

void TivorLauncher::Download(StringPtr url, StringPtr args, StringPtr regKey) {
    RegistryKey key;
    // Reading is all the existence test needs, and the access is chosen before the key is opened.
    key.SetAccess(cRegistryRead);
    // A key that already opens under HKEY_CURRENT_USER cancels the request and leaves any earlier
    // one as it was. With an empty regKey there is no test and the download is always noted. The
    // transfer itself does not start here.
    if (!regKey.IsEmpty() && key.Open(HKEY_CURRENT_USER, regKey))
        return;
    launcher.auxDownloadURL = url;
    launcher.auxDownloadArgs = args;
}

bool TivorLauncher::CreateTencentClient(StringPtr argument) { return createHallClient(argument); }

// Replaces all eight values together without checking them. The title background and the close
// button have setters of their own and are not reset by this call.
void TivorLauncher::SetIMParams(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t borderColour,
                                uint32_t titleColour, StringPtr titleFont, StringPtr titleSuffix) {
    launcher.imX = x;
    launcher.imY = y;
    launcher.imWidth = w;
    launcher.imHeight = h;
    launcher.imBorderColour = borderColour;
    launcher.imTitleColour = titleColour;
    launcher.imTitleFont = titleFont;
    launcher.imTitleSuffix = titleSuffix;
}

void TivorLauncher::SetIMTitleBg(StringPtr image) { launcher.imTitleBackground = image; }

void TivorLauncher::SetIMCloseButton(StringPtr normal, StringPtr hover, uint32_t closeTop, uint32_t closeRight) {
    launcher.imCloseNormal = normal;
    launcher.imCloseHover = hover;
    launcher.imCloseTop = closeTop;
    launcher.imCloseRight = closeRight;
}

// ---- frame windows ----

void TivorLauncher::NewFrameWin(uint32_t id, StringPtr caption, int x, int y, int w, int h, uint32_t style) {
    // Frame() would not do here, as it gives null both for a bad number and for a free slot, and
    // only the free slot is wanted. A filled slot is left alone: a second call with the same id
    // neither replaces nor moves the window.
    if (!IsFrameSlot(id) || GetFrameWindow(int(id)) != nullptr)
        return;
    CreateFrameWindow(int(id), caption, x, y, w, h, int(style));
}

// Also moves the window, since the position is passed on along with the size.
void TivorLauncher::Resize(int x, int y, int w, int h, uint32_t window) {
    if (Frame(window) != nullptr)
        MoveFrameWindow(int(window), x, y, w, h);
}

void TivorLauncher::SetBackground(StringPtr image, uint32_t window) {
    if (Frame(window) != nullptr)
        SetFrameBackground(image, int(window));
}

void TivorLauncher::SetupRegion(StringPtr region, uint32_t window) {
    if (Frame(window) != nullptr)
        SetFrameRegion(region, int(window));
}

// Passes 0 as the cursor and no button object, so the script gets nothing back to hold;
// AddUserButton is the variant that returns one.
void TivorLauncher::AddCloseButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover, StringPtr pressed,
                                   uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameButton(cButtonClose, int(window), x, y, w, h, normal, hover, pressed, 0, nullptr);
}

void TivorLauncher::AddMinimizeButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover, StringPtr pressed,
                                      uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameButton(cButtonMinimize, int(window), x, y, w, h, normal, hover, pressed, 0, nullptr);
}

TivorLauncherButton* TivorLauncher::AddUserButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover,
                                                  StringPtr pressed, uint32_t cursor, uint32_t window) {
    // The pointer is kept, not just tested, because the button count is read through it before and
    // after the call.
    FrameWindow* frame = Frame(window);
    if (frame == nullptr)
        return nullptr;
    TivorLauncherButton* button = new TivorLauncherButton();
    // The count shows whether the frame took the button: going from 3 to 4 means it did and the
    // button is held, while staying at 3 means it did not.
    _dword before = frame->buttons.Number();
    AddFrameButton(cButtonUser, int(window), x, y, w, h, normal, hover, pressed, int(cursor), button);
    // The frame refers to the button from now on: keep it alive while the script may drop it.
    if (frame->buttons.Number() > before)
        HoldButton(button);
    // Returned in both cases; null is given only when the window number names no filled slot.
    return button;
}

void TivorLauncher::AddLabel(uint32_t id, int x, int y, int w, int h, StringPtr text, StringPtr font, uint32_t colour,
                             uint32_t fontHeight, uint32_t align, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameLabel(int(id), x, y, w, h, text, font, colour, int(fontHeight), int(align), int(window));
}

// The script gives no starting state; the box is created with the boss key setting as it stands at
// this moment, so that setting must be in place first.
void TivorLauncher::AddCheckBox(uint32_t id, int x, int y, int w, int h, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameCheckBox(int(id), x, y, w, h, int(window), launcher.bossKeyEnabled);
}

void TivorLauncher::AddComboBox(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour,
                                uint32_t fontHeight, uint32_t colour2, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameComboBox(int(id), x, y, w, h, font, colour, int(fontHeight), colour2, int(window));
}

// The key comes from the launcher record, not from the script, and is cut to its low 16 bits.
void TivorLauncher::AddHotkeyBox(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour,
                                 uint32_t fontHeight, uint32_t colour2, uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameHotkeyBox(int(id), x, y, w, h, font, colour, int(fontHeight), colour2, int(window),
                          _word(launcher.bossKey));
}

void TivorLauncher::AddProgressBar(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour,
                                   uint32_t fontSize, uint32_t align, StringPtr fillImage, StringPtr restImage,
                                   uint32_t window) {
    if (Frame(window) != nullptr)
        AddFrameProgressBar(int(id), x, y, w, h, font, colour, int(fontSize), int(align), fillImage, restImage,
                            int(window));
}

// ---- main window ----

void TivorLauncher::SetMinSize(int w, int h) { TheMainWindow().SetMinSize(w, h); }
void TivorLauncher::SetBackgroundLogo(StringPtr image) { TheMainWindow().SetBackgroundLogo(image); }
void TivorLauncher::SetCustomTitleBarBackground(StringPtr left, StringPtr middle, StringPtr right) {
    TheMainWindow().SetTitleBarBackground(left, middle, right);
}
void TivorLauncher::SetCustomTitleBarIcon(StringPtr image) { TheMainWindow().SetTitleBarIcon(image); }
// The order is top, left, right, gap; all four are plain ints, so a mix-up would go unnoticed by
// the compiler.
void TivorLauncher::SetCustomMenuBarMargins(int top, int left, int right, int gap) {
    TheMainWindow().SetMenuBarMargins(top, left, right, gap);
}
// This and the next two each own a separate bit in the launcher's flags, so they can be switched
// in any order. The main window is not told from here.
void TivorLauncher::EnableSystemButton(bool on) { SetFlag(cFlagSystemButtons, on); }
void TivorLauncher::EnableMaxButton(bool on) { SetFlag(cFlagMaxButton, on); }
void TivorLauncher::EnableMinButton(bool on) { SetFlag(cFlagMinButton, on); }

// ---- classic menus ----

void TivorLauncher::AddGameMenu(StringPtr text, uint32_t bitmap, bool right) {
    QueueClassicMenu(cKindGame, text, u"", bitmap, right);
}
void TivorLauncher::AddRefreshMenu(StringPtr text, uint32_t bitmap, bool right) {
    QueueClassicMenu(cKindRefresh, text, u"", bitmap, right);
}
void TivorLauncher::AddClearMenu(StringPtr text, uint32_t bitmap, bool right) {
    QueueClassicMenu(cKindClean, text, u"", bitmap, right);
}
void TivorLauncher::AddShortcutMenu(StringPtr text, StringPtr name, uint32_t bitmap, bool right) {
    // The shortcut name travels in the url field of the entry, as a queued entry has no name field
    // filled by the helper.
    QueueClassicMenu(cKindShortcut, text, name, bitmap, right);
}
void TivorLauncher::AddURLMenu(uint32_t id, StringPtr text, StringPtr url, uint32_t bitmap, bool right) {
    // Script ids share the id field with the cKind constants of the other menus. Ids from 0 to
    // 1000 are taken; 1001 and up are dropped without a message.
    if (id > 1000)
        return;
    QueueClassicMenu(id, text, url, bitmap, right);
}

// ---- custom menus and system buttons ----

void TivorLauncher::AddCustomURLMenu(bool right, int16_t order, uint32_t id, StringPtr url, StringPtr normal,
                                     StringPtr hover, StringPtr pressed, StringPtr caption, uint32_t captionOffset,
                                     StringPtr blur) {
    // The script's own id stands where the other menus put a kind constant. The address and the
    // blur image are added before the item is handed over.
    TitleBarItem item = MenuItem(id, order, normal, hover, pressed, caption, captionOffset, cItemAlways);
    item.url = url;
    item.blurImage = LoadSkinImage(blur);
    TheMainWindow().AddMenu(right, item);
}

void TivorLauncher::AddCustomGameMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                      StringPtr caption, uint32_t captionOffset) {
    TheMainWindow().AddMenu(right,
                            MenuItem(cKindGame, order, normal, hover, pressed, caption, captionOffset, cItemAlways));
}

void TivorLauncher::AddCustomRefreshMenu(bool right, int16_t order, StringPtr normal, StringPtr hover,
                                         StringPtr pressed, StringPtr caption, uint32_t captionOffset, StringPtr blur) {
    TitleBarItem item = MenuItem(cKindRefresh, order, normal, hover, pressed, caption, captionOffset, cItemAlways);
    item.blurImage = LoadSkinImage(blur);
    TheMainWindow().AddMenu(right, item);
}

void TivorLauncher::AddCustomCleanMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                       StringPtr caption) {
    // This menu takes no caption offset from the script, so 0 is fixed here.
    TheMainWindow().AddMenu(right, MenuItem(cKindClean, order, normal, hover, pressed, caption, 0, cItemAlways));
}

void TivorLauncher::AddCustomBossMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                      StringPtr caption, uint32_t captionOffset, StringPtr blur) {
    TitleBarItem item = MenuItem(cKindBoss, order, normal, hover, pressed, caption, captionOffset, cItemAlways);
    item.blurImage = LoadSkinImage(blur);
    TheMainWindow().AddMenu(right, item);
}

void TivorLauncher::AddCustomUserMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                      StringPtr caption, StringPtr text1, StringPtr text2, uint32_t captionOffset,
                                      StringPtr blur) {
    // The user, drop-down and IM items start as cItemHidden, while the other custom menus use
    // cItemAlways.
    TitleBarItem item = MenuItem(cKindUser, order, normal, hover, pressed, caption, captionOffset, cItemHidden);
    item.blurImage = LoadSkinImage(blur);
    TheMainWindow().AddMenu(right, item);
    // The texts go to the launcher record, not into the item, so there is one pair for the whole
    // launcher: adding a second user menu replaces the texts of the first.
    launcher.userMenuText1 = text1;
    launcher.userMenuText2 = text2;
}

void TivorLauncher::AddCustomDropDownMenu(bool right, int16_t order, StringPtr normal, StringPtr hover,
                                          StringPtr pressed, StringPtr text1, StringPtr text2, StringPtr text3) {
    // Has neither caption nor caption offset; its three texts are stored in the launcher record
    // below.
    TheMainWindow().AddMenu(right, MenuItem(cKindDropDown, order, normal, hover, pressed, u"", 0, cItemHidden));
    launcher.dropDownText1 = text1;
    launcher.dropDownText2 = text2;
    launcher.dropDownText3 = text3;
}

void TivorLauncher::AddCustomIMMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                    StringPtr caption, StringPtr text1, StringPtr text2, uint32_t captionOffset,
                                    StringPtr blur, StringPtr blurHover) {
    // The one menu that fills both the blur image and the blur hover image.
    TitleBarItem item = MenuItem(cKindIM, order, normal, hover, pressed, caption, captionOffset, cItemHidden);
    item.blurImage = LoadSkinImage(blur);
    item.blurHoverImage = LoadSkinImage(blurHover);
    TheMainWindow().AddMenu(right, item);
    // As with the user menu, a single pair of texts is kept, and the last call decides it.
    launcher.imMenuText1 = text1;
    launcher.imMenuText2 = text2;
}

void TivorLauncher::AddCustomCloseButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                         StringPtr tip) {
    // System buttons pass the same wrapped 16-bit order as menu items, but their image names go on
    // unloaded, and the visibility is chosen here rather than by the script.
    TheMainWindow().AddSystemButton(cKindClose, _word(order), cItemAlways, normal, hover, pressed, tip);
}
void TivorLauncher::AddCustomMaxButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                       StringPtr tip) {
    // Registered with cItemUnlessMaximised, the counterpart of cItemWhenMaximised on the restore
    // button below, so a script needs both calls to cover both window states.
    TheMainWindow().AddSystemButton(cKindMaximise, _word(order), cItemUnlessMaximised, normal, hover, pressed, tip);
}
void TivorLauncher::AddCustomRestoreButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                           StringPtr tip) {
    TheMainWindow().AddSystemButton(cKindRestore, _word(order), cItemWhenMaximised, normal, hover, pressed, tip);
}
void TivorLauncher::AddCustomMinButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                       StringPtr tip) {
    TheMainWindow().AddSystemButton(cKindMinimise, _word(order), cItemAlways, normal, hover, pressed, tip);
}
void TivorLauncher::AddCustomTrayButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                                        StringPtr tip) {
    TheMainWindow().AddSystemButton(cKindTray, _word(order), cItemAlways, normal, hover, pressed, tip);
}

} // namespace Tivor
