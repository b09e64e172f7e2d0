// Compiled configurations: buffers that begin with "LUC1" carry a configuration tree (a string pool
// and nested nodes) into a private script state; ExportConfig writes one back.
#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Script/LuaInternal.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace Tivor {

using namespace LuaDetail;

namespace {

constexpr _dword cMagic = 0x3143554C; // "LUC1"
constexpr _dword cPoolEnd = 0xFFFFFFFF;
constexpr _dword cNameBuffer = 1024;
constexpr _byte cTableType = 4;
constexpr int cMaxNodeDepth = 200;

// Bounds-checked little-endian reader.
struct Reader {
    const _byte* mData;
    size_t mLeft;

    bool Bytes(void* destination, size_t count) {
        if (count > mLeft)
            return false;
        std::memcpy(destination, mData, count);
        mData += count;
        mLeft -= count;
        return true;
    }
    bool Word(_dword& value) {
        _byte b[4];
        if (!Bytes(b, 4))
            return false;
        value = _dword(b[0]) | (_dword(b[1]) << 8) | (_dword(b[2]) << 16) | (_dword(b[3]) << 24);
        return true;
    }
};

ConfigNode* ReadNode(Reader& reader, int depth) {
    if (depth > cMaxNodeDepth || reader.mLeft < 24)
        return nullptr;
    auto* node = new ConfigNode;
    for (_dword& word : node->mHeader)
        reader.Word(word);
    _dword elements = node->mHeader[0];
    _dword entries = node->mHeader[1];
    // Every element takes at least 9 bytes, every entry 24: absurd counts fail before allocating.
    if (elements > reader.mLeft / 9 || entries > reader.mLeft / 24) {
        delete node;
        return nullptr;
    }
    node->mElements.resize(elements);
    for (ConfigNode::Element& element : node->mElements) {
        bool ok = reader.Bytes(&element.mType, 1);
        if (ok && element.mType == cTableType)
            ok = (element.mChild = ReadNode(reader, depth + 1)) != nullptr;
        else if (ok)
            ok = reader.Bytes(element.mValue, 8);
        if (!ok) {
            delete node;
            return nullptr;
        }
    }
    if (entries > reader.mLeft / 24) {
        delete node;
        return nullptr;
    }
    node->mEntries.resize(entries);
    for (ConfigNode::Entry& entry : node->mEntries) {
        bool ok = reader.Bytes(entry.mRecord, 24);
        if (ok && entry.mRecord[21] == cTableType)
            ok = (entry.mChild = ReadNode(reader, depth + 1)) != nullptr;
        if (!ok) {
            delete node;
            return nullptr;
        }
    }
    return node;
}

// The pool goes onto the private state's stack in pieces: one native call may grow the stack by
// a few thousand slots only, but the values it returns stay on its caller's stack.
constexpr size_t cPoolPiece = 4096;

struct PoolPiece {
    const std::vector<std::string_view>* mPool;
    size_t mFirst;
    size_t mCount;
};

int PushPoolPiece(lua_State* privateState) {
    const auto* piece = static_cast<const PoolPiece*>(lua_touserdata(privateState, 1));
    if (!lua_checkstack(privateState, int(piece->mCount) + 1))
        return luaL_error(privateState, "string pool piece does not fit");
    for (size_t i = piece->mFirst; i < piece->mFirst + piece->mCount; ++i)
        lua_pushlstring(privateState, (*piece->mPool)[i].data(), (*piece->mPool)[i].size());
    return int(piece->mCount);
}

// Pushes every pool string, in order; false when the state's stack cannot hold them all.
bool PushPool(lua_State* privateState, const std::vector<std::string_view>& pool) {
    for (size_t first = 0; first < pool.size(); first += cPoolPiece) {
        PoolPiece piece{&pool, first, std::min(cPoolPiece, pool.size() - first)};
        lua_pushcfunction(privateState, PushPoolPiece);
        lua_pushlightuserdata(privateState, &piece);
        if (lua_pcall(privateState, 1, LUA_MULTRET, 0) != 0)
            return false;
    }
    return true;
}

void PutWord(std::string& out, _dword value) {
    char b[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF), char(value >> 24)};
    out.append(b, 4);
}

void WriteNode(std::string& out, const ConfigNode* node) {
    _dword header[6];
    std::memcpy(header, node->mHeader, sizeof(header));
    header[0] = _dword(node->mElements.size());
    header[1] = _dword(node->mEntries.size());
    for (_dword word : header)
        PutWord(out, word);
    for (const ConfigNode::Element& element : node->mElements) {
        out.push_back(char(element.mType));
        if (element.mType == cTableType && element.mChild != nullptr)
            WriteNode(out, element.mChild);
        else
            out.append(reinterpret_cast<const char*>(element.mValue), 8);
    }
    for (const ConfigNode::Entry& entry : node->mEntries) {
        out.append(reinterpret_cast<const char*>(entry.mRecord), 24);
        if (entry.mRecord[21] == cTableType && entry.mChild != nullptr)
            WriteNode(out, entry.mChild);
    }
}

// The name becomes script text: only a dotted path of identifiers is accepted.
bool IsNamePath(const std::string& name) {
    bool start = true;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (c == '.') {
            if (start)
                return false;
            start = true;
        } else if (letter || (digit && !start)) {
            start = false;
        } else {
            return false;
        }
    }
    return !start;
}

// The configuration's global name: at most 1018 bytes (it must fit 1024 with "_host"), and a
// dotted path of identifiers.
bool ReadConfigName(Reader& reader, std::string& name) {
    _dword nameLength = 0;
    if (!reader.Word(nameLength) || nameLength > cNameBuffer - 6 || nameLength > reader.mLeft)
        return false;
    name.assign(reinterpret_cast<const char*>(reader.mData), nameLength);
    reader.mData += nameLength;
    reader.mLeft -= nameLength;
    return IsNamePath(name);
}

// The string pool up to its end mark; a string seen twice keeps its first index.
bool ReadPool(Reader& reader, std::vector<std::string_view>& pool) {
    std::unordered_map<std::string_view, size_t> seen;
    for (;;) {
        _dword length = 0;
        if (!reader.Word(length))
            return false;
        if (length == cPoolEnd)
            return true;
        if (length > reader.mLeft)
            return false;
        std::string_view text(reinterpret_cast<const char*>(reader.mData), length);
        reader.mData += length;
        reader.mLeft -= length;
        if (seen.emplace(text, pool.size()).second)
            pool.push_back(text);
    }
}

// Slot 1: a block whose third word (at offset 8) is the root; slot k >= 2: pool string k.
bool ArrangePrivateStack(lua_State* privateState, ConfigNode* root, const std::vector<std::string_view>& pool) {
    if (!lua_checkstack(privateState, 4))
        return false;
    auto* block = static_cast<_byte*>(lua_newuserdata(privateState, 16));
    std::memset(block, 0, 16);
    std::memcpy(block + 8, &root, sizeof(root));
    if (!PushPool(privateState, pool))
        return false;
    lua_gc(privateState, LUA_GCCOLLECT, 0);
    return true;
}

} // namespace

ConfigNode::~ConfigNode() {
    for (Element& element : mElements)
        delete element.mChild;
    for (Entry& entry : mEntries)
        delete entry.mChild;
}

ConfigTree::~ConfigTree() {
    if (mState != nullptr)
        lua_close(mState);
    delete mRoot;
}

const ConfigTree* LuaScriptManager::GetConfigTree(_dword index) const {
    return index < mConfigTrees.size() ? mConfigTrees[index] : nullptr;
}

void LuaScriptManager::LoadConfig(const _byte* bytes, _dword size) {
    Reader reader{bytes + 4, size_t(size) - 4};
    std::string name;
    if (!ReadConfigName(reader, name)) {
        LogFailure(u"[LS] Load config nodes failed");
        return;
    }
    auto* tree = new ConfigTree;
    tree->mName = name;
    tree->mState = lua_newstate(LuaDetail::Allocate, nullptr);
    if (tree->mState == nullptr) {
        LogFailure(u"[LS] Can't open new lua state");
        delete tree;
        return;
    }
    std::vector<std::string_view> pool;
    bool loaded = ReadPool(reader, pool) && reader.mLeft > 0 && (tree->mRoot = ReadNode(reader, 0)) != nullptr &&
                  ArrangePrivateStack(tree->mState, tree->mRoot, pool) && HostConfigTree(tree->mRoot, name + "_host");
    if (!loaded) {
        LogFailure(u"[LS] Load config nodes failed");
        delete tree;
        return;
    }
    mConfigTrees.push_back(tree);

    // The configuration module turns the host entry into the global (errors are not reported).
    lua_State* L = mLua;
    std::string code = "_G." + name + " = __luaconf.box(_G." + name + "_host)\n";
    if (luaL_loadbuffer(L, code.data(), code.size(), code.c_str()) == 0)
        ProtectedCall(L, 0, 1);
    lua_pop(L, 1); // the result or the error
}

// Stores the root under the host name in the host table, index 1 of the global table's
// metatable (set up by the configuration module).
bool LuaScriptManager::HostConfigTree(ConfigNode* root, const std::string& host) {
    lua_State* L = mLua;
    if (L == nullptr || !lua_checkstack(L, 4) || !lua_getmetatable(L, LUA_GLOBALSINDEX))
        return false;
    lua_rawgeti(L, -1, 1);
    bool hosted = lua_istable(L, -1);
    if (hosted) {
        lua_pushlstring(L, host.data(), host.size());
        lua_pushlightuserdata(L, root);
        lua_rawset(L, -3); // a raw set: the table's metamethod cache starts over
    }
    lua_pop(L, 2);
    return hosted;
}

void LuaScriptManager::ExportConfig(const ConfigTree* tree, StringPtr name, StringPtr path) {
    if (tree == nullptr || tree->mRoot == nullptr) {
        LogFailure(u"[LS] Convert config needs a conf object");
        return;
    }
    File file;
    if (!file.Create(path)) {
        LogFailure(u"[LS] Can't create file for saving config");
        return;
    }
    std::string out;
    PutWord(out, cMagic);
    std::string shortName = StringToAnsi(name);
    for (size_t at; (at = shortName.find("_G.")) != std::string::npos;)
        shortName.erase(at, 3);
    PutWord(out, _dword(shortName.size()));
    out += shortName;
    lua_State* privateState = tree->mState;
    for (int slot = 2; privateState != nullptr && slot <= lua_gettop(privateState); ++slot) {
        int type = lua_type(privateState, slot);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            break;
        size_t length = 0;
        const char* text = lua_tolstring(privateState, slot, &length);
        PutWord(out, _dword(length));
        out.append(text, length);
    }
    PutWord(out, cPoolEnd);
    WriteNode(out, tree->mRoot);
    file.Write(out.data(), _dword(out.size()));
    file.Close();
}

} // namespace Tivor
