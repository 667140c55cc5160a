// The sizes, strides, origins and buffer capacities the Java side hands to the
// bitmap operations. Whatever the checks accept must stay inside buffers of
// exactly the accepted capacity (AddressSanitizer watches their ends); what
// they refuse is not run.
//
// Input: a selector byte, then little-endian int16 fields (small values keep
// the buffers small; negative ones probe the checks).

#include "host/bitmapops/AreaShift.h"
#include "host/bitmapops/Convolution.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Fields {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int32_t next()
    {
        int16_t value = 0;
        if (at + 2 <= size) {
            std::memcpy(&value, data + at, 2);
            at += 2;
        }
        return value;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    Fields fields{data + 1, size - 1};
    if (data[0] % 2 == 0) {
        host::bitmapops::ConvolutionSpec spec{};
        spec.width = fields.next() % 96;
        spec.height = fields.next() % 96;
        spec.stride = fields.next() % 128;
        spec.kernelWidth = fields.next() % 16;
        spec.kernelHeight = fields.next() % 16;
        spec.shift = fields.next();
        spec.mode = fields.next() % 3;
        spec.originX = fields.next();
        spec.originY = fields.next();
        spec.gamma = float(fields.next()) / 64.0f;
        const int64_t destinationCapacity = uint16_t(fields.next()) % 12288;
        const int64_t sourceCapacity = uint16_t(fields.next()) % 12288;
        const int64_t kernelLength = uint16_t(fields.next()) % 300;
        if (host::bitmapops::convolutionProblem(spec, destinationCapacity, sourceCapacity, kernelLength) != nullptr) {
            return 0;
        }
        // Heap blocks of exactly the accepted sizes.
        auto* to = static_cast<uint8_t*>(std::malloc(size_t(destinationCapacity) + (destinationCapacity == 0)));
        auto* from = static_cast<uint8_t*>(std::malloc(size_t(sourceCapacity) + (sourceCapacity == 0)));
        auto* weights = static_cast<int16_t*>(std::malloc(size_t(kernelLength) * 2 + (kernelLength == 0)));
        std::memset(from, 200, size_t(sourceCapacity));
        for (int64_t i = 0; i < kernelLength; ++i) {
            weights[i] = int16_t(i % 2 == 0 ? -7 : 300);
        }
        host::bitmapops::convolute(to, from, weights, spec);
        std::free(to);
        std::free(from);
        std::free(weights);
        return 0;
    }
    host::bitmapops::AreaShift shift{};
    shift.dx = fields.next();
    shift.dy = fields.next();
    shift.width = fields.next();
    shift.height = fields.next();
    shift.stride = fields.next();
    shift.rows = fields.next();
    const int64_t capacity = uint16_t(fields.next()) % 8192;
    if (host::bitmapops::areaShiftProblem(shift, capacity) != nullptr) {
        return 0;
    }
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(capacity) * 4 + (capacity == 0)));
    std::memset(pixels, 0, size_t(capacity) * 4);
    host::bitmapops::shiftArea(pixels, shift);
    std::free(pixels);
    return 0;
}
