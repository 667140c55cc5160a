// The MIDI clock reader: what a MIDI input puts into its clock rings (ticks,
// Start, Continue, Stop, Song Position Pointer, with the input's time
// stamps), read chunk by chunk as the clock slave does. The input bytes are
// a script of records:
//   0: a chunk follows (frames = next byte x 4 + 1, at most 1024);
//   1: a tick, 2: a transport entry (kind = next byte, value = next two
//      bytes), each with a time step in nanoseconds (next four bytes,
//      signed, added to the running time; a step of exactly 0 repeats the
//      time stamp);
//   3: the smoothness (next eight bytes as a double).
// Invariants: every output tempo is finite, not negative and at most 400 BPM;
// the filtered tempo is finite; the reader never stays behind a full ring.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/Context.h"
#include "tmo/master/MidiClockFollower.h"

namespace {

struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool has(std::size_t n) const { return size - at >= n; }
    uint8_t byte() { return data[at++]; }
    template <class T>
    T take()
    {
        T value;
        std::memcpy(&value, data + at, sizeof value);
        at += sizeof value;
        return value;
    }
};

template <class Queue, uint64_t N>
void push(Queue& queue, const MidiSystem::ClockEntry& entry)
{
    const uint64_t w = queue.write.load();
    if (w - queue.read.load() >= N) {
        return; // full: the input drops it
    }
    queue.entries[w % N] = entry;
    queue.write.store(w + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    constexpr double RATE = 48000.0;
    tmo::core::MidiClockFollower::TransportQueue transport;
    tmo::core::MidiClockFollower::TickQueue ticks;
    tmo::core::MidiClockFollower follower(RATE);
    engine::Context context;
    context.sampleRate = RATE;
    context.inverseSampleRate = 1.0 / RATE;
    context.blockTime = 1'000'000'000;
    int64_t time = context.blockTime;

    Reader in{data, size};
    while (in.has(1)) {
        const uint8_t op = in.byte();
        if (op % 4 == 0 && in.has(1)) {
            context.chunkLength = std::min<uint32_t>(uint32_t(in.byte()) * 4 + 1, 1024);
            follower.follow(transport, ticks, context);
            context.blockTime += int64_t(context.chunkLength) * 1'000'000'000 / 48000;
            for (uint32_t i = 0; i < context.chunkLength; ++i) {
                const double tempo = follower.tempos[i];
                if (!std::isfinite(tempo) || tempo < 0.0 || tempo > 400.0 + 1e-9) {
                    std::abort();
                }
            }
            if (!std::isfinite(follower.tempo)) {
                std::abort();
            }
        } else if ((op % 4 == 1 && in.has(4)) || (op % 4 == 2 && in.has(7))) {
            uint32_t kind = 0;
            uint16_t value = 0;
            if (op % 4 == 2) {
                kind = in.byte();
                value = in.take<uint16_t>();
            }
            time += in.take<int32_t>();
            if (op % 4 == 1) {
                push<decltype(ticks), 256>(ticks, {kind, value, time});
            } else {
                push<decltype(transport), 32>(transport, {kind, value, time});
            }
        } else if (op % 4 == 3 && in.has(8)) {
            const double smoothness = in.take<double>();
            // The node takes only finite values.
            if (std::isfinite(smoothness)) {
                follower.smoothness = smoothness;
            }
        } else {
            break;
        }
    }
    return 0;
}
