// The operator tool as its user meets it: progress lines only on a terminal (run under a
// pseudo-terminal with util-linux's script), help for every command, engine log lines only with
// --verbose, and packing a folder into an archive.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A status of -1 means that there is no exit code: the shell did not start or was ended by a
// signal.
struct Outcome {
    int status = -1;
    std::string out; // standard output (and, under a terminal, standard error too)
    std::string err;
};

// A file that cannot be opened reads as an empty text, without an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Inside single quotes the shell has no escape, so a quote in the text closes the quoting, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class ToolTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tool = std::getenv("TIVOR_TOOL");
        // An unset variable fails the test here instead of skipping it.
        ASSERT_NE(tool, nullptr) << "TIVOR_TOOL";
        mTool = tool;
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/tivor-tool-terminal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    // Runs even when SetUp failed. The error code form does not throw, so a folder that is already
    // gone does no harm.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(mDir, ignored);
    }

    // Changing into the test's folder lets the cases use short relative names, which then appear
    // unchanged in the tool's messages. A tool path that is relative to the starting folder would
    // no longer be found after the cd. The arguments are not quoted, so the shell splits them at
    // spaces.
    std::string Command(const std::string& arguments) const {
        return "cd " + Quoted(mDir.string()) + " && " + Quoted(mTool) + " " + arguments;
    }
    // Standard output and standard error apart, neither a terminal.
    Outcome Plain(const std::string& arguments) const {
        // popen delivers standard output alone, so standard error takes a detour through a file.
        // It is read after Capture has waited for the command, and removed so that it does not
        // turn up when a test lists the folder.
        fs::path err = mDir / ".stderr";
        Outcome run = Capture(Command(arguments) + " 2>" + Quoted(err.string()) + " </dev/null");
        run.err = ReadText(err);
        fs::remove(err);
        return run;
    }
    // Under a pseudo-terminal: both streams arrive mixed in the output.
    Outcome Terminal(const std::string& arguments) const {
        // Command already contains quotes, and Quoted protects them a second time because script
        // passes the text to another shell. The option -e hands on the tool's exit code; the
        // typescript file goes to /dev/null.
        return Capture("script -qec " + Quoted(Command(arguments)) + " /dev/null </dev/null");
    }
    static Outcome Capture(const std::string& shell) {
        Outcome run;
        FILE* pipe = ::popen(shell.c_str(), "r");
        if (pipe == nullptr)
            return run;
        char buffer[4096];
        // Reads to the end before pclose waits, so the command cannot hang on a full pipe.
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.out.append(buffer, got);
        int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
    // The generator's sequence is laid down by the C++ standard, so a seed gives the same file in
    // each run. Random bytes hardly compress, which keeps packed files about as large as their
    // source.
    void Write(const std::string& name, size_t size, unsigned seed) const {
        fs::create_directories((mDir / name).parent_path());
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = char(random());
        std::ofstream(mDir / name, std::ios::binary) << bytes;
    }
    bool HaveScript() const { return std::system("command -v script >/dev/null 2>&1") == 0; }

    std::string mTool;
    fs::path mDir;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(ToolTerminal, LongOperationsShowProgressOnATerminalOnly) {
    // Without a pseudo-terminal the progress half cannot be tested, so the test is skipped, not
    // failed.
    if (!HaveScript())
        GTEST_SKIP() << "util-linux script is not installed";
    // 3 << 20 is 3145728 bytes, shown as 3.0 MiB. Packing the folder adds the 100 bytes of
    // small.txt, and 3145828 bytes still round to 3.0 MiB.
    Write("data/big.bin", 3 << 20, 1);
    Write("data/sub/small.txt", 100, 2);
    // The order matters: one.tod is made before it is extracted, verified and merged, and two.tod
    // before it becomes the merge target. Verify counts the 4096 records of a default table and
    // merge the two entries. An empty progress text means that none is asked for.
    struct Case {
        std::string arguments, progress;
    } cases[] = {
        {"digest data/big.bin", "digest data/big.bin: 100% (3.0 MiB of 3.0 MiB)"},
        {"md5 data/big.bin", "md5 data/big.bin: 100%"},
        {"archive create one.tod --from data", "pack data: 100% (3.0 MiB of 3.0 MiB)"},
        {"archive extract one.tod big.bin out.bin", "extract big.bin: 100% (3.0 MiB of 3.0 MiB)"},
        {"archive verify one.tod", "verify one.tod: 100% (4096 of 4096)"},
        {"archive create two.tod", ""},
        {"archive merge one.tod two.tod", "merge one.tod: 100% (2 of 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome shown = Terminal(c.arguments);
        EXPECT_EQ(shown.status, 0) << shown.out;
        if (!c.progress.empty()) {
            EXPECT_TRUE(Has(shown.out, c.progress)) << shown.out;
            // The line is erased before the result is printed.
            EXPECT_TRUE(Has(shown.out, "\r\033[K")) << shown.out;
        }
        // The same work without a terminal says nothing on standard error.
        std::string again = c.arguments;
        // Removes an archive that the command is about to create, so that the second run starts as
        // the first did. "archive create one.tod --from data" matches "create one.tod"; the
        // extract matches nothing and writes over its existing out.bin.
        for (const char* name : {"one.tod", "two.tod", "out.bin"})
            if (Has(again, std::string("create ") + name))
                fs::remove(mDir / name);
        Outcome quiet = Plain(again);
        EXPECT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
        EXPECT_FALSE(Has(quiet.out, "%")) << quiet.out;
    }
    EXPECT_EQ(ReadText(mDir / "out.bin"), ReadText(mDir / "data/big.bin"));
}

TEST_F(ToolTerminal, EveryCommandHasHelpAndTheReadmeListsThemAll) {
    Outcome overview = Plain("--help");
    ASSERT_EQ(overview.status, 0);
    std::vector<std::string> commands;
    size_t at = overview.out.find("Commands:\n");
    ASSERT_NE(at, std::string::npos) << overview.out;
    // 10 is the length of "Commands:\n", so the list begins on the line after the heading.
    std::string list = overview.out.substr(at + 10);
    // Takes the first word of each line that is not blank. Whatever follows the heading counts as
    // a command, so the list has to be the last part of the help. When no newline or space is
    // found, the huge count is cut to the rest of the text by substr.
    for (size_t line = 0; line < list.size();) {
        size_t end = list.find('\n', line);
        std::string text = list.substr(line, end - line);
        size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos)
            commands.push_back(text.substr(first, text.find(' ', first) - first));
        line = end == std::string::npos ? list.size() : end + 1;
    }
    // Guards the loop below, which would pass without checking anything if the list were parsed as
    // empty.
    EXPECT_GE(commands.size(), 9u) << overview.out;
    const char* docs = std::getenv("TIVOR_DOCS");
    std::string readme = docs != nullptr ? ReadText(fs::path(docs).parent_path() / "README.md") : std::string();
    ASSERT_FALSE(readme.empty()) << "README.md beside TIVOR_DOCS";
    // If the heading is missing, find returns npos and substr throws, which fails the test.
    std::string section = readme.substr(readme.find("## Operator tool"));
    // Starts past the "## " of the section's own heading and cuts at the next one. For the last
    // section nothing is found and the whole rest stays.
    section = section.substr(0, section.find("\n## ", 3));
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        Outcome help = Plain(command + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(Has(help.out, "usage: tivor-tool " + command)) << help.out;
        EXPECT_TRUE(Has(section, "tivor-tool " + command)) << "the README's tool section lacks " << command;
    }
}

TEST_F(ToolTerminal, EngineLogLinesOnlyWithVerboseAndTheErrorSaysWhatFailed) {
    // The length 8 is needed because the text contains zero bytes, at which a plain literal would
    // end. Read as little-endian numbers, the first four bytes give 0x485350 and the next four
    // 0x2, the two values in the engine's line below.
    std::ofstream(mDir / "junk.tod", std::ios::binary) << std::string("PSH\0\2\0\0\0", 8) << std::string(200, 'x');
    Outcome plain = Plain("archive info junk.tod");
    EXPECT_EQ(plain.status, 1);
    // In plain words; the engine's own line only with --verbose.
    EXPECT_EQ(plain.err, "tivor-tool: archive: 'junk.tod' is not a readable hash archive (the file is not a hash archive)\n");
    // The option must work before the command, after its arguments and in its short form.
    for (const char* arguments : {"--verbose archive info junk.tod", "archive info junk.tod --verbose", "-v archive info junk.tod"}) {
        Outcome verbose = Plain(arguments);
        EXPECT_EQ(verbose.status, 1) << arguments;
        EXPECT_TRUE(Has(verbose.err, "[RM] Magic error: junk.tod 0x485350 0x2")) << arguments << "\n" << verbose.err;
    }
    // A damaged compressed file: the one line carries the engine's reason.
    Write("plain.bin", 100000, 6);
    ASSERT_EQ(Plain("compress plain.bin packed.bin").status, 0);
    {
        // Opening for both input and output keeps the existing content; a plain output stream
        // would empty the file. The 100000 random bytes hardly shrink, so offset 30000 lies inside
        // the packed file.
        std::fstream packed(mDir / "packed.bin", std::ios::in | std::ios::out | std::ios::binary);
        for (std::streamoff at : {40, 30000}) {
            packed.seekp(at);
            packed.put(char(0xA5));
        }
    }
    Outcome damaged = Plain("decompress packed.bin out.bin");
    EXPECT_EQ(damaged.status, 1);
    // rfind with position 0 looks at the beginning only, so 0 means that the text starts this way.
    // The reason in the brackets is left open.
    EXPECT_EQ(damaged.err.rfind("tivor-tool: decompress: 'packed.bin' is damaged or could not be written out (", 0),
              0u)
        << damaged.err;
    EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1) << damaged.err;
    EXPECT_FALSE(fs::exists(mDir / "out.bin"));

    // A successful merge is quiet apart from its result.
    Write("data/a.bin", 10, 3);
    ASSERT_EQ(Plain("archive create a.tod --from data").status, 0);
    ASSERT_EQ(Plain("archive create b.tod").status, 0);
    Outcome merged = Plain("archive merge a.tod b.tod");
    EXPECT_EQ(merged.status, 0);
    EXPECT_EQ(merged.err, "");
    EXPECT_EQ(merged.out, "merged 1 entries into b.tod\n");
}

TEST_F(ToolTerminal, PackingAFolderNamesEntriesByPathAndFailsWithoutLeavingAnArchive) {
    Write("game/Maps/One.MAP", 5000, 4);
    Write("game/readme.txt", 40, 5);
    Outcome created = Plain("archive create game.tod --from game --compress");
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out, "created game.tod with 4096 item records and 2 entries\n");
    Outcome listed = Plain("archive list game.tod");
    // Entry names are stored in lower case with backslashes: Maps/One.MAP becomes maps\one.map.
    // The extract below shows that a forward slash is accepted when asking for it.
    EXPECT_TRUE(Has(listed.out, " c 00000000 00000000 00000000 00000000 maps\\one.map")) << listed.out;
    EXPECT_TRUE(Has(listed.out, " readme.txt")) << listed.out;
    ASSERT_EQ(Plain("archive extract game.tod maps/one.map one.map").status, 0);
    EXPECT_EQ(ReadText(mDir / "one.map"), ReadText(mDir / "game/Maps/One.MAP"));

    // Status 2 is for a command line that makes no sense, status 1 for a sensible one that cannot
    // be carried out. In the last case the 2 files are held against the 1 record asked for, not
    // against the 64 to which a plain create would raise it.
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"archive create x.tod --from nowhere", 1, "'nowhere' is not a folder"},
        {"archive create x.tod --from game --items 64 --compress --bogus", 2, "unknown option '--bogus'"},
        {"archive create x.tod --compress", 2, "'--compress' needs '--from FOLDER'"},
        {"archive create x.tod --from", 2, "'--from' needs a folder here"},
        {"archive create x.tod --from game --items 1", 1, "2 files do not fit into 1 item records"},
    };
    for (const Case& c : cases) {
        Outcome run = Plain(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_TRUE(Has(run.err, c.message)) << c.arguments << "\n" << run.err;
    }
    // An unreadable file stops the pack; nothing named x.tod (nor a temporary) stays.
    if (::geteuid() != 0) {
        fs::permissions(mDir / "game/readme.txt", fs::perms::none);
        Outcome denied = Plain("archive create x.tod --from game");
        EXPECT_EQ(denied.status, 1);
        EXPECT_TRUE(Has(denied.err, "cannot read")) << denied.err;
    }
    // Compares the beginning of each name, so a temporary file that starts with x.tod is caught as
    // well as the archive itself.
    for (auto& entry : fs::directory_iterator(mDir))
        EXPECT_EQ(entry.path().filename().string().rfind("x.tod", 0), std::string::npos) << entry.path();
}
