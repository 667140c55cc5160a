/*
 * Builds the argument records that carry up to 16 tagged values, and supplies their memory. Values
 * are appended through slot, and the destructor releases what the tags mark as held: a reference
 * for an object, the memory for an owned block. ArgumentsToNode records come from one process-wide
 * ordered allocator, ArgumentsToObject records from a pool created before main. Both report
 * exhausted memory as BadAllocation.
 */
#include "engine/core/Arguments.h"

#include "engine/core/AlignedClass.h"

#include "base/core/Assertions.h"
#include "base/core/Object.h"

#include <cstdlib>
#include <new>

namespace engine {

namespace {
// Size of every block in the node pool; ArgumentsToNode::operator new refuses a larger request,
// which would not fit its block.
constexpr std::uint32_t kRecordBytes = 272;

// Both pools exist before main runs.
[[maybe_unused]] const bool poolsBuilt =
    (ArgumentsToObject::createPool("engine::ArgumentsToObject allocator", 8192),
     ObjectToNodeOrderedFixedSizeMemoryAllocator::instance(), true);
} // namespace

Arguments::~Arguments() {
    for (std::uint32_t i = 0; i < count && i < kMaxValues; ++i) {
        if (values[i].tag == object) {
            if (auto* target = getObject(i))
                target->decrementRefCount();
        } else if (values[i].tag == ownedBlock) {
            alignedFree(values[i].value.p);
        }
    }
}

Arguments::Slot& Arguments::slot(Tag tag) noexcept {
    if (count >= kMaxValues)
        BASE_ILLEGAL_STATE(::base::core::String("an argument record holds at most 16 values"));
    Slot& s = values[count++];
    // Cleared in full first, so a narrower value stored afterwards leaves no old bits beside it.
    s.value.i64 = 0;
    s.tag = tag;
    return s;
}

void Arguments::addObject(base::core::Object* target) noexcept {
    // The record holds its own reference, dropped again in the destructor. Null is stored as an
    // empty object slot and counted nowhere.
    if (target)
        target->incrementRefCount();
    slot(object).value.p = target;
}

// ---- ArgumentsToNode ----

ObjectToNodeOrderedFixedSizeMemoryAllocator::ObjectToNodeOrderedFixedSizeMemoryAllocator()
    : SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator(kRecordBytes, 16384, 8) {}

ObjectToNodeOrderedFixedSizeMemoryAllocator& ObjectToNodeOrderedFixedSizeMemoryAllocator::instance() {
    // Lives to process exit: records freed by late static destructors still find it.
    static auto* allocator = new ObjectToNodeOrderedFixedSizeMemoryAllocator();
    return *allocator;
}

void* ObjectToNodeOrderedFixedSizeMemoryAllocator::allocateFromSystem(std::size_t bytes) {
    // malloc(0) may return null without having failed; asking for at least one byte makes null
    // mean failure alone.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block)
        throw BadAllocation();
    return block;
}

void* ArgumentsToNode::operator new(std::size_t bytes) {
    if (bytes > kRecordBytes)
        throw BadAllocation();
    return ObjectToNodeOrderedFixedSizeMemoryAllocator::instance().allocate();
}

void ArgumentsToNode::operator delete(void* memory) noexcept {
    if (memory)
        ObjectToNodeOrderedFixedSizeMemoryAllocator::instance().free(memory);
}

// ---- ArgumentsToObject ----

void* ArgumentsToObject::operator new(std::size_t bytes) {
    try {
        return base::core::ConcurrentQueueAllocated<ArgumentsToObject>::operator new(bytes);
    } catch (const std::bad_alloc&) {
        throw BadAllocation();
    }
}

ArgumentsToObject* ArgumentsToObject::createWithObject(base::core::Object* target) {
    auto* record = new ArgumentsToObject();
    record->addObject(target);
    return record;
}

ArgumentsToObject* ArgumentsToObject::createValueReport(const TimeSignatureValue& value) {
    auto* record = new ArgumentsToObject();
    // The reader must take the slots in this order: signature, position, low half of extra, high
    // half, flag. An extra of 0x0000000200000001 travels as 1, then 2.
    record->addInt(std::int32_t(value.timeSignature.signature));
    record->addBeatTime(value.timeSignature.position);
    record->addInt(std::int32_t(std::uint32_t(value.extra)));
    record->addInt(std::int32_t(std::uint32_t(value.extra >> 32)));
    record->addBool(value.flag);
    return record;
}

} // namespace engine
