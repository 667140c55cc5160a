// Bytes as one block of a CLAP instance: engine records into CLAP events
// (convertInput) and events the plug-in pushed back into engine records
// (convertOutput), on our test module's "knobs" plug-in with two parameters.
// Layout: byte 0 the note-record count, byte 1 the parameter-record count,
// then the 32-byte note records, the 15-byte parameter records, and the rest
// as the plug-in's output events, each as long as its header says.
// Invariants: every input event the plug-in reads lies inside the block's
// merged list with a size of its kind; output records stay within the
// engine's area with offsets inside the block and SysEx of at most 16 bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/Exception.h"
#include "plugin/ClapEventContext.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/clap/ClapPluginInstance.h"

using namespace base::core;
using namespace plugin;

namespace {

constexpr std::int32_t FRAMES = 64;

struct World {
    SmartPtr<PluginHost> host;
    SmartPtr<PluginInstance> instance;
    SmartPtr<PluginIOState> ioState;
    SmartPtr<PluginAudioContext> context;
    ClapEventContext events;

    World()
    {
        PluginAudioThreadContextManager::initServer(1);
        host = new PluginHost(false);
        host->setBlockSize(FRAMES);
        instance = host->createPluginInstance(1, 2, String(QUONTA_TEST_CLAP_MODULE), String("com.quonta.test.knobs"));
        instance->rescanParameters();
        ioState = new PluginIOState(PluginAudioBusList(), PluginAudioBusList(), true, true, 0);
        context = new DirectPluginAudioContext(true, FRAMES, *ioState, instance.get());
        context->bindToAudioThread(0);
    }
};

World& world()
{
    static World* w = new World();
    return *w;
}

std::uint8_t sysexBytes[1024];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    World& w = world();
    auto& clap = static_cast<clap::ClapPluginInstance&>(*w.instance);
    PluginAudioContext& context = *w.context;
    std::size_t at = 2;
    const std::size_t notes = std::min<std::size_t>(data[0], (size - at) / sizeof(PluginEventRecord));
    std::memcpy(context.getInputEvents(), data + at, notes * sizeof(PluginEventRecord));
    at += notes * sizeof(PluginEventRecord);
    const std::size_t changes = std::min<std::size_t>(data[1], (size - at) / sizeof(PluginParameterChangeRecord));
    std::memcpy(context.getParameterChanges(), data + at, changes * sizeof(PluginParameterChangeRecord));
    at += changes * sizeof(PluginParameterChangeRecord);
    *context.getInputEventCountPointer() = static_cast<std::int32_t>(notes);
    *context.getParameterChangeCountPointer() = static_cast<std::int32_t>(changes);
    *context.getOutputEventCountPointer() = 0;

    w.events.beginBlock();
    clap.convertInput(context, w.events, FRAMES);
    const clap::clap_input_events* in = w.events.getInputEvents();
    for (std::uint32_t i = 0; i < in->size(in); ++i) {
        const clap::clap_event_header* e = in->get(in, i);
        if (e == nullptr || e->size < sizeof(clap::clap_event_header)) {
            std::abort();
        }
        if (e->type == clap::CLAP_EVENT_MIDI_SYSEX &&
            reinterpret_cast<const clap::clap_event_midi_sysex*>(e)->size > 16) {
            std::abort();
        }
    }

    // The plug-in's output: each event copied aligned, pointers made to point at our bytes.
    alignas(8) std::uint8_t event[1024];
    while (at + sizeof(clap::clap_event_header) <= size) {
        clap::clap_event_header header;
        std::memcpy(&header, data + at, sizeof header);
        const std::size_t length =
            std::clamp<std::size_t>(header.size, sizeof header, std::min<std::size_t>(size - at, sizeof event));
        std::memset(event, 0, sizeof event);
        std::memcpy(event, data + at, length);
        auto* h = reinterpret_cast<clap::clap_event_header*>(event);
        h->size = static_cast<std::uint32_t>(std::max<std::size_t>(length, 16));
        if (h->type == clap::CLAP_EVENT_MIDI_SYSEX && h->size >= sizeof(clap::clap_event_midi_sysex)) {
            reinterpret_cast<clap::clap_event_midi_sysex*>(event)->buffer = sysexBytes;
            auto& sysex = *reinterpret_cast<clap::clap_event_midi_sysex*>(event);
            sysex.size = std::min<std::uint32_t>(sysex.size, sizeof sysexBytes);
        }
        w.events.tryPush(h);
        at += length;
    }
    clap.convertOutput(context, w.events, FRAMES);
    const std::int32_t count = *context.getOutputEventCountPointer();
    if (count < 0 || count > PluginAudioContext::EVENT_CAPACITY) {
        std::abort();
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const PluginEventRecord& r = context.getOutputEvents()[i];
        if (r.sampleOffset >= FRAMES ||
            (r.type == static_cast<std::uint16_t>(PluginEventType::SysEx) && r.sysex.length > 16)) {
            std::abort();
        }
    }
    return 0;
}
