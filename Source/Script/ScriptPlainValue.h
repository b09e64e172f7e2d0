// Property getters whose result is a plain value (a boolean or a number). A script manager may
// read such a property straight from the object, without the native call sequence of its thunk;
// the script sees the same value either way.
#pragma once

#include "Script/IScriptManager.h"

#include <cstdint>
#include <type_traits>

namespace Tivor {

struct ScriptPlainValue {
    enum class Kind : uint8_t { None, Bool, Integer, Number };
    Kind mKind = Kind::None; // None: nothing was read
    int32_t mInteger = 0;    // a boolean as 0 or 1
    double mNumber = 0;
};

// Integers reach the script as their low 32 bits, signed (as the Return operations give them).
template <typename T> constexpr int32_t ScriptInteger(T value) {
    return int32_t(uint32_t(uint64_t(value)));
}

template <typename T> constexpr bool cIsScriptPlain = std::is_arithmetic_v<T>;

template <typename T> ScriptPlainValue MakeScriptPlainValue(T value) {
    ScriptPlainValue plain;
    plain.mKind = ScriptPlainValue::Kind::Integer;
    if constexpr (std::is_same_v<T, bool>) {
        plain.mKind = ScriptPlainValue::Kind::Bool;
        plain.mInteger = value ? 1 : 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        plain.mKind = ScriptPlainValue::Kind::Number;
        plain.mNumber = double(value);
    } else {
        plain.mInteger = ScriptInteger(value);
    }
    return plain;
}

// Reads the property of the object; Kind::None (nothing run) when the object is not of the
// getter's class.
using ScriptPlainGetter = ScriptPlainValue (*)(ScriptObject* object);

// Tells the manager that the property getter thunk has this plain reader. Managers that cannot
// use it ignore it.
void RegisterPlainGetter(IScriptManager* manager, ScriptThunk getterThunk, ScriptPlainGetter reader);

} // namespace Tivor
