// The `_launcher` object and `_LauncherButton` as launcher.lua sees them: argument rules,
// properties, window building, user buttons, menus, and scripts that go wrong.
#include "launcher/app/Dispatch.h"
#include "launcher/windows/MainWindow.h"
#include "launcher/app/Stages.h"
#include "launcher/script/LauncherButton.h"
#include "launcher/windows/FrameWindow.h"
#include "unit/launcher/LauncherTestSupport.h"
#include "unit/window/SkinPictures.h"

using namespace Tivor;
using namespace TivorTest;

namespace {

// Starts the launcher in-process on a script given as text and gives the tests a fixed set of
// pictures. Names such as "missing.png" and "no-such.png" are left out of the set, so tests can
// use them for absent resources.
class LauncherScript : public InProcessLauncher {
protected:
    // Once per process: derived suites run this again, and a table is registered only once.
    static void SetUpTestSuite() {
        static bool registered = false;
        if (registered)
            return;
        registered = true;
        // Static, so the table outlives this function and stays valid for the suites that run
        // later in the process.
        static PictureResources pictures;
        for (const char* name : {"t-normal.png", "t-hover.png", "t-pressed.png", "t-left.png", "t-middle.png",
                                 "t-right.png", "t-back.png"})
            pictures.Add(std::u16string(Utf8ToString(name).Str()), SolidPng(8, 8, 0xFF406080));
        pictures.Add(u"t-empty.png", {}); // present, with no bytes
        pictures.Register();
    }
};

// Three parallel lists: the same index in each belongs to the same message, so they are cleared
// together.
std::vector<WPARAM> gWParams;
std::vector<LPARAM> gLParams;
std::vector<_dword> gMessages;
// Records only messages from WM_USER (1024) upwards, which keeps ordinary window messages out of
// the counts.
LRESULT RecordingFilter(const FrameMessage& m) {
    if (m.message >= WM_USER) {
        gMessages.push_back(m.message);
        gWParams.push_back(m.wParam);
        gLParams.push_back(m.lParam);
    }
    return 0;
}

} // namespace

TEST_F(LauncherScript, PropertyDefaultsAndConversions) {
    // 305419896 is 0x12345678; only the low 24 bits are kept, 0x345678, which reads back as
    // 3430008.
    ASSERT_EQ(Start("_launcher.borderColor = 305419896\n"), StartupResult::Run);
    EXPECT_EQ(Number("return _launcher.borderColor"), 3430008.0);
    EXPECT_EQ(TheMainWindow().borderColour, 0x345678u);
    EXPECT_EQ(Number("return _launcher.width"), 1200.0);
    EXPECT_EQ(Number("return _launcher.height"), 900.0);
    EXPECT_EQ(Number("return _launcher.appSize"), 900.0);
    EXPECT_EQ(Number("return _launcher.appTimeout"), 3000.0);
    EXPECT_EQ(Number("return _launcher.typeid"), 29.0);
    EXPECT_EQ(Text("return _launcher.typestr"), "_Launcher");
    EXPECT_EQ(Text("return _LauncherButton.typestr"), "_LauncherButton");
    // The default flags, from which the sums further down start.
    EXPECT_EQ(launcher.windowFlags, 0x71u);
    // resizable is stored inverted.
    EXPECT_TRUE(Eval("return _launcher.resizable").GetBool());
    Eval("_launcher.resizable = false");
    // Bit 0x80 set means not resizable, hence the opposite value when the property is read.
    EXPECT_EQ(launcher.windowFlags & 0x80u, 0x80u);
    EXPECT_FALSE(Eval("return _launcher.resizable").GetBool());
    Eval("_launcher.maximAtStart = true _launcher:enableMaxButton(false)");
    // Bit 0x80 is still set from the step before. The two statements together drop 0x20 and add
    // 0x100, so 0x71 becomes 0x1D1.
    EXPECT_EQ(launcher.windowFlags, 0x71u - 0x20u + 0x80u + 0x100u);
    // Numbers in strings convert; anything else reads as 0.
    Eval("_launcher.width = '640' _launcher.height = {}");
    // The string '640' converts to 640, while the table given for the height reads as 0.
    EXPECT_EQ(launcher.width, 640);
    EXPECT_EQ(launcher.height, 0);
    EXPECT_EQ(Number("return _launcher.screenWidth"), 1920.0);
    EXPECT_GT(Number("return _launcher.tick"), 0.0);
}

// copyTo and deleteFile share copyPath and differ in copyMode, 1 or 2, so the later call replaces
// the earlier one.
TEST_F(LauncherScript, CopyToAndDeleteFileTrimBlanksOnly) {
    Start("_launcher:copyTo('  /tmp/a b ')\n");
    EXPECT_EQ(launcher.copyMode, 1);
    EXPECT_EQ(StringToUtf8(launcher.copyPath), "/tmp/a b");
    Eval("_launcher:deleteFile('\\t/tmp/c ')");
    EXPECT_EQ(launcher.copyMode, 2);
    // The tab in front stays and the space behind goes: only spaces are trimmed, and the one
    // inside "/tmp/a b" above was kept as well.
    EXPECT_EQ(StringToUtf8(launcher.copyPath), "\t/tmp/c");
}

// A dot call passes no object, so in startGame('x') the text stands where the object belongs. Such
// calls are ignored without raising an error: the title set after them still arrives.
TEST_F(LauncherScript, DotCallDoesNothingColonCallAborts) {
    EXPECT_EQ(Start("_launcher.abort()\n_launcher.startGame('x')\n_launcher.title = 'T'\n"), StartupResult::Run);
    EXPECT_FALSE(launcher.abortRequested);
    EXPECT_TRUE(launcher.gameURL.IsEmpty());
    EXPECT_EQ(StringToUtf8(launcher.title), "T");
}

TEST_F(LauncherScript, AbortEndsStartUpWithoutShowingAnything) {
    // After an ordinary start frame 0 and the script manager exist; after an abort neither may be
    // left behind.
    EXPECT_EQ(Start("_launcher:abort()\n_launcher:newFrameWin(6, 'c', 0, 0, 10, 10, 1)\n"), StartupResult::Aborted);
    EXPECT_EQ(GetFrameWindow(0), nullptr);
    EXPECT_EQ(GetScriptManager(), nullptr);
    // The data folder was never chosen.
    EXPECT_TRUE(fs::is_empty(mBox.home / ".local/share"));
}

TEST_F(LauncherScript, SendMsgCutsWParamToSixteenBits) {
    Start("");
    // Replaced only after Start, so that the recorder sees the message sent by the script below.
    frameMessageFilter = RecordingFilter;
    gMessages.clear();
    gWParams.clear();
    gLParams.clear();
    Eval("_launcher:sendMsg(1126, 74565, 4294967295)");
    // Put back before the first ASSERT, which returns from the test when it fails and would leave
    // the recorder installed for later tests.
    frameMessageFilter = launcherFrameFilter;
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], 1126u);
    // 74565 is 0x12345; its low 16 bits are 0x2345, or 9029.
    EXPECT_EQ(gWParams[0], WPARAM(9029));
    // Only the low 32 bits are compared, because LPARAM can be wider than the value sent.
    EXPECT_EQ(_dword(gLParams[0]), 0xFFFFFFFFu);
}

TEST_F(LauncherScript, CommandLineIsCutTo1023Characters) {
    std::string line(1500, 'q');
    Start("", line);
    EXPECT_EQ(launcher.cmd.Length(), 1023u);
    // Lua's # counts bytes, which equals the character count here because the line is plain ASCII.
    EXPECT_EQ(Number("return #_launcher.cmd"), 1023.0);
    EXPECT_EQ(StringToUtf8(launcher.exeName), fs::path(StringToUtf8(LauncherProgramPath())).filename().string());
}

TEST_F(LauncherScript, UserButtonsOnMissingWindowsAreNil) {
    // The last argument picks the frame window. Windows 7 and 3 do not exist, so those calls
    // return nil; without the argument the button goes to frame 0.
    Start("r7 = _launcher:addUserButton(0, 0, 5, 5, 't-normal.png', '', '', 1, 7)\n"
          "r3 = _launcher:addUserButton(0, 0, 5, 5, 't-normal.png', '', '', 1, 3)\n"
          "r0 = _launcher:addUserButton(0, 0, 5, 5, 't-normal.png', '', '', 1)\n");
    EXPECT_EQ(Text("return type(r7)"), "nil");
    EXPECT_EQ(Text("return type(r3)"), "nil");
    EXPECT_EQ(Text("return type(r0)"), "table");
    EXPECT_EQ(Number("return r0.typeid"), 30.0);
    ASSERT_NE(GetFrameWindow(0), nullptr);
    EXPECT_EQ(GetFrameWindow(0)->buttons.Number(), 1u);
}

TEST_F(LauncherScript, OnClickSemanticsAndLifetime) {
    // The eighth argument is the cursor and the ninth the frame window. The first button is held
    // only by a local that ends with the script. The last assignment to other.onClick, a string,
    // takes away the handler set before it.
    Start("clicks = 0\n"
          "local b = _launcher:addUserButton(1, 2, 30, 20, 't-normal.png', 't-hover.png', 't-pressed.png', 1, 0)\n"
          "b.onClick = function() clicks = clicks + 1 end\n"
          "readBack = b.onClick\n"
          "other = _launcher:addUserButton(40, 2, 30, 20, 't-normal.png', '', '', 0, 0)\n"
          "other.onClick = function() clicks = clicks + 100 end\n"
          "other.onClick = 'not a function'\n");
    FrameWindow* frame = GetFrameWindow(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->buttons.Number(), 2u);
    EXPECT_EQ(Number("return readBack"), 0.0);
    // The script dropped its only reference to the first button: the frame keeps it alive.
    Eval("collectgarbage() collectgarbage()");
    EXPECT_EQ(frame->buttons[0].cursor, 1);
    // The clicks go straight to the handler function, without mouse messages.
    OnFrameButtonClicked(cButtonUser, frame->buttons[0].userButton, frame);
    OnFrameButtonClicked(cButtonUser, frame->buttons[1].userButton, frame);
    // Only the first button counted. Had the second kept its function, the sum would be 101.
    EXPECT_EQ(Number("return clicks"), 1.0);
    // An error inside a handler is reported and the launcher goes on.
    Eval("other.onClick = function() error('boom') end");
    OnFrameButtonClicked(cButtonUser, frame->buttons[1].userButton, frame);
    // The error text reaches the log, and the test can go on using the same script state.
    EXPECT_TRUE(HasLine("boom"));
    // A button made through the class table is unattached and harmless.
    EXPECT_EQ(Text("local n = _LauncherButton.new() n.onClick = function() end return type(n)"), "table");
}

TEST_F(LauncherScript, FrameWindowsByIdAndHostileArguments) {
    // The first call for id 3 makes the window and the second must not replace it. Ids 7 and -1
    // make none. The id 4294967303 is 2^32 + 7, which is still no valid window when cut to 32
    // bits.
    Start("_launcher:newFrameWin(3, 'msg', 0, 0, 200, 100, 1)\n"
          "_launcher:newFrameWin(3, 'again', 0, 0, 50, 50, 1)\n"
          "_launcher:newFrameWin(7, 'seven', 0, 0, 50, 50, 1)\n"
          "_launcher:newFrameWin(-1, 'minus', 0, 0, 50, 50, 1)\n"
          "_launcher:addLabel(0, 1, 2, 100, 20, 'caption', '', 0xFFFFFF, 12, 1, 3)\n"
          "_launcher:addLabel(1, 1, 30, 100, 20, 'text', '', 0xFFFFFF, 12, 0, 3)\n"
          "_launcher:addLabel(9, 1, 2, 3, 4, 'x', '', 0, 0, 0, 4294967303)\n"
          "_launcher:resize('a', {}, nil, true, 3)\n"
          "_launcher:setBackground('no-such.png', 3)\n"
          "_launcher:addProgressBar(0, 1, 1, 50, 5, '', 0, 0, 0, 'nothing', 'nothing', 99)\n");
    FrameWindow* frame = GetFrameWindow(3);
    ASSERT_NE(frame, nullptr);
    // Only the labels aimed at window 3 are in it; the one with the huge window id did not land
    // here.
    EXPECT_EQ(frame->labels.Number(), 2u);
    EXPECT_EQ(frame->background, nullptr);
    // Still the text of the first call, so the repeated id changed nothing.
    EXPECT_EQ(GetWindowText(frame->Handle()), String(u"msg"));
    // Ids 0 and 3 are left out of the list: frame 0 is made by the start itself and 3 by the
    // script.
    for (int id : {1, 2, 4, 5, 6})
        EXPECT_EQ(GetFrameWindow(id), nullptr) << id;
}

TEST_F(LauncherScript, ClassicMenusQueueAndReplayInOrder) {
    // Menus added before the main window exists wait in launcher.classicMenus; createMainWindow
    // turns them into commands and empties the queue.
    Start("_launcher:addGameMenu('game', 0, false)\n"
          "_launcher:addURLMenu(1001, 'refused', 'http://x', 0, false)\n"
          "_launcher:addURLMenu(7, 'site', 'http://site', 0, true)\n"
          "_launcher:addShortcutMenu('link', 'Name', 0, false)\n"
          "_launcher:addRefreshMenu('refresh')\n"
          "_launcher:addClearMenu('clean', 0, false)\n");
    // Six calls but five entries: a URL menu may not take 1001, the id that the refresh menu gets
    // below.
    ASSERT_EQ(launcher.classicMenus.Number(), 5u);
    ASSERT_TRUE(createMainWindow());
    EXPECT_EQ(launcher.classicMenus.Number(), 0u);
    const Array<ClassicCommand>& commands = TheMainWindow().commands;
    ASSERT_EQ(commands.Number(), 5u);
    // The order is that of the calls, not of the ids. The URL menu keeps its own id, 7; the others
    // get fixed ones.
    const _dword ids[] = {1000, 7, 1002, 1001, 1003};
    for (_dword i = 0; i < 5; ++i)
        EXPECT_EQ(commands[i].id, ids[i]) << i;
    EXPECT_EQ(StringToUtf8(commands[1].url), "http://site");
    // The shortcut menu has no address, so its url field carries the shortcut's name.
    EXPECT_EQ(StringToUtf8(commands[2].url), "Name");
    // A second creation only reports success.
    EXPECT_TRUE(createMainWindow());
    // Still five: the second call must not add the commands again.
    EXPECT_EQ(TheMainWindow().commands.Number(), 5u);
}

TEST_F(LauncherScript, CustomMenusAndSystemButtonsBeforeTheMainWindowExists) {
    // The calls are out of order on purpose of the check: the first number of a system button is
    // its place, and the lists below are sorted by place. For menus, true as the first argument
    // means the right side and false the left.
    Start("_launcher:addCustomTrayButton(4, 't-normal.png', 't-hover.png', 't-pressed.png')\n"
          "_launcher:addCustomMinButton(3, 't-normal.png', 't-hover.png', 'missing.png')\n"
          "_launcher:addCustomMaxButton(2, 't-normal.png', 't-hover.png', 't-pressed.png')\n"
          "_launcher:addCustomRestoreButton(2, 't-normal.png', 't-hover.png', 't-pressed.png')\n"
          "_launcher:addCustomCloseButton(1, 't-normal.png', 't-hover.png', 't-pressed.png')\n"
          "_launcher:addCustomRefreshMenu(true, 6, 't-normal.png', 't-hover.png', 't-normal.png', '刷新', 2, 't-back.png')\n"
          "_launcher:addCustomURLMenu(true, 3, 0, 'http://web', 't-normal.png', 't-hover.png', 't-normal.png', '官网', 2, 't-back.png')\n"
          "_launcher:addCustomIMMenu(false, 65537, 't-normal.png', '', '', 'im', 'a', 'b', 1, 't-back.png', 't-back.png')\n"
          "_launcher:addCustomDropDownMenu(false, 2, 't-normal.png', '', '', 'cur', 'names', 'addrs')\n"
          "_launcher:setCustomTitleBarBackground('t-left.png', 'missing.png', 't-right.png')\n");
    MainWindow& main = TheMainWindow();
    EXPECT_FALSE(main.Exists());
    ASSERT_EQ(main.systemButtons.Number(), 4u); // the minimise button lacks an image
    // The close button, added last but with place 1, comes first; the tray button, added first
    // with place 4, comes last.
    EXPECT_EQ(main.systemButtons[0].kind, 1007u);
    EXPECT_EQ(main.systemButtons[1].order, 2);
    EXPECT_EQ(main.systemButtons[2].order, 2);
    // Maximise and restore share place 2, and which of them comes first is left open, so the test
    // adds up their visibility values instead of checking each.
    EXPECT_EQ(main.systemButtons[1].visibility + main.systemButtons[2].visibility, 254 + 253);
    EXPECT_EQ(main.systemButtons[3].kind, 1011u);
    EXPECT_EQ(main.systemButtons[3].order, 4);
    EXPECT_TRUE(main.systemButtons[3].caption.IsEmpty());
    ASSERT_EQ(main.rightItems.Number(), 2u);
    // The URL menu (3) stands before the refresh menu (6), although it was added after it.
    EXPECT_EQ(main.rightItems[0].order, 3);
    EXPECT_EQ(StringToUtf8(main.rightItems[0].url), "http://web");
    EXPECT_EQ(main.rightItems[1].kind, 1001u);
    EXPECT_NE(main.rightItems[1].blurImage, nullptr);
    ASSERT_EQ(main.leftItems.Number(), 2u);
    // 65537 is 0x10001, so the low 16 bits give 1.
    EXPECT_EQ(main.leftItems[0].order, 1); // 65537 cut to 16 bits
    EXPECT_EQ(main.leftItems[0].visibility, 0);
    EXPECT_NE(main.leftItems[0].blurHoverImage, nullptr);
    EXPECT_EQ(main.leftItems[1].kind, 1014u);
    EXPECT_TRUE(main.leftItems[1].caption.IsEmpty());
    // The texts after the pictures are stored in the launcher object, not in the menu item:
    // "addrs" is the third of the drop-down menu's, "b" the last of the IM menu's.
    EXPECT_EQ(StringToUtf8(launcher.dropDownText3), "addrs");
    EXPECT_EQ(StringToUtf8(launcher.imMenuText2), "b");
    // Two of three title images: unchanged.
    EXPECT_EQ(main.titleLeft, nullptr);
    // The title pictures are taken all together or not at all; with the third one present they are
    // set and the window counts as custom.
    Eval("_launcher:setCustomTitleBarBackground('t-left.png', 't-middle.png', 't-right.png')");
    EXPECT_NE(main.titleLeft, nullptr);
    EXPECT_TRUE(main.IsCustom());
}

TEST_F(LauncherScript, ListsAndStringsThatNeedText) {
    Start("_launcher:setFrameURLs('a', '', 'c')\n"
          "_launcher:setQuietURLs('', '', '', 'q')\n"
          "_launcher:setExitURL('') _launcher:setKickFunc('')\n"
          "_launcher:setExitURL('http://exit') _launcher:setKickFunc('back_login')\n"
          "_launcher:setExitURL('')\n"
          "ini = _launcher:getIniValue('no-such.ini', 's', 'k')\n"
          "print('joined', 2, nil, false)\n"
          "_info()\n");
    EXPECT_EQ(launcher.frameURLs.Number(), 2u);
    ASSERT_EQ(launcher.quietURLs.Number(), 1u);
    EXPECT_EQ(StringToUtf8(launcher.quietURLs[0]), "q");
    EXPECT_EQ(StringToUtf8(launcher.exitURL), "http://exit");
    EXPECT_EQ(StringToUtf8(launcher.kickFunc), "back_login");
    // A file that does not exist gives an empty string, not nil or an error.
    EXPECT_EQ(Text("return ini"), "");
    // print joins its arguments with ", " and spells out nil and false.
    EXPECT_TRUE(HasLine("joined, 2, nil, false"));
}

TEST_F(LauncherScript, GetIniValueReadsSectionsWithoutCase) {
    // The key also exists in [Other], so a search that ignored sections would return "no".
    WriteText(mBox.run / "game.ini", "; comment\r\n[Other]\r\nkey=no\r\n[Main]\r\nKey == \"v 1\" \r\n");
    Start("ini = _launcher:getIniValue('game.ini', 'main', 'KEY')\n");
    // The second "=" and the blanks around the value are dropped, while the quotes stay part of
    // it.
    EXPECT_EQ(Text("return ini"), "\"v 1\"");
}

// Scripts that go wrong: what was set before the error stays, the rest defaults, nothing crashes.
struct BrokenScript {
    // Used as the test's suffix, so it must be unique and alphanumeric.
    const char* name;
    const char* script;
    const char* title; // expected title afterwards
};

// Inherits the set-up of LauncherScript, including its suite set-up, which therefore runs a second
// time.
class LauncherBrokenScript : public LauncherScript, public ::testing::WithParamInterface<BrokenScript> {};

TEST_P(LauncherBrokenScript, SettingsBeforeTheErrorStay) {
    // A failing script does not fail the start: the result is still Run.
    EXPECT_EQ(Start(GetParam().script), StartupResult::Run);
    EXPECT_EQ(StringToUtf8(launcher.title), GetParam().title);
    // No case changes the width: in RuntimeErrorHalfWay the assignment of 5 comes after the error
    // and is never reached, and in WrongTypes width is called like a function instead of being
    // set.
    EXPECT_EQ(launcher.width, 1200);
    EXPECT_NE(GetFrameWindow(0), nullptr);
}

// With a syntax error nothing runs at all, so that title stays empty. Assigning nil to the title
// stores the text "nil". In DeepRecursion the "+ 1" prevents a tail call, so the stack really
// grows until Lua raises an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherBrokenScript,
    ::testing::Values(
        BrokenScript{"SyntaxError", "_launcher.title = 'x' +* (", ""},
        BrokenScript{"RuntimeErrorHalfWay", "_launcher.title = 'kept'\nerror('half way')\n_launcher.width = 5\n", "kept"},
        BrokenScript{"WrongTypes",
                     "_launcher.title = nil\n_launcher:newFrameWin({}, {}, 'x', nil, print, _launcher, -1)\n"
                     "_launcher:addUserButton(_launcher, _launcher, nil)\n_launcher:sendMsg('a', {}, {})\n"
                     "_launcher:copyTo(nil)\n_launcher:deleteFile()\n_launcher:width(3)\n",
                     "nil"},
        BrokenScript{"HugeStrings",
                     "local s = string.rep('x', 4000000)\n_launcher.title = s\n_launcher:setExitURL(s)\n"
                     "_launcher:addLabel(0, 0, 0, 10, 10, s, s, 0, 0, 0, 0)\nprint(s)\n_launcher.title = 'after'\n",
                     "after"},
        BrokenScript{"AbsurdSizes",
                     "_launcher:newFrameWin(2, 'big', -2147483648, 2147483647, 2147483647, -5, 4294967295)\n"
                     "_launcher:resize(0, 0, 1e12, -1e12)\n_launcher:addLabel(0, 0, 0, 1e9, 1e9, 't', '', 0, 1e9, 9, 0)\n"
                     "_launcher:addProgressBar(0, 0, 0, -50, 1e9, '', 0, 0, 0, '', '', 0)\n_launcher.title = 'sized'\n",
                     "sized"},
        BrokenScript{"DeepRecursion", "_launcher.title = 'deep'\nlocal function f() return f() + 1 end\nf()\n", "deep"}),
    [](const ::testing::TestParamInfo<BrokenScript>& info) { return info.param.name; });

TEST_F(LauncherScript, NoScriptStartsWithDefaults) {
    ResetLauncher();
    Tivor::StartupResult result = StartLauncher("");
    // StartLauncher is called directly here, so the test sets the fixture's flag itself.
    mStarted = true;
    EXPECT_EQ(result, StartupResult::Run);
    EXPECT_EQ(launcher.mcType, 0);
    EXPECT_TRUE(launcher.gameURL.IsEmpty());
    EXPECT_NE(GetFrameWindow(0), nullptr);
}

TEST_F(LauncherScript, TitleBarIconFromAnImageNoneFromAnEmptyResource) {
    ASSERT_EQ(Start("_launcher:setCustomTitleBarIcon('t-normal.png')\n"), StartupResult::Run);
    // The pointer is kept so that the next step can tell an untouched icon from one that was
    // loaded again.
    Image* icon = TheMainWindow().titleIcon;
    ASSERT_NE(icon, nullptr);
    // A missing resource leaves the icon as it is.
    Eval("_launcher:setCustomTitleBarIcon('missing.png')");
    EXPECT_EQ(TheMainWindow().titleIcon, icon);
    // An existing but empty one takes it away.
    Eval("_launcher:setCustomTitleBarIcon('t-empty.png')");
    EXPECT_EQ(TheMainWindow().titleIcon, nullptr);
    // The picture is registered in lower case, so the lookup ignores case. The icon was null just
    // before, so a non-null one must come from this call.
    Eval("_launcher:setCustomTitleBarIcon('T-HOVER.PNG')");
    EXPECT_NE(TheMainWindow().titleIcon, nullptr);
}
