// Typed adapters: a native class lists its script members in one table and the thunks are made
// from the member pointers. Missing arguments read as false, 0 or empty; a call whose first
// argument is not an object of the class (a dot instead of a colon) does nothing.
//
//   static const ScriptMember cButtonMembers[] = {
//       ScriptMethod<&Button::Show>(u"show"),
//       ScriptProperty<&Button::GetX, &Button::SetX>(u"x"),
//       ScriptReadOnly<&Button::Caption>(u"caption"),
//       ScriptStatic<&Button::Count>(u"count"),
//       ScriptConstant(u"typeid", 30),
//   };
//   RegisterScriptClass<Button>(manager, u"_LauncherButton", cButtonMembers);
#pragma once

#include "Common/String.h"
#include "Common/Variable.h"
#include "Script/IScriptManager.h"
#include "Script/ScriptObject.h"

#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Tivor {

namespace ScriptDetail {

// The object as a C, or null. An object of exactly that class (the usual case) needs no
// dynamic_cast.
template <typename C> C* As(ScriptObject* object) {
    if (object == nullptr)
        return nullptr;
    if constexpr (requires(ScriptObject* o) { static_cast<C*>(o); }) {
        if (typeid(*object) == typeid(C))
            return static_cast<C*>(object);
    }
    return dynamic_cast<C*>(object);
}

template <typename T> struct Arg;
template <> struct Arg<bool> {
    static bool Read(IScriptManager* m, int i) { return m->GetArgBool(i); }
};
template <> struct Arg<char16_t> {
    static char16_t Read(IScriptManager* m, int i) { return m->GetArgChar(i); }
};
template <> struct Arg<int8_t> {
    static int8_t Read(IScriptManager* m, int i) { return m->GetArgInt8(i); }
};
template <> struct Arg<int16_t> {
    static int16_t Read(IScriptManager* m, int i) { return m->GetArgInt16(i); }
};
template <> struct Arg<int32_t> {
    static int32_t Read(IScriptManager* m, int i) { return m->GetArgInt32(i); }
};
template <> struct Arg<int64_t> {
    static int64_t Read(IScriptManager* m, int i) { return m->GetArgInt64(i); }
};
template <> struct Arg<uint8_t> {
    static uint8_t Read(IScriptManager* m, int i) { return m->GetArgUInt8(i); }
};
template <> struct Arg<uint16_t> {
    static uint16_t Read(IScriptManager* m, int i) { return m->GetArgUInt16(i); }
};
template <> struct Arg<uint32_t> {
    static uint32_t Read(IScriptManager* m, int i) { return m->GetArgUInt32(i); }
};
template <> struct Arg<uint64_t> {
    static uint64_t Read(IScriptManager* m, int i) { return m->GetArgUInt64(i); }
};
template <> struct Arg<float> {
    static float Read(IScriptManager* m, int i) { return m->GetArgFloat(i); }
};
template <> struct Arg<double> {
    static double Read(IScriptManager* m, int i) { return m->GetArgDouble(i); }
};
template <> struct Arg<StringPtr> {
    static StringPtr Read(IScriptManager* m, int i) { return m->GetArgString(i); }
};
template <> struct Arg<const char16_t*> {
    static const char16_t* Read(IScriptManager* m, int i) { return m->GetArgString(i); }
};
template <> struct Arg<String> {
    static String Read(IScriptManager* m, int i) { return String(m->GetArgString(i)); }
};
template <> struct Arg<Variable> {
    static Variable Read(IScriptManager* m, int i) {
        Variable v;
        m->GetArgVariable(i, v);
        return v;
    }
};
template <typename T> struct Arg<T*> {
    static_assert(std::is_base_of_v<ScriptObject, T>, "pointer arguments must be script objects");
    static T* Read(IScriptManager* m, int i) { return As<T>(m->GetArgObject(i)); }
};

template <typename T> using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

inline int Return(IScriptManager* m, bool v) { return m->ReturnBool(v); }
inline int Return(IScriptManager* m, char16_t v) { return m->ReturnChar(v); }
inline int Return(IScriptManager* m, int8_t v) { return m->ReturnInt8(v); }
inline int Return(IScriptManager* m, int16_t v) { return m->ReturnInt16(v); }
inline int Return(IScriptManager* m, int32_t v) { return m->ReturnInt32(v); }
inline int Return(IScriptManager* m, int64_t v) { return m->ReturnInt64(v); }
inline int Return(IScriptManager* m, uint8_t v) { return m->ReturnUInt8(v); }
inline int Return(IScriptManager* m, uint16_t v) { return m->ReturnUInt16(v); }
inline int Return(IScriptManager* m, uint32_t v) { return m->ReturnUInt32(v); }
inline int Return(IScriptManager* m, uint64_t v) { return m->ReturnUInt64(v); }
inline int Return(IScriptManager* m, float v) { return m->ReturnFloat(v); }
inline int Return(IScriptManager* m, double v) { return m->ReturnDouble(v); }
inline int Return(IScriptManager* m, StringPtr v) { return m->ReturnString(v); }
inline int Return(IScriptManager* m, const char16_t* v) { return m->ReturnString(v); }
inline int Return(IScriptManager* m, const String& v) { return m->ReturnString(v); }
inline int Return(IScriptManager* m, const Variable& v) { return m->ReturnVariable(v); }
inline int Return(IScriptManager* m, ScriptObject* v) { return m->ReturnObject(v); }

template <typename F> struct Traits;
template <typename C, typename R, typename... A> struct Traits<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<Plain<A>...>;
};
template <typename C, typename R, typename... A> struct Traits<R (C::*)(A...) const> : Traits<R (C::*)(A...)> {};
template <typename R, typename... A> struct Traits<R (*)(A...)> {
    using Class = void;
    using Result = R;
    using Args = std::tuple<Plain<A>...>;
};

template <typename Tuple, size_t... I> Tuple ReadArgs(IScriptManager* m, int first, std::index_sequence<I...>) {
    return Tuple{Arg<std::tuple_element_t<I, Tuple>>::Read(m, first + int(I))...};
}

// Marks the object busy and times the call; both end even when a script error unwinds.
struct CallScope {
    IScriptManager* mManager;
    ScriptObject* mSelf;
    bool mProfiled;
    CallScope(IScriptManager* m, ScriptObject* self, const void* function)
        : mManager(m), mSelf(self), mProfiled(m->IsProfiling()) {
        if (mProfiled)
            m->ProfileEnterNative(function);
        if (self != nullptr)
            self->mCallState = 2;
    }
    ~CallScope() {
        if (mSelf != nullptr)
            mSelf->mCallState = 0;
        if (mProfiled)
            mManager->ProfileLeaveNative();
    }
};

template <typename R> int ReturnResult(IScriptManager* m, R&& result) {
    if constexpr (std::is_pointer_v<Plain<R>> && !std::is_same_v<Plain<R>, const char16_t*>)
        return m->ReturnObject(static_cast<ScriptObject*>(result));
    else
        return Return(m, result);
}

// Calls f with the arguments read from index first, and returns its result to the script.
template <typename F, typename Self> int Invoke(IScriptManager* m, F f, Self* self, const void* identity, int first) {
    using T = Traits<F>;
    using Args = typename T::Args;
    Args args = ReadArgs<Args>(m, first, std::make_index_sequence<std::tuple_size_v<Args>>());
    ScriptObject* object = nullptr;
    if constexpr (!std::is_void_v<Self>)
        object = self;
    CallScope scope(m, object, identity);
    if constexpr (std::is_void_v<typename T::Result>) {
        if constexpr (std::is_void_v<Self>)
            std::apply(f, args);
        else
            std::apply([&](auto&&... a) { (self->*f)(std::forward<decltype(a)>(a)...); }, args);
        return m->EndNativeCall();
    } else if constexpr (std::is_void_v<Self>) {
        return ReturnResult(m, std::apply(f, args));
    } else {
        return ReturnResult(m, std::apply([&](auto&&... a) { return (self->*f)(std::forward<decltype(a)>(a)...); }, args));
    }
}

// The variable that holds a member pointer; its address is the native function of the thunk.
template <auto F> struct Holder {
    static constexpr auto value = F;
};

template <auto F> int MethodThunk(lua_State* L) {
    using C = typename Traits<decltype(F)>::Class;
    IScriptManager* m = GetScriptManager();
    if (m == nullptr)
        return 0;
    const void* function = m->BeginNativeCall(L, nullptr);
    if (function == nullptr) {
        m->SetCallError(u"Internal Error : function empty");
        return m->EndNativeCall();
    }
    // Only an object of this class is a self; anything else ends the call without results.
    C* self = As<C>(m->GetSelf(1));
    if (self == nullptr)
        return m->EndNativeCall();
    m->GetSelf(0);
    return Invoke(m, F, self, function, 0);
}

template <auto F> int FunctionThunk(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    if (m == nullptr)
        return 0;
    const void* function = m->BeginNativeCall(L, nullptr);
    if (function == nullptr) {
        m->SetCallError(u"Internal Error : function empty");
        return m->EndNativeCall();
    }
    return Invoke<decltype(F), void>(m, F, nullptr, function, 0);
}

// Setter: (object, value). Returns the object so that the assignment counts as done.
template <auto F> int SetterThunk(lua_State* L) { return MethodThunk<F>(L); }

// Catch-all: getter (object, key) -> value; setter (object, key, value) -> handled.
template <auto Get> int CatchAllGetThunk(lua_State* L) { return MethodThunk<Get>(L); }
template <auto Set> int CatchAllSetThunk(lua_State* L) {
    using C = typename Traits<decltype(Set)>::Class;
    IScriptManager* m = GetScriptManager();
    if (m == nullptr)
        return 0;
    const void* function = m->BeginNativeCall(L, nullptr);
    C* self = function ? As<C>(m->GetSelf(1)) : nullptr;
    if (self == nullptr)
        return m->EndNativeCall();
    m->GetSelf(0);
    StringPtr key = m->GetArgString(0);
    Variable value;
    m->GetArgVariable(1, value);
    CallScope scope(m, self, function);
    bool handled = (self->*Set)(key, value);
    // nil lets the value be stored raw in the object's table
    return handled ? m->EndNativeCall() : m->ReturnVariable(Variable());
}

template <typename C> int ConstructThunk(lua_State* L) {
    IScriptManager* m = GetScriptManager();
    if (m == nullptr)
        return 0;
    const void* identity = reinterpret_cast<const void*>(&ConstructThunk<C>);
    if (m->BeginNativeCall(L, identity) == nullptr)
        return m->EndNativeCall(); // nested too deeply
    if constexpr (std::is_default_constructible_v<C>) {
        CallScope scope(m, nullptr, identity);
        C* object = new C();
        return m->ReturnObject(object);
    } else {
        return m->EndNativeCall();
    }
}

} // namespace ScriptDetail

enum class ScriptMemberKind { Method, Static, Property, ReadOnly, Constant };

struct ScriptMember {
    ScriptMemberKind mKind;
    const char16_t* mName;
    const void* mGetter = nullptr;
    ScriptThunk mGetterThunk = nullptr;
    const void* mSetter = nullptr;
    ScriptThunk mSetterThunk = nullptr;
    int mNumber = 0;
    const char16_t* mText = nullptr; // a text constant when set
};

template <auto F> constexpr ScriptMember ScriptMethod(const char16_t* name) {
    return {ScriptMemberKind::Method, name, &ScriptDetail::Holder<F>::value, &ScriptDetail::MethodThunk<F>};
}
template <auto F> constexpr ScriptMember ScriptStatic(const char16_t* name) {
    return {ScriptMemberKind::Static, name, &ScriptDetail::Holder<F>::value, &ScriptDetail::FunctionThunk<F>};
}
template <auto Get, auto Set> constexpr ScriptMember ScriptProperty(const char16_t* name) {
    return {ScriptMemberKind::Property, name, &ScriptDetail::Holder<Get>::value, &ScriptDetail::MethodThunk<Get>,
            &ScriptDetail::Holder<Set>::value, &ScriptDetail::SetterThunk<Set>};
}
template <auto Get> constexpr ScriptMember ScriptReadOnly(const char16_t* name) {
    return {ScriptMemberKind::ReadOnly, name, &ScriptDetail::Holder<Get>::value, &ScriptDetail::MethodThunk<Get>};
}
// The property with the empty name: every member name without a member of its own.
template <auto Get, auto Set> constexpr ScriptMember ScriptCatchAll() {
    return {ScriptMemberKind::Property, u"", &ScriptDetail::Holder<Get>::value, &ScriptDetail::CatchAllGetThunk<Get>,
            &ScriptDetail::Holder<Set>::value, &ScriptDetail::CatchAllSetThunk<Set>};
}
// A constant seen both on the class table and on every object.
constexpr ScriptMember ScriptConstant(const char16_t* name, int value) {
    return {ScriptMemberKind::Constant, name, nullptr, nullptr, nullptr, nullptr, value, nullptr};
}
constexpr ScriptMember ScriptConstant(const char16_t* name, const char16_t* text) {
    return {ScriptMemberKind::Constant, name, nullptr, nullptr, nullptr, nullptr, 0, text};
}

// Registers a class and its members; a global function list uses RegisterScriptFunctions.
template <typename C, size_t N>
void RegisterScriptClass(IScriptManager* manager, StringPtr className, const ScriptMember (&members)[N],
                         ScriptThunk constructor = &ScriptDetail::ConstructThunk<C>) {
    manager->BeginClass(className, constructor);
    for (const ScriptMember& member : members) {
        switch (member.mKind) {
        case ScriptMemberKind::Method:
        case ScriptMemberKind::Static:
            manager->RegisterFunction(member.mName, member.mGetter, member.mGetterThunk,
                                      member.mKind == ScriptMemberKind::Static);
            break;
        case ScriptMemberKind::Property:
            manager->RegisterProperty(member.mName, member.mGetter, member.mGetterThunk, member.mSetter,
                                      member.mSetterThunk);
            break;
        case ScriptMemberKind::ReadOnly:
            manager->RegisterReadOnlyProperty(member.mName, member.mGetter, member.mGetterThunk);
            break;
        case ScriptMemberKind::Constant: {
            Variable value;
            if (member.mText != nullptr)
                value.SetWideString(member.mText);
            else
                value.SetInt32(member.mNumber);
            manager->RegisterConstant(member.mName, value, true);
            manager->RegisterConstant(member.mName, value, false);
            break;
        }
        }
    }
    manager->EndClass();
}

// Global functions (no class open).
template <size_t N> void RegisterScriptFunctions(IScriptManager* manager, const ScriptMember (&members)[N]) {
    for (const ScriptMember& member : members)
        manager->RegisterFunction(member.mName, member.mGetter, member.mGetterThunk, false);
}

} // namespace Tivor
