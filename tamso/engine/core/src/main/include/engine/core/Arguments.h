#pragma once
// engine::Arguments — the argument record of a message between a model object and its node or processor.
//
// A message is an id chosen by the receiver's class plus one record of up to 16 tagged 8-byte values. Both
// directions use the same 272-byte record and take it from a pre-allocated pool, so that neither side
// allocates from the heap in the common case:
//  - ArgumentsToNode, model thread -> audio thread: from an ordered single-producer single-consumer ring;
//    created on the model thread only and destroyed on the audio thread only, in creation order (after
//    processMessage).
//  - ArgumentsToObject, audio thread -> model thread: from a lock-free block pool of 8,192 records; any
//    thread may create or destroy them.
// When a pool is empty the record comes from the heap and goes back there. Destroying a record releases what
// its tags own (tag 12 drops its reference, tag 6 frees its block). Receivers keep no pointer into a record.

#include "engine/event/Events.h"

#include "base/core/ConcurrentQueueAllocated.h"
#include "base/core/SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator.h"

#include <cstddef>
#include <cstdint>

namespace base::core {
class Object;
}

namespace engine {

struct TimeSignatureValue;

class Arguments {
public:
    static constexpr std::uint32_t kMaxValues = 16;

    enum Tag : std::int16_t {
        none = 0,
        int32 = 1,
        int64 = 2,
        boolean = 3,
        float32 = 4,
        float64 = 5,
        ownedBlock = 6,     // a block the record owns, freed with alignedFree
        pointer = 7,        // target and ownership defined by the message id; the record frees nothing
        senderPointer = 8,  // stays owned by the sender
        beatTime = 10,      // BeatTime, 32.32 quarter notes
        object = 12,        // a reference-counted object; the record holds one reference
    };

    struct Slot {
        union {
            std::int32_t i32;
            std::int64_t i64;
            bool b;
            float f;
            double d;
            void* p;
        } value;
        std::int16_t tag;
    };

    Slot values[kMaxValues];
    std::uint32_t count = 0;

    Arguments() noexcept = default;
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    // Releases what the first `count` slots own (tag 12: the reference; tag 6: the block).
    virtual ~Arguments();

    // Append one value; a 17th value stops the process ("Illegal state: "). Never allocate.
    void addInt(std::int32_t v) noexcept { slot(int32).value.i32 = v; }
    void addInt64(std::int64_t v) noexcept { slot(int64).value.i64 = v; }
    void addBool(bool v) noexcept { slot(boolean).value.i64 = v ? 1 : 0; }
    void addFloat(float v) noexcept { slot(float32).value.f = v; }
    void addDouble(double v) noexcept { slot(float64).value.d = v; }
    void addBeatTime(BeatTime v) noexcept { slot(beatTime).value.i64 = v; }
    // The record takes ownership of an alignedAllocate block.
    void addOwnedBlock(void* block) noexcept { slot(ownedBlock).value.p = block; }
    void addPointer(void* target) noexcept { slot(pointer).value.p = target; }
    void addSenderPointer(void* target) noexcept { slot(senderPointer).value.p = target; }
    // Takes one reference of `target` (none for null).
    void addObject(base::core::Object* target) noexcept;
    // Takes over one reference of `target` that the caller holds (none for null).
    void adoptObject(base::core::Object* target) noexcept { slot(object).value.p = target; }

    Tag getTag(std::uint32_t index) const noexcept { return Tag(values[index].tag); }
    std::int32_t getInt(std::uint32_t index) const noexcept { return values[index].value.i32; }
    std::int64_t getInt64(std::uint32_t index) const noexcept { return values[index].value.i64; }
    bool getBool(std::uint32_t index) const noexcept { return values[index].value.b; }
    float getFloat(std::uint32_t index) const noexcept { return values[index].value.f; }
    double getDouble(std::uint32_t index) const noexcept { return values[index].value.d; }
    BeatTime getBeatTime(std::uint32_t index) const noexcept { return values[index].value.i64; }
    void* getPointer(std::uint32_t index) const noexcept { return values[index].value.p; }
    base::core::Object* getObject(std::uint32_t index) const noexcept {
        return static_cast<base::core::Object*>(values[index].value.p);
    }

private:
    Slot& slot(Tag tag) noexcept;
};

// Model thread -> audio thread. Allocate on the model thread only; destroy on the audio thread only, in
// allocation order.
class ArgumentsToNode : public Arguments {
public:
    // The ring of 16,384 blocks (up to 8 further chunks of doubling size, then the heap). Throws BadAllocation.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory) noexcept;
};

// Audio thread -> model thread. Any thread may create or destroy one.
class ArgumentsToObject : public Arguments, public base::core::ConcurrentQueueAllocated<ArgumentsToObject> {
public:
    // A pool block, else the heap; throws BadAllocation.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory) noexcept {
        base::core::ConcurrentQueueAllocated<ArgumentsToObject>::operator delete(memory);
    }

    // One slot, tag 12, holding `target` with one reference taken (none for null).
    static ArgumentsToObject* createWithObject(base::core::Object* target);
    // The time-signature value report: (1, signature), (10, position), (1, low and 1, high half of the extra
    // field), (3, flag).
    static ArgumentsToObject* createValueReport(const TimeSignatureValue& value);
};

// The ring that ArgumentsToNode records come from: 272-byte blocks, 16,384 per chunk, 8 further chunks.
class ObjectToNodeOrderedFixedSizeMemoryAllocator
    : public base::core::SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator {
public:
    ObjectToNodeOrderedFixedSizeMemoryAllocator();
    static ObjectToNodeOrderedFixedSizeMemoryAllocator& instance();

protected:
    void* allocateFromSystem(std::size_t bytes) override;
};

// Framework message ids with which the audio thread hands memory back to the model thread (tag 7 in slot 0).
inline constexpr std::uint32_t kMessageFreePortLayout = 0x10000003;    // a PortLayout
inline constexpr std::uint32_t kMessageDeleteObjectVector = 0x10000004; // a vector of owned objects
// A reference-counted object (tag 12 in slot 0) whose last reference must not go on the audio thread: the record
// releases it on the model thread, delivered or not; receivers need not handle the id.
inline constexpr std::uint32_t kMessageReleaseObject = 0x10000005;

static_assert(sizeof(Arguments::Slot) == 16 && sizeof(Arguments) == 272, "records are 272-byte pool blocks");

} // namespace engine
