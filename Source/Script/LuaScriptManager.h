// The LuaJIT implementation of the script manager, with the class binding, the profiler and the
// compiled configurations.
#pragma once

#include "Common/Array.h"
#include "Common/Queue.h"
#include "Script/IScriptManager.h"
#include "Script/ScriptObject.h"
#include "Script/ScriptPlainValue.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Tivor {

// One script state and the registry references of its binding tables.
struct ScriptState {
    lua_State* mLua = nullptr;
    int mObjectTable = 0;    // weak-valued: object address -> object table
    int mAnchorTable = 0;    // strong: objects the native side still owns
    int mClassMeta = 0;      // metatable shared by class tables
    _dword mOwned = 0;       // 1 when this manager closes the state
    int mHeldTable = 0;      // strong: objects with a native hold count above 0
    int mPayloadMeta = 0;    // metatable of payload blocks (their __gc runs the collect handler)
    const void* mPayloadMetaPointer = nullptr;
};

// A configuration tree loaded from a "LUC1" buffer, with its private state.
struct ConfigNode {
    struct Element {
        _byte mType = 0;
        _byte mValue[8] = {};
        ConfigNode* mChild = nullptr;
    };
    struct Entry {
        _byte mRecord[24] = {};
        ConfigNode* mChild = nullptr;
    };
    _dword mHeader[6] = {};
    std::vector<Element> mElements;
    std::vector<Entry> mEntries;
    ~ConfigNode();
};

struct ConfigTree {
    std::string mName;
    lua_State* mState = nullptr;
    ConfigNode* mRoot = nullptr;
    ~ConfigTree();
};

struct ProfileRecord {
    String mName;
    const void* mIdentity = nullptr;
    _dword mCFunc = 0;
    String mSource;
    int mLine = -1;
    _dword mCalls = 0;
    uint64_t mStart = 0;
    uint64_t mTotal = 0;
};

class LuaScriptManager : public IScriptManager {
public:
    explicit LuaScriptManager(lua_State* state);
    ~LuaScriptManager() override;

    void SetErrorHandler(ScriptErrorHandler handler) override { mErrorHandler = handler; }
    int CreateState(lua_State* state) override;
    bool SwitchState(int index) override;
    int GetKind() const override { return 2; }
    lua_State* GetHandle() override { return mLua; }
    void Startup() override {}
    void Shutdown() override {}
    lua_State* GetLuaState() override { return mLua; }

    using IScriptManager::CompileBuffer;
    using IScriptManager::RunBuffer;
    ScriptRef CompileString(StringPtr code) override;
    ScriptRef CompileBuffer(const void* bytes, _dword size, StringPtr name) override;
    ScriptRef CompileFile(StringPtr path) override;
    Variable RunString(StringPtr code, StringPtr chunkName, int resultMode) override;
    Variable RunBuffer(const void* bytes, _dword size, StringPtr name, int resultMode) override;
    Variable RunFile(StringPtr path, int resultMode) override;

    void SetScriptValue(ScriptObject* object, const char* name, const Variable& value) override;
    void SetScriptValueW(ScriptObject* object, StringPtr name, const Variable& value) override;
    Variable GetScriptValue(ScriptObject* object, const char* name) override;
    Variable GetScriptValueW(ScriptObject* object, StringPtr name) override;

    void BeginClass(StringPtr className, ScriptThunk constructor) override;
    void EndClass() override;
    void RegisterFunction(StringPtr name, const void* function, ScriptThunk thunk, bool isStatic) override;
    void RegisterProperty(StringPtr name, const void* getter, ScriptThunk getterThunk, const void* setter,
                          ScriptThunk setterThunk) override;
    void RegisterReadOnlyProperty(StringPtr name, const void* getter, ScriptThunk getterThunk) override;
    void RegisterConstant(StringPtr name, const Variable& value, bool isStatic) override;
    bool CreateGlobalObject(StringPtr globalName, StringPtr className) override;
    ScriptObject* BindObject(StringPtr className, ScriptObject* object, bool withInstanceTable) override;
    void UnbindObject(ScriptObject* object) override;
    ScriptObject* AttachChild(ScriptObject* parent, ScriptObject* child) override;
    ScriptObject* LockObject(ScriptObject* object) override;
    void DetachChild(ScriptObject* parent, ScriptObject* child) override;
    void UnlockObject(ScriptObject* object) override;
    ScriptObject* RetainObject(ScriptObject* object) override;
    void ReleaseObject(ScriptObject* object) override;

    ScriptObject* GetSelf(int flag) override;
    const void* BeginNativeCall(lua_State* state, const void* function) override;
    int ReservedQuery(int) override { return 0; }
    ScriptRef CreateFunctionReference(const void* function, ScriptThunk thunk) override;
    ScriptKey StoreArgumentFunction(ScriptObject* object, ScriptKey key, int index) override;
    ScriptRef ReferenceArgumentFunction(int index) override;
    void ClearStoredFunction(ScriptObject* object, ScriptKey& key) override;
    void ReleaseFunctionReference(ScriptRef& reference) override;
    ScriptKey MoveReferenceToObject(ScriptObject* object, ScriptKey key, ScriptRef reference) override;
    int GetArgumentCount() override;
    bool GetArgBool(int index) override;
    char16_t GetArgChar(int index) override;
    int8_t GetArgInt8(int index) override;
    int16_t GetArgInt16(int index) override;
    int32_t GetArgInt32(int index) override;
    int64_t GetArgInt64(int index) override;
    uint8_t GetArgUInt8(int index) override;
    uint16_t GetArgUInt16(int index) override;
    uint32_t GetArgUInt32(int index) override;
    uint64_t GetArgUInt64(int index) override;
    float GetArgFloat(int index) override;
    double GetArgDouble(int index) override;
    const char16_t* GetArgString(int index) override;
    ScriptObject* GetArgObject(int index) override;
    void GetArgVariable(int index, Variable& value) override;
    int ReturnVariable(const Variable& value) override;
    int EndNativeCall() override;
    int ReturnBool(bool value) override;
    int ReturnChar(char16_t value) override;
    int ReturnInt8(int8_t value) override;
    int ReturnInt16(int16_t value) override;
    int ReturnInt32(int32_t value) override;
    int ReturnInt64(int64_t value) override;
    int ReturnUInt8(uint8_t value) override;
    int ReturnUInt16(uint16_t value) override;
    int ReturnUInt32(uint32_t value) override;
    int ReturnUInt64(uint64_t value) override;
    int ReturnFloat(float value) override;
    int ReturnDouble(double value) override;
    int ReturnString(StringPtr value) override;
    int ReturnObject(ScriptObject* object) override;
    void SetCallError(StringPtr text) override { mPendingCallError = text; }

    Variable CallFunction(ScriptObject* object, ScriptKey key, const Variable* arguments, _dword count) override;
    Variable CallFunction1(ScriptObject* object, ScriptKey key, const Variable& argument) override;
    Variable CallFunction0(ScriptObject* object, ScriptKey key) override;

    void EnableProfiling(bool enable) override;
    void DumpProfile() override;
    void SetSlowCallThreshold(int milliseconds) override { mSlowCallThreshold = milliseconds; }
    int GetSlowCallThreshold() const override { return mSlowCallThreshold; }
    bool IsProfiling() const override { return mProfiling; }
    void ProfileEnterNative(const void* function) override;
    void ProfileLeaveNative() override;
    void TrackAllocations(int threshold) override;

    void ReportError(StringPtr text) override;
    String GetLastError() const override { return mLastError; }
    int CollectGarbage() override;
    void ExportConfig(const ConfigTree* tree, StringPtr name, StringPtr path) override;

    // Beyond the interface: the loaded configuration trees, the state count and call depth.
    _dword ConfigTreeCount() const { return _dword(mConfigTrees.size()); }
    const ConfigTree* GetConfigTree(_dword index) const;
    _dword StateCount() const { return mStates.Number(); }
    _dword CallDepth() const { return mFrames.Number(); }

    // Used by the binding's dispatchers and the profiler hooks.
    ScriptObject* ObjectOf(lua_State* L, int index) const;
    void CollectObject(ObjectPayload* payload);
    // A payload block is going away: its table leaves the self cache.
    void ForgetPayload(const void* table, const ObjectPayload* payload);
    // The payload of the object table at index, or null (LuaObjects.cpp).
    ObjectPayload* PayloadOf(lua_State* L, int index) const;
    void ProfileHook(lua_State* L, void* debug);

    // Named property getters that the member-cache dispatcher found, by member cache and key
    // (LuaGetterCache.cpp): a repeated read goes straight to the getter. Any change to a class's
    // members or an object's end forgets them all.
    struct CachedGetter {
        const void* mCache = nullptr; // the object's member cache table
        const void* mKey = nullptr;   // the interned name's string (kept alive by its registration)
        _dword mGeneration = 0;
        ObjectPayload* mPayload = nullptr;
        ScriptThunk mThunk = nullptr;
        const void* mFunction = nullptr;
        ScriptPlainGetter mPlain = nullptr; // the thunk's plain reader, when it has one
    };
    // __index of the member caches: (X, k). A getter cached for X and k runs at once; anything
    // else goes the whole way (LuaDispatch.cpp).
    static int CacheIndexDispatch(lua_State* L);
    const CachedGetter* FindCachedGetter(const void* cache, const void* key) const {
        const CachedGetter& entry = mGetterCache[GetterCacheSlot(cache, key)];
        return entry.mCache == cache && entry.mKey == key && entry.mGeneration == mGetterGeneration ? &entry : nullptr;
    }
    void RememberGetter(const CachedGetter& getter);
    void ForgetCachedGetters() { ++mGetterGeneration; }
    // Getter thunks that have a plain reader (ScriptPlainValue.h).
    void SetPlainGetter(ScriptThunk thunk, ScriptPlainGetter reader) { mPlainGetters[thunk] = reader; }
    ScriptPlainGetter FindPlainGetter(ScriptThunk thunk) const {
        auto found = mPlainGetters.find(thunk);
        return found != mPlainGetters.end() ? found->second : nullptr;
    }

private:
    struct CallFrame {
        lua_State* mLua = nullptr;
        ScriptObject* mSelf = nullptr;
        ScriptObject* mCandidate = nullptr; // the object at argument 1, once looked up
        bool mLooked = false;
        bool mOverflowed = false; // nested too deeply: the call ends in a stack overflow error
    };
    // What ending a call hands to its return operation.
    struct EndedCall {
        lua_State* mLua = nullptr;
        ScriptObject* mSelf = nullptr;
        bool mOverflowed = false;
    };
    // Object tables recently read as objects: table address -> payload. Direct-mapped.
    struct SelfCacheEntry {
        const void* mTable = nullptr;
        ObjectPayload* mPayload = nullptr;
    };
    static constexpr _dword cSelfCacheSize = 256;
    static constexpr _dword cGetterCacheSize = 512;
    static _dword GetterCacheSlot(const void* cache, const void* key) {
        auto bits = reinterpret_cast<uintptr_t>(cache) ^ (reinterpret_cast<uintptr_t>(key) >> 3);
        return _dword((bits >> 4) ^ (bits >> 13)) & (cGetterCacheSize - 1);
    }
    static _dword SelfCacheSlot(const void* table) {
        auto bits = reinterpret_cast<uintptr_t>(table);
        return _dword((bits >> 4) ^ (bits >> 12)) & (cSelfCacheSize - 1);
    }
    struct PendingText {
        char16_t* mBuffer = nullptr;
        _dword mDepth = 0;
        bool mPooled = false;
    };

    // Running code (LuaScriptManager.cpp).
    int ProtectedCall(lua_State* L, int arguments, int results);
    bool CheckError(lua_State* L, int status);
    void LogLastError();
    Variable RunChunk(const char* bytes, size_t size, const char* chunkName, int resultMode, bool isBuffer);
    ScriptRef CompileChunk(const char* bytes, size_t size, const char* chunkName);
    bool ReadScriptFile(StringPtr path, class ByteBuffer& buffer);
    bool PushValueTable(lua_State* L, ScriptObject* object);

    // Values and argument texts (LuaValues.cpp).
    void PushVariable(lua_State* L, const Variable& value, ScriptObject* self, int depth = 0);
    void PushTableVariable(lua_State* L, const Variable& value, ScriptObject* self, int depth);
    void PushFunctionVariable(lua_State* L, ScriptRef reference, ScriptObject* self);
    void ToVariable(lua_State* L, int index, Variable& value, int depth = 0);
    void TableToVariable(lua_State* L, int index, Variable& value, int depth);
    void ToTypedVariable(lua_State* L, int index, Variable& value);
    const char16_t* ArgumentText(lua_State* L, int index);
    const char16_t* KeepArgumentText(const char* text, size_t length);
    void ReleasePendingTexts(_dword depth);
    void FreeTextBuffers();

    // The native call sequence (LuaNativeCall.cpp).
    int ArgumentStackIndex(int index) const; // 0 when the argument is missing
    template <typename T> T IntegerArgument(int index);
    // The state of the innermost native call, else the current state.
    lua_State* RunningState() const {
        return mFrames.Number() != 0 ? mFrames.begin()[mFrames.Number() - 1].mLua : mLua;
    }
    bool EndCall(EndedCall& ended);
    int FinishCall(const EndedCall& ended, int results);
    template <typename Push> int ReturnOne(Push push);
    void PushPendingError(lua_State* L);
    int RaisePendingError(lua_State* L);
    // Runs a cached getter's thunk for the object, as if called with the object alone; returns 1
    // with its result on top.
    int RunCachedThunk(lua_State* L, const CachedGetter& getter);

    // Classes (LuaClass.cpp) and objects (LuaObjects.cpp).
    void PushPropertyKey(lua_State* L, const char* name, bool setter);
    void RegisterProfileName(StringPtr member, const void* function, const char16_t* accessor);
    void CreateBindingTables(ScriptState& record);
    const ScriptState* StateOf(const ScriptBinding* binding) const;
    ObjectPayload* PushPayloadBlock(lua_State* L, ScriptObject* object, int table);
    void RememberObjectTable(lua_State* L, ScriptObject* object, int table);
    ObjectPayload* FindPayload(lua_State* L, int index, const void* table) const;
    bool PushObjectTable(lua_State* L, ScriptObject* object);
    void PushObject(lua_State* L, ScriptObject* object);
    void ReleaseAnchor(lua_State* L, ScriptObject* object);

    // Profiling (LuaProfiler.cpp) and configurations (LuaConfig.cpp).
    ProfileRecord* FindProfileRecord(const void* identity);
    void EndProfileRecord(bool native);
    void CloseProfileEntries(size_t marker);
    void InstallHooks();
    void LoadConfig(const _byte* bytes, _dword size);
    bool HostConfigTree(ConfigNode* root, const std::string& host);

    ScriptErrorHandler mErrorHandler = nullptr;
    std::vector<ConfigTree*> mConfigTrees;
    Array<ScriptState> mStates;
    lua_State* mLua = nullptr;
    int mObjectTable = 0;
    int mAnchorTable = 0;
    int mClassMeta = 0;
    int mCurrentState = -1;

    bool mProfiling = false;
    int mSlowCallThreshold = -1;
    std::unordered_map<const void*, ProfileRecord*> mProfileRecords;
    std::vector<ProfileRecord*> mProfStack;
    std::vector<ProfileRecord*> mProfileOrder;

    int mAllocThreshold = -1;

    Array<CallFrame> mFrames;
    Array<PendingText> mPendingTexts;
    Queue<char16_t*> mFreeBuffers;
    char* mScratch = nullptr;

    mutable SelfCacheEntry mSelfCache[cSelfCacheSize];
    CachedGetter mGetterCache[cGetterCacheSize];
    std::unordered_map<ScriptThunk, ScriptPlainGetter> mPlainGetters;
    _dword mGetterGeneration = 1;
    // A cached getter's call: the next BeginNativeCall takes its function and self from here
    // instead of looking them up again.
    const void* mPreparedFunction = nullptr;
    ScriptObject* mPreparedSelf = nullptr;

    String mClassName;
    int mClassMetaRef = -2;  // the open class's object metatable and class table
    int mClassTableRef = -2;
    bool mResultOnStack = false;
    String mLastError;
    String mPendingCallError;
    _dword mCollecting = 0;
};

} // namespace Tivor
