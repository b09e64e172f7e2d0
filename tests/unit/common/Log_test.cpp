/*
 * Checks the logging channels and the assertion reports built on them. A message reaches a sink as
 * two calls, first the time prefix and then the formatted text, and RecordingSink stores both so
 * that tests can inspect them by index. Sinks, the enabled flag, the assert handler and the debug
 * break are process-wide. LogTest restores the sinks and enables logging again after each test,
 * while handlers are put back by the tests or by the AssertCapture helper. Assertions that end the
 * process run in child processes.
 */
#include "Common/Log.h"
#include "Platform/Debugger.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

using namespace Tivor;

namespace {

// Owns a copy of the text, so it can be examined after the sink call has returned. The context is
// kept as a bare address and serves to tell the channels apart.
struct SinkCall {
    std::u16string text;
    void* context;
    _dword lineEnd;
};

std::vector<SinkCall>& Calls() {
    static std::vector<SinkCall> calls;
    return calls;
}

void RecordingSink(const char16_t* text, void* context, _dword lineEnd) {
    Calls().push_back({text, context, lineEnd});
}

void OtherSink(const char16_t*, void*, _dword) {}

// Makes UTF-16 text usable for std::regex and for failure messages; units outside ASCII become
// '?'.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// Covers 20 characters, which is why the output tests below split captured text at position 20.
const std::regex cPrefixPattern(R"(^\d{4}/\d{2}/\d{2}-\d{2}:\d{2}:\d{2} $)");

// Every test leaves the process-wide channels as it found them.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetLogSinks(&mTrace, &mTraceContext, &mError, &mErrorContext);
        SetLoggingEnabled(true);
        // The recorded calls outlive a single test, so they are emptied here to keep indexes and
        // counts starting at zero.
        Calls().clear();
    }
    void TearDown() override {
        SetLogSinks(mTrace, mTraceContext, mError, mErrorContext);
        SetLoggingEnabled(true);
    }
    LogSink mTrace, mError;
    void *mTraceContext, *mErrorContext;
};

} // namespace

TEST_F(LogTest, SinkGetsPrefixThenTextWithLineEnd) {
    int traceTag = 0, errorTag = 0;
    SetLogSinks(RecordingSink, &traceTag, RecordingSink, &errorTag);
    LogTrace(u"[KL] Create thread %d (%ls)", 7, u"worker");
    LogError(u"[RM] failed");
    // Two messages at two calls each: entries 0 and 1 belong to the trace line, 2 and 3 to the
    // error line. Only the second call of a pair carries the line-end flag.
    ASSERT_EQ(Calls().size(), 4u);
    EXPECT_TRUE(std::regex_match(Narrow(Calls()[0].text), cPrefixPattern)) << Narrow(Calls()[0].text);
    EXPECT_EQ(Calls()[0].lineEnd, 0u);
    EXPECT_EQ(Calls()[0].context, &traceTag);
    EXPECT_EQ(Calls()[1].text, u"[KL] Create thread 7 (worker)");
    EXPECT_EQ(Calls()[1].lineEnd, 1u);
    EXPECT_EQ(Calls()[1].context, &traceTag);
    EXPECT_EQ(Calls()[3].text, u"[RM] failed");
    EXPECT_EQ(Calls()[3].context, &errorTag);
}

// The limit applies to the formatted message alone, as the prefix travels in its own call. Of
// 10000 units 8191 arrive, and the rest is dropped without a further call.
TEST_F(LogTest, LongMessageIsCutAt8191Units) {
    SetLogSinks(RecordingSink, nullptr, RecordingSink, nullptr);
    std::u16string message(10000, u'x');
    LogTrace(u"%ls", message.c_str());
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].text.size(), 8191u);
}

TEST_F(LogTest, DisabledLoggingDropsBothChannels) {
    SetLogSinks(RecordingSink, nullptr, RecordingSink, nullptr);
    SetLoggingEnabled(false);
    EXPECT_FALSE(IsLoggingEnabled());
    LogTrace(u"a");
    LogError(u"b");
    LogFailure(u"c");
    EXPECT_TRUE(Calls().empty());
    SetLoggingEnabled(true);
    LogTrace(u"d");
    // Only the prefix and text of "d" arrive, which shows that messages sent while logging was off
    // are discarded and not held back.
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(LogTest, WithoutSinkALineGoesToStandardError) {
    SetLogSinks(nullptr, nullptr, nullptr, nullptr);
    testing::internal::CaptureStderr();
    LogTrace(u"[MC] hello %d \u9ed1", 42);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_GE(err.size(), 20u);
    EXPECT_TRUE(std::regex_match(err.substr(0, 20), cPrefixPattern)) << err;
    // The Chinese character comes out as three UTF-8 bytes. This fallback ends its line with CR
    // LF, whereas the standard output sink ends it with a bare newline.
    EXPECT_EQ(err.substr(20), "[MC] hello 42 \xe9\xbb\x91\r\n");
}

// Sharing needs both the sink and its context to be equal. Two channels without a sink count as
// shared; the same sink with contexts a and b does not, nor do two different sinks with the same
// context.
TEST_F(LogTest, SinksSharedOnlyForSameSinkAndContext) {
    int a = 0, b = 0;
    SetLogSinks(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(SinksShared());
    UseStandardOutput();
    EXPECT_TRUE(SinksShared());
    SetLogSinks(RecordingSink, &a, RecordingSink, &b);
    EXPECT_FALSE(SinksShared());
    SetLogSinks(RecordingSink, &a, OtherSink, &a);
    EXPECT_FALSE(SinksShared());
}

// LogFailure writes to both channels but avoids a doubled line when they lead to the same place.
// Shared channels give 2 calls for one line; separate ones give 4, with the trace text at index 1
// and the error text at index 3.
TEST_F(LogTest, FailureIsWrittenOnceWhenSharedAndTwiceOtherwise) {
    int a = 0, b = 0;
    SetLogSinks(RecordingSink, &a, RecordingSink, &a);
    LogFailure(u"[FG] Compress(Zip) Error Code : %d", -5);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].text, u"[FG] Compress(Zip) Error Code : -5");
    Calls().clear();
    SetLogSinks(RecordingSink, &a, RecordingSink, &b);
    LogFailure(u"[KL] Out of memory");
    ASSERT_EQ(Calls().size(), 4u);
    EXPECT_EQ(Calls()[1].context, &a);
    EXPECT_EQ(Calls()[3].context, &b);
    EXPECT_EQ(Calls()[3].text, u"[KL] Out of memory");
}

TEST_F(LogTest, StandardOutputSinkWritesUtf8AndNewline) {
    UseStandardOutput();
    testing::internal::CaptureStdout();
    LogTrace(u"[LS] \u9ed1\u4f53 ok");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(out.size(), 20u);
    EXPECT_TRUE(std::regex_match(out.substr(0, 20), cPrefixPattern));
    EXPECT_EQ(out.substr(20), "[LS] \xe9\xbb\x91\xe4\xbd\x93 ok\n");
}

// Only the last extension is cut, so launcher.bin.exe keeps launcher.bin. A drive colon ends the
// folder part too, as D:launcher.exe shows.
TEST(LogNames, BaseNameDropsFolderAndExtension) {
    struct Case {
        const char16_t* path;
        const char16_t* base;
    } cases[] = {
        {u"C:\\Games\\Tivor\\Launcher.exe", u"Launcher"},
        {u"/usr/local/bin/launcher", u"launcher"},   // no dot: whole name
        {u"/opt/tivor.d/launcher", u"launcher"},      // a dot in a folder is no extension
        {u"/opt/tivor.d/launcher.bin.exe", u"launcher.bin"},
        {u"D:launcher.exe", u"launcher"},
        {u"C:\\a/b\\c.exe", u"c"},                    // '\' is looked for first
        {u"plain", u"plain"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(LogBaseName(c.path).Str()), c.base) << Narrow(c.path);
}

TEST(LogNames, FilePathsUseOneDashForEmptySuffix) {
    EXPECT_EQ(std::u16string(LogFilePath(u"/start", u"L", u"mc1234", false).Str()), u"/start/L-mc1234-[Trace].log");
    EXPECT_EQ(std::u16string(LogFilePath(u"/start", u"L", u"mc1234", true).Str()), u"/start/L-mc1234-[Error].log");
    EXPECT_EQ(std::u16string(LogFilePath(u"/start", u"L", u"", false).Str()), u"/start/L-[Trace].log");
    EXPECT_EQ(std::u16string(LogFilePath(u"/start", u"L", u"", true).Str()), u"/start/L-[Error].log");
}

// ---- assertion reports ----

TEST_F(LogTest, ReportNamesBuildDateExpressionFileAndLine) {
    int a = 0, b = 0;
    SetLogSinks(RecordingSink, &a, RecordingSink, &b);
    TivorTest::AssertCapture capture;
    Assert(u"IsIndexValid( index )", u"include/Common/Array.h", 57);
    ASSERT_EQ(capture.Count(), 1u);
    const std::u16string& report = TivorTest::Reports()[0];
    std::u16string head = u"Build Date : " + std::u16string(TIVOR_WIDEN(__DATE__)) +
                          u"\r\nAssertion Failed : IsIndexValid( index )\r\ninclude/Common/Array.h:57";
    // The report is compared in two pieces because the head alone is what the error channel must
    // receive further down.
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_EQ(report.substr(head.size()),
              u"\r\n\r\nPress ABORT to exit the program immediately.\r\nPress RETRY to break if under debugger and "
              u"abort otherwise.\r\nPress IGNORE to ignore the assertion and continue program execution.");
    // The error channel gets the report without the instructions.
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].context, &b);
    EXPECT_EQ(Calls()[1].text, head);
}

// Switching logging off silences the sinks but not the assertion: the handler is still asked once
// and the report still appears on standard error.
TEST_F(LogTest, ReportWithLoggingDisabledStillReachesTheHandler) {
    SetLogSinks(RecordingSink, nullptr, RecordingSink, nullptr);
    SetLoggingEnabled(false);
    TivorTest::AssertCapture capture;
    testing::internal::CaptureStderr();
    // The macro turns its argument into text, so the expression appears in the report exactly as
    // it is spelled here.
    TIVOR_ASSERT(1 + 1 == 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_TRUE(capture.Contains(u"Assertion Failed : 1 + 1 == 3"));
    EXPECT_TRUE(Calls().empty());
    EXPECT_NE(err.find("Assertion Failed : 1 + 1 == 3"), std::string::npos);
}

TEST_F(LogTest, CheckMacroYieldsFalseAfterIgnoredReport) {
    TivorTest::AssertCapture capture;
    SetLogSinks(RecordingSink, nullptr, RecordingSink, nullptr);
    // The failing condition is reported once and, since the capture lets execution continue, the
    // macro hands back false for the caller to act on. The true condition below adds no report, so
    // the count stays at 1.
    EXPECT_FALSE(TIVOR_CHECK(Calls().size() == 99));
    EXPECT_TRUE(TIVOR_CHECK(true));
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_TRUE(capture.Contains(u"tests/unit/common/Log_test.cpp:"));
}

namespace {
int gBreaks = 0;
void RecordBreak() { ++gBreaks; }
Tivor::AssertChoice ChooseRetry(const char16_t*) { return Tivor::AssertChoice::Retry; }
} // namespace

TEST_F(LogTest, RetryGoesToTheInstalledDebugBreak) {
    SetLogSinks(RecordingSink, nullptr, RecordingSink, nullptr);
    AssertHandler previousHandler = SetAssertHandler(ChooseRetry);
    DebugBreakFunction previousBreak = SetDebugBreak(RecordBreak);
    gBreaks = 0;
    Assert(u"x", u"f", 1);
    EXPECT_EQ(gBreaks, 1);
    // The setter returns the function it replaces, so putting the old one back also confirms that
    // RecordBreak was still installed.
    EXPECT_EQ(SetDebugBreak(previousBreak), &RecordBreak);
    SetAssertHandler(previousHandler);
}

using LogDeathTest = LogTest;

TEST_F(LogDeathTest, DefaultChoiceComesFromEnvironment) {
    // The threadsafe style starts the test program anew for each death test and runs this test up
    // to the statement in question, so the handler reset below takes effect in the child too.
    // Environment changes and break functions set inside a statement stay in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetAssertHandler(nullptr);
    // With the variable unset the process ends with code 1 and leaves the report on standard
    // error.
    EXPECT_EXIT(
        {
            unsetenv("TIVOR_ASSERT");
            Assert(u"x", u"f", 1);
        },
        testing::ExitedWithCode(1), "Assertion Failed : x");
    // The empty pattern matches whatever was printed, so only the way the process ended is tested
    // here.
    EXPECT_EXIT(
        {
            setenv("TIVOR_ASSERT", "abort", 1);
            Assert(u"x", u"f", 1);
        },
        testing::ExitedWithCode(1), "");
    // The real break raises SIGTRAP, which kills a process that has no debugger attached.
    EXPECT_EXIT(
        {
            setenv("TIVOR_ASSERT", "retry", 1);
            SetDebugBreak(BreakIntoDebugger);
            Assert(u"x", u"f", 1);
        },
        testing::KilledBySignal(SIGTRAP), "");
    // Without a break to go to, a Retry still ends the process.
    EXPECT_EXIT(
        {
            setenv("TIVOR_ASSERT", "retry", 1);
            SetDebugBreak(nullptr);
            Assert(u"x", u"f", 1);
        },
        testing::KilledBySignal(SIGABRT), "");
    // Code 7 can only come from the exit call after the assertion, so it proves that Assert
    // returned.
    EXPECT_EXIT(
        {
            setenv("TIVOR_ASSERT", "ignore", 1);
            Assert(u"x", u"f", 1);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}
