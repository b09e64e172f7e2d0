// The radix sort gives what a stable comparison sort gives, for keys over the whole 32-bit range.
#include "Common/RadixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace Tivor;

TEST(RadixSort, MatchesAStableSortAndKeepsTheOrderOfEqualKeys) {
    std::mt19937 random(7);
    for (size_t count : {size_t(0), size_t(1), size_t(40), size_t(64), size_t(10000)}) {
        SCOPED_TRACE(count);
        std::vector<std::pair<uint32_t, size_t>> items; // key, place before sorting
        for (size_t i = 0; i < count; ++i) {
            // Few distinct low bits and keys in every eleven-bit digit, the highest included.
            uint32_t key = (i % 3 == 0) ? uint32_t(random()) : (uint32_t(random() % 5) << 29) | uint32_t(i % 7);
            items.emplace_back(key, i);
        }
        auto expected = items;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        RadixSort32(items, [](const std::pair<uint32_t, size_t>& item) { return item.first; });
        EXPECT_EQ(items, expected);
    }
}
