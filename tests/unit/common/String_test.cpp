/*
 * Pins down the exact behaviour of the string types, the byte buffer and the containers, including
 * capacities, hash values and what happens on bad indexes. String contents are mostly compared
 * through U, which turns them into standard strings. Where a container is misused on purpose, an
 * AssertCapture is created first; it collects the text of the failed check and lets the test go
 * on, so the fallback behaviour can be examined too. The tests build their own objects and share
 * no state, so their order does not matter.
 */
#include "Common/Array.h"
#include "Common/ByteBuffer.h"
#include "Common/Hash.h"
#include "Common/Link.h"
#include "Common/Queue.h"
#include "Common/Stack.h"
#include "Common/String.h"
#include "Common/StringFormatter.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tivor;

// Copies by Length and not up to the closing zero, so a wrong stored length shows up as a
// difference.
static std::u16string U(const String& s) { return std::u16string(s.Str(), s.Length()); }

// A null pointer is replaced at construction, so Str can be read without a null check. SizeOfBytes
// counts the closing zero: (0 + 1) * 2 = 2.
TEST(StringPtr, NullBecomesSharedEmptyLiteral) {
    StringPtr p(nullptr);
    EXPECT_EQ(p.Str(), cEmptyText);
    EXPECT_EQ(p.Length(), 0u);
    EXPECT_EQ(p.SizeOfBytes(), 2u);
    StringPtr abc(u"abc");
    EXPECT_EQ(std::u16string((abc + 1).Str()), u"bc");
}

TEST(String, AssignCutsAtEmbeddedZeroAndZeroCountFreesBlock) {
    // Count 4 covers a, b, the zero and c. The text ends at the zero, giving length 2, but the
    // block is sized from the count: 4 + 1 = 5.
    const char16_t withZero[] = {u'a', u'b', 0, u'c', 0};
    String s(withZero, 4);
    EXPECT_EQ(s.Length(), 2u);
    EXPECT_EQ(s.Capacity(), 5u); // exact: count + 1
    // A count of zero wins over the text that is passed. Str then falls back to the shared empty
    // literal and does not become null.
    s.Assign(u"xyz", 0);
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Str(), cEmptyText);
    // A text that fits reuses the block.
    s.Assign(u"abcdef");
    // Comparing addresses shows that the shorter text went into the same block, which keeps its 6
    // + 1 units.
    const char16_t* block = s.Str();
    s.Assign(u"ab");
    EXPECT_EQ(s.Str(), block);
    EXPECT_EQ(s.Capacity(), 7u);
}

TEST(String, EditingRules) {
    String s(u"abcdef");
    // The count is cut to what is there: from index 1 five units remain, so 100 removes those
    // five.
    s.Remove(1, 100);
    EXPECT_EQ(U(s), u"a");
    s.Insert(5, u"zz"); // past the end: nothing
    EXPECT_EQ(U(s), u"a");
    s.Append(u"bc").Insert(0, u'_');
    EXPECT_EQ(U(s), u"_abc");
    EXPECT_EQ(s.Capacity(), 7u); // still the block of abcdef: it fits
    // "_abc0123" needs 8 + 1 = 9 units and the block has 7, so it must grow, and it grows to 9
    // without spare room.
    s.Append(u"0123");
    EXPECT_EQ(s.Capacity(), s.Length() + 1); // growth is exact

    String t(u"abc");
    // A start past the end gives an empty string. A count of -1 means up to the end, and a count
    // that is too large is cut.
    EXPECT_TRUE(t.SubString(5, 2).IsEmpty());
    EXPECT_EQ(U(t.SubString(1, -1)), u"bc");
    EXPECT_EQ(U(t.SubString(1, 50)), u"bc");

    // Matches are taken from left to right and the result is not searched again: "aaaa" has
    // matches at 0 and 2, each becomes "a", and the "aa" that results stays.
    String r(u"aaaa");
    EXPECT_EQ(U(r.Replace(StringPtr(u"aa"), StringPtr(u"a"))), u"aa");
    // The replacement contains the searched text and is longer than it. Searching inside what was
    // just inserted would go on without end.
    String r2(u"xxa");
    EXPECT_EQ(U(r2.Replace(StringPtr(u"a"), StringPtr(u"aa"))), u"xxaa");
    String r3(u"AbAb");
    EXPECT_EQ(U(r3.Replace(StringPtr(u"ab"), StringPtr(u"-"), false)), u"--");

    // The argument is a set of units, not a prefix. Both ends lose spaces and commas in whatever
    // order they come, while the space between x and y stays.
    String trim(u"  ,x y, ");
    EXPECT_EQ(U(trim.Trim(u" ,")), u"x y");
    // The left trim minds case and stops at A. The right trim ignores case and takes both X and x,
    // leaving "Ab".
    String trim2(u"xxAbxX");
    EXPECT_EQ(U(trim2.TrimLeft(u'x').TrimRight(u'x', false)), u"Ab");

    const char16_t upper[] = {u'A', 0x00C4, u'Z', 0};
    String lower(upper);
    lower.Lowercase();
    EXPECT_EQ(lower[0], u'a');
    EXPECT_EQ(lower[1], 0x00C4); // above 127: unchanged
    EXPECT_EQ(lower[2], u'z');

    // Appending a piece of the string itself.
    String self(u"abc");
    // The source lies inside the block that has to grow: "abc" fills its 4 units and the result
    // needs 6. The tail must therefore be read before the old block goes away.
    self.Append(self.Str() + 1);
    EXPECT_EQ(U(self), u"abcbc");
    EXPECT_EQ(U(String(u"ab") + StringPtr(u"cd")), u"abcd");
    EXPECT_EQ(U(StringPtr(u"ab") + String(u"cd")), u"abcd");
}

TEST(String, Queries) {
    StringPtr s(u"Hello World");
    // An empty text counts as no prefix and is not found by Search either, unlike in the standard
    // string classes. The zero unit is treated the same way, so the closing zero is not a match.
    EXPECT_FALSE(s.StartsWith(StringPtr(u"")));
    EXPECT_TRUE(s.StartsWith(StringPtr(u"hello"), false));
    EXPECT_FALSE(s.StartsWith(StringPtr(u"hello"), true));
    EXPECT_FALSE(s.StartsWith(char16_t(0)));
    EXPECT_EQ(s.Search(StringPtr(u"")), -1);
    EXPECT_EQ(s.Search(char16_t(0)), -1);
    EXPECT_EQ(s.Search(u'o'), 4);
    EXPECT_EQ(s.SearchReverse(u'o'), 7);
    EXPECT_EQ(s.Search(StringPtr(u"WORLD"), false), 6);
    EXPECT_EQ(s.Search(StringPtr(u"WORLD"), true), -1);
    // The text ends while "World" still matches, so the search must stop at the end and not read
    // on for the s.
    EXPECT_EQ(s.Search(StringPtr(u"Worlds")), -1);
    EXPECT_LT(StringPtr(u"abc").Compare(u"abd"), 0);
    EXPECT_EQ(StringPtr(u"ABC").Compare(u"abc", false), 0);
    EXPECT_NE(StringPtr(u"ABC"), StringPtr(u"abc"));
}

// The fixed numbers pin the hash functions: a change in the arithmetic shows up here even if the
// functions still agree with each other.
TEST(String, Hashes) {
    EXPECT_EQ(StringPtr(u"abc").KeyHash(), 0x05DC025Au);
    EXPECT_EQ(StringPtr(u"ABC").KeyHash(), 0x05DC025Au);
    // Equals what the capitals give with a factor of 31: 65 * 31 + 66 = 2081, then 2081 * 31 + 67
    // = 64578.
    EXPECT_EQ(StringPtr(u"abc").PolyHash(), 64578u);
    // Lane sums overflow into the next lane: five 'A' (65) put 130 in lane 0.
    EXPECT_EQ(StringPtr(u"AAAAA").LaneHash(), 130u | (65u << 8) | (65u << 16) | (65u << 24));
    const char16_t big[] = {0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0};
    // The lanes are joined with OR, not added. 0xFF * 2 = 0x1FE shares bit 8 with the next lane,
    // so the result is 0xFFFFFFFE; a 32-bit sum would wrap round to 0xFE.
    EXPECT_EQ(StringPtr(big).LaneHash(), (0xFFu * 2) | (0xFFu << 8) | (0xFFu << 16) | (0xFFu << 24));
    // All three in one pass give what each gives alone.
    const char16_t wide[] = {u'a', 0x4E2D, 0x1FF, u'Z', 0xFFFF, u'z', 0};
    // The list includes the empty text, both letter cases and units above 0xFF, where a combined
    // loop could easily treat a unit differently from the single functions.
    const char16_t* texts[] = {u"", u"a", u"abc", u"ABCD", u"data\\maps\\zone7\\item_12345.dds", big, wide};
    for (size_t i = 0; i < std::size(texts); ++i) {
        Text::Hashes h = Text::AllHashes(texts[i]);
        EXPECT_EQ(h.key, Text::KeyHash(texts[i])) << i;
        EXPECT_EQ(h.poly, Text::PolyHash(texts[i])) << i;
        EXPECT_EQ(h.lane, Text::LaneHash(texts[i])) << i;
    }
}

TEST(ByteBuffer, CursorAndOwnership) {
    ByteBuffer b;
    EXPECT_TRUE(b.Owned());
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
    const char data[] = "0123456789";
    // With false the buffer only points at the caller's bytes, so data must outlive this use.
    b.Attach(data, 10, false);
    EXPECT_FALSE(b.Owned());
    char out[4] = {};
    EXPECT_TRUE(b.Read(out, 4));
    EXPECT_EQ(std::string(out, 4), "0123");
    // A read is all or nothing: asking for 7 of the remaining 6 leaves the cursor at 4.
    EXPECT_FALSE(b.Read(out, 7)); // only 6 remain: nothing copied
    EXPECT_EQ(b.Remaining(), 6u);
    // Appending cannot write into borrowed memory, so the buffer takes a block of its own. The
    // cursor keeps its place and the size becomes 10 + 2.
    b.Append("ab", 2);
    EXPECT_TRUE(b.Owned());
    EXPECT_EQ(b.Offset(), 4u);
    EXPECT_EQ(b.Size(), 12u);
    // The cursor stood at 4 and is pulled back to the new end. Otherwise Remaining would work out
    // 2 - 4 in unsigned numbers.
    b.Resize(2);
    EXPECT_EQ(b.Offset(), 2u);
    EXPECT_EQ(b.Remaining(), 0u);
}

TEST(Array, GrowthInsertRemoveAndChecks) {
    Array<int> a;
    // Sixteen elements fill the first block exactly; the seventeenth takes the capacity to 32.
    for (int i = 0; i < 16; ++i)
        a.Append(i);
    EXPECT_EQ(a.Capacity(), 16u);
    a.Append(16);
    EXPECT_EQ(a.Capacity(), 32u);
    a.Insert(-1, 0);
    // An index equal to the number of elements is still valid and appends. 17 elements plus two
    // valid inserts make the 19 below.
    a.Insert(99, a.Number());
    a.Insert(5, 1000); // invalid index: nothing
    EXPECT_EQ(a.Number(), 19u);
    EXPECT_EQ(a[0], -1);
    EXPECT_EQ(a.Last(), 99);
    EXPECT_TRUE(a.Remove(0));
    EXPECT_FALSE(a.Remove(100));
    EXPECT_EQ(a[0], 0);

    TivorTest::AssertCapture capture;
    int& bad = a[500];
    bad = 7; // ignored check: writes go to scratch, not past the elements
    // The capture holds the source text of the check and the path of its header, so rewording the
    // check or moving the header breaks these lines.
    EXPECT_TRUE(capture.Contains(u"IsIndexValid( index )"));
    EXPECT_TRUE(capture.Contains(u"include/Common/Array.h"));
    Array<int> empty;
    empty.Last();
    EXPECT_TRUE(capture.Contains(u"mLength > 0"));
    // The argument true gives the block back as well, hence capacity 0.
    a.Clear(true);
    EXPECT_EQ(a.Capacity(), 0u);
}

// The value passed in is a reference into the block that growth replaces. Strings are used because
// they own memory, so a copy taken too late would read freed text.
TEST(Array, AppendingAnOwnElementToAFullArray) {
    Array<String> a;
    for (int i = 0; i < 16; ++i)
        a.Append(Format(u"element %d", i));
    // The case is only tested if the array is exactly full; with spare room nothing would move.
    ASSERT_EQ(a.Number(), a.Capacity());
    a.Append(a[3]); // grows: the old block, which holds the value, is freed on the way
    EXPECT_EQ(U(a[16]), u"element 3");
    EXPECT_EQ(U(a[3]), u"element 3");
    while (a.Number() < a.Capacity())
        a.Append(String(u"filler"));
    // The same again for the moving overload: the array was filled up once more, so this append
    // grows too.
    a.Append(std::move(a[5]));
    EXPECT_EQ(U(a.Last()), u"element 5");
    Stack<String> s;
    for (int i = 0; i < 16; ++i)
        s.Push(Format(u"item %d", i));
    s.Push(s.Top());
    EXPECT_EQ(U(s.Top()), u"item 15");
}

TEST(Stack, TopAndPop) {
    Stack<String> s;
    s.Push(String(u"a"));
    s.Push(String(u"b"));
    EXPECT_EQ(U(s.Top()), u"b");
    EXPECT_TRUE(s.Pop());
    EXPECT_EQ(U(s.Top()), u"a");
    s.Pop();
    TivorTest::AssertCapture capture;
    s.Top();
    EXPECT_TRUE(capture.Contains(u"mLength > 0"));
}

// Seventeen slots hold at most sixteen elements, since one free slot keeps a full ring apart from
// an empty one. After 0 to 9 go in and 0 to 5 come out, 10 to 21 bring the number to 4 + 12 = 16,
// with the later ones placed at the start of the ring.
TEST(Queue, RingKeepsOneSlotFreeAndOrderAcrossGrowth) {
    Queue<int> q;
    TivorTest::AssertCapture capture;
    q.Front();
    EXPECT_TRUE(capture.Contains(u"IsIndexValid( mFront )"));
    for (int i = 0; i < 10; ++i)
        q.Enqueue(i);
    for (int i = 0; i < 6; ++i)
        q.Dequeue();
    for (int i = 10; i < 22; ++i) // wraps around the 17 slots
        q.Enqueue(i);
    EXPECT_EQ(q.Number(), 16u);
    EXPECT_EQ(q.Capacity(), 16u);
    q.Enqueue(22); // 17th element: grows
    EXPECT_EQ(q.Capacity(), 32u);
    // The ring was wrapped when it grew, so moving its slots as they lay would break the order 6
    // to 22.
    for (int expected = 6; expected <= 22; ++expected) {
        EXPECT_EQ(q.Front(), expected);
        q.Dequeue();
    }
    EXPECT_FALSE(q.Dequeue());
}

// The links are part of the element itself, so an Item has to stay at its address while it is in a
// list.
struct Item : LinkNode<Item> {
    int mValue = 0;
};

TEST(Link, IteratorSurvivesRemovalOfCurrentNode) {
    Link<Item> list;
    Item items[4];
    for (int i = 0; i < 4; ++i) {
        items[i].mValue = i;
        list.InsertTail(&items[i]);
    }
    int seen = 0;
    // Remove clears the links of the node, as the check on items[0] shows, so the iterator must
    // know the next node before the current one is taken out. Values 0 and 2 go, 1 and 3 stay.
    for (auto it = list.GetHeadIterator(); it.Valid(); ++it) {
        if (it->mValue % 2 == 0)
            list.Remove(it.Get());
        ++seen;
    }
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(list.Number(), 2u);
    EXPECT_EQ(list.Head()->mValue, 1);
    EXPECT_EQ(list.Tail()->mValue, 3);
    EXPECT_EQ(items[0].mNextNode, nullptr);
    Item middle;
    middle.mValue = 9;
    list.InsertAfter(&middle, list.GetHeadIterator());
    EXPECT_EQ(list.Head()->mNextNode, &middle);
    EXPECT_EQ(middle.mNextNode, &items[3]);
    TivorTest::AssertCapture capture;
    list.Remove(nullptr);
    EXPECT_TRUE(capture.Contains(u"node != _null"));
}

// KeyHash gives "Key" and "KEY" the same value, so the lookup has to compare the texts with case
// as well. That is why "key" is not found and why removing one spelling leaves the other.
TEST(Hash, CaseVariantsShareBucketButStayDistinct) {
    Hash<String> h;
    EXPECT_EQ(h.Divisor(), 397u);
    // The bucket table is not allocated before the first insert, so an unused hash stays small.
    EXPECT_FALSE(h.BucketsAllocated());
    h.Insert(String(u"Key"));
    h.Insert(String(u"KEY"));
    h.Insert(String(u"other"));
    EXPECT_TRUE(h.BucketsAllocated());
    EXPECT_EQ(h.Number(), 3u);
    EXPECT_TRUE(h.Find(u"Key").Valid());
    EXPECT_EQ(U(*h.Find(u"KEY")), u"KEY");
    EXPECT_FALSE(h.Find(u"key").Valid());
    EXPECT_TRUE(h.Remove(u"Key"));
    EXPECT_FALSE(h.Find(u"Key").Valid());
    EXPECT_TRUE(h.Find(u"KEY").Valid());
}

struct Entry {
    String mName;
    int mValue = 0;
};
// Tells the hash which member of an Entry is its key.
static StringPtr KeyOf(const Entry& e) { return e.mName; }

// Insert does not replace an equal key: both entries stay, Find gives the older one, and removing
// it uncovers the newer. Iteration follows the order of insertion and not that of the buckets.
TEST(Hash, DuplicateKeysFindFirstAndIterateInInsertionOrder) {
    Hash<Entry> h;
    h.Insert(Entry{String(u"a"), 1});
    h.Insert(Entry{String(u"b"), 2});
    h.Insert(Entry{String(u"a"), 3});
    EXPECT_EQ(h.Find(u"a")->mValue, 1);
    int order[3], n = 0;
    for (auto it = h.GetHeadIterator(); it.Valid(); ++it)
        order[n++] = it->mValue;
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 3);
    h.Remove(u"a");
    EXPECT_EQ(h.Find(u"a")->mValue, 3);
    h.Clear();
    EXPECT_EQ(h.Number(), 0u);
    EXPECT_FALSE(h.BucketsAllocated());
}
