#pragma once

// The processors of the lookup-table atoms. Each keeps a snapshot of its
// atom's table (LookupTableData) and the wrap mode; a new snapshot arrives
// as node message 0, the wrap mode as its forward. The indexed processor
// outputs, for the row an integer input selects, one constant audio value
// per column (outport i carries column i; an outport past the table's
// columns, or any outport while "zero" selects no row, carries 0.0). The
// continuous and discrete processors keep their table and run no routine.
//
// Threads: built on the model thread (throws engine::BadAllocation);
// messages and blocks on the audio thread, which frees a replaced snapshot
// and allocates nothing.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"
#include "tmo/math/AtomPortShapes.h"
#include "tmo/math/LookupTableData.h"

namespace engine {
class Arguments;
class AudioOutport;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// The row of `index` in a table of `rows` rows (at least one) under `mode`,
// an "out_of_bounds_mode" ordinal (0 clip, 1 wrap, 2 zero); -1 for none
// ("zero" outside the table, or a mode of no meaning).
int32_t lookupRow(int32_t index, uint32_t rows, int32_t mode) noexcept;

class LookupTableAtomProcessor : public core::DynamicPortsAtomProcessor {
public:
    static constexpr engine::uint SNAPSHOT_MESSAGE = 0;
    static constexpr engine::uint WRAP_MODE_MESSAGE = 0x400002EB;

    // 0: a new snapshot (an object argument), 0x400002EB: the wrap mode (an
    // int32). Others are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;

    base::core::SmartPtr<LookupTableData> table;
    int32_t wrapMode = 0;

protected:
    // Model thread: the snapshot and the wrap mode from the atom; the most
    // derived class builds the ports.
    explicit LookupTableAtomProcessor(const engine::PortLayout* layout);
};

class ContinuousLookupTableAtomProcessor final : public LookupTableAtomProcessor {
public:
    ContinuousLookupTableAtomProcessor(const engine::PortLayout* layout,
                                       const engine::ProcessorCreationArgument* argument);
};

class DiscreteLookupTableAtomProcessor final : public LookupTableAtomProcessor {
public:
    DiscreteLookupTableAtomProcessor(const engine::PortLayout* layout,
                                     const engine::ProcessorCreationArgument* argument);
};

class IndexedLookupTableAtomProcessor final : public LookupTableAtomProcessor {
public:
    IndexedLookupTableAtomProcessor(const engine::PortLayout* layout,
                                    const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // The row of the last index event, for the whole block; without an event
    // the outputs stay as they are.
    void process(const engine::Context* context);

private:
    EventsIn index;
    // Outport i when it is audio with a buffer, else null.
    std::vector<engine::AudioOutport*> columns;
};

} // namespace tmo::common_atoms
