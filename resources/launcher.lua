-- Tivor Online: default launcher configuration.
-- Every address below belongs to the operator; these point at the local stand-in operator.

local dlurl     = "http://127.0.0.1:18080/download.html?ch="
local entry     = "http://127.0.0.1:18080/entry.html"
local logout    = "http://127.0.0.1:18080/logout.html"
local servers   = "http://127.0.0.1:18080/servers.html"
local gamepage  = "http://127.0.0.1:18080/game/*"
local gamepage2 = "http://localhost:18080/"
local weburl    = "http://127.0.0.1:18080/web/?account="
local bbsurl    = "http://127.0.0.1:18080/bbs/?account="
local chargeurl = "http://127.0.0.1:18080/charge/?server="
local faqurl    = "http://127.0.0.1:18080/faq.html"
local introurl  = "http://127.0.0.1:18080/intro.html"
local pluginurl = "http://127.0.0.1:18080/files/tivorsetup.exe"
local mcurl     = "http://127.0.0.1:18080/files/tivor-launcher"
local mcmd5url  = "http://127.0.0.1:18080/files/tivor-launcher.md5"

local DEFAULT_CURSOR = 0
local HAND_CURSOR = 1

local MSG_CS          = 1024 + 100
local MSG_LOGOFF      = 1024 + 101
local MSG_SETBOSS     = 1024 + 102
local MSG_CONFIRM     = 1024 + 103
local MSG_CLOSEFRM    = 1024 + 104
local MSG_SETUPPLUGIN = 1024 + 105

local BOSS_WIN    = 2
local PLUGIN_WIN  = 4
local PLUGIN2_WIN = 5
local COPYING_WIN = 6

local check_hotkey_id = 0

-- Start frame skin size and the page rectangle inside it.
local SKIN_W, SKIN_H = 1022, 610
local PAGE_X, PAGE_Y, PAGE_W, PAGE_H = 67, 42, 708, 557

local L = _launcher
local sw = L.screenWidth or 0
local sh = L.screenHeight or 0

local function centre(w, h)
    return math.floor(sw / 2 - w / 2), math.floor(sh / 2 - h / 2)
end

-- 1. Identity
L.title = "Tivor Online"
L.appName = "tivor"
L.useCurrentPath = false
L:createShortcut(L.title)

-- 2. Command-line switches
local cmd = L.cmd or ""
local lower = string.lower(cmd)
if string.find(lower, "/regserver", 1, true) then
    L:abort()
    return
end
local at = string.find(lower, "/copy ", 1, true)
if at then
    L:copyTo(string.sub(cmd, at + 6))
    cmd = ""
else
    at = string.find(lower, "/delete ", 1, true)
    if at then
        L:deleteFile(string.sub(cmd, at + 8))
        cmd = ""
    end
end

-- 3. Main window
L.resizable = true
L.maximAtStart = true
L.borderWidth = 2
L.borderColor = 0x806142
L:setMinSize(970, 700)
L:setCustomMenuBarMargins(24, 150, 97, 2)
L:setCustomTitleBarIcon("logo.png")
L:setCustomTitleBarBackground("bg_top_l.png", "bg_top_m.png", "bg_top_r.png")

-- 4. System buttons, order 1 is the outermost
L:addCustomTrayButton(4, "tray01.png", "tray02.png", "tray03.png")
L:addCustomMinButton(3, "mini01.png", "mini02.png", "mini03.png")
L:addCustomMaxButton(2, "max01.png", "max02.png", "max03.png")
L:addCustomRestoreButton(2, "restore01.png", "restore02.png", "restore03.png")
L:addCustomCloseButton(1, "gameclose01.png", "gameclose02.png", "gameclose03.png")

-- 5. Right-hand menus
L:addCustomRefreshMenu(true, 6, "button_refresh_up.png", "button_refresh_hover.png", "button_refresh_up.png",
    "刷新", 2, "blur.png")
L:addCustomURLMenu(true, 3, 0, weburl, "button_web_up.png", "button_web_hover.png", "button_web_up.png",
    "官网", 2, "blur.png")
L:addCustomURLMenu(true, 2, 0, bbsurl, "button_bbs_up.png", "button_bbs_hover.png", "button_bbs_up.png",
    "论坛", 2, "blur.png")
L:addCustomBossMenu(true, 1, "BUTTON_BOSS_UP.png", "BUTTON_BOSS_hover.png", "BUTTON_BOSS_UP.png",
    "老板键", 2, "blur.png")

-- 6. Start frame
L:resize(math.floor(sw / 2 - 511), math.floor(sh / 2 - 305), SKIN_W, SKIN_H, 0)
L:setBackground("bg.png", 0)
L:addCloseButton(791, 0, 61, 41, "close01.png", "close02.png", "close03.png", 0)
L:addMinimizeButton(760, 0, 27, 40, "min01.png", "min02.png", "min03.png", 0)

local clean = L:addUserButton(7, 43, 59, 17, "clean01.png", "clean02.png", "clean03.png", HAND_CURSOR, 0)
if clean then
    clean.onClick = function() _launcher:cleanCache() end
end

local links = {
    { 197, "link_web",    weburl },
    { 311, "link_charge", chargeurl },
    { 428, "link_bbs",    bbsurl },
    { 540, "link_faq",    faqurl },
    { 654, "link_intro",  introurl },
}
for _, link in ipairs(links) do
    local button = L:addUserButton(link[1], 18, 70, 16, link[2] .. "01.png", link[2] .. "02.png",
        link[2] .. "03.png", HAND_CURSOR, 0)
    if button then
        local url = link[3]
        button.onClick = function() _launcher:browse(url) end
    end
end

-- 7. Boss-key settings
do
    local x, y = centre(349, 164)
    L:newFrameWin(BOSS_WIN, "老板键", x, y, 349, 164, 2)
    L:setBackground("setboss_bg.png", BOSS_WIN)
    local ok = L:addUserButton(245, 69, 70, 21, "ok01.png", "ok02.png", "ok03.png", HAND_CURSOR, BOSS_WIN)
    if ok then
        ok.onClick = function() _launcher:sendMsg(MSG_SETBOSS, 2, 0) end
    end
    L:addCloseButton(330, 3, 19, 19, "bossclose01.png", "bossclose02.png", "bossclose03.png", BOSS_WIN)
    L:addCheckBox(check_hotkey_id, 51, 112, 15, 15, BOSS_WIN)
    L:addHotkeyBox(0, 132, 68, 100, 20, "黑体", 0xFFF064, 12, 0xFFFF00, BOSS_WIN)
end

-- 8. Plug-in prompt
do
    local x, y = centre(356, 238)
    L:newFrameWin(PLUGIN_WIN, L.title, x, y, 356, 238, 0)
    L:setBackground("plugin1_bg.png", PLUGIN_WIN)
    local install = L:addUserButton(0, 33, 356, 205, "", "", "", HAND_CURSOR, PLUGIN_WIN)
    if install then
        install.onClick = function() _launcher:sendMsg(MSG_SETUPPLUGIN, PLUGIN_WIN, 0) end
    end
    L:addCloseButton(320, 10, 23, 23, "dlgclose01.png", "dlgclose02.png", "dlgclose03.png", PLUGIN_WIN)
end

-- 9. Plug-in installing; a click anywhere closes it
do
    local x, y = centre(356, 238)
    L:newFrameWin(PLUGIN2_WIN, L.title, x, y, 356, 238, 0)
    L:setBackground("plugin2_bg.png", PLUGIN2_WIN)
    L:addCloseButton(320, 10, 23, 23, "dlgclose01.png", "dlgclose02.png", "dlgclose03.png", PLUGIN2_WIN)
    L:addCloseButton(0, 33, 356, 205, "close1.png", "close2.png", "close3.png", PLUGIN2_WIN)
end

-- 10. Copy progress
do
    local x, y = centre(325, 149)
    L:newFrameWin(COPYING_WIN, L.title, x, y, 325, 149, 1)
    L:setBackground("copybg.png", COPYING_WIN)
    L:addCloseButton(297, 5, 23, 23, "copyclose01.png", "copyclose02.png", "copyclose03.png", COPYING_WIN)
    L:addProgressBar(0, 19, 109, 288, 14, "黑体", 0xFFFFFF, 14, 1, "copypg1.png", "copypg2.png", COPYING_WIN)
end

-- 11. Game
L:setLoader("tivor3d.lod")
L:setKickFunc("back_login")
L:setQuietURLs(gamepage, gamepage2)

-- 12. The way in
if string.len(cmd) > 3 then
    local word = string.match(cmd, "^[^ ]*")
    if string.find(word, entry) or string.find(word, servers) or string.find(word, logout) then
        L:setFrameURLs(entry, servers, logout)
        L:setExitURL(servers)
        L:addWebWindow(PAGE_X, PAGE_Y, PAGE_W, PAGE_H, word, 2, true)
    else
        L:startGame(word)
    end
else
    local name = string.gsub(L.exeName or "", "%[%d%]", "")
    local channel = string.match(name, "^[^%-]*%-(.+)%.[eE][xX][eE]$")
    L:setFrameURLs(entry, servers, logout)
    L:setFrameURLs(dlurl)
    L:setExitURL(servers)
    if channel then
        L:addWebWindow(PAGE_X, PAGE_Y, PAGE_W, PAGE_H, dlurl .. channel, 2, true)
    else
        L:addWebWindow(PAGE_X, PAGE_Y, PAGE_W, PAGE_H, entry, 2, true)
        L:checkMC(mcurl, mcmd5url)
    end
end

-- 13. Plug-in installer
L:setupPlugin(pluginurl)

-- 14. Main window size from the screen
local sizes = {
    [480000]  = { 800, 500 },
    [786432]  = { 1000, 700 },
    [997056]  = { 1000, 800 },
    [1228800] = { 1100, 900 },
    [1310720] = { 1100, 900 },
    [921600]  = { 1150, 650 },
    [983040]  = { 1150, 650 },
    [1024000] = { 1150, 650 },
    [1044480] = { 1150, 650 },
    [1049088] = { 1350, 850 },
    [1296000] = { 1350, 850 },
    [1440000] = { 1350, 850 },
    [1638400] = { 1350, 850 },
    [1764000] = { 1350, 850 },
    [2073600] = { 1350, 850 },
}
if sw <= 0 or sh <= 0 then
    L.width, L.height = 700, 550
else
    local size = sizes[sw * sh] or { 1000, 700 }
    L.width, L.height = size[1], size[2]
end

-- 15. Server information of this deployment's operator: its /serverinfo answer names the account,
-- the server list, the current server and the VIP page, which fill the menus and windows below.
do
    local serverinfo = "http://127.0.0.1:18080/serverinfo?serverid={serverid}"
    local SERVERLIST_WIN = 1
    local MESSAGE_WIN = 3
    local server_combo_id = 0

    L:setInfoServer(serverinfo, "serverid", "", "status", "1", "")

    -- Left-hand menus, hidden until the answer arrives.
    L:addCustomUserMenu(false, 1, "button_user_up.png", "button_user_hover.png", "button_user_up.png",
        "", "user", "user2", 2, "blur.png")
    L:addCustomDropDownMenu(false, 2, "button_server_up.png", "button_server_hover.png", "button_server_up.png",
        "current", "name", "url")
    -- The operator nests the members in "data", which is only read while the IM flag member is left
    -- empty; every answer then counts as asking for the VIP page.
    L:addCustomIMMenu(false, 3, "button_vip_up.png", "button_vip_hover.png", "button_vip_up.png",
        "VIP专线", "im", "", 2, "blur_vip.png", "blur_vip_hover.png")

    -- The VIP page's window, placed under its menu.
    L:setIMParams(0, 0, 320, 520, 0x806142, 0xF3DC9C, "黑体", " - VIP专线")
    L:setIMTitleBg("im_title_bg.png")
    L:setIMCloseButton("imclose01.png", "imclose02.png", 4, 6)

    -- Server list, shown under the drop-down menu.
    local x, y = centre(260, 152)
    L:newFrameWin(SERVERLIST_WIN, "选择服务器", x, y, 260, 152, 2)
    L:setBackground("serverlist_bg.png", SERVERLIST_WIN)
    L:addLabel(0, 104, 38, 140, 18, "", "黑体", 0xFFF064, 13, 0, SERVERLIST_WIN)
    L:addComboBox(server_combo_id, 104, 64, 140, 34, "黑体", 0xFFF064, 12, 0xFFFF00, SERVERLIST_WIN)
    local change = L:addUserButton(95, 119, 70, 21, "ok01.png", "ok02.png", "ok03.png", HAND_CURSOR, SERVERLIST_WIN)
    if change then
        change.onClick = function() _launcher:sendMsg(MSG_CS, SERVERLIST_WIN, server_combo_id) end
    end
    L:addCloseButton(238, 3, 19, 19, "bossclose01.png", "bossclose02.png", "bossclose03.png", SERVERLIST_WIN)

    -- Message window: label 0 the caption beside the title, label 1 the question.
    x, y = centre(320, 158)
    L:newFrameWin(MESSAGE_WIN, L.title, x, y, 320, 158, 2)
    L:setBackground("message_bg.png", MESSAGE_WIN)
    L:addLabel(0, 64, 6, 222, 16, "", "黑体", 0xF3DC9C, 12, 0, MESSAGE_WIN)
    L:addLabel(1, 84, 40, 218, 78, "", "黑体", 0xD8ECF4, 13, 0, MESSAGE_WIN)
    local confirm = L:addUserButton(82, 124, 70, 21, "ok01.png", "ok02.png", "ok03.png", HAND_CURSOR, MESSAGE_WIN)
    if confirm then
        confirm.onClick = function() _launcher:sendMsg(MSG_CONFIRM, MESSAGE_WIN, 0) end
    end
    L:addCloseButton(168, 124, 70, 21, "cancel01.png", "cancel02.png", "cancel03.png", MESSAGE_WIN)
    L:addCloseButton(298, 3, 19, 19, "bossclose01.png", "bossclose02.png", "bossclose03.png", MESSAGE_WIN)
end
