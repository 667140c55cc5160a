/*
 * Drives one processor for the tests by writing straight into the buffers of outports that the rig
 * owns and that the processor's inports are connected to. The constructor fills the port layout,
 * creates the processor, sets the defaults, connects the ports and picks the process function.
 * After that a test sets the sources it cares about and calls block(), which runs the processor
 * once and returns a copy of its output. Values stay in the buffers between calls until a test
 * sets them again, so they have to be set before the block that should use them. The two data
 * makers fill tables that go in through the settings.
 */
#pragma once

// A spectral oscillator processor on a test engine with all fifteen inports
// connected (position 0, pitch 0, no modulation, ratio 1/1, no transpose,
// no offset, gate low, stretch 1, bank ratios 1 at index 7, spread 0), and
// spectral data made in memory.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/oscillator/SpectralWavetableOscillatorAtomProcessor.h"
#include "tmo/oscillator/WavetableData.h"

namespace tmo::common_atoms::test {

// W frames of P partials: amplitudes in [0, 1), phases in [-0.25, 0.75).
inline base::core::SmartPtr<core::SpectralWavetableData> randomSpectra(std::int64_t frames, std::uint64_t partials,
                                                                       std::uint32_t seed = 7)
{
    std::mt19937 draws(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    base::core::SmartPtr<core::SpectralWavetableData> data(new core::SpectralWavetableData());
    data->tableCount = frames;
    data->partialCount = partials;
    // The table has twice as many entries as the loop fills. For 1 frame of 128 partials it holds
    // 256, of which the first 128 are random and the rest keep magnitude 0 and phase 0.
    data->magnitudes.assign(std::size_t(frames) * 2 * partials, 0.0f);
    data->phases.assign(data->magnitudes.size(), 0.0f);
    for (std::size_t i = 0; i < std::size_t(frames) * partials; ++i) {
        // Each partial takes two draws, magnitude first. Changing that order or adding a draw
        // changes the data that a given seed produces.
        data->magnitudes[i] = unit(draws) * 0.05f;
        data->phases[i] = unit(draws) - 0.25f;
    }
    return data;
}

// Frames with one partial each: frame f holds partial `partial[f]` at
// amplitude `amplitude` and phase `phase` (the other entries 0 and 0.25).
inline base::core::SmartPtr<core::SpectralWavetableData> singlePartials(const std::vector<int>& partial,
                                                                        std::uint64_t partials, float amplitude = 4.0f,
                                                                        float phase = 0.0f)
{
    base::core::SmartPtr<core::SpectralWavetableData> data(new core::SpectralWavetableData());
    data->tableCount = std::int64_t(partial.size());
    data->partialCount = partials;
    data->magnitudes.assign(partial.size() * 2 * partials, 0.0f);
    data->phases.assign(data->magnitudes.size(), 0.25f);
    for (std::size_t f = 0; f < partial.size(); ++f) {
        // Rows are `partials` long, so with 4 partials frame 1's partial 2 is entry 6. A partial
        // number has to be below `partials`, or the entry falls outside its frame's row.
        data->magnitudes[f * partials + std::size_t(partial[f])] = amplitude;
        data->phases[f * partials + std::size_t(partial[f])] = phase;
    }
    return data;
}

// An audio source of two channels: compressed, or per frame.
struct SpectralSource {
    explicit SpectralSource(std::uint32_t frames, engine::uint channels = 2) : port(frames, channels) { set(0.0f); }
    void set(float left, float right)
    {
        engine::AudioBuffer* b = port.getBuffer();
        // Layout 0 marks the buffer compressed, so eight samples stand for the whole chunk. Two
        // channels alternate left and right in them; a mono port takes `left` in all eight.
        b->layout = 0;
        const engine::uint c = b->channelCount();
        for (engine::uint i = 0; i < 8; ++i) {
            b->samples()[i] = c == 1 || i % 2 == 0 ? left : right;
        }
    }
    void set(float value) { set(value, value); }
    // Interleaved frames (left, right, left, ...).
    void setFrames(const std::vector<float>& interleaved)
    {
        engine::AudioBuffer* b = port.getBuffer();
        // A layout equal to the channel count marks one sample per channel and frame. The vector
        // must fit the buffer, and a shorter one leaves the samples behind it as they were. A
        // later set() makes the port compressed again.
        b->layout = b->channelCount();
        for (std::size_t i = 0; i < interleaved.size(); ++i) {
            b->samples()[i] = interleaved[i];
        }
    }
    engine::AudioOutport port;
};

// A discrete source that holds at most one event, stamped as carried over from before the chunk,
// so that the value does not begin at a frame inside it.
struct SpectralValue {
    explicit SpectralValue(std::int32_t value, engine::PortType type = 25) : port(type, 8) { set(value); }
    void set(std::int32_t value)
    {
        port.getBuffer()->clear();
        // The port type decides how large an element is, and the event written must match it.
        // Where an IntEvent does not fit, the value shrinks to a flag: set(3) then stores true.
        if (port.getBuffer()->elementSize >= sizeof(engine::IntEvent)) {
            port.getBuffer()->append(engine::IntEvent{engine::kCarriedOver, value});
        } else {
            port.getBuffer()->append(engine::BoolEvent{engine::kCarriedOver, value != 0});
        }
    }
    // Leaves the inport connected but without an event, which differs from an event of value 0.
    void empty() { port.getBuffer()->clear(); }
    engine::DiscreteParameterOutport port;
};

struct SpectralRig {
    static constexpr double kRate = 48000.0;

    // `block` frames per chunk; `fourTimesPorts`: ports at four times the
    // context's rate (the layout's 4x oversampling).
    explicit SpectralRig(common_atoms::SpectralOscillatorSettings settings, std::uint32_t block = 64, bool fourTimesPorts = false,
                         double rate = kRate)
        : engine(rate, block), frames(block * (fourTimesPorts ? 4 : 1))
    {
        // The order here is the inport numbering and must agree with the two tables below. Sources
        // at type 0 are built with one channel and those at type 1 with two.
        layout.inportTypes = {1, 1, 1, 25, 25, 0, 26, 0, 1, 0, 0, 0, 25, 25, 0};
        layout.outportTypes = {1};
        layout.oversampling = engine::getOversampling(fourTimesPorts ? 2 : 0);
        processor = std::make_unique<common_atoms::SpectralWavetableOscillatorAtomProcessor>(&layout, std::move(settings));
        // Audio sources start at 0 from their own constructor, so just the ones that need another
        // default are set here.
        stretch.set(1.0f);
        bank1Ratio.set(1.0f);
        bank0Ratio.set(1.0f);
        SpectralSource* audio[] = {&position, &pitch,   &phaseModulation, nullptr,     nullptr,
                                   &transpose, nullptr, &frequencyOffset, &gate,       &stretch,
                                   &bank1Ratio, &bank0Ratio, nullptr,     nullptr,     &spread};
        SpectralValue* values[] = {nullptr, nullptr, nullptr, &numerator, &denominator, nullptr, &mirror, nullptr,
                                   nullptr, nullptr, nullptr, nullptr,    &bank1Select, &bank0Select, nullptr};
        // Each index has a source in exactly one of the tables; a null in `audio` means that
        // `values` has it.
        for (int i = 0; i < 15; ++i) {
            if (audio[i] != nullptr) {
                processor->getInport(engine::uint(i))->connect(&audio[i]->port);
            } else {
                processor->getInport(engine::uint(i))->connect(&values[i]->port);
            }
        }
        choose();
    }
    // block() calls whatever function was picked last and does not pick one itself, so a test that
    // changes what the choice rests on has to call this again.
    void choose() { processor->processFunc = processor->chooseProcessFunc(nullptr); }
    engine::AudioBuffer* output() const
    {
        return static_cast<engine::AudioOutport*>(processor->getOutport(0))->getBuffer();
    }
    // One chunk; the output's first `count` interleaved frames.
    std::vector<float> block(std::uint32_t count)
    {
        processor->processFunc.call(engine.context());
        const engine::AudioBuffer* out = output();
        // Two floats per frame are read, so `count` may not exceed `frames`. The copy lets a test
        // keep one block while it runs the next.
        return std::vector<float>(out->samples(), out->samples() + 2 * count);
    }
    std::vector<float> block() { return block(frames); }

    engine::test::TestEngine engine;
    // Frames per port buffer, not per context chunk: a block of 64 with ports at four times the
    // rate makes 256, and block() then returns 512 floats. It must stay declared before the
    // sources, whose initializers read it.
    std::uint32_t frames;
    engine::PortLayout layout;
    SpectralSource position{frames}, pitch{frames}, phaseModulation{frames}, transpose{frames, 1},
        frequencyOffset{frames, 1}, gate{frames}, stretch{frames, 1}, bank1Ratio{frames, 1}, bank0Ratio{frames, 1},
        spread{frames, 1};
    SpectralValue numerator{1}, denominator{1}, mirror{0, 26}, bank1Select{7}, bank0Select{7};
    // Declared last and so destroyed first, while the layout and the ports it was given pointers
    // to still exist.
    std::unique_ptr<common_atoms::SpectralWavetableOscillatorAtomProcessor> processor;
};

} // namespace tmo::common_atoms::test
