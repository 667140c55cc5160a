/*
 * Allocates one 32-byte aligned block for the samples of all groups and channels, and cuts it into
 * equal slices with a zeroed margin on both sides of the frames. Blocks of one common shape are
 * not freed on destruction but parked in a small lock-free table, from which the next object of
 * that shape takes them. Because a parked block still holds old samples, the public constructor
 * clears the frames after the delegated one has set up the slices, whereas the FramesUncleared
 * constructor leaves them for its caller to fill.
 */
#include "engine/dsp/SampleData.h"

#include "engine/core/AlignedClass.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

// One group of up to 24 channels, or up to 12 groups of at most 2 channels: exactly the shapes whose entries
// g x 2 + c are distinct and below 24.
void checkShape(std::uint32_t channels, std::uint32_t groups) {
    // Entries are indexed g * 2 + c, so 12 groups of 2 end at 11 * 2 + 1 = 23. Two groups of 3
    // would collide: group 0 channel 2 and group 1 channel 0 both give 2.
    bool fits = groups <= 1 ? channels <= SampleData::kMaxEntries
                            : channels <= 2 && groups <= SampleData::kMaxEntries / 2;
    if (!fits)
        throw std::invalid_argument("sample data cannot hold " + std::to_string(groups) + " groups of " +
                                    std::to_string(channels) + " channels (one group of up to 24 channels, or "
                                    "up to 12 groups of at most 2 channels)");
}

// Released arrays of a recycled shape: the address with the channel count (1 or 2) in its low bits (the
// address is 32-byte aligned), 0 for an empty slot.
std::atomic<std::uintptr_t> recycled[SampleData::kRecycledSlots];

std::uint32_t recycledShape(std::uint64_t frames, std::uint32_t channels, std::uint32_t groups) {
    // The result doubles as the tag in the table, so 0 has to mean "not recycled". Frames,
    // channels and groups fix the block size, so equal shapes can exchange blocks.
    return frames == SampleData::kRecycledFrames && groups == 1 && channels >= 1 && channels <= 2 ? channels : 0;
}

void* takeRecycled(std::uint32_t shape) {
    for (std::atomic<std::uintptr_t>& slot : recycled) {
        std::uintptr_t held = slot.load(std::memory_order_acquire);
        // Of several threads that saw the same entry, only one exchange succeeds; the others move
        // on to the next slot. Its acquire side pairs with the release in giveRecycled, so the
        // former owner's writes come before the new owner's.
        if (held != 0 && (held & 31) == shape &&
            slot.compare_exchange_strong(held, 0, std::memory_order_acq_rel, std::memory_order_relaxed))
            return reinterpret_cast<void*>(held & ~std::uintptr_t(31));
    }
    return nullptr;
}

bool giveRecycled(void* block, std::uint32_t shape) {
    const std::uintptr_t entry = reinterpret_cast<std::uintptr_t>(block) | shape;
    for (std::atomic<std::uintptr_t>& slot : recycled) {
        std::uintptr_t empty = 0;
        if (slot.load(std::memory_order_relaxed) == 0 &&
            slot.compare_exchange_strong(empty, entry, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    }
    // With every slot taken the block stays with the caller, which frees it.
    return false;
}

} // namespace

SampleData::SampleData(std::int32_t sampleRate, std::uint64_t frames, std::uint32_t channels, std::uint32_t groups)
    : SampleData(sampleRate, frames, channels, groups, FramesUncleared{}) {
    for (std::uint32_t g = 0; g < groups; ++g)
        for (std::uint32_t c = 0; c < channels; ++c)
            std::memset(channel(g, c), 0, std::size_t(frames) * sizeof(float));
}

SampleData::SampleData(std::int32_t sampleRate, std::uint64_t frames, std::uint32_t channels, std::uint32_t groups,
                       FramesUncleared)
    : frames(frames), sampleRate(sampleRate), channels(channels), groups(groups) {
    checkShape(channels, groups);
    const std::uint64_t slices = std::uint64_t(channels) * groups;
    if (slices == 0)
        return;
    constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::size_t>::max() / 2;
    const std::uint64_t padded = paddedFrames();
    // Solved for padded by division, so the check itself cannot overflow; 8 * kMarginFloats is the
    // byte size of a slice's two margins. Testing frames first catches huge counts independently
    // of the padding.
    if (frames > kMaxBytes / 4 || padded > (kMaxBytes / slices - 8 * kMarginFloats) / 4)
        throw BadAllocation();
    const std::uint64_t sliceFloats = padded + 2 * kMarginFloats;
    const std::size_t bytes = std::size_t(slices * sliceFloats * sizeof(float));
    const std::uint32_t shape = recycledShape(frames, channels, groups);
    block = shape != 0 ? takeRecycled(shape) : nullptr;
    if (block == nullptr)
        block = alignedAllocate(bytes, 32);
    float* base = static_cast<float*>(block);
    for (std::uint32_t g = 0; g < groups; ++g)
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* slice = base + (std::uint64_t(g) * channels + c) * sliceFloats;
            // The stored pointer skips the leading margin, so frame 0 is at index 0 and small
            // negative indices fall into zeros.
            channelData[g * 2 + c] = slice + kMarginFloats;
            // The margin before, and the padding and margin after the frames.
            std::memset(slice, 0, kMarginFloats * sizeof(float));
            // Needed for recycled blocks too, whose contents are whatever the last owner left.
            std::memset(slice + kMarginFloats + frames, 0, std::size_t(sliceFloats - kMarginFloats - frames) * sizeof(float));
        }
}

SampleData::~SampleData() {
    const std::uint32_t shape = recycledShape(frames, channels, groups);
    if (block != nullptr && shape != 0 && giveRecycled(block, shape))
        return;
    alignedFree(block);
}

} // namespace engine
