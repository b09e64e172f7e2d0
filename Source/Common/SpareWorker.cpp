/*
 * Runs jobs on one detached thread, with one mutex guarding the shared state. A caller that gets
 * true from TryRun must call Wait afterwards: only Wait clears the taken flag, and until then
 * further TryRun calls are refused.
 */
#include "Common/SpareWorker.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace Tivor {

struct SpareWorker::State {
    std::mutex lock;
    // Serves both the worker and a waiting caller, each with its own condition, hence notify_all.
    std::condition_variable changed;
    std::function<void()> job;
    bool taken = false;  // a caller's job is handed over and not yet waited for
    bool running = false;
};

SpareWorker* SpareWorker::Get() {
    // Never destroyed: the thread waits on it until the process ends.
    static SpareWorker* worker = [] {
        SpareWorker* w = new SpareWorker;
        w->mState = new State;
        try {
            std::thread([w] { w->Loop(); }).detach();
        } catch (const std::system_error&) {
            // The static keeps this null, so later calls do not try to start a thread again.
            return static_cast<SpareWorker*>(nullptr);
        }
        return w;
    }();
    return worker;
}

bool SpareWorker::TryRun(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(mState->lock);
    if (mState->taken)
        return false;
    mState->taken = true;
    mState->running = true;
    mState->job = std::move(job);
    mState->changed.notify_all();
    return true;
}

void SpareWorker::Wait() {
    std::unique_lock<std::mutex> guard(mState->lock);
    mState->changed.wait(guard, [this] { return !mState->running; });
    mState->taken = false;
}

void SpareWorker::Loop() {
    std::unique_lock<std::mutex> guard(mState->lock);
    for (;;) {
        mState->changed.wait(guard, [this] { return mState->running && mState->job; });
        std::function<void()> job = std::move(mState->job);
        mState->job = nullptr;
        // Unlocked while the job runs, so that TryRun can refuse at once instead of blocking.
        guard.unlock();
        job();
        guard.lock();
        mState->running = false;
        mState->changed.notify_all();
    }
}

} // namespace Tivor
