#include "Platform/Library.h"
#include "launcher/web/HallLink.h"
#include "support/HallLibrary.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Tivor;
using TivorTest::LogCapture;

namespace {

// The stand-in library is found by its bare name (LD_LIBRARY_PATH names its folder).
HallTestState* Record() {
    static Library library;
    // The static handle keeps the library loaded between calls, and a failed load is tried again
    // on the next call. Flags set through the record steer the link because both reach the same
    // loaded copy.
    if (!library.IsLoaded() && !library.Load(cHallLibraryName, true))
        return nullptr;
    auto record = reinterpret_cast<HallTestRecordFunction>(library.Symbol("HallTestRecord"));
    return record ? record() : nullptr;
}

// Reads four bytes, lowest first: 03 00 00 00 gives 3. The index is unchecked, so m needs at least
// at + 4 bytes.
_dword Word(const std::vector<std::uint8_t>& m, size_t at) {
    return _dword(m[at]) | _dword(m[at + 1]) << 8 | _dword(m[at + 2]) << 16 | _dword(m[at + 3]) << 24;
}
_dword Half(const std::vector<std::uint8_t>& m, size_t at) { return _dword(m[at]) | _dword(m[at + 1]) << 8; }

class HallLinkTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test program anew for a death test, so the child begins
    // without a client.
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each failure path runs in a fresh process, since the link lives for the whole run.
TEST_F(HallLinkTest, SendingBeforeTheClientExistsFailsQuietly) {
    EXPECT_EXIT(
        {
            LogCapture log;
            bool sent = sendToHall(1, 2, u"a", u"b");
            std::exit(!sent && log.Trace().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HallLinkTest, MissingLibraryFunctionOrObjectIsLogged) {
    // The child exits with 0 when creation returns false, and the pattern is matched against its
    // stderr.
    EXPECT_EXIT(std::exit(createHallClient(u"x", u"NoSuchHallLibrary.dll") ? 1 : 0), ::testing::ExitedWithCode(0),
                "\\[MC\\] Load QQGameProcMsgHelper library failed!");
    // This library loads but lacks the function looked up. The variable must be set, since a
    // string cannot be built from null.
    std::string other = std::string(std::getenv("TIVOR_NET_MODULES")) + "/modules/libmoduledependency.so";
    String otherPath(std::u16string(other.begin(), other.end()).c_str());
    EXPECT_EXIT(std::exit(createHallClient(u"x", otherPath) ? 1 : 0), ::testing::ExitedWithCode(0),
                "\\[MC\\] Load QQGameProcMsgHelper function failed!");
    EXPECT_EXIT(
        {
            Record()->createFails = true;
            std::exit(createHallClient(u"x") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "\\[MC\\] Create tencent client object failed!");
}

TEST_F(HallLinkTest, ClientIsCreatedStartedGivenTheHandlerAndConnected) {
    HallTestState* state = Record();
    ASSERT_NE(state, nullptr);
    LogCapture log;
    ASSERT_TRUE(createHallClient(u"hall argument \u5f20"));
    EXPECT_EQ(state->calls, (std::vector<std::string>{"create", "start", "handler", "connect"}));
    EXPECT_EQ(state->connectArgument, "hall argument \xe5\xbc\xa0");
    EXPECT_NE(state->handler, nullptr);
    EXPECT_TRUE(log.Contains(u"[MC] Create tencent client object Success!"));

    // Once made, the client is kept.
    state->calls.clear();
    EXPECT_TRUE(createHallClient(u"again"));
    EXPECT_TRUE(state->calls.empty());

    // A message with its layout and the byte count the hall is told.
    ASSERT_TRUE(sendToHall(0x11111111, 0x22222222, u"first", u"second"));
    EXPECT_EQ(state->calls, (std::vector<std::string>{"ready", "send"}));
    EXPECT_TRUE(log.Contains(u"[MC] Send msg to tencent client success!"));
    const auto& m = state->lastMessage;
    // 2 * 23 + 8 = 54 bytes. The fields fill 16 + 2 + 5 + 2 + 6 = 31 of them, and the rest must be
    // zero.
    EXPECT_EQ(state->lastByteCount, 2u * (5 + 6 + 12) + 8);
    ASSERT_EQ(m.size(), state->lastByteCount);
    EXPECT_EQ(Word(m, 0), 3u);
    // Counts what follows the first eight bytes: two words, two length fields and both texts, 4 +
    // 4 + 2 + 2 + 5 + 6 = 23.
    EXPECT_EQ(Word(m, 4), 5u + 6 + 12);
    EXPECT_EQ(Word(m, 8), 0x22222222u);
    EXPECT_EQ(Word(m, 12), 0x11111111u);
    EXPECT_EQ(Half(m, 16), 5u);
    EXPECT_EQ(std::string(m.begin() + 18, m.begin() + 23), "first");
    EXPECT_EQ(Half(m, 23), 6u);
    EXPECT_EQ(std::string(m.begin() + 25, m.begin() + 31), "second");
    for (size_t i = 31; i < m.size(); ++i)
        ASSERT_EQ(m[i], 0) << "byte " << i;

    // Texts are cut to 63 and 2047 bytes; empty texts give the smallest message.
    struct Case {
        size_t first, second;
        _dword len1, len2;
    } cases[] = {{100, 0, 63, 0}, {0, 5000, 0, 2047}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        std::u16string first(c.first, u'a'), second(c.second, u'b');
        ASSERT_TRUE(sendToHall(1, 2, first.c_str(), second.c_str()));
        EXPECT_EQ(Half(state->lastMessage, 16), c.len1);
        // The second length directly follows the first text, at 18 + 63 = 81 in the first case.
        EXPECT_EQ(Half(state->lastMessage, 18 + c.len1), c.len2);
        EXPECT_EQ(Word(state->lastMessage, 4), c.len1 + c.len2 + 12);
        EXPECT_EQ(state->lastByteCount, 2 * (c.len1 + c.len2 + 12) + 8);
    }
    // Relies on the empty case being last: 2 * 12 + 8 = 32.
    EXPECT_EQ(state->lastByteCount, 32u);

    // Not ready: nothing is sent or logged. An error code is logged.
    state->calls.clear();
    state->ready = 0;
    log.Clear();
    EXPECT_FALSE(sendToHall(1, 2, u"a", u"b"));
    EXPECT_EQ(state->calls, std::vector<std::string>{"ready"});
    EXPECT_FALSE(log.Contains(u"[MC]"));
    state->ready = 1;
    state->sendResult = 7;
    EXPECT_FALSE(sendToHall(1, 2, u"a", u"b"));
    EXPECT_TRUE(log.Contains(u"[MC] Send msg to tencent client failed! Error Code:7"));
    state->sendResult = 0;
}

} // namespace
