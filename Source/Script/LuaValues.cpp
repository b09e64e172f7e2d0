// Values across the boundary: script values to Variables (untyped and typed), Variables to script
// values, and the argument texts handed to native code for the length of a call.
#include "Common/StringEncoding.h"
#include "Script/LuaInternal.h"

#include <cstdio>
#include <cstring>

namespace Tivor {

using namespace LuaDetail;

namespace {

// Capacity of one pooled argument buffer in char16_t units, so 2048 bytes. KeepArgumentText
// allocates with it and also derives its length tests from it, so the two change together.
constexpr _dword cPooledUnits = 1024;

// Tests eight bytes at a time for a set top bit, then the rest singly: 13 bytes take one word and
// five single steps. memcpy lets the word be read from an unaligned address. An empty text counts
// as ASCII.
bool IsAscii(const char* text, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        if ((word & 0x8080808080808080ull) != 0)
            return false;
    }
    for (; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

// "table: 0x%08x" and friends: at least eight hexadecimal digits of the address.
std::string AddressText(const char* prefix, const void* address) {
    // The width of eight is a minimum: 0x1a2b prints as "table: 0x00001a2b", while a longer 64-bit
    // address keeps its extra digits.
    char text[64];
    std::snprintf(text, sizeof(text), "%s: 0x%08llx", prefix, (unsigned long long)(uintptr_t)address);
    return text;
}

// A full userdata whose metatable is the string metatable holds bytes.
bool IsByteUserdata(lua_State* L, int index) {
    // Three values go on the stack: the userdata's metatable, an empty string, and the metatable
    // that strings share. They are compared by identity. Restoring the saved top drops however
    // many were pushed, so the exits need no separate pops.
    int top = lua_gettop(L);
    bool bytes = false;
    if (lua_checkstack(L, 3) && lua_getmetatable(L, index)) {
        lua_pushliteral(L, "");
        if (lua_getmetatable(L, -1))
            bytes = lua_rawequal(L, -1, -3) != 0;
    }
    lua_settop(L, top);
    return bytes;
}

// True when the table's length n is above 0 and iterating it yields no more than n entries.
bool IsArrayTable(lua_State* L, int index, size_t length) {
    // The index must be absolute, because the key pushed for lua_next shifts relative ones. The
    // upper bound keeps the later casts of the length to int in range.
    if (length == 0 || length >= 0x7FFFFFFF)
        return false;
    // Counting entries finds keys outside 1 ... n without looking at them: {10, 20, x=5} has
    // length 2, and its third entry ends the loop. A table with a hole can still pass, and the
    // missing element becomes an empty child.
    size_t entries = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pop(L, 1);
        if (++entries > length) {
            // The value is already popped; this drops the key, which lua_next removes by itself
            // only when the iteration runs to its end.
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

// Empties the Variable to the given kind, keeping its name and numeric key.
void ResetKeepingKey(Variable& value, StringPtr name, _dword kind, bool numericKey, double key) {
    value.Reset(name, kind);
    if (numericKey)
        value.SetNumericKey(key);
}

} // namespace

// ---- script -> Variable ----

void LuaScriptManager::ToVariable(lua_State* L, int index, Variable& value, int depth) {
    // Name and key are copied out before the reset, which rewrites the Variable holding them.
    // TableToVariable relies on this when it converts into children that are already named.
    String name(value.Name());
    bool numericKey = value.HasNumericKey();
    double key = value.NumericKey();
    // Relative indexes become absolute because later steps push values: with five values on the
    // stack, -1 becomes 5. Pseudo-indexes, from LUA_REGISTRYINDEX down, pass unchanged.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    ResetKeepingKey(value, name, VarNone, numericKey, key);
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        value.SetBool(lua_toboolean(L, index) != 0);
        return;
    case LUA_TLIGHTUSERDATA:
        value.SetObject(static_cast<ScriptObject*>(lua_touserdata(L, index)));
        return;
    case LUA_TNUMBER:
        value.SetDouble(lua_tonumber(L, index));
        return;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        String wide = FromUtf8(text, length);
        value.SetWideString(wide.Str());
        return;
    }
    case LUA_TFUNCTION:
        // luaL_ref pops what it stores, so a copy is pushed and the caller's stack stays as it
        // was. Each conversion makes a new registry entry, even for the same function, and that
        // entry keeps the function alive until it is released.
        lua_pushvalue(L, index);
        value.SetFunction(luaL_ref(L, LUA_REGISTRYINDEX));
        return;
    case LUA_TUSERDATA:
        if (IsByteUserdata(L, index))
            value.SetBytes(lua_touserdata(L, index), _dword(lua_objlen(L, index)));
        return;
    // The object test comes first, so a bound object's table is passed as the object and not
    // copied field by field. Past the depth limit the Variable stays VarNone, whereas an empty
    // table becomes a VarTable without children.
    case LUA_TTABLE:
        if (ScriptObject* object = ObjectOf(L, index))
            value.SetObject(object);
        else if (depth < cMaxConvertDepth && lua_checkstack(L, 4))
            TableToVariable(L, index, value, depth); // deeper (or cyclic) tables stay empty
        return;
    default:
        return;
    }
}

// A table that is not an object: an array of n children, or a keyed table.
void LuaScriptManager::TableToVariable(lua_State* L, int index, Variable& value, int depth) {
    // Expects an absolute index, as ToVariable supplies, since the loops below push onto the stack
    // while still reading the table through it.
    String name(value.Name());
    bool numericKey = value.HasNumericKey();
    double key = value.NumericKey();
    size_t length = lua_objlen(L, index);
    if (IsArrayTable(L, index, length)) {
        ResetKeepingKey(value, name, VarArray, numericKey, key);
        value.AddElements(int(length));
        for (size_t i = 0; i < length; ++i) {
            // Script arrays start at 1 and children at 0, so child 0 comes from key 1. The raw
            // read bypasses __index, in line with the raw length taken above.
            lua_rawgeti(L, index, int(i + 1));
            ToVariable(L, -1, value.Child(_dword(i)), depth + 1);
            lua_pop(L, 1);
        }
        return;
    }
    ResetKeepingKey(value, name, VarTable, numericKey, key);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Keys of other types, such as booleans or tables, have no form as a child name, so their
        // entries are left out.
        int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            // Convert a copy: lua_next must see the key unchanged.
            lua_pushvalue(L, -2);
            size_t keyLength = 0;
            const char* keyText = lua_tolstring(L, -1, &keyLength);
            Variable& child = value.AppendChild(FromUtf8(keyText, keyLength), VarNone);
            lua_pop(L, 1);
            // A number key is kept twice: key 2.5 gives the name "2.5" and the numeric key 2.5.
            // PushTableVariable can then restore a number key and not a string. ToVariable carries
            // both through its reset.
            if (keyType == LUA_TNUMBER)
                child.SetNumericKey(lua_tonumber(L, -2));
            ToVariable(L, -1, child, depth + 1);
        }
        // Drops the value but leaves the key, from which lua_next finds the following entry.
        lua_pop(L, 1);
    }
}

// The kind the Variable already has selects the conversion. Untyped, table and array kinds go to
// ToVariable, so there the script value decides the resulting kind.
void LuaScriptManager::ToTypedVariable(lua_State* L, int index, Variable& value) {
    String name(value.Name());
    _dword kind = value.Kind();
    if (kind == VarTable || (kind & VarArray) != 0 || kind == VarNone) {
        ToVariable(L, index, value);
        return;
    }
    value.Reset(name, VarNone);
    switch (kind) {
    // Lua truth applies: nil and false give false, while 0 and the empty string give true.
    case VarBool:
        value.SetBool(lua_toboolean(L, index) != 0);
        break;
    case VarChar:
        value.SetChar(char16_t(lua_tointeger(L, index)));
        break;
    // The small integer kinds go through lua_tointeger, which gives 0 for a value that is no
    // number and accepts numeric strings. The cast then keeps the low bits: 300 becomes 44 as an
    // int8.
    case VarInt8:
        value.SetInt8(int8_t(lua_tointeger(L, index)));
        break;
    case VarInt16:
        value.SetInt16(int16_t(lua_tointeger(L, index)));
        break;
    case VarInt32:
        value.SetInt32(int32_t(lua_tointeger(L, index)));
        break;
    case VarUInt8:
        value.SetUInt8(uint8_t(lua_tointeger(L, index)));
        break;
    case VarUInt16:
        value.SetUInt16(uint16_t(lua_tointeger(L, index)));
        break;
    // The wider kinds start from the double, because lua_Integer has pointer size: in a 32-bit
    // build it could not hold 4294967295.
    case VarInt64:
        value.SetInt64(NumberToInt64(lua_tonumber(L, index)));
        break;
    case VarUInt32:
        value.SetUInt32(uint32_t(NumberToUInt64(lua_tonumber(L, index))));
        break;
    case VarUInt64:
        value.SetUInt64(NumberToUInt64(lua_tonumber(L, index)));
        break;
    case VarFloat:
        value.SetFloat(float(lua_tonumber(L, index)));
        break;
    case VarDouble:
        value.SetDouble(lua_tonumber(L, index));
        break;
    case VarBytes: {
        size_t length = 0;
        // lua_tolstring turns a number on the stack into a string in place, so afterwards that
        // slot holds "12" and not 12. Other types give a null pointer with length 0.
        const char* bytes = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                                ? lua_tolstring(L, index, &length)
                                : nullptr;
        value.SetBytes(bytes, _dword(length));
        break;
    }
    case VarWideString:
        // Unlike the untyped conversion, this also yields text for values that are not strings:
        // nil arrives as "nil", and a table goes through its __tostring.
        value.SetWideString(ArgumentText(L, index));
        break;
    case VarObject:
        value.SetObject(ObjectOf(L, index));
        break;
    case VarFunction:
        if (lua_isfunction(L, index)) {
            lua_pushvalue(L, index);
            value.SetFunction(luaL_ref(L, LUA_REGISTRYINDEX));
        } else {
            value.SetFunction(0);
        }
        break;
    default:
        break;
    }
}

// ---- Variable -> script ----

void LuaScriptManager::PushVariable(lua_State* L, const Variable& value, ScriptObject* self, int depth) {
    // Callers expect one new value on top, so a refused conversion pushes nil. The depth limit
    // also ends the recursion for deeply nested Variables. Three slots cover a table, a key and a
    // value.
    if (depth >= cMaxConvertDepth || !lua_checkstack(L, 3)) {
        lua_pushnil(L);
        return;
    }
    if (value.IsArray() || value.Kind() == VarTable) {
        PushTableVariable(L, value, self, depth);
        return;
    }
    switch (value.Kind()) {
    case VarBool:
        lua_pushboolean(L, value.GetBool());
        return;
    case VarChar:
    case VarInt8:
    case VarInt16:
    case VarInt32:
    case VarUInt8:
    case VarUInt16:
        lua_pushinteger(L, value.GetInt32());
        return;
    case VarInt64:
    case VarUInt32:
    case VarUInt64:
        lua_pushinteger(L, int32_t(uint32_t(value.GetUInt64())));
        return;
    case VarFloat:
    case VarDouble:
        lua_pushnumber(L, value.GetDouble());
        return;
    case VarBytes: {
        _dword length = 0;
        const _byte* bytes = value.GetBytes(&length);
        lua_pushlstring(L, bytes != nullptr ? reinterpret_cast<const char*>(bytes) : "", length);
        return;
    }
    case VarWideString: {
        std::string text = ToUtf8(value.GetWideString());
        lua_pushlstring(L, text.data(), text.size());
        return;
    }
    case VarObject:
        PushObject(L, value.GetObject());
        return;
    case VarFunction:
        PushFunctionVariable(L, value.GetFunction(), self);
        return;
    default:
        lua_pushnil(L);
        return;
    }
}

// An array: the children at keys 1 ... n; a keyed table: each child under its numeric key, or
// under its name.
void LuaScriptManager::PushTableVariable(lua_State* L, const Variable& value, ScriptObject* self, int depth) {
    if (value.IsArray()) {
        lua_createtable(L, int(value.Count()), 0);
        // Child 0 goes to key 1, and lua_rawseti pops the value. A child that converts to nil
        // leaves a hole at its position.
        for (_dword i = 0; i < value.Count(); ++i) {
            PushVariable(L, value.Child(i), self, depth + 1);
            lua_rawseti(L, -2, int(i + 1));
        }
        return;
    }
    lua_createtable(L, 0, int(value.Count()));
    for (_dword i = 0; i < value.Count(); ++i) {
        const Variable& child = value.Child(i);
        // A child named "2" without a numeric key lands under the string "2", not the number 2.
        // The NaN test runs before anything is pushed, so skipping leaves the stack balanced;
        // lua_rawset would raise an error for such a key.
        if (child.HasNumericKey()) {
            if (child.NumericKey() != child.NumericKey())
                continue; // NaN is no key
            lua_pushnumber(L, child.NumericKey());
        } else {
            std::string name = ToUtf8(child.Name());
            lua_pushlstring(L, name.data(), name.size());
        }
        PushVariable(L, child, self, depth + 1);
        lua_rawset(L, -3);
    }
}

// The registered function; a reference that is not in the registry may be a key of a function
// stored in the self object's table.
void LuaScriptManager::PushFunctionVariable(lua_State* L, ScriptRef reference, ScriptObject* self) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (lua_isnil(L, -1) && self != nullptr && PushObjectTable(L, self)) {
        // The stack holds nil, the object table and the key, which lua_rawget replaces with the
        // stored value. The two removes drop the object table and then the nil, leaving one
        // result, itself nil when the key is missing too.
        PushAddress(L, RefKey(reference));
        lua_rawget(L, -2);
        lua_remove(L, -2);
        lua_remove(L, -2);
    }
}

// ---- argument texts ----

const char16_t* LuaScriptManager::KeepArgumentText(const char* text, size_t length) {
    // The text is recorded under the current number of call frames. The returned pointer stays
    // valid until ReleasePendingTexts runs with that depth or a lower one, or FreeTextBuffers
    // runs.
    PendingText pending;
    pending.mDepth = mFrames.Number();
    char16_t* pooled = nullptr;
    bool cut = false;
    // Every unit takes at least one byte and at most three: a text of 3 x 1024 bytes or more
    // cannot fit a pooled buffer, and neither can 1024 bytes or more of plain ASCII.
    if (length < size_t(cPooledUnits) || (length < size_t(cPooledUnits) * 3 && !IsAscii(text, length))) {
        if (mFreeBuffers.Number() > 0) {
            pooled = mFreeBuffers.Front();
            mFreeBuffers.Dequeue();
        } else {
            pooled = static_cast<char16_t*>(Allocate(cPooledUnits * sizeof(char16_t)));
        }
    }
    // A text can pass the length test and still not fit: 2000 bytes with a single two-byte
    // character need 1999 units. The buffer then returns to the free queue and the text is
    // converted again on the heap.
    if (pooled != nullptr) {
        Utf8ToWide(text, int(length), pooled, cPooledUnits, &cut);
        if (!cut) {
            pending.mBuffer = pooled;
            pending.mPooled = true;
            mPendingTexts.Append(pending);
            return pooled;
        }
        mFreeBuffers.Enqueue(pooled);
    }
    // Too long for a pooled buffer: a heap copy of the whole text.
    char16_t* copy = Utf8ToWide(text, int(length), nullptr);
    // The shared empty text is not recorded as pending, so no release will try to free it.
    if (copy == nullptr)
        return cEmptyText;
    // The flag records which allocator owns the buffer: pooled ones come from Allocate and end in
    // Free, heap copies end in delete[].
    pending.mBuffer = copy;
    pending.mPooled = false;
    mPendingTexts.Append(pending);
    return copy;
}

// Tries the value's own string or number text, then a table's __tostring, then a made-up text such
// as "true" or "table: 0x...". A missing argument, a userdata or a thread gives the empty text.
const char16_t* LuaScriptManager::ArgumentText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = nullptr;
    int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        text = lua_tolstring(L, index, &length);
    if (text == nullptr && type == LUA_TTABLE && lua_checkstack(L, 4) && luaL_getmetafield(L, index, "__tostring")) {
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, index);
            // A failing __tostring gives no text rather than an error in the caller.
            if (lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING) {
                text = lua_tolstring(L, -1, &length);
                // The text is copied before the pop, because the string belongs to Lua and may be
                // collected once it leaves the stack.
                const char16_t* result = KeepArgumentText(text, length);
                lua_pop(L, 1);
                return result;
            }
        }
        // One value is left on each way here: a metafield that is no function, the error message,
        // or a result that is no string. The table then falls through to its address text.
        lua_pop(L, 1);
    }
    if (text != nullptr)
        return KeepArgumentText(text, length);
    std::string made;
    switch (type) {
    case LUA_TNIL:
        made = "nil";
        break;
    case LUA_TBOOLEAN:
        made = lua_toboolean(L, index) ? "true" : "false";
        break;
    case LUA_TTABLE:
        made = AddressText("table", lua_topointer(L, index));
        break;
    case LUA_TFUNCTION:
        made = AddressText("function", lua_topointer(L, index));
        break;
    default:
        return cEmptyText;
    }
    return KeepArgumentText(made.data(), made.size());
}

// Releases the texts recorded at this depth or deeper: depth 2 keeps those of depths 0 and 1, and
// depth 0 releases everything. Pooled buffers go back to the queue for reuse.
void LuaScriptManager::ReleasePendingTexts(_dword depth) {
    _dword i = mPendingTexts.Number();
    // Walking from the end lets Remove take out an entry without disturbing the positions still to
    // be visited.
    while (i > 0) {
        --i;
        PendingText& text = mPendingTexts[i];
        if (text.mDepth < depth)
            continue;
        if (text.mPooled)
            mFreeBuffers.Enqueue(text.mBuffer);
        else
            delete[] text.mBuffer;
        mPendingTexts.Remove(i);
    }
}

// Gives the memory back for good, so pooled buffers go to Free and not to the queue. Pointers
// handed out by KeepArgumentText for pending texts are invalid afterwards.
void LuaScriptManager::FreeTextBuffers() {
    for (PendingText& text : mPendingTexts)
        if (text.mPooled)
            Free(text.mBuffer);
        else
            delete[] text.mBuffer;
    mPendingTexts.Clear(true);
    // The queue holds the idle pooled buffers, which the pending list does not cover. Each is
    // freed before Dequeue drops its pointer.
    while (mFreeBuffers.Number() > 0) {
        Free(mFreeBuffers.Front());
        mFreeBuffers.Dequeue();
    }
}

} // namespace Tivor
