/*
 * Checks that allocations made while an arena's scope is open come from that arena, and that
 * chunks are counted, shared and given back correctly. Opening a scope makes an arena current,
 * allocations then draw from it, and closing the scope ends that, while the blocks may outlive
 * both scope and arena. Chunk counts are compared with a baseline read at the start of a test, so
 * chunks already in use don't matter.
 */
#include "engine/core/PartArena.h"

#include "engine/core/AlignedClass.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/processor/NoteMergeProcessor.h"
#include "engine/processor/NoteProcessors.h"
#include "engine/vector/AudioBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Integers allow the remainder, difference and ordering tests below; C++ defines neither
// subtraction nor a portable order for pointers into unrelated objects.
std::uintptr_t addressOf(const void* memory) { return reinterpret_cast<std::uintptr_t>(memory); }

TEST(PartArena, PartsMadeWhileAnArenaIsCurrentLieInItInTheOrderTheyWereMade) {
    std::unique_ptr<NoteMuteProcessor> before(new NoteMuteProcessor());
    EXPECT_FALSE(PartArena::holds(before.get()));

    // Declared ahead of the owning pointers below, so those are destroyed first and release their
    // parts while both arenas still exist.
    PartArena arena;
    PartArena other;
    std::unique_ptr<NoteMuteProcessor> gate;
    PortLayout mergeLayout;
    mergeLayout.inportTypes = {port_type::kNoteEvents, port_type::kNoteEvents};
    mergeLayout.outportTypes = {port_type::kNoteEvents};
    std::unique_ptr<NoteMergeProcessor<NoteEvent>> merge;
    std::unique_ptr<Outport> audio;
    std::unique_ptr<Inport> notes;
    std::unique_ptr<NoteMuteProcessor> inner;
    AudioBufferPtr buffer;
    {
        PartArena::Scope scope(arena);
        gate.reset(new NoteMuteProcessor());
        merge.reset(new NoteMergeProcessor<NoteEvent>(&mergeLayout, nullptr));
        audio.reset(Outport::create(1, 256));
        {
            // A scope inside draws from its own arena; the outer one goes on where it stood.
            PartArena::Scope innerScope(other);
            inner.reset(new NoteMuteProcessor());
        }
        // Made after the inner scope has closed, so it must land in the first arena again, past
        // the audio port and its buffer.
        notes.reset(Inport::create(port_type::kNoteEvents));
        buffer.reset(AudioBuffer::create(256, 2));
    }
    std::unique_ptr<NoteMuteProcessor> after(new NoteMuteProcessor());
    EXPECT_FALSE(PartArena::holds(after.get()));

    // A processor's port lists lie between it and its ports.
    const void* parts[] = {gate.get(), gate->noteOutport.getBuffer(), merge.get(), merge->inports.data(),
                           merge->outports.data(), merge->inports[0], merge->outports[0], audio.get(), audio->buffer,
                           notes.get(), buffer.get()};
    // The list follows creation order, so each address must exceed the one before it; index 0 has
    // no predecessor to compare with.
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        EXPECT_TRUE(PartArena::holds(parts[i])) << i;
        if (i > 0) {
            EXPECT_GT(addressOf(parts[i]), addressOf(parts[i - 1])) << i;
        }
    }
    // The difference is unsigned: if the buffer lay below the gate it would wrap to a huge value
    // and fail too.
    EXPECT_LT(addressOf(buffer.get()) - addressOf(gate.get()), PartArena::kChunkBytes);
    EXPECT_TRUE(PartArena::holds(inner.get()));
    // The part from the second arena must not fall inside the first one's run, although it was
    // made in the middle of it.
    EXPECT_FALSE(addressOf(inner.get()) > addressOf(gate.get()) && addressOf(inner.get()) < addressOf(buffer.get()));
    EXPECT_EQ(addressOf(gate.get()) % 64, 0u);
    EXPECT_EQ(addressOf(buffer.get()) % AudioBuffer::kAlignment, 0u);
    EXPECT_EQ(addressOf(notes.get()) % 16, 0u);
}

TEST(PartArena, BlocksTooLargeOrTooAlignedComeFromTheHeap) {
    struct Case {
        std::size_t bytes;
        std::size_t alignment;
        bool fromArena;
    };
    // Both limits are inclusive: a block of exactly kLargestBlock at alignment 64 stays in the
    // arena, one byte more goes to the heap, and so do 64 bytes at alignment 128. A zero-byte
    // request still gets an arena block.
    const Case cases[] = {
        {0, 16, true},
        {PartArena::kLargestBlock, 64, true},
        {PartArena::kLargestBlock + 1, 8, false},
        {64, 128, false},
    };
    PartArena arena;
    PartArena::Scope scope(arena);
    for (const Case& c : cases) {
        void* block = alignedAllocate(c.bytes, c.alignment);
        EXPECT_EQ(PartArena::holds(block), c.fromArena) << c.bytes << " " << c.alignment;
        EXPECT_EQ(addressOf(block) % c.alignment, 0u) << c.bytes << " " << c.alignment;
        // Writes at least one byte, so even the zero-byte request must yield writable memory.
        std::memset(block, 0x5A, std::max<std::size_t>(c.bytes, 1));
        // The same call frees arena and heap blocks alike, so callers needn't know where a block
        // came from.
        alignedFree(block);
    }
}

TEST(PartArena, AChunkStaysInUseUntilItsLastBlockIsFreedOnWhicheverThread) {
    const std::size_t before = PartArena::chunksInUse();
    void* first = nullptr;
    void* second = nullptr;
    {
        PartArena arena;
        {
            PartArena::Scope scope(arena);
            first = alignedAllocate(100, 16);
            second = alignedAllocate(100, 16);
        }
        // Both 100-byte blocks fit in one chunk, so the count rises by one, not two.
        EXPECT_EQ(PartArena::chunksInUse(), before + 1);
        alignedFree(first);
        // The arena itself still draws from it.
        EXPECT_EQ(PartArena::chunksInUse(), before + 1);
    }
    EXPECT_EQ(PartArena::chunksInUse(), before + 1);
    // Joining first makes sure the free has finished before the count is read.
    std::thread([second] { alignedFree(second); }).join();
    EXPECT_EQ(PartArena::chunksInUse(), before);

    // Blocks that fill more than a chunk hold every chunk they lie in: at most four of the largest fit one.
    std::vector<void*> blocks;
    {
        PartArena arena;
        PartArena::Scope scope(arena);
        for (int i = 0; i < 9; ++i) {
            blocks.push_back(alignedAllocate(PartArena::kLargestBlock, 64));
            // Leaves non-zero bytes behind, so the zero check at the end of this test would notice
            // old contents.
            std::memset(blocks.back(), 0xEE, PartArena::kLargestBlock);
        }
        // Nine blocks at four to a chunk need at least three chunks: 4 + 4 + 1.
        EXPECT_GE(PartArena::chunksInUse(), before + 3);
    }
    for (void* block : blocks) {
        alignedFree(block);
    }
    EXPECT_EQ(PartArena::chunksInUse(), before);

    // Chunks taken again after a trim come back zero-filled and usable.
    PartArena::trimPool();
    PartArena arena;
    PartArena::Scope scope(arena);
    auto* again = static_cast<unsigned char*>(alignedAllocate(PartArena::kLargestBlock, 64));
    EXPECT_TRUE(PartArena::holds(again));
    EXPECT_TRUE(std::all_of(again, again + PartArena::kLargestBlock, [](unsigned char b) { return b == 0; }));
    alignedFree(again);
}

// Two threads build and free arenas at once, so chunks pass between them through the pool: no block is handed
// out to both while in use, and every chunk comes back.
TEST(PartArena, ChunksPassBetweenThreadsThroughThePoolWithoutSharingABlock) {
    const std::size_t before = PartArena::chunksInUse();
    constexpr int kRounds = 400;
    constexpr std::size_t kBlocks = 24;
    constexpr std::size_t kBytes = 4096;
    // Atomic because both threads may add to it.
    std::atomic<int> clobbered{0};
    auto work = [&](unsigned char mark) {
        std::vector<unsigned char*> blocks;
        for (int round = 0; round < kRounds; ++round) {
            {
                // The arena ends before its blocks are checked, so from then on the blocks alone
                // keep their chunks in use.
                PartArena arena;
                PartArena::Scope scope(arena);
                for (std::size_t i = 0; i < kBlocks; ++i) {
                    auto* block = static_cast<unsigned char*>(alignedAllocate(kBytes, 64));
                    std::memset(block, mark, kBytes);
                    blocks.push_back(block);
                }
            }
            for (unsigned char* block : blocks) {
                // A block passes only if all 4096 bytes still carry this thread's mark; one byte
                // written by the other thread lowers the count.
                if (!PartArena::holds(block) || std::count(block, block + kBytes, mark) != std::ptrdiff_t(kBytes)) {
                    ++clobbered;
                }
                alignedFree(block);
            }
            // Without this the next round would read and free the same pointers again.
            blocks.clear();
        }
    };
    std::thread a(work, 0x5A);
    std::thread b(work, 0xA5);
    // Both joins must come before the final checks, as the threads use locals of this test by
    // reference and the count settles only after their last free.
    a.join();
    b.join();
    EXPECT_EQ(clobbered.load(), 0);
    EXPECT_EQ(PartArena::chunksInUse(), before);
}

} // namespace
} // namespace engine
