// Ring queue of capacity + 1 slots; one slot always stays free.
#pragma once

#include "Common/Array.h"

namespace Tivor {

// Elements run from mFront to just before mBack, both wrapping modulo mCapacity + 1, so equal
// indices mean an empty queue. Enqueue writes at mBack and calls Grow first when the queue is
// full; Dequeue clears the slot at mFront and advances. An element is read through Front before
// Dequeue overwrites it.
template <typename T> class Queue {
public:
    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    ~Queue() { delete[] mElements; }

    _dword Number() const { return mLength; }
    _dword Capacity() const { return mCapacity; }

    bool IsIndexValid(_dword index) const {
        if (mFront <= mBack)
            return mFront <= index && index < mBack;
        // The used range wraps here: with capacity 4, mFront 3 and mBack 1, the slots 3, 4 and 0
        // are in use.
        return index < mBack || (mFront <= index && index <= mCapacity);
    }

    void Enqueue(const T& value) {
        // The value may refer to an element of this queue, which Grow would move from and free, so
        // it is copied first.
        T copy(value);
        Enqueue(std::move(copy));
    }
    void Enqueue(T&& value) {
        if (mLength == mCapacity)
            Grow();
        mElements[mBack] = std::move(value);
        mBack = (mBack + 1) % (mCapacity + 1);
        ++mLength;
    }

    bool Dequeue() {
        if (mLength == 0)
            return false;
        // Releases what the element held now, not when the slot is used again.
        mElements[mFront] = T();
        mFront = (mFront + 1) % (mCapacity + 1);
        --mLength;
        return true;
    }

    T& Front() {
        if (!TIVOR_CHECK(IsIndexValid( mFront )))
            return Detail::Scratch<T>();
        return mElements[mFront];
    }

    void Clear(bool freeStorage = false) {
        if (freeStorage) {
            delete[] mElements;
            mElements = nullptr;
            mCapacity = 0;
        } else if (mElements != nullptr) {
            for (_dword i = 0; i <= mCapacity; ++i)
                mElements[i] = T();
        }
        mFront = mBack = mLength = 0;
    }

private:
    void Grow() {
        _dword capacity = Detail::GrownCapacity(mCapacity);
        T* elements = new T[capacity + 1];
        // Unrolls the ring: with capacity 4, mFront 3 and four elements, slots 3, 4, 0 and 1 move
        // to 0 to 3. The modulo needs the old capacity, so mCapacity changes only afterwards.
        for (_dword i = 0; i < mLength; ++i)
            elements[i] = std::move(mElements[(mFront + i) % (mCapacity + 1)]);
        delete[] mElements;
        mElements = elements;
        mCapacity = capacity;
        mFront = 0;
        mBack = mLength;
    }

    _dword mCapacity = 0;
    _dword mLength = 0;
    _dword mFront = 0;
    _dword mBack = 0;
    T* mElements = nullptr;
};

} // namespace Tivor
