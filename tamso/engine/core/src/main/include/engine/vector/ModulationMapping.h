#pragma once
// The arithmetic of one modulation mapping: a source signal, shaped by a transfer function, scaled by an
// amount (and optionally by a second, auxiliary signal), added to a destination parameter's buffer, at full
// rate or at one value per step of n samples; and the per-thread scratch buffers the stepped form reads.
//
// Transfer functions by number (the numbers travel on the protocol; there is no 1):
//   0 s, 2 |s|, 3 1 - |s|, 4 s^3, 5 cbrt(s), 6 s above 0 else 0, 7 |s| at or below 0 else 0.
// An unknown number, or a channel pairing the buffer operations refuse, leaves the destination as it was.
//
// Scratch life cycle: ModulationScratch::attachCurrentThread() at the start of every thread that applies
// stepped modulation (the audio thread's start, each audio pool worker's start), detachCurrentThread() or
// the thread's end frees them. The audio thread never makes them itself: a thread without scratch applies
// no stepped modulation.

#include <cstdint>

#include "engine/vector/AudioBuffer.h"

namespace engine {

// Whether `transfer` names a transfer function.
bool isModulationTransfer(std::int32_t transfer) noexcept;

// destination += amount x T(source) (x scale[f] when `scale` is given), over `frames` frames. Compressed
// operands count as their one frame; with every operand compressed the result stays compressed. Audio
// thread or a pool worker; real-time.
void addModulation(AudioBuffer& destination, const AudioBuffer& source, const AudioBuffer* scale,
                   std::int32_t transfer, float amount, uint frames) noexcept;
// out = base + amount x T(source) (x scale). Same rules.
void addModulationTo(AudioBuffer& out, const AudioBuffer& base, const AudioBuffer& source, const AudioBuffer* scale,
                     std::int32_t transfer, float amount, uint frames) noexcept;

// Frames a stepped apply writes for a block of `frames` at step `step`: ceil(frames / step), 0 for a step
// of 0.
inline uint steppedFrameCount(uint frames, uint step) noexcept
{
    return step == 0 ? 0 : frames / step + (frames % step != 0 ? 1 : 0);
}

// scratch (mono) := the first channel of `source` at frames 0, step, 2 step, ... below `frames`; a compressed
// source gives compressed scratch holding its first channel. Writes at most the scratch's capacity and
// returns the number of values written (0 for a step of 0). Real-time.
uint downsampleFirstChannel(const AudioBuffer& source, uint step, uint frames, AudioBuffer& scratch) noexcept;

// The mono scratch buffers of the calling thread (1024 frames each): the two a mapping's stepped apply reads,
// the sum a plug-in parameter adds its mappings into, and one per plug-in voice slot.
class ModulationScratch {
public:
    static constexpr uint kFrames = 1024;
    static constexpr uint kVoices = 128;

    // Makes this thread's buffers unless it has them (compressed silence). Not real-time; throws
    // BadAllocation.
    static void attachCurrentThread();
    // Frees this thread's buffers; the thread's end does the same.
    static void detachCurrentThread() noexcept;
    // The start and end hooks of audio threads and pool workers: attach (a failed allocation leaves the
    // thread without scratch) and detach.
    static void threadStarted() noexcept;
    static void threadEnding() noexcept { detachCurrentThread(); }
    // This thread's buffers, or null when it has none. Real-time.
    static AudioBuffer* source() noexcept;
    static AudioBuffer* auxiliary() noexcept;
    static AudioBuffer* parameter() noexcept;
    // Null for a slot from kVoices on.
    static AudioBuffer* voice(uint slot) noexcept;
};

} // namespace engine
