/*
 * Creates shortcuts in a temporary folder and checks the desktop entry files that result. The
 * arguments of CreateShortcut are, in order, the target, the working folder, the link path, the
 * description, the target's arguments and the icon. A link path ending in ".lnk" is accepted, but
 * the file written ends in ".desktop", so the tests pass one name and read the other.
 */
#include "Platform/Shortcut.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace Tivor;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

String Wide(const std::string& text) { return String(std::u16string(text.begin(), text.end()).c_str()); }

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tivor-shortcut-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

TEST_F(ShortcutTest, LinkBecomesAnExecutableDesktopEntry) {
    // Only root exists at this point, so the Desktop folder has to be created along the way.
    String link = Wide(root + "/Desktop/Tivor Game.lnk");
    ASSERT_TRUE(CreateShortcut(u"/home/p/tivor/Tivor Game/launcher", u"/home/p/tivor/Tivor Game", link, u"",
                               u"", u"/home/p/tivor/Tivor Game/launcher"));
    std::string path = root + "/Desktop/Tivor Game.desktop";
    std::string entry = Slurp(path);
    // The whole text is compared, so the order of the keys matters too. Name comes from the link's
    // file name without its extension, and the empty description leaves no Comment line.
    EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tivor Game\n"
                     "Exec=\"/home/p/tivor/Tivor Game/launcher\"\nPath=/home/p/tivor/Tivor Game\n"
                     "Icon=/home/p/tivor/Tivor Game/launcher\nTerminal=false\n");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Some desktops will not start an entry that lacks the execute bit.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_EQ(access((root + "/Desktop/Tivor Game.lnk").c_str(), F_OK), -1);
}

TEST_F(ShortcutTest, ArgumentsAndDescriptionAreEscaped) {
    String link = Wide(root + "/game.desktop");
    ASSERT_TRUE(CreateShortcut(u"/opt/g/run", u"", link, u"Line one\nline two", u"-x \"a b\" 50% $HOME",
                               u""));
    std::string entry = Slurp(root + "/game.desktop");
    // An entry holds one key per line, so the line break is written as a backslash and an n.
    EXPECT_NE(entry.find("\nComment=Line one\\nline two\n"), std::string::npos) << entry;
    // Each argument is quoted by itself. '%' is doubled because it starts a field code in Exec,
    // and '$' gets a backslash that the file's string rule then doubles.
    EXPECT_NE(entry.find("\nExec=\"/opt/g/run\" \"-x\" \"a b\" \"50%%\" \"\\\\$HOME\"\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Path="), std::string::npos);
    EXPECT_EQ(entry.find("Icon="), std::string::npos);
}

TEST_F(ShortcutTest, ReplacesAnExistingShortcutAndFailsWithoutATarget) {
    String link = Wide(root + "/a.lnk");
    ASSERT_TRUE(CreateShortcut(u"/first", u"", link, u"", u"", u""));
    ASSERT_TRUE(CreateShortcut(u"/second", u"", link, u"", u"", u""));
    EXPECT_NE(Slurp(root + "/a.desktop").find("Exec=\"/second\""), std::string::npos);
    // The old target must be gone, which shows that the file was replaced and not added to.
    EXPECT_EQ(Slurp(root + "/a.desktop").find("/first"), std::string::npos);
    EXPECT_FALSE(CreateShortcut(u"", u"", link, u"", u"", u""));
    EXPECT_FALSE(CreateShortcut(u"/x", u"", u"", u"", u"", u""));
    // Folders cannot be made under /proc, even by root, so this fails whoever runs the test.
    EXPECT_FALSE(CreateShortcut(u"/x", u"", u"/proc/no/such/folder/a.lnk", u"", u"", u""));
}

} // namespace
