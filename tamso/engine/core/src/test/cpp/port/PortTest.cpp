// Ports: classes by type code, connection and its refresh, resolution through proxies, the event index in
// force at a time, the delayed outport and the shared silent outports.

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include "support/FatalStop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine::test {
namespace {

// Exercises port objects directly, with no processor running: ports come from the factories or the
// stack, are wired by raw pointer, and their cached members are read back. An inport keeps a
// pointer to its outport and a cached buffer pointer, and most cases turn on when that cache is
// refreshed and when a lookup has to walk the forward chain instead. The event cases append to an
// outport's buffer and then query it through the outport or a connected inport. The silent
// outports at the end are shared instances, so those tests only read them.
enum class Kind { none, audio, audio64, event, discrete };

// The 64-bit class is tried before the plain audio class, so a port that satisfies both casts is
// reported as audio64. A null pointer and a port of a class not listed both give none.
Kind kindOf(const Inport* port) {
    if (!port)
        return Kind::none;
    if (dynamic_cast<const Audio64Inport*>(port))
        return Kind::audio64;
    if (dynamic_cast<const AudioInport*>(port))
        return Kind::audio;
    if (dynamic_cast<const EventInport*>(port))
        return Kind::event;
    return dynamic_cast<const DiscreteParameterInport*>(port) ? Kind::discrete : Kind::none;
}

TEST(PortTest, TypeCodeSelectsPortClass) {
    // A row of kind none expects both factories to return null or an unlisted class for the inport
    // and null for the outport. The codes 0x8004 and 0x18004 differ only in bit 0x10000, and that
    // bit alone turns the event port into a discrete one.
    struct Row {
        PortType code;
        Kind kind;
        std::uint32_t channels; // audio outports
    } rows[] = {
        {0, Kind::audio, 1},       {3, Kind::audio, 8},     {5, Kind::audio64, 2},
        {8, Kind::event, 0},       {23, Kind::event, 0},    {24, Kind::none, 0},
        {25, Kind::discrete, 0},   {29, Kind::discrete, 0}, {30, Kind::none, 0},
        {0x1001A, Kind::none, 0},  {0x8004, Kind::event, 0}, {0x18004, Kind::discrete, 0},
        {-1, Kind::none, 0},
    };
    for (const Row& row : rows) {
        std::unique_ptr<Inport> in(Inport::create(row.code));
        std::unique_ptr<Outport> out(Outport::create(row.code, 256));
        EXPECT_EQ(row.kind, kindOf(in.get())) << row.code;
        EXPECT_EQ(row.kind == Kind::none, out == nullptr) << row.code;
        // Channels are compared for audio rows only, so the zeros in the other rows are fillers.
        if (row.kind == Kind::audio || row.kind == Kind::audio64) {
            auto* buffer = static_cast<AudioOutport*>(out.get())->getBuffer();
            EXPECT_EQ(row.channels, buffer->channels);
            EXPECT_EQ(256u, buffer->capacity);
            EXPECT_EQ(row.kind == Kind::audio64 ? 8u : 4u, buffer->sampleSize);
            EXPECT_TRUE(in->isValueInport());
        } else if (row.kind == Kind::event || row.kind == Kind::discrete) {
            // The 256 given to create is the frame capacity of an audio buffer, but an event
            // outport gets 64 entries for the same argument.
            EXPECT_EQ(64u, static_cast<EventOutport*>(out.get())->getBuffer()->capacity) << row.code;
            // Audio and discrete inports count as value inports, plain event inports do not.
            EXPECT_EQ(row.kind == Kind::discrete, in->isValueInport());
            EXPECT_EQ(row.kind == Kind::discrete, dynamic_cast<DiscreteParameterOutport*>(out.get()) != nullptr);
        }
    }
}

TEST(PortTest, ConnectReportsChangeOnlyForNewOutportOrReplacedBuffer) {
    std::unique_ptr<Outport> out(Outport::create(1, 64));
    AudioInport in;
    EXPECT_FALSE(in.connect(nullptr)); // unconnected and asked for null
    EXPECT_TRUE(in.connect(out.get()));
    EXPECT_FALSE(in.connect(out.get()));
    // The new buffer is created while the old one is still allocated, so the two addresses must
    // differ. Destroying first could hand the same address back, and connect would then see no
    // change.
    void* old = out->buffer;
    out->buffer = AudioBuffer::create(64, 2);
    AudioBuffer::destroy(static_cast<AudioBuffer*>(old));
    // Same outport as before, yet a change is reported, because the pointer cached at the last
    // connect no longer equals the outport's buffer.
    EXPECT_TRUE(in.connect(out.get()));
    EXPECT_EQ(out->buffer, in.getBuffer());
    in.disconnect();
    EXPECT_FALSE(in.isConnected());
    EXPECT_EQ(nullptr, in.buffer);
}

TEST(PortTest, ReadersResolveThroughProxies) {
    std::unique_ptr<Outport> real(Outport::create(0, 32));
    ProxyAudioOutport near, far;
    near.setForward(&far);
    far.setForward(real.get());
    AudioInport in;
    in.connect(&near);
    // The cached member stays null, since the proxy has no buffer of its own. Only getBuffer walks
    // near, far and real, so code behind a proxy must not read the member.
    EXPECT_EQ(nullptr, in.buffer);
    EXPECT_EQ(real->buffer, in.getBuffer());
    EXPECT_EQ(real.get(), near.getFinalOutport());
    EXPECT_TRUE(near.hasBuffer());

    // An event outport with both a buffer and a forward resolves to nothing.
    EventOutport events(12, 4);
    EventOutport target(12, 4);
    target.getBuffer()->append(NoteEvent{});
    ProxyEventOutport proxy;
    proxy.setForward(&target);
    EXPECT_EQ(1u, proxy.getEventCount());
    events.getBuffer()->append(NoteEvent{});
    events.setForward(&target);
    // Each outport holds one event by now, so the count of 0 below shows that neither buffer is
    // read.
    EXPECT_FALSE(events.hasBuffer());
    EXPECT_EQ(0u, events.getEventCount());
    EXPECT_FALSE(ProxyEventOutport().hasBuffer());
}

// The result is the index of the last event whose time is not after the one asked for, or -1 if
// there is none. With events at the carried-over stamp and at 100, time 99 gives 0 and time 100
// already gives 1.
TEST(PortTest, FindsEventInForceAtTime) {
    EventOutport out(13, 8);
    EventInport in;
    in.connect(&out);
    EXPECT_EQ(-1, in.findEventIndexAt(0)); // no events
    out.getBuffer()->append(IntEvent{kCarriedOver, 1});
    out.getBuffer()->append(IntEvent{100, 2});
    struct Row {
        std::int32_t time, index;
    } rows[] = {{kCarriedOver, 0}, {-5, 0}, {50, 0}, {99, 0}, {100, 1}, {5000, 1}};
    for (const Row& row : rows)
        EXPECT_EQ(row.index, in.findEventIndexAt(row.time)) << row.time;
    EventInport unconnected;
    EXPECT_EQ(-1, unconnected.findEventIndexAt(0));
}

TEST(PortTest, CarryOverKeepsLastEventAtBlockStart) {
    EventOutport out(13, 8);
    EventBufferBase& events = *out.getBuffer();
    out.carryOverLastEvent(); // none: nothing
    EXPECT_EQ(0u, events.count);
    // The values are twice the times, so the 60 found later identifies the event from time 30 even
    // after its time has been overwritten.
    for (int t : {10, 20, 30})
        events.append(IntEvent{t, t * 2});
    out.carryOverLastEvent();
    ASSERT_EQ(1u, events.count);
    EXPECT_EQ(kCarriedOver, events.event<IntEvent>(0).time);
    EXPECT_EQ(60, events.event<IntEvent>(0).value);
    out.carryOverLastEvent(); // one event: stays, stamped at the block start
    EXPECT_EQ(1u, events.count);
    EXPECT_EQ(60, events.event<IntEvent>(0).value);
}

// Writer and reader take opposite halves, chosen by the parity of chunkCount, which gives a delay
// of one chunk. Both sides must therefore ask within the same count.
TEST(PortTest, DelayedOutportAlternatesByChunkParity) {
    DelayedAudioOutport delayed(16, 2);
    // The outport's own buffer member stays null, as the samples live in first and second.
    EXPECT_EQ(nullptr, delayed.buffer);
    Context context;
    context.chunkCount = 3;
    EXPECT_EQ(&delayed.first, &delayed.writeTarget(&context));
    EXPECT_EQ(&delayed.second, &delayed.readSource(&context));
    context.chunkCount = 4; // the reader now reads what was written in chunk 3
    EXPECT_EQ(&delayed.first, &delayed.readSource(&context));
    EXPECT_EQ(&delayed.second, &delayed.writeTarget(&context));
}

TEST(PortTest, SharedSilentOutportsExistFromStartUp) {
    for (std::uint32_t channels : {1u, 2u, 4u, 8u}) {
        const AudioBuffer* silent = AudioOutport::getZeroOutport(channels)->getBuffer();
        EXPECT_EQ(16384u, silent->capacity);
        EXPECT_EQ(channels, silent->channels);
        // Layout 0 is the compressed form, in which one stored frame stands for the whole block.
        EXPECT_EQ(0u, silent->layout);
        EXPECT_TRUE(silent->isSilent(16384));
    }
    DiscreteParameterOutport* zero = DiscreteParameterOutport::getZeroOutport();
    EXPECT_EQ(zero, DiscreteParameterOutport::getZeroOutport());
    // The shared discrete outport carries one false event at time 0, so a reader finds a value
    // there, whereas the shared note outport holds no events and has no room for one.
    ASSERT_EQ(1u, zero->getEventCount());
    EXPECT_EQ(0, zero->getBuffer()->event<BoolEvent>(0).time);
    EXPECT_FALSE(zero->getBuffer()->event<BoolEvent>(0).value);
    EXPECT_EQ(0u, EventOutport::getEmptyNoteOutport()->getEventCount());
    EXPECT_EQ(0u, EventOutport::getEmptyNoteOutport()->getBuffer()->capacity);
}

// GoogleTest runs suites whose names end in DeathTest before the others. Three is not among the
// channel counts 1, 2, 4 and 8 served above, and the call stops the process instead of returning
// null.
TEST(PortDeathTest, SilentOutportOfUnsupportedChannelCountStops) {
    QUONTA_EXPECT_FATAL_STOP(AudioOutport::getZeroOutport(3), "Unreachable");
}

} // namespace
} // namespace engine::test
