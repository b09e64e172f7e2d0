// Frame windows: creation, the window procedure, painting and composing, controls.
#include "launcher/windows/FrameWindow.h"

#include "Common/ByteBuffer.h"
#include "Common/StringFormatter.h"
#include "Platform/Resource.h"

#include <utility>

namespace Tivor {

// Runs a table of skinned windows that callers address by slot id. A frame is created first, then
// given its background, region and controls; the functions that take an id do nothing, or return a
// null, false or zero value, when the slot is empty. FrameWindowProc finds the frame by its
// handle, offers the message to the filter, then tracks button states from the cursor and reports
// clicks through a hook. DrawFrame produces the picture for both display paths: layered frames are
// composed off screen and presented whole, the others draw in the paint cycle. The images belong
// to the frame and are freed with it.
const char16_t cFrameWindowClass[] = u"Tivor Frame Window";
const char16_t cDefaultFrameFace[] = u"黑体";

// A null entry is a free slot. A frame is entered after its window exists and taken out before its
// window is destroyed, so messages sent during either step get the default handling.
FrameWindow* frameWindows[cFrameWindowCount] = {};
// Sees a frame's message before the procedure does; null means no filter.
FrameMessageFilter frameMessageFilter = nullptr;
FrameButtonClickedHook frameButtonClicked = nullptr;

namespace {

FrameWindow* FrameOf(HWND window) {
    // Compares handles, so a window that is not in the table yet, or no longer, gives null.
    for (FrameWindow* f : frameWindows)
        if (f != nullptr && f->window.handle == window)
            return f;
    return nullptr;
}

template <typename T> T* FindById(Array<T>& items, int id) {
    // With duplicate ids the first one added wins. The result points into the array, so changes
    // reach the stored control.
    for (T& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

HWND CreateControl(FrameWindow* frame, StringPtr className, StringPtr text, _dword style, _dword exStyle, int id,
                   int x, int y, int width, int height) {
    HWND control = CreateWindowEx(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                  frame->Handle(), nullptr);
    // The id is set after creation because the create call takes none; a failed creation comes
    // back as null.
    if (control != nullptr)
        SetWindowLongPtr(control, GWLP_ID, id);
    return control;
}

} // namespace

Image* LoadSkinImage(StringPtr name) {
    const _byte* data = nullptr;
    _dword size = 0;
    if (!FindResourceData(name, &data, &size))
        return nullptr;
    // The caller owns the image. Frames store theirs in a background, button or bar, and
    // FreeImages deletes them.
    return Image::DecodeProgramData(data, size);
}

// ---- FrameWindow ----

FrameWindow::FrameWindow(int id_, int style_, int width_, int height_)
    : style(style_), width(width_), height(height_), id(id_) {}

FrameWindow::~FrameWindow() { FreeImages(); }

// Nulls what it deletes, so it can run twice: DestroyFrameWindow calls it and the destructor calls
// it again.
void FrameWindow::FreeImages() {
    delete background;
    background = nullptr;
    for (FrameButton& b : buttons) {
        delete b.normalImage;
        delete b.hoverImage;
        delete b.pressedImage;
        b.normalImage = b.hoverImage = b.pressedImage = nullptr;
    }
    for (FrameProgressBar& bar : progressBars) {
        delete bar.fillImage;
        delete bar.restImage;
        bar.fillImage = bar.restImage = nullptr;
    }
}

void FrameWindow::DrawButton(Canvas& canvas, const FrameButton& b) {
    // A missing hover or pressed image falls back to the normal one; with no normal image either,
    // nothing is drawn.
    const Image* image = b.state == cButtonHover ? b.hoverImage : (b.state == cButtonPressed ? b.pressedImage : nullptr);
    if (image == nullptr)
        image = b.normalImage;
    if (image != nullptr)
        canvas.DrawImage(*image, b.Area());
}

void FrameWindow::DrawLabel(Canvas& canvas, const FrameLabel& label) {
    TextStyle style;
    style.face = label.face.IsEmpty() ? String(cDefaultFrameFace) : label.face;
    Font font;
    font.height = label.height;
    // The label stores a font height, which Font converts to the pixel size the text style wants.
    style.pixelSize = font.PixelSize();
    style.colour = OpaqueColour(label.colour);
    // 1 is centred, 2 is right, and other values are left.
    style.align = label.align == 1 ? TextAlign::Centre : (label.align == 2 ? TextAlign::Right : TextAlign::Left);
    style.wrap = true;
    canvas.DrawText(label.text, style, Rect{label.left, label.top, label.right, label.bottom});
}

void FrameWindow::DrawProgressBar(Canvas& canvas, const FrameProgressBar& bar) {
    int w = bar.right - bar.left, h = bar.bottom - bar.top;
    if (w <= 0 || h <= 0)
        return;
    // The bar is built on a bitmap of its own size, so pictures reaching past its right end are
    // cut off there.
    Surface bitmap(w, h);
    if (!bitmap.IsValid())
        return;
    Canvas c(bitmap);
    // Single precision, as the stored progress is: 0.95 of 200 pixels is 190.
    float product = float(w) * bar.progress;
    // The fraction is dropped, and a negative progress counts as 0 pixels. Progress above 1 is not
    // reduced: 1.2 of 200 gives 240, which fills the whole bitmap.
    int filled = int(product);
    if (filled < 0)
        filled = 0;
    if (bar.fillImage != nullptr)
        c.DrawImagePart(*bar.fillImage, 0, 0, Rect{0, 0, filled, h});
    // Starts at the image column where the filled part ends, so the border between the two
    // pictures moves while the pictures themselves stand still.
    if (bar.restImage != nullptr)
        c.DrawImagePart(*bar.restImage, filled, 0, Rect{filled, 0, filled + w, h});
    TextStyle style;
    style.face = bar.face.IsEmpty() ? String(cDefaultFrameFace) : bar.face;
    style.pixelSize = bar.fontSize > 0 ? bar.fontSize : 12;
    style.colour = OpaqueColour(bar.colour);
    style.align = bar.align == 1 ? TextAlign::Centre : (bar.align == 2 ? TextAlign::Right : TextAlign::Left);
    // The text is rounded while the bar is cut down: 0.996 of 200 pixels fills 199 but reads 100%.
    // The number is padded to three places, so 0.05 gives two spaces before 5%.
    c.DrawText(Format(u"%3.0f%%", double(bar.progress * 100.0f)), style, Rect{0, 0, w, h});
    canvas.DrawSurface(bitmap, bar.left, bar.top);
}

void FrameWindow::DrawFrame(Canvas& canvas) {
    // Drawn from back to front, so labels and bars lie over buttons and background. Check, combo
    // and hot-key boxes are child windows and draw themselves.
    Rect r = window.WindowRect();
    if (background != nullptr)
        canvas.DrawImage(*background, Rect{0, 0, r.Width(), r.Height()});
    for (const FrameButton& b : buttons)
        DrawButton(canvas, b);
    for (const FrameLabel& l : labels)
        DrawLabel(canvas, l);
    for (const FrameProgressBar& bar : progressBars)
        DrawProgressBar(canvas, bar);
}

void FrameWindow::Paint() {
    PaintStruct ps;
    if (Canvas* canvas = BeginPaint(window.handle, ps))
        DrawFrame(*canvas);
    // Also runs when BeginPaint gave no canvas, so the two calls stay paired.
    EndPaint(window.handle, ps);
}

void FrameWindow::Compose() {
    Rect r = window.WindowRect();
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    Surface offscreen(r.Width(), r.Height());
    if (!offscreen.IsValid())
        return;
    {
        // The inner block ends the canvas before its surface is moved away below, so nothing still
        // draws on a surface that has been handed over.
        Canvas canvas(offscreen);
        DrawFrame(canvas);
    }
    _dword ex = _dword(GetWindowLongPtr(window.handle, GWL_EXSTYLE));
    // UpdateLayeredWindow works only on a window with this style. CreateFrameWindow does not set
    // it, so the first composing adds it.
    if (!(ex & WS_EX_LAYERED))
        SetWindowLongPtr(window.handle, GWL_EXSTYLE, intptr_t(ex | WS_EX_LAYERED));
    Point position{r.left, r.top};
    Size size{r.Width(), r.Height()};
    // Position and size are the window's current ones; only the picture changes.
    UpdateLayeredWindow(window.handle, &position, &size, std::move(offscreen));
}

void FrameWindow::RedrawArea(const Rect& area) {
    // A layered frame is presented as one picture, so even a small change recomposes it whole and
    // the area is ignored.
    if (style == cFrameLayered) {
        Compose();
        return;
    }
    InvalidateRect(window.handle, &area, false);
    // Paints before returning instead of waiting for the message loop to get to it.
    UpdateWindow(window.handle);
}

void FrameWindow::PlaceFollower() {
    if (follower == nullptr || !followEnabled)
        return;
    Rect r = window.WindowRect();
    // A frame at 100,80 with offset 8,30 puts the follower at 108,110. Without SWP_NOZORDER the
    // null second argument also raises it to the top, and SWP_NOSENDCHANGING keeps it from being
    // asked about the change first.
    SetWindowPos(follower, nullptr, r.left + followerOffset.x, r.top + followerOffset.y, followerSize.width,
                 followerSize.height, SWP_NOSENDCHANGING);
}

// ---- procedure ----

LRESULT FrameWindowProc(HWND hwnd, _dword message, WPARAM wParam, LPARAM lParam) {
    FrameWindow* frame = FrameOf(hwnd);
    if (frame == nullptr)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // Copied now, because the filter or a click hook may delete the frame and the later checks
    // still need the slot number.
    int id = frame->id;
    Point cursor;
    GetCursorPos(cursor);
    ScreenToClient(hwnd, cursor); // the message's own coordinates are not used
    if (frameMessageFilter != nullptr && frameMessageFilter(FrameMessage{message, wParam, lParam, frame}))
        return 0;
    // The filter may have destroyed the frame. Comparing the slot's pointer shows this without
    // touching the frame itself.
    if (frameWindows[id] != frame)
        return 0;
    switch (message) {
    case WM_CLOSE:
        // A close that the filter lets through ends the message loop; the default procedure then
        // destroys the window.
        PostQuitMessage(0);
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCPAINT:
        // Keeps the system from drawing a standard border.
        return 0;
    case WM_ERASEBKGND:
        // Claims the background is already erased, which avoids a flash before the picture is
        // drawn.
        return 1;
    case WM_PAINT:
        if (frame->style == cFrameLayered)
            frame->Compose();
        else
            frame->Paint();
        // Compose does not use BeginPaint, so for a layered frame it is the default procedure that
        // marks the window as painted. Without it WM_PAINT would keep coming back.
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        bool down = message == WM_LBUTTONDOWN;
        for (_dword i = 0; i < frame->buttons.Number(); ++i) {
            FrameButton& b = frame->buttons[i];
            if (!b.Contains(cursor))
                continue;
            int old = b.state;
            b.state = down ? cButtonPressed : cButtonHover;
            // Area, kind and user button are copied before the hook runs, since the hook may
            // change the button array that b refers to.
            Rect area = b.Area();
            // The release is the click; a press merely changes the picture.
            if (!down && frameButtonClicked != nullptr) {
                int kind = b.kind;
                TivorLauncherButton* user = b.userButton;
                frameButtonClicked(kind, user, frame);
                // The click may have destroyed the frame or changed its buttons.
                if (frameWindows[id] != frame || !IsWindow(hwnd))
                    return 0;
            }
            // Uses the copied state and area, not b, and redraws just when the state has changed.
            if (old != (down ? cButtonPressed : cButtonHover))
                frame->RedrawArea(area);
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_NCHITTEST: {
        bool over = false;
        // The system asks for a hit test as the mouse moves, so this doubles as hover tracking. A
        // pressed button also turns back to hover or normal here.
        for (FrameButton& b : frame->buttons) {
            bool inside = b.Contains(cursor);
            over = over || inside;
            int state = inside ? cButtonHover : cButtonNormal;
            if (b.state != state) {
                b.state = state;
                frame->RedrawArea(b.Area());
            }
        }
        // Client over a button makes its clicks arrive as the button messages above; caption
        // elsewhere lets the player drag the frame by any other spot.
        return over ? HTCLIENT : HTCAPTION;
    }
    case WM_MOVE:
    case WM_MOUSEACTIVATE:
        frame->PlaceFollower();
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_ACTIVATE:
        // Zero means the frame is being deactivated, when the follower stays where it is.
        if (wParam != 0)
            frame->PlaceFollower();
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_SETCURSOR:
        for (FrameButton& b : frame->buttons)
            if (b.Contains(cursor)) {
                SetCursor(b.cursor != 0 ? IDC_HAND : IDC_ARROW);
                // Non-zero stops the default procedure from setting its own cursor over this one.
                return 1;
            }
        return DefWindowProc(hwnd, message, wParam, lParam);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// ---- the table ----

FrameWindow* GetFrameWindow(int id) { return IsFrameSlot(_dword(id)) ? frameWindows[id] : nullptr; }

bool CreateFrameWindow(int id, StringPtr caption, int x, int y, int width, int height, int style) {
    // The cast turns a negative id into a huge one, so one comparison refuses both ends. An
    // occupied slot is refused too: its frame has to be destroyed first.
    if (!IsFrameSlot(_dword(id)) || frameWindows[id] != nullptr)
        return false;
    WindowClass wc;
    wc.name = cFrameWindowClass;
    // With CS_DBLCLKS the second press of a quick pair arrives as a double-click message, which
    // gets the default handling; its release still counts as a click.
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.procedure = FrameWindowProc;
    wc.cursor = IDC_ARROW;
    RegisterWindowClass(wc); // a second registration failing is fine
    _dword ws = 0, ex = 0;
    // The styles give borderless windows. The system menu and minimise box add no visible parts
    // but let the task bar minimise the frame.
    if (style == cFrameLayered || style == cFramePainted)
        ws = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    else if (style == cFrameTool) {
        ws = WS_POPUP;
        ex = WS_EX_TOOLWINDOW;
    }
    FrameWindow* frame = new FrameWindow(id, style, width, height);
    frame->window.handle = CreateWindowEx(ex, cFrameWindowClass, caption, ws, x, y, width, height, nullptr);
    if (frame->window.handle == nullptr) {
        delete frame;
        return false;
    }
    // Entered before FinishCreate, so code run from there can already reach the frame by its id.
    // If that step fails, the slot is emptied before the frame is deleted.
    frameWindows[id] = frame;
    if (frame->window.onCreate != nullptr && !frame->window.FinishCreate()) {
        frameWindows[id] = nullptr;
        delete frame;
        return false;
    }
    return true;
}

void MoveFrameWindow(int id, int x, int y, int width, int height) {
    // Moves the window alone; the frame's width and height fields keep the values given at
    // creation.
    if (FrameWindow* f = GetFrameWindow(id); f != nullptr)
        f->window.Move(x, y, width, height);
}

void SetFrameBackground(StringPtr imageName, int id) {
    FrameWindow* f = GetFrameWindow(id);
    const _byte* data = nullptr;
    _dword size = 0;
    // Looked up before the old picture is deleted, so a wrong name leaves the present background
    // in place.
    if (f == nullptr || !FindResourceData(imageName, &data, &size))
        return;
    delete f->background;
    f->background = Image::DecodeProgramData(data, size);
    // The start frame is what the player sees first: its picture is decoded while start-up goes on.
    if (id == cFrameStart && f->background != nullptr)
        f->background->DecodeAhead();
    // Leads to WM_PAINT, where the frame's style decides between Compose and Paint.
    InvalidateRect(f->Handle(), nullptr, true);
    UpdateWindow(f->Handle());
}

void SetFrameRegion(StringPtr regionName, int id) {
    FrameWindow* f = GetFrameWindow(id);
    ByteBuffer bytes;
    // An empty name, a missing resource or data that gives no region leaves shape and style
    // untouched.
    if (f == nullptr || regionName.IsEmpty() || !LoadResourceData(regionName, bytes))
        return;
    Region region = Region::FromRegionData(bytes.Data(), bytes.Size());
    if (region.IsEmpty())
        return;
    SetWindowRgn(f->Handle(), &region, true);
    // From here on RedrawArea and WM_PAINT take the paint cycle. The layered bit that an earlier
    // Compose may have set is removed below to match.
    f->style = cFramePainted;
    // A painted frame shows what the paint cycle draws, not an earlier layered picture.
    _dword ex = _dword(GetWindowLongPtr(f->Handle(), GWL_EXSTYLE));
    if (ex & WS_EX_LAYERED) {
        SetWindowLongPtr(f->Handle(), GWL_EXSTYLE, intptr_t(ex & ~WS_EX_LAYERED));
        InvalidateRect(f->Handle(), nullptr, true);
    }
}

void AddFrameButton(int kind, int id, int x, int y, int width, int height, StringPtr normal, StringPtr hover,
                    StringPtr pressed, int cursor, TivorLauncherButton* userButton) {
    FrameWindow* f = GetFrameWindow(id);
    if (f == nullptr)
        return;
    // The struct holds plain image pointers and deletes nothing itself, so the copy appended below
    // takes them over when this local one ends.
    FrameButton b;
    b.Place(x, y, width, height);
    b.kind = kind;
    // Close and minimise buttons carry no script object, and below they get the arrow whatever
    // cursor was passed.
    b.userButton = kind == cButtonUser ? userButton : nullptr;
    b.normalImage = LoadSkinImage(normal);
    b.hoverImage = LoadSkinImage(hover);
    b.pressedImage = LoadSkinImage(pressed);
    b.cursor = kind == cButtonUser ? cursor : 0;
    // Nothing is redrawn here, so the button shows at the next paint. It reacts by its area, even
    // when an image failed to load.
    f->buttons.Append(b);
}

void AddFrameLabel(int labelId, int x, int y, int width, int height, StringPtr text, StringPtr face, _dword colour,
                   int fontHeight, int align, int frameId) {
    FrameWindow* f = GetFrameWindow(frameId);
    if (f == nullptr)
        return;
    FrameLabel l;
    l.Place(x, y, width, height);
    l.id = labelId;
    l.text = text;
    l.face = face;
    l.colour = colour;
    l.height = fontHeight;
    l.align = align;
    // The id is not checked for duplicates, and SetFrameLabelText would reach the first label with
    // it.
    f->labels.Append(l);
}

void SetFrameLabelText(int frameId, int labelId, StringPtr text) {
    FrameWindow* f = GetFrameWindow(frameId);
    // The new text is stored without a redraw and appears the next time the frame is drawn.
    FrameLabel* l = f != nullptr ? FindById(f->labels, labelId) : nullptr;
    if (l != nullptr)
        l->text = text;
}

void AddFrameProgressBar(int barId, int x, int y, int width, int height, StringPtr face, _dword colour, int fontSize,
                         int align, StringPtr fillImage, StringPtr restImage, int frameId) {
    FrameWindow* f = GetFrameWindow(frameId);
    if (f == nullptr)
        return;
    FrameProgressBar bar;
    bar.Place(x, y, width, height);
    bar.id = barId;
    bar.face = face;
    bar.colour = colour;
    bar.fontSize = fontSize;
    bar.align = align;
    bar.fillImage = LoadSkinImage(fillImage);
    bar.restImage = LoadSkinImage(restImage);
    // Progress starts at 0, so until SetFrameProgress is called the bar shows just the rest image
    // and 0%.
    f->progressBars.Append(bar);
}

bool SetFrameProgress(int frameId, int barId, float value) {
    FrameWindow* f = GetFrameWindow(frameId);
    FrameProgressBar* bar = f != nullptr ? FindById(f->progressBars, barId) : nullptr;
    if (bar == nullptr)
        return false;
    // A fraction, with 1.0 as full, stored as given.
    bar->progress = value;
    // Draws at once, so progress stays visible while the caller is busy and handles no messages.
    f->RedrawArea(bar->Area());
    return true;
}

void AddFrameCheckBox(int boxId, int x, int y, int width, int height, int frameId, bool initialCheck) {
    FrameWindow* f = GetFrameWindow(frameId);
    if (f == nullptr)
        return;
    FrameCheckBox box;
    box.Place(x, y, width, height);
    box.id = boxId;
    box.initialCheck = initialCheck;
    box.parent = f->Handle();
    // An automatic check box flips its own mark when clicked. The control therefore holds the
    // current state, and initialCheck just records the starting one.
    box.control = CreateControl(f, u"Button", u"TIVORCHECKBOX", BS_AUTOCHECKBOX | BS_FLAT, 0, boxId, x, y, width, height);
    SendMessage(box.control, BM_SETCHECK, initialCheck ? BST_CHECKED : BST_UNCHECKED, 0);
    f->checkBoxes.Append(box);
}

void SetFrameCheck(int frameId, int boxId, bool check) {
    FrameWindow* f = GetFrameWindow(frameId);
    FrameCheckBox* box = f != nullptr ? FindById(f->checkBoxes, boxId) : nullptr;
    if (box != nullptr)
        SendMessage(box->control, BM_SETCHECK, check ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool GetFrameCheck(int frameId, int boxId) {
    FrameWindow* f = GetFrameWindow(frameId);
    FrameCheckBox* box = f != nullptr ? FindById(f->checkBoxes, boxId) : nullptr;
    // Asks the control itself; a missing frame or box reads as unchecked.
    return box != nullptr && SendMessage(box->control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

namespace {
FrameComboBox MakeBox(FrameWindow* f, int boxId, int x, int y, int width, int height, StringPtr face, _dword colour,
                      int fontHeight, _dword colour2) {
    // Shared by combo and hot-key boxes, which use one struct. The control handle is still null
    // here and the callers fill it in.
    FrameComboBox box;
    box.Place(x, y, width, height);
    box.id = boxId;
    box.face = face;
    box.colour = colour;
    box.height = fontHeight;
    box.colour2 = colour2;
    box.parent = f->Handle();
    return box;
}
} // namespace

void AddFrameComboBox(int boxId, int x, int y, int width, int height, StringPtr face, _dword colour, int fontHeight,
                      _dword colour2, int frameId) {
    FrameWindow* f = GetFrameWindow(frameId);
    if (f == nullptr)
        return;
    FrameComboBox box = MakeBox(f, boxId, x, y, width, height, face, colour, fontHeight, colour2);
    // For a drop-down list the height given here includes the opened list, not just the closed
    // field.
    box.control = CreateControl(f, u"ComboBox", u"TIVORCOMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 0, boxId, x, y, width,
                                height);
    Font font;
    font.face = face;
    font.height = fontHeight;
    SendMessage(box.control, WM_SETFONT, reinterpret_cast<WPARAM>(&font), 1);
    // Index -1 sets the closed selection field and index 0 the list's items, so both match the
    // font height.
    SendMessage(box.control, CB_SETITEMHEIGHT, WPARAM(intptr_t(-1)), fontHeight);
    SendMessage(box.control, CB_SETITEMHEIGHT, 0, fontHeight);
    f->comboBoxes.Append(box);
}

HWND GetFrameComboBox(int frameId, int boxId) {
    FrameWindow* f = GetFrameWindow(frameId);
    FrameComboBox* box = f != nullptr ? FindById(f->comboBoxes, boxId) : nullptr;
    // The caller fills and reads the list through this handle, which is valid until the frame is
    // destroyed.
    return box != nullptr ? box->control : nullptr;
}

void AddFrameHotkeyBox(int boxId, int x, int y, int width, int height, StringPtr face, _dword colour, int fontHeight,
                       _dword colour2, int frameId, _word initialKey) {
    FrameWindow* f = GetFrameWindow(frameId);
    if (f == nullptr)
        return;
    FrameHotkeyBox box = MakeBox(f, boxId, x, y, width, height, face, colour, fontHeight, colour2);
    box.control = CreateControl(f, u"msctls_hotkey32", u"TIVORHOTKEYBOX", 0, WS_EX_CLIENTEDGE, boxId, x, y, width,
                                height);
    Font font;
    font.face = face;
    font.height = fontHeight;
    SendMessage(box.control, WM_SETFONT, reinterpret_cast<WPARAM>(&font), 1);
    // The low byte is the key and the high byte the modifiers: 0x0341 is Ctrl+Shift+A.
    SendMessage(box.control, HKM_SETHOTKEY, initialKey != 0 ? initialKey : cEmptyHotKey, 0);
    f->hotkeyBoxes.Append(box);
}

void SetFrameHotKey(int frameId, int boxId, _word key) {
    FrameWindow* f = GetFrameWindow(frameId);
    FrameHotkeyBox* box = f != nullptr ? FindById(f->hotkeyBoxes, boxId) : nullptr;
    // The key is sent as it is; unlike at creation, 0 is not replaced by cEmptyHotKey.
    if (box != nullptr)
        SendMessage(box->control, HKM_SETHOTKEY, key, 0);
}

_word GetFrameHotKey(int frameId, int boxId) {
    FrameWindow* f = GetFrameWindow(frameId);
    FrameHotkeyBox* box = f != nullptr ? FindById(f->hotkeyBoxes, boxId) : nullptr;
    // Packed as in AddFrameHotkeyBox; 0 is also the answer when the frame or box does not exist.
    return box != nullptr ? _word(SendMessage(box->control, HKM_GETHOTKEY, 0, 0)) : 0;
}

void DestroyFrameWindow(int id) {
    FrameWindow* f = GetFrameWindow(id);
    if (f == nullptr)
        return;
    // Must come before the arrays are cleared: their entries hold plain pointers, and the images
    // could not be reached afterwards.
    f->FreeImages();
    // Emptied before the window goes, so messages sent during its destruction no longer find the
    // half-cleared frame, and a procedure call still running sees that its frame is gone.
    frameWindows[id] = nullptr;
    f->checkBoxes.Clear(true);
    f->comboBoxes.Clear(true);
    f->hotkeyBoxes.Clear(true);
    f->labels.Clear(true);
    f->progressBars.Clear(true);
    f->buttons.Clear(true);
    // The system controls are child windows and are destroyed along with this one.
    f->window.Destroy();
    delete f;
}

void DestroyAllFrameWindows() {
    // Free slots need no check here, as DestroyFrameWindow returns on them.
    for (int id = 0; id < cFrameWindowCount; ++id)
        DestroyFrameWindow(id);
}

} // namespace Tivor
