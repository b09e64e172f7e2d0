#include "Platform/Debugger.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tivor;

TEST(Debugger, SeesATracer) {
    EXPECT_FALSE(DebuggerAttached()) << "run the tests without a debugger";
    // A child that asks to be traced has its parent as tracer: it reports what it sees in its
    // exit code (1 traced and seen, 2 not seen, 3 could not be traced).
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(3);
        _exit(DebuggerAttached() ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "tracing is not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(DebuggerDeathTest, BreakWithoutDebuggerEndsTheProcessWithATrap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BreakIntoDebugger(), testing::KilledBySignal(SIGTRAP), "");
}
