/*
 * Tests raw allocation and the reference-counted buffers. A counted buffer is a block with two
 * leading _dword values, a guard and a count, and callers hold a pointer to the payload behind
 * them. CreateBuffer starts the count at 1, AddRef raises it, and Release lowers it and returns
 * true when the last reference goes. The fixture routes both log channels into one list with
 * different contexts, so tests can tell which channel a line came from.
 */
#include "Common/Log.h"
#include "Common/Memory.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace Tivor;

namespace {

std::vector<std::pair<std::u16string, void*>>& Lines() {
    static std::vector<std::pair<std::u16string, void*>> lines;
    return lines;
}

// Skips the call that carries only the time prefix, so a logged message leaves one entry per
// channel it was sent to.
void RecordingSink(const char16_t* text, void* context, _dword lineEnd) {
    if (lineEnd)
        Lines().push_back({text, context});
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetLogSinks(&mTrace, &mTraceContext, &mError, &mErrorContext);
        // The two tags lie at different addresses, so the channels count as separate and a failure
        // is logged on both.
        SetLogSinks(RecordingSink, &mTraceTag, RecordingSink, &mErrorTag);
        Lines().clear();
    }
    void TearDown() override { SetLogSinks(mTrace, mTraceContext, mError, mErrorContext); }
    LogSink mTrace, mError;
    void *mTraceContext, *mErrorContext;
    int mTraceTag = 0, mErrorTag = 0;
};

// Steps back from the payload to the start of the header: index 0 is the guard, index 1 the count.
const _dword* Header(void* buffer) { return static_cast<const _dword*>(buffer) - 2; }

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves a vast range of address space for its own bookkeeping, so a limit on
// address space would break the process before the code under test ran.
#define TIVOR_NO_RLIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIVOR_NO_RLIMIT 1
#endif
#endif

} // namespace

// Zero and sizes from 0x7FFFFFFF up are turned down as arguments, with neither a log line nor an
// assertion. That differs from a request that is accepted and then can't be met, such as the
// 0x7FFFFF00 bytes used below.
TEST_F(MemoryTest, AllocateRefusesZeroAndHugeSizesSilently) {
    TivorTest::AssertCapture capture;
    EXPECT_EQ(Allocate(0), nullptr);
    EXPECT_EQ(Allocate(0x7FFFFFFF), nullptr);
    EXPECT_EQ(Allocate(size_t(-1)), nullptr);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(capture.Count(), 0u);
    void* block = Allocate(100);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 100);
    Free(block);
    Free(nullptr);
}

#ifndef TIVOR_NO_RLIMIT
// A failed allocation logs "[KL] Out of memory" (on both channels when they differ), raises
// "pointer != _null" and, when the report is ignored, returns null.
static void LimitAddressSpace(rlim_t bytes) {
    struct rlimit limit;
    // Lowers the hard limit as well, which an ordinary process can't raise again. The limit
    // applies to the whole process, so this is called only inside death test children.
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_AS, &limit);
}

TEST_F(MemoryTest, FailedAllocationLogsAndReports) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child may use 256 MiB of address space and asks for almost 2 GiB, so the allocation has
    // to fail. Its findings can't be passed back to the parent as test results, so they are folded
    // into the exit code: 0 when all of them hold, 3 otherwise.
    EXPECT_EXIT(
        {
            LimitAddressSpace(rlim_t(256) << 20);
            TivorTest::AssertCapture capture;
            void* block = Allocate(0x7FFFFF00);
            int lines = 0;
            for (auto& line : Lines())
                lines += line.first == u"[KL] Out of memory";
            bool ok = block == nullptr && lines == 2 && Lines()[0].second == &mTraceTag &&
                      Lines()[1].second == &mErrorTag && capture.Count() == 1 &&
                      capture.Contains(u"Assertion Failed : pointer != _null\r\nSource/Common/Memory.cpp:");
            std::exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    // Gives both channels the same sink and context, so the message must appear once instead of
    // twice.
    EXPECT_EXIT(
        {
            LimitAddressSpace(rlim_t(256) << 20);
            SetLogSinks(RecordingSink, &mTraceTag, RecordingSink, &mTraceTag);
            TivorTest::AssertCapture capture;
            void* block = Allocate(0x7FFFFF00);
            int lines = 0;
            for (auto& line : Lines())
                lines += line.first == u"[KL] Out of memory";
            std::exit(block == nullptr && lines == 1 && capture.Count() == 1 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}
#endif

TEST_F(MemoryTest, CreateBufferLaysOutGuardCountAndPayload) {
    EXPECT_EQ(CreateBuffer(0), nullptr);
    EXPECT_EQ(CreateBuffer(0x7FFFFFFFu), nullptr);
    EXPECT_EQ(CreateBuffer("abc", 0), nullptr);

    const char text[] = "shared bytes";
    // sizeof includes the closing zero, so 13 bytes are copied and compared.
    void* buffer = CreateBuffer(text, sizeof(text));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::memcmp(buffer, text, sizeof(text)), 0);
    EXPECT_EQ(Header(buffer)[0], 0x4642544Eu);
    EXPECT_EQ(Header(buffer)[1], 1u);
    EXPECT_TRUE(Release(buffer));
}

TEST_F(MemoryTest, ReferencesCountUpAndDown) {
    void* buffer = CreateBuffer(16);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(AddRef(buffer), buffer);
    EXPECT_EQ(AddRef(buffer), buffer);
    // One reference from the creation and two from AddRef make 3, so the first two releases return
    // false and the third, which drops the last one, returns true.
    EXPECT_EQ(ReferenceCount(buffer), 3u);
    EXPECT_FALSE(Release(buffer));
    EXPECT_FALSE(Release(buffer));
    EXPECT_EQ(ReferenceCount(buffer), 1u);
    EXPECT_TRUE(Release(buffer));
    EXPECT_EQ(AddRef(nullptr), nullptr);
    // Releasing null counts as done and returns true.
    EXPECT_TRUE(Release(nullptr));
}

TEST_F(MemoryTest, DamagedHeaderIsReportedAndLeftAlone) {
    struct Case {
        _dword guard, count;
        const char16_t* expression;
    } cases[] = {
        {0xDEADBEEF, 1, u"( (_dword*) realbuffer )[0] == 0x4642544E"},
        {0x4642544E, 0, u"( (_dword*) realbuffer )[1] >= 1"},
    };
    for (const Case& c : cases) {
        // Builds a block by hand: two header values followed by two of payload, so block + 2 is
        // the pointer a caller would hold. It lies on the stack, so Release must not try to free
        // it.
        _dword block[4] = {c.guard, c.count, 0x11111111, 0x22222222};
        TivorTest::AssertCapture capture;
        EXPECT_EQ(AddRef(block + 2), nullptr);
        EXPECT_FALSE(Release(block + 2));
        // One report comes from AddRef and one from Release. A damaged header makes the first
        // return null and the second false.
        EXPECT_EQ(capture.Count(), 2u);
        EXPECT_TRUE(capture.Contains(std::u16string(u"Assertion Failed : ") + c.expression +
                                     u"\r\nSource/Common/Memory.cpp:"));
        // Nothing was written into the block.
        EXPECT_EQ(block[0], c.guard);
        EXPECT_EQ(block[1], c.count);
        EXPECT_EQ(block[2], 0x11111111u);
    }
}
