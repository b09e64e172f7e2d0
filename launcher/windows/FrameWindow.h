// Skinned, borderless launcher windows drawn from embedded images, with image buttons, labels,
// image progress bars and three system controls; held in a table of seven slots.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"
#include "Platform/Window/Drawing.h"
#include "Platform/Window/Window.h"
#include "launcher/windows/LauncherWindow.h"

namespace Tivor {

class TivorLauncherButton; // the script object whose onClick runs

enum FrameStyle { cFrameLayered = 0, cFramePainted = 1, cFrameTool = 2 };
enum ButtonKind { cButtonClose = 0, cButtonMinimize = 1, cButtonUser = 2 };
enum ButtonState { cButtonNormal = 0, cButtonHover = 1, cButtonPressed = 2 };

// The seven frame-window slots.
enum FrameSlot : int {
    cFrameStart = 0,              // the start window that carries the start page
    cFrameServerList = 1,         // server-list pop-up
    cFrameBossKey = 2,            // boss-key settings
    cFrameMessage = 3,            // message window: label 0 the caption line, label 1 the text
    cFramePluginPrompt = 4,       // plug-in installation prompt
    cFramePluginSecondPrompt = 5, // plug-in second prompt
    cFrameCopyProgress = 6,       // copy progress of the self-update
};
// The one bound of every slot check.
inline constexpr int cFrameWindowCount = cFrameCopyProgress + 1;
inline bool IsFrameSlot(_dword id) { return id < _dword(cFrameWindowCount); }
// Closing one of these ends the wait it belongs to and leaves the launcher at once.
inline bool IsLeaveAtOnceFrame(int id) {
    return id == cFramePluginPrompt || id == cFramePluginSecondPrompt || id == cFrameCopyProgress;
}
// What a hot-key box holds for no key: Ctrl with no key.
inline constexpr _word cEmptyHotKey = 0x200;
extern const char16_t cFrameWindowClass[];  // "Tivor Frame Window"
extern const char16_t cDefaultFrameFace[];  // "黑体"

// Where a control sits, in window coordinates: right = x + w, bottom = y + h.
struct FrameArea {
    int left = 0, top = 0, right = 0, bottom = 0;

    void Place(int x, int y, int width, int height) {
        left = x;
        top = y;
        right = x + width;
        bottom = y + height;
    }
    Rect Area() const { return Rect{left, top, right, bottom}; }
    // All four edges are outside.
    bool Contains(Point p) const { return left < p.x && p.x < right && top < p.y && p.y < bottom; }
};

struct FrameButton : FrameArea {
    int kind = cButtonClose;
    TivorLauncherButton* userButton = nullptr;
    int state = cButtonNormal;
    Image* normalImage = nullptr;
    Image* hoverImage = nullptr;
    Image* pressedImage = nullptr;
    int cursor = 0; // 0 arrow, 1 hand
};

struct FrameLabel : FrameArea {
    int id = 0;
    String text;
    String face;
    _dword colour = 0;
    int height = 0;
    int align = 0;
};

struct FrameProgressBar : FrameArea {
    int id = 0;
    String face;
    _dword colour = 0;
    int fontSize = 0;
    int align = 0;
    Image* fillImage = nullptr;
    Image* restImage = nullptr;
    float progress = 0.0f;
};

struct FrameCheckBox : FrameArea {
    int id = 0;
    bool initialCheck = false;
    HWND parent = nullptr;
    HWND control = nullptr;
};

struct FrameComboBox : FrameArea {
    int id = 0;
    String face;
    _dword colour = 0;
    int height = 0;
    _dword colour2 = 0;
    HWND parent = nullptr;
    HWND control = nullptr;
};
using FrameHotkeyBox = FrameComboBox;

class FrameWindow {
public:
    FrameWindow(int id, int style, int width, int height);
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;
    ~FrameWindow();

    Window window;
    int style;
    int width, height;
    int id;
    bool followEnabled = true;
    Image* background = nullptr;
    HWND follower = nullptr;
    Point followerOffset;
    Size followerSize;
    Array<FrameButton> buttons;
    Array<FrameComboBox> comboBoxes;
    Array<FrameLabel> labels;
    Array<FrameCheckBox> checkBoxes;
    Array<FrameHotkeyBox> hotkeyBoxes;
    Array<FrameProgressBar> progressBars;

    HWND Handle() const { return window.handle; }
    // Styles 1, 2 and others: one paint cycle. Style 0: compose and present with per-pixel alpha.
    void Paint();
    void Compose();
    // Draws the whole frame (background, buttons, labels, progress bars) onto a canvas.
    void DrawFrame(Canvas& canvas);
    void DrawButton(Canvas& canvas, const FrameButton& button);
    void DrawLabel(Canvas& canvas, const FrameLabel& label);
    void DrawProgressBar(Canvas& canvas, const FrameProgressBar& bar);
    void RedrawArea(const Rect& area);
    void PlaceFollower();
    void FreeImages();
};

// The seven slots, ids 0 to 6.
extern FrameWindow* frameWindows[cFrameWindowCount];

// What the launcher's hooks receive.
struct FrameMessage {
    _dword message;
    WPARAM wParam;
    LPARAM lParam;
    FrameWindow* frame;
};
// Non-zero: the launcher handled the message and the procedure returns 0.
using FrameMessageFilter = LRESULT (*)(const FrameMessage& message);
using FrameButtonClickedHook = void (*)(int kind, TivorLauncherButton* userButton, FrameWindow* frame);
extern FrameMessageFilter frameMessageFilter;
extern FrameButtonClickedHook frameButtonClicked;

// Null when the id is outside 0..6 or the slot is empty.
FrameWindow* GetFrameWindow(int id);
// Decodes an embedded image; null when the resource is missing or undecodable.
Image* LoadSkinImage(StringPtr name);

bool CreateFrameWindow(int id, StringPtr caption, int x, int y, int width, int height, int style);
void MoveFrameWindow(int id, int x, int y, int width, int height);
void SetFrameBackground(StringPtr imageName, int id);
void SetFrameRegion(StringPtr regionName, int id);
void AddFrameButton(int kind, int id, int x, int y, int width, int height, StringPtr normal, StringPtr hover,
                    StringPtr pressed, int cursor, TivorLauncherButton* userButton);
void AddFrameLabel(int labelId, int x, int y, int width, int height, StringPtr text, StringPtr face, _dword colour,
                   int fontHeight, int align, int frameId);
void SetFrameLabelText(int frameId, int labelId, StringPtr text);
void AddFrameProgressBar(int barId, int x, int y, int width, int height, StringPtr face, _dword colour, int fontSize,
                         int align, StringPtr fillImage, StringPtr restImage, int frameId);
bool SetFrameProgress(int frameId, int barId, float value);
// initialCheck: the launcher's boss-key-enabled setting.
void AddFrameCheckBox(int boxId, int x, int y, int width, int height, int frameId, bool initialCheck);
void SetFrameCheck(int frameId, int boxId, bool check);
bool GetFrameCheck(int frameId, int boxId);
void AddFrameComboBox(int boxId, int x, int y, int width, int height, StringPtr face, _dword colour, int fontHeight,
                      _dword colour2, int frameId);
HWND GetFrameComboBox(int frameId, int boxId);
// initialKey: the launcher's boss key; the box shows 512 (Ctrl alone) when it is 0.
void AddFrameHotkeyBox(int boxId, int x, int y, int width, int height, StringPtr face, _dword colour, int fontHeight,
                       _dword colour2, int frameId, _word initialKey);
void SetFrameHotKey(int frameId, int boxId, _word key);
_word GetFrameHotKey(int frameId, int boxId);
void DestroyFrameWindow(int id);
// Destroys every frame (shutdown).
void DestroyAllFrameWindows();

// The frame window procedure.
LRESULT FrameWindowProc(HWND window, _dword message, WPARAM wParam, LPARAM lParam);

} // namespace Tivor
