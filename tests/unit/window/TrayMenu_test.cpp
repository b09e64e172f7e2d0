// Tray icons shown as StatusNotifier items (headless): the menu that stands for the clicks, over a
// recording stand-in for the indicator library.
#include "Platform/Headless/Headless.h"
#include "unit/window/TraySupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tivor;
using namespace Tivor::WindowInternal;
using TivorTest::RecordingItem;
using TivorTest::Seen;

namespace {

constexpr _dword cCallback = WM_USER + 66;

std::vector<Seen> gSeen;
bool gRefuseClose = false;

LRESULT OwnerProc(HWND w, _dword m, WPARAM wp, LPARAM lp) {
    if (m >= WM_USER || m == WM_SYSCOMMAND || m == WM_CLOSE)
        gSeen.push_back(Seen{m, wp, lp});
    if (m == WM_CLOSE && gRefuseClose)
        return 0; // as an exit confirmation that the player answers with no
    return DefWindowProc(w, m, wp, lp);
}

std::unique_ptr<IndicatorItem> MakeNothing(HWND, _dword) { return nullptr; }

void SetTip(NotifyIconData& d, const char16_t* tip) {
    size_t n = 0;
    for (; tip[n] && n < 127; ++n)
        d.tip[n] = tip[n];
    d.tip[n] = 0;
}

class TrayMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitializeWindowing(WindowBackend::Headless));
        WindowClass wc;
        wc.name = u"Tray Owner";
        wc.procedure = OwnerProc;
        ASSERT_TRUE(RegisterWindowClass(wc));
        owner = CreateWindowEx(0, u"Tray Owner", u"启动器", WS_POPUP, 0, 0, 100, 100, nullptr);
        ASSERT_NE(owner, nullptr);
        gSeen.clear();
        gRefuseClose = false;
        RecordingItem::failShow = false;
        data.window = owner;
        data.id = 0;
        data.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.callbackMessage = cCallback;
        data.icon = 101;
        SetTip(data, u"Tivor 启动器");
    }
    void TearDown() override {
        tray.Clear();
        ShutdownWindowing();
        EXPECT_EQ(RecordingItem::alive, 0);
    }
    // The icon as the window layer knows it (its callback message), shown through the indicator.
    void AddBoth() {
        ASSERT_TRUE(ShellNotifyIcon(NIM_ADD, data));
        ASSERT_TRUE(tray.Add(data, RecordingItem::Make));
        ASSERT_NE(RecordingItem::last, nullptr);
    }
    std::vector<Seen> Pumped() {
        Headless::PumpMessages();
        std::vector<Seen> out;
        out.swap(gSeen);
        return out;
    }

    HWND owner = nullptr;
    NotifyIconData data;
    IndicatorTray tray;
};

TEST_F(TrayMenu, ItemCarriesTheIconTheTitleAndTheTwoEntries) {
    AddBoth();
    RecordingItem* item = RecordingItem::last;
    EXPECT_EQ(item->icon, 101);
    EXPECT_EQ(item->title, "Tivor 启动器");
    EXPECT_EQ(item->menu, (std::vector<std::string>{"显示/隐藏", "退出"}));
    EXPECT_FALSE(tray.Add(data, RecordingItem::Make)); // one item per window and id
    EXPECT_EQ(RecordingItem::alive, 1);
}

TEST_F(TrayMenu, TitleFollowsTheTipAndFallsBackToTheCaption) {
    AddBoth();
    RecordingItem* item = RecordingItem::last;
    NotifyIconData change = data;
    SetTip(change, u"新标题");
    change.flags = NIF_MESSAGE; // no tip: the title stays
    EXPECT_TRUE(tray.Modify(change));
    EXPECT_EQ(item->title, "Tivor 启动器");
    change.flags = NIF_TIP;
    EXPECT_TRUE(tray.Modify(change));
    EXPECT_EQ(item->title, "新标题");
    NotifyIconData other = data;
    other.id = 7;
    EXPECT_FALSE(tray.Modify(other));

    other.flags = NIF_MESSAGE; // added without a tip: the window's caption names the item
    ASSERT_TRUE(tray.Add(other, RecordingItem::Make));
    EXPECT_EQ(RecordingItem::last->title, "启动器");
}

TEST_F(TrayMenu, ShowHideGivesTheOwnerTheTrayClick) {
    AddBoth();
    RecordingItem::last->Choose(TrayMenuEntry::ShowHide);
    std::vector<Seen> expected{{cCallback, 0, WM_LBUTTONDOWN}, {cCallback, 0, WM_LBUTTONUP}};
    EXPECT_EQ(Pumped(), expected);

    // The same as a click on an icon that the desktop shows itself.
    ASSERT_TRUE(Headless::ClickTrayIcon(owner, 0));
    EXPECT_EQ(Pumped(), expected);
}

TEST_F(TrayMenu, ShowHideFollowsTheCallbackMessageAndItsAbsence) {
    AddBoth();
    NotifyIconData change = data;
    change.callbackMessage = cCallback + 1;
    ASSERT_TRUE(ShellNotifyIcon(NIM_MODIFY, change));
    RecordingItem::last->Choose(TrayMenuEntry::ShowHide);
    EXPECT_EQ(Pumped(), (std::vector<Seen>{{cCallback + 1, 0, WM_LBUTTONDOWN}, {cCallback + 1, 0, WM_LBUTTONUP}}));
    ASSERT_TRUE(ShellNotifyIcon(NIM_DELETE, data)); // the layer forgot the icon: nothing reaches the owner
    RecordingItem::last->Choose(TrayMenuEntry::ShowHide);
    EXPECT_EQ(Pumped(), (std::vector<Seen>{}));
    tray.Clear();
    data.flags = NIF_ICON | NIF_TIP; // an icon without a callback message reports nothing
    AddBoth();
    RecordingItem::last->Choose(TrayMenuEntry::ShowHide);
    EXPECT_EQ(Pumped(), (std::vector<Seen>{}));
}

TEST_F(TrayMenu, ExitAsksTheOwnerToCloseAndTheOwnerDecides) {
    AddBoth();
    gRefuseClose = true;
    RecordingItem::last->Choose(TrayMenuEntry::Exit);
    std::vector<Seen> expected{{WM_SYSCOMMAND, SC_CLOSE, 0}, {WM_CLOSE, 0, 0}};
    EXPECT_EQ(Pumped(), expected);
    EXPECT_TRUE(IsWindow(owner)); // refused: the window stays

    gRefuseClose = false;
    RecordingItem::last->Choose(TrayMenuEntry::Exit);
    EXPECT_EQ(Pumped(), expected);
    EXPECT_FALSE(IsWindow(owner)); // allowed: default processing closes it
}

TEST_F(TrayMenu, ShownIsWhatTheHostSaysAndRemovalTakesTheItemDown) {
    AddBoth();
    EXPECT_TRUE(tray.Shown(owner, 0));
    RecordingItem::last->shown = false; // the host went away
    EXPECT_FALSE(tray.Shown(owner, 0));
    EXPECT_FALSE(tray.Shown(owner, 1));
    EXPECT_FALSE(tray.Remove(owner, 1));
    EXPECT_TRUE(tray.Remove(owner, 0));
    EXPECT_EQ(RecordingItem::alive, 0);
    EXPECT_FALSE(tray.Has(owner, 0));
}

TEST_F(TrayMenu, AnItemThatCannotBeMadeLeavesNothing) {
    EXPECT_FALSE(tray.Add(data, MakeNothing));
    RecordingItem::failShow = true;
    EXPECT_FALSE(tray.Add(data, RecordingItem::Make));
    EXPECT_EQ(RecordingItem::alive, 0);
    EXPECT_FALSE(tray.Has(owner, 0));
    EXPECT_FALSE(tray.Add(data, nullptr));
}

} // namespace
