/*
 * Unpacks a packed time signature into tick, beat and bar counts, carries bar, beat and tick
 * positions into range with them, and tests whether such a position lies on the launch grid. The
 * grid test takes beat and tick as already carried into range.
 */
#include "tmo/sequencer/LaunchGrid.h"

#include "tmo/component/ProcessSettings.h"

namespace tmo::core {

LaunchGridMetrics LaunchGridMetrics::of(uint32_t packed) noexcept
{
    LaunchGridMetrics m;
    int32_t whole = int32_t(1) << (packed & 7);
    // Bit 3 lengthens the grid by half: low bits of 4 give 16 ticks per whole note, or 24 with the
    // flag set.
    if ((packed & 8) != 0) {
        whole = whole * 3 / 2;
    }
    m.ticksPerWholeNote = whole;
    // A large shift leaves 0, and normalise() divides by this value, hence the floor of 1.
    const int32_t perBeat = whole >> ((packed >> 4) & 15);
    m.ticksPerBeat = perBeat > 0 ? perBeat : 1;
    m.ticksPerQuarter = whole / 4 > 0 ? whole / 4 : 1;
    const int32_t numerator = int32_t(((packed >> 8) & 63) + ((packed >> 14) & 63) + ((packed >> 20) & 63) +
                                      ((packed >> 26) & 63));
    m.beatsPerBar = numerator > 0 ? numerator : 1;
    m.tickLength = engine::BeatTime(4294967296.0 / double(m.ticksPerQuarter));
    return m;
}

LaunchGridMetrics LaunchGridMetrics::at(const engine::Context& context, int32_t frame) noexcept
{
    if (context.timeSignatures == nullptr) {
        return of(engine::TimeSignature::kDefaultSignature);
    }
    const int32_t last = int32_t(context.chunkLength) - 1;
    const int32_t index = frame < 0 ? 0 : (frame > last && last >= 0 ? last : frame);
    return of(context.timeSignatures[index].timeSignature.signature);
}

void LaunchGridMetrics::normalise(int32_t& bar, int32_t& beat, int32_t& tick) const noexcept
{
    int32_t carry = tick / ticksPerBeat;
    tick -= carry * ticksPerBeat;
    // Division truncates towards zero, so a negative remainder borrows one: tick -1 with 4 ticks
    // per beat becomes tick 3 of the beat before.
    if (tick < 0) {
        tick += ticksPerBeat;
        --carry;
    }
    beat += carry;
    carry = beat / beatsPerBar;
    beat -= carry * beatsPerBar;
    if (beat < 0) {
        beat += beatsPerBar;
        --carry;
    }
    bar += carry;
}

int32_t effectiveLaunchQuantization(int32_t quantization) noexcept
{
    // A positive argument wins over the shared setting; 5, the start of every bar, is the last
    // resort.
    if (quantization > 0) {
        return quantization;
    }
    const int32_t document = currentLaunchQuantization.load(std::memory_order_relaxed);
    return document > 0 ? document : 5;
}

bool isOnLaunchQuantizationGrid(int32_t bar, int32_t beat, int32_t tick, int32_t quantization) noexcept
{
    switch (effectiveLaunchQuantization(quantization)) {
    case 2:
        return bar % 8 == 0 && beat == 0 && tick == 0;
    case 3:
        return bar % 4 == 0 && beat == 0 && tick == 0;
    case 4:
        return bar % 2 == 0 && beat == 0 && tick == 0;
    case 5:
        return beat == 0 && tick == 0;
    case 6:
        return beat % 2 == 0 && tick == 0;
    case 7:
        return tick == 0;
    case 8:
        return tick % 2 == 0;
    default:  // 1 off, 9 sixteenth and above: every tick
        return true;
    }
}

} // namespace tmo::core
