// Runs the operator tool ($TIVOR_TOOL) as a separate process.
#include "Common/Compression.h"
#include "Common/Digest.h"
#include "Platform/FileContent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A missing file reads as an empty text, so a test that cares about existence also checks the exit
// status or Entries.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The captured streams lie in mFolder, beside the work folder in which the tool runs. Entries
// therefore lists just the files that the test or the tool put there.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tool = std::getenv("TIVOR_TOOL");
        // Skipping leaves SetUp before a folder exists, and the test body is not run. TearDown
        // still is, which is why it checks for an empty mFolder.
        if (tool == nullptr || !fs::exists(tool))
            GTEST_SKIP() << "TIVOR_TOOL is not set";
        mTool = tool;
        // mkdtemp fills in the X characters in place, so the text must be writable and is taken as
        // the folder's name afterwards.
        std::string pattern = (fs::temp_directory_path() / "tivor-tool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mFolder = pattern;
        mWork = mFolder / "work";
        fs::create_directory(mWork);
    }
    void TearDown() override {
        if (!mFolder.empty())
            fs::remove_all(mFolder);
    }

    // Runs the tool without a shell, so arguments arrive exactly as given, including empty ones or
    // ones with spaces. The streams go to files rather than pipes, so large output cannot block
    // the child while the parent waits.
    Outcome Tool(const std::vector<std::string>& arguments) {
        Outcome run;
        fs::path out = mFolder / "stdout", err = mFolder / "stderr";
        pid_t child = ::fork();
        // The child opens both files, emptying what an earlier run left, and moves into the work
        // folder. A tool path relative to the starting folder would fail after that. execv returns
        // only on failure; _exit(127) then ends the child without flushing test output buffers
        // copied from the parent.
        if (child == 0) {
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::chdir(mWork.c_str());
            std::vector<char*> argv;
            // execv takes pointers to non-const characters for historical reasons but does not
            // change the strings, so the casts do no harm.
            argv.push_back(const_cast<char*>(mTool.c_str()));
            for (auto& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(mTool.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A tool ended by a signal reports 128 plus its number, as shells do. A segmentation
        // fault, signal 11, gives 139 and cannot be taken for the tool's own 0, 1 or 2.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    // The unnamed stream is closed at the end of its statement, so the bytes are in the file
    // before the tool is started.
    fs::path Write(const std::string& name, const std::string& bytes) {
        fs::path path = mWork / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Directories are listed in no particular order, so the names are sorted to be comparable with
    // a fixed list.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(mWork))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Turns each byte into one 16-bit unit without decoding UTF-8, so it is right for plain ASCII
    // paths.
    static String Path(const fs::path& path) {
        std::u16string wide;
        for (char c : path.string())
            wide.push_back(char16_t(_byte(c)));
        return String(wide.c_str());
    }
    // Cuts each unit down to one byte, which loses nothing for the hexadecimal digits it is used
    // on.
    static std::string Ascii(const String& text) {
        std::string out;
        for (_dword i = 0; i < text.Length(); ++i)
            out.push_back(char(text[i]));
        return out;
    }

    std::string mTool;
    fs::path mFolder, mWork;
};

// The fixed seed gives the same text each time. Its lines differ in a number of up to three
// digits, so it compresses well, as the size check in the round trip needs. The last line is cut
// to reach exactly the count.
std::string Sample(size_t count) {
    std::mt19937 random(11);
    std::string text;
    while (text.size() < count)
        text += "line " + std::to_string(random() % 1000) + " of the sample\n";
    text.resize(count);
    return text;
}

} // namespace

TEST_F(ToolTest, DigestPrintsOneLinePerFile) {
    fs::path abc = Write("abc", "abc");
    fs::path empty = Write("empty", "");
    // The first two digests are fixed texts. This one is computed by calling the engine's
    // FileDigest on the same file, so it checks that tool and library agree on a larger input.
    fs::path big = Write("big", Sample(200000));
    Outcome run = Tool({"digest", "abc", "empty", "big"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected = "727fe1287d3f96d6b04fd23c98500190  abc\n"
                           "7e42f8ec980980e904b2008fd98c1dd4  empty\n" +
                           Ascii(DigestText(FileDigest(Path(big)))) + "  big\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
}

TEST_F(ToolTest, Md5PrintsTheStandardText) {
    Write("abc", "abc");
    // 64 bytes fill one MD5 block exactly, so the padding needs a second block; "abc" fits into
    // one block together with its padding.
    Write("block", std::string(64, 'x'));
    Outcome run = Tool({"md5", "abc", "block"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "900150983cd24fb0d6963f7d28e17f72  abc\n"
                       "c1bb4f81d892b2d57947682aeb252456  block\n");
}

TEST_F(ToolTest, UnreadableFilesAreReportedAndTheRestPrinted) {
    Write("abc", "abc");
    // On Linux a folder can be opened for reading and fails at the first read, so this takes
    // another way to the error than the missing file. The good file stands between the two, to
    // show that a failure stops neither what follows nor the report at the end.
    fs::create_directory(mWork / "folder");
    Outcome run = Tool({"digest", "missing", "abc", "folder"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "727fe1287d3f96d6b04fd23c98500190  abc\n");
    EXPECT_NE(run.err.find("cannot read 'missing'"), std::string::npos);
    EXPECT_NE(run.err.find("cannot read 'folder'"), std::string::npos);
}

TEST_F(ToolTest, HelpAndBadArguments) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* inOut;  // expected in stdout (status 0) or stderr
    } cases[] = {
        {{"--help"}, 0, "compress"},
        {{"help", "digest"}, 0, "usage: tivor-tool digest FILE..."},
        {{"digest", "--help"}, 0, "usage: tivor-tool digest FILE..."},
        {{"md5", "--help"}, 0, "usage: tivor-tool md5"},
        {{"compress", "--help"}, 0, "--method zlib|lzma"},
        {{"decompress", "--help"}, 0, "usage: tivor-tool decompress IN OUT"},
        {{}, 2, "usage: tivor-tool COMMAND"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"digest"}, 2, "no file given"},
        {{"digest", "--bogus", "x"}, 2, "unknown option '--bogus'"},
        {{"compress", "only-in"}, 2, "IN and OUT are needed"},
        {{"compress", "a", "b", "c"}, 2, "too many arguments"},
        {{"compress", "--method", "bzip2", "a", "b"}, 2, "unknown method 'bzip2'"},
        {{"compress", "a", "b", "--method"}, 2, "--method needs a value"},
        {{"decompress", "--method", "zlib", "a", "b"}, 2, "unknown option '--method'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (auto& a : c.arguments)
            line += a + " ";
        SCOPED_TRACE(line);
        Outcome run = Tool(c.arguments);
        EXPECT_EQ(run.status, c.status);
        // Help that was asked for goes to standard output, complaints about the command line to
        // standard error.
        const std::string& where = c.status == 0 ? run.out : run.err;
        EXPECT_NE(where.find(c.inOut), std::string::npos) << where;
    }
    // The wrong command lines must be turned down before an output is created.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ToolTest, CompressAndDecompressRoundTrip) {
    std::string sample = Sample(300000);
    Write("in", sample);
    // Without an option the method is lzma. The value of --method may follow as its own argument
    // or after an equals sign.
    struct Case {
        std::vector<std::string> options;
        bool lzma;
    } cases[] = {{{}, true}, {{"--method", "lzma"}, true}, {{"--method", "zlib"}, false}, {{"--method=zlib"}, false}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"compress"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("in");
        arguments.push_back("in.z");
        Outcome run = Tool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string packed = ReadText(mWork / "in.z");
        ASSERT_TRUE(IsCompressed(packed.data(), _dword(packed.size())));
        // Byte 15 of the packed file tells the methods apart: zero for lzma, another value for
        // zlib.
        EXPECT_EQ(packed[15] == 0, c.lzma);
        EXPECT_LT(packed.size(), sample.size());
        run = Tool({"decompress", "in.z", "out"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadText(mWork / "out") == sample);
        // From the second round on, in.z and out already exist and are overwritten; no further
        // file may appear beside them.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in", "in.z", "out"}));
    }
}

TEST_F(ToolTest, FailuresLeaveNoOutputBehind) {
    std::string sample = Sample(100000);
    Write("in", sample);
    ASSERT_EQ(Tool({"compress", "in", "in.z"}).status, 0);
    std::string packed = ReadText(mWork / "in.z");
    // The first half keeps the beginning of the file, so it is still recognised as compressed and
    // fails during unpacking. That is reported as damage, unlike the plain text "in" below, which
    // is refused as being in another format.
    Write("broken.z", packed.substr(0, packed.size() / 2));
    Write("keep", "previous content");

    Outcome run = Tool({"decompress", "broken.z", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("damaged"), std::string::npos);
    // The same failure with an existing output: its old content must survive, so the tool may not
    // empty the file before unpacking has succeeded.
    run = Tool({"decompress", "broken.z", "keep"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadText(mWork / "keep"), "previous content");
    run = Tool({"decompress", "in", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not in the engine's compressed format"), std::string::npos);
    run = Tool({"compress", "missing", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read 'missing'"), std::string::npos);
    run = Tool({"compress", "in", "in/out"}); // a file stands where the folder should be
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"broken.z", "in", "in.z", "keep"}));
}

TEST_F(ToolTest, AlreadyCompressedInputIsCopiedUnchanged) {
    Write("in", Sample(5000));
    ASSERT_EQ(Tool({"compress", "in", "once"}).status, 0);
    Outcome run = Tool({"compress", "once", "twice"});
    EXPECT_EQ(run.status, 0);
    // The remark goes to standard error while the status stays 0. Packing a second time would
    // leave a file that needs two decompressions.
    EXPECT_NE(run.err.find("already compressed"), std::string::npos);
    EXPECT_EQ(ReadText(mWork / "once"), ReadText(mWork / "twice"));
}
