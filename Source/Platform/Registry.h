// A persistent per-user key store with the registry's roots, keys, value names and value types.
#pragma once

#include "Common/String.h"

#include <string>

namespace Tivor {

// Root keys, with their Windows values.
enum RegistryRoot : _dword {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
};

// Value types.
enum RegistryType : _dword {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

// Access rights.
enum RegistryAccessMask : _dword {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

// Access kinds for the next open or create.
enum RegistryAccess : _dword {
    cRegistryAllAccess = 0,
    cRegistryRead = 1,
    cRegistryWrite = 2,
    cRegistryReadCreateSet = 3, // read, create subkeys, set values
};

// $XDG_CONFIG_HOME, else ~/.config ('/' separated, no trailing separator).
String UserConfigFolder();
// Where the store keeps its keys: <config>/<application>/registry.
String RegistryFolder();

// One open key. Keys and value names match without regard to case and keep the case they were
// created with; subkeys are separated by '\'.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { Close(); }

    // Chooses the access of the next Open or Create.
    void SetAccess(_dword kind);
    _dword AccessMask() const { return mAccess; }

    // Opens an existing key under a root.
    bool Open(_dword root, StringPtr subkey);
    // Opens or creates a key (and any missing parents) under the open key; it replaces the open key.
    // Needs create-subkey rights on the open key.
    bool Create(StringPtr subkey);
    // Closing a key that is not open does nothing.
    void Close();
    bool IsOpen() const { return !mPath.empty(); }

    // As RegQueryValueEx: without data, size receives the length; with a buffer that is too small
    // the call fails and size receives the length. An empty name is the key's default value.
    bool QueryValue(StringPtr name, _dword* type, void* data, _dword* size) const;
    bool SetValue(StringPtr name, _dword type, const void* data, _dword size);
    // Text values (REG_SZ, stored with their terminator).
    bool QueryText(StringPtr name, String& text) const;
    bool SetText(StringPtr name, StringPtr text);

private:
    std::string mPath; // the key's folder in the store
    _dword mOpenAccess = 0; // rights the key was opened with
    _dword mAccess = KEY_ALL_ACCESS;
};

} // namespace Tivor
