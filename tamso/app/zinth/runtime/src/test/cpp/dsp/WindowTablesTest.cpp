/*
 * Checks the precomputed window tables by reading single samples through one helper and comparing
 * them with hand-derived points, a reference file, the square root of set 0 and the zero table.
 * Tolerances are mostly relative, because set 0 is a double formula rounded to float and set 1
 * comes from a refined estimate. The tests share no state and write nothing, so they can run in
 * any order.
 */
#include "dsp/WindowTables.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using dsp::WindowTables;

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sample index j is not checked here, so callers keep it below n. A set, type or size outside
// the tables still yields a readable table of zeros.
float tableValue(uint32_t set, uint32_t type, int32_t n, int32_t j)
{
    return WindowTables::get(set, type, n)[j];
}

TEST(WindowTablesTest, PointsOfTheFormulas)
{
    struct Row {
        const char* what;
        uint32_t set, type;
        int32_t n, j;
        double expected;  // NaN: the table holds a NaN
    };
    // In double precision cos(-pi/2) is about 6.1e-17 rather than 0, so its square is about
    // 3.7e-33. That is far above the smallest normal float, so the root table holds about 6.1e-17
    // here instead of 0.
    const double hanningAtZero = static_cast<float>(std::cos(-kPi / 2) * std::cos(-kPi / 2));
    const Row rows[] = {
        {"Bartlett N=4 j=0", 0, 2, 4, 0, 0.0},
        {"Bartlett N=4 j=1", 0, 2, 4, 1, 0.5},
        {"Bartlett N=4 j=2", 0, 2, 4, 2, 1.0},
        {"Bartlett N=4 j=3", 0, 2, 4, 3, 0.5},
        {"Hamming j=0", 0, 5, 64, 0, 0.08},
        {"Nuttall3 j=0", 0, 6, 64, 0, -0.01625},
        {"Nuttall3 root of a negative value", 1, 6, 64, 0, kNaN},
        {"HFT70 j=0", 0, 24, 1024, 0, -0.01646},
        {"HFT70 root of a negative value", 1, 24, 1024, 0, kNaN},
        {"Kaiser alpha 3 at the centre", 0, 9, 256, 128, 1.0},
        {"Kaiser alpha 3 at the edge", 0, 9, 256, 0, 1.0 / std::cyl_bessel_i(0.0, 3.0 * kPi)},
        {"Hanning centre", 0, 4, 1024, 512, 1.0},
        {"Hanning edge: the double cosine of -pi/2, squared, not 0", 0, 4, 1024, 0, hanningAtZero},
        {"Hanning edge root", 1, 4, 1024, 0, std::sqrt(hanningAtZero)},
        {"Rectangular", 0, 0, 65536, 65535, 1.0},
        {"Rectangular root", 1, 0, 4, 2, 1.0},
    };
    for (const Row& row : rows) {
        float value = tableValue(row.set, row.type, row.n, row.j);
        // NaN compares unequal to everything, itself included, so these rows need isnan instead of
        // a distance.
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(value)) << row.what << ": " << value;
        } else {
            // The tolerance scales with the expected value, so a row expecting 0 must match
            // exactly and the tiny Hanning edge cannot pass as 0.
            EXPECT_NEAR(value, row.expected, (row.set ? 6e-7 : 2e-7) * std::fabs(row.expected)) << row.what;
        }
    }
    EXPECT_GT(hanningAtZero, 1e-33);
}

TEST(WindowTablesTest, NoWindowAndTheRectangularOneAtEverySize)
{
    for (int32_t n = WindowTables::kMinSize; n <= WindowTables::kMaxSize; n *= 2) {
        for (int32_t j = 0; j < n; ++j) {
            ASSERT_EQ(tableValue(0, 0, n, j), 1.0f) << n << " " << j;
            ASSERT_EQ(tableValue(0, 1, n, j), 0.0f) << n << " " << j;
            ASSERT_EQ(tableValue(1, 1, n, j), 0.0f) << n << " " << j;
        }
    }
}

// The reference vectors come from make_window_vectors.py (scipy's periodic windows).
TEST(WindowTablesTest, MatchesTheReferencePeriodicWindows)
{
    std::ifstream file(std::string(ZINTH_TEST_DATA_DIR) + "/windows.txt");
    ASSERT_TRUE(file.good());
    int cases = 0;
    uint32_t type;
    int32_t n;
    // Each case is a type, a size n and then n samples. A failed read of the next header ends the
    // loop just as the end of the file does, which is why the cases are counted.
    while (file >> type >> n) {
        for (int32_t j = 0; j < n; ++j) {
            double expected;
            ASSERT_TRUE(file >> expected);
            // Rounding a double just above 1 to float can move it by up to 2^-24, about 5.96e-8,
            // so this bound allows little more than that rounding.
            EXPECT_NEAR(tableValue(0, type, n, j), expected, 6e-8 * std::max(1.0, std::fabs(expected)))
                << "type " << type << " size " << n << " j " << j;
        }
        ++cases;
    }
    EXPECT_EQ(cases, 16);
}

// The square roots come from the processor's estimate and one Newton step:
// equal to sqrt to that step's precision, not bit for bit.
TEST(WindowTablesTest, SquareRootSetFollowsTheWindow)
{
    for (uint32_t type = 0; type < WindowTables::kTypes; ++type) {
        for (int32_t n : {4, 512, 65536}) {
            // Size 4 is read sample by sample; 512 and 65536 are read at every seventh one, an odd
            // stride that reaches both even and odd positions.
            for (int32_t j = 0; j < n; j += n / 4 > 7 ? 7 : 1) {
                float w = tableValue(0, type, n, j);
                float root = tableValue(1, type, n, j);
                // The magnitude test comes before the sign test: a negative value below the
                // smallest normal float has root 0, not NaN.
                if (std::fabs(w) < FLT_MIN) {
                    ASSERT_EQ(root, 0.0f) << type << " " << n << " " << j;
                } else if (w < 0) {
                    ASSERT_TRUE(std::isnan(root)) << type << " " << n << " " << j;
                } else {
                    ASSERT_NEAR(root, std::sqrt(static_cast<double>(w)), 6e-7 * std::sqrt(w))
                        << type << " " << n << " " << j;
                }
            }
        }
    }
}

TEST(WindowTablesTest, AnythingOutsideTheTablesReadsAsZeros)
{
    // The rows step just past each limit: 35 is the first type without a table, 2 and 131072 are
    // half the smallest and twice the largest size, and 100 lies in range but is no power of two.
    struct Row {
        uint32_t set, type;
        int32_t n;
    } rows[] = {{2, 0, 64}, {255, 0, 64}, {0, 35, 64}, {0, 0xFFFFFFFFu, 64}, {0, 0, 2}, {0, 0, 100},
                {0, 0, 131072}, {0, 0, -4}};
    for (const Row& row : rows) {
        const float* table = WindowTables::get(row.set, row.type, row.n);
        // Reads the full 65536 floats whatever size was asked for, since the fallback table has
        // that length even for n = -4.
        for (int32_t j = 0; j < WindowTables::kMaxSize; ++j) {
            ASSERT_EQ(table[j], 0.0f) << row.set << " " << row.type << " " << row.n;
        }
    }
    EXPECT_EQ(dsp::windowValue(1, 3, 8), 0.0);
    EXPECT_EQ(dsp::windowValue(35, 3, 8), 0.0);
}

} // namespace
