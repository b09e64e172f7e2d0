// The operator's handbook, followed as written: its tivor-tool commands for publishing a signed
// update, a signed game module and for the game's archives run in the order it gives, and the
// stand-in operator serves what they published, so the handbook cannot drift from the tool or the
// operator.
#include "unit/browser/OperatorProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace TivorTest;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Shell {
    int status = -1;
    std::string out;
};

Shell RunIn(const std::string& command, const fs::path& folder, const fs::path& toolFolder) {
    std::string line = "cd '" + folder.string() + "' && PATH='" + toolFolder.string() + "':\"$PATH\" bash -o pipefail -c '" +
                       command + "' 2>&1";
    Shell result;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, got);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The handbook's text from a heading up to the next heading of the same level.
std::string Section(const std::string& text, const std::string& heading) {
    size_t at = text.find("\n## " + heading + "\n");
    if (at == std::string::npos)
        return std::string();
    size_t end = text.find("\n## ", at + 1);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Inline code spans that start with "tivor-tool ", in the order written.
std::vector<std::string> InlineCommands(const std::string& section) {
    std::vector<std::string> commands;
    for (size_t at = 0; (at = section.find("`tivor-tool ", at)) != std::string::npos;) {
        size_t end = section.find('`', at + 1);
        std::string span = section.substr(at + 1, end - at - 1);
        // A span broken over lines in the text is one command.
        for (size_t nl; (nl = span.find('\n')) != std::string::npos;) {
            size_t next = span.find_first_not_of(' ', nl + 1);
            span.replace(nl, next - nl, " ");
        }
        commands.push_back(span);
        at = end + 1;
    }
    return commands;
}

// The lines of a fenced block that start with "tivor-tool ", without comments and without the
// optional parts written in brackets.
std::vector<std::string> BlockCommands(const std::string& section) {
    std::vector<std::string> commands;
    size_t open = section.find("```sh\n");
    if (open == std::string::npos)
        return commands;
    size_t close = section.find("```", open + 6);
    std::string block = section.substr(open + 6, close - open - 6);
    for (size_t at = 0, end; (end = block.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = block.substr(at, end - at);
        line = line.substr(0, line.find('#'));
        for (size_t bracket; (bracket = line.find(" [")) != std::string::npos;)
            line.erase(bracket, line.find(']', bracket) - bracket + 1);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (line.rfind("tivor-tool ", 0) == 0)
            commands.push_back(line);
    }
    return commands;
}

class Handbook : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tool = std::getenv("TIVOR_TOOL");
        const char* docs = std::getenv("TIVOR_DOCS");
        if (tool == nullptr || docs == nullptr || std::getenv("TIVOR_DEMO_OPERATOR") == nullptr)
            GTEST_SKIP() << "TIVOR_TOOL, TIVOR_DOCS and TIVOR_DEMO_OPERATOR are not set";
        mToolFolder = fs::path(tool).parent_path();
        mText = ReadText(fs::path(docs) / "operators.md");
        ASSERT_FALSE(mText.empty());
        char pattern[] = "/tmp/tivor-handbook-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!mFolder.empty())
            fs::remove_all(mFolder, ignored);
    }
    void RunAll(const std::vector<std::string>& commands) {
        for (const std::string& command : commands) {
            Shell done = RunIn(command, mFolder, mToolFolder);
            EXPECT_EQ(done.status, 0) << command << "\n" << done.out;
        }
    }
    fs::path mToolFolder, mFolder;
    std::string mText;
};

} // namespace

TEST_F(Handbook, PublishingASignedUpdateAsWrittenIsWhatTheStandInOperatorServes) {
    std::vector<std::string> commands = InlineCommands(Section(mText, "Publishing an update"));
    // Digest, key pair, signature, check: every step of the section is there.
    std::string all;
    for (const std::string& command : commands)
        all += command + "\n";
    for (const char* step : {"tivor-tool digest ", "tivor-tool keygen ", "tivor-tool sign ", "tivor-tool verify "})
        EXPECT_NE(all.find(step), std::string::npos) << step << " in\n" << all;

    std::string program(300000, '\0');
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = char((i * 7919) >> 3);
    WriteText(mFolder / "files/tivor-launcher", program);
    RunAll(commands);
    ASSERT_EQ(ReadText(mFolder / "files/tivor-launcher.md5").size(), 32u);
    ASSERT_TRUE(fs::exists(mFolder / "files/tivor-launcher.sig"));

    // The stand-in operator, as the handbook starts it, serves the program, its digest text and its
    // signature; the served signature checks against the served program.
    OperatorProcess server({"--files", (mFolder / "files").string()});
    ASSERT_TRUE(server.Running());
    fs::create_directories(mFolder / "fetched");
    for (const char* name : {"tivor-launcher", "tivor-launcher.md5", "tivor-launcher.sig"}) {
        Shell fetched = RunIn(std::string("curl -fsS -o fetched/") + name + " " + server.Url("/files/") + name, mFolder,
                            mToolFolder);
        ASSERT_EQ(fetched.status, 0) << name << "\n" << fetched.out;
    }
    EXPECT_EQ(ReadText(mFolder / "fetched/tivor-launcher.md5"), ReadText(mFolder / "files/tivor-launcher.md5"));
    Shell verified = RunIn("tivor-tool verify --public operator.pub fetched/tivor-launcher", mFolder, mToolFolder);
    EXPECT_EQ(verified.status, 0) << verified.out;
    // A program changed on the server no longer matches its signature.
    WriteText(mFolder / "fetched/tivor-launcher", program + "x");
    EXPECT_NE(RunIn("tivor-tool verify --public operator.pub fetched/tivor-launcher", mFolder, mToolFolder).status, 0);
}

TEST_F(Handbook, TheArchiveCommandsRunAsWritten) {
    std::vector<std::string> commands = BlockCommands(Section(mText, "Game data: packing and merging archives"));
    ASSERT_GE(commands.size(), 7u);
    WriteText(mFolder / "gamedata/maps/one.map", "first map");
    WriteText(mFolder / "gamedata/readme.txt", "data");
    WriteText(mFolder / "one.map", "changed map");
    // The merge's two archives, as a pack and a player's cache would be.
    ASSERT_EQ(RunIn("tivor-tool archive create new.tod --from gamedata && tivor-tool archive create old.tod", mFolder,
                  mToolFolder).status, 0);
    RunAll(commands);
    EXPECT_EQ(ReadText(mFolder / "out.map"), "changed map") << "the entry the handbook adds, extracted";
    Shell merged = RunIn("tivor-tool archive list old.tod", mFolder, mToolFolder);
    EXPECT_NE(merged.out.find("one.map"), std::string::npos) << merged.out;
}

TEST_F(Handbook, PublishingASignedModuleAsWrittenIsWhatTheStandInOperatorServes) {
    std::vector<std::string> commands = BlockCommands(Section(mText, "Publishing the game module"));
    std::string all;
    for (const std::string& command : commands)
        all += command + "\n";
    for (const char* step : {"tivor-tool digest ", "tivor-tool sign ", "tivor-tool verify "})
        EXPECT_NE(all.find(step), std::string::npos) << step << " in\n" << all;

    std::string module(200000, '\0');
    for (size_t i = 0; i < module.size(); ++i)
        module[i] = char((i * 104729) >> 5);
    WriteText(mFolder / "files/tivor3d.lod", module);
    // The operator's key pair, made as the update section says.
    for (const std::string& command : InlineCommands(Section(mText, "Publishing an update")))
        if (command.rfind("tivor-tool keygen ", 0) == 0)
            RunAll({command});
    ASSERT_TRUE(fs::exists(mFolder / "operator.key"));
    RunAll(commands);
    ASSERT_TRUE(fs::exists(mFolder / "files/tivor3d.lod.sig"));

    // The module and its signature as the stand-in operator serves them: the signature holds for
    // the served module and fails for a changed one.
    OperatorProcess server({"--files", (mFolder / "files").string()});
    ASSERT_TRUE(server.Running());
    fs::create_directories(mFolder / "fetched");
    for (const char* name : {"tivor3d.lod", "tivor3d.lod.sig"}) {
        Shell fetched = RunIn(std::string("curl -fsS -o fetched/") + name + " " + server.Url("/files/") + name, mFolder,
                              mToolFolder);
        ASSERT_EQ(fetched.status, 0) << name << "\n" << fetched.out;
    }
    EXPECT_EQ(RunIn("tivor-tool verify --public operator.pub fetched/tivor3d.lod", mFolder, mToolFolder).status, 0);
    WriteText(mFolder / "fetched/tivor3d.lod", module + "x");
    EXPECT_NE(RunIn("tivor-tool verify --public operator.pub fetched/tivor3d.lod", mFolder, mToolFolder).status, 0);
}
