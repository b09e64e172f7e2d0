// Joining a folder and a name into one path.
#include "Common/Path.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tivor;

TEST(PathJoin, OneSeparatorBetweenTheParts) {
    struct Case {
        const char16_t* directory;
        const char16_t* name;
        const char16_t* want;
    } cases[] = {
        {u"/home/user", u"data", u"/home/user/data"},
        {u"/home/user/", u"data", u"/home/user/data"},    // no doubled separator
        {u"/home/user", u"/data", u"/home/user/data"},    // nor from the name's side
        {u"/home/user//", u"//data", u"/home/user//data"}, // the folder's own text is kept
        {u"C:\\Games\\", u"tivor", u"C:\\Games\\tivor"},  // a '\' ending counts as a separator
        {u"/", u"tmp", u"/tmp"},
        {u"", u"hall.exe", u"hall.exe"},                  // no folder: the name alone
        {u"/opt/game", u"", u"/opt/game"},
        {u"", u"", u""},
        {u"/a b/中文", u"x y.lod", u"/a b/中文/x y.lod"}, // blanks and CJK untouched
        {u"rel", u"sub/file", u"rel/sub/file"},
    };
    for (const Case& c : cases) {
        String joined = JoinPath(c.directory, c.name);
        EXPECT_EQ(std::u16string(joined.Str(), joined.Length()), std::u16string(c.want))
            << "case " << (&c - cases);
    }
}

TEST(PathJoin, JoinsAreChainable) {
    String path = JoinPath(JoinPath(u"/home/u", u"tivor"), u"install.inf");
    EXPECT_EQ(std::u16string(path.Str()), u"/home/u/tivor/install.inf");
}
