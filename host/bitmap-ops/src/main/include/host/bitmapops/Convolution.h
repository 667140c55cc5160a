#pragma once

// Two-dimensional convolution of an 8-bit single-channel image with an
// integer kernel, for the Java user interface's bitmap effects.
//
// Pixel (x, y) of a plane is byte y × stride + x. The sum for destination
// pixel (x, y) is Σ weight(kx, ky) × source(x + kx − originX, y + ky −
// originY) over the kernel, pixels outside the image contributing nothing; it
// is kept in 32 bits and wraps. Mode 0 scales the sum by 1/255 and by 2^-shift,
// clamps it to [0, 1], applies the gamma and writes it as a byte; mode 1
// writes the magnitude of the sum shifted right by `shift`, at most 255; other
// modes write nothing. No allocation; source and destination should differ.

#include <cstdint>

namespace host::bitmapops {

struct ConvolutionSpec {
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t kernelWidth;
    int32_t kernelHeight;
    int32_t shift;
    int32_t mode;
    int32_t originX;
    int32_t originY;
    float gamma;
};

// Why the call would touch memory outside the buffers or the kernel, or null
// when it stays inside: every pixel it reads or writes must lie in
// [0, capacity) of its buffer, and the kernel must hold kernelWidth ×
// kernelHeight weights.
const char* convolutionProblem(const ConvolutionSpec& spec, int64_t destinationCapacity, int64_t sourceCapacity,
                               int64_t kernelLength) noexcept;

// Runs the convolution; its geometry must first pass convolutionProblem.
void convolute(uint8_t* destination, const uint8_t* source, const int16_t* kernel,
               const ConvolutionSpec& spec) noexcept;

} // namespace host::bitmapops
