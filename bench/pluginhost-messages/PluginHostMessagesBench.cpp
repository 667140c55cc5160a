// A PluginInstanceState of 10,000 parameters and 2,048 key names written and
// read back: the pipe form against msgpack-c carrying the same fields and
// building the same objects. And the CLAP event merge of 64 timed and 256
// in-order events against std::stable_sort of the same events by time.

#include <benchmark/benchmark.h>
#include <msgpack.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "plugin/ClapEventContext.h"
#include "plugin/PluginInstanceState.h"

using namespace base::core;
using namespace plugin;

namespace {

// Two pairs of benchmarks, each pair working on identical input. The first pair takes one state
// from makeState and, in each iteration, encodes it into a reused buffer and builds a new state
// from the bytes, so object construction is timed along with the encoding. On the msgpack side
// packState and unpackState agree only by position, so a field added to one must be added to the
// other at the same index. The second pair takes its events from Block and orders them by time,
// once through ClapEventContext and once by sorting a flat list.
constexpr int PARAMETERS = 10000;

SmartPtr<PluginInstanceState> makeState()
{
    SmartPtr<PluginInstanceState> state(new PluginInstanceState());
    char text[64];
    for (int i = 0; i < PARAMETERS; ++i) {
        SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(nullptr, i, static_cast<std::uint32_t>(1000 + i)));
        std::snprintf(text, sizeof text, "Parameter %d", i);
        // The four booleans are read-only, automatable, toggle and stepped, then come minimum,
        // maximum and default. Parameter 21 is read-only (21 % 7 == 0), automatable, not a toggle,
        // stepped (21 % 3 == 0), ranges from 0 to 1, and gets the value 0.0021 with the text "21.5
        // dB".
        info->setInfo(text, "P", "Group", "dB", i % 7 == 0, true, i % 5 == 0, i % 3 == 0, 0, i % 10, 0.5);
        std::snprintf(text, sizeof text, "%d.5 dB", i % 100);
        state->getParameters().push_back({i / double(PARAMETERS), text, info});
    }
    for (int channel = 0; channel < 16; ++channel) {
        for (int key = 0; key < 128; ++key) {
            std::snprintf(text, sizeof text, "Key %d", key);
            state->setKeyName(channel, key, text);
        }
    }
    return state;
}

void BM_InstanceState_PipeForm(benchmark::State& s)
{
    SmartPtr<PluginInstanceState> state = makeState();
    std::vector<std::uint8_t> bytes;
    for (auto _ : s) {
        // clear() keeps the vector's capacity, so later iterations need not grow it from nothing.
        bytes.clear();
        {
            // The writer's reference is dropped at the end of this scope, before a reader opens on
            // the same vector. Both streams must name the same byte order.
            SmartPtr<VectorOutputStream> out(new VectorOutputStream(&bytes, nullptr, LittleEndian));
            state->write(*out);
        }
        SmartPtr<VectorInputStream> in(new VectorInputStream(&bytes, nullptr, LittleEndian));
        SmartPtr<PluginInstanceState> read = PluginInstanceState::read(*in);
        benchmark::DoNotOptimize(read.get());
    }
    s.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_InstanceState_PipeForm)->Unit(benchmark::kMillisecond);

// The same fields through msgpack-c: UTF-8 text in place of the pipe's String form.
void packString(msgpack_packer& p, const String& text)
{
    const std::string utf8 = text.toStdString();
    // The header announces the length in UTF-8 bytes, and exactly that many must follow, so the
    // length is taken from the converted text and not from the String.
    msgpack_pack_str(&p, utf8.size());
    msgpack_pack_str_body(&p, utf8.data(), utf8.size());
}

// Writes five consecutive values: parameters, programs, key names and two booleans. It opens no
// array around them; the caller must have written the header for five elements first.
void packState(msgpack_packer& p, const PluginInstanceState& state)
{
    msgpack_pack_array(&p, static_cast<std::size_t>(state.getParameters().size()));
    for (const PluginParameterState& parameter : state.getParameters()) {
        const PluginParameterInfo& info = *parameter.info;
        // Must equal the number of values packed below for one parameter, the two nils included;
        // otherwise the reader would take the following values for the wrong fields.
        msgpack_pack_array(&p, 14);
        msgpack_pack_double(&p, parameter.value);
        packString(p, parameter.text);
        msgpack_pack_uint32(&p, info.getId());
        msgpack_pack_int32(&p, info.getIndex());
        packString(p, info.getName());
        packString(p, info.getShortName());
        packString(p, info.getGroup());
        packString(p, info.getUnits());
        msgpack_pack_uint8(&p, info.getFlags());
        msgpack_pack_int32(&p, info.getMinimum());
        msgpack_pack_int32(&p, info.getMaximum());
        msgpack_pack_double(&p, info.getDefaultValue());
        msgpack_pack_nil(&p); // position does not travel
        msgpack_pack_nil(&p);
    }
    msgpack_pack_array(&p, 0); // programs
    // The two loops write 16 * 128 = 2048 names, channel by channel, and this count has to match
    // them.
    msgpack_pack_array(&p, PluginInstanceState::KEY_NAME_COUNT);
    for (int channel = 0; channel < 16; ++channel) {
        for (int key = 0; key < 128; ++key) {
            packString(p, state.getKeyName(channel, key));
        }
    }
    msgpack_pack_true(&p);
    msgpack_pack_false(&p);
}

// msgpack text has no terminating zero, so the size is passed along. The object must be a string,
// as its type is not looked at here.
String stringOf(const msgpack_object& o)
{
    return String(o.via.str.ptr, static_cast<int>(o.via.str.size));
}

// Reads by position without looking at types or array sizes, so it only suits a root that
// packState laid out. Element 1, the empty program list, is passed over.
SmartPtr<PluginInstanceState> unpackState(const msgpack_object& root)
{
    // root: [parameters, programs, key names, mpe, expressions]
    SmartPtr<PluginInstanceState> state(new PluginInstanceState());
    const msgpack_object_array& parameters = root.via.array.ptr[0].via.array;
    for (std::uint32_t i = 0; i < parameters.size; ++i) {
        const msgpack_object* f = parameters.ptr[i].via.array.ptr;
        // The constructor takes the index before the id, while the array holds the id at 2 and the
        // index at 3.
        SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(
            nullptr, static_cast<std::int32_t>(f[3].via.i64), static_cast<std::uint32_t>(f[2].via.u64)));
        // One byte carries all four booleans; each mask below turns its bit back into the argument
        // setInfo expects.
        const auto flags = static_cast<std::uint8_t>(f[8].via.u64);
        info->setInfo(stringOf(f[4]), stringOf(f[5]), stringOf(f[6]), stringOf(f[7]),
                      flags & PluginParameterInfo::READ_ONLY, flags & PluginParameterInfo::AUTOMATABLE,
                      flags & PluginParameterInfo::TOGGLE, flags & PluginParameterInfo::STEPPED,
                      static_cast<std::int32_t>(f[9].via.i64), static_cast<std::int32_t>(f[10].via.i64), f[11].via.f64);
        state->getParameters().push_back({f[0].via.f64, stringOf(f[1]), info});
    }
    const msgpack_object_array& keys = root.via.array.ptr[2].via.array;
    for (std::uint32_t i = 0; i < keys.size; ++i) {
        // Undoes the channel-by-channel order of packing: entry 300 is channel 2, key 44.
        state->setKeyName(static_cast<int>(i / 128), static_cast<int>(i % 128), stringOf(keys.ptr[i]));
    }
    state->setSupport(root.via.array.ptr[3].via.boolean, root.via.array.ptr[4].via.boolean);
    return state;
}

void BM_InstanceState_Msgpack(benchmark::State& s)
{
    SmartPtr<PluginInstanceState> state = makeState();
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    std::size_t size = 0;
    for (auto _ : s) {
        // Resets the size but keeps the allocation, as clear() does in the pipe row.
        msgpack_sbuffer_clear(&buffer);
        msgpack_packer packer;
        msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
        msgpack_pack_array(&packer, 5);
        packState(packer, *state);
        // Copied out because the buffer is destroyed before the counter is set.
        size = buffer.size;
        msgpack_unpacked unpacked;
        msgpack_unpacked_init(&unpacked);
        std::size_t offset = 0;
        if (msgpack_unpack_next(&unpacked, buffer.data, buffer.size, &offset) != MSGPACK_UNPACK_SUCCESS) {
            s.SkipWithError("unpack failed");
            break;
        }
        // The unpacked tree lives in the zone owned by unpacked, and its strings point into the
        // buffer, so the state has to be built before the destroy below and before the next clear.
        SmartPtr<PluginInstanceState> read = unpackState(unpacked.data);
        benchmark::DoNotOptimize(read.get());
        msgpack_unpacked_destroy(&unpacked);
    }
    msgpack_sbuffer_destroy(&buffer);
    s.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_InstanceState_Msgpack)->Unit(benchmark::kMillisecond);

// The header comes first and its size field covers the whole struct, so a reference to the header
// is enough to reach the 24 bytes of body behind it.
struct Event {
    clap::clap_event_header header;
    std::uint32_t body[6];
};

// 64 parameter changes at random times and 256 notes in time order, in a block of 1,024 frames.
struct Block {
    std::vector<Event> timed;
    std::vector<Event> inOrder;
    // The fixed seed gives both merge benchmarks the same times. The timed events stay in the
    // order drawn, while the others are sorted before they are stored.
    Block()
    {
        std::mt19937 rng(7);
        std::uniform_int_distribution<std::uint32_t> time(0, 1023);
        for (int i = 0; i < 64; ++i) {
            timed.push_back(make(time(rng)));
        }
        std::vector<std::uint32_t> times;
        for (int i = 0; i < 256; ++i) {
            times.push_back(time(rng));
        }
        std::sort(times.begin(), times.end());
        for (std::uint32_t t : times) {
            inOrder.push_back(make(t));
        }
    }
    static Event make(std::uint32_t time)
    {
        Event e;
        // Clears the body, any padding and the header fields not set below.
        std::memset(&e, 0, sizeof e);
        e.header.size = sizeof e;
        e.header.time = time;
        return e;
    }
};

void BM_MergeEvents_Windows(benchmark::State& s)
{
    const Block block;
    ClapEventContext context;
    for (auto _ : s) {
        // Starts each iteration afresh; events are then added, merged and only then read. Adding
        // them is part of the measured time.
        context.beginBlock();
        for (const Event& e : block.inOrder) {
            context.addEvent(e.header);
        }
        for (const Event& e : block.timed) {
            context.addTimedEvent(e.header);
        }
        // The block length of 1024 covers every drawn time, 0 to 1023.
        context.mergeEvents(1024);
        benchmark::DoNotOptimize(context.inputGet(0));
    }
}
BENCHMARK(BM_MergeEvents_Windows);

// The peer: the same events copied into one list (as the arena does) and stably sorted by time.
void BM_MergeEvents_StableSort(benchmark::State& s)
{
    const Block block;
    std::vector<Event> events;
    // 256 + 64 events, so the inserts never reallocate.
    events.reserve(320);
    for (auto _ : s) {
        events.clear();
        // In-order events go in first, so the stable sort puts them ahead of timed ones at the
        // same frame. Refilling each time also keeps the sort from being handed its own sorted
        // result.
        events.insert(events.end(), block.inOrder.begin(), block.inOrder.end());
        events.insert(events.end(), block.timed.begin(), block.timed.end());
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.header.time < b.header.time; });
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_MergeEvents_StableSort);

} // namespace
