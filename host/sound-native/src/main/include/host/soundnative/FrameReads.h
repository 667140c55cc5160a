#pragma once

// The three ways the Java user interface reads interleaved frames from a
// decoder's frame reader, as floats or as 16-bit samples.

#include <cstdint>

#include "dsp/AudioFrameReader.h"

namespace host::soundnative {

enum class ReadAmount {
    // Exactly the frames asked for: running out first throws
    // base::core::EOSException "End of stream".
    required,
    // Until the frames asked for have arrived or the data ends.
    asManyAsPossible,
    // One read of the reader, whatever it delivers.
    some,
};

// Reads up to `frames` frames into destination (channelCount samples per
// frame, one after the other) and answers how many arrived. `bits` is the
// full scale of 16-bit samples and is handed to the reader unchanged. Throws
// what the reader throws.
int32_t readInterleavedFrames(dsp::AudioFrameReader& reader, float* destination, int32_t frames, ReadAmount amount);
int32_t readInterleavedFrames(dsp::AudioFrameReader& reader, int16_t* destination, int32_t frames, ReadAmount amount,
                              int32_t bits);

// Whether offset + frames × channels elements fit in an array of arrayLength,
// counted in 64 bits; negative offsets and frame counts never fit.
bool framesFitArray(int64_t offset, int64_t frames, int64_t channels, int64_t arrayLength) noexcept;

} // namespace host::soundnative
