// Argument records: what destruction releases, the value report, the pools' heap fallback, and records
// crossing threads (run under the thread sanitizer build too).

#include "engine/core/AlignedClass.h"
#include "engine/core/Arguments.h"

#include "base/core/ConcurrentQueue.h"
#include "base/core/Object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace engine::test {
namespace {

// Exercises argument records by watching reference counts, tags and pool membership from outside.
// Tracked objects raise a caller's flag from their destructor, which shows the moment a record
// drops the last reference. The ArgumentsToObject tests draw on one static pool of 8192 blocks and
// count it exactly, so each test has to delete the records it makes. In the thread tests raw
// pointers travel through a ConcurrentQueue and ownership travels with them: whoever pops a record
// deletes it.
class Tracked : public base::core::Object {
public:
    explicit Tracked(bool* deleted) : deleted(deleted) {}
    ~Tracked() override { *deleted = true; }
    // Written through in the destructor, so the bool must outlive the object.
    bool* deleted;
};

TEST(ArgumentsTest, DestructionReleasesWhatTagsOwn) {
    bool deleted = false;
    auto* object = new Tracked(&deleted);
    ArgumentsToObject* record = ArgumentsToObject::createWithObject(object);
    // The test took no reference itself, so the 1 is the record's own; a new object starts at 0.
    EXPECT_EQ(1, object->getRefCount());
    EXPECT_EQ(Arguments::object, record->getTag(0));
    delete record; // the last reference: the object goes
    EXPECT_TRUE(deleted);

    delete ArgumentsToObject::createWithObject(nullptr); // a null object is nothing to release

    bool handedDeleted = false;
    auto* handed = new Tracked(&handedDeleted);
    handed->incrementRefCount();
    auto* adopting = new ArgumentsToObject();
    adopting->adoptObject(handed); // the caller's reference passes to the record
    // Still 1, because adopting adds no reference; a second one here would leave the object alive
    // after the record is deleted.
    EXPECT_EQ(1, handed->getRefCount());
    delete adopting;
    EXPECT_TRUE(handedDeleted);

    bool kept = false;
    auto* shared = new Tracked(&kept);
    shared->incrementRefCount();
    auto* toNode = new ArgumentsToNode();
    // Adds the record's own reference beside the test's: 1 becomes 2, and deleting the record
    // brings it back to 1, so the flag stays false until the test's decrement.
    toNode->addObject(shared);
    toNode->addOwnedBlock(alignedAllocate(100, 32)); // freed with the record (the sanitizer build checks)
    int senderOwned = 5;
    // Points at a stack variable, which the record must leave alone when it is destroyed.
    toNode->addSenderPointer(&senderOwned);
    delete toNode;
    EXPECT_FALSE(kept);
    EXPECT_EQ(1, shared->getRefCount());
    shared->decrementRefCount();
    EXPECT_TRUE(kept);

    delete new ArgumentsToNode(); // count 0: nothing but the record
}

TEST(ArgumentsTest, ValueReportCarriesTimeSignatureValue) {
    // The beat time 2^33 does not fit in 32 bits, so a truncated copy would read 0. The packed
    // word splits into low half 9 and high half 7, reported in that order.
    TimeSignatureValue value{{std::int64_t(1) << 33, TimeSignature::kDefaultSignature}, 0x0000000700000009ull, true};
    ArgumentsToObject* record = ArgumentsToObject::createValueReport(value);
    ASSERT_EQ(5u, record->count);
    struct Row {
        Arguments::Tag tag;
        std::int64_t value;
    } rows[] = {
        {Arguments::int32, std::int32_t(TimeSignature::kDefaultSignature)},
        {Arguments::beatTime, std::int64_t(1) << 33},
        {Arguments::int32, 9},
        {Arguments::int32, 7},
        {Arguments::boolean, 1},
    };
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].tag, record->getTag(i)) << i;
        // The getter follows the expected tag, and each result widens to int64, so true compares
        // as 1.
        std::int64_t actual = rows[i].tag == Arguments::int32 ? record->getInt(i)
                              : rows[i].tag == Arguments::boolean ? record->getBool(i)
                                                                  : record->getBeatTime(i);
        EXPECT_EQ(rows[i].value, actual) << i;
    }
    delete record;

    ArgumentsToObject* defaults = ArgumentsToObject::createValueReport(TimeSignatureValue::kDefault);
    EXPECT_EQ(0, defaults->getInt(2));
    EXPECT_FALSE(defaults->getBool(4));
    delete defaults;
}

TEST(ArgumentsTest, ExhaustedPoolFallsBackToHeapAndBack) {
    base::core::BlockPool* pool = ArgumentsToObject::getPool();
    ASSERT_NE(nullptr, pool);
    std::vector<ArgumentsToObject*> taken;
    // One record more than the pool holds, so the last one must come from the heap. This counts on
    // every block being free at the start.
    for (int i = 0; i < 8193; ++i)
        taken.push_back(new ArgumentsToObject());
    for (int i = 0; i < 8192; ++i)
        ASSERT_TRUE(pool->contains(taken[std::size_t(i)])) << i;
    EXPECT_FALSE(pool->contains(taken.back()));
    for (ArgumentsToObject* record : taken)
        delete record; // the heap block goes to the heap, the others to the pool
    taken.clear();
    // Taking all 8192 again proves that each block came back and that the heap block did not join
    // the pool.
    for (int i = 0; i < 8192; ++i)
        taken.push_back(new ArgumentsToObject());
    for (ArgumentsToObject* record : taken)
        EXPECT_TRUE(pool->contains(record));
    for (ArgumentsToObject* record : taken)
        delete record;
}

// A model thread sends a million records; the audio thread reads and destroys them in order.
TEST(ArgumentsThreadTest, RecordsToNodeArriveInOrder) {
    constexpr std::int64_t kRecords = 1000000;
    base::core::ConcurrentQueue queue("model to node", 4096);
    std::thread model([&] {
        for (std::int64_t i = 0; i < kRecords; ++i) {
            auto* record = new ArgumentsToNode();
            record->addInt64(i);
            record->addDouble(double(i) * 0.5);
            // A full queue refuses the record, which stays with this thread and is retried, so
            // none is lost or reordered.
            while (!queue.tryPush(record))
                std::this_thread::yield();
        }
    });
    std::int64_t expected = 0;
    bool inOrder = true;
    while (expected < kRecords) {
        ArgumentsToNode* record;
        if (!queue.tryPop(record)) {
            std::this_thread::yield();
            continue;
        }
        // Halves of integers this small are exact in a double, so == is reliable. A mismatch is
        // only remembered, and the loop keeps draining so the model thread can finish.
        inOrder = inOrder && record->getInt64(0) == expected && record->getDouble(1) == double(expected) * 0.5;
        delete record;
        ++expected;
    }
    model.join();
    EXPECT_TRUE(inOrder);
}

// Four threads create records and destroy each other's; afterwards every pool block is free again.
TEST(ArgumentsThreadTest, SharedPoolLosesNoBlock) {
    base::core::ConcurrentQueue inFlight("records in flight", 16384);
    std::atomic<bool> corrupted{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it; the rest is by
        // reference and lives until the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100000; ++i) {
                auto* record = new ArgumentsToObject();
                record->addInt(t);
                record->addInt(i);
                inFlight.push(record);
                ArgumentsToObject* other;
                if (inFlight.tryPop(other)) {
                    // Each record carries two ints, the first a thread number 0-3; a block handed
                    // out twice could break either.
                    if (other->count != 2 || other->getInt(0) < 0 || other->getInt(0) > 3)
                        corrupted = true;
                    delete other;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Records left by failed pops must be freed before the pool is counted.
    ArgumentsToObject* rest;
    while (inFlight.tryPop(rest))
        delete rest;
    EXPECT_FALSE(corrupted);

    base::core::BlockPool* pool = ArgumentsToObject::getPool();
    std::vector<ArgumentsToObject*> all;
    // All are held at once: with one block lost, one record would come from the heap and the count
    // would be 8191.
    for (int i = 0; i < 8192; ++i)
        all.push_back(new ArgumentsToObject());
    int fromPool = 0;
    for (ArgumentsToObject* record : all)
        fromPool += pool->contains(record) ? 1 : 0;
    EXPECT_EQ(8192, fromPool);
    for (ArgumentsToObject* record : all)
        delete record;
}

} // namespace
} // namespace engine::test
