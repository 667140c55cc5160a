#pragma once

// The sample layouts of uncompressed audio data, as they lie in a WAV file's
// data chunk, and their conversion to the sample types the system works with:
// 32-bit float (full scale [-1, 1)) and 16-bit integers of a chosen width.
//
// There are exactly six formats, each one process-wide constant instance that
// is built during constant initialisation and never destroyed; the instances
// hold no state besides their name and width and are shared by every reader
// on any thread. The conversions never fail and never allocate.

#include <cstdint>

namespace dsp {

class SampleDataFormat {
public:
    virtual ~SampleDataFormat() = default;
    SampleDataFormat(const SampleDataFormat&) = delete;
    SampleDataFormat& operator=(const SampleDataFormat&) = delete;

    // For frameCount frames of channelCount interleaved samples at source,
    // writes sample (f * channelCount + c) to destination[c][destinationOffset + f].
    virtual void decodeDeinterleaved(const void* source, float* const* destination, uint32_t destinationOffset,
                                     uint32_t frameCount, uint32_t channelCount) const = 0;
    // Converts sampleCount consecutive samples to as many floats.
    virtual void decode(const void* source, float* destination, uint32_t sampleCount) const = 0;
    // Converts sampleCount consecutive samples to integers whose full scale is
    // `bits` bits (16: ordinary 16-bit samples; 12: -2048 to 2047). Integer
    // sources are shifted (toward minus infinity), float sources scaled,
    // clamped and truncated toward zero. A width outside 8 to 16 is taken as
    // the nearer of the two (4 as 8, 20 as 16).
    virtual void decodeToInt16(const void* source, int16_t* destination, uint32_t sampleCount,
                               uint32_t bits) const = 0;

    // A constant ASCII name ("uint8", "int16LE", ...).
    const char* const name;
    // Bytes of one sample of one channel in the source.
    const uint32_t bytesPerSample;

protected:
    constexpr SampleDataFormat(const char* formatName, uint32_t sampleBytes)
        : name(formatName), bytesPerSample(sampleBytes)
    {
    }
};

#define DSP_SAMPLE_DATA_FORMAT(Class)                                                                          \
    class Class final : public SampleDataFormat {                                                             \
    public:                                                                                                   \
        /* Any thread; the process-wide instance. */                                                         \
        static const Class& instance() noexcept;                                                              \
        constexpr Class();                                                                                    \
        void decodeDeinterleaved(const void* source, float* const* destination, uint32_t destinationOffset, \
                                 uint32_t frameCount, uint32_t channelCount) const override;                  \
        void decode(const void* source, float* destination, uint32_t sampleCount) const override;          \
        void decodeToInt16(const void* source, int16_t* destination, uint32_t sampleCount,                 \
                           uint32_t bits) const override;                                                     \
    }

// Unsigned 8-bit, 128 is zero: x / 128 - 1.
DSP_SAMPLE_DATA_FORMAT(UInt8SampleDataFormat);
// Signed 16-bit little-endian: x * 2^-15.
DSP_SAMPLE_DATA_FORMAT(Int16LESampleDataFormat);
// Signed 24-bit little-endian in three bytes: x * 2^-23.
DSP_SAMPLE_DATA_FORMAT(Int24LESampleDataFormat);
// Signed 32-bit little-endian: float(x) * 2^-31.
DSP_SAMPLE_DATA_FORMAT(Int32LESampleDataFormat);
// IEEE single little-endian: unchanged.
DSP_SAMPLE_DATA_FORMAT(Float32LESampleDataFormat);
// IEEE double little-endian: rounded to single precision.
DSP_SAMPLE_DATA_FORMAT(Float64LESampleDataFormat);

#undef DSP_SAMPLE_DATA_FORMAT

} // namespace dsp
