/*
 * Freezes the table held by an atom's row and cell objects into one flat array of doubles, row
 * after row, and sends it to the node. snapshotOf() builds the copy and updateTableOnEngine() puts
 * a new one into a message, so a later edit of the atom reaches the engine only with another
 * snapshot.
 */
#include "tmo/math/LookupTableAtom.h"

#include <algorithm>
#include <cstring>

#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"
#include "tmo/common_atoms/LookupTableCell.h"
#include "tmo/common_atoms/LookupTableRow.h"
#include "tmo/math/LookupTableData.h"

namespace tmo::common_atoms {

base::core::SmartPtr<LookupTableData> LookupTableData::snapshotOf(const LookupTableAtomBase& atom)
{
    base::core::SmartPtr<LookupTableData> table(new LookupTableData());
    // The declared range is 1 to 32; a peer's value outside it counts as 0 rows or columns.
    const auto count = [](int32_t n) { return n > 0 ? uint32_t(n) : 0u; };
    table->rowCount = count(atom.getRowCount());
    table->columnCount = count(atom.getColumnCount());
    table->valueCount = table->rowCount * table->columnCount;
    // Rounded up to whole units of 32 bytes, the alignment asked for: 5 values are 40 bytes, (40 +
    // 31) / 32 is 2, so 64 bytes are reserved.
    const std::size_t bytes = (std::size_t(table->valueCount) * sizeof(double) + 31) / 32 * 32;
    table->values = static_cast<double*>(engine::alignedAllocate(bytes, 32));
    // Clearing first lets absent, null and short rows read as 0. Data beyond the declared counts
    // is left out below.
    std::memset(table->values, 0, bytes);
    const uint64_t rows = std::min<uint64_t>(atom.getRowDataCount(), table->rowCount);
    for (uint64_t r = 0; r < rows; ++r) {
        const LookupTableRow* row = atom.getRowDataAt(r);
        const uint64_t cells = row != nullptr ? std::min<uint64_t>(row->getCellsCount(), table->columnCount) : 0;
        for (uint64_t c = 0; c < cells; ++c) {
            const LookupTableCell* cell = row->getCellsAt(c);
            table->values[r * table->columnCount + c] = cell != nullptr ? cell->getValue() : 0.0;
        }
    }
    return table;
}

LookupTableData::~LookupTableData()
{
    engine::alignedFree(values);
}

void LookupTableAtom::updateTableOnEngine()
{
    base::core::SmartPtr<LookupTableData> table = LookupTableData::snapshotOf(*this);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addObject(table.get());
    sendMessageToNode(SNAPSHOT_MESSAGE, arguments);
}

} // namespace tmo::common_atoms
