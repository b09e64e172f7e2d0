/*
 * Checks Variable, a tree node that holds a single value, named table members or indexed array
 * elements. Define creates nodes along a path such as a.b and Find resolves paths such as
 * a.b[1].c; a failed lookup yields one shared empty Variable instead of null, which IsShared
 * reveals. An array keeps its element count in a child named "#", and an array of tables also has
 * a template that new elements copy. The remaining tests cover number conversion, ownership of
 * strings and bytes, and deep copies.
 */
#include "Common/Variable.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Tivor;

// Copies the text into a std::u16string so that comparisons look at characters, not at pointers.
static std::u16string U(StringPtr s) { return std::u16string(s.Str()); }

TEST(Variable, ArrayConstructionCreatesCountChildAndTemplate) {
    Variable ints(u"list", VarArray | VarInt32);
    ASSERT_NE(ints.CountChild(), nullptr);
    EXPECT_EQ(U(ints.CountChild()->Name()), u"#");
    EXPECT_EQ(ints.CountChild()->Kind(), _dword(VarUInt32));
    // Only an array of tables needs a template; elements of a plain kind have no members to copy.
    EXPECT_EQ(ints.Template(), nullptr);

    Variable tables(u"rows", VarArray | VarTable);
    ASSERT_NE(tables.Template(), nullptr);
    EXPECT_EQ(tables.Template()->Kind(), _dword(VarTable));
    EXPECT_TRUE(tables.Template()->Name().IsEmpty());

    Variable plain(u"x", VarInt32);
    EXPECT_EQ(plain.CountChild(), nullptr);
    plain.Reset(u"y", VarArray | VarTable);
    EXPECT_EQ(U(plain.Name()), u"y");
    EXPECT_NE(plain.CountChild(), nullptr);
    EXPECT_NE(plain.Template(), nullptr);
}

TEST(Variable, AddAndRemoveElementsRenameAndCount) {
    Variable a(u"a", VarArray | VarInt16);
    a.AddElements(0);
    a.AddElements(-1);
    EXPECT_EQ(a.Count(), 0u);
    a.AddElements(3);
    ASSERT_EQ(a.Count(), 3u);
    for (_dword i = 0; i < 3; ++i) {
        EXPECT_EQ(a.Child(i).Kind(), _dword(VarInt16));
        // The expected name is built from a single digit, u'0' + i, which works for indexes 0 to
        // 9.
        EXPECT_EQ(U(a.Child(i).Name()), u"[" + std::u16string(1, char16_t(u'0' + i)) + u"]");
    }
    EXPECT_EQ(a.Find(u"#").GetUInt32(), 3u);
    a.Child(1).SetInt16(11);
    a.Child(2).SetInt16(22);

    // Removal returns the new count and closes the gap: the old [1] and [2], holding 11 and 22,
    // become [0] and [1].
    EXPECT_EQ(a.RemoveElement(0), 2u);
    EXPECT_EQ(U(a.Child(0).Name()), u"[0]");
    EXPECT_EQ(U(a.Child(1).Name()), u"[1]");
    EXPECT_EQ(a.Child(0).GetInt32(), 11);
    EXPECT_EQ(a.Child(1).GetInt32(), 22);
    EXPECT_EQ(a.CountChild()->GetUInt32(), 2u);
    EXPECT_EQ(a.RemoveElement(2), 2u); // past the end: nothing changes
    EXPECT_EQ(a.Count(), 2u);

    a.ClearElements();
    EXPECT_EQ(a.Count(), 0u);
    // Clearing drops the elements but keeps the count child, now at 0.
    EXPECT_EQ(a.CountChild()->Kind(), _dword(VarUInt32));
    EXPECT_EQ(a.CountChild()->GetUInt32(), 0u);

    Variable notArray(u"t", VarTable);
    notArray.AddElements(2);
    EXPECT_EQ(notArray.Count(), 0u);
}

TEST(Variable, ElementsOfArrayOfTablesCopyTheTemplate) {
    Variable rows(u"rows", VarArray | VarTable);
    // On an array of tables Define adds the member to the template, so elements added afterwards
    // start with id and label.
    rows.Define(u"id", VarInt32);
    rows.Define(u"label", VarWideString);
    rows.AddElements(2);
    ASSERT_EQ(rows.Count(), 2u);
    EXPECT_EQ(U(rows.Child(1).Name()), u"[1]");
    EXPECT_EQ(rows.Child(1).Count(), 2u);
    EXPECT_EQ(rows.Child(1).Find(u"label").Kind(), _dword(VarWideString));
    // Defining a member later reaches the template and every existing element.
    rows.Define(u"score", VarDouble);
    EXPECT_EQ(rows.Template()->Find(u"score").Kind(), _dword(VarDouble));
    EXPECT_EQ(rows.Child(0).Find(u"score").Kind(), _dword(VarDouble));
    EXPECT_EQ(rows.Child(1).Find(u"score").Kind(), _dword(VarDouble));
    // The template answers shape lookups without an element.
    Variable empty(u"rows", VarArray | VarTable);
    empty.Define(u"id", VarInt32);
    EXPECT_EQ(empty.Find(u"id").Kind(), _dword(VarInt32));
}

TEST(Variable, FindWalksTablesArraysAndCount) {
    Variable root(u"root", VarTable);
    // The missing table a is created on the way. The returned reference is the stored node itself,
    // so later changes through b are part of root.
    Variable& b = root.Define(u"a.b", VarArray | VarTable);
    ASSERT_FALSE(b.IsShared());
    EXPECT_EQ(root.Find(u"a").Kind(), _dword(VarTable));
    b.Define(u"c", VarInt32);
    b.AddElements(2);
    b.Child(1).Find(u"c").SetInt32(42);

    // Missing nodes and unset numbers both read as 0, so the found column tells them apart. For
    // example a.b[1] exists but is a table and reads as 0, while index 2 is one past the end of
    // the two elements.
    struct Case {
        const char16_t* path;
        int value;
        bool found;
    } cases[] = {
        {u"a.b[1].c", 42, true}, {u"a.b[0].c", 0, true}, {u"a.b#", 2, true},  {u"a.b[2].c", 0, false},
        {u"a.x", 0, false},      {u"a.b[-1].c", 0, false}, {u"a.b[1]", 0, true}, {u"q", 0, false},
    };
    for (const Case& c : cases) {
        const Variable& v = root.Find(c.path);
        EXPECT_EQ(!v.IsShared(), c.found) << std::string(c.path, c.path + StringPtr(c.path).Length());
        EXPECT_EQ(v.GetInt32(), c.value);
    }
    EXPECT_EQ(&root.Find(u""), &root);
    // Compares addresses: Find returns the node in the tree and not a copy, which is what lets
    // callers write through it.
    EXPECT_EQ(&root.Find(u"a.b[1].c"), &b.Child(1).Find(u"c"));
}

TEST(Variable, SharedEmptyIsNeverWritten) {
    Variable root(u"root", VarTable);
    Variable& missing = root.Find(u"nothing");
    ASSERT_TRUE(missing.IsShared());
    // Each of these writes must be ignored. The object is shared by failed lookups, so a stored 5
    // would turn up as the result of unrelated ones.
    missing.SetInt32(5);
    missing.SetWideString(u"x");
    missing.AppendChild(u"c", VarInt32);
    missing.SetName(u"n");
    EXPECT_EQ(Variable::Empty().Kind(), _dword(VarNone));
    EXPECT_EQ(Variable::Empty().Count(), 0u);
    EXPECT_TRUE(Variable::Empty().Name().IsEmpty());
    EXPECT_EQ(Variable::Empty().GetInt32(), 0);
    EXPECT_TRUE(root.Child(7).IsShared());
}

TEST(Variable, NumericReadsFollowTheKind) {
    Variable v;
    v.SetDouble(2.75);
    EXPECT_EQ(v.GetInt32(), 2);
    EXPECT_EQ(v.GetInt64(), 2);
    EXPECT_FLOAT_EQ(v.GetFloat(), 2.75f);
    v.SetDouble(-2.75);
    // Conversion cuts toward zero; rounding down would give -3.
    EXPECT_EQ(v.GetInt32(), -2);
    v.SetFloat(1.5f);
    EXPECT_DOUBLE_EQ(v.GetDouble(), 1.5);
    v.SetInt8(-1);
    EXPECT_EQ(v.GetInt32(), -1);
    EXPECT_DOUBLE_EQ(v.GetDouble(), -1.0);
    // A 32-bit read keeps the low half: 2^32 + 5 becomes 5.
    v.SetUInt64((1ull << 32) + 5);
    EXPECT_EQ(v.GetInt32(), 5);
    EXPECT_EQ(v.GetUInt64(), (1ull << 32) + 5);
    v.SetUInt32(0x80000000u);
    EXPECT_EQ(v.GetInt32(), int32_t(0x80000000u));
    // The double is made from the unsigned value, so it is positive although the signed 32-bit
    // read of the same bits is negative.
    EXPECT_DOUBLE_EQ(v.GetDouble(), 2147483648.0);
    v.SetBool(true);
    EXPECT_TRUE(v.GetBool());
    EXPECT_EQ(v.GetInt32(), 1);
    v.SetChar(u'Z');
    EXPECT_EQ(v.GetChar(), u'Z');
    // A character does not count as a boolean, even though its code is nonzero.
    EXPECT_FALSE(v.GetBool());
    v.SetFunction(17);
    EXPECT_EQ(v.GetFunction(), 17);

    Variable s;
    s.SetWideString(u"12");
    // Text is not parsed as a number, so "12" reads as 0.
    EXPECT_EQ(s.GetInt32(), 0);
    EXPECT_EQ(s.GetDouble(), 0.0);
    Variable t(u"t", VarTable);
    EXPECT_EQ(t.GetInt64(), 0);
}

TEST(Variable, StringsAreOwnedAndCopied) {
    Variable s;
    s.SetWideString(u"");
    EXPECT_EQ(s.Kind(), _dword(VarWideString));
    EXPECT_TRUE(s.GetWideString().IsEmpty());
    s.SetWideString(u"hello");
    Variable copy(s);
    // Different addresses prove that the copy has its own buffer, which is why it still says
    // "hello" after the source changes.
    EXPECT_NE(copy.GetWideString().Str(), s.GetWideString().Str());
    EXPECT_EQ(U(copy.GetWideString()), u"hello");
    s.SetWideString(u"bye");
    EXPECT_EQ(U(copy.GetWideString()), u"hello");

    // Four units hold the three letters and the terminator. Passing false below hands over this
    // very block instead of copying it, so it comes from Allocate and the test does not free it.
    auto* block = static_cast<char16_t*>(Allocate(4 * sizeof(char16_t)));
    std::memcpy(block, u"own", 4 * sizeof(char16_t));
    Variable adopt;
    adopt.SetWideString(block, false);
    EXPECT_EQ(adopt.GetWideString().Str(), block);

    // A Variable of another kind ignores the string setters.
    Variable n;
    n.SetInt32(3);
    n.SetWideString(u"x");
    n.SetBytes("ab", 2);
    EXPECT_EQ(n.Kind(), _dword(VarInt32));
    EXPECT_TRUE(n.GetWideString().IsEmpty());

    Variable b;
    // The length is passed explicitly because the data contains a zero byte, where string
    // functions would stop after one character.
    b.SetBytes("a\0b", 3);
    _dword length = 0;
    const _byte* bytes = b.GetBytes(&length);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(bytes, "a\0b", 3), 0);
    EXPECT_EQ(b.GetInt32(), 0);
    b.SetBytes("", 0);
    // Empty data comes back as a null pointer with length 0, so callers must check the length
    // before reading.
    EXPECT_EQ(b.GetBytes(&length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(Variable, DeepCopyAndClear) {
    Variable root(u"root", VarTable);
    root.Define(u"a.b", VarInt32).SetInt32(9);
    Variable& arr = root.Define(u"list", VarArray | VarTable);
    arr.Define(u"x", VarWideString);
    arr.AddElements(1);
    arr.Child(0).Find(u"x").SetWideString(u"v");
    root.Find(u"a").SetNumericKey(2);

    Variable copy(root);
    // Changing the source after the copy shows that the members were duplicated: the copy still
    // reads 9.
    root.Find(u"a.b").SetInt32(1);
    EXPECT_EQ(copy.Find(u"a.b").GetInt32(), 9);
    EXPECT_EQ(U(copy.Find(u"list[0].x").GetWideString()), u"v");
    EXPECT_TRUE(copy.Find(u"a").HasNumericKey());
    EXPECT_EQ(copy.Find(u"a").NumericKey(), 2.0);
    // Templates must be duplicated as well, or a Define on one tree would change the shape of the
    // other.
    EXPECT_NE(copy.Find(u"list").Template(), root.Find(u"list").Template());

    Variable assigned;
    assigned = copy;
    EXPECT_EQ(assigned.Find(u"list#").GetUInt32(), 1u);
    // Self-assignment from a child keeps the child's content.
    assigned = assigned.Find(u"a");
    // The source is part of the target's own tree, so its content has to be secured before the old
    // tree goes. The former child a is now the root, and b is found directly under it.
    EXPECT_EQ(U(assigned.Name()), u"a");
    EXPECT_EQ(assigned.Find(u"b").GetInt32(), 9);

    copy.Clear();
    EXPECT_EQ(copy.Kind(), _dword(VarNone));
    EXPECT_EQ(copy.Count(), 0u);
    EXPECT_TRUE(copy.Name().IsEmpty());
    EXPECT_FALSE(copy.HasNumericKey());
}

TEST(Variable, DefineOnOtherKindsAndMissingTemplate) {
    Variable n(u"n", VarInt32);
    EXPECT_TRUE(n.Define(u"x", VarInt32).IsShared());

    Variable t(u"t", VarTable);
    Variable& first = t.Define(u"x", VarInt32);
    EXPECT_EQ(&t.Define(u"x", VarDouble), &first); // an existing member is returned
    // The first definition wins: asking for the same name as VarDouble neither replaces the member
    // nor changes its kind.
    EXPECT_EQ(first.Kind(), _dword(VarInt32));
    Variable& deep = t.Define(u"p.q.r", VarBool);
    EXPECT_EQ(&t.Find(u"p.q.r"), &deep);
    EXPECT_EQ(t.Find(u"p.q").Kind(), _dword(VarTable));

    // An array of tables whose nested member is a plain table has no template there.
    Variable rows(u"rows", VarArray | VarTable);
    rows.Define(u"inner.v", VarInt32);
    TivorTest::AssertCapture capture;
    // The first Define created inner as a plain table. This one finds it already there, asserts
    // because it has no template of its own, and returns the shared empty Variable.
    EXPECT_TRUE(rows.Define(u"inner.w", VarInt32).IsShared());
    EXPECT_TRUE(capture.Contains(u"subvar.mTemplate != _null"));
}
