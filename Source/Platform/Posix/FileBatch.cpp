// File::ReadBatch: many small reads (an archive's entry names, say) through one io_uring, so that
// thousands of them cost a few system calls; where the ring cannot be set up (an old kernel, a
// sandbox that forbids it) each request is an ordinary read.
#include "Platform/File.h"

#include "Platform/Posix/NativeFiles.h"

#include <cerrno>
#include <cstring>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tivor {

namespace {

constexpr unsigned cRingDepth = 256;

// A submission and completion ring of its own, torn down with the object.
class ReadRing {
public:
    ReadRing() {
        io_uring_params params;
        std::memset(&params, 0, sizeof params);
        mRing = int(::syscall(__NR_io_uring_setup, cRingDepth, &params));
        if (mRing < 0)
            return;
        mSqSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        mCqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        mSqesSize = params.sq_entries * sizeof(io_uring_sqe);
        mSq = Map(mSqSize, IORING_OFF_SQ_RING);
        mCq = Map(mCqSize, IORING_OFF_CQ_RING);
        mSqes = static_cast<io_uring_sqe*>(Map(mSqesSize, IORING_OFF_SQES));
        if (mSq == nullptr || mCq == nullptr || mSqes == nullptr)
            return;
        auto* sq = static_cast<char*>(mSq);
        auto* cq = static_cast<char*>(mCq);
        mSqTail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
        mSqMask = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
        mSqArray = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
        mCqHead = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
        mCqTail = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
        mCqMask = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
        mCqes = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);
        mEntries = params.sq_entries < params.cq_entries ? params.sq_entries : params.cq_entries;
        mReady = true;
    }
    ~ReadRing() {
        Unmap(mSqes, mSqesSize);
        Unmap(mCq, mCqSize);
        Unmap(mSq, mSqSize);
        if (mRing >= 0)
            ::close(mRing);
    }
    ReadRing(const ReadRing&) = delete;
    ReadRing& operator=(const ReadRing&) = delete;

    bool Ready() const { return mReady; }
    unsigned Entries() const { return mEntries; }

    // Runs requests[0..count) (count <= Entries()); false when the ring itself failed, in which
    // case the requests not marked done are left to the caller.
    bool Run(int handle, FileReadRequest* requests, unsigned count) {
        unsigned tail = *mSqTail;
        for (unsigned i = 0; i < count; ++i) {
            unsigned slot = (tail + i) & mSqMask;
            io_uring_sqe* sqe = &mSqes[slot];
            std::memset(sqe, 0, sizeof *sqe);
            sqe->opcode = IORING_OP_READ;
            sqe->fd = handle;
            sqe->off = requests[i].mOffset;
            sqe->addr = reinterpret_cast<uintptr_t>(requests[i].mBuffer);
            sqe->len = requests[i].mCount;
            sqe->user_data = i;
            mSqArray[slot] = slot;
        }
        __atomic_store_n(mSqTail, tail + count, __ATOMIC_RELEASE);
        unsigned submit = count, reaped = 0, failures = 0;
        while (reaped < count) {
            long entered = ::syscall(__NR_io_uring_enter, mRing, submit, count - reaped, IORING_ENTER_GETEVENTS, nullptr, 0);
            if (entered < 0 && errno != EINTR) {
                // Nothing handed over yet: the caller reads them itself. Reads already in flight
                // still write into the buffers, so those are waited for.
                if (submit == count || ++failures > 100000)
                    return false;
                continue;
            }
            if (entered > 0)
                submit -= unsigned(entered) < submit ? unsigned(entered) : submit;
            unsigned head = *mCqHead;
            unsigned end = __atomic_load_n(mCqTail, __ATOMIC_ACQUIRE);
            for (; head != end; ++head) {
                const io_uring_cqe& cqe = mCqes[head & mCqMask];
                if (cqe.user_data < count) {
                    FileReadRequest& request = requests[cqe.user_data];
                    request.mDone = cqe.res >= 0 && _dword(cqe.res) == request.mCount;
                }
                ++reaped;
            }
            __atomic_store_n(mCqHead, head, __ATOMIC_RELEASE);
        }
        return true;
    }

private:
    void* Map(size_t size, off_t offset) {
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, mRing, offset);
        return address == MAP_FAILED ? nullptr : address;
    }
    static void Unmap(void* address, size_t size) {
        if (address != nullptr)
            ::munmap(address, size);
    }

    int mRing = -1;
    bool mReady = false;
    void* mSq = nullptr;
    void* mCq = nullptr;
    io_uring_sqe* mSqes = nullptr;
    size_t mSqSize = 0, mCqSize = 0, mSqesSize = 0;
    unsigned* mSqTail = nullptr;
    unsigned* mSqArray = nullptr;
    unsigned* mCqHead = nullptr;
    unsigned* mCqTail = nullptr;
    io_uring_cqe* mCqes = nullptr;
    unsigned mSqMask = 0, mCqMask = 0, mEntries = 0;
};

// Each thread that batches keeps one ring (its descriptor is close-on-exec) rather than setting
// one up per batch.
ReadRing& ThreadRing() {
    thread_local ReadRing ring;
    return ring;
}

} // namespace

bool CanBatchFileReads() { return ThreadRing().Ready(); }

_dword File::ReadBatch(FileReadRequest* requests, _dword count) {
    if (requests == _null || count == 0)
        return 0;
    for (_dword i = 0; i < count; ++i)
        requests[i].mDone = false;
    if (!IsOpen())
        return 0;
    // A few requests are not worth a ring.
    if (count >= 16) {
        ReadRing& ring = ThreadRing();
        for (_dword first = 0; ring.Ready() && first < count;) {
            unsigned n = count - first < ring.Entries() ? unsigned(count - first) : ring.Entries();
            NativeFiles::CountCall(cFileCounterRead);
            if (!ring.Run(mHandle, requests + first, n))
                break; // the rest, read one by one below
            first += n;
        }
    }
    // Whatever the ring did not finish (a short read, no ring at all) is read the plain way.
    _dword done = 0;
    for (_dword i = 0; i < count; ++i) {
        FileReadRequest& request = requests[i];
        if (!request.mDone)
            request.mDone = ReadAt(request.mOffset, request.mBuffer, request.mCount);
        done += request.mDone ? 1 : 0;
    }
    return done;
}

} // namespace Tivor
