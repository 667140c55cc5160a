/*
 * Keeps the engine side of a lookup table and, for the indexed kind, turns an incoming integer
 * into constant signals, one outport per column. The shared base takes its first table and wrap
 * mode from the atom and later ones from messages. The indexed process() picks a row through
 * lookupRow() and writes that row's values, while the other two kinds only set up their ports
 * here.
 */
#include "tmo/math/LookupTableAtomProcessors.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "modrix/gen/Reactions.h"
#include "tmo/common_atoms/LookupTableAtomBase.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

// Maps an index to a row, or to -1 for none. With 4 rows, index -1 gives 0 under clip, 3 under
// wrap and -1 under zero; index 6 gives 3, 2 and -1. Wrap adds r and takes the remainder again
// because a C++ remainder keeps the dividend's sign. It also divides by rows, which must not be 0;
// process() checks that before the call.
int32_t lookupRow(int32_t index, uint32_t rows, int32_t mode) noexcept
{
    const auto n = int64_t(index);
    const auto r = int64_t(rows);
    switch (mode) {
    case 0: // clip
        return int32_t(n < 0 ? 0 : n >= r ? r - 1 : n);
    case 1: // wrap
        return int32_t(((n % r) + r) % r);
    case 2: // zero
        return n < 0 || n >= r ? -1 : int32_t(n);
    default:
        return -1;
    }
}

// ---- LookupTableAtomProcessor ----

LookupTableAtomProcessor::LookupTableAtomProcessor(const engine::PortLayout* layout)
    : DynamicPortsAtomProcessor(layout)
{
    if (auto* atom = dynamic_cast<const LookupTableAtomBase*>(layout->atom)) {
        table = LookupTableData::snapshotOf(*atom);
        wrapMode = modrix::gen::enumNumber(atom->getWrapMode());
    }
}

void LookupTableAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    // An object that is not a LookupTableData leaves the present table in place.
    if (id == SNAPSHOT_MESSAGE && arguments->getTag(0) == engine::Arguments::object) {
        // Shared by every voice; the old one is released here.
        if (auto* snapshot = dynamic_cast<LookupTableData*>(arguments->getObject(0))) {
            table = snapshot;
        }
    } else if (id == WRAP_MODE_MESSAGE) {
        wrapMode = arguments->getInt(0);
    }
}

// ---- the three kinds ----

ContinuousLookupTableAtomProcessor::ContinuousLookupTableAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : LookupTableAtomProcessor(layout)
{
    configurePorts(layout, argument);
}

DiscreteLookupTableAtomProcessor::DiscreteLookupTableAtomProcessor(const engine::PortLayout* layout,
                                                                   const engine::ProcessorCreationArgument* argument)
    : LookupTableAtomProcessor(layout)
{
    configurePorts(layout, argument);
}

IndexedLookupTableAtomProcessor::IndexedLookupTableAtomProcessor(const engine::PortLayout* layout,
                                                                 const engine::ProcessorCreationArgument* argument)
    : LookupTableAtomProcessor(layout)
{
    configurePorts(layout, argument);
    index = EventsIn(inports.empty() ? nullptr : inports[0]);
    for (std::uint32_t i = 0; i < outports.size(); ++i) {
        auto* port = outportAt<engine::AudioOutport>(*this, i);
        // A port without a buffer is kept as null, not skipped, so that position i stays table
        // column i.
        columns.push_back(port != nullptr && port->getBuffer() != nullptr ? port : nullptr);
    }
}

engine::ProcessableAndProcessFunc IndexedLookupTableAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &IndexedLookupTableAtomProcessor::process);
}

void IndexedLookupTableAtomProcessor::process(const engine::Context*)
{
    const engine::EventBufferBase* events = index.get();
    // Without a new index the outputs are not touched, so a changed table or wrap mode shows only
    // at the next index event.
    if (columns.empty() || !hasEvents(events)) {
        return;
    }
    const LookupTableData* data = table.get();
    // Only the block's last index counts, as each output is constant over the block.
    const int32_t n = events->event<engine::IntEvent>(events->count - 1u).value;
    const int32_t row = data != nullptr && data->rowCount > 0 ? lookupRow(n, data->rowCount, wrapMode) : -1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == nullptr) {
            continue;
        }
        const bool inside = row >= 0 && i < data->columnCount;
        setConstant(columns[i]->getBuffer(), inside ? float(data->at(uint32_t(row), uint32_t(i))) : 0.0f);
    }
}

} // namespace tmo::common_atoms
