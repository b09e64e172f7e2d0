// Inside the window layer: the table of live windows and classes, and the steps that creation,
// placement and focus share.
#pragma once

#include "Platform/Window/WindowRecord.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace Tivor::WindowInternal {

struct WindowTable {
    Backend* backend = nullptr;
    bool started = false;
    std::string failure; // why no backend could start
    std::vector<ClassRecord*> classes;
    std::vector<HWND> topLevels; // bottom to top
    std::unordered_set<WindowRecord*> live;
    std::mutex liveLock;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr;
    _qword serial = 0;
};

WindowTable& Table();

bool IsDescendant(WindowRecord* window, WindowRecord* ancestor);
WindowRecord* RootOf(WindowRecord* window);
// Asks the procedure for the client inset of the current rectangle (WM_NCCALCSIZE).
void ComputeInset(WindowRecord* window);
// Gives the window a surface of its current size; new opaque area is white.
void NewSurface(WindowRecord* window);

// Placement: sizes a window may take, and the z-order.
int ClampSize(int value, int limit);
int MaxTrackWidth(_dword style);
int MaxTrackHeight(_dword style);
void Raise(WindowRecord* window); // owned windows follow their owner
void Lower(WindowRecord* window);

// Focus: activation changes with WM_NCACTIVATE and WM_ACTIVATE.
void SetActive(WindowRecord* top, bool click);
// The window is being hidden: it loses the focus and hands the activation on, as the system would.
void FocusLeavesHidden(WindowRecord* window);
// The window is being destroyed: it and its descendants stop being focus, active or foreground.
void FocusLeavesDestroyed(WindowRecord* window);

} // namespace Tivor::WindowInternal
