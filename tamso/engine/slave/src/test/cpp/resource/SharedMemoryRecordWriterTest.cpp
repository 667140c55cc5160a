// The record writer: nothing past the record's size, a fixed layout larger
// than its record writes nothing, arrays write the whole elements that fit,
// and the handshake byte is claimed only when the reader left 0.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {
namespace {

TEST(SharedMemoryRecordWriter, StoresOnlyWhatFitsTheRecord)
{
    alignas(8) uint8_t memory[24];
    struct Case {
        const char* name;
        uint32_t recordSize;
        uint32_t layout;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"layout equals the record", 6, 6, true},
        {"record larger than the layout", 16, 6, true},
        {"record smaller than the layout", 4, 6, false},
        {"no record", 0, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(memory, 0xEE, sizeof memory);
        const SharedMemoryRecordWriter writer(SharedMemoryRecord{c.recordSize ? memory : nullptr, c.recordSize},
                                              c.layout);
        EXPECT_EQ(bool(writer), c.writes);
        writer.store<float>(0, 0.25f);
        writer.store<uint8_t>(5, 1);
        float value;
        std::memcpy(&value, memory, 4);
        EXPECT_EQ(value == 0.25f, c.writes);
        EXPECT_EQ(memory[5], c.writes ? 1 : 0xEE);
        EXPECT_EQ(memory[6], 0xEE) << "nothing past the fields";
    }

    // A misaligned field (the peer chose the offset) is still written whole;
    // a field past the end is not written at all.
    std::memset(memory, 0, sizeof memory);
    const SharedMemoryRecordWriter writer(SharedMemoryRecord{memory + 1, 10}, 0);
    writer.store<uint32_t>(1, 0x11223344u);
    writer.store<uint32_t>(7, 0x55667788u);
    uint32_t word;
    std::memcpy(&word, memory + 2, 4);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(memory[8], 0);
}

TEST(SharedMemoryRecordWriter, ArraysWriteTheWholeElementsThatFit)
{
    alignas(8) uint8_t memory[32] = {};
    const float values[5] = {1, 2, 3, 4, 5};
    const SharedMemoryRecordWriter writer(SharedMemoryRecord{memory, 4 + 10}, 4);
    writer.storeCounter(0, 7u);
    EXPECT_EQ(writer.storeArray(4, values, 5), 2u) << "10 bytes hold two whole floats";
    float stored[3];
    std::memcpy(stored, memory + 4, sizeof stored);
    EXPECT_EQ(stored[0], 1.0f);
    EXPECT_EQ(stored[1], 2.0f);
    EXPECT_EQ(stored[2], 0.0f);
    EXPECT_EQ(memory[0], 7);
}

TEST(SharedMemoryRecordWriter, HandshakeWritesOnlyWhenTheReaderLeftZero)
{
    alignas(8) uint8_t memory[8] = {};
    const SharedMemoryRecordWriter writer(SharedMemoryRecord{memory, 8}, 8);
    ASSERT_TRUE(writer.claimHandshake(0));
    EXPECT_EQ(memory[0], 1);
    writer.store<float>(4, 2.0f);
    writer.finishHandshake(0);
    EXPECT_EQ(memory[0], 2);
    EXPECT_FALSE(writer.claimHandshake(0)) << "the reader has not taken the frame";
    EXPECT_EQ(memory[0], 2);
}

} // namespace
} // namespace tmo::core
