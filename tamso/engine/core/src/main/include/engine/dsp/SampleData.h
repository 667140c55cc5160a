#pragma once
// engine::SampleData — the engine's shared container of channel sample arrays (loaded samples, impulse
// responses, wavetables, analysis buffers, the block buffers of the output sinks).
//
// Layout: one 32-byte-aligned allocation of groups x channels slices. Each slice holds 16 zero floats, the
// channel's `frames` rounded up to a multiple of 8, and 16 zero floats again; `channelData[g x 2 + c]` points
// at the first frame of group g, channel c. Everything, margins included, starts out zero, so a reader may
// run a filter up to 16 frames past either end without a test.
//
// Shapes: the entry scheme g x 2 + c holds one group of up to 24 channels, or up to 12 groups of at most
// 2 channels. Channel counts come from file headers, so the constructor refuses any other shape before it
// allocates anything.
//
// Recycling: arrays of one group of one or two channels of kRecycledFrames frames (the media store's blocks,
// which a playing project loads and frees by the thousand) keep their memory in a few process-wide slots when
// released, and the next such SampleData takes it from there. Memory that went back to the system instead
// comes back page by page, each page a fault and a clearing by the kernel: a block load then costs several
// times its reading, in every run whose heap happens to return it. Taking and giving back a slot is one atomic
// exchange on a fixed array: no lock, no allocation, so the audio thread may still drop the last reference.
//
// Life cycle and threads: created and filled by a loader thread, read by the audio thread; shared through the
// atomic reference count (SmartPtr), and deleted by whichever thread drops the last reference.

#include "base/core/RefCountable.h"

#include <cstdint>

namespace engine {

class SampleData : public base::core::RefCountable {
public:
    static constexpr std::uint32_t kMaxEntries = 24;
    static constexpr std::uint32_t kMarginFloats = 16;
    static constexpr std::uint64_t kRecycledFrames = 65536;
    static constexpr std::uint32_t kRecycledSlots = 8;

    // Allocates and clears the arrays. Any thread, not real-time. Throws std::invalid_argument for a shape the
    // entry scheme cannot hold, engine::BadAllocation ("bad allocation") when memory runs out or the size
    // cannot be represented.
    SampleData(std::int32_t sampleRate, std::uint64_t frames, std::uint32_t channels, std::uint32_t groups);
    // The same, but the first `frames` floats of each array are left as allocated (only the margins and the
    // padding are cleared), for a caller that writes every one of them at once.
    struct FramesUncleared {};
    SampleData(std::int32_t sampleRate, std::uint64_t frames, std::uint32_t channels, std::uint32_t groups,
               FramesUncleared);
    ~SampleData() override;

    SampleData(const SampleData&) = delete;
    SampleData& operator=(const SampleData&) = delete;

    // Frames each array holds, `frames` rounded up to a multiple of 8 (the readable length without margins).
    std::uint64_t paddedFrames() const noexcept { return (frames + 7) & ~std::uint64_t(7); }
    // The array of group g, channel c (entry g x 2 + c).
    float* channel(std::uint32_t group, std::uint32_t c) const noexcept { return channelData[group * 2 + c]; }

    std::uint64_t frames;
    std::int32_t sampleRate;
    std::uint32_t channels;
    std::uint32_t groups;
    float* channelData[kMaxEntries] = {};
    void* block = nullptr;
};

} // namespace engine
