/*
 * Feeds literal JSON to JsonTree::Parse and compares the returned code, the node tree and the text
 * forms with fixed expectations. Parse takes a pointer and a length, Root then gives the top node,
 * and the static Member finds named children below it. Strings in the tree stay as raw slices with
 * their escapes, so turning them into usable text is a separate step, done by JsonPlainText or
 * JsonDecodedText. The last test runs those two on raw slices without a tree.
 */
#include "Common/Json.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tivor;

namespace {

std::u16string U(const String& s) { return s.Str(); }

TEST(JsonTree, ReadsNestedValuesWithTheirRawText) {
    // The single newline after the opening brace is what makes Line() report 2 after the parse, so
    // reflowing this literal would change that expectation.
    std::string text = "{\n \"status\": 0, \"name\" : \"a\\\"b\", \"list\": [1, -2.5e3, true, false, null, {}],"
                       " \"o\": {\"x\": \"y\"}}";
    JsonTree tree;
    ASSERT_EQ(tree.Parse(text.data(), _dword(text.size())), JsonOk);
    const JsonNode* root = tree.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, JsonObject);
    EXPECT_EQ(tree.Line(), 2u);
    const JsonNode* status = JsonTree::Member(root, "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->type, JsonNumber);
    EXPECT_EQ(std::string(status->value, status->valueLength), "0");
    const JsonNode* name = JsonTree::Member(root, "name");
    // The value is the slice between the quotes with its escape intact: four characters a,
    // backslash, quote, b.
    EXPECT_EQ(std::string(name->value, name->valueLength), "a\\\"b");
    const JsonNode* list = JsonTree::Member(root, "list");
    ASSERT_EQ(list->type, JsonArray);
    JsonType types[] = {JsonNumber, JsonNumber, JsonTrue, JsonFalse, JsonNull, JsonObject};
    const JsonNode* item = list->firstChild;
    for (JsonType type : types) {
        // Stops the test before a null item is read if the array holds fewer nodes than expected
        // types.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->type, type);
        EXPECT_EQ(item->parent, list);
        item = item->next;
    }
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(list->lastChild->previous->type, JsonNull);
    // For a container the raw text covers the brackets and the spacing inside, exactly as written
    // in the input.
    EXPECT_EQ(std::string(list->value, list->valueLength), "[1, -2.5e3, true, false, null, {}]");
    EXPECT_EQ(JsonTree::Member(root, "o")->firstChild->name[0], 'x');
    EXPECT_EQ(JsonTree::Member(root, "missing"), nullptr);
    EXPECT_EQ(JsonTree::Member(list, "0"), nullptr) << "arrays have no members";
    EXPECT_EQ(JsonTree::Member(nullptr, "x"), nullptr);
}

// Pairs broken inputs with the code Parse must give. Running out of text is kept apart from
// meeting a wrong character: "tr" at the end is JsonUnexpectedEnd, while "tru}" is
// JsonUnexpectedCharacter. After a failure Root() must be null, so a partly built tree is not
// reachable.
TEST(JsonTree, RejectsMalformedAndTruncatedText) {
    struct Case {
        const char* text;
        JsonError error;
    } cases[] = {
        {"", JsonEmpty},
        {"   \n ", JsonEmpty},
        {"{\"a\":1", JsonUnexpectedEnd},
        {"{\"a\":\"unterminated", JsonUnexpectedEnd},
        {"{\"a\":tr", JsonUnexpectedEnd},
        {"{\"a\":-", JsonUnexpectedEnd},
        {"{\"a\"", JsonUnexpectedEnd},
        {"[1,2", JsonUnexpectedEnd},
        {"{\"a\":1,}", JsonMemberWithoutName},
        {"{1:2}", JsonMemberWithoutName},
        {"[\"a\":1]", JsonNameInArray},
        {"\"a\":1", JsonNameInArray},
        {"{} {}", JsonTrailingText},
        {"{}x", JsonTrailingText},
        {"[1,]", JsonUnexpectedCharacter},
        {"{\"a\" 1}", JsonUnexpectedCharacter},
        {"{\"a\":tru}", JsonUnexpectedCharacter},
        {"{\"a\":1.}", JsonUnexpectedCharacter},
        {"{\"a\":01x}", JsonUnexpectedCharacter},
        {"[}", JsonUnexpectedCharacter},
        {"{]", JsonMemberWithoutName},
        {"{\"a\":\"b\\", JsonUnexpectedEnd},
    };
    for (const Case& c : cases) {
        JsonTree tree;
        EXPECT_EQ(tree.Parse(c.text, _dword(std::string(c.text).size())), c.error) << c.text;
        EXPECT_EQ(tree.Root(), nullptr) << c.text;
    }
}

// Nesting of 200000 levels would exhaust the call stack of a parser that recursed once per level,
// so these inputs must end in an ordinary result code.
TEST(JsonTree, HostileInputCostsNoStack) {
    for (const char* open : {"[", "{\"a\":"}) {
        std::string deep;
        for (int i = 0; i < 200000; ++i)
            deep += open;
        JsonTree tree;
        EXPECT_EQ(tree.Parse(deep.data(), _dword(deep.size())), JsonUnexpectedEnd);
        std::string closed(200000, '[');
        closed += std::string(200000, ']');
        EXPECT_EQ(tree.Parse(closed.data(), _dword(closed.size())), JsonOk);
        const JsonNode* node = tree.Root();
        // Counts the steps from the root to the innermost array. 200000 arrays nested in one
        // another have 199999 links between them.
        _dword depth = 0;
        while (node->firstChild) {
            node = node->firstChild;
            ++depth;
        }
        EXPECT_EQ(depth, 199999u);
    }
    std::string huge = "{\"user\":\"" + std::string(8 << 20, 'x') + "\"}";
    JsonTree tree;
    ASSERT_EQ(tree.Parse(huge.data(), _dword(huge.size())), JsonOk);
    EXPECT_EQ(JsonPlainText(JsonTree::Member(tree.Root(), "user")).Length(), 8u << 20);
    // The text ends at a zero byte even when the length says more.
    std::string zero("{\"a\":1}\0garbage", 15);
    // The explicit 15 keeps the embedded zero in the string: 7 characters of JSON, the zero byte
    // and 7 of "garbage". Parsing stops at the zero, so the rest does not count as trailing text.
    EXPECT_EQ(tree.Parse(zero.data(), _dword(zero.size())), JsonOk);
    EXPECT_EQ(tree.Parse(nullptr, 10), JsonEmpty);
}

TEST(JsonText, PlainAndDecodedForms) {
    struct Case {
        const char* raw;
        std::u16string plain;
        std::u16string decoded;
    } cases[] = {
        {"abc", u"abc", u"abc"},
        {"a\\\"b\\\\c\\/d", u"a\"b\\c/d", u"abcd"},
        {"\\b\\f\\n\\r\\t", u"\b\f\n\r\t", u""},
        {"\\u5f20\\u4e09", u"\u5f20\u4e09", u"\u5f20\u4e09"},
        {"\\ud83d\\ude00", u"\U0001F600", u"\U0001F600"},
        {"\xe5\xbc\xa0", u"\u5f20", u"\u00e5\u00bc\u00a0"}, // raw UTF-8 survives only the plain form
        {"x\\q", u"xq", u"x"},
        {"\\u12", u"u12", u"12"},
        {"end\\", u"end\\", u"end"},
        {"", u"", u""},
    };
    for (const Case& c : cases) {
        _dword length = _dword(std::string(c.raw).size());
        EXPECT_EQ(U(JsonPlainText(c.raw, length)), c.plain) << c.raw;
        EXPECT_EQ(U(JsonDecodedText(c.raw, length)), c.decoded) << c.raw;
    }
    // A null node, which is what Member returns for a missing name, gives empty text in both
    // forms.
    EXPECT_TRUE(JsonPlainText(nullptr).IsEmpty());
    EXPECT_TRUE(JsonDecodedText(nullptr).IsEmpty());
}

} // namespace
