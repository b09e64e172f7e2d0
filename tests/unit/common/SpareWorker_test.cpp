// The spare worker: one kept thread, one job at a time, refused while busy.
#include "Common/SpareWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tivor;

TEST(SpareWorker, RunsOneJobAtATimeOnOneKeptThread) {
    SpareWorker* worker = SpareWorker::Get();
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(SpareWorker::Get(), worker);

    std::atomic<bool> release{false};
    std::atomic<bool> refusedRan{false};
    std::thread::id first, second;
    ASSERT_TRUE(worker->TryRun([&] {
        first = std::this_thread::get_id();
        while (!release)
            std::this_thread::yield();
    }));
    EXPECT_FALSE(worker->TryRun([&] { refusedRan = true; })) << "a job is still running";
    release = true;
    worker->Wait();
    EXPECT_NE(first, std::this_thread::get_id());

    // The next caller finds it free again, on the same thread.
    ASSERT_TRUE(worker->TryRun([&] { second = std::this_thread::get_id(); }));
    worker->Wait();
    EXPECT_EQ(second, first);
    EXPECT_FALSE(refusedRan);
}
