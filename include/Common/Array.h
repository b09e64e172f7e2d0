// Growable array: capacity doubles (16 at first), elements moved by assignment.
#pragma once

#include "Common/Base.h"

#include <utility>

namespace Tivor {

namespace Detail {
// Growth shared by Array, Stack and Queue: by the current capacity, or by 16 from 0.
inline _dword GrownCapacity(_dword capacity) { return capacity == 0 ? 16 : capacity * 2; }

// Element the accessors hand out after an ignored index check: never inside the container.
template <typename T> T& Scratch() {
    // One object per thread and element type, reset on each call, so a value written through an
    // earlier reference is not seen later. Two references taken on one thread name the same
    // object.
    static thread_local T scratch;
    scratch = T();
    return scratch;
}
} // namespace Detail

// Slots below mLength are the live elements, and the rest up to mCapacity are constructed spares,
// so T needs a default constructor and assignment. Growth replaces the block, which invalidates
// pointers, references and iterators into it.
template <typename T> class Array {
public:
    Array() = default;
    Array(const Array& other) { *this = other; }
    Array(Array&& other) noexcept { Swap(other); }
    ~Array() { delete[] mElements; }

    Array& operator=(const Array& other) {
        if (this == &other)
            return *this;
        // The old block is freed, not reused. The copy takes the source's capacity as well as its
        // elements, but an empty source leaves this array without storage.
        Clear(true);
        if (other.mLength > 0) {
            mElements = new T[other.mCapacity];
            mCapacity = other.mCapacity;
            for (_dword i = 0; i < other.mLength; ++i)
                mElements[i] = other.mElements[i];
            mLength = other.mLength;
        }
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            // Freeing first means the swap hands other an empty array instead of our old elements.
            Clear(true);
            Swap(other);
        }
        return *this;
    }

    _dword Number() const { return mLength; }
    _dword Capacity() const { return mCapacity; }
    bool IsIndexValid(_dword index) const { return index < mLength; }

    // value may be one of our own elements: it is taken before growing frees the old block.
    _dword Append(const T& value) {
        // The temporary copy goes to the rvalue overload, which does the growing.
        if (mLength == mCapacity)
            return Append(T(value));
        mElements[mLength] = value;
        return mLength++;
    }
    _dword Append(T&& value) {
        if (mLength == mCapacity) {
            // value may refer to an element in the block that Grow deletes, so it is moved out
            // first.
            T held(std::move(value));
            Grow();
            mElements[mLength] = std::move(held);
        } else {
            mElements[mLength] = std::move(value);
        }
        return mLength++;
    }

    void Insert(const T& value, _dword index) {
        if (index == mLength) {
            Append(value);
            return;
        }
        if (!IsIndexValid(index))
            return;
        T copy(value); // value may be one of our own elements
        if (mLength == mCapacity)
            Grow();
        // Runs from the end down so that no element is overwritten before it has moved. With
        // length 3 and index 1, slot 2 goes to 3, then 1 to 2, which frees slot 1.
        for (_dword i = mLength; i > index; --i)
            mElements[i] = std::move(mElements[i - 1]);
        mElements[index] = std::move(copy);
        ++mLength;
    }

    bool Remove(_dword index) {
        if (!IsIndexValid(index))
            return false;
        for (_dword i = index; i + 1 < mLength; ++i)
            mElements[i] = std::move(mElements[i + 1]);
        --mLength;
        // Resetting the vacated slot drops whatever the removed or moved-from element still held.
        mElements[mLength] = T();
        return true;
    }

    void Clear(bool freeStorage = false) {
        if (freeStorage) {
            delete[] mElements;
            mElements = nullptr;
            mCapacity = 0;
        } else {
            // The block and capacity stay for reuse, so elements are reset by hand to let go of
            // their resources.
            for (_dword i = 0; i < mLength; ++i)
                mElements[i] = T();
        }
        mLength = 0;
    }

    T& operator[](_dword index) {
        if (!TIVOR_CHECK(IsIndexValid( index )))
            return Detail::Scratch<T>();
        return mElements[index];
    }
    const T& operator[](_dword index) const { return const_cast<Array&>(*this)[index]; }

    T& Last() {
        if (!TIVOR_CHECK(mLength > 0))
            return Detail::Scratch<T>();
        return mElements[mLength - 1];
    }

    T* begin() { return mElements; }
    T* end() { return mElements + mLength; }
    const T* begin() const { return mElements; }
    const T* end() const { return mElements + mLength; }

protected:
    void Grow() {
        // Capacity runs 0, 16, 32, 64, so repeated appends seldom reallocate.
        _dword capacity = Detail::GrownCapacity(mCapacity);
        T* elements = new T[capacity];
        for (_dword i = 0; i < mLength; ++i)
            elements[i] = std::move(mElements[i]);
        delete[] mElements;
        mElements = elements;
        mCapacity = capacity;
    }
    void Swap(Array& other) {
        std::swap(mCapacity, other.mCapacity);
        std::swap(mLength, other.mLength);
        std::swap(mElements, other.mElements);
    }

    _dword mCapacity = 0;
    _dword mLength = 0;
    T* mElements = nullptr;
};

} // namespace Tivor
