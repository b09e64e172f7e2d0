// Close requests from outside: the termination and hang-up signals are noted and taken once each,
// and after watching stops they end the process as before.
#include "Platform/CloseRequest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tivor;

TEST(CloseRequest, EachSignalIsTakenOnce) {
    for (int signal : {SIGTERM, SIGHUP}) {
        WatchCloseRequests();
        EXPECT_FALSE(TakeCloseRequest());
        ASSERT_EQ(raise(signal), 0);
        EXPECT_TRUE(TakeCloseRequest()) << signal;
        EXPECT_FALSE(TakeCloseRequest()) << signal;
    }
    StopWatchingCloseRequests();
}

TEST(CloseRequest, WatchingAgainForgetsAnOldRequest) {
    WatchCloseRequests();
    ASSERT_EQ(raise(SIGTERM), 0);
    WatchCloseRequests();
    EXPECT_FALSE(TakeCloseRequest());
    StopWatchingCloseRequests();
}

TEST(CloseRequest, AfterStoppingTheSignalEndsTheProcess) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WatchCloseRequests();
        StopWatchingCloseRequests();
        raise(SIGTERM);
        _exit(0); // only reached when the signal was still caught
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
