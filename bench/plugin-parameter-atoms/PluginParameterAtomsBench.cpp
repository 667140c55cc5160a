// A plug-in device's parameter and note traffic against the plug-in called
// directly. Each iteration is one 512-frame block: fresh values for every
// parameter (or 128 notes), the block through the contents node (or the bare
// VST 2 calls). Medians and 99th percentiles in microseconds are the counters.

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "HostCoreTestSupport.h"
#include "MinimalVst2Host.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/PluginInstance.h"
#include "plugin/vst2/VstEvents.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/plugin/PluginDeviceParameterAtomNode.h"

namespace {

using Clock = std::chrono::steady_clock;
// The equalizer serves the two parameter benchmarks and the next library the two note benchmarks.
// In each pair one calls the plug-in bare and the other goes through InProcess.
constexpr const char* EQUALIZER = "/usr/lib/vst/lsp-plugins/graph-equalizer-x32-stereo.so";
constexpr const char* KARS = "/usr/lib/vst/Kars-vst.so";
constexpr int FRAMES = 512;
// 128 notes give each key one event per block and place them 512 / 128 = 4 frames apart.
constexpr int NOTES = 128;

// Reorders the samples it is given, so it comes last in a benchmark; it needs at least one sample.
void report(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// Parameter p's value in block b: a slow triangle, different per parameter.
float valueAt(int p, std::uint64_t b)
{
    const int phase = int((b + std::uint64_t(p) * 7) % 200);
    return float(phase < 100 ? phase : 200 - phase) / 100.0f;
}

// Note n of block b: on in even blocks, off in odd ones, keys 0..127.
void notePair(int n, std::uint64_t b, std::uint8_t& status, std::uint8_t& key, std::uint8_t& velocity)
{
    status = (b % 2 == 0) ? 0x90 : 0x80;
    key = std::uint8_t(n);
    velocity = (b % 2 == 0) ? 100 : 0;
}

class QuietNode : public tmo::core::PluginDeviceContentsNode {
public:
    QuietNode() : PluginDeviceContentsNode(nullptr) {}

protected:
    // Takes ownership of the arguments and frees them, so a report goes no further.
    void report(std::uint32_t, engine::ArgumentsToObject* arguments) override { delete arguments; }
};

// Holds a plug-in in this process together with a contents node linked to it, ready for processf.
// If the library cannot be loaded the object still exists, with a null instance and a node that
// was not built, so users must test instance before anything else.
struct InProcess {
    explicit InProcess(const char* library)
    {
        plugin::PluginAudioThreadContextManager::initServer(1);
        // The host gets its block size and rate before the instance is created; the engine context
        // below repeats the same two values.
        f.host->setBlockSize(FRAMES);
        f.host->setSampleRate(48000);
        base::core::SmartPtr<plugin::CreatePluginInstanceRequest> request(
            new plugin::CreatePluginInstanceRequest(f.handler.get(), 1, 0, library, "", "", -1, nullptr));
        f.run(*request);
        instance = f.host->getInstance(1);
        if (instance == nullptr) {
            return;
        }
        node.build();
        engine::Arguments link;
        link.addObject(nullptr);
        link.addObject(instance->getAudioContext());
        link.addBool(false);
        node.processMessage(tmo::core::PluginDeviceContentsNode::LINK_MESSAGE, &link);
        engine::Arguments main;
        main.addInt(0);
        // A plug-in with more than one input channel gets the pair 0 and 1, any other 0 and -1. An
        // instrument without audio inputs therefore still goes through the same message.
        main.addInt(instance->getAudioContext()->getInputChannelCount() > 1 ? 1 : -1);
        node.processMessage(tmo::core::PluginDeviceContentsNode::MAIN_INPUT_MESSAGE, &main);
        node.connectInport(0, &input);
        block.sampleRate = 48000;
        block.chunkLength = FRAMES;
    }
    ~InProcess()
    {
        // Children are detached before the plug-in is unloaded. The parameter benchmark has done
        // this itself by then, because its atoms are destroyed before this object.
        node.clearChildNodes(tmo::core::PluginDeviceContentsNode::PARAMETER_CHILDREN);
        // The destructor also runs after a failed load, when there is no instance to unload.
        // Otherwise the node is told to unload first, so that it is not left linked to an instance
        // that has been destroyed.
        if (instance != nullptr) {
            engine::Arguments unload;
            unload.addInt(1);
            node.processMessage(tmo::core::PluginDeviceContentsNode::UNLOAD_MESSAGE, &unload);
            f.host->destroyPluginInstance(*instance);
        }
        f.host->unloadAllPlugins();
        plugin::PluginAudioThreadContextManager::release();
    }

    // Declared first and so destroyed last: the host fixture outlives the node and the ports.
    plugintest::HostFixture f;
    plugin::PluginInstance* instance = nullptr;
    QuietNode node;
    engine::AudioOutport input{1024, 2};
    engine::Context block;
};

void BM_SetParameterBare(benchmark::State& state)
{
    plugintest::MinimalVst2Host host(EQUALIZER, 48000.0f, FRAMES);
    if (!host.ok()) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    // The buffers start as zeros and the input is not written afterwards, so the equalizer works
    // on silence and the changing parameters are the load.
    std::vector<std::vector<float>> in(2, std::vector<float>(FRAMES)), out(2, std::vector<float>(FRAMES));
    std::vector<float*> inputs{in[0].data(), in[1].data()}, outputs{out[0].data(), out[1].data()};
    std::vector<double> micros;
    std::uint64_t b = 0;
    const unsigned mode = _mm_getcsr();
    // Changes the thread's floating-point mode for the loop; the saved word is restored after it.
    // The device benchmark sets the same bits, so both run the plug-in under the same mode.
    _mm_setcsr(mode | 0x8040);
    for (auto _ : state) {
        const auto begin = Clock::now();
        // One direct call per parameter, made before the block is processed so that the block is
        // computed with the new values.
        for (int p = 0; p < host.effect->numParams; ++p) {
            host.effect->setParameter(host.effect, p, valueAt(p, b));
        }
        host.process(inputs, outputs);
        benchmark::DoNotOptimize(out[0][FRAMES - 1]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        ++b;
    }
    _mm_setcsr(mode);
    state.counters["parameters"] = host.effect->numParams;
    report(state, micros);
}

void BM_ParameterAtomsThroughTheDevice(benchmark::State& state)
{
    InProcess device(EQUALIZER);
    if (device.instance == nullptr) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    const int count = device.instance->getParameterCount();
    // The vector owns the atoms, while the node is given bare pointers to them. It is declared
    // after the device, so the atoms would be destroyed first; hence the explicit detach near the
    // end.
    std::vector<std::unique_ptr<tmo::core::PluginDeviceParameterAtomNode>> atoms;
    for (int p = 0; p < count; ++p) {
        atoms.emplace_back(new tmo::core::PluginDeviceParameterAtomNode(nullptr));
        // The index ties the atom to the plug-in's parameter and equals its position among the
        // children, so atom p carries the value the bare benchmark sets on parameter p.
        atoms.back()->parameterIndex = p;
        device.node.addChildNode(tmo::core::PluginDeviceContentsNode::PARAMETER_CHILDREN, atoms.back().get(),
                                 std::size_t(p));
    }
    std::vector<double> micros;
    std::uint64_t b = 0;
    const unsigned mode = _mm_getcsr();
    _mm_setcsr(mode | 0x8040);
    for (auto _ : state) {
        const auto begin = Clock::now();
        // The value each atom's automation gives it for this block.
        for (int p = 0; p < count; ++p) {
            atoms[std::size_t(p)]->setValue(valueAt(p, b), tmo::core::PluginDeviceParameterAtomNode::notRecorded, 0);
        }
        device.node.processf(&device.block);
        benchmark::DoNotOptimize(device.node.getMainOutport().getBuffer()->samples()[0]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        ++b;
    }
    _mm_setcsr(mode);
    // Tested before the atoms are detached and the device is torn down. A device that had dropped
    // out would give short times that say nothing about parameters.
    if (device.node.isPluginGone() || !device.node.isProcessing()) {
        state.SkipWithError("the plug-in did not process");
    }
    state.counters["parameters"] = count;
    // The atoms go before the device: it lets go of them first.
    device.node.clearChildNodes(tmo::core::PluginDeviceContentsNode::PARAMETER_CHILDREN);
    report(state, micros);
}

void BM_NotesBare(benchmark::State& state)
{
    plugintest::MinimalVst2Host host(KARS, 48000.0f, FRAMES);
    if (!host.ok()) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    std::vector<std::vector<float>> out(2, std::vector<float>(FRAMES));
    std::vector<float*> inputs, outputs{out[0].data(), out[1].data()};
    std::vector<plugin::vst2::VstMidiEvent> midi(NOTES);
    // VstEvents ends in an array of pointers that is used beyond its declared length, so it is
    // laid over raw storage: the struct's own size plus 128 pointers, which is enough for the last
    // index, 127.
    std::vector<char> storage(sizeof(plugin::vst2::VstEvents) + NOTES * sizeof(void*));
    auto* events = reinterpret_cast<plugin::vst2::VstEvents*>(storage.data());
    std::vector<double> micros;
    std::uint64_t b = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        events->numEvents = NOTES;
        events->reserved = 0;
        for (int n = 0; n < NOTES; ++n) {
            plugin::vst2::VstMidiEvent& e = midi[std::size_t(n)];
            // The event objects are reused from block to block, so the fields not set below are
            // cleared first.
            e = {};
            e.type = plugin::vst2::kVstMidiType;
            e.byteSize = sizeof e;
            // Offsets run 0, 4, 8 up to 127 * 4 = 508, inside the 512-frame block.
            e.deltaFrames = n * (FRAMES / NOTES);
            std::uint8_t status, key, velocity;
            notePair(n, b, status, key, velocity);
            e.midiData[0] = char(status);
            e.midiData[1] = char(key);
            e.midiData[2] = char(velocity);
            // The list holds pointers into midi, which is not resized after its creation. Both
            // outlive the process call, as VST 2 wants events to stay valid while the block they
            // belong to is processed.
            events->events[n] = reinterpret_cast<plugin::vst2::VstEvent*>(&e);
        }
        // Events are handed over ahead of the audio call; their offsets count from the start of
        // the block that follows.
        host.dispatch(plugin::vst2::effProcessEvents, 0, 0, events);
        host.process(inputs, outputs);
        benchmark::DoNotOptimize(out[0][FRAMES - 1]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        ++b;
    }
    report(state, micros);
}

void BM_NotesThroughTheConverter(benchmark::State& state)
{
    InProcess device(KARS);
    if (device.instance == nullptr) {
        state.SkipWithError("plug-in not installed");
        return;
    }
    engine::EventOutport notes(12, NOTES * 2);
    // Inport 1 takes the events; inport 0 already has the audio port from the constructor of
    // InProcess.
    device.node.connectInport(1, &notes);
    std::vector<double> micros;
    std::uint64_t b = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        engine::EventBufferBase* buffer = notes.getBuffer();
        // The port keeps its buffer between blocks, so without this the 128 new notes would join
        // those of the block before.
        buffer->clear();
        for (int n = 0; n < NOTES; ++n) {
            std::uint8_t status, key, velocity;
            notePair(n, b, status, key, velocity);
            engine::NoteEvent e{};
            // Event time counts 256 units to a frame. Note 1 falls on frame 4, time 1024, and note
            // 127 on frame 508, time 130048, the same frames as in the bare benchmark.
            e.time = n * (FRAMES / NOTES) * 256;
            e.type = status == 0x90 ? engine::NoteEvent::noteOn : engine::NoteEvent::noteOff;
            e.key = key;
            // Velocity is a fraction here: 100 becomes about 0.787, and a note-off has 0.
            e.velocity = float(velocity) / 127.0f;
            e.noteId = -1;
            buffer->append(e);
        }
        device.node.processf(&device.block);
        benchmark::DoNotOptimize(device.node.getMainOutport().getBuffer()->samples()[0]);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        ++b;
    }
    if (device.node.isPluginGone() || !device.node.isProcessing()) {
        state.SkipWithError("the plug-in did not process");
    }
    report(state, micros);
}

} // namespace

// 5000 blocks are 25 full periods of valueAt, and for the notes 2500 blocks of note-ons matched by
// 2500 of note-offs, so a run ends with the keys released.
BENCHMARK(BM_SetParameterBare)->Iterations(5000);
BENCHMARK(BM_ParameterAtomsThroughTheDevice)->Iterations(5000);
BENCHMARK(BM_NotesBare)->Iterations(5000);
BENCHMARK(BM_NotesThroughTheConverter)->Iterations(5000);
BENCHMARK_MAIN();
