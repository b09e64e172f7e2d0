// Typed adapters: a native class lists its script members in one table and the thunks are made
// from the member pointers. Missing arguments read as false, 0 or empty; a call whose first
// argument is not an object of the class (a dot instead of a colon) does nothing.
//
//   static const ScriptMember cButtonMembers[] = {
//       ScriptMethod<&Button::Show>(u"show", "(on) shows or hides the button"),
//       ScriptProperty<&Button::GetX, &Button::SetX>(u"x", "left edge in pixels"),
//       ScriptReadOnly<&Button::Caption>(u"caption"),
//       ScriptStatic<&Button::Count>(u"count"),
//       ScriptConstant(u"typeid", 30),
//   };
//   RegisterScriptClass<Button>(manager, u"_LauncherButton", cButtonMembers);
//
// The optional last text describes the member for the script reference (Script/ScriptReference.h);
// a method's description starts with its argument names in parentheses.
#pragma once

#include "Common/String.h"
#include "Common/Variable.h"
#include "Script/IScriptManager.h"
#include "Script/ScriptObject.h"
#include "Script/ScriptPlainValue.h"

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
    static bool Read(IScriptManager* manager, int index) { return manager->GetArgBool(index); }
};
template <> struct Arg<char16_t> {
    static char16_t Read(IScriptManager* manager, int index) { return manager->GetArgChar(index); }
};
template <> struct Arg<int8_t> {
    static int8_t Read(IScriptManager* manager, int index) { return manager->GetArgInt8(index); }
};
template <> struct Arg<int16_t> {
    static int16_t Read(IScriptManager* manager, int index) { return manager->GetArgInt16(index); }
};
template <> struct Arg<int32_t> {
    static int32_t Read(IScriptManager* manager, int index) { return manager->GetArgInt32(index); }
};
template <> struct Arg<int64_t> {
    static int64_t Read(IScriptManager* manager, int index) { return manager->GetArgInt64(index); }
};
template <> struct Arg<uint8_t> {
    static uint8_t Read(IScriptManager* manager, int index) { return manager->GetArgUInt8(index); }
};
template <> struct Arg<uint16_t> {
    static uint16_t Read(IScriptManager* manager, int index) { return manager->GetArgUInt16(index); }
};
template <> struct Arg<uint32_t> {
    static uint32_t Read(IScriptManager* manager, int index) { return manager->GetArgUInt32(index); }
};
template <> struct Arg<uint64_t> {
    static uint64_t Read(IScriptManager* manager, int index) { return manager->GetArgUInt64(index); }
};
template <> struct Arg<float> {
    static float Read(IScriptManager* manager, int index) { return manager->GetArgFloat(index); }
};
template <> struct Arg<double> {
    static double Read(IScriptManager* manager, int index) { return manager->GetArgDouble(index); }
};
template <> struct Arg<StringPtr> {
    static StringPtr Read(IScriptManager* manager, int index) { return manager->GetArgString(index); }
};
template <> struct Arg<const char16_t*> {
    static const char16_t* Read(IScriptManager* manager, int index) { return manager->GetArgString(index); }
};
template <> struct Arg<String> {
    static String Read(IScriptManager* manager, int index) { return String(manager->GetArgString(index)); }
};
template <> struct Arg<Variable> {
    static Variable Read(IScriptManager* manager, int index) {
        Variable value;
        manager->GetArgVariable(index, value);
        return value;
    }
};
template <typename T> struct Arg<T*> {
    static_assert(std::is_base_of_v<ScriptObject, T>, "pointer arguments must be script objects");
    static T* Read(IScriptManager* manager, int index) { return As<T>(manager->GetArgObject(index)); }
};

template <typename T> using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

inline int Return(IScriptManager* manager, bool value) { return manager->ReturnBool(value); }
inline int Return(IScriptManager* manager, char16_t value) { return manager->ReturnChar(value); }
inline int Return(IScriptManager* manager, int8_t value) { return manager->ReturnInt8(value); }
inline int Return(IScriptManager* manager, int16_t value) { return manager->ReturnInt16(value); }
inline int Return(IScriptManager* manager, int32_t value) { return manager->ReturnInt32(value); }
inline int Return(IScriptManager* manager, int64_t value) { return manager->ReturnInt64(value); }
inline int Return(IScriptManager* manager, uint8_t value) { return manager->ReturnUInt8(value); }
inline int Return(IScriptManager* manager, uint16_t value) { return manager->ReturnUInt16(value); }
inline int Return(IScriptManager* manager, uint32_t value) { return manager->ReturnUInt32(value); }
inline int Return(IScriptManager* manager, uint64_t value) { return manager->ReturnUInt64(value); }
inline int Return(IScriptManager* manager, float value) { return manager->ReturnFloat(value); }
inline int Return(IScriptManager* manager, double value) { return manager->ReturnDouble(value); }
inline int Return(IScriptManager* manager, StringPtr value) { return manager->ReturnString(value); }
inline int Return(IScriptManager* manager, const char16_t* value) { return manager->ReturnString(value); }
inline int Return(IScriptManager* manager, const String& value) { return manager->ReturnString(value); }
inline int Return(IScriptManager* manager, const Variable& value) { return manager->ReturnVariable(value); }
inline int Return(IScriptManager* manager, ScriptObject* value) { return manager->ReturnObject(value); }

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

template <typename Tuple, size_t... I>
Tuple ReadArgs([[maybe_unused]] IScriptManager* manager, int first, std::index_sequence<I...>) {
    return Tuple{Arg<std::tuple_element_t<I, Tuple>>::Read(manager, first + int(I))...};
}

// Marks the object busy and times the call; both end even when a script error unwinds.
struct CallScope {
    IScriptManager* mManager;
    ScriptObject* mSelf;
    bool mProfiled;
    CallScope(IScriptManager* manager, ScriptObject* self, const void* function)
        : mManager(manager), mSelf(self), mProfiled(manager->IsProfiling()) {
        if (mProfiled)
            manager->ProfileEnterNative(function);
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

template <typename R> int ReturnResult(IScriptManager* manager, R&& result) {
    if constexpr (std::is_pointer_v<Plain<R>> && !std::is_same_v<Plain<R>, const char16_t*>)
        return manager->ReturnObject(static_cast<ScriptObject*>(result));
    else
        return Return(manager, result);
}

// Calls function with the arguments read from index first, and returns its result to the script.
template <typename F, typename Self>
int Invoke(IScriptManager* manager, F function, Self* self, const void* identity, int first) {
    using T = Traits<F>;
    using Args = typename T::Args;
    Args args = ReadArgs<Args>(manager, first, std::make_index_sequence<std::tuple_size_v<Args>>());
    ScriptObject* object = nullptr;
    if constexpr (!std::is_void_v<Self>)
        object = self;
    CallScope scope(manager, object, identity);
    auto call = [&](auto&&... values) -> decltype(auto) {
        if constexpr (std::is_void_v<Self>)
            return function(std::forward<decltype(values)>(values)...);
        else
            return (self->*function)(std::forward<decltype(values)>(values)...);
    };
    if constexpr (std::is_void_v<typename T::Result>) {
        std::apply(call, args);
        return manager->EndNativeCall();
    } else {
        return ReturnResult(manager, std::apply(call, args));
    }
}

// The script type names of the reference (the argument rules of the adapters above).
template <typename T> constexpr const char* TypeName() {
    if constexpr (std::is_void_v<T>)
        return "none";
    else if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else if constexpr (std::is_same_v<T, char16_t>)
        return "char";
    else if constexpr (std::is_same_v<T, int16_t>)
        return "int16";
    else if constexpr (std::is_same_v<T, uint32_t>)
        return "uint";
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        return sizeof(T) == 8 ? "int64" : "int";
    else if constexpr (std::is_integral_v<T>)
        return sizeof(T) == 8 ? "uint64" : "uint";
    else if constexpr (std::is_floating_point_v<T>)
        return "number";
    else if constexpr (std::is_same_v<T, Variable>)
        return "value";
    else if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, const char16_t*>)
        return "object";
    else
        return "string";
}
template <typename R, typename Args> struct TypeList;
template <typename R, typename... A> struct TypeList<R, std::tuple<A...>> {
    static constexpr const char* value[] = {TypeName<Plain<R>>(), TypeName<A>()..., nullptr};
};
// Result type, then argument types, then null.
template <auto F> struct TypesOf : TypeList<typename Traits<decltype(F)>::Result, typename Traits<decltype(F)>::Args> {};

// The variable that holds a member pointer; its address is the native function of the thunk.
template <auto F> struct Holder {
    static constexpr auto value = F;
};

template <auto F> int MethodThunk(lua_State* L) {
    using C = typename Traits<decltype(F)>::Class;
    IScriptManager* manager = GetScriptManager();
    if (manager == nullptr)
        return 0;
    const void* function = manager->BeginNativeCall(L, nullptr);
    if (function == nullptr) {
        manager->SetCallError(u"Internal Error : function empty");
        return manager->EndNativeCall();
    }
    // Only an object of this class is a self; anything else ends the call without results.
    C* self = As<C>(manager->GetSelf(1));
    if (self == nullptr)
        return manager->EndNativeCall();
    manager->GetSelf(0);
    return Invoke(manager, F, self, function, 0);
}

template <auto F> int FunctionThunk(lua_State* L) {
    IScriptManager* manager = GetScriptManager();
    if (manager == nullptr)
        return 0;
    const void* function = manager->BeginNativeCall(L, nullptr);
    if (function == nullptr) {
        manager->SetCallError(u"Internal Error : function empty");
        return manager->EndNativeCall();
    }
    return Invoke<decltype(F), void>(manager, F, nullptr, function, 0);
}

// The getter without the call sequence, for a manager that reads plain properties directly. The
// object is busy while the getter runs, as in Invoke.
template <auto Get> ScriptPlainValue PlainGetter(ScriptObject* object) {
    using C = typename Traits<decltype(Get)>::Class;
    C* self = As<C>(object);
    if (self == nullptr)
        return ScriptPlainValue();
    struct Busy {
        ScriptObject* mObject;
        ~Busy() { mObject->mCallState = 0; }
    } busy{self};
    self->mCallState = 2;
    return MakeScriptPlainValue((self->*Get)());
}
template <auto Get> constexpr ScriptPlainGetter PlainGetterOf() {
    using T = Traits<decltype(Get)>;
    if constexpr (!std::is_void_v<typename T::Class> && std::tuple_size_v<typename T::Args> == 0 &&
                  cIsScriptPlain<Plain<typename T::Result>>)
        return &PlainGetter<Get>;
    else
        return nullptr;
}

// Setter: (object, value). Returns the object so that the assignment counts as done.
template <auto F> int SetterThunk(lua_State* L) { return MethodThunk<F>(L); }

// Catch-all: getter (object, key) -> value; setter (object, key, value) -> handled.
template <auto Get> int CatchAllGetThunk(lua_State* L) { return MethodThunk<Get>(L); }
template <auto Set> int CatchAllSetThunk(lua_State* L) {
    using C = typename Traits<decltype(Set)>::Class;
    IScriptManager* manager = GetScriptManager();
    if (manager == nullptr)
        return 0;
    const void* function = manager->BeginNativeCall(L, nullptr);
    C* self = function ? As<C>(manager->GetSelf(1)) : nullptr;
    if (self == nullptr)
        return manager->EndNativeCall();
    manager->GetSelf(0);
    StringPtr key = manager->GetArgString(0);
    Variable value;
    manager->GetArgVariable(1, value);
    CallScope scope(manager, self, function);
    bool handled = (self->*Set)(key, value);
    // nil lets the value be stored raw in the object's table
    return handled ? manager->EndNativeCall() : manager->ReturnVariable(Variable());
}

template <typename C> int ConstructThunk(lua_State* L) {
    IScriptManager* manager = GetScriptManager();
    if (manager == nullptr)
        return 0;
    const void* identity = reinterpret_cast<const void*>(&ConstructThunk<C>);
    if (manager->BeginNativeCall(L, identity) == nullptr)
        return manager->EndNativeCall(); // nested too deeply
    if constexpr (std::is_default_constructible_v<C>) {
        CallScope scope(manager, nullptr, identity);
        C* object = new C();
        return manager->ReturnObject(object);
    } else {
        return manager->EndNativeCall();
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
    // For the script reference: what the member does (a method's text starts with its argument
    // names in parentheses), and the script types of its result and arguments.
    const char* mDescription = nullptr;
    const char* const* mTypes = nullptr;
    // A getter of a plain result, readable without its thunk (ScriptPlainValue.h).
    ScriptPlainGetter mPlainGetter = nullptr;
};

template <auto F> constexpr ScriptMember ScriptMethod(const char16_t* name, const char* description = nullptr) {
    return {ScriptMemberKind::Method, name, &ScriptDetail::Holder<F>::value, &ScriptDetail::MethodThunk<F>,
            nullptr, nullptr, 0, nullptr, description, ScriptDetail::TypesOf<F>::value};
}
template <auto F> constexpr ScriptMember ScriptStatic(const char16_t* name, const char* description = nullptr) {
    return {ScriptMemberKind::Static, name, &ScriptDetail::Holder<F>::value, &ScriptDetail::FunctionThunk<F>,
            nullptr, nullptr, 0, nullptr, description, ScriptDetail::TypesOf<F>::value};
}
template <auto Get, auto Set>
constexpr ScriptMember ScriptProperty(const char16_t* name, const char* description = nullptr) {
    return {ScriptMemberKind::Property, name, &ScriptDetail::Holder<Get>::value, &ScriptDetail::MethodThunk<Get>,
            &ScriptDetail::Holder<Set>::value, &ScriptDetail::SetterThunk<Set>, 0, nullptr, description,
            ScriptDetail::TypesOf<Get>::value, ScriptDetail::PlainGetterOf<Get>()};
}
template <auto Get> constexpr ScriptMember ScriptReadOnly(const char16_t* name, const char* description = nullptr) {
    return {ScriptMemberKind::ReadOnly, name, &ScriptDetail::Holder<Get>::value, &ScriptDetail::MethodThunk<Get>,
            nullptr, nullptr, 0, nullptr, description, ScriptDetail::TypesOf<Get>::value,
            ScriptDetail::PlainGetterOf<Get>()};
}
// The property with the empty name: every member name without a member of its own.
template <auto Get, auto Set> constexpr ScriptMember ScriptCatchAll() {
    return {ScriptMemberKind::Property, u"", &ScriptDetail::Holder<Get>::value, &ScriptDetail::CatchAllGetThunk<Get>,
            &ScriptDetail::Holder<Set>::value, &ScriptDetail::CatchAllSetThunk<Set>};
}
// A constant seen both on the class table and on every object.
constexpr ScriptMember ScriptConstant(const char16_t* name, int value, const char* description = nullptr) {
    return {ScriptMemberKind::Constant, name, nullptr, nullptr, nullptr, nullptr, value, nullptr, description};
}
constexpr ScriptMember ScriptConstant(const char16_t* name, const char16_t* text, const char* description = nullptr) {
    return {ScriptMemberKind::Constant, name, nullptr, nullptr, nullptr, nullptr, 0, text, description};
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
            if (member.mPlainGetter != nullptr)
                RegisterPlainGetter(manager, member.mGetterThunk, member.mPlainGetter);
            manager->RegisterProperty(member.mName, member.mGetter, member.mGetterThunk, member.mSetter,
                                      member.mSetterThunk);
            break;
        case ScriptMemberKind::ReadOnly:
            if (member.mPlainGetter != nullptr)
                RegisterPlainGetter(manager, member.mGetterThunk, member.mPlainGetter);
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
