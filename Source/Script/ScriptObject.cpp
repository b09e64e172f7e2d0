/*
 * Ties a native object to its script table: construction with a class name binds through the
 * current manager, and destruction unbinds. Without a manager, ForgetBinding clears the payload
 * and frees the record itself.
 */
#include "Script/ScriptObject.h"

#include "Script/IScriptManager.h"

namespace Tivor {

static ScriptObjectHook gCreateHook = nullptr;
static ScriptObjectHook gDestroyHook = nullptr;

void SetScriptObjectHooks(ScriptObjectHook create, ScriptObjectHook destroy) {
    gCreateHook = create;
    gDestroyHook = destroy;
}

ScriptObject::ScriptObject(StringPtr className) {
    if (IScriptManager* manager = GetScriptManager())
        manager->BindObject(className, this, false);
    // Runs even when no manager bound the object. The default constructor skips this hook, yet
    // such an object still reaches the destroy hook.
    if (gCreateHook != nullptr)
        gCreateHook(mId);
}

ScriptObject::~ScriptObject() {
    if (IScriptManager* manager = GetScriptManager())
        manager->UnbindObject(this);
    else
        ForgetBinding(this);
    if (gDestroyHook != nullptr)
        gDestroyHook(mId);
}

void ForgetBinding(ScriptObject* object) {
    if (object == nullptr || object->mBinding == nullptr)
        return;
    ScriptBinding* binding = object->mBinding;
    if (binding->mPayload != nullptr) {
        // The table may outlive us: it must find no object from now on.
        binding->mPayload->mTag = 0;
        binding->mPayload->mObject = nullptr;
    }
    object->mBinding = nullptr;
    delete binding;
}

} // namespace Tivor
