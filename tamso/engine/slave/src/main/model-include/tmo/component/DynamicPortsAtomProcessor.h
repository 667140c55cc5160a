#pragma once

// DynamicPortsAtomProcessor: a dynamic-ports processor that keeps the model
// atom of its port layout, for processors that read the atom's attributes
// while they are built (model thread) and never after. The most derived
// constructor calls configurePorts, so that its own onReady runs.
//
// ChannelRoutines: the one choice of a processor with a routine per channel
// count. Channel counts come from the peer's data (a "surround_5_1" port has
// none), so a count other than 1, 2, 4 or 8 answers the empty record: the
// processor stays silent instead of stopping the process.

#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"

namespace tmo::core {

class Atom;

class DynamicPortsAtomProcessor : public engine::DynamicPortsProcessor {
public:
    // Model thread. No ports yet: the subclass's constructor makes them.
    explicit DynamicPortsAtomProcessor(const engine::PortLayout* layout) : atom(layout->atom) {}

    // The atom that built the processor; model thread, while it is being built.
    Atom* getAtom() const noexcept { return atom; }

private:
    Atom* atom;
};

// The routine of `processor` for `channels`: one, two, four or eight
// channels; the empty record for any other count.
template <class T>
struct ChannelRoutines {
    using Routine = void (T::*)(const engine::Context*);
    Routine one;
    Routine two;
    Routine four;
    Routine eight;

    engine::ProcessableAndProcessFunc choose(T* processor, uint32_t channels) const noexcept
    {
        switch (channels) {
        case 1:
            return engine::ProcessableAndProcessFunc::of(processor, one);
        case 2:
            return engine::ProcessableAndProcessFunc::of(processor, two);
        case 4:
            return engine::ProcessableAndProcessFunc::of(processor, four);
        case 8:
            return engine::ProcessableAndProcessFunc::of(processor, eight);
        default:
            return {};
        }
    }
};

} // namespace tmo::core
