#include "host/bitmapops/AreaShift.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::bitmapops::AreaShift;

// An image of stride × rows pixels numbered 0, 1, 2...
std::vector<uint32_t> numbered(int stride, int rows)
{
    std::vector<uint32_t> pixels(size_t(stride) * size_t(rows));
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint32_t(i);
    }
    return pixels;
}

std::vector<uint32_t> shifted(const AreaShift& shift)
{
    std::vector<uint32_t> pixels = numbered(shift.stride, shift.rows);
    EXPECT_EQ(host::bitmapops::areaShiftProblem(shift, int64_t(pixels.size())), nullptr);
    host::bitmapops::shiftArea(reinterpret_cast<uint8_t*>(pixels.data()), shift);
    return pixels;
}

TEST(AreaShift, MovesRowSegmentsSideways)
{
    // An area as wide as the stride: stride - 3 pixels move, the first 3 stay.
    const std::vector<uint32_t> right = shifted({3, 0, 8, 2, 8, 2});
    EXPECT_EQ(right, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 3, 4, 8, 9, 10, 8, 9, 10, 11, 12}));
    const std::vector<uint32_t> left = shifted({-2, 0, 5, 1, 8, 1});
    EXPECT_EQ(left, (std::vector<uint32_t>{2, 3, 4, 3, 4, 5, 6, 7}));
    // A shift as large as the area moves nothing.
    EXPECT_EQ(shifted({-5, 0, 5, 2, 8, 2}), numbered(8, 2));
    EXPECT_EQ(shifted({8, 0, 8, 2, 8, 2}), numbered(8, 2));
}

TEST(AreaShift, MovesRowsUpAndDown)
{
    // Contiguous rows (dx 0, width = stride): rows 2 to 9 move to rows 0 to 7,
    // the image's further rows untouched.
    const std::vector<uint32_t> up = shifted({0, -2, 3, 10, 3, 12});
    std::vector<uint32_t> expected = numbered(3, 12);
    for (int i = 0; i < 8 * 3; ++i) {
        expected[size_t(i)] = uint32_t(i + 6);
    }
    EXPECT_EQ(up, expected);

    // With dx = 1 the rows move one by one: min(10, rows - 2) of them.
    const std::vector<uint32_t> upRight = shifted({1, -2, 3, 10, 3, 11});
    expected = numbered(3, 11);
    for (int y = 0; y < 9; ++y) {
        expected[size_t(y * 3 + 1)] = uint32_t((y + 2) * 3 + 0);
        expected[size_t(y * 3 + 2)] = uint32_t((y + 2) * 3 + 1);
    }
    EXPECT_EQ(upRight, expected);

    // Down, from the last row moved back to the first, so nothing is read after
    // it was overwritten.
    const std::vector<uint32_t> downLeft = shifted({-1, 1, 3, 3, 4, 3});
    EXPECT_EQ(downLeft, (std::vector<uint32_t>{0, 1, 2, 3, 1, 2, 6, 7, 5, 6, 10, 11}));
    const std::vector<uint32_t> down = shifted({0, 2, 2, 2, 2, 3});
    EXPECT_EQ(down, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(shifted({0, 3, 2, 3, 2, 3}), numbered(2, 3));
}

TEST(AreaShift, RefusesWhatReachesOutsideTheBuffer)
{
    struct Row {
        AreaShift shift;
        int64_t capacity;
        bool refused;
    };
    const Row rows[] = {
        {{3, 0, 8, 2, 8, 2}, 16, false},
        {{3, 0, 8, 2, 8, 2}, 15, true},
        {{0, -2, 3, 10, 3, 12}, 30, false},
        {{0, -2, 3, 10, 3, 12}, 29, true},
        // A contiguous upward block takes height + dy rows, however many rows
        // the image claims.
        {{0, -2, 3, 10, 3, 4}, 12, true},
        {{1, 2, 3, 4, 3, 6}, 18, false},
        {{1, 2, 3, 4, 3, 6}, 17, true},
        {{0, 1, 2, 2, -2, 3}, 100, true},
        {{-9, 0, 8, 2, 8, 2}, 0, false}, // nothing moves
        {{0x7FFFFFFF, 0, 0x7FFFFFFF, 1, 0x7FFFFFFF, 1}, 1 << 20, false},
        {{-1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF}, 1 << 20, false},
        {{0, -1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, 1 << 20, true},
    };
    for (const Row& row : rows) {
        const AreaShift& s = row.shift;
        EXPECT_EQ(host::bitmapops::areaShiftProblem(s, row.capacity) != nullptr, row.refused)
            << s.dx << " " << s.dy << " " << s.width << "x" << s.height << " stride " << s.stride << " rows " << s.rows;
    }
}

} // namespace
