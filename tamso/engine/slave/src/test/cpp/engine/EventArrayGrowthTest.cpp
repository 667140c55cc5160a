// Event arrays filled on the audio thread: appending and copying grow them
// in the room each buffer was made with on the model thread, so a block
// allocates nothing and maps nothing however many events it writes, and a
// full array drops the event and counts it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/ThreadAllocations.h"
#include "engine/core/ZeroPages.h"
#include "engine/event/EventBuffer.h"

namespace tmo::test {
namespace {

using engine::EventBufferBase;
using BufferPtr = std::unique_ptr<EventBufferBase>;

TEST(EventArraysOnTheAudioThread, GrowWithoutAllocatingAndDropAndCountPastTheirLargestCount)
{
    struct Row {
        const char* title;
        std::uint32_t code;
        std::uint16_t capacity;
        std::uint32_t largest; // events the array holds at most
    };
    const Row rows[] = {
        {"MIDI, starting on the heap", 11, 16, 32768},
        {"notes, starting on the heap", 12, 16, 32768},
        {"notes, starting on pages of their own", 12, 64, 32768},
        {"clips", 21, 8, 32768},
        {"raw events of 1 KB (16 MB of room)", 0x8000u | 1020u, 4, 16384},
    };
    constexpr std::uint32_t written = 40000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        BufferPtr buffer(EventBufferBase::create(row.code, row.capacity));
        BufferPtr copy(EventBufferBase::create(row.code, row.capacity));
        BufferPtr readOnly(EventBufferBase::create(row.code, 0));
        ASSERT_NE(buffer, nullptr);
        const std::uint64_t droppedBefore = EventBufferBase::droppedEvents();
        std::uint32_t kept = 0;
        std::uint64_t mapped = 0;
        const std::uint64_t allocations = allocationsOnAThreadOfItsOwn([&] {
            const std::uint64_t before = engine::zeroPageMappingsOnThisThread();
            for (std::uint32_t i = 0; i < written; ++i) {
                if (std::byte* slot = buffer->append()) {
                    *reinterpret_cast<std::int32_t*>(slot) = std::int32_t(i);
                    ++kept;
                }
            }
            copy->copyFrom(*buffer);
            // A read-only buffer drops by design, uncounted.
            readOnly->append();
            mapped = engine::zeroPageMappingsOnThisThread() - before;
        });
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(mapped, 0u);
        EXPECT_EQ(kept, row.largest);
        EXPECT_EQ(buffer->capacity, row.largest);
        EXPECT_EQ(EventBufferBase::droppedEvents() - droppedBefore, written - row.largest);
        ASSERT_EQ(copy->count, row.largest);
        for (std::uint32_t i : {0u, row.capacity - 1u, std::uint32_t(row.capacity), row.largest - 1u}) {
            EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(buffer->at(i)), std::int32_t(i)) << i;
            EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(copy->at(i)), std::int32_t(i)) << i;
        }
        EXPECT_EQ(readOnly->count, 0u);
    }
}

} // namespace
} // namespace tmo::test
