// `_launcher`: the script object through which launcher.lua configures the launcher. It owns no
// data; every member reads or writes the launcher record, the frame windows or the main window.
#pragma once

#include "Common/String.h"
#include "Script/IScriptManager.h"
#include "Script/ScriptObject.h"

#include <string>
#include <vector>

namespace Tivor {

// A forward declaration is enough, since only a pointer to the button appears in this header.
class TivorLauncherButton;

// As the state is shared, two objects of this class would show the same values, and a property can
// change between two reads without its setter being called. A method added here is not visible to
// scripts until it is also listed and described in the registration tables. Text arguments come in
// as StringPtr and results go out as String.
class TivorLauncher : public ScriptObject {
public:
    // Bound to "_Launcher" through the process-wide script manager.
    TivorLauncher();

    // Properties.
    String GetExeName() const;
    String GetCmd() const;
    int GetScreenWidth() const;
    int GetScreenHeight() const;
    // Useful for measuring the time between two calls; the value is not a time of day.
    double GetTick() const;
    String GetAppName() const;
    // Stored in the launcher record, separately from the title, so setting one does not change the
    // other.
    void SetAppName(StringPtr value);
    String GetTitle() const;
    void SetTitle(StringPtr value);
    String GetTitleFont() const;
    // Title font, title colour and border settings are written to the main window object itself,
    // not to the launcher record as the title text is.
    void SetTitleFont(StringPtr value);
    uint32_t GetTitleColor() const;
    void SetTitleColor(uint32_t value);
    int GetBorderWidth() const;
    void SetBorderWidth(int value);
    int GetBorderColor() const;
    void SetBorderColor(int value);
    bool GetResizable() const;
    void SetResizable(bool value);
    int GetWidth() const;
    // Width and height are only noted in the launcher record, without a range check; an open
    // window is not resized by this call.
    void SetWidth(int value);
    int GetHeight() const;
    void SetHeight(int value);
    bool GetMaximAtStart() const;
    // One bit of the launcher's window flags, independent of SetResizable.
    void SetMaximAtStart(bool value);
    bool GetUseCurrentPath() const;
    void SetUseCurrentPath(bool value);
    int GetAppSize() const;
    void SetAppSize(int value);
    int GetAppTimeout() const;
    void SetAppTimeout(int value);
    // Whole megabytes in both directions; setting 0 or a negative number reads back as 1.
    int GetDownloadLimit() const;
    void SetDownloadLimit(int value);
    bool GetAppAutoStart() const;
    void SetAppAutoStart(bool value);
    String GetPassArgs() const;
    void SetPassArgs(StringPtr value);
    String GetUpdateKey() const;
    // Kept exactly as given, an empty key included.
    void SetUpdateKey(StringPtr value);

    // Run control, game and loader.
    void Abort();
    // Returns at once, with the page only noted for later.
    void StartGame(StringPtr url);
    void SetLoader(StringPtr name, bool force);
    // The signature is fixed at nine extra arguments, and all nine are passed on, filled or empty.
    void StartLoader(StringPtr name, StringPtr a1, StringPtr a2, StringPtr a3, StringPtr a4, StringPtr a5,
                     StringPtr a6, StringPtr a7, StringPtr a8, StringPtr a9);
    void SetupPlugin(StringPtr url, StringPtr digest);
    // Stores the two addresses together and fetches neither.
    void CheckMC(StringPtr programUrl, StringPtr digestUrl);
    // CopyTo and DeleteFile share one pending request, so a script should use only one of them in
    // a run: the later call silently replaces the earlier.
    void CopyTo(StringPtr path);
    void DeleteFile(StringPtr path);
    void CleanCache();
    void SetCleanCachePrompt(StringPtr caption, StringPtr text);
    bool InstallPreloadPack(StringPtr name);
    void CreateShortcut(StringPtr name);
    void Browse(StringPtr url);
    // Goes to the main window if it is visible, otherwise to the start frame, and does nothing if
    // neither exists. The call blocks until the window has handled the message.
    void SendMsg(uint32_t message, int16_t wParam, uint32_t lParam);
    // Gives an empty string when the file, section or key cannot be read, so scripts should treat
    // empty as not set.
    String GetIniValue(StringPtr file, StringPtr section, StringPtr key);
    // Does nothing for an empty name.
    void SetEnvironment(StringPtr name, StringPtr value);
    String GetMACAddress();

    // Pages and services.
    void AddWebWindow(int x, int y, int w, int h, StringPtr url, uint32_t mode, bool forceShow, uint32_t window);
    // Takes up to four addresses in a call; further calls add more, in order.
    void SetFrameURLs(StringPtr a, StringPtr b, StringPtr c, StringPtr d);
    void SetQuietURLs(StringPtr a, StringPtr b, StringPtr c, StringPtr d);
    void SetExitURL(StringPtr url);
    // Empty names are ignored, so the function can be replaced but not removed.
    void SetKickFunc(StringPtr name);
    void ReportChannel(StringPtr url);
    // Every call replaces all six settings, so pass the full set each time.
    void SetInfoServer(StringPtr urlTemplate, StringPtr parameterName, StringPtr altParameterName,
                       StringPtr statusMember, StringPtr successValue, StringPtr signTemplate);
    // regKey is a path below HKEY_CURRENT_USER; if that key exists the request is skipped. Pass an
    // empty regKey to ask for the download without a condition. One request is kept, and a later
    // one replaces it.
    void Download(StringPtr url, StringPtr args, StringPtr regKey);
    bool CreateTencentClient(StringPtr argument);
    // Position and size are unsigned, so a negative coordinate cannot be expressed.
    void SetIMParams(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t borderColour, uint32_t titleColour,
                     StringPtr titleFont, StringPtr titleSuffix);
    void SetIMTitleBg(StringPtr image);
    void SetIMCloseButton(StringPtr normal, StringPtr hover, uint32_t closeTop, uint32_t closeRight);

    // Frame windows.
    void NewFrameWin(uint32_t id, StringPtr caption, int x, int y, int w, int h, uint32_t style);
    // As in the methods below, window must name a slot from 0 to 6 that is already filled;
    // otherwise the call is ignored without an error.
    void Resize(int x, int y, int w, int h, uint32_t window);
    void SetBackground(StringPtr image, uint32_t window);
    void SetupRegion(StringPtr region, uint32_t window);
    void AddCloseButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover, StringPtr pressed,
                        uint32_t window);
    void AddMinimizeButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover, StringPtr pressed,
                           uint32_t window);
    // Gives null when the window does not exist, so a script must test the result before using the
    // button.
    TivorLauncherButton* AddUserButton(int x, int y, int w, int h, StringPtr normal, StringPtr hover,
                                       StringPtr pressed, uint32_t cursor, uint32_t window);
    // id belongs to the control and window to the frame it sits in; both are uint32_t, so swapping
    // them still compiles.
    void AddLabel(uint32_t id, int x, int y, int w, int h, StringPtr text, StringPtr font, uint32_t colour,
                  uint32_t fontHeight, uint32_t align, uint32_t window);
    void AddCheckBox(uint32_t id, int x, int y, int w, int h, uint32_t window);
    void AddComboBox(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour, uint32_t fontHeight,
                     uint32_t colour2, uint32_t window);
    // Shows the boss key held in the launcher record when the box is added, so the script passes
    // no key.
    void AddHotkeyBox(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour, uint32_t fontHeight,
                      uint32_t colour2, uint32_t window);
    void AddProgressBar(uint32_t id, int x, int y, int w, int h, StringPtr font, uint32_t colour, uint32_t fontSize,
                        uint32_t align, StringPtr fillImage, StringPtr restImage, uint32_t window);

    // Main window.
    void SetMinSize(int w, int h);
    void SetBackgroundLogo(StringPtr image);
    void SetCustomTitleBarBackground(StringPtr left, StringPtr middle, StringPtr right);
    void SetCustomTitleBarIcon(StringPtr image);
    void SetCustomMenuBarMargins(int top, int left, int right, int gap);
    // The three switches only change flag bits in the launcher record.
    void EnableSystemButton(bool on);
    void EnableMaxButton(bool on);
    void EnableMinButton(bool on);

    // Classic menus (queued until the main window exists).
    void AddGameMenu(StringPtr text, uint32_t bitmap, bool right);
    void AddRefreshMenu(StringPtr text, uint32_t bitmap, bool right);
    void AddClearMenu(StringPtr text, uint32_t bitmap, bool right);
    // text is the caption shown in the menu; name is what the shortcut entry carries.
    void AddShortcutMenu(StringPtr text, StringPtr name, uint32_t bitmap, bool right);
    // id must be at most 1000, or the entry is not added.
    void AddURLMenu(uint32_t id, StringPtr text, StringPtr url, uint32_t bitmap, bool right);

    // Custom menus and system buttons.
    void AddCustomURLMenu(bool right, int16_t order, uint32_t id, StringPtr url, StringPtr normal, StringPtr hover,
                          StringPtr pressed, StringPtr caption, uint32_t captionOffset, StringPtr blur);
    void AddCustomGameMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                           StringPtr caption, uint32_t captionOffset);
    void AddCustomRefreshMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                              StringPtr caption, uint32_t captionOffset, StringPtr blur);
    void AddCustomCleanMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                            StringPtr caption);
    void AddCustomBossMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                           StringPtr caption, uint32_t captionOffset, StringPtr blur);
    // The item is added hidden, and its two texts are shared by all user menus, as are the texts
    // of the drop-down and IM menus below by theirs.
    void AddCustomUserMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                           StringPtr caption, StringPtr text1, StringPtr text2, uint32_t captionOffset, StringPtr blur);
    void AddCustomDropDownMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                               StringPtr text1, StringPtr text2, StringPtr text3);
    void AddCustomIMMenu(bool right, int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed,
                         StringPtr caption, StringPtr text1, StringPtr text2, uint32_t captionOffset, StringPtr blur,
                         StringPtr blurHover);
    void AddCustomCloseButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip);
    // Covers only the window that is not maximised; add the restore button as well for the
    // maximised state.
    void AddCustomMaxButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip);
    void AddCustomRestoreButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip);
    void AddCustomMinButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip);
    void AddCustomTrayButton(int16_t order, StringPtr normal, StringPtr hover, StringPtr pressed, StringPtr tip);
};

// Registers "_Launcher" with every member, "_LauncherButton", the global object `_launcher` and
// the global functions `_info` and `print`.
bool RegisterLauncherScript(IScriptManager* manager);

// What scripts see, in Markdown: every member of "_Launcher" and "_LauncherButton" and the global
// functions, from the tables that register them.
std::string LauncherScriptReference();
// Members whose description is missing or does not name their arguments; empty when all are fine.
std::vector<std::string> LauncherScriptReferenceProblems();

} // namespace Tivor
