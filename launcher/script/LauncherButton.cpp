/*
 * Ties script click handlers to the image buttons of frame windows and carries out the clicks. A
 * click enters through OnFrameButtonClicked, which either runs the stored script function or acts
 * on the window itself. HoldButton takes a reference for a frame, and ReleaseFrameButtons gives it
 * back before the frame is destroyed.
 */
#include "launcher/script/LauncherButton.h"

#include "Script/ScriptClass.h"
#include "launcher/app/ExitConfirmation.h"
#include "launcher/core/Launcher.h"
#include "launcher/web/WebPages.h"
#include "launcher/windows/FrameWindow.h"

namespace Tivor {

TivorLauncherButton::TivorLauncherButton() : ScriptObject(u"_LauncherButton") {}

// The stored function is let go with the object; the check covers a button that outlives the
// script manager.
TivorLauncherButton::~TivorLauncherButton() {
    IScriptManager* m = GetScriptManager();
    if (m != nullptr)
        m->ClearStoredFunction(this, mClick);
}

// The bool is ignored, since the function itself is fetched from argument 0 of the script call in
// progress. Calling this outside such a call has no argument to store.
void TivorLauncherButton::SetClick(bool) {
    IScriptManager* m = GetScriptManager();
    if (m == nullptr)
        return;
    // The old handler is cleared before mClick is overwritten, as its key would be lost
    // afterwards.
    m->ClearStoredFunction(this, mClick);
    mClick = m->StoreArgumentFunction(this, &mClick, 0);
}

void TivorLauncherButton::Click() {
    IScriptManager* m = GetScriptManager();
    if (mClick != nullptr && m != nullptr)
        m->CallFunction0(this, mClick);
}

namespace {

const ScriptMember cButtonMembers[] = {
    ScriptProperty<&TivorLauncherButton::GetClick, &TivorLauncherButton::SetClick>(
        u"onClick", "assign a function: it runs with no arguments when the player clicks the button; any other "
                    "value removes it; reads give 0"),
    ScriptConstant(u"typeid", 30, "type number of the class"),
    ScriptConstant(u"typestr", u"_LauncherButton", "class name"),
};

} // namespace

ScriptReferenceClass LauncherButtonReference() {
    return {"_LauncherButton",
            "The user buttons that `addUserButton` returns. The frame window keeps a button alive while it shows "
            "it, also when the script drops it.",
            cButtonMembers, std::size(cButtonMembers)};
}

void RegisterLauncherButtonClass(IScriptManager* manager) {
    RegisterScriptClass<TivorLauncherButton>(manager, u"_LauncherButton", cButtonMembers);
}

// Each successful hold needs one release, which ReleaseFrameButtons makes for a button listed in a
// frame.
void HoldButton(TivorLauncherButton* button) {
    IScriptManager* m = GetScriptManager();
    if (button != nullptr && m != nullptr)
        m->RetainObject(button);
}

void ReleaseFrameButtons(FrameWindow* frame) {
    IScriptManager* m = GetScriptManager();
    if (frame == nullptr)
        return;
    for (FrameButton& b : frame->buttons) {
        if (b.userButton != nullptr && m != nullptr)
            m->ReleaseObject(b.userButton);
        // Clearing the pointer makes a second pass over the same frame harmless: no reference is
        // released twice.
        b.userButton = nullptr;
    }
}

void DestroyLauncherFrame(int id) {
    FrameWindow* frame = GetFrameWindow(id);
    if (frame == nullptr)
        return;
    // The button list belongs to the frame, so it must be walked while the frame still exists.
    ReleaseFrameButtons(frame);
    DestroyFrameWindow(id);
}

void DestroyAllLauncherFrames() {
    // Empty slots need no test here because DestroyLauncherFrame returns when it finds no frame.
    for (int id = 0; id < cFrameWindowCount; ++id)
        DestroyLauncherFrame(id);
}

void OnFrameButtonClicked(int kind, TivorLauncherButton* button, FrameWindow* frame) {
    if (frame == nullptr)
        return;
    switch (kind) {
    case cButtonUser:
        if (button != nullptr)
            button->Click();
        break;
    case cButtonMinimize:
        frame->window.Minimise();
        break;
    case cButtonClose:
        if (frame->id == cFrameStart) {
            // Declining the confirmation leaves the start window as it was.
            if (confirmExit(frame->Handle(), StringPtr()))
                SendMessage(frame->Handle(), WM_CLOSE, 0, 0);
        } else if (IsLeaveAtOnceFrame(frame->id)) {
            // This only queues the quit, so exitState is already set when the message loop gets to
            // it.
            PostQuitMessage(0);
            exitState = cExitAtOnce;
        } else {
            // Other frames are only hidden and keep their buttons and handlers for the next
            // showing.
            frame->window.Show(false);
        }
        break;
    default:
        break;
    }
}

} // namespace Tivor
