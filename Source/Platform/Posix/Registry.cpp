/*
 * Keeps a registry of keys and values in the file system: a key is a folder below RegistryFolder,
 * and its values share one file in that folder. Open walks from a root to a key and Create goes on
 * from the open key, both matching names without regard to case. RegistryKey holds a path and the
 * rights copied from mAccess at that moment, so SetAccess has to come before Open or Create.
 * QueryValue and SetValue load the whole values file on each call, and SetValue writes it back
 * complete.
 */
#include "Platform/Registry.h"

#include "Common/StringEncoding.h"
#include "Platform/AppFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tivor {

namespace {

// The leading dot keeps this file apart from the keys: Encode never produces a name that starts
// with a dot, and FindChild skips such entries.
const char cValuesFile[] = ".values";

struct Value {
    String name;
    _dword type = REG_NONE;
    std::vector<_byte> data;
};

const char* RootName(_dword root) {
    switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    default: return nullptr;
    }
}

_dword MaskOf(_dword kind) {
    switch (kind) {
    case cRegistryRead: return KEY_READ;
    case cRegistryWrite: return KEY_WRITE;
    case cRegistryReadCreateSet: return KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
    default: return KEY_ALL_ACCESS;
    }
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Parents come first: for /a/b/c the call recurses to /a/b and then to /a. A failed mkdir still
// counts if the folder exists by then, as when another process made it in between.
bool MakeFolders(const std::string& path) {
    if (path.empty() || IsFolder(path))
        return !path.empty();
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || IsFolder(path);
}

// A key name as a folder name: '%', '/', control bytes and a leading '.' are percent-encoded.
std::string Encode(StringPtr name) {
    std::string utf8 = StringToUtf8(name);
    std::string folder;
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Encoding '%' itself keeps names reversible: a/b becomes a%2Fb, and a key really named
        // a%2Fb becomes a%252Fb. The dot matters only in front, where it would hide the key from
        // FindChild or let ".." name the parent folder.
        if (c == '%' || c == '/' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) {
            folder += '%';
            folder += digits[c >> 4];
            folder += digits[c & 15];
        } else {
            folder += char(c);
        }
    }
    return folder;
}

String Decode(const char* folder) {
    std::string utf8;
    for (const char* p = folder; *p; ++p) {
        // A '%' without two hex digits after it stays as it is. The tests run left to right, so
        // p[2] is not read when p[1] is the terminator.
        if (*p == '%' && std::isxdigit(static_cast<unsigned char>(p[1])) &&
            std::isxdigit(static_cast<unsigned char>(p[2]))) {
            char hex[3] = {p[1], p[2], 0};
            utf8 += char(std::strtol(hex, nullptr, 16));
            p += 2;
        } else {
            utf8 += *p;
        }
    }
    return Utf8ToString(utf8.c_str(), int(utf8.size()));
}

// The folder of a child key, matched without regard to case; empty when there is none.
std::string FindChild(const std::string& parent, StringPtr name) {
    std::string exact = parent + "/" + Encode(name);
    // The exact spelling goes first: it saves the directory scan and wins over a folder that
    // differs only in case.
    if (IsFolder(exact))
        return exact;
    std::string found;
    if (DIR* dir = opendir(parent.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            if (Decode(entry->d_name).Equals(name, false) && IsFolder(parent + "/" + entry->d_name)) {
                found = parent + "/" + entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

// Splits a '\'-separated key path into its names (empty parts skipped).
std::vector<String> Names(StringPtr subkey) {
    std::vector<String> names;
    String current;
    for (const char16_t* p = subkey.Str();; ++p) {
        // The terminator is handled like a separator so that the last name is stored too: \A\\B
        // gives A and B. An empty path gives no names, which makes Open stop at the root itself.
        if (*p == u'\\' || *p == 0) {
            if (!current.IsEmpty())
                names.push_back(current);
            current = String();
            if (*p == 0)
                break;
        } else {
            current.Append(*p);
        }
    }
    return names;
}

// The root's folder, made on first use with the keys every Windows user has.
std::string RootFolder(_dword root) {
    const char* name = RootName(root);
    if (name == nullptr)
        return std::string();
    std::string folder = StringToUtf8(RegistryFolder()) + "/" + name;
    if (!IsFolder(folder)) {
        if (!MakeFolders(folder))
            return std::string();
        if (root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE)
            MakeFolders(folder + "/Software");
    }
    return folder;
}

bool ReadAll(const std::string& path, std::vector<_byte>& bytes) {
    bytes.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    _byte piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0)
        bytes.insert(bytes.end(), piece, piece + n);
    std::fclose(file);
    return true;
}

// The values file: a count, then per value the name (UTF-16 units), type, size and data, all
// little-endian. A damaged file reads as the values before the damage.
std::vector<Value> LoadValues(const std::string& key) {
    std::vector<Value> values;
    std::vector<_byte> bytes;
    if (!ReadAll(key + "/" + cValuesFile, bytes))
        return values;
    size_t at = 0;
    // Reads the next four bytes, lowest first: 01 02 00 00 is 513. The position never passes the
    // end of bytes, so the subtraction cannot wrap.
    auto word = [&](_dword& out) {
        if (bytes.size() - at < 4)
            return false;
        out = _dword(bytes[at]) | _dword(bytes[at + 1]) << 8 | _dword(bytes[at + 2]) << 16 | _dword(bytes[at + 3]) << 24;
        at += 4;
        return true;
    };
    _dword count = 0;
    if (!word(count))
        return values;
    for (_dword i = 0; i < count; ++i) {
        Value value;
        _dword units = 0, size = 0;
        // The count comes from the file, so the rest is halved for the check; doubling units could
        // overflow.
        if (!word(units) || units > (bytes.size() - at) / 2)
            break;
        for (_dword u = 0; u < units; ++u, at += 2)
            value.name.Append(char16_t(bytes[at] | bytes[at + 1] << 8));
        // A value enters the result only once all its parts were read, so a count that is too high
        // just ends the loop early.
        if (!word(value.type) || !word(size) || size > bytes.size() - at)
            break;
        value.data.assign(bytes.begin() + long(at), bytes.begin() + long(at + size));
        at += size;
        values.push_back(std::move(value));
    }
    return values;
}

// Writes the layout LoadValues reads. One value named A with four bytes of data takes 22 bytes: 4
// for the count, 4 + 2 for the name, 4 for the type and 4 + 4 for the data.
bool SaveValues(const std::string& key, const std::vector<Value>& values) {
    std::vector<_byte> bytes;
    auto word = [&](_dword v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(_byte(v >> (8 * i)));
    };
    word(_dword(values.size()));
    for (const Value& value : values) {
        word(value.name.Length());
        for (_dword u = 0; u < value.name.Length(); ++u) {
            bytes.push_back(_byte(value.name[u]));
            bytes.push_back(_byte(value.name[u] >> 8));
        }
        word(value.type);
        word(_dword(value.data.size()));
        bytes.insert(bytes.end(), value.data.begin(), value.data.end());
    }
    // Written beside and renamed over, so a crash never leaves half a file.
    std::string path = key + "/" + cValuesFile;
    std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            unlink(temporary.c_str());
            return false;
        }
        done += size_t(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

String UserConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one falls back to .config under
    // HOME.
    if (config != nullptr && config[0] == '/')
        return Utf8ToString(config);
    const char* home = std::getenv("HOME");
    return Utf8ToString(home ? home : "") + u"/.config";
}

String RegistryFolder() { return AppConfigFolder() + u"/registry"; }

// Has no effect on a key already open: the checks use mOpenAccess, which Open and Create set.
void RegistryKey::SetAccess(_dword kind) { mAccess = MaskOf(kind); }

bool RegistryKey::Open(_dword root, StringPtr subkey) {
    Close();
    std::string path = RootFolder(root);
    if (path.empty())
        return false;
    for (const String& name : Names(subkey)) {
        path = FindChild(path, name);
        if (path.empty())
            return false;
    }
    mPath = path;
    mOpenAccess = mAccess;
    return true;
}

// Starts from the open key, not from a root, and needs the right to create there. On success the
// handle moves to the last name, with its rights now taken from mAccess. On failure it stays where
// it was, but folders already made along the way remain.
bool RegistryKey::Create(StringPtr subkey) {
    if (mPath.empty() || (mOpenAccess & KEY_CREATE_SUB_KEY) != KEY_CREATE_SUB_KEY)
        return false;
    std::string path = mPath;
    for (const String& name : Names(subkey)) {
        std::string child = FindChild(path, name);
        if (child.empty()) {
            child = path + "/" + Encode(name);
            if (mkdir(child.c_str(), 0700) != 0 && !IsFolder(child))
                return false;
        }
        path = child;
    }
    mPath = path;
    mOpenAccess = mAccess;
    return true;
}

void RegistryKey::Close() {
    mPath.clear();
    mOpenAccess = 0;
}

// Follows the Win32 pattern of two calls: with data null it reports type and size, and a buffer
// that is too small fails but leaves the needed length in *size. A caller passing data must first
// set *size to the buffer's length.
bool RegistryKey::QueryValue(StringPtr name, _dword* type, void* data, _dword* size) const {
    if (mPath.empty() || (mOpenAccess & KEY_QUERY_VALUE) == 0)
        return false;
    for (const Value& value : LoadValues(mPath)) {
        if (!value.name.Equals(name, false))
            continue;
        if (type != nullptr)
            *type = value.type;
        _dword length = _dword(value.data.size());
        if (data != nullptr) {
            if (size == nullptr || *size < length) {
                if (size != nullptr)
                    *size = length;
                return false;
            }
            if (length)
                std::memcpy(data, value.data.data(), length);
        }
        if (size != nullptr)
            *size = length;
        return true;
    }
    return false;
}

// Replacing a value keeps the stored spelling of its name; type and data are exchanged whole. Null
// data is accepted only with size 0, which stores an empty value.
bool RegistryKey::SetValue(StringPtr name, _dword type, const void* data, _dword size) {
    if (mPath.empty() || (mOpenAccess & KEY_SET_VALUE) == 0 || (data == nullptr && size != 0))
        return false;
    std::vector<Value> values = LoadValues(mPath);
    Value* target = nullptr;
    for (Value& value : values)
        if (value.name.Equals(name, false))
            target = &value;
    if (target == nullptr) {
        values.emplace_back();
        target = &values.back();
        target->name = name;
    }
    target->type = type;
    const _byte* bytes = static_cast<const _byte*>(data);
    target->data.assign(bytes, bytes + size);
    return SaveValues(mPath, values);
}

bool RegistryKey::QueryText(StringPtr name, String& text) const {
    _dword type = 0, size = 0;
    if (!QueryValue(name, &type, nullptr, &size) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    std::vector<_byte> bytes(size + 2, 0);
    if (!QueryValue(name, &type, bytes.data(), &size))
        return false;
    String value;
    // An odd last byte is ignored and the text ends at the first zero unit, so text stored with or
    // without a terminator reads the same.
    for (_dword i = 0; i + 1 < size; i += 2) {
        char16_t unit = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0)
            break;
        value.Append(unit);
    }
    text = value;
    return true;
}

// The terminator is stored with the text: ab is 3 units and 6 bytes, 61 00 62 00 00 00. The type
// becomes REG_SZ even if the value was REG_EXPAND_SZ before.
bool RegistryKey::SetText(StringPtr name, StringPtr text) {
    _dword units = Text::Length(text) + 1;
    std::vector<_byte> bytes;
    for (_dword i = 0; i < units; ++i) {
        bytes.push_back(_byte(text[i]));
        bytes.push_back(_byte(text[i] >> 8));
    }
    return SetValue(name, REG_SZ, bytes.data(), _dword(bytes.size()));
}

} // namespace Tivor
