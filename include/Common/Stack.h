// Stack over the same storage and growth as Array; the top is the last element.
#pragma once

#include "Common/Array.h"

namespace Tivor {

template <typename T> class Stack : public Array<T> {
public:
    void Push(const T& value) { this->Append(value); }
    void Push(T&& value) { this->Append(std::move(value)); }
    bool Pop() {
        if (this->mLength == 0)
            return false;
        return this->Remove(this->mLength - 1);
    }
    T& Top() {
        if (!TIVOR_CHECK(this->mLength > 0))
            return Detail::Scratch<T>();
        return this->mElements[this->mLength - 1];
    }
};

} // namespace Tivor
