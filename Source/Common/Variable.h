// Variable: a named, typed value with optional children (a keyed table or an array). Values cross
// between scripts and native code as Variables, and tables of Variables describe configuration.
#pragma once

#include "Common/Array.h"
#include "Common/String.h"

namespace Tivor {

class ScriptObject;

// Kind codes. The low byte is the base kind; VarArray marks an array whose elements have the base
// kind (an array of tables copies its element template for every new element).
enum VariableKind : _dword {
    VarNone = 0,
    VarBool = 2,
    VarChar = 3,
    VarInt8 = 4,
    VarInt16 = 5,
    VarInt32 = 6,
    VarInt64 = 7,
    VarUInt8 = 8,
    VarUInt16 = 9,
    VarUInt32 = 10,
    VarUInt64 = 11,
    VarFloat = 12,
    VarDouble = 13,
    VarBytes = 14,
    VarWideString = 15,
    VarObject = 16,
    VarFunction = 17,
    VarTable = 0x80,
    VarArray = 0x100,
};

class Variable {
public:
    Variable() = default;
    explicit Variable(StringPtr name, _dword kind = VarNone);
    Variable(const Variable& other);
    Variable(Variable&& other) noexcept;
    ~Variable();
    Variable& operator=(const Variable& other);
    Variable& operator=(Variable&& other) noexcept;

    // The shared, never-written Variable that failed lookups return.
    static const Variable& Empty();
    bool IsShared() const { return this == &Empty(); }

    // Clears, then sets name and kind and creates the count child and element template it needs.
    void Reset(StringPtr name, _dword kind);
    void Clear();

    StringPtr Name() const { return mName; }
    void SetName(StringPtr name);
    _dword Kind() const { return mKind; }
    _dword BaseKind() const { return mKind & 0xFF; }
    bool IsArray() const { return (mKind & VarArray) != 0; }
    bool IsTable() const { return mKind == VarTable; }
    bool IsEmpty() const { return mKind == VarNone; }

    double NumericKey() const { return mNumericKey; }
    bool HasNumericKey() const { return mHasNumericKey != 0; }
    void SetNumericKey(double key);

    // Setters also set the kind; they do nothing on the shared empty Variable.
    void SetBool(bool value);
    void SetChar(char16_t value);
    void SetInt8(int8_t value);
    void SetInt16(int16_t value);
    void SetInt32(int32_t value);
    void SetInt64(int64_t value);
    void SetUInt8(uint8_t value);
    void SetUInt16(uint16_t value);
    void SetUInt32(uint32_t value);
    void SetUInt64(uint64_t value);
    void SetFloat(float value);
    void SetDouble(double value);
    void SetObject(ScriptObject* object);
    void SetFunction(int reference);
    // With copy an owned copy is made; without, the block (from Allocate) is adopted and freed
    // later. An empty text stores null. Does nothing when the Variable has another kind.
    void SetWideString(const char16_t* text, bool copy = true);
    // An owned copy (length 0 stores null). Does nothing when the Variable has another kind.
    void SetBytes(const void* bytes, _dword length);

    int32_t GetInt32() const;
    int64_t GetInt64() const;
    uint32_t GetUInt32() const { return uint32_t(GetInt32()); }
    uint64_t GetUInt64() const { return uint64_t(GetInt64()); }
    float GetFloat() const;
    double GetDouble() const;
    bool GetBool() const;
    char16_t GetChar() const;
    StringPtr GetWideString() const;
    const _byte* GetBytes(_dword* length = nullptr) const;
    ScriptObject* GetObject() const;
    int GetFunction() const;

    // Children (members of a table, elements of an array).
    _dword Count() const { return mChildren.Number(); }
    const Variable& Child(_dword index) const;
    Variable& Child(_dword index);
    Variable& AppendChild(const Variable& child);
    Variable& AppendChild(Variable&& child);
    Variable& AppendChild(StringPtr name, _dword kind);
    // The child named exactly name, or null.
    Variable* FindChild(StringPtr name) const;

    const Variable* Template() const { return mTemplate; }
    Variable* Template() { return mTemplate; }
    const Variable* CountChild() const { return mCount; }

    // Arrays only.
    void AddElements(int count);
    _dword RemoveElement(_dword index);
    void ClearElements();

    // Path lookup ("a.b[1].c", "list#"); the shared empty Variable when nothing matches.
    const Variable& Find(StringPtr path) const;
    Variable& Find(StringPtr path);
    // The path built from a format and up to three integer arguments.
    Variable& FindF(const char16_t* format, int a = 0, int b = 0, int c = 0);
    // Defines a member (and its missing parents) by path in a table or an array of tables.
    Variable& Define(StringPtr path, _dword kind);

private:
    void FreeValue();
    void SetScalar(_dword kind, uint64_t bits);
    void CreateExtras();
    void CopyFrom(const Variable& other);
    void MoveFrom(Variable& other);
    void SetCount(_dword count);
    void RenameElements(_dword from);
    const Variable* FindSegment(const char16_t* segment, _dword length) const;

    String mName;
    _dword mKind = VarNone;
    union {
        uint64_t mBits = 0;
        double mDouble;
        float mFloat;
        void* mPointer;
    };
    _dword mBytesLength = 0;
    double mNumericKey = 0;
    _dword mHasNumericKey = 0;
    Variable* mTemplate = nullptr;
    Variable* mCount = nullptr;
    Array<Variable*> mChildren;
};

} // namespace Tivor
