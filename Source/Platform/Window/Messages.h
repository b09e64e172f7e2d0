// Window message numbers, styles and codes with the values the launcher's contract is made of.
#pragma once

#include "Common/Base.h"

namespace Tivor {

// ---- messages ----
inline constexpr _dword WM_NULL = 0x0000;
inline constexpr _dword WM_CREATE = 0x0001;
inline constexpr _dword WM_DESTROY = 0x0002;
// DefWindowProc sends this and WM_SIZE while handling WM_WINDOWPOSCHANGED. A procedure that
// swallows that message does not get them from there.
inline constexpr _dword WM_MOVE = 0x0003;
inline constexpr _dword WM_SIZE = 0x0005;
inline constexpr _dword WM_ACTIVATE = 0x0006;
inline constexpr _dword WM_SETFOCUS = 0x0007;
inline constexpr _dword WM_KILLFOCUS = 0x0008;
inline constexpr _dword WM_ENABLE = 0x000A;
inline constexpr _dword WM_SETTEXT = 0x000C;
inline constexpr _dword WM_GETTEXT = 0x000D;
// Made by the queue when a visible window has an invalid area or a dirty frame, and only once no
// posted message or quit request comes first.
inline constexpr _dword WM_PAINT = 0x000F;
inline constexpr _dword WM_CLOSE = 0x0010;
// Carries the exit code in wParam and has no window, so message loops must test for it rather than
// wait for a procedure to see it.
inline constexpr _dword WM_QUIT = 0x0012;
inline constexpr _dword WM_ERASEBKGND = 0x0014;
inline constexpr _dword WM_SHOWWINDOW = 0x0018;
inline constexpr _dword WM_ACTIVATEAPP = 0x001C;
inline constexpr _dword WM_CANCELMODE = 0x001F;
inline constexpr _dword WM_SETCURSOR = 0x0020;
inline constexpr _dword WM_MOUSEACTIVATE = 0x0021;
inline constexpr _dword WM_GETMINMAXINFO = 0x0024;
inline constexpr _dword WM_SETFONT = 0x0030;
inline constexpr _dword WM_GETFONT = 0x0031;
inline constexpr _dword WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr _dword WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr _dword WM_CONTEXTMENU = 0x007B;
inline constexpr _dword WM_SETICON = 0x0080;
inline constexpr _dword WM_NCCREATE = 0x0081;
inline constexpr _dword WM_NCDESTROY = 0x0082;
inline constexpr _dword WM_NCCALCSIZE = 0x0083;
// Its answer, one of the HT codes, decides whether a pointer event is posted as a client or a
// non-client message.
inline constexpr _dword WM_NCHITTEST = 0x0084;
inline constexpr _dword WM_NCPAINT = 0x0085;
inline constexpr _dword WM_NCACTIVATE = 0x0086;
// This block must keep the order of the block from WM_MOUSEMOVE, because PointerInput converts by
// a fixed distance of 0x0160. WM_RBUTTONUP, 0x0205, becomes 0x00A5. The middle button press has no
// name here, yet converts to 0x00A7 in the same way.
inline constexpr _dword WM_NCMOUSEMOVE = 0x00A0;
inline constexpr _dword WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr _dword WM_NCLBUTTONUP = 0x00A2;
inline constexpr _dword WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr _dword WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr _dword WM_NCRBUTTONUP = 0x00A5;
// CurrentKeyState tests the range from here to WM_SYSCHAR, so a key message outside it would not
// expose its modifier state.
inline constexpr _dword WM_KEYDOWN = 0x0100;
inline constexpr _dword WM_KEYUP = 0x0101;
inline constexpr _dword WM_CHAR = 0x0102;
inline constexpr _dword WM_SYSKEYDOWN = 0x0104;
inline constexpr _dword WM_SYSKEYUP = 0x0105;
inline constexpr _dword WM_SYSCHAR = 0x0106;
inline constexpr _dword WM_COMMAND = 0x0111;
inline constexpr _dword WM_SYSCOMMAND = 0x0112;
// The timer id is in wParam. It ranks below posted messages, quit and paint, so a busy queue
// delays it.
inline constexpr _dword WM_TIMER = 0x0113;
inline constexpr _dword WM_MOUSEMOVE = 0x0200;
inline constexpr _dword WM_LBUTTONDOWN = 0x0201;
inline constexpr _dword WM_LBUTTONUP = 0x0202;
inline constexpr _dword WM_LBUTTONDBLCLK = 0x0203;
inline constexpr _dword WM_RBUTTONDOWN = 0x0204;
inline constexpr _dword WM_RBUTTONUP = 0x0205;
inline constexpr _dword WM_RBUTTONDBLCLK = 0x0206;
inline constexpr _dword WM_MBUTTONDOWN = 0x0207;
inline constexpr _dword WM_MBUTTONUP = 0x0208;
// Unlike the button messages, its lParam holds screen coordinates, and wParam holds the key state
// and the wheel distance.
inline constexpr _dword WM_MOUSEWHEEL = 0x020A;
inline constexpr _dword WM_SIZING = 0x0214;
inline constexpr _dword WM_MOVING = 0x0216;
inline constexpr _dword WM_NCMOUSELEAVE = 0x02A2;
inline constexpr _dword WM_MOUSELEAVE = 0x02A3;
inline constexpr _dword WM_HOTKEY = 0x0312;
// Numbers from here up to WM_APP are private to a window class. The same value can mean different
// things to different windows, so the receiver decides.
inline constexpr _dword WM_USER = 0x0400;
inline constexpr _dword WM_APP = 0x8000;

// ---- messages of the browser host ----
inline constexpr _dword WM_PAGE_NEWMSG = WM_USER + 200;   // 1224
inline constexpr _dword WM_PAGE_GSNAME = WM_USER + 201;   // 1225
inline constexpr _dword WM_PAGE_CONSOLE = WM_USER + 202;  // 1226
inline constexpr _dword WM_PAGE_CLEARBLUR = WM_USER + 203; // 1227
// A base to add to, not a message of its own: event id 250 arrives as 1024 + 250 = 1274, the value
// of WM_BEFORE_NAVIGATE below.
inline constexpr _dword WM_BROWSER_EVENT = WM_USER;       // + the browser event's dispatch id
// The named events below are the base plus a fixed id, so they must move together with
// WM_BROWSER_EVENT if that ever changes.
inline constexpr _dword WM_BEFORE_NAVIGATE = WM_USER + 250;    // 1274
inline constexpr _dword WM_NAVIGATE_COMPLETE = WM_USER + 252;  // 1276
inline constexpr _dword WM_DOCUMENT_COMPLETE = WM_USER + 259;  // 1283
inline constexpr _dword WM_NAVIGATE_ERROR = WM_USER + 271;     // 1295
inline constexpr _dword WM_SCRIPT_START = WM_USER + 290;       // 1314

// ---- hit-test codes ----
inline constexpr int HTERROR = -2;
inline constexpr int HTTRANSPARENT = -1;
inline constexpr int HTNOWHERE = 0;
// The only code for which PointerInput posts client messages; all the others, negative ones and
// zero included, lead to non-client messages.
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTSYSMENU = 3;
inline constexpr int HTMENU = 5;
inline constexpr int HTMINBUTTON = 8;
inline constexpr int HTMAXBUTTON = 9;
// The eight sizing codes run without gaps from 10 to 17, so a range test can recognise a resize
// edge or corner.
inline constexpr int HTLEFT = 10;
inline constexpr int HTRIGHT = 11;
inline constexpr int HTTOP = 12;
inline constexpr int HTTOPLEFT = 13;
inline constexpr int HTTOPRIGHT = 14;
inline constexpr int HTBOTTOM = 15;
inline constexpr int HTBOTTOMLEFT = 16;
inline constexpr int HTBOTTOMRIGHT = 17;
inline constexpr int HTBORDER = 18;
inline constexpr int HTCLOSE = 20;

// ---- show commands ----
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
// The same value as SW_SHOWMAXIMIZED, so the two cannot both be case labels in one switch.
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
// Differs from SW_SHOWMINIMIZED, so code that looks for a minimize request has to consider both
// values, and SW_SHOWMINNOACTIVE as well.
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// ---- window styles ----
inline constexpr _dword WS_OVERLAPPED = 0x00000000;
// Uses the top bit, so style words must stay unsigned; in a signed 32-bit integer this would be
// negative.
inline constexpr _dword WS_POPUP = 0x80000000;
inline constexpr _dword WS_CHILD = 0x40000000;
inline constexpr _dword WS_MINIMIZE = 0x20000000;
inline constexpr _dword WS_VISIBLE = 0x10000000;
inline constexpr _dword WS_DISABLED = 0x08000000;
inline constexpr _dword WS_CLIPSIBLINGS = 0x04000000;
inline constexpr _dword WS_CLIPCHILDREN = 0x02000000;
inline constexpr _dword WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME. Testing for a caption needs (style & WS_CAPTION) ==
// WS_CAPTION, since a plain nonzero test also accepts a window with only a border.
inline constexpr _dword WS_CAPTION = 0x00C00000;
inline constexpr _dword WS_BORDER = 0x00800000;
inline constexpr _dword WS_DLGFRAME = 0x00400000;
inline constexpr _dword WS_VSCROLL = 0x00200000;
inline constexpr _dword WS_HSCROLL = 0x00100000;
inline constexpr _dword WS_SYSMENU = 0x00080000;
inline constexpr _dword WS_THICKFRAME = 0x00040000;
inline constexpr _dword WS_MINIMIZEBOX = 0x00020000;
inline constexpr _dword WS_MAXIMIZEBOX = 0x00010000;
// Shares its bit with WS_MAXIMIZEBOX, so the meaning depends on the window: a tab stop for a child
// control, a maximize box for a framed top-level window.
inline constexpr _dword WS_TABSTOP = 0x00010000;
// Adds up to 0x00CF0000. WS_OVERLAPPED is zero and contributes no bit, so it cannot be tested for
// with a mask.
inline constexpr _dword WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Extended styles live in a separate word from the WS_ styles. Their bits overlap, as 0x00080000
// is WS_SYSMENU there and WS_EX_LAYERED here, so the two must not be mixed.
inline constexpr _dword WS_EX_TOPMOST = 0x00000008;
inline constexpr _dword WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr _dword WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr _dword WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr _dword WS_EX_APPWINDOW = 0x00040000;
inline constexpr _dword WS_EX_LAYERED = 0x00080000;

// ---- class styles ----
inline constexpr _dword CS_VREDRAW = 0x0001;
inline constexpr _dword CS_HREDRAW = 0x0002;
// Without this class style, a second quick press that the queue detects stays a plain
// WM_LBUTTONDOWN.
inline constexpr _dword CS_DBLCLKS = 0x0008;

// ---- SetWindowPos ----
inline constexpr _dword SWP_NOSIZE = 0x0001;
// The NO flags say what to leave alone. With this one clear, DefWindowProc reports a move even if
// the position is unchanged.
inline constexpr _dword SWP_NOMOVE = 0x0002;
inline constexpr _dword SWP_NOZORDER = 0x0004;
inline constexpr _dword SWP_NOREDRAW = 0x0008;
inline constexpr _dword SWP_NOACTIVATE = 0x0010;
inline constexpr _dword SWP_FRAMECHANGED = 0x0020;
inline constexpr _dword SWP_SHOWWINDOW = 0x0040;
inline constexpr _dword SWP_HIDEWINDOW = 0x0080;
inline constexpr _dword SWP_NOOWNERZORDER = 0x0200;
inline constexpr _dword SWP_NOSENDCHANGING = 0x0400;

// ---- window long indexes, ancestors ----
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HWNDPARENT = -8; // the owner of a top-level window
inline constexpr int GWLP_ID = -12;
// The indexes are negative, which keeps them apart from byte offsets into extra window data, where
// counting starts at zero.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GA_PARENT = 1;
inline constexpr int GA_ROOT = 2;
inline constexpr int GA_ROOTOWNER = 3;

// ---- system metrics and parameters ----
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;

// ---- WM_SIZE, WM_ACTIVATE, WM_MOUSEACTIVATE, WM_SYSCOMMAND ----
inline constexpr int SIZE_RESTORED = 0;
inline constexpr int SIZE_MINIMIZED = 1;
// Default processing picks this or SIZE_RESTORED from the maximized flag of the window; it does
// not send SIZE_MINIMIZED.
inline constexpr int SIZE_MAXIMIZED = 2;
inline constexpr int WA_INACTIVE = 0;
inline constexpr int WA_ACTIVE = 1;
inline constexpr int WA_CLICKACTIVE = 2;
inline constexpr int MA_ACTIVATE = 1;
// The one answer that keeps PointerInput from raising and activating the top-level window.
inline constexpr int MA_NOACTIVATE = 3;
// The command codes leave their low four bits clear. Mask wParam with 0xFFF0 before comparing, as
// DefWindowProc does.
inline constexpr _dword SC_SIZE = 0xF000;
inline constexpr _dword SC_MOVE = 0xF010;
inline constexpr _dword SC_MINIMIZE = 0xF020;
inline constexpr _dword SC_MAXIMIZE = 0xF030;
inline constexpr _dword SC_CLOSE = 0xF060;
inline constexpr _dword SC_RESTORE = 0xF120;

// ---- mouse key state ----
inline constexpr _dword MK_LBUTTON = 0x0001;
inline constexpr _dword MK_RBUTTON = 0x0002;
// These bits match neither HOTKEYF_ nor MOD_: Control is 8 here and 2 in both of those.
inline constexpr _dword MK_SHIFT = 0x0004;
inline constexpr _dword MK_CONTROL = 0x0008;
inline constexpr _dword MK_MBUTTON = 0x0010;

// ---- message boxes ----
inline constexpr _dword MB_OK = 0x00000000;
// The button sets are consecutive numbers in the low four bits, not flags. MB_YESNOCANCEL is 3,
// which also has the bits of 1 and 2, so mask with 0xF and compare.
inline constexpr _dword MB_OKCANCEL = 0x00000001;
inline constexpr _dword MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr _dword MB_YESNOCANCEL = 0x00000003;
inline constexpr _dword MB_YESNO = 0x00000004;
inline constexpr _dword MB_RETRYCANCEL = 0x00000005;
inline constexpr _dword MB_ICONERROR = 0x00000010;
inline constexpr _dword MB_ICONQUESTION = 0x00000020;
// Icons are numbers in the next four bits: 0x30 contains both 0x10 and 0x20. A value of 0x34 means
// this icon with the MB_YESNO buttons.
inline constexpr _dword MB_ICONWARNING = 0x00000030;
inline constexpr _dword MB_ICONINFORMATION = 0x00000040;
inline constexpr _dword MB_DEFBUTTON2 = 0x00000100;
inline constexpr _dword MB_SYSTEMMODAL = 0x00001000;
inline constexpr _dword MB_TASKMODAL = 0x00002000;
inline constexpr _dword MB_SETFOREGROUND = 0x00010000;
inline constexpr _dword MB_DEFAULT_DESKTOP_ONLY = 0x00020000;
inline constexpr _dword MB_TOPMOST = 0x00040000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// ---- check box ("Button") ----
inline constexpr _dword BS_CHECKBOX = 0x0002;
// Button types are numbers too. This one contains the bit of BS_CHECKBOX, so compare the whole
// type field instead of testing a single bit.
inline constexpr _dword BS_AUTOCHECKBOX = 0x0003;
inline constexpr _dword BS_FLAT = 0x8000;
inline constexpr _dword BM_GETCHECK = 0x00F0;
inline constexpr _dword BM_SETCHECK = 0x00F1;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
// Zero, so a notification code cannot be told from an absent one by a nonzero test.
inline constexpr int BN_CLICKED = 0;

// ---- combo box ("ComboBox") ----
inline constexpr _dword CBS_DROPDOWNLIST = 0x0003;
inline constexpr _dword CB_ADDSTRING = 0x0143;
inline constexpr _dword CB_DELETESTRING = 0x0144;
inline constexpr _dword CB_GETCOUNT = 0x0146;
inline constexpr _dword CB_GETCURSEL = 0x0147;
inline constexpr _dword CB_GETLBTEXT = 0x0148;
inline constexpr _dword CB_GETLBTEXTLEN = 0x0149;
inline constexpr _dword CB_INSERTSTRING = 0x014A;
inline constexpr _dword CB_RESETCONTENT = 0x014B;
// Listed out of numerical order; its value lies after CB_GETDROPPEDSTATE.
inline constexpr _dword CB_FINDSTRINGEXACT = 0x0158;
inline constexpr _dword CB_SETCURSEL = 0x014E;
inline constexpr _dword CB_SHOWDROPDOWN = 0x014F;
inline constexpr _dword CB_GETITEMDATA = 0x0150;
inline constexpr _dword CB_SETITEMDATA = 0x0151;
inline constexpr _dword CB_SETITEMHEIGHT = 0x0153;
inline constexpr _dword CB_GETITEMHEIGHT = 0x0154;
inline constexpr _dword CB_GETDROPPEDSTATE = 0x0157;
// Negative because 0 is a valid item index, so results must be compared as signed numbers.
inline constexpr int CB_ERR = -1;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_DROPDOWN = 7;
inline constexpr int CBN_CLOSEUP = 8;

// ---- hot-key box ("msctls_hotkey32") ----
inline constexpr _dword HKM_SETHOTKEY = WM_USER + 1;
// This is 1026, inside the range that WM_BROWSER_EVENT builds on. The two uses stay apart only
// because they go to different windows.
inline constexpr _dword HKM_GETHOTKEY = WM_USER + 2;
// The backend's modifier state uses these bits as well; MouseKeys and KeyInput test them directly.
inline constexpr _dword HOTKEYF_SHIFT = 0x01;
inline constexpr _dword HOTKEYF_CONTROL = 0x02;
inline constexpr _dword HOTKEYF_ALT = 0x04;
inline constexpr _dword HOTKEYF_EXT = 0x08;

// ---- global hot keys ----
inline constexpr _dword MOD_ALT = 0x0001;
// Control is 2 here and in HOTKEYF_, but Alt and Shift trade places: Shift with Control is 3 there
// and 6 here. Convert bit by bit before handing a hot-key box value to a global hot key.
inline constexpr _dword MOD_CONTROL = 0x0002;
inline constexpr _dword MOD_SHIFT = 0x0004;
inline constexpr _dword MOD_WIN = 0x0008;

// ---- tray icon ----
inline constexpr _dword NIM_ADD = 0x00000000;
inline constexpr _dword NIM_MODIFY = 0x00000001;
inline constexpr _dword NIM_DELETE = 0x00000002;
// Says which fields of the icon data are meant. These are flags that combine, unlike the NIM_
// commands, of which one is given at a time.
inline constexpr _dword NIF_MESSAGE = 0x00000001;
inline constexpr _dword NIF_ICON = 0x00000002;
inline constexpr _dword NIF_TIP = 0x00000004;

// ---- menus ----
inline constexpr _dword MF_STRING = 0x0000;
// MF_STRING above is zero, so a text item is one without this bit rather than one with a bit of
// its own.
inline constexpr _dword MF_BITMAP = 0x0004;
inline constexpr _dword MF_RIGHTJUSTIFY = 0x4000;

// ---- layered windows ----
inline constexpr _dword ULW_COLORKEY = 0x00000001;
inline constexpr _dword ULW_ALPHA = 0x00000002;
inline constexpr _dword ULW_OPAQUE = 0x00000004;

// ---- cursors ----
inline constexpr int IDC_ARROW = 32512;
// Identifiers of stock cursors, not handles; they have to be resolved to a cursor before use.
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_SIZENWSE = 32642;
inline constexpr int IDC_SIZENESW = 32643;
inline constexpr int IDC_SIZEWE = 32644;
inline constexpr int IDC_SIZENS = 32645;
inline constexpr int IDC_SIZEALL = 32646;
inline constexpr int IDC_HAND = 32649;

// ---- virtual keys ----
inline constexpr _dword VK_LBUTTON = 0x01;
inline constexpr _dword VK_BACK = 0x08;
inline constexpr _dword VK_TAB = 0x09;
inline constexpr _dword VK_CLEAR = 0x0C;
inline constexpr _dword VK_RETURN = 0x0D;
inline constexpr _dword VK_SHIFT = 0x10;
inline constexpr _dword VK_CONTROL = 0x11;
// The Alt key. It is a key code, whereas HOTKEYF_ALT and MOD_ALT are bits of a modifier mask.
inline constexpr _dword VK_MENU = 0x12;
inline constexpr _dword VK_PAUSE = 0x13;
inline constexpr _dword VK_CAPITAL = 0x14;
inline constexpr _dword VK_ESCAPE = 0x1B;
inline constexpr _dword VK_SPACE = 0x20;
inline constexpr _dword VK_PRIOR = 0x21;
inline constexpr _dword VK_NEXT = 0x22;
inline constexpr _dword VK_END = 0x23;
inline constexpr _dword VK_HOME = 0x24;
inline constexpr _dword VK_LEFT = 0x25;
inline constexpr _dword VK_UP = 0x26;
inline constexpr _dword VK_RIGHT = 0x27;
inline constexpr _dword VK_DOWN = 0x28;
inline constexpr _dword VK_SNAPSHOT = 0x2C;
inline constexpr _dword VK_INSERT = 0x2D;
inline constexpr _dword VK_DELETE = 0x2E;
inline constexpr _dword VK_LWIN = 0x5B;
inline constexpr _dword VK_RWIN = 0x5C;
inline constexpr _dword VK_APPS = 0x5D;
// The digits follow in order, so numpad 5 is 0x60 + 5 = 0x65.
inline constexpr _dword VK_NUMPAD0 = 0x60;
inline constexpr _dword VK_MULTIPLY = 0x6A;
inline constexpr _dword VK_ADD = 0x6B;
inline constexpr _dword VK_SEPARATOR = 0x6C;
inline constexpr _dword VK_SUBTRACT = 0x6D;
inline constexpr _dword VK_DECIMAL = 0x6E;
inline constexpr _dword VK_DIVIDE = 0x6F;
inline constexpr _dword VK_F1 = 0x70;
// Function key n is VK_F1 + n - 1, which for 24 gives 0x70 + 23 = 0x87.
inline constexpr _dword VK_F24 = 0x87;
inline constexpr _dword VK_NUMLOCK = 0x90;
inline constexpr _dword VK_SCROLL = 0x91;
// The OEM codes name key positions whose character depends on the keyboard layout, so typed text
// should come from WM_CHAR and not from these. They also fall into two separate runs, with a gap
// after 0xC0.
inline constexpr _dword VK_OEM_1 = 0xBA;
inline constexpr _dword VK_OEM_PLUS = 0xBB;
inline constexpr _dword VK_OEM_COMMA = 0xBC;
inline constexpr _dword VK_OEM_MINUS = 0xBD;
inline constexpr _dword VK_OEM_PERIOD = 0xBE;
inline constexpr _dword VK_OEM_2 = 0xBF;
inline constexpr _dword VK_OEM_3 = 0xC0;
inline constexpr _dword VK_OEM_4 = 0xDB;
inline constexpr _dword VK_OEM_5 = 0xDC;
inline constexpr _dword VK_OEM_6 = 0xDD;
inline constexpr _dword VK_OEM_7 = 0xDE;

} // namespace Tivor
