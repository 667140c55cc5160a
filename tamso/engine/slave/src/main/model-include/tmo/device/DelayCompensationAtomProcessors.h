#pragma once

// The processors of the delay-compensation atoms: audio delayed by whole
// samples (an engine::FixedDelayProcessor), note and bool events delayed by
// the event delay processor, each set up from the atom's
// "compensation_delay" (samples; 0 or less passes the input through) and
// enabled, so that it runs every block while it delays. A new delay
// arrives as node message 0 and replaces the line or ring on the audio
// thread (the samples or events in flight are dropped when it does).
//
// The integer atom's delay stays on the model side: its outport 0 passes
// the input's events through undelayed, as its siblings do at delay 0.
//
// Threads: built on the model thread (throws engine::BadAllocation);
// messages and blocks on the audio thread.

#include <cstdint>

#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace engine {
class Arguments;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

class DelayCompensationProcessor final : public engine::FixedDelayProcessor {
public:
    DelayCompensationProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    // The delay line's routine behind a check of the input's shape; pass-through
    // while the delay is below 1 or the own output has no buffer.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // 0: the delay (an int32). Others, and a message without it, are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // An input of another shape than the line (channels, sample size, too few
    // frames) gives silence instead of a read past its buffer.
    void process(const engine::Context* context);
};

class NoteDelayCompensationAtomProcessor final
    : public engine::GenericPdcDelayProcessor<engine::NoteEvent, engine::EventOutport> {
public:
    NoteDelayCompensationAtomProcessor(const engine::PortLayout* layout,
                                       const engine::ProcessorCreationArgument* argument);
};

class BoolDelayCompensationAtomProcessor final
    : public engine::GenericPdcDelayProcessor<engine::BoolEvent, engine::EventOutport> {
public:
    BoolDelayCompensationAtomProcessor(const engine::PortLayout* layout,
                                       const engine::ProcessorCreationArgument* argument);
};

class IntDelayCompensationAtomProcessor final : public core::DynamicPortsAtomProcessor {
public:
    // Ports from the layout; outport 0 passes inport 0's events through when
    // both carry events.
    IntDelayCompensationAtomProcessor(const engine::PortLayout* layout,
                                      const engine::ProcessorCreationArgument* argument);

    engine::Outport* getOutport(engine::uint index) override;
    void inportConnected(engine::uint index) override;
    void inportDisconnected(engine::uint index) override;

private:
    void route() noexcept;

    engine::ProxyEventOutport passThrough;
    bool passes = false;
};

} // namespace tmo::common_atoms
