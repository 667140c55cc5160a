#pragma once

// LookupTableAtom: the base of the lookup-table atoms. The engine reads the
// table only as a snapshot, taken when the processors are built and when
// the user interface invokes "update_table_on_engine"; edits of rows, cells
// and counts change nothing in the engine until then. Model thread.

#include <cstdint>

#include "tmo/common_atoms/LookupTableAtomBase.h"

namespace tmo::common_atoms {

class LookupTableAtom : public LookupTableAtomBase {
public:
    // Carries the new snapshot (a reference-counted object argument).
    static constexpr uint32_t SNAPSHOT_MESSAGE = 0;

    LookupTableAtom() { setClassTraits(4); }

    // A new snapshot of the current table to the processors. Throws
    // engine::BadAllocation (nothing is sent then).
    void updateTableOnEngine() override;
};

} // namespace tmo::common_atoms
