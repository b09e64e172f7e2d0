// A small JSON tree reader: nodes keep the raw text of their names and values (escapes included),
// which callers read as text in the plain or the decoded form.
#pragma once

#include "Common/String.h"

namespace Tivor {

enum JsonType : _dword {
    JsonNone = 0,
    JsonObject,
    JsonArray,
    JsonString,
    JsonNumber,
    JsonTrue,
    JsonFalse,
    JsonNull,
};

enum JsonError : _int {
    JsonOk = 0,
    JsonUnexpectedEnd,       // the text ended inside a value
    JsonUnexpectedCharacter, // a character that cannot start or continue what is expected
    JsonMemberWithoutName,   // an object received a value without a name
    JsonNameInArray,         // an array (or the top level) received a named member
    JsonTrailingText,        // more than blanks after the top-level value
    JsonEmpty,               // no value at all
    JsonOutOfMemory,
};

struct JsonNode {
    JsonType type = JsonNone;
    // Raw bytes inside the answer: the name between its quotes, and the value (a string's text
    // between its quotes; a container's text from its opening to its closing bracket).
    const char* name = nullptr;
    _dword nameLength = 0;
    const char* value = nullptr;
    _dword valueLength = 0;
    JsonNode* next = nullptr;
    JsonNode* previous = nullptr;
    JsonNode* parent = nullptr;
    JsonNode* firstChild = nullptr;
    JsonNode* lastChild = nullptr;
};

// Parses without recursion, so deep nesting costs memory, never stack. The text must outlive the
// tree; nodes point into it.
class JsonTree {
public:
    JsonTree() = default;
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;
    ~JsonTree() { Clear(); }

    // Reads length bytes (or up to a zero byte, whichever comes first). On error the tree is empty.
    JsonError Parse(const char* text, _dword length);
    void Clear();

    // The top-level value; null when nothing was parsed.
    JsonNode* Root() const { return mRoot; }
    // Line (from 1) where parsing stopped.
    _dword Line() const { return mLine; }

    // The direct child of an object whose raw name equals name exactly; null when none.
    static JsonNode* Member(const JsonNode* object, const char* name);

private:
    friend class JsonParser;
    JsonNode* NewNode();

    struct Block;
    Block* mBlocks = nullptr;
    JsonNode* mRoot = nullptr;
    _dword mLine = 1;
};

// Plain form: the usual escapes resolved, \uXXXX (with surrogate pairs) as UTF-8, the bytes then read
// in the system code page. Empty for a null node.
String JsonPlainText(const JsonNode* node);
// Decoded form: \uXXXX becomes that UTF-16 unit, other escapes are dropped, every other byte becomes
// the unit of the same value.
String JsonDecodedText(const JsonNode* node);
// The same forms over raw value bytes.
String JsonPlainText(const char* raw, _dword length);
String JsonDecodedText(const char* raw, _dword length);

} // namespace Tivor
