/*
 * Checks the geometry of a convolution and then runs it. For each destination row, convolute
 * gathers the weighted sums of up to kPiece pixels in a stack array, one kernel weight at a time,
 * and only then turns them into bytes. The column range is worked out once per weight, which keeps
 * bounds tests out of the inner loop. That loop trusts the sizes in the spec, so
 * convolutionProblem has to accept the same spec first.
 */
#include "host/bitmapops/Convolution.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace host::bitmapops {
namespace {

// The row is summed in pieces of this many pixels, on the stack.
constexpr int32_t kPiece = 512;

// 1/255 to single precision.
constexpr float kInverse255 = std::bit_cast<float>(0x3B808081u);

// Needs width and height above 0. Only the first and last rows matter, as the others lie between
// them. Width 4, height 3, stride 2: the last row starts at 4 and ends at 7, so a capacity of 8 is
// enough. A negative stride with more than one row gives a lowest index below 0 and fails.
bool touchesOnlyPlane(const ConvolutionSpec& spec, int64_t capacity) noexcept
{
    const int64_t lastRow = int64_t(spec.height - 1) * spec.stride;
    const int64_t lowest = std::min<int64_t>(0, lastRow);
    const int64_t highest = std::max<int64_t>(0, lastRow) + spec.width - 1;
    return lowest >= 0 && highest < capacity;
}

// Clamps before the gamma, so powf gets no negative base. Byte 64 with gamma 0.5 becomes 0.501,
// times 255 is 127.7, written as 127. Zero to a negative power is infinity, which ends as 0.
uint8_t scaled(int32_t sum, float scale, float gamma) noexcept
{
    float v = float(sum) * kInverse255 * scale;
    if (!(v >= 0.0f)) {
        v = 0.0f;
    } else if (v > 1.0f) {
        v = 1.0f;
    }
    if (gamma != 1.0f && !std::isnan(gamma)) {
        v = ::powf(v, gamma);
    }
    const float product = v * 255.0f;
    // A product that fits no int32 (infinity) counts as the most negative one.
    const int32_t p = product >= -2147483648.0f && product < 2147483648.0f ? int32_t(product) : INT32_MIN;
    return uint8_t(p < 0 ? 0 : (p >= 255 ? 255 : p));
}

// The shift rounds down, so -603 >> 2 is -151 and gives 151. Negating as unsigned keeps the most
// negative int32 from overflowing.
uint8_t magnitude(int32_t sum, int32_t shift) noexcept
{
    const int32_t s = sum >> (shift & 31);
    const uint32_t a = s < 0 ? 0u - uint32_t(s) : uint32_t(s);
    return uint8_t(a < 255u ? a : 255u);
}

} // namespace

const char* convolutionProblem(const ConvolutionSpec& spec, int64_t destinationCapacity, int64_t sourceCapacity,
                               int64_t kernelLength) noexcept
{
    if (spec.mode != 0 && spec.mode != 1) {
        return nullptr; // writes nothing, reads nothing
    }
    // The product is taken in 64 bits: 65536 x 65536 would be 0 in 32 bits and pass. This test
    // precedes the one for an empty image, so a short kernel is refused even then.
    if (spec.kernelWidth > 0 && spec.kernelHeight > 0 &&
        int64_t(spec.kernelWidth) * spec.kernelHeight > kernelLength) {
        return "The kernel holds fewer than kernelWidth x kernelHeight weights";
    }
    if (spec.width <= 0 || spec.height <= 0) {
        return nullptr;
    }
    if (!touchesOnlyPlane(spec, destinationCapacity)) {
        return "The destination buffer does not hold the image";
    }
    if (!touchesOnlyPlane(spec, sourceCapacity)) {
        return "The source buffer does not hold the image";
    }
    return nullptr;
}

void convolute(uint8_t* destination, const uint8_t* source, const int16_t* kernel,
               const ConvolutionSpec& spec) noexcept
{
    if (spec.mode != 0 && spec.mode != 1) {
        return;
    }
    const int32_t width = spec.width, height = spec.height;
    const int64_t stride = spec.stride;
    const int32_t kernelWidth = std::max(spec.kernelWidth, 0), kernelHeight = std::max(spec.kernelHeight, 0);
    // 1 << 31 is the most negative int32, as a signed shift would give it.
    const float scale = 1.0f / float(int32_t(uint32_t(1) << (uint32_t(spec.shift) & 31)));
    const bool withoutGamma = spec.gamma == 1.0f || std::isnan(spec.gamma);
    // Unsigned, because the sums may wrap and signed overflow would be undefined. Weight -1 times
    // pixel 100 is stored as 4294967196 and reads back as -100.
    uint32_t sums[kPiece];
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x0 = 0; x0 < width; x0 += kPiece) {
            const int32_t count = std::min(kPiece, width - x0);
            std::fill(sums, sums + count, 0u);
            for (int32_t ky = 0; ky < kernelHeight; ++ky) {
                const int64_t sy = int64_t(y) + ky - spec.originY;
                if (sy < 0 || sy >= height) {
                    continue;
                }
                const uint8_t* row = source + sy * stride;
                for (int32_t kx = 0; kx < kernelWidth; ++kx) {
                    const int32_t weight = kernel[size_t(ky) * size_t(kernelWidth) + size_t(kx)];
                    if (weight == 0) {
                        continue;
                    }
                    // The pixels x of this piece whose source column lies in the image.
                    const int64_t offset = int64_t(kx) - spec.originX;
                    // Width 4, originX 1, kx 0: the offset is -1, first is 1 and end is 4, so
                    // pixels 1 to 3 take source columns 0 to 2.
                    const int64_t first = std::max<int64_t>(x0, -offset);
                    const int64_t end = std::min<int64_t>(int64_t(x0) + count, int64_t(width) - offset);
                    if (first >= end) {
                        continue;
                    }
                    const uint8_t* from = row + first + offset;
                    uint32_t* to = sums + (first - x0);
                    const int32_t n = int32_t(end - first);
                    const uint32_t w = uint32_t(weight);
                    for (int32_t i = 0; i < n; ++i) {
                        to[i] += w * uint32_t(from[i]);
                    }
                }
            }
            // Later pieces and rows still read the source, so writing into the same memory would
            // feed them finished pixels.
            uint8_t* out = destination + int64_t(y) * stride + x0;
            if (spec.mode == 0 && withoutGamma) {
                // The scaled value without a gamma, branch-free so that it runs
                // as vector code: it is finite, so the clamps take the place of
                // the tests for "not >= 0" and "> 1".
                for (int32_t i = 0; i < count; ++i) {
                    const float v = std::min(std::max(float(int32_t(sums[i])) * kInverse255 * scale, 0.0f), 1.0f);
                    out[i] = uint8_t(std::min(int32_t(v * 255.0f), 255));
                }
            } else if (spec.mode == 0) {
                for (int32_t i = 0; i < count; ++i) {
                    out[i] = scaled(int32_t(sums[i]), scale, spec.gamma);
                }
            } else {
                for (int32_t i = 0; i < count; ++i) {
                    out[i] = magnitude(int32_t(sums[i]), spec.shift);
                }
            }
        }
    }
}

} // namespace host::bitmapops
