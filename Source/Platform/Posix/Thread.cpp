/*
 * Runs queued tasks on a worker thread and supplies the lock, events and atomic word access that
 * this needs. Tasks wait in a queue guarded by the thread's lock; the body takes them out one at a
 * time, runs them with the lock released and puts back those that ask for another run. The
 * interval word sets the pause between passes and, at -1, is also the stop request. Events carry
 * the start, resume, wake and finish signals, and closing depends on the order in which they are
 * set.
 */
#include "Platform/Thread.h"

#include "Common/Log.h"
#include "Platform/SystemInfo.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace Tivor {

// ---- atomic exchange ----

_int AtomicExchange(volatile _int* target, _int value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

_dword AtomicExchange(volatile _dword* target, _dword value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

float AtomicExchange(volatile float* target, float value) {
    // The value travels as its bit pattern, so 1.0f is exchanged as 0x3F800000 and no numeric
    // conversion takes place.
    _dword bits;
    std::memcpy(&bits, &value, sizeof bits);
    _dword old = __atomic_exchange_n(reinterpret_cast<volatile _dword*>(target), bits, __ATOMIC_SEQ_CST);
    float result;
    std::memcpy(&result, &old, sizeof result);
    return result;
}

_int AtomicRead(const volatile _int* source) { return __atomic_load_n(source, __ATOMIC_SEQ_CST); }

float AtomicRead(const volatile float* source) {
    _dword bits = __atomic_load_n(reinterpret_cast<const volatile _dword*>(source), __ATOMIC_SEQ_CST);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// ---- lock ----

void Lock::Initialize() {
    // If the allocation fails the pointer stays null, and Enter and Leave then skip the mutex.
    if (mMutex == nullptr)
        mMutex = new (std::nothrow) std::recursive_mutex;
}

void Lock::Delete() {
    // No thread may hold the lock or wait for it here.
    delete static_cast<std::recursive_mutex*>(mMutex);
    mMutex = nullptr;
}

void Lock::Enter() {
    if (TIVOR_CHECK(mMutex != _null))
        static_cast<std::recursive_mutex*>(mMutex)->lock();
}

void Lock::Leave() {
    if (TIVOR_CHECK(mMutex != _null))
        static_cast<std::recursive_mutex*>(mMutex)->unlock();
}

// ---- event ----

namespace {
struct EventState {
    std::mutex mutex;
    std::condition_variable signal;
    bool manualReset = false;
    bool set = false;
};
} // namespace

bool Event::Create(bool manualReset, bool initiallySet, const char16_t* name) {
    // The old state is freed first, so no thread may still be waiting on it; if the allocation
    // below fails, the event is left closed.
    Close();
    EventState* state = new (std::nothrow) EventState;
    if (state == nullptr)
        return false;
    state->manualReset = manualReset;
    state->set = initiallySet;
    mHandle = state;
    return true;
}

bool Event::Wait(_dword milliseconds) {
    EventState* state = static_cast<EventState*>(mHandle);
    if (state == nullptr)
        return false;
    std::unique_lock<std::mutex> guard(state->mutex);
    // The predicate absorbs spurious wake-ups and returns at once when the event was set before
    // the wait. A time of 0 just polls.
    if (milliseconds == cInfinite)
        state->signal.wait(guard, [state] { return state->set; });
    else if (!state->signal.wait_for(guard, std::chrono::milliseconds(milliseconds), [state] { return state->set; }))
        return false;
    // The flag is consumed while the mutex is still held, so one Set of an auto-reset event
    // satisfies a single Wait.
    if (!state->manualReset)
        state->set = false;
    return true;
}

bool Event::Set() {
    EventState* state = static_cast<EventState*>(mHandle);
    if (state == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        state->set = true;
    }
    // An auto-reset event releases one waiter; a manual one all of them.
    if (state->manualReset)
        state->signal.notify_all();
    else
        state->signal.notify_one();
    return true;
}

bool Event::Reset() {
    EventState* state = static_cast<EventState*>(mHandle);
    if (state == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(state->mutex);
    state->set = false;
    return true;
}

void Event::Close() {
    delete static_cast<EventState*>(mHandle);
    mHandle = nullptr;
}

// ---- thread ----

// What the native thread needs besides the Thread itself: the resume gate, the moment its id is
// known, and a wake-up so that a stop does not wait out a whole sleep.
struct Thread::Control {
    // Must be joined before the block is deleted, because destroying a joinable std::thread
    // terminates the process.
    std::thread native;
    Event idKnown;
    Event resumed;
    Event wake;
};

Thread::~Thread() { Close(); }

void Thread::AddTask(ThreadFunction function, void* data, uintptr_t value) {
    if (IsStopRequested())
        return;
    ThreadTask task;
    task.function = function;
    task.data = data;
    task.value = value;
    LockGuard guard(mLock);
    mTasks.Enqueue(task);
}

void Thread::ClearTasks() {
    LockGuard guard(mLock);
    mTasks.Clear();
}

_dword Thread::TaskNumber() {
    LockGuard guard(mLock);
    return mTasks.Number();
}

// Since -1 stays in the interval after Close, AddTask ignores tasks until another Create stores a
// new interval.
bool Thread::IsStopRequested() const { return AtomicRead(&mInterval) == -1; }
_int Thread::Interval() const { return AtomicRead(&mInterval); }
bool Thread::IsIdle() const { return AtomicRead(&mIdle) != 0; }

bool Thread::Create(_int interval, bool suspended) {
    if (mHandle != nullptr)
        return false;

    Control* control = new (std::nothrow) Control;
    // The body waits at the resume gate until the thread is published (mHandle, native), so that
    // a first task may already close its own thread and be told it cannot.
    bool ready = control != nullptr && mStarted.Create(false, false) && mFinished.Create(true, false) &&
                 control->idKnown.Create(true, false) && control->resumed.Create(true, false) &&
                 control->wake.Create(true, false);
    if (ready) {
        AtomicExchange(&mInterval, interval);
        AtomicExchange(&mIdle, 0);
        try {
            // The start-up events must exist before this line, as the new thread uses them
            // immediately.
            control->native = std::thread([this, control] {
                mId = ThreadId();
                control->idKnown.Set();
                control->resumed.Wait();
                Body(this, control);
            });
        } catch (const std::system_error&) {
            // No thread was started in this case, so the block can be deleted below, and the null
            // handle lets Create be tried again.
            ready = false;
        }
    }
    if (!ready) {
        mStarted.Close();
        mFinished.Close();
        delete control;
        return false;
    }

    mHandle = control;
    // The id is written by the new thread; this wait makes it valid on return, even for a
    // suspended thread.
    control->idKnown.Wait();
    if (!suspended) {
        control->resumed.Set();
        mStarted.Wait();
    }
    LogTrace(u"[KL] Create thread %d (%p)", int(mId), static_cast<void*>(this));
    return true;
}

// The gate is a manual-reset event, so repeated calls change nothing; without a created thread the
// result is false.
bool Thread::Resume() {
    Control* control = static_cast<Control*>(mHandle);
    return control != nullptr && control->resumed.Set();
}

void Thread::Body(Thread* thread, Control* control) {
    thread->mStarted.Set();
    // A thread closed before it was ever resumed runs nothing.
    while (!thread->IsStopRequested()) {
        _dword number;
        {
            LockGuard guard(thread->mLock);
            number = thread->mTasks.Number();
        }
        AtomicExchange(&thread->mIdle, number == 0 ? 1 : 0);

        // The count is taken once per pass, so a task put back at the end waits for the next pass.
        // With three repeating tasks queued, each runs once before the pause.
        for (_dword i = 0; i < number; ++i) {
            ThreadTask task;
            {
                LockGuard guard(thread->mLock);
                // The queue may have been cleared since the count was taken, for instance by the
                // previous task.
                if (thread->mTasks.Number() == 0)
                    break;
                task = thread->mTasks.Front();
                thread->mTasks.Dequeue();
            }
            // An entry without a function is dropped.
            if (task.function != nullptr && task.function(thread, task.data, task.value) != 0) {
                LockGuard guard(thread->mLock);
                thread->mTasks.Enqueue(task);
            }
            if (thread->IsStopRequested())
                break;
        }
        if (thread->IsStopRequested())
            break;

        _int interval = thread->Interval();
        bool empty;
        {
            LockGuard guard(thread->mLock);
            empty = thread->mTasks.Number() == 0;
        }
        // An empty queue makes the pause ten times longer: interval 100 gives 1000 ms when empty
        // and 100 ms otherwise. AddTask does not signal the wake event, so a new task can wait
        // that long. The product is 64-bit because a large interval times ten exceeds 32 bits; it
        // is then capped one below cInfinite, which would mean no time limit.
        _qword sleep = _qword(interval < 0 ? 0 : interval) * (empty ? 10 : 1);
        if (sleep > 0)
            control->wake.Wait(_dword(sleep >= Event::cInfinite ? Event::cInfinite - 1 : sleep));
    }
    thread->mFinished.Set();
}

void Thread::Close() {
    Control* control = static_cast<Control*>(mHandle);
    if (control == nullptr)
        return;
    // Waiting for our own body would never end.
    if (!TIVOR_CHECK(control->native.get_id() != std::this_thread::get_id()))
        return;

    LogTrace(u"[KL] Closing thread %d (%p)", int(mId), static_cast<void*>(this));
    // The stop request must come before the two signals: a sleeping body or one still at the
    // resume gate checks it as soon as it is released, and a never resumed thread thus runs no
    // task.
    AtomicExchange(&mInterval, -1);
    control->wake.Set();
    control->resumed.Set();
    mFinished.Wait();
    // The finish signal comes from inside the body, so the join is still needed before the events
    // and the control block it uses are freed.
    control->native.join();
    ClearTasks();
    mStarted.Close();
    mFinished.Close();
    delete control;
    mHandle = nullptr;
    LogTrace(u"[KL] Closed thread %d (%p)", int(mId), static_cast<void*>(this));
    mId = 0;
}

Thread* Thread::StartTask(ThreadFunction function, void* data, uintptr_t value) {
    Thread* thread = new (std::nothrow) Thread;
    if (thread == nullptr)
        return nullptr;
    // Queued before the thread exists, so the first pass already finds the task.
    thread->AddTask(function, data, value);
    if (!thread->Create(cDefaultInterval, true) || !thread->Resume()) {
        // The destructor closes the thread, which also ends a body still held at the gate.
        delete thread;
        return nullptr;
    }
    return thread;
}

} // namespace Tivor
