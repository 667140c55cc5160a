#pragma once

// SharedAudioBuffer: the circular buffer a buffer writer atom records into
// and its readers read back delayed, one per voice.
//
// Invariants: `size` is a power of two and every position is masked by
// size - 1; the 8 samples after the ring mirror its first 8, so a vector
// access may start anywhere in the ring. Frames are interleaved.
//
// Threads: made and sized on the model thread (zeroed; throws
// std::bad_alloc). On the audio side one writer and any number of readers of
// the same voice share it without a lock: after each block the writer
// publishes its head (the write position, the samples written and the chunk
// it wrote in) as one word with release, a reader loads it with acquire once
// at the start of its block. Every reader's delay is at least one block plus
// 16 frames, so no reader touches the samples the writer writes in the
// current block; and a reader that finds the head of the current chunk steps
// back over that block, so the delay heard is the same whether the writer ran
// before it or not, on whichever thread. Its lifetime is the atomic
// reference count.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"
#include "engine/vector/AlignedArray.h"

namespace tmo::common_atoms {

class SharedAudioBuffer final : public base::core::RefCountable {
public:
    static constexpr std::uint32_t MIRRORED = 8;
    // The largest ring: its positions, the samples written and a chunk stamp
    // share one 64-bit word.
    static constexpr std::uint32_t MAX_SIZE = 1u << 29;

    // What the writer published last.
    struct Head {
        std::uint32_t writePosition; // sample index of the next block
        std::uint32_t written;       // samples since the writer's activation, at most `size`
        std::uint32_t stamp;         // stampOf the chunk of the last block, 0 for none
    };

    // Model thread. `size` samples of `channels` interleaved channels, zeroed,
    // nothing written yet.
    SharedAudioBuffer(std::uint32_t channels, std::uint32_t size);

    // The smallest power of two that holds `seconds` of `channels` channels
    // at `rate` frames per second, plus 32 samples: at least 32, at most MAX_SIZE.
    static std::uint32_t sizeFor(double seconds, std::uint32_t channels, double rate) noexcept;
    // A chunk's stamp: 1 to 31, so that the chunk before always differs.
    static std::uint32_t stampOf(std::uint64_t chunk) noexcept { return std::uint32_t(chunk % 31u) + 1u; }

    // Audio thread: the writer, after writing a block.
    void publish(std::uint32_t writePosition, std::uint32_t written, std::uint32_t stamp) noexcept
    {
        head.store(std::uint64_t(writePosition) | (std::uint64_t(written) << 29) | (std::uint64_t(stamp) << 59),
                   std::memory_order_release);
    }
    // Any thread.
    Head load() const noexcept
    {
        const std::uint64_t h = head.load(std::memory_order_acquire);
        return {std::uint32_t(h & (MAX_SIZE - 1)), std::uint32_t((h >> 29) & ((1u << 30) - 1)), std::uint32_t(h >> 59)};
    }

    engine::AlignedArray<float> samples;
    std::uint32_t count;
    std::uint32_t channels;
    std::uint32_t size;
    std::atomic<std::uint64_t> head{0};
};

// The buffers of one writer for a reader's voices, in voice order: what a
// reader atom hands its processors (node message 0), so that the audio
// thread neither makes a buffer nor reaches the writer atom.
class SharedAudioBufferTable final : public base::core::Object {
public:
    std::vector<base::core::SmartPtr<SharedAudioBuffer>> buffers;
};

} // namespace tmo::common_atoms
