// Geometry and handle types shared by the window layer and its users.
#pragma once

#include "Common/Base.h"

namespace Tivor {

// Supplies plain geometry values, the handle types and the packing of two 16-bit numbers into one
// message parameter. Rectangles are half-open and nothing normalises them, so swapped edges give a
// negative width or height. Intersect and Union both rely on IsEmpty to sort out such rectangles.
struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    // Win32's PtInRect: left and top edges inside, right and bottom outside.
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect Intersect(const Rect& o) const;
    Rect Union(const Rect& o) const;
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

inline Rect Rect::Intersect(const Rect& o) const {
    Rect r{left > o.left ? left : o.left, top > o.top ? top : o.top, right < o.right ? right : o.right,
           bottom < o.bottom ? bottom : o.bottom};
    // Rectangles that only touch count as disjoint: {0, 0, 10, 10} and {10, 0, 20, 10} meet at
    // left 10, right 10, so the all-zero rectangle comes back.
    if (r.IsEmpty())
        return Rect{};
    return r;
}

inline Rect Rect::Union(const Rect& o) const {
    // An empty operand adds nothing; otherwise an all-zero rectangle would stretch the result to
    // the origin.
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return Rect{left < o.left ? left : o.left, top < o.top ? top : o.top, right > o.right ? right : o.right,
                bottom > o.bottom ? bottom : o.bottom};
}

// A window handle: opaque outside the layer.
struct WindowRecord;
using HWND = WindowRecord*;
// A menu bar: opaque outside the layer.
struct MenuRecord;
using HMENU = MenuRecord*;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

inline constexpr _word LoWord(uintptr_t v) { return _word(v & 0xFFFF); }
inline constexpr _word HiWord(uintptr_t v) { return _word((v >> 16) & 0xFFFF); }
// Sign extension keeps negative coordinates: 0xFFF6 reads as -10, where LoWord gives 65526.
inline constexpr int XFromLParam(LPARAM l) { return int(int16_t(l & 0xFFFF)); }
inline constexpr int YFromLParam(LPARAM l) { return int(int16_t((l >> 16) & 0xFFFF)); }
inline constexpr LPARAM MakeLParam(int lo, int hi) {
    // Narrowing to _word first stops a negative low half from filling the high one: (-1, 2) packs
    // to 0x0002FFFF.
    return LPARAM(_dword(_word(lo)) | (_dword(_word(hi)) << 16));
}
inline constexpr WPARAM MakeWParam(int lo, int hi) {
    return WPARAM(_dword(_word(lo)) | (_dword(_word(hi)) << 16));
}

} // namespace Tivor
