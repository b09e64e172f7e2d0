/*
 * Exercises the threading primitives with real threads: the task queue and shutdown of Thread,
 * manual-reset and auto-reset Event, the recursive Lock and AtomicExchange. Tasks run on the
 * worker and report into a Journal, an Event or an atomic, while the test body polls for the
 * outcome through Eventually. A task's return value decides its fate: 0 removes it from the queue,
 * 1 keeps it for the next pass. Log lines are checked by pointing the log sinks at a line list
 * guarded by a mutex.
 */
#include "Common/Log.h"
#include "Common/StringFormatter.h"
#include "Platform/SystemInfo.h"
#include "Platform/Thread.h"
#include "support/AssertCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tivor;

namespace {

// Waits (without any time limit that a test would assert) until the condition holds; a broken
// implementation ends in the generous deadline instead of hanging the suite.
template <typename Condition> bool Eventually(Condition condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        Tivor::Sleep(5);
    }
    // One last check after the final sleep, so a condition that came true during it still counts.
    return condition();
}

// Collects task values in the order the tasks ran. The worker writes while the test reads, and
// tasks hold only a raw pointer to it, so declare it before the Thread that uses it: locals are
// destroyed in reverse order.
struct Journal {
    std::mutex mutex;
    std::vector<uintptr_t> order;
    std::atomic<int> calls{0};
    void Add(uintptr_t value) {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(value);
        // The counter rises after the push and under the lock, so whoever sees calls == 5 also
        // finds five values in Order().
        ++calls;
    }
    // Returns a copy made under the lock, so the caller can compare it while a worker still
    // appends.
    std::vector<uintptr_t> Order() {
        std::lock_guard<std::mutex> guard(mutex);
        return order;
    }
};

_int RecordOnce(Thread*, void* data, uintptr_t value) {
    static_cast<Journal*>(data)->Add(value);
    return 0;
}

_int RecordForever(Thread*, void* data, uintptr_t value) {
    static_cast<Journal*>(data)->Add(value);
    return 1;
}

// Lines written to the trace channel.
std::vector<std::u16string>& Lines() {
    // Callers must hold gLinesMutex, as CaptureLine and Logged do, because the returned reference
    // is not protected by itself.
    static std::vector<std::u16string> lines;
    return lines;
}
std::mutex gLinesMutex;
std::u16string gPending;

// Log output may arrive in pieces: "ab" with lineEnd 0 and then "c" with a nonzero lineEnd are
// stored as the single line "abc".
void CaptureLine(const char16_t* text, void*, _dword lineEnd) {
    std::lock_guard<std::mutex> guard(gLinesMutex);
    gPending += text;
    if (lineEnd) {
        Lines().push_back(gPending);
        gPending.clear();
    }
}

// Matches a substring of the stored lines. The list is not emptied between tests, so callers
// search for text that includes the thread id and object address.
bool Logged(const std::u16string& line) {
    std::lock_guard<std::mutex> guard(gLinesMutex);
    for (auto& l : Lines())
        if (l.find(line) != std::u16string::npos)
            return true;
    return false;
}

} // namespace

TEST(Thread, FreshThreadHasNoHandleAndTheDefaultInterval) {
    Thread thread;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Id(), 0u);
    EXPECT_EQ(thread.Interval(), 100);
    EXPECT_FALSE(thread.IsIdle());
    EXPECT_FALSE(thread.IsStopRequested());
    thread.Close(); // nothing runs: nothing happens
    EXPECT_FALSE(thread.IsStopRequested());
}

TEST(Thread, RunsTasksInQueueOrderAndLogsItsLifecycle) {
    // Installed before Create, otherwise the creation message would be missed.
    SetLogSinks(CaptureLine, nullptr, CaptureLine, nullptr);
    Journal journal;
    Thread thread;
    for (uintptr_t i = 1; i <= 5; ++i)
        thread.AddTask(RecordOnce, &journal, i);
    ASSERT_TRUE(thread.Create(10, false));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.Id(), 0u);
    EXPECT_NE(thread.Id(), ThreadId());
    EXPECT_FALSE(thread.Create(10, false)) << "a second Create on a running thread fails";

    ASSERT_TRUE(Eventually([&] { return journal.calls == 5; }));
    EXPECT_EQ(journal.Order(), (std::vector<uintptr_t>{1, 2, 3, 4, 5}));

    // The id has to be read before Close, which resets it to 0, because the expected log lines
    // contain it.
    _dword id = thread.Id();
    String create = Format(u"[KL] Create thread %d (%p)", int(id), static_cast<void*>(&thread));
    String closing = Format(u"[KL] Closing thread %d (%p)", int(id), static_cast<void*>(&thread));
    String closed = Format(u"[KL] Closed thread %d (%p)", int(id), static_cast<void*>(&thread));
    thread.Close();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Id(), 0u);
    EXPECT_TRUE(Logged(create.Str()));
    EXPECT_TRUE(Logged(closing.Str()));
    EXPECT_TRUE(Logged(closed.Str()));
    SetLogSinks(nullptr, nullptr, nullptr, nullptr);
}

TEST(Thread, RepeatingTasksRunOncePerPassUntilClosed) {
    Journal journal;
    Thread thread;
    thread.AddTask(RecordForever, &journal, 1);
    thread.AddTask(RecordForever, &journal, 2);
    ASSERT_TRUE(thread.Create(1, false));
    ASSERT_TRUE(Eventually([&] { return journal.calls >= 20; }));
    thread.Close();
    // Read after Close, when the list is final. The expected value 1 + i % 2 gives 1, 2, 1, 2 for
    // indexes 0 to 3, and a last pass cut short after its first task still fits.
    std::vector<uintptr_t> order = journal.Order();
    // Each pass runs each task once, in queue order.
    for (size_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], uintptr_t(1 + i % 2)) << i;
    // Closed means no more calls, and the queue is empty.
    int after = journal.calls;
    // Leaves time for a worker that survived Close to show itself by another call.
    Tivor::Sleep(20);
    EXPECT_EQ(journal.calls, after);
    EXPECT_EQ(thread.TaskNumber(), 0u);
}

namespace {
struct Blocker {
    Event entered;
    Event release;
    Journal journal;
};

// Holds the worker in the middle of a task. It must set entered before waiting, since the test
// sets release only after it has seen entered. The journal entry comes after the wait, so it
// proves that the interrupted task ran to its end.
_int BlockOnce(Thread*, void* data, uintptr_t value) {
    Blocker* blocker = static_cast<Blocker*>(data);
    blocker->entered.Set();
    blocker->release.Wait();
    blocker->journal.Add(value);
    return 0;
}
} // namespace

TEST(Thread, AddTaskIsIgnoredOnceCloseHasStarted) {
    Blocker blocker;
    // Both events are manual-reset and start unset, so a Set that comes before the matching Wait
    // is not lost.
    ASSERT_TRUE(blocker.entered.Create(true, false));
    ASSERT_TRUE(blocker.release.Create(true, false));
    Thread thread;
    thread.AddTask(BlockOnce, &blocker, 1);
    thread.AddTask(RecordOnce, &blocker.journal, 2);
    ASSERT_TRUE(thread.Create(10, false));
    // From here on task 1 is running and task 2 is still queued, the state in which Close has to
    // be tested.
    ASSERT_TRUE(blocker.entered.Wait());

    // Close waits for the running task, which waits for release. It therefore needs its own
    // thread, or nobody would be left to set release.
    std::thread closer([&] { thread.Close(); });
    ASSERT_TRUE(Eventually([&] { return thread.IsStopRequested(); }));
    _dword before = thread.TaskNumber();
    thread.AddTask(RecordOnce, &blocker.journal, 3);
    EXPECT_EQ(thread.TaskNumber(), before);
    blocker.release.Set();
    closer.join();

    // The running task finished; nothing after it ran.
    EXPECT_EQ(blocker.journal.Order(), (std::vector<uintptr_t>{1}));
    // A finished Close goes on refusing tasks, until a new Create clears the stop request.
    thread.AddTask(RecordOnce, &blocker.journal, 4);
    EXPECT_EQ(thread.TaskNumber(), 0u);
}

TEST(Thread, StartTaskRunsOnceThenIdles) {
    Journal journal;
    Thread* thread = Thread::StartTask(RecordOnce, &journal, 7);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_EQ(thread->Interval(), 100);
    // The idle flag is only set by a pass that began with an empty queue.
    ASSERT_TRUE(Eventually([&] { return thread->IsIdle(); }));
    // Idle means the task has already run and left the queue, so the journal can be compared
    // without further waiting.
    EXPECT_EQ(journal.Order(), (std::vector<uintptr_t>{7}));
    thread->Close();
    delete thread;
}

TEST(Thread, SuspendedThreadWaitsForResumeAndCanBeClosedUnresumed) {
    Journal journal;
    {
        Thread thread;
        thread.AddTask(RecordOnce, &journal, 1);
        ASSERT_TRUE(thread.Create(10, true));
        EXPECT_NE(thread.Id(), 0u);
        thread.Close(); // never resumed: returns, and the task never ran
    }
    // Close dropped the queued task without running it, which is why value 1 is absent from the
    // final order below.
    EXPECT_EQ(journal.calls, 0);

    Thread thread;
    thread.AddTask(RecordOnce, &journal, 2);
    ASSERT_TRUE(thread.Create(10, true));
    EXPECT_EQ(journal.calls, 0);
    EXPECT_TRUE(thread.Resume());
    ASSERT_TRUE(Eventually([&] { return journal.calls == 1; }));
    thread.Close();
    EXPECT_FALSE(thread.Resume());

    // A closed thread may be created again.
    ASSERT_TRUE(thread.Create(10, false));
    // Create has to clear the stop request left by Close, otherwise the AddTask that follows would
    // be ignored.
    EXPECT_FALSE(thread.IsStopRequested());
    thread.AddTask(RecordOnce, &journal, 3);
    ASSERT_TRUE(Eventually([&] { return journal.calls == 2; }));
    EXPECT_EQ(journal.Order(), (std::vector<uintptr_t>{2, 3}));
}

namespace {
// Queues its own successor while it runs: 1 adds 2, 2 adds 3, and 3 adds nothing because 3 < 3 is
// false, so there are three calls in all.
_int AddFollowers(Thread* thread, void* data, uintptr_t value) {
    Journal* journal = static_cast<Journal*>(data);
    journal->Add(value);
    if (value < 3)
        thread->AddTask(AddFollowers, data, value + 1);
    return 0;
}

// A worker that waited for its own end would never return, so Close raises an assertion here
// instead. The captured count goes into the atomic behind data, and a nonzero value ends the
// test's polling.
_int CloseItself(Thread* thread, void* data, uintptr_t) {
    TivorTest::AssertCapture capture;
    thread->Close();
    static_cast<std::atomic<size_t>*>(data)->store(capture.Count());
    return 0;
}
} // namespace

TEST(Thread, TasksMayAddTasksToTheirOwnThread) {
    Journal journal;
    Thread thread;
    thread.AddTask(AddFollowers, &journal, 1);
    ASSERT_TRUE(thread.Create(1, false));
    ASSERT_TRUE(Eventually([&] { return journal.calls == 3; }));
    EXPECT_EQ(journal.Order(), (std::vector<uintptr_t>{1, 2, 3}));
}

TEST(Thread, CloseFromItsOwnBodyIsReportedInsteadOfHanging) {
    std::atomic<size_t> reports{0};
    Thread thread;
    thread.AddTask(CloseItself, &reports, 0);
    ASSERT_TRUE(thread.Create(1, false));
    ASSERT_TRUE(Eventually([&] { return reports.load() != 0; }));
    // The refused Close left the worker running; the one that works must come from another thread.
    EXPECT_TRUE(thread.IsRunning());
    thread.Close();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Event, ManualResetStaysSetAutoResetReleasesOneWait) {
    Event manual;
    EXPECT_FALSE(manual.Wait(0)) << "not created";
    EXPECT_FALSE(manual.Set());
    ASSERT_TRUE(manual.Create(true, false, u""));
    EXPECT_FALSE(manual.Wait(1));
    EXPECT_TRUE(manual.Set());
    // Waiting does not use up a manual-reset event, so both waits succeed until Reset.
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Reset());
    EXPECT_FALSE(manual.Wait(0));

    Event automatic;
    ASSERT_TRUE(automatic.Create(false, true));
    // The first wait takes the initial signal and the second finds none left.
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));
    // Create again replaces the event with a fresh one in its new initial state.
    ASSERT_TRUE(automatic.Create(true, true, u"named"));
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_TRUE(automatic.Wait(0));
    automatic.Close();
    EXPECT_FALSE(automatic.IsCreated());
    EXPECT_FALSE(automatic.Wait(0));
}

TEST(Event, AutoResetSetWakesExactlyOneWaiter) {
    Event event;
    ASSERT_TRUE(event.Create(false, false));
    std::atomic<int> woken{0};
    std::thread a([&] { event.Wait(); ++woken; });
    std::thread b([&] { event.Wait(); ++woken; });
    // It does not matter whether a thread is waiting yet, because an auto-reset event keeps its
    // signal until one Wait takes it.
    event.Set();
    ASSERT_TRUE(Eventually([&] { return woken == 1; }));
    Tivor::Sleep(20);
    EXPECT_EQ(woken, 1);
    // Must come before the joins: the remaining waiter has no time limit and would block them
    // forever.
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(event.Wait(0));
}

TEST(Lock, IsRecursiveAndExcludesOtherThreads) {
    Lock lock;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            LockGuard outer(lock);
            LockGuard inner(lock); // the same thread may enter again
            // Read and write are separate steps on a plain long, so a lock that let two threads in
            // could lose updates and end below 3 * 20000 = 60000.
            long value = counter;
            counter = value + 1;
        }
    };
    std::thread t1(work), t2(work), t3(work);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(counter, 60000);

    lock.Delete();
    EXPECT_FALSE(lock.IsInitialized());
    TivorTest::AssertCapture capture;
    lock.Enter();
    EXPECT_TRUE(capture.Contains(u"mMutex != _null"));
    lock.Initialize();
    lock.Enter();
    lock.Leave();
}

TEST(Atomic, ExchangeReturnsThePreviousValue) {
    volatile _int word = 5;
    EXPECT_EQ(AtomicExchange(&word, -1), 5);
    EXPECT_EQ(AtomicRead(&word), -1);
    volatile float progress = 0.25f;
    EXPECT_EQ(AtomicExchange(&progress, 1.0f), 0.25f);
    EXPECT_EQ(AtomicRead(&progress), 1.0f);
    // With all bits set, this checks that the old value comes back as unsigned and unchanged.
    volatile _dword bits = 0xFFFFFFFFu;
    EXPECT_EQ(AtomicExchange(&bits, 3u), 0xFFFFFFFFu);
    EXPECT_EQ(bits, 3u);
}
