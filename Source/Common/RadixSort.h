// Stable sorting by a 32-bit key, in three passes of eleven bits: for the tens of thousands of
// records an archive sorts when it opens or lists, several times faster than a comparison sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Tivor {

// key(item) gives the item's key as an unsigned 32-bit number; items of equal keys keep their order.
template <typename T, typename KeyOf> void RadixSort32(std::vector<T>& items, KeyOf key) {
    if (items.size() < 64) {
        std::stable_sort(items.begin(), items.end(), [&key](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    std::vector<T> other(items.size());
    for (int shift = 0; shift < 33; shift += 11) {
        std::size_t counts[2049] = {};
        for (const T& item : items)
            ++counts[((uint32_t(key(item)) >> shift) & 2047) + 1];
        for (int i = 1; i <= 2048; ++i)
            counts[i] += counts[i - 1];
        for (T& item : items)
            other[counts[(uint32_t(key(item)) >> shift) & 2047]++] = std::move(item);
        items.swap(other);
    }
}

} // namespace Tivor
