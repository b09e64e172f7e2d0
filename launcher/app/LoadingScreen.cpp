// The loading screen painted into the game window until the module draws its first frame: dark
// grey, the animated loading picture and the download percentage in white.
#include "launcher/app/LoadingScreen.h"
#include "launcher/app/LoaderState.h"

#include "Common/ByteBuffer.h"
#include "Common/StringFormatter.h"
#include "Platform/Resource.h"
#include "Platform/Thread.h"

namespace Tivor {

namespace {

constexpr _dword cBackground = 0xFF111111;
// AdvanceFrame wraps the index at this count, so the picture must be a strip of 24 selectable
// frames.
constexpr int cPictureFrames = 24;
constexpr int cFrameMs = 83;

TextStyle ProgressStyle() {
    TextStyle style;
    style.face = u"Arial"; // fontconfig falls back to the generic sans-serif face
    style.pixelSize = 10;
    style.colour = 0xFFFFFFFF;
    style.align = TextAlign::Centre;
    style.wrap = false;
    return style;
}

// Moves on by at most one frame per call and drops the time left over. With calls 40 ms apart the
// sum runs 40, 80, 120: the third call passes 83, steps the frame and starts again at 0.
void AdvanceFrame(LoaderState& loader, _dword elapsed) {
    loader.frameTime += int(elapsed);
    if (loader.frameTime > cFrameMs) {
        loader.frameIndex = (loader.frameIndex + 1) % cPictureFrames;
        loader.frameTime = 0;
    }
}

// Off-screen surface kept between paints. PaintLoadingScreen creates it and FreeLoadingPicture
// deletes it.
Surface* gScreen = nullptr;

} // namespace

// The number is padded to three places, so 0.07 gives "  7%", 0.5 gives " 50%" and 1 gives "100%".
String LoadingText(float progress) { return Format(u"%3.0f%%", double(progress) * 100.0); }

void LoadLoadingPicture(LoaderState& loader) {
    // Frees the earlier picture first, so loading again does not leak it. If loading fails, the
    // pointer stays null and only the percentage is drawn.
    FreeLoadingPicture(loader);
    ByteBuffer bytes;
    // Word 0 names the module holding the picture; only the launcher's own resources exist here.
    if (loaderBlock.resourceModule == 0 && LoadResourceData(u"IDR_LOADING", bytes))
        loader.picture = Image::Decode(bytes.Data(), bytes.Size());
}

// Both pointers are set to null, so a second call does nothing and the next paint builds a new
// surface.
void FreeLoadingPicture(LoaderState& loader) {
    delete loader.picture;
    loader.picture = nullptr;
    delete gScreen;
    gScreen = nullptr;
}

void DrawLoadingScreen(LoaderState& loader, Canvas& canvas, int width, int height, _dword elapsed) {
    canvas.Clear(cBackground);
    // Without a picture the box is a single point near the middle, and the text is centred on it.
    // For a width of 800 the point is 399, and a text 30 wide starts at 384.
    Rect box{(width - 2) / 2, (height - 2) / 2, (width - 2) / 2, (height - 2) / 2};
    if (Image* picture = loader.picture) {
        AdvanceFrame(loader, elapsed);
        picture->SelectFrame(_dword(loader.frameIndex));
        // A picture 200 wide in a window 800 wide starts at 299. One larger than the window gets a
        // negative start and is cut at both sides.
        int x = (width - picture->Width() - 2) / 2;
        int y = (height - picture->Height() - 2) / 2;
        canvas.DrawImageAt(*picture, x, y);
        box = Rect{x, y, x + picture->Width(), y + picture->Height()};
    }
    // Progress is read once, so the measured and the drawn text show the same number.
    String text = LoadingText(AtomicRead(&loader.loaderProgress));
    TextStyle style = ProgressStyle();
    Size size = Canvas::MeasureText(text, style);
    int top = box.top + (box.bottom - box.top - size.height) / 2;
    int left = box.left + (box.right - box.left - size.width) / 2;
    // The rectangle is already centred by hand from the measured size, so the text is drawn from
    // its left edge.
    style.align = TextAlign::Left;
    canvas.DrawText(text, style, Rect{left, top, left + size.width + 1, top + size.height});
}

void PaintLoadingScreen(LoaderState& loader, HWND window, _dword elapsed) {
    Rect client;
    if (window == nullptr || !GetClientRect(window, client))
        return;
    int width = client.right - client.left, height = client.bottom - client.top;
    // A client area without width or height has nothing to show, and no surface is made for it.
    if (width <= 0 || height <= 0)
        return;
    // The surface is reused until the client size changes.
    if (gScreen == nullptr || gScreen->Width() != width || gScreen->Height() != height) {
        delete gScreen;
        gScreen = new Surface(width, height);
    }
    {
        // The inner block ends this canvas before its surface is copied to the window.
        Canvas off(*gScreen);
        DrawLoadingScreen(loader, off, width, height, elapsed);
    }
    if (Canvas* target = GetDC(window)) {
        target->DrawSurface(*gScreen, 0, 0);
        ReleaseDC(window, target);
    }
}

} // namespace Tivor
