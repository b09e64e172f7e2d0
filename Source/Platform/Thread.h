// Worker threads with a task queue, the recursive lock, events and atomic exchange.
#pragma once

#include "Common/Base.h"
#include "Common/Queue.h"

#include <cstdint>

namespace Tivor {

// 32-bit atomic exchange; the float form swaps the value's bit pattern. Both return the old value.
_int AtomicExchange(volatile _int* target, _int value);
_dword AtomicExchange(volatile _dword* target, _dword value);
float AtomicExchange(volatile float* target, float value);
// An atomic read of a word that other threads exchange.
_int AtomicRead(const volatile _int* source);
float AtomicRead(const volatile float* source);

// A recursive critical section.
class Lock {
public:
    Lock() { Initialize(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { Delete(); }

    // Initialize on a live lock does nothing; Delete on a deleted one does nothing.
    void Initialize();
    void Delete();
    void Enter();
    void Leave();
    bool IsInitialized() const { return mMutex != nullptr; }

private:
    void* mMutex = nullptr;
};

// Enters a lock for the lifetime of the scope.
class LockGuard {
public:
    explicit LockGuard(Lock& lock) : mLock(lock) { mLock.Enter(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard() { mLock.Leave(); }

private:
    Lock& mLock;
};

// A manual- or auto-reset event. Names are accepted for the callers' sake; events are always
// private to the process here.
class Event {
public:
    static constexpr _dword cInfinite = 0xFFFFFFFFu;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { Close(); }

    // Closes any previous event first.
    bool Create(bool manualReset, bool initiallySet, const char16_t* name = nullptr);
    // True when the event was signalled within the time (cInfinite waits without limit).
    bool Wait(_dword milliseconds = cInfinite);
    bool Set();
    bool Reset();
    void Close();
    bool IsCreated() const { return mHandle != nullptr; }

private:
    void* mHandle = nullptr;
};

class Thread;

// A task returns non-zero to be run again in the next pass.
using ThreadFunction = _int (*)(Thread* thread, void* data, uintptr_t value);

struct ThreadTask {
    ThreadFunction function = nullptr;
    void* data = nullptr;
    uintptr_t value = 0;
};

// A worker thread that runs the tasks of its queue once per pass and sleeps between passes.
class Thread {
public:
    static constexpr _int cDefaultInterval = 100;

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // Ignored once a stop is requested.
    void AddTask(ThreadFunction function, void* data, uintptr_t value);
    void ClearTasks();
    // Fails when a thread already runs. Without suspension it returns after the body started.
    bool Create(_int interval = cDefaultInterval, bool suspended = false);
    bool Resume();
    bool IsStopRequested() const;
    // Stops the body after its current task and waits for it. Never call it from the body itself.
    void Close();

    bool IsRunning() const { return mHandle != nullptr; }
    _dword Id() const { return mId; }
    _int Interval() const;
    bool IsIdle() const;
    _dword TaskNumber();

    // A new thread running one task (interval 100 ms), or null. The caller closes and deletes it.
    static Thread* StartTask(ThreadFunction function, void* data, uintptr_t value);

private:
    struct Control;
    static void Body(Thread* thread, Control* control);

    void* mHandle = nullptr; // the native thread (owned Control block)
    _dword mId = 0;
    volatile _int mInterval = cDefaultInterval;
    volatile _int mIdle = 0;
    Lock mLock;
    Event mStarted;
    Event mFinished;
    Queue<ThreadTask> mTasks;
};

} // namespace Tivor
