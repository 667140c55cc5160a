#pragma once

// Conversions between an ASIO driver's channel buffers and the engine's float
// samples, one channel at a time.
//
// Input: each sample is read as an integer aligned to the top of 32 bits and
// scaled by 2^-31 (floats are copied; big-endian floats byte-swapped).
// Output: x times the format's full scale, limited to its range, truncated and
// stored in the driver's byte order (little-endian floats are copied). The
// product is limited as a float before it is truncated, so out-of-range and
// NaN samples stay defined (NaN gives the lowest value). Mono engine
// buffers (stride 1), and on output also channels of stereo buffers (stride
// 2), go through vector loops whose results equal the per-sample rule
// exactly.
// Threads: the driver's thread; real-time (no allocation, no lock).

#include <cstdint>

#include "tmo/hardware/AsioDriverInterface.h"

namespace tmo::preferences {

// Bytes per sample of a driver sample type (0 for unknown types).
int32_t asioBytesPerSample(AsioSampleType type) noexcept;

// Reads `frames` samples of `source` into dst[0], dst[stride], ...; false
// (nothing written) for a type the engine cannot read.
bool asioReadChannel(AsioSampleType type, const void* source, float* dst, uint32_t stride,
                     uint32_t frames) noexcept;

// Writes src[0], src[stride], ... (stride 0: one sample for every frame) as
// `frames` samples into `dest`; false (nothing written) for a type the engine
// cannot write.
bool asioWriteChannel(AsioSampleType type, const float* src, uint32_t stride, void* dest,
                      uint32_t frames) noexcept;

} // namespace tmo::preferences
