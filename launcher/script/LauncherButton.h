// `_LauncherButton`: the script object behind a user button of a frame window. Its only member is
// the onClick handler; the frame that shows the button keeps the object alive.
#pragma once

#include "Script/IScriptManager.h"
#include "Script/ScriptObject.h"
#include "Script/ScriptReference.h"

namespace Tivor {

class FrameWindow;

class TivorLauncherButton : public ScriptObject {
public:
    TivorLauncherButton();
    ~TivorLauncherButton() override;

    // onClick: writes store a function (anything else removes the handler); reads give 0.
    int GetClick() const { return 0; }
    void SetClick(bool);
    bool HasHandler() const { return mClick != nullptr; }
    // Runs the handler with no arguments; errors are reported by the script manager.
    void Click();

private:
    ScriptKey mClick = nullptr;
};

// Registers the class with its members and constants.
void RegisterLauncherButtonClass(IScriptManager* manager);
// The class's members for the script reference.
ScriptReferenceClass LauncherButtonReference();

// A frame button refers to the object: hold it until the frame lets go.
void HoldButton(TivorLauncherButton* button);
// Lets go of every user button of the frame (before the frame is destroyed).
void ReleaseFrameButtons(FrameWindow* frame);
// Destroys a frame window slot, releasing its user buttons first.
void DestroyLauncherFrame(int id);
void DestroyAllLauncherFrames();

// The click hook of the frame windows.
void OnFrameButtonClicked(int kind, TivorLauncherButton* button, FrameWindow* frame);

} // namespace Tivor
