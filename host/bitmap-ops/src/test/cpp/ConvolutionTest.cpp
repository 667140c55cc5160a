/*
 * Compares the convolution with hand-computed bytes and with a slow reference sum, and probes
 * which geometries are refused. Most tests build a ConvolutionSpec with spec and pass it to run,
 * which insists that convolutionProblem accepts it before convoluting. directSum supplies expected
 * values by testing each source pixel's bounds itself, and so shares none of the range arithmetic
 * of the code under test.
 */
#include "host/bitmapops/Convolution.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

using host::bitmapops::ConvolutionSpec;
using host::bitmapops::convolute;
using host::bitmapops::convolutionProblem;

// The stride equals the width, so rows follow each other without padding; tests that need another
// stride set it themselves. The defaults mean no origin offset, no shift and no gamma.
ConvolutionSpec spec(int32_t width, int32_t height, int32_t kernelWidth, int32_t kernelHeight, int32_t mode,
                     int32_t originX = 0, int32_t originY = 0, int32_t shift = 0, float gamma = 1.0f)
{
    return ConvolutionSpec{width, height, width, kernelWidth, kernelHeight, shift, mode, originX, originY, gamma};
}

// The destination starts out as 0xEE, so a byte the convolution leaves alone can be told from a
// written 0. It is as large as the source, padding included.
std::vector<uint8_t> run(const std::vector<uint8_t>& source, const std::vector<int16_t>& kernel,
                         const ConvolutionSpec& s)
{
    std::vector<uint8_t> destination(source.size(), 0xEE);
    EXPECT_EQ(convolutionProblem(s, int64_t(destination.size()), int64_t(source.size()), int64_t(kernel.size())),
              nullptr);
    convolute(destination.data(), source.data(), kernel.data(), s);
    return destination;
}

// The sum of one pixel straight from its definition, the bounds test inside.
int64_t directSum(const std::vector<uint8_t>& source, const std::vector<int16_t>& kernel, const ConvolutionSpec& s,
                  int x, int y)
{
    // Summed in 64 bits and never wrapped, so it matches the convolution only while the true sum
    // fits an int32.
    int64_t sum = 0;
    for (int ky = 0; ky < s.kernelHeight; ++ky) {
        for (int kx = 0; kx < s.kernelWidth; ++kx) {
            const int sx = x + kx - s.originX, sy = y + ky - s.originY;
            if (sx >= 0 && sx < s.width && sy >= 0 && sy < s.height) {
                sum += kernel[size_t(ky * s.kernelWidth + kx)] * source[size_t(sy * s.stride + sx)];
            }
        }
    }
    return sum;
}

TEST(Convolution, OneByOneKernelReproducesEveryByte)
{
    std::vector<uint8_t> source(256);
    for (int i = 0; i < 256; ++i) {
        source[size_t(i)] = uint8_t(i);
    }
    // Mode 0 goes through floating point and cuts off the fraction, so a product just below a
    // whole number would come out one too low. All 256 values have to survive that.
    EXPECT_EQ(run(source, {1}, spec(16, 16, 1, 1, 0)), source);
    EXPECT_EQ(run(source, {1}, spec(16, 16, 1, 1, 1)), source);
}

TEST(Convolution, BoxSumMissesNeighboursOutsideTheImage)
{
    const std::vector<uint8_t> source = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // Origin (1, 1) centres the 3 x 3 kernel on its pixel.
    const ConvolutionSpec s = spec(4, 3, 3, 3, 0, 1, 1);
    const std::vector<uint8_t> result = run(source, std::vector<int16_t>(9, 1), s);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The cap matters inside the image: at (2, 1) all nine neighbours count and add up to
            // 630, which is written as 255.
            EXPECT_EQ(result[size_t(y * 4 + x)], std::min<int64_t>(255, directSum(source, std::vector<int16_t>(9, 1), s, x, y)))
                << x << "," << y;
        }
    }
    // At the corner only four of the nine weights meet the image, giving 140.
    EXPECT_EQ(result[0], 10 + 20 + 50 + 60);
}

TEST(Convolution, MagnitudeOfAHorizontalDifference)
{
    const std::vector<uint8_t> source = {5, 9, 2, 200, 0, 255, 255, 3};
    // Each pixel is the right neighbour minus the pixel itself: 9 - 5 = 4, then 2 - 9 = -7,
    // written as 7.
    const std::vector<uint8_t> result = run(source, {-1, 1}, spec(4, 2, 2, 1, 1));
    // The last column sees only the pixel itself, negated.
    EXPECT_EQ(result, (std::vector<uint8_t>{4, 7, 198, 200, 255, 0, 252, 3}));
}

TEST(Convolution, ScalingClampingAndGamma)
{
    // The same bit pattern as the factor in the implementation, so the expected gamma value, 127,
    // is rounded from the same starting point.
    const float c = std::bit_cast<float>(0x3B808081u);
    struct Row {
        int16_t weight;
        uint8_t pixel;
        int32_t mode;
        int32_t shift;
        float gamma;
        int expected;
    };
    // The image and the kernel are both 1 x 1, so each sum is simply weight times pixel.
    const Row rows[] = {
        {-1, 100, 0, 0, 1.0f, 0},                                  // negative sums write 0
        {-1, 100, 1, 0, 1.0f, 100},                                // or their magnitude
        {-3, 200, 1, 0, 1.0f, 255},                                // at most 255
        {-3, 200, 1, 2, 1.0f, 150},                                // -600 >> 2
        {-3, 201, 1, 2, 1.0f, 151},                                // -603 >> 2 rounds down, to -151
        {1, 64, 0, 0, 0.5f, int(255.0f * std::sqrt(64.0f * c))},   // gamma below 1 brightens
        {1, 64, 0, 0, std::nanf(""), 64},                          // not a number: no gamma
        {4, 200, 0, 2, 1.0f, 200},                                 // 800 / 4
        {4, 200, 0, 0, 1.0f, 255},                                 // clamped to 1
        {1, 0, 0, 0, -1.0f, 0},                                    // 0 to a negative power: infinity
        {1, 200, 0, 31, 1.0f, 0},                                  // 1 << 31 is negative: so is the scale
        {1, 200, 0, 32, 1.0f, 200},                                // shifts count modulo 32
        {1, 200, 2, 0, 1.0f, 0xEE},                                // other modes write nothing
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> result = run({row.pixel}, {row.weight}, spec(1, 1, 1, 1, row.mode, 0, 0, row.shift, row.gamma));
        // Cast to int so that a failure prints a number and not a character.
        EXPECT_EQ(int(result[0]), row.expected) << row.weight << " " << int(row.pixel) << " mode " << row.mode;
    }
}

TEST(Convolution, SumsWrapInThirtyTwoBits)
{
    // 300 taps of 32767 over 255: 2,506,675,500, which wraps to a negative sum.
    const ConvolutionSpec s = spec(300, 1, 300, 1, 1);
    const std::vector<uint8_t> source(300, 255);
    const std::vector<int16_t> kernel(300, 32767);
    // Only pixel 0 meets all 300 weights; pixel x meets 300 - x. Its sum wraps to -1,788,291,796,
    // whose magnitude is capped at 255.
    EXPECT_EQ(run(source, kernel, s)[0], 255);
    // This is the line that shows the wrap: a sum that stayed positive would be clamped to 255,
    // while the negative one gives 0.
    EXPECT_EQ(run(source, kernel, spec(300, 1, 300, 1, 0))[0], 0);
}

TEST(Convolution, MatchesTheDirectSumOnRandomImages)
{
    // A fixed seed, so a failing trial can be run again with the same images.
    std::mt19937 random(109);
    for (int trial = 0; trial < 40; ++trial) {
        // Widths reach 700, beyond the 512 pixels summed at once, so some rows are joined from two
        // pieces.
        const int width = 1 + int(random() % 700), height = 1 + int(random() % 5);
        const int kernelWidth = 1 + int(random() % 9), kernelHeight = 1 + int(random() % 4);
        // Origins from -2 to 9 and from -1 to 4 also place the kernel partly or wholly beside its
        // pixel, so whole weights or rows can drop out.
        ConvolutionSpec s = spec(width, height, kernelWidth, kernelHeight, 1, int(random() % 12) - 2,
                                 int(random() % 6) - 1, int(random() % 3));
        // Up to two padding bytes per row tell a mix-up of stride and width apart.
        s.stride = width + int(random() % 3);
        std::vector<uint8_t> source(size_t(s.stride) * size_t(height));
        for (uint8_t& b : source) {
            b = uint8_t(random());
        }
        std::vector<int16_t> kernel(size_t(kernelWidth * kernelHeight));
        for (int16_t& w : kernel) {
            // Weights from -20 to 20 over at most 36 taps keep every sum within 183,600 either
            // way, far from wrapping, as directSum requires.
            w = int16_t(int(random() % 41) - 20);
        }
        const std::vector<uint8_t> result = run(source, kernel, s);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Shift first, then take the magnitude, in the order of the code under test: -603
                // gives 151 this way, but 150 the other way round.
                const int64_t shifted = directSum(source, kernel, s, x, y) >> s.shift;
                // ASSERT ends the test at the first wrong pixel, which spares a message for each
                // of the thousands that could follow.
                ASSERT_EQ(result[size_t(y * s.stride + x)], std::min<int64_t>(255, std::llabs(shifted)))
                    << "trial " << trial << " at " << x << "," << y;
            }
        }
    }
}

TEST(Convolution, RefusesWhatReachesOutsideItsMemory)
{
    struct Row {
        ConvolutionSpec spec;
        int64_t destination, source, kernel;
        bool refused;
    };
    // The sizes sit right at the limits: 12 bytes hold a 4 x 3 image and 11 do not. The rows with
    // huge sizes pass only if the arithmetic is done in 64 bits.
    const Row rows[] = {
        {spec(4, 3, 3, 3, 0), 12, 12, 9, false},
        {spec(4, 3, 3, 3, 0), 11, 12, 9, true},
        {spec(4, 3, 3, 3, 0), 12, 11, 9, true},
        {spec(4, 3, 3, 3, 1), 12, 12, 8, true},
        {spec(4, 3, 3, 3, 2), 0, 0, 0, false},  // writes nothing
        {spec(0, 3, 3, 3, 0), 0, 0, 9, false},  // touches no pixel
        {spec(4, 3, 0, 3, 0), 12, 12, 0, false}, // an empty kernel: every sum 0
        {ConvolutionSpec{4, 3, -4, 1, 1, 0, 0, 0, 0, 1.0f}, 100, 100, 1, true},
        {ConvolutionSpec{4, 3, 2, 1, 1, 0, 0, 0, 0, 1.0f}, 8, 8, 1, false},
        {ConvolutionSpec{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1, 1, 0, 0, 0, 0, 1.0f}, 1 << 20, 1 << 20, 1, true},
        {spec(4, 3, 0x10000, 0x10000, 0), 12, 12, 0x7FFFFFFF, true},
    };
    for (const Row& row : rows) {
        // Only whether a message comes back is compared, so its wording can change freely.
        EXPECT_EQ(convolutionProblem(row.spec, row.destination, row.source, row.kernel) != nullptr, row.refused)
            << row.spec.width << "x" << row.spec.height << " stride " << row.spec.stride << " capacities "
            << row.destination << "/" << row.source << "/" << row.kernel;
    }
}

} // namespace
