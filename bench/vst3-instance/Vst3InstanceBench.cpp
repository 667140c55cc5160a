// One block of 64 stereo frames, 64 parameter records and 128 note events:
// through Vst3PluginInstance::process on our "Gain" plug-in (in process, as
// the engine's local host runs it), and through lilv on Debian LV2 peers doing
// the same work: the swh amp per channel with the block's last control value,
// and the x42 MIDI pass-through given the 128 notes as an atom sequence.
// Reported per block: ns (the benchmark's time) on this machine's load; the
// ratio between the two is the figure to read.

#include <benchmark/benchmark.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/PluginInstance.h"

namespace {

using base::core::SmartPtr;
using base::core::String;

// Buffers, host block size and run calls all use this value. The note tables below stamp frames 0
// to 63 with literal counts, so a smaller value would put events past the end of the block.
constexpr int FRAMES = 64;

// Stands in for a transport between host and caller. Replies, errors and notifications are
// dropped, so a failed creation shows only as a null result from getInstance. Creating the audio
// context is the one call that does work.
class DirectHandler final : public plugin::PluginHostProxyHandler {
public:
    explicit DirectHandler(plugin::PluginHost& host) : host(host) {}
    void sendReply(plugin::PluginHostRequest&, plugin::PluginHostReply&) override {}
    void sendVoidReply(plugin::PluginHostRequest&) override {}
    void sendErrorReply(plugin::PluginHostRequest&, const String&) override {}
    void sendNotifications(plugin::PluginNotifications&) override {}
    void shutdown() override {}
    void startAudioThread(std::int32_t) override {}
    SmartPtr<plugin::PluginAudioContext> createPluginAudioContext(plugin::PluginInstance& instance,
                                                                  const plugin::PluginIOState& ioState) override
    {
        // The block size is read from the host at this moment, which is why setBlockSize must run
        // before the creation request.
        return new plugin::DirectPluginAudioContext(true, host.getBlockSize(), ioState, &instance);
    }

private:
    // Borrowed, not owned. The benchmark declares its handler after the host, so the handler's
    // smart pointer is released first.
    plugin::PluginHost& host;
};

void BM_Vst3InstanceGainBlock(benchmark::State& state)
{
    plugin::PluginAudioThreadContextManager::initServer(1);
    SmartPtr<plugin::PluginHost> host(new plugin::PluginHost(false));
    host->setBlockSize(FRAMES);
    host->setSampleRate(48000);
    SmartPtr<DirectHandler> handler(new DirectHandler(*host));
    host->setHandler(handler.get());
    {
        SmartPtr<plugin::CreatePluginInstanceRequest> request(new plugin::CreatePluginInstanceRequest(
            handler.get(), 1, 1, QUONTA_TEST_VST3_PLUGINS, "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF", "", -1, nullptr));
        // The scope covers only the creation request. At the closing brace the scope ends first
        // and the request is released after it, both before the instance is used.
        plugin::PluginHost::EventScope event(*host);
        host->runRequest(*request);
    }
    plugin::PluginInstance* instance = host->getInstance(1);
    if (instance == nullptr) {
        state.SkipWithError("creation failed");
        return;
    }
    plugin::PluginAudioContext& context = *instance->getAudioContext();
    // The context is bound to its thread, then started, and only then processed in the loop;
    // stopProcessing comes before the instance is destroyed.
    context.bindToAudioThread(0);
    context.startProcessing();
    plugin::PluginParameterChangeRecord records[64];
    // Zeroing first gives defined contents to the record fields that the loop does not set.
    std::memset(records, 0, sizeof records);
    for (int r = 0; r < 64; ++r) {
        // Values climb in steps of 1/64, so record 32 holds 0.5 and the last one 0.984375.
        records[r].value = static_cast<float>(r) / 64.0f;
        records[r].offsetAndEcho = static_cast<std::uint16_t>(r);
    }
    plugin::PluginEventRecord notes[128];
    std::memset(notes, 0, sizeof notes);
    for (int n = 0; n < 128; ++n) {
        // Even entries are note-ons and odd ones the matching note-offs. Entries 10 and 11 both
        // get key 5 and offset 5, so each note starts and ends on the same frame and the offsets
        // never decrease.
        notes[n].type = static_cast<std::uint16_t>(n % 2 == 0 ? plugin::PluginEventType::NoteOn
                                                              : plugin::PluginEventType::NoteOff);
        notes[n].sampleOffset = static_cast<std::uint16_t>(n / 2);
        // In VST 3 a note id of -1 means that the host supplies none, so an on and its off are
        // paired by key.
        notes[n].note.noteId = -1;
        notes[n].note.key = static_cast<std::int16_t>(n / 2);
        notes[n].note.value = 0.5f;
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < FRAMES; ++i) {
            context.getInputChannels()[c][i] = static_cast<float>(i) / FRAMES;
        }
    }
    for (auto _ : state) {
        // Records, events and both counts are written afresh on each pass, so every iteration
        // offers the same load whatever process() did to those areas. The copies are part of the
        // measured time, as is the building of the atom sequence in the peer.
        std::memcpy(context.getParameterChanges(), records, sizeof records);
        *context.getParameterChangeCountPointer() = 64;
        std::memcpy(context.getInputEvents(), notes, sizeof notes);
        *context.getInputEventCountPointer() = 128;
        benchmark::DoNotOptimize(context.process(FRAMES, true, true));
        benchmark::DoNotOptimize(context.getOutputChannels()[1][FRAMES - 1]);
    }
    context.stopProcessing();
    // The context reference was obtained from this instance, so nothing may use it from here on.
    host->destroyPluginInstance(*instance);
    host->unloadAllPlugins();
    plugin::PluginAudioThreadContextManager::release();
}

// The URID map the MIDI plug-in requires.
std::vector<std::string> uris;
// An id is the position in the list plus one, because LV2 reserves 0 as "no URID". The first URI
// asked for gets 1, the next new one 2, and asking for the first again finds 1. Entries are never
// removed or reordered, so ids handed out stay valid.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    for (std::size_t i = 0; i < uris.size(); ++i) {
        if (uris[i] == uri) {
            return static_cast<LV2_URID>(i + 1);
        }
    }
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

void BM_LilvGainAndMidiBlock(benchmark::State& state)
{
    LilvWorld* world = lilv_world_new();
    // Reads the descriptions of the installed LV2 bundles; the lookups by URI below find nothing
    // without it.
    lilv_world_load_all(world);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    LilvNode* ampUri = lilv_new_uri(world, "http://plugin.org.uk/swh-plugins/amp");
    LilvNode* thruUri = lilv_new_uri(world, "http://gareus.org/oss/lv2/midifilter#passthru");
    const LilvPlugin* amp = lilv_plugins_get_by_uri(plugins, ampUri);
    const LilvPlugin* thru = lilv_plugins_get_by_uri(plugins, thruUri);
    if (amp == nullptr || thru == nullptr) {
        state.SkipWithError("swh-lv2 amp or x42 midifilter missing");
        return;
    }
    LV2_URID_Map map{nullptr, mapUri};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    // LV2 feature lists end with a null pointer. The map and its feature are locals passed by
    // address, so they have to live as long as the instances.
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    LilvInstance* left = lilv_plugin_instantiate(amp, 48000, features);
    // The amp handles one channel, so stereo takes two instances, each with its own input and
    // output buffer.
    LilvInstance* right = lilv_plugin_instantiate(amp, 48000, features);
    LilvInstance* midi = lilv_plugin_instantiate(thru, 48000, features);
    if (left == nullptr || right == nullptr || midi == nullptr) {
        state.SkipWithError("instantiation failed");
        return;
    }
    // Finds a port's index from its symbol, so the amp's port order need not be known here. The
    // symbol node is only needed for the search and is freed at once.
    auto portIndex = [world](const LilvPlugin* plugin, const char* symbol) {
        LilvNode* node = lilv_new_string(world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        return lilv_port_get_index(plugin, port);
    };
    // Both amps are connected to this one variable by address, so a single write before the run
    // calls sets the gain of both channels.
    float gain = 0;
    float input[2][FRAMES];
    float output[2][FRAMES];
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < FRAMES; ++i) {
            input[c][i] = static_cast<float>(i) / FRAMES;
        }
    }
    LilvInstance* channels[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        lilv_instance_connect_port(channels[c], portIndex(amp, "gain"), &gain);
        lilv_instance_connect_port(channels[c], portIndex(amp, "input"), input[c]);
        lilv_instance_connect_port(channels[c], portIndex(amp, "output"), output[c]);
        lilv_instance_activate(channels[c]);
    }
    // Atoms need 8-byte alignment, which a plain byte array does not promise. Each event takes 24
    // bytes (8 of time, 8 of atom header, 3 of message padded to 8), so 128 of them plus the
    // 16-byte sequence header fill 3088 of the 8192 bytes.
    alignas(16) std::uint8_t inBuffer[8192];
    alignas(16) std::uint8_t outBuffer[8192];
    float latency = 0;
    lilv_instance_connect_port(midi, 0, inBuffer);
    lilv_instance_connect_port(midi, 1, outBuffer);
    lilv_instance_connect_port(midi, 2, &latency);
    lilv_instance_activate(midi);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    // Mapped once before the loop, so that the string search in mapUri is not timed for each
    // event.
    const LV2_URID midiEvent = map.map(map.handle, LV2_MIDI__MidiEvent);
    const LV2_URID sequenceType = map.map(map.handle, LV2_ATOM__Sequence);
    const LV2_URID chunkType = map.map(map.handle, LV2_ATOM__Chunk);
    for (auto _ : state) {
        // The block's 64 control points as their dB values; the amp takes one per block.
        for (int r = 0; r < 64; ++r) {
            // Only the last value is still there when the amps run: r = 63 gives -70 + 68.90625 =
            // -1.09375 dB.
            gain = -70.0f + 70.0f * static_cast<float>(r) / 64.0f;
        }
        // Puts the forge back at the start of the buffer; otherwise each pass would append after
        // the previous sequence until the space ran out.
        lv2_atom_forge_set_buffer(&forge, inBuffer, sizeof inBuffer);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        for (int n = 0; n < 128; ++n) {
            // Status 0x90 is note-on and 0x80 note-off on the first MIDI channel. Pairs share a
            // key as in the VST 3 records: n = 10 and 11 both give key 5.
            const std::uint8_t message[3] = {static_cast<std::uint8_t>(n % 2 == 0 ? 0x90 : 0x80),
                                             static_cast<std::uint8_t>(n / 2), 64};
            // An event is written as time stamp, atom header and body, in that order. The body
            // write also adds the padding that aligns the next event.
            lv2_atom_forge_frame_time(&forge, n / 2);
            lv2_atom_forge_atom(&forge, 3, midiEvent);
            lv2_atom_forge_write(&forge, message, 3);
        }
        lv2_atom_forge_pop(&forge, &frame);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*>(outBuffer);
        // Before a run, an LV2 atom output port must carry the room available to the plug-in, here
        // 8192 - 8 = 8184 bytes. The plug-in replaces this header with its own result, so it has
        // to be set again on every pass.
        out->atom.type = chunkType;
        out->atom.size = sizeof outBuffer - sizeof(LV2_Atom);
        (void)sequenceType;
        lilv_instance_run(left, FRAMES);
        lilv_instance_run(right, FRAMES);
        lilv_instance_run(midi, FRAMES);
        benchmark::DoNotOptimize(output[1][FRAMES - 1]);
        benchmark::DoNotOptimize(out->atom.size);
    }
    for (LilvInstance* instance : {left, right, midi}) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    lilv_node_free(ampUri);
    lilv_node_free(thruUri);
    // The world goes last, since the plug-in descriptions and nodes belong to it.
    lilv_world_free(world);
}

BENCHMARK(BM_Vst3InstanceGainBlock)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_LilvGainAndMidiBlock)->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

BENCHMARK_MAIN();
