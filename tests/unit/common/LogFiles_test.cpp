/*
 * Opens real log files in a temporary folder and reads them back as bytes to check their names,
 * encoding and lifetime. OpenLogFiles creates a trace and an error file and installs FileSink on
 * both channels, after which LogTrace and LogError write into them. Sinks and the working folder
 * belong to the whole process, so the fixture saves them before a test and restores them
 * afterwards.
 */
#include "Platform/File.h"
#include "Platform/LogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>

using namespace Tivor;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the carriage returns and zero bytes as they are. A file that can't be opened
// reads as empty.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// UTF-16LE bytes of an ASCII text.
std::string Utf16Bytes(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Matches exactly 20 characters: 10 for the date, a dash, 8 for the time and a closing space. In
// UTF-16 that is 40 bytes.
const std::regex cPrefixPattern(R"(^\d{4}/\d{2}/\d{2}-\d{2}:\d{2}:\d{2} $)");

// Does nothing; its address serves as a recognisable sink when a test asks which one is installed.
void RecordingSink(const char16_t*, void*, _dword) {}

// Each test works in a folder of its own and leaves the channels as it found them.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetLogSinks(&mTrace, &mTraceContext, &mError, &mErrorContext);
        SetLoggingEnabled(true);
        mOldFolder = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "tivor-log-XXXXXX").string();
        // Fills in the X characters inside the string itself, so pattern holds the real folder
        // name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mFolder = pattern;
        fs::current_path(mFolder);
        // Log names start with the name of the running executable, so the expected paths are
        // derived from it at run time.
        mBase = fs::read_symlink("/proc/self/exe").filename().string();
    }
    void TearDown() override {
        SetLogSinks(mTrace, mTraceContext, mError, mErrorContext);
        // Leaves the temporary folder before it is deleted, so the process does not stay in a
        // folder that no longer exists.
        fs::current_path(mOldFolder);
        fs::remove_all(mFolder);
    }
    // With base "t", the suffix "mc1234" gives "t-mc1234-[Trace].log", while an empty suffix gives
    // "t-[Trace].log" with one dash instead of two.
    fs::path LogPath(const std::string& suffix, bool error) const {
        return mFolder / (mBase + "-" + suffix + (suffix.empty() ? "" : "-") + (error ? "[Error].log" : "[Trace].log"));
    }
    // Looks through the process's open descriptors, which Linux shows as links to their files. A
    // link that can't be read yields an empty path and is passed over without an exception.
    static bool ProcessHasOpen(const fs::path& file) {
        for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error) == file)
                return true;
        }
        return false;
    }
    LogSink mTrace, mError;
    void *mTraceContext, *mErrorContext;
    fs::path mOldFolder, mFolder;
    std::string mBase;
};

} // namespace

TEST_F(LogFileTest, FileSinkWritesUtf16ToAnOpenFileOnly) {
    File file;
    ASSERT_TRUE(file.Create((mFolder / "sink.log").u16string().c_str()));
    // The last argument says whether a line end follows. "ab" with 0 and "cd" with 1 form one
    // line, and a null text with 1 adds only a line end, hence the two CR LF pairs.
    FileSink(u"ab", &file, 0);
    FileSink(u"cd", &file, 1);
    FileSink(nullptr, &file, 1);
    EXPECT_EQ(ReadBytes(mFolder / "sink.log"), Utf16Bytes("abcd\r\n\r\n"));
    file.Close();
    FileSink(u"late", &file, 1);
    FileSink(u"none", nullptr, 1);
    EXPECT_EQ(ReadBytes(mFolder / "sink.log"), Utf16Bytes("abcd\r\n\r\n")) << "a closed file takes nothing";
}

TEST_F(LogFileTest, FilesStartWithByteOrderMarkAndHoldUtf16Lines) {
    ASSERT_TRUE(OpenLogFiles(u"mc1234"));
    EXPECT_FALSE(SinksShared());
    LogTrace(u"[MC] trace %d", 1);
    LogError(u"[MC] error");
    std::string trace = ReadBytes(LogPath("mc1234", false));
    std::string error = ReadBytes(LogPath("mc1234", true));
    // The byte order mark takes 2 bytes and the time prefix 40, so the message itself starts at
    // offset 42.
    ASSERT_GE(trace.size(), 2u + 40u);
    EXPECT_EQ(trace.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(error.substr(0, 2), "\xFF\xFE");
    std::string prefix = trace.substr(2, 40);
    std::string narrow;
    // Takes the low byte of each little-endian unit. A unit with a non-zero high byte becomes '?',
    // which the pattern then rejects.
    for (size_t i = 0; i < prefix.size(); i += 2)
        narrow.push_back(prefix[i + 1] == 0 ? prefix[i] : '?');
    EXPECT_TRUE(std::regex_match(narrow, cPrefixPattern)) << narrow;
    EXPECT_EQ(trace.substr(42), Utf16Bytes("[MC] trace 1\r\n"));
    EXPECT_EQ(error.substr(42), Utf16Bytes("[MC] error\r\n"));
}

TEST_F(LogFileTest, EmptySuffixGivesOneDash) {
    ASSERT_TRUE(OpenLogFiles(u""));
    EXPECT_TRUE(fs::exists(LogPath("", false)));
    EXPECT_TRUE(fs::exists(LogPath("", true)));
    EXPECT_TRUE(fs::exists(mFolder / (mBase + "-[Trace].log")));
}

TEST_F(LogFileTest, OpeningTwiceClosesTheFirstPair) {
    ASSERT_TRUE(OpenLogFiles(u"one"));
    LogTrace(u"first");
    EXPECT_TRUE(ProcessHasOpen(LogPath("one", false)));
    ASSERT_TRUE(OpenLogFiles(u"two"));
    EXPECT_FALSE(ProcessHasOpen(LogPath("one", false)));
    EXPECT_FALSE(ProcessHasOpen(LogPath("one", true)));
    EXPECT_TRUE(ProcessHasOpen(LogPath("two", true)));
    // Taken after the switch to the second pair, so a later change in size could only come from a
    // line sent to the old file.
    auto sizeBefore = fs::file_size(LogPath("one", false));
    LogTrace(u"second");
    EXPECT_EQ(fs::file_size(LogPath("one", false)), sizeBefore);
    EXPECT_GT(fs::file_size(LogPath("two", false)), 2u);
}

TEST_F(LogFileTest, ExistingReadOnlyLogIsEmptied) {
    fs::path trace = LogPath("ro", false);
    { std::ofstream(trace) << "old content that must go"; }
    fs::permissions(trace, fs::perms::owner_read);
    ASSERT_TRUE(OpenLogFiles(u"ro"));
    // Nothing but the byte order mark may remain, so neither the old content nor the read-only
    // mode survives as an obstacle.
    EXPECT_EQ(ReadBytes(trace), "\xFF\xFE");
}

// The two files are handled independently. The trace file can't be created, so the call returns
// false and the trace channel keeps its sink and context, yet the error channel has already moved
// to its new file.
TEST_F(LogFileTest, FailedCreationKeepsThePreviousSink) {
    int a = 0, b = 0;
    SetLogSinks(RecordingSink, &a, RecordingSink, &b);
    fs::create_directory(LogPath("blocked", false)); // a folder where the trace file should go
    EXPECT_FALSE(OpenLogFiles(u"blocked"));
    LogSink trace, error;
    void *traceContext, *errorContext;
    GetLogSinks(&trace, &traceContext, &error, &errorContext);
    EXPECT_EQ(trace, &RecordingSink);
    EXPECT_EQ(traceContext, &a);
    EXPECT_EQ(error, &FileSink); // the error file could be created
}
