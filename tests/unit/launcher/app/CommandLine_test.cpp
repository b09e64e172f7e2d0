// The hand-over's command lines: an argument quoted by the launcher comes back unchanged from the
// system's splitting rule, and the path after a one-shot switch comes back out of the joined line.
#include "Common/StringEncoding.h"
#include "Platform/Process.h"
#include "launcher/app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tivor;

namespace {

const char* cPaths[] = {
    "/opt/game/launcher",
    "/home/a b/launcher",             // a blank
    "/home/a\tb/launcher",            // a tab
    "/home/say \"hi\"/launcher",      // quotes and a blank
    "/home/\"quoted\"/launcher",      // quotes without a blank
    "/home/end\\\\/a b\\",            // backslashes before the closing quote
    "/home/back\\\"slash/x",          // a backslash before a quote
    "/home/游戏 目录/启动器",         // CJK and a blank
    "  /home/leading blanks",         // blanks that belong to the path
    "",
};

std::string Utf8(const String& text) { return StringToUtf8(text); }

} // namespace

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
    for (const char* path : cPaths) {
        String wide = Utf8ToString(path);
        Array<String> parts = SplitCommandLine(String(u"program ") + QuoteArgument(wide));
        ASSERT_EQ(parts.Number(), 2u) << path;
        EXPECT_EQ(Utf8(parts[1]), path);
        // The narrow form quotes alike.
        EXPECT_EQ(QuoteArgument(std::string(path)), Utf8(QuoteArgument(wide))) << path;
    }
    // What needs no quotes stays as it is.
    EXPECT_EQ(QuoteArgument(std::string("C:\\dir\\file")), "C:\\dir\\file");
    EXPECT_EQ(QuoteArgument(std::string("")), "\"\"");
}

TEST(CommandLine, TheSwitchPathComesBackOutOfTheJoinedLine) {
    for (const char* path : cPaths) {
        if (*path == 0)
            continue;
        std::vector<std::string> arguments = {"launcher", "/delete", path};
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        std::string line = JoinCommandLine(int(argv.size()), argv.data());
        // As the script takes it: everything after "/delete ".
        std::string rest = line.substr(line.find("/delete ") + 8);
        EXPECT_EQ(Utf8(SwitchPath(Utf8ToString(rest.c_str()))), path) << line;
    }
}

TEST(CommandLine, SwitchPathTrimsBlanksAndKeepsWhatIsNotOneQuotedArgument) {
    struct Case {
        const char* text;
        const char* path;
    } cases[] = {
        {"  /tmp/a b ", "/tmp/a b"},     // typed unquoted: blanks at the ends trimmed only
        {"\t/tmp/c ", "\t/tmp/c"},
        {" \"/tmp/x y\" ", "/tmp/x y"},
        {"\"/tmp/x\" more", "\"/tmp/x\" more"}, // not one argument: as written
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(SwitchPath(Utf8ToString(c.text))), c.path) << c.text;
}
