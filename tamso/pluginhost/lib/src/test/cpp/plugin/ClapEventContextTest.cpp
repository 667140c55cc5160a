/*
 * Drives ClapEventContext through a block's cycle: beginBlock() empties it, events are added as
 * timed or in-order, and mergeEvents() builds the one list a plug-in reads through the CLAP input
 * interface. Events carry a tag in their flags, so the tests compare whole orders instead of
 * single fields. Further tests fix the arena sizes, the size limit and alignment of stored events,
 * and the difference between the growing and the non-allocating output list. The last test covers
 * the static pools that hand out one context per index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/ClapEventContext.h"
#include "plugin/PluginAudioThreadContextManager.h"

using namespace plugin;
using namespace plugin::clap;

namespace {

// A CLAP event with a tag in its flags, so the merged order can be read back.
struct TaggedEvent {
    // Must stay the first member: the context receives only a reference to the header and reaches
    // the body through the header's size.
    clap_event_header header;
    std::uint32_t body[4];
};

TaggedEvent event(std::uint32_t time, std::uint32_t tag)
{
    TaggedEvent e;
    std::memset(&e, 0, sizeof e);
    // The size covers header and body, 16 + 16 = 32 bytes, which the arena arithmetic of the tests
    // below depends on.
    e.header.size = sizeof e;
    e.header.time = time;
    e.header.flags = tag;
    return e;
}

// The tags in the order the plug-in reads them.
std::vector<std::uint32_t> readOrder(const ClapEventContext& context)
{
    std::vector<std::uint32_t> tags;
    const clap_input_events* in = context.getInputEvents();
    for (std::uint32_t i = 0; i < in->size(in); ++i) {
        tags.push_back(in->get(in, i)->flags);
    }
    return tags;
}

struct Added {
    bool timed;
    std::uint32_t time;
    std::uint32_t tag;
};

// Each event is a local that dies at the end of its loop turn, while the tags are read after the
// merge. This works only because the context copies the event's bytes when it is added.
std::vector<std::uint32_t> merged(std::int32_t frames, const std::vector<Added>& events)
{
    ClapEventContext context;
    context.beginBlock();
    for (const Added& a : events) {
        TaggedEvent e = event(a.time, a.tag);
        if (a.timed) {
            context.addTimedEvent(e.header);
        } else {
            context.addEvent(e.header);
        }
    }
    context.mergeEvents(frames);
    return readOrder(context);
}

} // namespace

TEST(ClapEventContext, MergesTimedEventsBeforeInOrderEventsOfTheirWindow)
{
    struct Case {
        const char* what;
        std::int32_t frames;
        std::vector<Added> events;
        std::vector<std::uint32_t> order;
    };
    // Windows are 64 frames wide. In the first case both events fall in 0..63, so the timed one
    // leads although its time 10 is later than 5. In the last case the sixteenth window starts at
    // 960 and takes everything later: the event at 10 goes out first, then the timed 3000, then
    // 2000.
    const std::vector<Case> cases = {
        {"parameter at 10, note at 5", 128, {{false, 5, 1}, {true, 10, 2}}, {2, 1}},
        // 70 and 80 share the window 64..127, whose timed events come first.
        {"note at 70, parameters at 20 and 80", 128, {{false, 70, 1}, {true, 80, 3}, {true, 20, 2}}, {2, 3, 1}},
        {"note at 70, parameters at 20 and 130", 192, {{false, 70, 1}, {true, 130, 3}, {true, 20, 2}}, {2, 1, 3}},
        {"100 frames pass in-order events up to 127", 100, {{false, 5, 1}, {false, 127, 2}, {false, 128, 3}}, {1, 2}},
        {"parameters keep their arrival order in a window", 64, {{true, 30, 1}, {true, 10, 2}}, {1, 2}},
        // Malformed blocks: times and lengths past the sixteen windows stay in the last one.
        {"time 5000 in a block of 1024", 1024, {{true, 5000, 1}, {false, 1000, 2}, {false, 4000, 3}}, {1, 2, 3}},
        {"block of 4096 frames", 4096, {{true, 3000, 1}, {false, 10, 2}, {false, 2000, 3}}, {2, 1, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merged(c.frames, c.events), c.order) << c.what;
    }
}

TEST(ClapEventContext, UnmergedInputIsTheInOrderList)
{
    ClapEventContext context;
    context.beginBlock();
    // The timed event has the earliest time, 0, and still must not show up before mergeEvents()
    // has run.
    TaggedEvent a = event(1, 1), b = event(2, 2), timed = event(0, 3);
    context.addEvent(a.header);
    context.addTimedEvent(timed.header);
    context.addEvent(b.header);
    EXPECT_EQ(readOrder(context), (std::vector<std::uint32_t>{1, 2}));
    const clap_input_events* in = context.getInputEvents();
    EXPECT_EQ(in->get(in, 2), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(in->get(in, 1)) % 4, 0u);
    // The list pointer taken before stays usable; beginBlock() empties what it shows.
    context.beginBlock();
    EXPECT_EQ(in->size(in), 0u);
}

TEST(ClapEventContext, PreparedRoomTakesABlockWithoutMovingAnything)
{
    ClapEventContext context;
    context.beginBlock();
    // 4,096 bytes of input: 128 events of 32 bytes, 64 of them timed in one window.
    TaggedEvent first = event(0, 0);
    context.addEvent(first.header);
    const clap_input_events* in = context.getInputEvents();
    // This address is the probe: if the arena were reallocated while the block fills, the first
    // event would move and the later comparison would fail.
    const clap_event_header* stored = in->get(in, 0);
    for (std::uint32_t i = 1; i < 128; ++i) {
        TaggedEvent e = event(i % 64, i);
        if (i % 2) {
            context.addTimedEvent(e.header);
        } else {
            context.addEvent(e.header);
        }
    }
    EXPECT_EQ(in->get(in, 0), stored);
    // One byte more grows the arena and keeps every event.
    TaggedEvent last = event(63, 999);
    context.addEvent(last.header);
    context.mergeEvents(64);
    EXPECT_EQ(in->size(in), 129u);
    // The last event is in-order at time 63, so it follows the 64 timed events and the other 64
    // in-order ones: index 128.
    EXPECT_EQ(in->get(in, 128)->flags, 999u);

    // 512 output events of 48 bytes fill the 24,576-byte arena exactly.
    struct Big {
        clap_event_header header;
        unsigned char body[32];
    } big;
    std::memset(&big, 0, sizeof big);
    big.header.size = sizeof big;
    const clap_output_events* out = context.getNonAllocatingOutputEvents();
    for (int i = 0; i < 512; ++i) {
        big.header.flags = static_cast<std::uint32_t>(i);
        ASSERT_TRUE(out->try_push(out, &big.header)) << i;
    }
    EXPECT_FALSE(out->try_push(out, &big.header));
    const clap_input_events* view = context.getOutputView();
    // Taken before the growing push, which may move the events, so afterwards it is compared with
    // null but not read through.
    const clap_event_header* firstOut = view->get(view, 0);
    const clap_output_events* growing = context.getOutputEvents();
    EXPECT_TRUE(growing->try_push(growing, &big.header));
    EXPECT_EQ(view->size(view), 513u);
    EXPECT_EQ(view->get(view, 511)->flags, 511u);
    EXPECT_EQ(view->get(view, 600), nullptr);
    EXPECT_NE(firstOut, nullptr);
}

TEST(ClapEventContext, OutputRefusesEventsAboveTheLimit)
{
    ClapEventContext context;
    context.beginBlock();
    std::vector<unsigned char> bytes(1025, 0);
    auto* header = reinterpret_cast<clap_event_header*>(bytes.data());
    // Both lists write to the same store: each refuses 1025 and 8 bytes and takes 1024, so the
    // view ends with two events.
    for (const clap_output_events* out : {context.getOutputEvents(), context.getNonAllocatingOutputEvents()}) {
        header->size = 1025;
        EXPECT_FALSE(out->try_push(out, header));
        header->size = 8; // shorter than its own header
        EXPECT_FALSE(out->try_push(out, header));
        header->size = 1024;
        EXPECT_TRUE(out->try_push(out, header));
    }
    const clap_input_events* view = context.getOutputView();
    EXPECT_EQ(view->size(view), 2u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(view->get(view, 1)) % 8, 0u);
}

TEST(ClapEventContext, PoolsHoldOneEntryPerContext)
{
    // The pool is static and may already hold entries from other tests, so the count is checked as
    // a difference.
    const std::int32_t before = PluginAudioThreadContextManager::getClapEventContextCount();
    PluginAudioThreadContextManager::allocateContexts(2);
    EXPECT_EQ(PluginAudioThreadContextManager::getClapEventContextCount(), before + 2);
    EXPECT_NE(&PluginAudioThreadContextManager::getClapEventContext(0),
              &PluginAudioThreadContextManager::getClapEventContext(1));
    EXPECT_EQ(PluginAudioThreadContextManager::getAudioContextBuffer(1).getCapacity(), 512u);
    Vst3EventListPair& lists = PluginAudioThreadContextManager::getVst3EventLists(1);
    EXPECT_NE(lists.input, lists.output);
    EXPECT_EQ(lists.input->getEventCount(), 0);
}
