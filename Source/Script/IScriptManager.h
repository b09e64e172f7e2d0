// The only gateway between native code and scripts. Native code never touches the Lua stack: it
// registers classes and functions, runs code, exchanges Variables and, inside a native function
// that a script called, reads the arguments and returns one result through this interface.
#pragma once

#include "Common/ByteBuffer.h"
#include "Common/String.h"
#include "Common/Variable.h"

struct lua_State;

namespace Tivor {

class ScriptObject;
struct ConfigTree;

// A plain Lua C function that follows the native call sequence.
using ScriptThunk = int (*)(lua_State*);
using ScriptErrorHandler = void (*)(const char16_t* text);
// Key of a function stored in an object's table (a light userdata), or, without an object, a
// registry reference given as a key (see RefKey).
using ScriptKey = const void*;
// Registry reference of a script value; 0 is none.
using ScriptRef = int;

inline ScriptKey RefKey(ScriptRef reference) { return reinterpret_cast<ScriptKey>(static_cast<intptr_t>(reference)); }

// What a run operation does with the chunk's result.
enum ScriptResultMode : int {
    ResultDiscard = 0, // the empty Variable
    ResultConvert = 1, // the result converted untyped
    ResultOnStack = 2, // left on the stack for the enclosing native call to return
};

class IScriptManager {
public:
    virtual ~IScriptManager() = default;

    virtual void SetErrorHandler(ScriptErrorHandler handler) = 0;
    virtual int CreateState(lua_State* state) = 0;
    virtual bool SwitchState(int index) = 0;
    virtual int GetKind() const = 0;
    virtual lua_State* GetHandle() = 0;
    virtual void Startup() = 0;
    virtual void Shutdown() = 0;
    virtual lua_State* GetLuaState() = 0;

    virtual ScriptRef CompileString(StringPtr code) = 0;
    virtual ScriptRef CompileBuffer(const void* bytes, _dword size, StringPtr name) = 0;
    virtual ScriptRef CompileFile(StringPtr path) = 0;
    virtual Variable RunString(StringPtr code, StringPtr chunkName, int resultMode) = 0;
    virtual Variable RunBuffer(const void* bytes, _dword size, StringPtr name, int resultMode) = 0;
    virtual Variable RunFile(StringPtr path, int resultMode) = 0;

    virtual void SetScriptValue(ScriptObject* object, const char* name, const Variable& value) = 0;
    virtual void SetScriptValueW(ScriptObject* object, StringPtr name, const Variable& value) = 0;
    virtual Variable GetScriptValue(ScriptObject* object, const char* name) = 0;
    virtual Variable GetScriptValueW(ScriptObject* object, StringPtr name) = 0;

    // Class binding. A native function is passed by the address of the variable that holds it;
    // the thunk finds it again through BeginNativeCall.
    virtual void BeginClass(StringPtr className, ScriptThunk constructor) = 0;
    virtual void EndClass() = 0;
    virtual void RegisterFunction(StringPtr name, const void* function, ScriptThunk thunk, bool isStatic) = 0;
    virtual void RegisterProperty(StringPtr name, const void* getter, ScriptThunk getterThunk, const void* setter,
                                  ScriptThunk setterThunk) = 0;
    virtual void RegisterReadOnlyProperty(StringPtr name, const void* getter, ScriptThunk getterThunk) = 0;
    virtual void RegisterConstant(StringPtr name, const Variable& value, bool isStatic) = 0;
    virtual bool CreateGlobalObject(StringPtr globalName, StringPtr className) = 0;
    virtual ScriptObject* BindObject(StringPtr className, ScriptObject* object, bool withInstanceTable) = 0;
    virtual void UnbindObject(ScriptObject* object) = 0;
    virtual ScriptObject* AttachChild(ScriptObject* parent, ScriptObject* child) = 0;
    virtual ScriptObject* LockObject(ScriptObject* object) = 0;
    virtual void DetachChild(ScriptObject* parent, ScriptObject* child) = 0;
    virtual void UnlockObject(ScriptObject* object) = 0;
    virtual ScriptObject* RetainObject(ScriptObject* object) = 0;
    virtual void ReleaseObject(ScriptObject* object) = 0;

    // The native call sequence. BeginNativeCall takes the running thread's state (a coroutine
    // has its own) and returns the given function, or the one in upvalue 1 of the running closure.
    virtual ScriptObject* GetSelf(int flag) = 0;
    virtual const void* BeginNativeCall(lua_State* state, const void* function) = 0;
    virtual int ReservedQuery(int argument) = 0;
    virtual ScriptRef CreateFunctionReference(const void* function, ScriptThunk thunk) = 0;
    virtual ScriptKey StoreArgumentFunction(ScriptObject* object, ScriptKey key, int index) = 0;
    virtual ScriptRef ReferenceArgumentFunction(int index) = 0;
    virtual void ClearStoredFunction(ScriptObject* object, ScriptKey& key) = 0;
    virtual void ReleaseFunctionReference(ScriptRef& reference) = 0;
    virtual ScriptKey MoveReferenceToObject(ScriptObject* object, ScriptKey key, ScriptRef reference) = 0;
    virtual int GetArgumentCount() = 0;
    virtual bool GetArgBool(int index) = 0;
    virtual char16_t GetArgChar(int index) = 0;
    virtual int8_t GetArgInt8(int index) = 0;
    virtual int16_t GetArgInt16(int index) = 0;
    virtual int32_t GetArgInt32(int index) = 0;
    virtual int64_t GetArgInt64(int index) = 0;
    virtual uint8_t GetArgUInt8(int index) = 0;
    virtual uint16_t GetArgUInt16(int index) = 0;
    virtual uint32_t GetArgUInt32(int index) = 0;
    virtual uint64_t GetArgUInt64(int index) = 0;
    virtual float GetArgFloat(int index) = 0;
    virtual double GetArgDouble(int index) = 0;
    // Valid until the current native call ends; never null.
    virtual const char16_t* GetArgString(int index) = 0;
    virtual ScriptObject* GetArgObject(int index) = 0;
    virtual void GetArgVariable(int index, Variable& value) = 0;
    virtual int ReturnVariable(const Variable& value) = 0;
    virtual int EndNativeCall() = 0;
    virtual int ReturnBool(bool value) = 0;
    virtual int ReturnChar(char16_t value) = 0;
    virtual int ReturnInt8(int8_t value) = 0;
    virtual int ReturnInt16(int16_t value) = 0;
    virtual int ReturnInt32(int32_t value) = 0;
    virtual int ReturnInt64(int64_t value) = 0;
    virtual int ReturnUInt8(uint8_t value) = 0;
    virtual int ReturnUInt16(uint16_t value) = 0;
    virtual int ReturnUInt32(uint32_t value) = 0;
    virtual int ReturnUInt64(uint64_t value) = 0;
    virtual int ReturnFloat(float value) = 0;
    virtual int ReturnDouble(double value) = 0;
    virtual int ReturnString(StringPtr value) = 0;
    virtual int ReturnObject(ScriptObject* object) = 0;
    virtual void SetCallError(StringPtr text) = 0;

    virtual Variable CallFunction(ScriptObject* object, ScriptKey key, const Variable* arguments, _dword count) = 0;
    virtual Variable CallFunction1(ScriptObject* object, ScriptKey key, const Variable& argument) = 0;
    virtual Variable CallFunction0(ScriptObject* object, ScriptKey key) = 0;

    virtual void EnableProfiling(bool enable) = 0;
    virtual void DumpProfile() = 0;
    virtual void SetSlowCallThreshold(int milliseconds) = 0;
    virtual int GetSlowCallThreshold() const = 0;
    virtual bool IsProfiling() const = 0;
    virtual void ProfileEnterNative(const void* function) = 0;
    virtual void ProfileLeaveNative() = 0;
    virtual void TrackAllocations(int threshold) = 0;

    virtual void ReportError(StringPtr text) = 0;
    virtual String GetLastError() const = 0;
    virtual int CollectGarbage() = 0;
    virtual void ExportConfig(const ConfigTree* tree, StringPtr name, StringPtr path) = 0;

    // Conveniences over the operations above.
    ScriptRef CompileBuffer(const ByteBuffer& buffer, StringPtr name = StringPtr()) {
        return CompileBuffer(buffer.Data(), buffer.Size(), name);
    }
    Variable RunBuffer(const ByteBuffer& buffer, StringPtr name, int resultMode) {
        return RunBuffer(buffer.Data(), buffer.Size(), name, resultMode);
    }
};

// The process-wide instance (the kernel's script-manager slot), or null.
IScriptManager* GetScriptManager();
// Returns the existing instance, or creates one on the given Lua state (a new one for null).
IScriptManager* CreateScriptManager(lua_State* state = nullptr);

// Where CompileFile and RunFile read files from: the loader installed here; without one, the
// resource manager when one exists (its archives, then the disk); else the disk.
using ScriptFileLoader = bool (*)(StringPtr path, ByteBuffer& buffer);
void SetScriptFileLoader(ScriptFileLoader loader);

} // namespace Tivor
