/*
 * Keeps a growable list of port types, the first kInline in the object itself and the rest in a
 * heap block, so short lists never allocate.
 */
#include "engine/core/PortLayout.h"

#include "engine/core/AlignedClass.h"

#include <cstdlib>
#include <cstring>

namespace engine {

PortTypeList::PortTypeList(std::initializer_list<PortType> types) {
    for (PortType type : types)
        push_back(type);
}

PortTypeList::PortTypeList(const PortTypeList& other) { *this = other; }

PortTypeList& PortTypeList::operator=(const PortTypeList& other) {
    if (this == &other)
        return *this;
    // The heap block is kept for reuse. Self-assignment has to return before this, or the elements
    // would be lost.
    count = 0;
    for (std::uint64_t i = 0; i < other.count; ++i)
        push_back(other[i]);
    return *this;
}

PortTypeList::~PortTypeList() { std::free(heap); }

void PortTypeList::push_back(PortType type) {
    if (count < kInline) {
        inlineTypes[count++] = type;
        return;
    }
    // Heap slots count from kInline; capacity goes 4, 8, 16, and a failed realloc leaves the list
    // as it was.
    std::uint64_t at = count - kInline;
    if (at == heapCapacity) {
        std::uint64_t grown = heapCapacity == 0 ? 4 : heapCapacity * 2;
        auto* bigger = static_cast<PortType*>(std::realloc(heap, grown * sizeof(PortType)));
        if (!bigger)
            throw BadAllocation();
        heap = bigger;
        heapCapacity = grown;
    }
    heap[at] = type;
    ++count;
}

} // namespace engine
