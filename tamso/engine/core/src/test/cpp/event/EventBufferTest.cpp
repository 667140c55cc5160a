// Event buffers (kinds, growth and its ceiling, copying), time signatures and the note-expression ramps.

#include "engine/event/EventBuffer.h"
#include "engine/event/NoteExpressionRamp.h"
#include "engine/vector/AudioBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine::test {
namespace {

using BufferPtr = std::unique_ptr<EventBufferBase>;

// The code alone decides the element size, and a code without a buffer form yields null. The rows
// with high bits show that these are not simply masked off: 26 gives 8-byte elements but 0x1001A
// gives no buffer, and 0x18004 is accepted while 0x28004 is not.
TEST(EventBufferTest, CodeSelectsElementSize) {
    struct Row {
        std::uint32_t code;
        std::uint16_t size; // 0: no buffer
    } rows[] = {
        {8, 8},   {10, 16},  {12, 48},  {15, 24},  {16, 48},  {20, 40},     {21, 104},     {23, 88},
        {24, 0},  {26, 8},   {27, 48},  {28, 16},  {29, 32},  {30, 0},      {0x8003, 8},   {0x8005, 16},
        {0x8000, 8}, {0x18004, 8}, {0x1001A, 0}, {0x28004, 0},
    };
    for (const Row& row : rows) {
        BufferPtr buffer(EventBufferBase::create(row.code, 10));
        if (row.size == 0) {
            EXPECT_EQ(nullptr, buffer) << row.code;
            continue;
        }
        ASSERT_NE(nullptr, buffer) << row.code;
        EXPECT_EQ(row.size, buffer->elementSize) << row.code;
        EXPECT_EQ(10u, buffer->capacity);
        EXPECT_EQ(0u, buffer->count);
        // dataSize counts bytes for the whole capacity, not for the events held: code 12 with room
        // for 10 has 480 bytes while count is still 0.
        EXPECT_EQ(10u * row.size, buffer->dataSize);
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(buffer->data) % 32);
        // The buffer object itself is aligned to 64 bytes, its event array to 32.
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(buffer.get()) % 64);
    }
}

TEST(EventBufferTest, AppendDoublesCapacityAndKeepsEvents) {
    BufferPtr notes(EventBufferBase::create(12, 64));
    // The 65th append finds the 64 slots taken and makes the array double; the keys checked
    // afterwards show that the first 64 events moved along.
    for (int i = 0; i < 65; ++i) {
        NoteEvent note{};
        note.time = i;
        note.key = i;
        ASSERT_TRUE(notes->append(note));
    }
    EXPECT_EQ(128u, notes->capacity);
    EXPECT_EQ(65u, notes->count);
    for (std::uint32_t i = 0; i < 65; ++i)
        EXPECT_EQ(std::int32_t(i), notes->event<NoteEvent>(i).key);

    // Capacity 0 leaves nothing to double, so append has to refuse and leave count at 0.
    BufferPtr readOnly(EventBufferBase::create(12, 0));
    EXPECT_FALSE(readOnly->append(NoteEvent{}));
    EXPECT_EQ(0u, readOnly->count);
}

// Small arrays live on the heap, large ones on pages of their own: both start zero-filled, and growing from
// one to the other keeps the events and zero-fills the rest.
TEST(EventBufferTest, ArraysOnTheHeapOrOnPagesStartZeroedAndKeepEventsWhenGrowing) {
    // With 48-byte notes these capacities take 768, 1,536 and 49,152 bytes, and double that after
    // growing.
    for (std::uint16_t capacity : {16, 32, 1024}) {
        BufferPtr notes(EventBufferBase::create(12, capacity));
        for (std::uint64_t i = 0; i < notes->dataSize; ++i)
            ASSERT_EQ(std::byte{0}, notes->data[i]) << capacity << " at " << i;
        // The loop runs to capacity inclusive, one event more than fits, which causes exactly one
        // growth.
        for (int i = 0; i <= capacity; ++i) {
            NoteEvent note{};
            // Keys start at 1 so that a lost event, read back as zeros, cannot pass for the first
            // one.
            note.key = i + 1;
            ASSERT_TRUE(notes->append(note));
        }
        ASSERT_EQ(2u * capacity, notes->capacity);
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(notes->data) % 32);
        for (std::uint32_t i = 0; i <= capacity; ++i)
            ASSERT_EQ(std::int32_t(i + 1), notes->event<NoteEvent>(i).key);
        // Starts right behind the last event. For capacity 16 that is byte 17 x 48 = 816 of 1,536,
        // so the part of the new half that no event has touched is covered.
        for (std::uint64_t i = std::uint64_t(capacity + 1) * 48; i < notes->dataSize; ++i)
            ASSERT_EQ(std::byte{0}, notes->data[i]) << capacity << " at " << i;
    }
}

// A flood of events stays inside the array: past 32,768 events appends are dropped instead of wrapping the
// 16-bit capacity to 0 (the address sanitizer build checks every write).
TEST(EventBufferTest, FloodStopsAtLargestCapacity) {
    // Nine doublings take 64 to 32,768; a tenth would need 65,536, which 16 bits cannot hold.
    BufferPtr midi(EventBufferBase::create(11, 64));
    int kept = 0;
    for (int i = 0; i < 40000; ++i)
        kept += midi->append(MidiEvent{i, std::uint32_t(i)}) ? 1 : 0;
    EXPECT_EQ(32768, kept);
    EXPECT_EQ(32768u, midi->count);
    EXPECT_EQ(32768u, midi->capacity);
    // The last slot holds event 32,767, so the events kept are the earliest ones and the 7,232
    // that came later were the ones refused.
    EXPECT_EQ(32767, midi->event<MidiEvent>(32767).time);

    // The copy starts with 64 slots and must take over the full 32,768. It is then at the ceiling
    // itself, so one more append fails just as it does on the source.
    BufferPtr copy(EventBufferBase::create(11, 64));
    copy->copyFrom(*midi);
    EXPECT_EQ(32768u, copy->count);
    EXPECT_FALSE(copy->append(MidiEvent{}));
}

TEST(EventBufferTest, CopyFromLargerBufferTakesItsCapacity) {
    BufferPtr source(EventBufferBase::create(9, 64));
    for (int i = 0; i < 100; ++i)
        source->append(FloatEvent{i, float(i) * 0.5f});
    ASSERT_EQ(128u, source->capacity);
    BufferPtr target(EventBufferBase::create(9, 64));
    target->copyFrom(*source);
    EXPECT_EQ(128u, target->capacity);
    ASSERT_EQ(100u, target->count);
    EXPECT_EQ(49.5f, target->event<FloatEvent>(99).value);

    // Clearing keeps the source's capacity of 128 and drops only the events. The second copy must
    // replace the target's 100 events, not add to them.
    source->clear();
    source->append(FloatEvent{7, 1.0f});
    target->copyFrom(*source); // fits: no change of capacity
    EXPECT_EQ(128u, target->capacity);
    EXPECT_EQ(1u, target->count);
}

// Packs the numerator from bit 26, the denominator as a power of two from bit 4 and the grid into
// the lowest bits. 6/8 is signature(6, 3, 4), since 2 to the 3rd is 8. The fields from bits 20 and
// 14 stay zero here; the 3+3+2 row below fills them with its further groups.
std::uint32_t signature(std::uint32_t numerator, std::uint32_t denominatorExponent, std::uint32_t gridBits) {
    return (numerator << 26) | (denominatorExponent << 4) | gridBits;
}

TEST(TimeSignatureTest, BarLengthAndWholeBarDistance) {
    // Positions count quarter notes with 32 fractional bits. A bar therefore lasts numerator x 4 /
    // denominator beats: 6/8 gives 3 and 7/8 gives 3.5, which is why that row is written 7 * beat
    // / 2.
    const std::int64_t beat = std::int64_t(1) << 32;
    struct Bar {
        std::uint32_t signature;
        std::int64_t duration;
    } bars[] = {
        {TimeSignature::kDefaultSignature, 4 * beat},
        {signature(6, 3, 4), 3 * beat},
        {(3u << 26) | (3u << 20) | (2u << 14) | (3u << 4) | 4u, 4 * beat}, // 3+3+2/8
        {signature(7, 3, 4), 7 * beat / 2},
    };
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    for (const Bar& bar : bars)
        EXPECT_EQ(bar.duration, (TimeSignature{0, bar.signature}.getBarDuration())) << bar.signature;

    // In 4/4 a bar is 4 beats, so 8 and -12 beats are whole bars, whatever the direction, and 6 is
    // one and a half. The rows with denominator 32, grid 64, and grid 8 under sixteenths are whole
    // bars apart by arithmetic as well, yet must answer false because of their signature. A zero
    // numerator gives a bar of no length and must be refused, not divided by.
    struct Pair {
        TimeSignature a, b;
        bool wholeBars;
    } pairs[] = {
        {{0, signature(4, 2, 4)}, {8 * beat, signature(4, 2, 4)}, true},
        {{0, signature(4, 2, 4)}, {6 * beat, signature(4, 2, 4)}, false},
        {{0, signature(4, 2, 4)}, {-12 * beat, signature(4, 2, 4)}, true},
        {{0, signature(4, 2, 4)}, {8 * beat, signature(3, 2, 4)}, false},   // different signatures
        {{0, signature(4, 5, 5)}, {8 * beat, signature(4, 5, 5)}, false},   // denominator 32
        {{0, signature(4, 2, 6)}, {8 * beat, signature(4, 2, 6)}, false},   // grid 64
        {{0, signature(4, 4, 3)}, {2 * beat, signature(4, 4, 3)}, false},   // grid 8 with denominator 16
        {{0, signature(4, 3, 4 | 8)}, {4 * beat, signature(4, 3, 4 | 8)}, true}, // grid 24 with eighths
        {{0, signature(0, 2, 4)}, {0, signature(0, 2, 4)}, false},          // numerator 0
    };
    // The pointer difference prints the index of the failing row.
    for (const Pair& pair : pairs)
        EXPECT_EQ(pair.wholeBars, TimeSignature::isWholeBarsApart(pair.a, pair.b)) << &pair - pairs;
}

// Expands a buffer to one value per frame: with layout 0 a single stored sample stands for the
// whole block, so index 0 is repeated.
std::vector<float> rendered(AudioBuffer& buffer, std::uint32_t frames) {
    std::vector<float> out;
    for (std::uint32_t f = 0; f < frames; ++f)
        out.push_back(buffer.samples()[buffer.layout == 0 ? 0 : f]);
    return out;
}

// The two ramp types divide the distance differently. A NoteExpressionRamp of 3 steps from 0 to 1
// moves by 1 / 4 per frame and stops at 0.75, short of its target, while the MonoPitchRamp moves
// by 1 / 3 and arrives at 1 on its third frame.
TEST(NoteExpressionRampTest, RendersBothRampForms) {
    AudioBufferPtr buffer(AudioBuffer::create(8, 1));
    NoteExpressionRamp ramp;
    ramp.init(0.0f);
    ramp.render(*buffer, 8);
    EXPECT_EQ(0u, buffer->layout); // idle: one compressed frame
    ramp.queue(0, 1.0f, 3);
    ramp.render(*buffer, 6);
    EXPECT_EQ(1u, buffer->layout);
    EXPECT_EQ(std::vector<float>({0.25f, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f}), rendered(*buffer, 6));
    ramp.queue(2, -1.0f, 0); // a jump from its offset on
    // Frames before the offset keep 0.75, the value at which the earlier ramp stopped.
    ramp.render(*buffer, 4);
    EXPECT_EQ(std::vector<float>({0.75f, 0.75f, -1.0f, -1.0f}), rendered(*buffer, 4));

    MonoPitchRamp pitch;
    pitch.init(0.0f);
    pitch.queue(0, 1.0f, 3);
    pitch.render(*buffer, 5);
    std::vector<float> out = rendered(*buffer, 5);
    EXPECT_FLOAT_EQ(1.0f / 3, out[0]);
    EXPECT_FLOAT_EQ(2.0f / 3, out[1]);
    EXPECT_FLOAT_EQ(1.0f, out[2]);
    EXPECT_FLOAT_EQ(1.0f, out[4]);
    pitch.render(*buffer, 5);
    EXPECT_EQ(0u, buffer->layout); // nothing runs: idle again
}

TEST(NoteExpressionRampTest, AdvanceMatchesRendering) {
    AudioBufferPtr buffer(AudioBuffer::create(16, 1));
    NoteExpressionRamp rendering, advancing;
    // Both ramps get the same queue: a rise by 1 per frame from frame 2, a jump to 4 at frame 6
    // that cuts the rise off, and a fall by 1 per frame from frame 9.
    for (NoteExpressionRamp* ramp : {&rendering, &advancing}) {
        ramp->init(0.0f);
        ramp->queue(2, 8.0f, 7);
        ramp->queue(6, 4.0f, 0);
        ramp->queue(9, 0.0f, 3);
    }
    rendering.render(*buffer, 12);
    // The range is half-open, so the value afterwards is that of frame 4, which is 3. Stopping
    // here splits the rise, so the second call has to pick it up midway.
    advancing.advance(0, 5);
    EXPECT_FLOAT_EQ(buffer->samples()[4], advancing.value);
    advancing.advance(5, 12);
    EXPECT_FLOAT_EQ(buffer->samples()[11], advancing.value);
    // Equal values are not enough: the steps left and the place in the queue must agree too, or
    // the ramps would part in a later block.
    EXPECT_EQ(rendering.remaining, advancing.remaining);
    EXPECT_EQ(rendering.readIndex, advancing.readIndex);
}

} // namespace
} // namespace engine::test
