// A thread kept for the whole process that takes one job at a time from whoever finds it free: for
// work split in two where starting a thread each time would cost more than the split saves (the
// thread's own state, such as its file-read ring and its memory arena, stays warm between jobs).
#pragma once

#include <functional>

namespace Tivor {

class SpareWorker {
public:
    // The process's spare worker, started at the first call; null when no thread can be started.
    static SpareWorker* Get();

    // Hands the job over when the worker is free and returns true; false, with the job not run,
    // when another caller's job holds it.
    bool TryRun(std::function<void()> job);
    // Returns once the job handed over by this caller has run.
    void Wait();

private:
    SpareWorker() = default;
    void Loop();

    struct State;
    State* mState = nullptr;
};

} // namespace Tivor
