#pragma once

// LookupTableData: a snapshot of a lookup table's cells, row-major, as the
// processors read them. It is built from the model atom on the model thread
// and handed to the processors, which share it: every voice of a
// polyphonic atom reads the same snapshot, and the last reference frees
// it, on the audio thread when a newer snapshot replaces it there.
//
// The snapshot reads "row_count" x "column_count" cells whatever the lists
// hold: a row or cell the lists lack is 0.0.

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace tmo::common_atoms {

class LookupTableAtomBase;

class LookupTableData final : public base::core::Object {
public:
    // Model thread. The atom's cells now. Throws engine::BadAllocation.
    static base::core::SmartPtr<LookupTableData> snapshotOf(const LookupTableAtomBase& atom);
    // Any thread; frees the values.
    ~LookupTableData() override;

    // Row r, column c (both inside the table).
    double at(uint32_t row, uint32_t column) const noexcept { return values[std::size_t(row) * columnCount + column]; }

    uint32_t rowCount = 0;
    uint32_t columnCount = 0;
    // rowCount x columnCount values in 32-byte aligned storage.
    double* values = nullptr;
    uint32_t valueCount = 0;
};

} // namespace tmo::common_atoms
