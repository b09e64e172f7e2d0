/*
 * Implements a tree of named, typed values. Scalars share one 64-bit slot, text and bytes live in
 * heap blocks the node owns, and children, the element template and the count child are nodes it
 * owns and deletes. Copies are deep, while moves hand the pointers over. Path lookup walks the
 * tree one segment at a time and returns the node itself, so a caller can write through the
 * result. A miss returns the shared empty node instead, which the setters recognize by its address
 * and leave alone. An array of tables builds new elements by copying its template, so a member
 * defined there reaches later elements too.
 */
#include "Common/Variable.h"

#include "Common/StringFormatter.h"

#include <cstring>
#include <utility>

namespace Tivor {

namespace {

// Counts the terminator as well, so Find looks at 1023 characters of a path at most.
constexpr _dword cPathLength = 1024;

// "[%d]" for an element index.
String ElementName(_dword index) {
    // Digits come out lowest first and are then written back in reverse: 42 is stored as '2', '4'
    // and becomes "[42]". The do-while lets index 0 still give one digit.
    char16_t digits[16];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + index % 10);
        index /= 10;
    } while (index != 0);
    char16_t text[20];
    int k = 0;
    text[k++] = u'[';
    while (n > 0)
        text[k++] = digits[--n];
    text[k++] = u']';
    text[k] = 0;
    return String(text);
}

// The index of an element segment "[n]": wcstol-style, stopping at the first non-digit.
bool ParseIndex(const char16_t* text, _dword length, long long& value) {
    _dword i = 0;
    while (i < length && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // Without a digit there is no index, and FindSegment goes on to compare the segment as a name.
    if (i >= length || text[i] < u'0' || text[i] > u'9')
        return false;
    value = 0;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Clamping at each digit keeps a long run of digits from overflowing value: "4294967297"
        // ends as 0x80000000, which FindSegment then finds to be out of range instead of wrapping
        // to a small index.
        if (value > 0x7FFFFFFF)
            value = 0x80000000LL; // out of range either way
    }
    if (negative)
        value = -value;
    return true;
}

// The segment is a slice of a longer path without a terminator of its own, so its length decides
// how far to compare. A shorter name differs at its terminator, which ends the loop before reading
// past it; the final test rejects a longer name, such as "abc" for the segment "ab".
bool SameName(StringPtr name, const char16_t* segment, _dword length) {
    const char16_t* n = name.Str();
    for (_dword i = 0; i < length; ++i)
        if (n[i] != segment[i])
            return false;
    return n[length] == 0;
}

} // namespace

// Identity is the address, not the content: a default-constructed Variable is just as empty but
// can be written. Mutable lookups cast the const away, so a method that changes a Variable has to
// test IsShared first.
const Variable& Variable::Empty() {
    static const Variable empty{};
    return empty;
}

Variable::Variable(StringPtr name, _dword kind) : mName(name), mKind(kind) { CreateExtras(); }

Variable::Variable(const Variable& other) { CopyFrom(other); }

Variable::Variable(Variable&& other) noexcept { MoveFrom(other); }

Variable::~Variable() { Clear(); }

Variable& Variable::operator=(const Variable& other) {
    if (this != &other && !IsShared()) {
        Variable copy(other); // other may be one of our children
        Clear();
        MoveFrom(copy);
    }
    return *this;
}

Variable& Variable::operator=(Variable&& other) noexcept {
    if (this != &other && !IsShared()) {
        Clear();
        MoveFrom(other);
    }
    return *this;
}

// Expects a freshly constructed target, since it overwrites pointers without freeing them.
void Variable::CopyFrom(const Variable& other) {
    mName = other.mName;
    mKind = other.mKind;
    // Copies the whole union, which is enough for scalars and for an object pointer, which is
    // shared and not owned. Text and byte blocks get their own copy below, or else two Variables
    // would free the same block.
    mBits = other.mBits;
    mBytesLength = other.mBytesLength;
    mNumericKey = other.mNumericKey;
    mHasNumericKey = other.mHasNumericKey;
    if (mKind == VarWideString && other.mPointer != nullptr) {
        _dword length = StringPtr(static_cast<const char16_t*>(other.mPointer)).Length();
        auto* block = static_cast<char16_t*>(Allocate((length + 1) * sizeof(char16_t)));
        if (block != nullptr)
            std::memcpy(block, other.mPointer, (length + 1) * sizeof(char16_t));
        mPointer = block;
    } else if (mKind == VarBytes && other.mPointer != nullptr) {
        void* block = Allocate(other.mBytesLength);
        if (block != nullptr)
            std::memcpy(block, other.mPointer, other.mBytesLength);
        else
            mBytesLength = 0;
        mPointer = block;
    }
    if (other.mTemplate != nullptr)
        mTemplate = new Variable(*other.mTemplate);
    if (other.mCount != nullptr)
        mCount = new Variable(*other.mCount);
    for (const Variable* child : other.mChildren)
        mChildren.Append(new Variable(*child));
}

// Like CopyFrom, needs a target that owns nothing yet. The source is set back to VarNone with null
// pointers, so its destructor does not free what now belongs here.
void Variable::MoveFrom(Variable& other) {
    mName = std::move(other.mName);
    mKind = other.mKind;
    mBits = other.mBits;
    mBytesLength = other.mBytesLength;
    mNumericKey = other.mNumericKey;
    mHasNumericKey = other.mHasNumericKey;
    mTemplate = other.mTemplate;
    mCount = other.mCount;
    mChildren = std::move(other.mChildren);
    other.mKind = VarNone;
    other.mBits = 0;
    other.mBytesLength = 0;
    other.mNumericKey = 0;
    other.mHasNumericKey = 0;
    other.mTemplate = nullptr;
    other.mCount = nullptr;
}

void Variable::CreateExtras() {
    if ((mKind & VarArray) == 0)
        return;
    // Overwrites both pointers, so it may run only while they are null: in a constructor or after
    // Clear. The name "#" is what makes a path such as "list#" reach the count.
    mCount = new Variable(u"#", VarUInt32);
    if ((mKind & 0xFF) == VarTable)
        mTemplate = new Variable(StringPtr(), VarTable);
}

void Variable::Reset(StringPtr name, _dword kind) {
    if (IsShared())
        return;
    String copy(name); // name may live in this Variable
    Clear();
    mName = std::move(copy);
    mKind = kind;
    CreateExtras();
}

// Only text and byte blocks are owned; an object pointer is just forgotten. The kind decides
// whether to free, so this must run before mKind changes.
void Variable::FreeValue() {
    if ((mKind == VarWideString || mKind == VarBytes) && mPointer != nullptr)
        Free(mPointer);
    mBits = 0;
    mBytesLength = 0;
}

void Variable::Clear() {
    if (IsShared())
        return;
    FreeValue();
    mName = String();
    mKind = VarNone;
    mNumericKey = 0;
    mHasNumericKey = 0;
    delete mTemplate;
    mTemplate = nullptr;
    delete mCount;
    mCount = nullptr;
    for (Variable* child : mChildren)
        delete child;
    mChildren.Clear(true);
}

void Variable::SetName(StringPtr name) {
    if (!IsShared())
        mName = name;
}

// The separate flag tells a key of 0 from no key at all.
void Variable::SetNumericKey(double key) {
    if (IsShared())
        return;
    mNumericKey = key;
    mHasNumericKey = 1;
}

// Replaces kind and value but leaves name, numeric key and children as they are.
void Variable::SetScalar(_dword kind, uint64_t bits) {
    if (IsShared())
        return;
    FreeValue();
    mKind = kind;
    mBits = bits;
}

void Variable::SetBool(bool value) { SetScalar(VarBool, value ? 1 : 0); }
void Variable::SetChar(char16_t value) { SetScalar(VarChar, value); }
// Signed values are sign-extended to 64 bits, so -1 is stored with all bits set and reads back as
// -1 through both GetInt32 and GetInt64. The unsigned setters zero-extend.
void Variable::SetInt8(int8_t value) { SetScalar(VarInt8, uint64_t(int64_t(value))); }
void Variable::SetInt16(int16_t value) { SetScalar(VarInt16, uint64_t(int64_t(value))); }
void Variable::SetInt32(int32_t value) { SetScalar(VarInt32, uint64_t(int64_t(value))); }
void Variable::SetInt64(int64_t value) { SetScalar(VarInt64, uint64_t(value)); }
void Variable::SetUInt8(uint8_t value) { SetScalar(VarUInt8, value); }
void Variable::SetUInt16(uint16_t value) { SetScalar(VarUInt16, value); }
void Variable::SetUInt32(uint32_t value) { SetScalar(VarUInt32, value); }
void Variable::SetUInt64(uint64_t value) { SetScalar(VarUInt64, value); }
void Variable::SetFunction(int reference) { SetScalar(VarFunction, uint64_t(int64_t(reference))); }

void Variable::SetFloat(float value) {
    // Clears all 64 bits first, as the float fills only part of the union. SetScalar returns
    // silently on the shared Variable, hence the second test before the direct write.
    SetScalar(VarFloat, 0);
    if (!IsShared())
        mFloat = value;
}

void Variable::SetDouble(double value) {
    SetScalar(VarDouble, 0);
    if (!IsShared())
        mDouble = value;
}

void Variable::SetObject(ScriptObject* object) {
    SetScalar(VarObject, 0);
    if (!IsShared())
        mPointer = object;
}

void Variable::SetWideString(const char16_t* text, bool copy) {
    if (IsShared() || (mKind != VarNone && mKind != VarWideString)) {
        if (!copy && text != nullptr)
            Free(const_cast<char16_t*>(text)); // adopted block: never leak it
        return;
    }
    FreeValue();
    mKind = VarWideString;
    if (text == nullptr || text[0] == 0) {
        if (!copy && text != nullptr)
            Free(const_cast<char16_t*>(text));
        return;
    }
    // The block itself becomes the value, and FreeValue later hands it to Free.
    if (!copy) {
        mPointer = const_cast<char16_t*>(text);
        return;
    }
    _dword length = StringPtr(text).Length();
    auto* block = static_cast<char16_t*>(Allocate((length + 1) * sizeof(char16_t)));
    if (block != nullptr)
        std::memcpy(block, text, (length + 1) * sizeof(char16_t));
    mPointer = block;
}

void Variable::SetBytes(const void* bytes, _dword length) {
    if (IsShared() || (mKind != VarNone && mKind != VarBytes))
        return;
    FreeValue();
    mKind = VarBytes;
    if (length == 0 || bytes == nullptr)
        return;
    void* block = Allocate(length);
    if (block == nullptr)
        return;
    std::memcpy(block, bytes, length);
    mPointer = block;
    mBytesLength = length;
}

int64_t Variable::GetInt64() const {
    switch (mKind) {
    case VarFloat:
        return int64_t(mFloat);
    case VarDouble:
        return int64_t(mDouble);
    case VarWideString:
    case VarBytes:
    case VarObject:
    case VarTable:
    case VarNone:
        return 0;
    default:
        return (mKind & VarArray) ? 0 : int64_t(mBits);
    }
}

int32_t Variable::GetInt32() const {
    switch (mKind) {
    case VarFloat:
        return int32_t(mFloat);
    case VarDouble:
        return int32_t(mDouble);
    default:
        // Keeps the low 32 bits: a stored 0x100000005 gives 5. An unsigned 3000000000 gives
        // -1294967296 here, which GetUInt32 turns back into 3000000000.
        return int32_t(uint32_t(uint64_t(GetInt64())));
    }
}

double Variable::GetDouble() const {
    switch (mKind) {
    case VarFloat:
        return mFloat;
    case VarDouble:
        return mDouble;
    case VarInt64:
        return double(int64_t(mBits));
    case VarUInt64:
        return double(mBits);
    case VarUInt8:
    case VarUInt16:
    case VarUInt32:
    case VarChar:
        // Read as unsigned: 4294967295 stays 4294967295.0, where the route through GetInt32 below
        // would give -1.
        return double(uint32_t(mBits));
    default:
        return double(GetInt32());
    }
}

float Variable::GetFloat() const {
    if (mKind == VarFloat)
        return mFloat;
    return float(GetDouble());
}

// No conversion between kinds: an Int32 holding 1 gives false.
bool Variable::GetBool() const { return mKind == VarBool && mBits != 0; }

char16_t Variable::GetChar() const { return mKind == VarChar ? char16_t(mBits) : 0; }

StringPtr Variable::GetWideString() const {
    return StringPtr(mKind == VarWideString ? static_cast<const char16_t*>(mPointer) : nullptr);
}

const _byte* Variable::GetBytes(_dword* length) const {
    bool bytes = mKind == VarBytes;
    if (length != nullptr)
        *length = bytes ? mBytesLength : 0;
    // The pointer still belongs to this Variable and ends with its value.
    return bytes ? static_cast<const _byte*>(mPointer) : nullptr;
}

ScriptObject* Variable::GetObject() const {
    return mKind == VarObject ? static_cast<ScriptObject*>(mPointer) : nullptr;
}

int Variable::GetFunction() const { return mKind == VarFunction ? int(int64_t(mBits)) : 0; }

const Variable& Variable::Child(_dword index) const {
    return index < mChildren.Number() ? *mChildren[index] : Empty();
}

Variable& Variable::Child(_dword index) {
    return index < mChildren.Number() ? *mChildren[index] : const_cast<Variable&>(Empty());
}

Variable& Variable::AppendChild(const Variable& child) { return AppendChild(Variable(child)); }

Variable& Variable::AppendChild(Variable&& child) {
    if (IsShared())
        return const_cast<Variable&>(Empty());
    // Each child is its own heap node and the array holds only pointers, so the returned reference
    // stays valid while more siblings are added, until the child is deleted.
    auto* node = new Variable(std::move(child));
    mChildren.Append(node);
    return *node;
}

Variable& Variable::AppendChild(StringPtr name, _dword kind) { return AppendChild(Variable(name, kind)); }

Variable* Variable::FindChild(StringPtr name) const {
    for (Variable* child : mChildren)
        if (child->mName == name)
            return child;
    return nullptr;
}

void Variable::SetCount(_dword count) {
    if (mCount == nullptr)
        return;
    // Callers can reach the count child through Find and give it another kind of value, so any
    // block it holds is freed before the number is written.
    mCount->FreeValue();
    mCount->mKind = VarUInt32;
    mCount->mBits = count;
}

void Variable::RenameElements(_dword from) {
    for (_dword i = from; i < mChildren.Number(); ++i)
        mChildren[i]->mName = ElementName(i);
}

void Variable::AddElements(int count) {
    if (IsShared() || count == 0 || count == -1 || (mKind & VarArray) == 0)
        return;
    if (count < 0)
        return;
    for (int i = 0; i < count; ++i) {
        // Numbering goes on from the present length: adding 2 elements to an array of 2 gives
        // "[2]" and "[3]", and the count becomes 4.
        String name = ElementName(mChildren.Number());
        Variable* element;
        if (mTemplate != nullptr) {
            // The copy brings all members defined so far along with their values, which act as
            // defaults; only the name is replaced.
            element = new Variable(*mTemplate);
            element->mName = std::move(name);
        } else {
            element = new Variable(name, mKind & 0xFF);
        }
        mChildren.Append(element);
    }
    if (mCount != nullptr && (mCount->mKind == VarInt32 || mCount->mKind == VarUInt32))
        mCount->mBits = mChildren.Number();
}

_dword Variable::RemoveElement(_dword index) {
    if (IsShared() || (mKind & VarArray) == 0)
        return mChildren.Number();
    if (index >= mChildren.Number())
        return mChildren.Number();
    delete mChildren[index];
    mChildren.Remove(index);
    // Names must match positions again: when "[1]" of three elements goes, the former "[2]"
    // becomes "[1]".
    RenameElements(0);
    SetCount(mChildren.Number());
    return mChildren.Number();
}

void Variable::ClearElements() {
    if (IsShared() || (mKind & VarArray) == 0)
        return;
    for (Variable* child : mChildren)
        delete child;
    mChildren.Clear(true);
    SetCount(0);
}

// Tries an index first, then a child's name, then the template's members, then the count child.
// The segment must hold at least one character.
const Variable* Variable::FindSegment(const char16_t* segment, _dword length) const {
    if ((mKind & VarArray) != 0 && segment[0] == u'[') {
        long long index = -1;
        // The closing bracket is not checked, as parsing stops at the first non-digit. The range
        // test runs on the wide value, before the cast to _dword.
        if (ParseIndex(segment + 1, length - 1, index) && index >= 0 && index < (long long)mChildren.Number())
            return mChildren[_dword(index)];
    }
    for (const Variable* child : mChildren)
        if (SameName(child->mName, segment, length))
            return child;
    // A member named directly on an array, as in "list.size", is the template's own, so writing to
    // it changes what elements added later start with, not the existing ones.
    if (mTemplate != nullptr)
        for (const Variable* child : mTemplate->mChildren)
            if (SameName(child->mName, segment, length))
                return child;
    if (mCount != nullptr && SameName(mCount->mName, segment, length))
        return mCount;
    return nullptr;
}

const Variable& Variable::Find(StringPtr path) const {
    // Paths are limited to the engine's path buffer.
    const char16_t* p = path.Str();
    _dword total = path.Length();
    // A longer path is cut here, not refused.
    if (total >= cPathLength)
        total = cPathLength - 1;
    const Variable* current = this;
    _dword i = 0;
    while (i < total) {
        // Stepping past the first character lets '[' or '#' open a segment of its own and makes
        // sure the loop advances. "a.b[1].c" splits into "a", "b", "[1]" and "c"; the dots are
        // dropped. An empty path returns this Variable.
        _dword start = i++;
        while (i < total && p[i] != u'.' && p[i] != u'[' && p[i] != u'#')
            ++i;
        const Variable* next = current->FindSegment(p + start, i - start);
        if (next == nullptr)
            return Empty();
        current = next;
        if (i < total && p[i] == u'.')
            ++i;
    }
    return *current;
}

Variable& Variable::Find(StringPtr path) {
    return const_cast<Variable&>(static_cast<const Variable*>(this)->Find(path));
}

Variable& Variable::FindF(const char16_t* format, int a, int b, int c) {
    char16_t buffer[cPathLength];
    StringPtr path = FormatToBuffer(buffer, cPathLength, format, a, b, c);
    return Find(path);
}

Variable& Variable::Define(StringPtr path, _dword kind) {
    Variable& none = const_cast<Variable&>(Empty());
    bool array = (mKind & VarArray) != 0;
    if (IsShared() || (mKind != VarTable && mKind != (VarArray | VarTable)))
        return none;

    String parentPath;
    String member;
    // Splits at the last dot: "a.b.c" gives the parent "a.b" and the member "c".
    int dot = path.SearchReverse(u'.');
    if (dot < 0) {
        member = path;
    } else {
        parentPath = String(path, dot);
        member = String(path + _dword(dot + 1));
    }

    Variable* parent = this;
    if (!parentPath.IsEmpty()) {
        Variable& found = Find(parentPath);
        if (found.IsShared()) {
            // Creates the missing parent first, recursing for its own parents. On an empty table,
            // "a.b" first adds the table "a", then defines "b" inside it.
            Variable& made = Define(parentPath, VarTable);
            if (made.IsShared())
                return none;
            return made.Define(member, kind);
        }
        parent = &found;
    }

    // The parent has its own template and elements to update, so it does the work itself.
    if (parent != this && parent->mKind == (VarArray | VarTable))
        return parent->Define(member, kind);

    Variable* holder = parent;
    if (array) {
        Variable& subvar = *parent;
        if (!TIVOR_CHECK(subvar.mTemplate != _null))
            return none;
        holder = subvar.mTemplate;
    }
    if (holder->mKind != VarTable)
        return none;

    // An existing member is returned as it is, with its kind unchanged, so defining it twice adds
    // no duplicate.
    Variable* result = holder->FindChild(member);
    if (result == nullptr)
        result = &holder->AppendChild(member, kind);
    // The template serves only future elements, so those already present get the member here. The
    // returned Variable is the template's.
    if (array)
        for (Variable* element : parent->mChildren)
            element->Define(member, kind);
    return *result;
}

} // namespace Tivor
