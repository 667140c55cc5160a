#pragma once

// What the audio utility atoms' processors share: the processing rate of a
// layout, reading a frame of an input whatever its stride, a mono scratch
// buffer on the stack, and a constant frame spread over the first 32 bytes.
// All of it is real-time safe except processingRate (model thread).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/vector/AudioBuffer.h"

namespace engine {
struct PortLayout;
}

namespace tmo::common_atoms::audio_atoms {

// The engine's rate rounded to whole hertz at the layout's oversampling;
// 48000 at 1x without a running engine. Model thread.
std::uint32_t processingRate(const engine::PortLayout* layout);
// The engine's rate rounded to whole hertz (48000 without a running engine).
std::uint32_t engineRate();
// The engine's internal block size (0 without a running engine).
std::uint32_t engineBlockSize();

// Frame i of a float input of `channels` channels: an expanded buffer steps
// by its stride, a constant one stands for every frame, and a missing
// buffer, or one of another shape, reads as silence.
class Frames {
public:
    Frames(const engine::AudioBuffer* buffer, std::uint32_t channels) noexcept
    {
        if (buffer != nullptr && buffer->sampleSize == 4 && buffer->channels == channels) {
            samples = buffer->samples();
            stride = buffer->layout;
        }
    }
    const float* operator[](std::uint32_t frame) const noexcept { return samples + std::size_t(stride) * frame; }
    bool isConstant() const noexcept { return stride == 0; }

private:
    static constexpr float SILENCE[8] = {};
    const float* samples = SILENCE;
    std::uint32_t stride = 0;
};

// A float buffer of up to FRAMES frames of CHANNELS channels on the stack,
// compressed silence at first.
template <std::uint32_t CHANNELS, std::uint32_t FRAMES>
struct ScratchBuffer {
    alignas(32) unsigned char bytes[engine::AudioBuffer::kHeaderBytes + std::size_t(FRAMES) * CHANNELS * 4 + 64];

    ScratchBuffer() noexcept
    {
        std::memset(bytes, 0, engine::AudioBuffer::kHeaderBytes + 32);
        engine::AudioBuffer* b = get();
        b->channels = CHANNELS;
        b->capacity = FRAMES;
        b->sampleSize = 4;
    }
    engine::AudioBuffer* get() noexcept { return std::launder(reinterpret_cast<engine::AudioBuffer*>(bytes)); }
};

// `frame` (bytes long) becomes the constant content of `out`: stride 0 and
// the frame repeated over the first 32 bytes.
inline void spreadConstantFrame(engine::AudioBuffer* out, std::size_t bytes) noexcept
{
    unsigned char* s = reinterpret_cast<unsigned char*>(out->samples());
    for (std::size_t at = bytes; bytes != 0 && at + bytes <= 32; at += bytes) {
        std::memcpy(s + at, s, bytes);
    }
    out->layout = 0;
}

// Constant silence: stride 0 and the first 32 bytes (a whole frame of eight
// doubles: 64) zero.
inline void silence(engine::AudioBuffer* out) noexcept
{
    const std::size_t frame = std::size_t(out->channels) * out->sampleSize;
    std::memset(out->samples(), 0, frame > 32 ? frame : 32);
    out->layout = 0;
}

} // namespace tmo::common_atoms::audio_atoms
