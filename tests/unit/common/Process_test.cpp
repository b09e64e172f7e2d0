/*
 * Starts real child processes from a temporary folder and reads back what they recorded, so
 * arguments, working folder, descriptors and exit code are checked as the child sees them. The two
 * tests before the fixture only split command lines in memory. ProcessTest prepares the folders, a
 * recording script and the environment that children inherit, and FakeTool puts replacement tools
 * at the front of the PATH. The environment belongs to the whole test program, so TearDown puts
 * PATH and XDG_CONFIG_HOME back for the tests that follow.
 */
#include "Platform/Process.h"
#include "Platform/Registry.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Tivor;

namespace {

// Widens byte by byte, which is right for ASCII only; a UTF-8 sequence would not become the
// character it stands for.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// Keeps only the low part of each unit and stops at the first zero, so it too is for ASCII text.
std::string Narrow(StringPtr text) {
    std::string out;
    for (const char16_t* p = text.Str(); *p; ++p)
        out += char(*p);
    return out;
}

// A file that does not exist gives an empty list, which lets a caller poll for a record that is
// yet to be written.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary and closes at the end of its statement. The script is thus complete on
// disk before it is run, and Linux refuses to execute a file that is still open for writing.
void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    // Backslashes matter only before a quote, where each pair gives one. Three and a quote give
    // one backslash and a literal quote; four and a quote give two backslashes, and the quote then
    // groups "b c". A doubled quote inside quotes gives one quote.
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> arguments;
    } cases[] = {
        {u"\"C:\\Program Files\\a.exe\" x y", {u"C:\\Program Files\\a.exe", u"x", u"y"}},
        {u"prog \"a b\"  c", {u"prog", u"a b", u"c"}},
        {u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},        // 3 backslashes + quote
        {u"prog a\\\\\\\\\"b c\"", {u"prog", u"a\\\\b c"}}, // 4 backslashes + quote
        {u"prog a\\b c\\\\", {u"prog", u"a\\b", u"c\\\\"}}, // backslashes alone stay
        {u"prog \"a\"\"b\"", {u"prog", u"a\"b"}},
        {u"prog \"\"", {u"prog", u""}},
        {u"\tprog\targ", {u"prog", u"arg"}},
        {u"   ", {}},
        {u"pro\\\"g x", {u"pro\\\"g", u"x"}}, // the program name takes no escapes
    };
    for (const Case& c : cases) {
        Array<String> got = SplitCommandLine(c.line);
        std::vector<std::u16string> actual;
        for (const String& a : got)
            actual.push_back(a.Str());
        EXPECT_EQ(actual, c.arguments) << Narrow(c.line);
    }
}

TEST(SplitOpenCommand, DropsQuotesAndEmptyArguments) {
    // Quotes group text and are then dropped, so the parameters can no longer tell "a b" from two
    // words. Runs of blanks shrink to one, and the parameters keep one leading blank. An empty
    // first argument is skipped, which makes app the file in the fourth row.
    struct Case {
        const char16_t* line;
        const char16_t* file;
        const char16_t* parameters;
    } cases[] = {
        {u"\"C:\\Program Files\\app.exe\" /s \"a b\"", u"C:\\Program Files\\app.exe", u" /s a b"},
        {u"app  x\t\ty  ", u"app", u" x y"},
        {u"\"a\"b c", u"ab", u" c"},
        {u"\"\" app x", u"app", u" x"},
        {u"", u"", u""},
        {u"http://example.com/?a=1", u"http://example.com/?a=1", u""},
    };
    for (const Case& c : cases) {
        String file, parameters;
        SplitOpenCommand(c.line, file, parameters);
        EXPECT_EQ(std::u16string(file.Str()), c.file) << Narrow(c.line);
        EXPECT_EQ(std::u16string(parameters.Str()), c.parameters) << Narrow(c.line);
    }
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tivor-process-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The blank in the folder name, and another in the script's name, make an unquoted path
        // fall apart into several arguments.
        tools = root + "/my tools";
        work = root + "/work";
        bin = root + "/bin";
        mkdir(tools.c_str(), 0700);
        mkdir(work.c_str(), 0700);
        mkdir(bin.c_str(), 0700);
        // Records its arguments, its folder and its descriptors into RECORD_DIR.
        script = tools + "/record args.sh";
        // The quoted "$@" prints one argument per line, blanks included. fd.txt means something
        // only if the test has set LEAK_FD: with an empty number the path names the descriptor
        // folder itself, which exists. Exit code 3 cannot be mistaken for plain success.
        WriteScript(script, "printf '%s\\n' \"$@\" > \"$RECORD_DIR/args.txt\"\n"
                            "pwd > \"$RECORD_DIR/pwd.txt\"\n"
                            "if [ -e /proc/self/fd/$LEAK_FD ]; then echo leaked; else echo closed; fi"
                            " > \"$RECORD_DIR/fd.txt\"\n"
                            "exit 3\n");
        setenv("RECORD_DIR", root.c_str(), 1);
        oldPath = getenv("PATH") ? getenv("PATH") : "";
        // The new folder goes in front so that its tools win over installed ones. The old PATH
        // stays behind it because TearDown still needs rm.
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
        oldConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
        // Autostart entries now land under root and leave the user's own configuration alone.
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        // The XDG rules treat an empty value like an unset one, so both cases end up unset.
        if (oldConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        std::system(("rm -rf '" + root + "'").c_str());
    }
    // A stand-in for a desktop tool on the PATH that records how it was called.
    void FakeTool(const std::string& name) {
        // "$0" is recorded first, so expected lists begin with the tool's full path. A later call
        // replaces the record of an earlier one.
        WriteScript(bin + "/" + name, "printf '%s\\n' \"$0\" \"$@\" > \"$RECORD_DIR/" + name + ".txt\"\n");
    }

    std::string root, tools, work, bin, script, oldPath, oldConfig;
};

TEST_F(ProcessTest, RunProcessStartsAQuotedPathWithItsArguments) {
    // The descriptor must stay open in this process until the child has finished; closing it
    // sooner would make "closed" true without proving anything.
    int leak = open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    setenv("LEAK_FD", std::to_string(leak).c_str(), 1);
    ProcessHandle process;
    std::string line = "\"" + script + "\" one \"two three\" four\\\"five";
    ASSERT_TRUE(RunProcess(String(Wide(line).c_str()), String(Wide(work).c_str()), &process));
    ASSERT_TRUE(process.IsValid());
    // Waiting comes before the exit code and the record files are read, since the child writes
    // them while it runs.
    ASSERT_TRUE(process.Wait());
    close(leak);
    EXPECT_EQ(process.ExitCode(), 3);
    EXPECT_EQ(Lines(root + "/args.txt"), (std::vector<std::string>{"one", "two three", "four\"five"}));
    EXPECT_EQ(Lines(root + "/pwd.txt"), std::vector<std::string>{work});
    EXPECT_EQ(Lines(root + "/fd.txt"), std::vector<std::string>{"closed"});
}

TEST_F(ProcessTest, RunProcessWithoutHandleAndFailures) {
    std::string line = "\"" + script + "\" alone";
    EXPECT_TRUE(RunProcess(String(Wide(line).c_str()), u""));
    EXPECT_FALSE(RunProcess(String(Wide(root + "/no such program").c_str()), u""));
    EXPECT_FALSE(RunProcess(u"   ", u""));
    ProcessHandle unused;
    // A handle that was never given a process makes Wait fail.
    EXPECT_FALSE(unused.Wait(10));
}

TEST_F(ProcessTest, OpenCommandPassesParametersWithoutQuotes) {
    std::string line = "\"" + script + "\" /s \"a b\"";
    // The record is read straight after the call, so with these flags the child must have finished
    // when OpenCommand returns. Having lost its quotes, "a b" arrives as two arguments.
    EXPECT_TRUE(OpenCommand(String(Wide(line).c_str()), true, true));
    EXPECT_EQ(Lines(root + "/args.txt"), (std::vector<std::string>{"/s", "a", "b"}));
}

TEST_F(ProcessTest, DocumentsAndAddressesGoToTheDefaultApplication) {
    FakeTool("xdg-open");
    std::string document = root + "/read me.txt";
    std::ofstream(document) << "text";
    EXPECT_TRUE(OpenFile(String(Wide(document).c_str()), u"", true, true));
    EXPECT_EQ(Lines(root + "/xdg-open.txt"), (std::vector<std::string>{bin + "/xdg-open", document}));
    // The whole address is quoted, so its blank does not split it and the tool receives one
    // argument.
    EXPECT_TRUE(OpenCommand(u"\"http://example.com/a b?x=1\"", true, false));
    EXPECT_EQ(Lines(root + "/xdg-open.txt"), (std::vector<std::string>{bin + "/xdg-open", "http://example.com/a b?x=1"}));
}

TEST_F(ProcessTest, RunElevatedGoesThroughPkexec) {
    FakeTool("pkexec");
    EXPECT_TRUE(RunElevated(String(Wide(script).c_str()), u"/regserver \"x y\"", false));
    // The shell creates the file before printf fills it, so the wait is for all four lines and not
    // just for the file: the tool's path, the script and two arguments.
    EXPECT_TRUE(TivorTest::WaitFor([&] { return Lines(root + "/pkexec.txt").size() == 4; }));
    EXPECT_EQ(Lines(root + "/pkexec.txt"), (std::vector<std::string>{bin + "/pkexec", script, "/regserver", "x y"}));
}

TEST_F(ProcessTest, RunAtLogonWritesAQuotedAutostartEntry) {
    ASSERT_TRUE(SetRunAtLogon(u"/opt/My Game/launcher", u"TivorGame"));
    std::string entry = Slurp(root + "/config/autostart/TivorGame.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/My Game/launcher\"\n"), std::string::npos) << entry;

    // Characters the Exec key treats specially are escaped; the entry name cannot leave the folder.
    ASSERT_TRUE(SetRunAtLogon(u"/opt/a$b\"c%d\\e", u"../evil"));
    EXPECT_TRUE(RunAtLogonFile(u"../evil").StartsWith(String(Wide(root + "/config/autostart/").c_str())));
    entry = Slurp(Narrow(RunAtLogonFile(u"../evil")));
    // Two layers of escaping meet here. Quoting for Exec puts a backslash before '$', '"' and '\'
    // and doubles '%'; the key file's own string rule then doubles each backslash. So '$' is
    // stored with two backslashes before it, and a single backslash is stored as four.
    EXPECT_NE(entry.find("\nExec=\"/opt/a\\\\$b\\\\\"c%%d\\\\\\\\e\"\n"), std::string::npos) << entry;
    EXPECT_FALSE(SetRunAtLogon(u"", u"x"));
}

} // namespace
