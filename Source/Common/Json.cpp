#include "Common/Json.h"

#include "Common/StringEncoding.h"

#include <cstring>
#include <new>
#include <string>

namespace Tivor {

struct JsonTree::Block {
    static constexpr _dword cNodes = 256;
    Block* next = nullptr;
    _dword used = 0;
    JsonNode nodes[cNodes];
};

namespace {

enum class Expect { Value, ValueOrClose, NameOrClose, Name, Colon, AfterValue };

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

void JsonTree::Clear() {
    while (mBlocks != nullptr) {
        Block* next = mBlocks->next;
        delete mBlocks;
        mBlocks = next;
    }
    mRoot = nullptr;
}

JsonError JsonTree::Parse(const char* text, _dword length) {
    Clear();
    mLine = 1;
    if (text == nullptr)
        return JsonEmpty;
    const void* zero = std::memchr(text, 0, length);
    _dword end = zero ? _dword(static_cast<const char*>(zero) - text) : length;

    JsonNode* container = nullptr;
    const char* pendingName = nullptr;
    _dword pendingNameLength = 0;
    Expect expect = Expect::Value;
    JsonError error = JsonOk;
    _dword pos = 0;

    // Reads a string at pos (on its opening quote); on success pos is past the closing quote.
    auto readString = [&](const char*& start, _dword& count) -> bool {
        _dword from = ++pos;
        while (pos < end) {
            char c = text[pos];
            if (c == '\\') {
                pos += 2;
                continue;
            }
            if (c == '"') {
                start = text + from;
                count = pos - from;
                ++pos;
                return true;
            }
            if (c == '\n')
                ++mLine;
            ++pos;
        }
        error = JsonUnexpectedEnd;
        return false;
    };

    auto attach = [&](JsonType type) -> JsonNode* {
        JsonNode* node = NewNode();
        if (node == nullptr) {
            error = JsonOutOfMemory;
            return nullptr;
        }
        node->type = type;
        node->parent = container;
        if (container != nullptr) {
            if (container->type == JsonObject) {
                node->name = pendingName;
                node->nameLength = pendingNameLength;
            }
            node->previous = container->lastChild;
            if (container->lastChild != nullptr)
                container->lastChild->next = node;
            else
                container->firstChild = node;
            container->lastChild = node;
        } else {
            mRoot = node;
        }
        return node;
    };

    auto close = [&]() {
        container->valueLength = _dword(text + pos + 1 - container->value);
        container = container->parent;
        expect = Expect::AfterValue;
        ++pos;
    };

    while (error == JsonOk) {
        while (pos < end && IsBlank(text[pos])) {
            if (text[pos] == '\n')
                ++mLine;
            ++pos;
        }
        if (pos >= end)
            break;
        char c = text[pos];

        switch (expect) {
        case Expect::NameOrClose:
            if (c == '}') {
                close();
                break;
            }
            [[fallthrough]];
        case Expect::Name:
            if (c != '"') {
                error = JsonMemberWithoutName;
                break;
            }
            if (readString(pendingName, pendingNameLength))
                expect = Expect::Colon;
            break;

        case Expect::Colon:
            if (c != ':') {
                error = JsonUnexpectedCharacter;
                break;
            }
            ++pos;
            expect = Expect::Value;
            break;

        case Expect::ValueOrClose:
            if (c == ']') {
                close();
                break;
            }
            [[fallthrough]];
        case Expect::Value:
            if (container == nullptr && mRoot != nullptr) {
                error = JsonTrailingText;
                break;
            }
            if (c == '"') {
                const char* start = nullptr;
                _dword count = 0;
                if (!readString(start, count))
                    break;
                JsonNode* node = attach(JsonString);
                if (node == nullptr)
                    break;
                node->value = start;
                node->valueLength = count;
                expect = Expect::AfterValue;
            } else if (c == '{' || c == '[') {
                JsonNode* node = attach(c == '{' ? JsonObject : JsonArray);
                if (node == nullptr)
                    break;
                node->value = text + pos;
                node->valueLength = 1;
                container = node;
                expect = c == '{' ? Expect::NameOrClose : Expect::ValueOrClose;
                ++pos;
            } else if (c == '-' || IsDigit(c)) {
                _dword from = pos;
                if (c == '-')
                    ++pos;
                if (pos >= end || !IsDigit(text[pos])) {
                    error = pos >= end ? JsonUnexpectedEnd : JsonUnexpectedCharacter;
                    break;
                }
                while (pos < end && IsDigit(text[pos]))
                    ++pos;
                if (pos < end && text[pos] == '.') {
                    ++pos;
                    if (pos >= end || !IsDigit(text[pos])) {
                        error = pos >= end ? JsonUnexpectedEnd : JsonUnexpectedCharacter;
                        break;
                    }
                    while (pos < end && IsDigit(text[pos]))
                        ++pos;
                }
                if (pos < end && (text[pos] == 'e' || text[pos] == 'E')) {
                    ++pos;
                    if (pos < end && (text[pos] == '+' || text[pos] == '-'))
                        ++pos;
                    if (pos >= end || !IsDigit(text[pos])) {
                        error = pos >= end ? JsonUnexpectedEnd : JsonUnexpectedCharacter;
                        break;
                    }
                    while (pos < end && IsDigit(text[pos]))
                        ++pos;
                }
                JsonNode* node = attach(JsonNumber);
                if (node == nullptr)
                    break;
                node->value = text + from;
                node->valueLength = pos - from;
                expect = Expect::AfterValue;
            } else {
                static const struct {
                    const char* word;
                    _dword length;
                    JsonType type;
                } words[] = {{"true", 4, JsonTrue}, {"false", 5, JsonFalse}, {"null", 4, JsonNull}};
                bool matched = false;
                for (const auto& word : words) {
                    if (c != word.word[0])
                        continue;
                    if (end - pos < word.length) {
                        error = std::memcmp(text + pos, word.word, end - pos) == 0 ? JsonUnexpectedEnd
                                                                                   : JsonUnexpectedCharacter;
                        break;
                    }
                    if (std::memcmp(text + pos, word.word, word.length) != 0)
                        break;
                    JsonNode* node = attach(word.type);
                    if (node == nullptr)
                        break;
                    node->value = text + pos;
                    node->valueLength = word.length;
                    pos += word.length;
                    expect = Expect::AfterValue;
                    matched = true;
                    break;
                }
                if (!matched && error == JsonOk)
                    error = JsonUnexpectedCharacter;
            }
            break;

        case Expect::AfterValue:
            if (container == nullptr) {
                error = c == ':' ? JsonNameInArray : JsonTrailingText;
            } else if (c == ',') {
                ++pos;
                expect = container->type == JsonObject ? Expect::Name : Expect::Value;
            } else if ((c == '}' && container->type == JsonObject) || (c == ']' && container->type == JsonArray)) {
                close();
            } else if (c == ':' && container->type == JsonArray) {
                error = JsonNameInArray;
            } else {
                error = JsonUnexpectedCharacter;
            }
            break;
        }
    }

    if (error == JsonOk) {
        if (mRoot == nullptr)
            error = JsonEmpty;
        else if (container != nullptr || expect != Expect::AfterValue)
            error = JsonUnexpectedEnd;
    }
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
