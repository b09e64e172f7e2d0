/*
 * Turns JSON text into a tree of nodes that point back into that text, and turns raw name and
 * value bytes into strings. Parse clears the old tree, cuts the text at a zero byte and hands it
 * to a JsonParser, which takes nodes from the tree's blocks, links them under the currently open
 * container and counts lines in the tree. Escapes stay untouched during parsing; the two text
 * functions resolve them later, each by its own rules. A failed parse leaves no nodes, but the
 * line where it stopped stays readable.
 */
#include "Common/Json.h"

#include "Common/StringEncoding.h"

#include <cstring>
#include <new>
#include <string>

namespace Tivor {

// Nodes are handed out in order and released only with their whole block. Blocks are chained
// rather than resized, so a node's address holds while the tree grows, which the parent, sibling
// and child links rely on.
struct JsonTree::Block {
    static constexpr _dword cNodes = 256;
    Block* next = nullptr;
    _dword used = 0;
    JsonNode nodes[cNodes];
};

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits after "\u" at raw[at]; -1 when they are not there.
int HexUnit(const char* raw, _dword length, _dword at) {
    if (at + 4 > length)
        return -1;
    int unit = 0;
    for (_dword i = 0; i < 4; ++i) {
        int digit = HexValue(raw[at + i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The lead byte marks the length and each following byte carries six bits. For example 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, _dword code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

// The newest block is at the head of the list and is the only one with free nodes, so one check of
// its count decides whether to allocate. Null means the allocation failed; the blocks already in
// the list are unaffected.
JsonNode* JsonTree::NewNode() {
    if (mBlocks == nullptr || mBlocks->used == Block::cNodes) {
        Block* block = new (std::nothrow) Block;
        if (block == nullptr)
            return nullptr;
        block->next = mBlocks;
        mBlocks = block;
    }
    return &mBlocks->nodes[mBlocks->used++];
}

// Invalidates every node pointer handed out so far. The line number is deliberately outside its
// reach: Parse calls this after an error and Line must still tell where that was.
void JsonTree::Clear() {
    while (mBlocks != nullptr) {
        Block* next = mBlocks->next;
        delete mBlocks;
        mBlocks = next;
    }
    mRoot = nullptr;
}

// One member per rule of the grammar, driven by a loop over the next expected token, so that
// nesting depth costs nodes, never stack:
//   value  = string | number | object | array | "true" | "false" | "null"
//   object = "{" [ member { "," member } ] "}"      member = string ":" value
//   array  = "[" [ value { "," value } ] "]"
//   number = [ "-" ] digits [ "." digits ] [ ( "e" | "E" ) [ "+" | "-" ] digits ]
class JsonParser {
public:
    JsonParser(JsonTree& tree, const char* text, _dword end) : mTree(tree), mText(text), mEnd(end) {}

    // Each pass gives one token to the handler for the expected state, and that handler must
    // either move mPos forward or set mError, otherwise the loop would not end. For {"a":1} the
    // states are Value, NameOrClose, Colon, Value, AfterValue, and AfterValue again once the
    // bracket has closed.
    JsonError Run() {
        while (mError == JsonOk && SkipBlanks()) {
            char c = mText[mPos];
            switch (mExpect) {
            case Expect::NameOrClose: CloseOr(c, '}', &JsonParser::Name); break;
            case Expect::Name: Name(c); break;
            case Expect::Colon: Colon(c); break;
            case Expect::ValueOrClose: CloseOr(c, ']', &JsonParser::Value); break;
            case Expect::Value: Value(c); break;
            case Expect::AfterValue: AfterValue(c); break;
            }
        }
        // Running out of text is only correct after a complete top-level value. No root means
        // there was nothing but blanks; an open container or a pending token means the text was
        // cut, as in [1 or {"a":
        if (mError == JsonOk) {
            if (mTree.mRoot == nullptr)
                mError = JsonEmpty;
            else if (mContainer != nullptr || mExpect != Expect::AfterValue)
                mError = JsonUnexpectedEnd;
        }
        return mError;
    }

private:
    enum class Expect { Value, ValueOrClose, NameOrClose, Name, Colon, AfterValue };

    // Skips blanks, counting lines; false at the end of the text.
    bool SkipBlanks() {
        while (mPos < mEnd && IsBlank(mText[mPos])) {
            if (mText[mPos] == '\n')
                ++mTree.mLine;
            ++mPos;
        }
        return mPos < mEnd;
    }

    // An empty container closes at once; otherwise its first member or value follows.
    void CloseOr(char c, char close, void (JsonParser::*first)(char)) {
        if (c == close)
            Close();
        else
            (this->*first)(c);
    }

    // member = string ":" value: the name part.
    void Name(char c) {
        if (c != '"') {
            mError = JsonMemberWithoutName;
            return;
        }
        if (ReadString(mPendingName, mPendingNameLength))
            mExpect = Expect::Colon;
    }

    void Colon(char c) {
        if (c != ':') {
            mError = JsonUnexpectedCharacter;
            return;
        }
        ++mPos;
        mExpect = Expect::Value;
    }

    void Value(char c) {
        if (mContainer == nullptr && mTree.mRoot != nullptr)
            mError = JsonTrailingText;
        else if (c == '"')
            StringValue();
        else if (c == '{' || c == '[')
            Open(c);
        else if (c == '-' || IsDigit(c))
            Number();
        else
            Word(c);
    }

    // After a value: a separator or the container's closing bracket.
    void AfterValue(char c) {
        if (mContainer == nullptr) {
            mError = c == ':' ? JsonNameInArray : JsonTrailingText;
        } else if (c == ',') {
            ++mPos;
            mExpect = mContainer->type == JsonObject ? Expect::Name : Expect::Value;
        } else if ((c == '}' && mContainer->type == JsonObject) || (c == ']' && mContainer->type == JsonArray)) {
            Close();
        } else {
            mError = c == ':' && mContainer->type == JsonArray ? JsonNameInArray : JsonUnexpectedCharacter;
        }
    }

    void StringValue() {
        const char* start = nullptr;
        _dword count = 0;
        if (ReadString(start, count))
            Leaf(JsonString, start, count);
    }

    // The opening bracket of an object or array: the new container takes the next members.
    void Open(char c) {
        JsonNode* node = Attach(c == '{' ? JsonObject : JsonArray);
        if (node == nullptr)
            return;
        // The value starts at the bracket itself, and the length of 1 is provisional until Close
        // knows where the container ends.
        node->value = mText + mPos;
        node->valueLength = 1;
        mContainer = node;
        mExpect = c == '{' ? Expect::NameOrClose : Expect::ValueOrClose;
        ++mPos;
    }

    // Needs an open container, which the callers ensure. The length covers both brackets: for
    // [1,2] starting at offset 0, the closing bracket is at 4 and the length becomes 5. Going back
    // to the parent is what replaces a recursive return.
    void Close() {
        mContainer->valueLength = _dword(mText + mPos + 1 - mContainer->value);
        mContainer = mContainer->parent;
        mExpect = Expect::AfterValue;
        ++mPos;
    }

    // Only checks the form and keeps the raw characters; nothing is converted, so range and
    // precision are left to whoever reads the value. Leading zeros pass, but a point or exponent
    // needs digits after it: "1." at the end of the text gives JsonUnexpectedEnd.
    void Number() {
        _dword from = mPos;
        if (mText[mPos] == '-')
            ++mPos;
        if (!Digits())
            return;
        if (mPos < mEnd && mText[mPos] == '.') {
            ++mPos;
            if (!Digits())
                return;
        }
        if (mPos < mEnd && (mText[mPos] == 'e' || mText[mPos] == 'E')) {
            ++mPos;
            if (mPos < mEnd && (mText[mPos] == '+' || mText[mPos] == '-'))
                ++mPos;
            if (!Digits())
                return;
        }
        Leaf(JsonNumber, mText + from, mPos - from);
    }

    // One or more digits; anything else is an error.
    bool Digits() {
        if (mPos >= mEnd || !IsDigit(mText[mPos])) {
            mError = mPos >= mEnd ? JsonUnexpectedEnd : JsonUnexpectedCharacter;
            return false;
        }
        while (mPos < mEnd && IsDigit(mText[mPos]))
            ++mPos;
        return true;
    }

    // "true", "false" or "null"; a text cut inside one of them ends early rather than wrong.
    void Word(char c) {
        static const struct {
            const char* word;
            _dword length;
            JsonType type;
        } cWords[] = {{"true", 4, JsonTrue}, {"false", 5, JsonFalse}, {"null", 4, JsonNull}};
        for (const auto& word : cWords) {
            if (c != word.word[0])
                continue;
            // Comparing only the bytes left avoids reading past the end and separates the two
            // errors: a text ending in "tru" is cut short, one ending in "trx" is wrong.
            _dword left = mEnd - mPos;
            if (left < word.length) {
                mError = std::memcmp(mText + mPos, word.word, left) == 0 ? JsonUnexpectedEnd : JsonUnexpectedCharacter;
                return;
            }
            // The three words start with different letters, so after a mismatch no other entry can
            // fit. Characters glued to a complete word, as in "truex", are caught by AfterValue on
            // the next pass.
            if (std::memcmp(mText + mPos, word.word, word.length) != 0)
                break;
            const char* at = mText + mPos;
            mPos += word.length;
            Leaf(word.type, at, word.length);
            return;
        }
        mError = JsonUnexpectedCharacter;
    }

    // A value without members, already read (mPos is past it).
    void Leaf(JsonType type, const char* value, _dword length) {
        JsonNode* node = Attach(type);
        if (node == nullptr)
            return;
        node->value = value;
        node->valueLength = length;
        mExpect = Expect::AfterValue;
    }

    // Reads a string at mPos (on its opening quote); on success mPos is past the closing quote.
    bool ReadString(const char*& start, _dword& count) {
        _dword from = ++mPos;
        while (mPos < mEnd) {
            char c = mText[mPos];
            if (c == '\\') {
                // Stepping over the escaped character keeps \" from ending the string. A backslash
                // as the last byte puts mPos one past mEnd, which is why end checks compare by
                // order and not for equality.
                mPos += 2;
                continue;
            }
            if (c == '"') {
                start = mText + from;
                count = mPos - from;
                ++mPos;
                return true;
            }
            if (c == '\n')
                ++mTree.mLine;
            ++mPos;
        }
        mError = JsonUnexpectedEnd;
        return false;
    }

    // A new node as the last child of the open container (named inside an object), or the root.
    JsonNode* Attach(JsonType type) {
        JsonNode* node = mTree.NewNode();
        if (node == nullptr) {
            mError = JsonOutOfMemory;
            return nullptr;
        }
        node->type = type;
        node->parent = mContainer;
        if (mContainer == nullptr) {
            mTree.mRoot = node;
            return node;
        }
        if (mContainer->type == JsonObject) {
            node->name = mPendingName;
            node->nameLength = mPendingNameLength;
        }
        // Appending through lastChild keeps children in text order without walking the list.
        node->previous = mContainer->lastChild;
        if (mContainer->lastChild != nullptr)
            mContainer->lastChild->next = node;
        else
            mContainer->firstChild = node;
        mContainer->lastChild = node;
        return node;
    }

    JsonTree& mTree;
    const char* mText;
    _dword mEnd;
    _dword mPos = 0;
    // The innermost open container, or null at the top level. Its parent links serve as the
    // parser's stack.
    JsonNode* mContainer = nullptr;
    const char* mPendingName = nullptr;
    _dword mPendingNameLength = 0;
    Expect mExpect = Expect::Value;
    JsonError mError = JsonOk;
};

JsonError JsonTree::Parse(const char* text, _dword length) {
    Clear();
    mLine = 1;
    if (text == nullptr)
        return JsonEmpty;
    // The end is fixed before parsing, so the parser needs no check for a terminator. Text of
    // length 10 with a zero byte at index 4 is parsed as 4 bytes.
    const void* zero = std::memchr(text, 0, length);
    _dword end = zero ? _dword(static_cast<const char*>(zero) - text) : length;
    JsonError error = JsonParser(*this, text, end).Run();
    if (error != JsonOk)
        Clear();
    return error;
}

JsonNode* JsonTree::Member(const JsonNode* object, const char* name) {
    if (object == nullptr || object->type != JsonObject || name == nullptr)
        return nullptr;
    size_t length = std::strlen(name);
    for (JsonNode* child = object->firstChild; child != nullptr; child = child->next)
        if (child->nameLength == length && std::memcmp(child->name, name, length) == 0)
            return child;
    return nullptr;
}

String JsonPlainText(const char* raw, _dword length) {
    if (raw == nullptr || length == 0)
        return String();
    std::string bytes;
    bytes.reserve(length);
    for (_dword i = 0; i < length; ++i) {
        char c = raw[i];
        // A backslash with nothing after it is kept as an ordinary character.
        if (c != '\\' || i + 1 >= length) {
            bytes += c;
            continue;
        }
        char e = raw[++i];
        switch (e) {
        case 'b': bytes += '\b'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'u': {
            int unit = HexUnit(raw, length, i + 1);
            if (unit < 0) {
                bytes += e;
                break;
            }
            // Leaves i on the last hex digit; the loop's own increment then moves to the next
            // character.
            i += 4;
            _dword code = _dword(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 < length && raw[i + 1] == '\\' && raw[i + 2] == 'u') {
                int low = HexUnit(raw, length, i + 3);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((_dword(unit) - 0xD800) << 10) + (_dword(low) - 0xDC00);
                    i += 6;
                }
            }
            AppendUtf8(bytes, code);
            break;
        }
        default: bytes += e; break; // \" \\ \/ and anything unknown: the character itself
        }
    }
    return AnsiToString(bytes.data(), int(bytes.size()));
}

String JsonDecodedText(const char* raw, _dword length) {
    String text;
    if (raw == nullptr || length == 0)
        return text;
    // Each raw byte gives at most one unit, so the raw length is enough room for the text.
    char16_t* out = text.Reserve(length);
    _dword used = 0;
    for (_dword i = 0; i < length; ++i) {
        char c = raw[i];
        if (c != '\\') {
            out[used++] = char16_t(static_cast<unsigned char>(c));
            continue;
        }
        if (i + 1 < length && raw[i + 1] == 'u') {
            int unit = HexUnit(raw, length, i + 2);
            if (unit >= 0) {
                // Surrogates need no joining here, because a pair written as two escapes already
                // is two UTF-16 units.
                out[used++] = char16_t(unit);
                i += 5;
                continue;
            }
        }
        ++i; // any other escape is dropped with the character after it
    }
    out[used] = 0;
    // A decoded zero unit would end the text early; what precedes it is the value.
    text.Resync();
    return text;
}

String JsonPlainText(const JsonNode* node) {
    return node ? JsonPlainText(node->value, node->valueLength) : String();
}

String JsonDecodedText(const JsonNode* node) {
    return node ? JsonDecodedText(node->value, node->valueLength) : String();
}

} // namespace Tivor
