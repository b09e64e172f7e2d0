/*
 * Drives RegistryKey through its usual order: SetAccess where the default will not do, Open on a
 * root, then Create, the setters and the queries. A successful Create moves the key object to the
 * new subkey, so later values and relative paths apply there. The store is made of files below
 * XDG_CONFIG_HOME, which the fixture points at a new empty folder for each test. Several tests
 * read through a second RegistryKey, so that they see what was stored and not what the first
 * object may remember.
 */
#include "Platform/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace Tivor;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tivor-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        const char* old = getenv("XDG_CONFIG_HOME");
        oldConfig = old ? old : "";
        // This has to happen before a test opens its first key, or the user's real store would be
        // used.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override {
        if (oldConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string root, oldConfig;
};

// Only '\' separates key levels, so the slash is an ordinary character in this one name.
const char16_t cPluginKey[] = u"@tivor.example.com/TivorGame,version=1.0.0.1";

TEST_F(RegistryTest, PluginKeyIsCreatedWrittenAndReadBackInANewSession) {
    {
        // The inner block ends the life of this key, as if the program that wrote the values had
        // exited.
        RegistryKey key;
        key.SetAccess(cRegistryReadCreateSet);
        ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, u"SOFTWARE")) << "every user has a Software key";
        ASSERT_TRUE(key.Create(String(u"MozillaPlugins\\") + cPluginKey));
        ASSERT_TRUE(key.SetText(u"Path", u"/home/p/tivor/npTivor.so"));
        _dword version = 0x01000001;
        ASSERT_TRUE(key.SetValue(u"Version", REG_DWORD, &version, 4));
        // The path is relative to the plugin key created above. Both values are written before
        // this step, because afterwards they would land in the MIME type's key.
        ASSERT_TRUE(key.Create(u"MimeTypes\\application/tivor-npruntime-tivor3d-plugin"));
    }
    // What a later run sees: names match without regard to case.
    RegistryKey key;
    key.SetAccess(cRegistryRead);
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, String(u"software\\mozillaplugins\\") + cPluginKey));
    String text;
    EXPECT_TRUE(key.QueryText(u"PATH", text));
    EXPECT_EQ(std::u16string(text.Str()), u"/home/p/tivor/npTivor.so");
    // The size goes in as the room in the buffer and comes back as the number of bytes stored.
    _dword type = 0, value = 0, size = 4;
    EXPECT_TRUE(key.QueryValue(u"version", &type, &value, &size));
    EXPECT_EQ(type, _dword(REG_DWORD));
    EXPECT_EQ(value, 0x01000001u);
    EXPECT_EQ(size, 4u);
    RegistryKey mime;
    mime.SetAccess(cRegistryRead);
    EXPECT_TRUE(mime.Open(HKEY_CURRENT_USER, String(u"SOFTWARE\\MozillaPlugins\\") + cPluginKey +
                                                 u"\\MimeTypes\\application/tivor-npruntime-tivor3d-plugin"));
}

TEST_F(RegistryTest, QuerySizesFollowTheWindowsContract) {
    RegistryKey key;
    // An empty subkey name opens the root itself.
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, u""));
    ASSERT_TRUE(key.Create(u"Software\\Tivor"));
    const char data[] = "0123456789";
    ASSERT_TRUE(key.SetValue(u"", REG_BINARY, data, 10)); // the default value
    _dword type = 0, size = 0;
    EXPECT_TRUE(key.QueryValue(u"", &type, nullptr, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, _dword(REG_BINARY));
    char small[4];
    size = sizeof small;
    // Four bytes of room cannot hold the ten stored, so the call fails, but size changes from 4 to
    // 10 and the caller can retry with enough room.
    EXPECT_FALSE(key.QueryValue(u"", &type, small, &size));
    EXPECT_EQ(size, 10u) << "a short buffer learns the needed size";
    EXPECT_FALSE(key.QueryValue(u"missing", &type, nullptr, &size));
    // Replacing keeps one value.
    ASSERT_TRUE(key.SetValue(u"", REG_BINARY, data, 3));
    // With no data buffer the call only asks for the size, and the type may be left out too.
    EXPECT_TRUE(key.QueryValue(u"", nullptr, nullptr, &size));
    EXPECT_EQ(size, 3u);
}

TEST_F(RegistryTest, AccessKindsLimitWhatAnOpenKeyMayDo) {
    struct Case {
        _dword kind;
        bool query, set, create;
    } cases[] = {
        {cRegistryAllAccess, true, true, true},
        {cRegistryRead, true, false, false},
        {cRegistryWrite, false, true, true},
        {cRegistryReadCreateSet, true, true, true},
    };
    {
        // The value has to exist beforehand, or a failed query below could mean "not found"
        // instead of "not allowed". No access kind is set here, so this also relies on the default
        // permitting writes.
        RegistryKey setup;
        ASSERT_TRUE(setup.Open(HKEY_CURRENT_USER, u"Software"));
        ASSERT_TRUE(setup.SetText(u"Name", u"value"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        RegistryKey key;
        key.SetAccess(c.kind);
        // Opening succeeds for each of the kinds; the limits show only in the calls that follow.
        ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, u"Software"));
        String text;
        // The query must run before Create: once Create succeeds, the key stands for Sub, which
        // has no "Name".
        EXPECT_EQ(key.QueryText(u"Name", text), c.query);
        EXPECT_EQ(key.SetText(u"Other", u"x"), c.set);
        EXPECT_EQ(key.Create(u"Sub"), c.create);
    }
}

TEST_F(RegistryTest, MissingKeysUnknownRootsAndClosedKeys) {
    RegistryKey key;
    // Open does not create what is missing, even below a known root.
    EXPECT_FALSE(key.Open(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000000}\\InprocServer32"));
    EXPECT_FALSE(key.Open(0x12345678u, u"Software"));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(key.Create(u"x")) << "nothing is open";
    // Closing a key that is not open is allowed, and so is closing it twice.
    key.Close();
    key.Close();
    EXPECT_FALSE(key.SetText(u"a", u"b"));
    String text;
    EXPECT_FALSE(key.QueryText(u"a", text));
}

TEST_F(RegistryTest, OddNamesStayInsideTheStore) {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CLASSES_ROOT, u""));
    // Used directly as folder names, the ".." parts would climb out of the root's folder. The
    // percent sign and the leading dot must also survive as ordinary text, since the same key is
    // opened again below in other letter case.
    ASSERT_TRUE(key.Create(u"..\\..\\%2e\\.hidden\\a/b"));
    ASSERT_TRUE(key.SetText(u"v", u"1"));
    RegistryKey again;
    ASSERT_TRUE(again.Open(HKEY_CLASSES_ROOT, u"..\\..\\%2E\\.HIDDEN\\A/B"));
    String text;
    EXPECT_TRUE(again.QueryText(u"V", text));
    // Nothing was written outside the store's folder.
    struct stat info;
    EXPECT_EQ(stat((root + "/a").c_str(), &info), -1);
    EXPECT_EQ(stat((root + "/tivor/a").c_str(), &info), -1);
}

TEST_F(RegistryTest, DamagedValuesFileReadsAsEmpty) {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, u"Software"));
    ASSERT_TRUE(key.SetText(u"Good", u"yes"));
    // This ties the test to the layout on disk: one folder per key, with its values together in
    // one file.
    std::string file = root + "/tivor/registry/HKEY_CURRENT_USER/Software/.values";
    // The length is passed because the data contains zero bytes; without it the string would end
    // after the first byte.
    std::ofstream(file, std::ios::binary) << std::string("\x05\x00\x00\x00\xff\xff\xff\x7f", 8);
    String text;
    // The key is still open from before the damage, so this also shows that a query reads the file
    // again.
    EXPECT_FALSE(key.QueryText(u"Good", text));
    EXPECT_TRUE(key.SetText(u"Good", u"again"));
    EXPECT_TRUE(key.QueryText(u"Good", text));
    EXPECT_EQ(std::u16string(text.Str()), u"again");
}

} // namespace
