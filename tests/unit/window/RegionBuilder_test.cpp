// The skin's region builder: a picture's pixels with alpha 3 or more, as Win32 region data.
#include "Platform/Window/Window.h"
#include "unit/window/SkinPictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tivor;

namespace {

int32_t Field(const ByteBuffer& data, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, data.Data() + offset, 4);
    return v;
}

std::vector<Rect> Rects(const ByteBuffer& data) {
    std::vector<Rect> out;
    for (int32_t i = 0; i < Field(data, 8); ++i) {
        size_t at = 32 + size_t(i) * 16;
        out.push_back(Rect{Field(data, at), Field(data, at + 4), Field(data, at + 8), Field(data, at + 12)});
    }
    return out;
}

ByteBuffer Build(const std::vector<uint8_t>& picture) {
    ByteBuffer data;
    EXPECT_TRUE(BuildRegionData(picture.data(), _dword(picture.size()), data));
    return data;
}

// Rectangles by top then left; a band's rectangles share top and bottom and never touch; touching
// bands differ (otherwise they would be one).
void ExpectBanded(const std::vector<Rect>& rects) {
    for (size_t i = 0; i < rects.size(); ++i) {
        ASSERT_FALSE(rects[i].IsEmpty()) << i;
        if (i == 0)
            continue;
        const Rect& a = rects[i - 1];
        const Rect& b = rects[i];
        if (a.top == b.top) {
            EXPECT_EQ(a.bottom, b.bottom) << i;
            EXPECT_LT(a.right, b.left) << i;
        } else {
            EXPECT_LE(a.bottom, b.top) << i;
        }
    }
    // Touching bands with the same runs must have been merged.
    std::vector<std::vector<std::pair<int, int>>> spans;
    std::vector<std::pair<int, int>> rows;
    for (const Rect& r : rects) {
        if (rows.empty() || rows.back().first != r.top) {
            rows.push_back({r.top, r.bottom});
            spans.emplace_back();
        }
        spans.back().push_back({r.left, r.right});
    }
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i - 1].second == rows[i].first) {
            EXPECT_NE(spans[i - 1], spans[i]) << "bands at " << rows[i - 1].first << " and " << rows[i].first;
        }
    }
}

TEST(RegionBuilder, SmallPictureGivesTheSystemsBandsAndHeader) {
    // Alpha per pixel; 3 and above is kept.
    const int alpha[4][5] = {
        {0, 255, 255, 0, 255},
        {0, 255, 255, 0, 255},
        {2, 3, 4, 2, 0},
        {1, 0, 2, 0, 0},
    };
    ByteBuffer data = Build(TivorTest::AlphaPng(5, 4, [&](int x, int y) { return alpha[y][x]; }));
    ASSERT_EQ(data.Size(), 32u + 3 * 16);
    EXPECT_EQ(Field(data, 0), 32); // header size
    EXPECT_EQ(Field(data, 4), 1);  // rectangles
    EXPECT_EQ(Field(data, 8), 3);  // count
    EXPECT_EQ(Field(data, 12), 3 * 16);
    EXPECT_EQ((Rect{Field(data, 16), Field(data, 20), Field(data, 24), Field(data, 28)}), (Rect{1, 0, 5, 3}));
    // Row 2 keeps only the left run of rows 0 and 1: it is a band of its own.
    EXPECT_EQ(Rects(data), (std::vector<Rect>{{1, 0, 3, 2}, {4, 0, 5, 2}, {1, 2, 3, 3}}));
}

TEST(RegionBuilder, KeepsExactlyThePixelsWithAlphaThreeOrMore) {
    const int width = 61, height = 47;
    auto alphaAt = [](int x, int y) {
        if (y >= 20 && y < 26)
            return x < 30 ? 200 : 2; // rows whose runs repeat, so bands span several rows
        if ((x * x + 3 * y) % 7 == 0)
            return 255;
        return (x + 2 * y) % 6; // 0 to 5 around the cut
    };
    ByteBuffer data = Build(TivorTest::AlphaPng(width, height, alphaAt));
    std::vector<Rect> rects = Rects(data);
    ExpectBanded(rects);
    Region region = Region::FromRegionData(data.Data(), data.Size());
    long kept = 0, area = 0;
    for (int y = -1; y <= height; ++y)
        for (int x = -1; x <= width; ++x) {
            bool inside = x >= 0 && y >= 0 && x < width && y < height;
            bool expected = inside && alphaAt(x, y) >= 3;
            kept += expected;
            ASSERT_EQ(region.Contains(Point{x, y}), expected) << x << "," << y << " alpha " << alphaAt(x, y);
        }
    for (const Rect& r : rects)
        area += long(r.Width()) * r.Height();
    EXPECT_EQ(area, kept); // no pixel is counted twice
    bool multiRowBand = false;
    for (const Rect& r : rects)
        multiRowBand = multiRowBand || r.Height() > 1;
    EXPECT_TRUE(multiRowBand);
}

TEST(RegionBuilder, NothingKeptGivesAnEmptyBlockAndNonPicturesFail) {
    ByteBuffer data = Build(TivorTest::AlphaPng(8, 8, [](int x, int y) { return (x + y) % 3; }));
    ASSERT_EQ(data.Size(), 32u);
    EXPECT_EQ(Field(data, 8), 0);
    EXPECT_TRUE(Region::FromRegionData(data.Data(), data.Size()).IsEmpty());

    const char junk[] = "not a picture at all";
    ByteBuffer none;
    EXPECT_FALSE(BuildRegionData(junk, sizeof junk, none));
    EXPECT_FALSE(BuildRegionData(nullptr, 0, none));
}

} // namespace
