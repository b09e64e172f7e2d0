// ScriptObject: base of every native class that scripts can see. A bound object has a script table;
// while the native side owns it (anchored, or held with RetainObject) the collector leaves it alone,
// otherwise it lives as long as its table is reachable and is deleted when the table is collected.
#pragma once

#include "Common/Queue.h"
#include "Common/String.h"

struct lua_State;

namespace Tivor {

struct ObjectPayload;

// One per bound object.
struct ScriptBinding {
    _dword mAnchored = 1;
    _dword mHasInstanceTable = 0;
    _dword mHoldCount = 0;
    Queue<int> mLocks; // registry references to the object's table
    // Where the table lives: its state and the payload block the table carries.
    lua_State* mState = nullptr;
    ObjectPayload* mPayload = nullptr;
};

class ScriptObject {
public:
    ScriptObject() = default;
    // Binds the object to the script class through the process-wide script manager.
    explicit ScriptObject(StringPtr className);
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;
    virtual ~ScriptObject();

    bool IsBound() const { return mBinding != nullptr; }

    ScriptBinding* mBinding = nullptr;
    _dword mId = 0;
    _dword mCallState = 0; // 2 while a native method runs
};

// Process-wide object hooks (optional): called with the object's id after binding in the
// constructor and when the object is destroyed.
using ScriptObjectHook = void (*)(_dword id);
void SetScriptObjectHooks(ScriptObjectHook create, ScriptObjectHook destroy);

// The payload tag of an object table: the bytes 'S','P','T',0.
inline constexpr _dword cObjectTag = 0x00545053;

// The two-word native block an object table carries (tag, then the object's address).
struct ObjectPayload {
    _dword mTag = 0;
    _dword mReserved = 0;
    ScriptObject* mObject = nullptr;
};

// Drops a binding record without a script manager (its state is gone or was never ours).
void ForgetBinding(ScriptObject* object);

} // namespace Tivor
