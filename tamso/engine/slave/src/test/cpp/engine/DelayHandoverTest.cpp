// Every delay a model change sets on the audio thread arrives with the
// memory its new length needs, made on the model thread: applying the
// message allocates nothing there, and each delay ends up at the clamped
// length the model asked for, growing, shrinking to none and growing again.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "document/ProjectFixture.h"
#include "engine/ThreadAllocations.h"
#include "base/core/SmartPtr.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "tmo/control/DeviceModulationMapping.h"
#include "tmo/control/DeviceModulationMappingNode.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/device/NestedDeviceChainNode.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/routing/SourceSelector.h"
#include "tmo/routing/SourceSelectorNode.h"
#include "tmo/sequencer/NoteLaneSequencerChain.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackNode.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using test::Project;
using Delays = std::vector<int32_t>;

// Runs a table of delay kinds through the same steps: change the model inside an edit, run one
// engine cycle while counting audio allocations, then read the delays back from the node. A row
// supplies the object, the setter, the reader and the expected lengths, so a new kind of delay
// needs a new row and no new loop. The readers report -1 for a delay whose memory is missing or
// too short, which makes the comparison of lengths a check of the memory too. The cycle has to run
// between the edit and the reading, since it applies the change to the node.
constexpr int32_t FRAMES = 64;

// One kind of delay message: the model object whose node takes it, the
// model change, the node's delays afterwards and what they should be.
struct Kind {
    const char* what;
    // An object the row makes itself goes into the vector, which keeps it alive and marks its node
    // for deletion at the end. Objects that belong to the project stay out of it.
    std::function<EngineObject*(Project&, std::vector<base::core::SmartPtr<modrix::core::ModelObject>>&)> object;
    std::function<void(EngineObject&, int32_t)> set;
    std::function<Delays(EngineObjectNode&)> delays;
    // Takes the length asked for, before clamping, and must list its values in the order that
    // delays reads them.
    std::function<Delays(int32_t)> expected;
};

// A standalone object of `definition` with its required members.
template <class T>
EngineObject* standalone(modrix::core::ClassDefinition* definition,
                         std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held)
{
    // Each instantiation of the template has its own counter, so every object type starts from
    // 500000. The rows do not share a project.
    static uint32_t nextId = 500000;
    held.push_back(tmo::test::makeWithRequiredTargets(definition, nextId));
    // Gives null when the definition makes an object of another type, which the test's null check
    // then catches. The plain pointer is good for as long as held keeps its reference.
    return dynamic_cast<T*>(held.back().get());
}

Track* masterOf(Project& project)
{
    return project.document->getTrackGroup()->getMasterTrack();
}

// With a length of 480 and no ring this gives -1, which fails against the expected 480; a length
// of 0 needs no ring and reads as 0.
template <class E, class O>
int32_t ringed(const engine::GenericPdcDelayProcessor<E, O>& delay)
{
    // A delay that holds a length but no ring would drop every event.
    return delay.getDelayTime() > 0 && !delay.ring ? -1 : delay.getDelayTime();
}

// The same check as ringed, for an audio delay and its line.
int32_t lined(const engine::FixedDelayProcessor& delay)
{
    return delay.delay > 0 && !delay.line ? -1 : delay.delay;
}

Delays sequencerDelays(const NoteLaneSequencerChain& lanes)
{
    Delays delays;
    for (uint32_t i = 0; i < NoteLaneSequencerChain::NOTE_SEQUENCER_COUNT; ++i) {
        // The cast is there to call member on a const chain; the sequencer is then just read.
        const NoteSequencer& member = const_cast<NoteLaneSequencerChain&>(lanes).member(int32_t(i));
        // The gain line must hold more than the delay to delay at all.
        delays.push_back(member.getGainLineLength() > std::size_t(member.getDelay()) ? member.getDelay() : -1);
    }
    return delays;
}

TEST(DelayHandover, EveryDelayChangeFromTheModelAllocatesNothingOnTheAudioThread)
{
    TamsoCoreModule& m = test::coreModule();
    // The inner function copies n because it is called long after same has returned. For example,
    // same(2) at 480 expects two values of clampEngineDelay(480).
    const auto same = [](int n) { return [n](int32_t v) { return Delays(std::size_t(n), clampEngineDelay(v)); }; };
    const std::vector<Kind> kinds = {
        {"track compensation latency: the device chain's audio and note delays",
         [](Project& p, auto&) { return masterOf(p); },
         [](EngineObject& o, int32_t v) { static_cast<Track&>(o).setCompensationLatencyInSamples(v); },
         [](EngineObjectNode& n) {
             DeviceChainNode& chain = *static_cast<TrackNode&>(n).getDeviceChain();
             return Delays{chain.getInputDelay(), chain.getEventDelay()};
         },
         same(2)},
        {"track input delays: the input's line, playback and clip gate rings, sequencer gain lines",
         [](Project& p, auto&) { return masterOf(p); },
         [](EngineObject& o, int32_t v) {
             // Two different lengths are set, so that a delay fed from the wrong one shows up in
             // the comparison.
             static_cast<Track&>(o).setDelayAtInputRelativeToSequencer(v);
             static_cast<Track&>(o).setTrackSequencerDelay(v / 2);
         },
         [](EngineObjectNode& n) {
             auto& track = static_cast<TrackNode&>(n);
             // The order is input line, playback ring, clip gate ring, then one entry per note
             // sequencer, as in the expected list below.
             Delays delays{lined(*track.getInputDelay()), ringed(*track.getPlaybackNoteDelay()),
                           ringed(*track.getClipGateDelay())};
             for (int32_t d : sequencerDelays(*track.getNoteLanes())) {
                 delays.push_back(d);
             }
             return delays;
         },
         [](int32_t v) {
             // At 480 the sequencers expect 240, the input line the remaining 240 and both rings
             // the full 480, each clamped on its own. The four trailing entries mean the row
             // passes with exactly four note sequencers.
             const int32_t s = clampEngineDelay(v / 2);
             return Delays{clampEngineDelay(int64_t(v) - v / 2), clampEngineDelay(v), clampEngineDelay(v), s, s, s, s};
         }},
        {"track note output delay: its ring",
         [](Project& p, auto&) { return masterOf(p); },
         [](EngineObject& o, int32_t v) { static_cast<Track&>(o).setNoteOutputCompensationDelay(v); },
         [](EngineObjectNode& n) { return Delays{ringed(*static_cast<TrackNode&>(n).getNoteOutputDelay())}; },
         same(1)},
        {"track source: compensation delay, then compensation off and on",
         [](Project& p, auto&) { return masterOf(p)->getTrackSource(); },
         [](EngineObject& o, int32_t v) {
             auto& selector = static_cast<SourceSelector&>(o);
             // Compensation is on while the delay is set, then goes off and on within the same
             // edit. The delays must end at the full length again, so the last switch needs its
             // memory as much as the first.
             selector.setShouldCompensateDelay(true);
             selector.setCompensationDelay(v);
             selector.setShouldCompensateDelay(false);
             selector.setShouldCompensateDelay(true);
         },
         [](EngineObjectNode& n) {
             auto& selector = static_cast<SourceSelectorNode&>(n);
             return Delays{lined(*selector.getAudioDelay()), ringed(*selector.getNoteDelay())};
         },
         same(2)},
        {"device contents delay: the dry audio and notes",
         [&m](Project&, auto& held) { return standalone<NativeDevice>(m.nativeDeviceClass.get(), held); },
         [](EngineObject& o, int32_t v) { static_cast<NativeDevice&>(o).setDeviceContentsDelay(v); },
         [](EngineObjectNode& n) {
             auto& device = static_cast<DeviceNode&>(n);
             return Delays{lined(device.getDryAudioDelay()), ringed(device.getDryNoteDelay())};
         },
         same(2)},
        {"nested chain: compensation latency and output alignment delay",
         [&m](Project&, auto& held) { return standalone<NestedDeviceChain>(m.nestedDeviceChainClass.get(), held); },
         [](EngineObject& o, int32_t v) {
             static_cast<NestedDeviceChain&>(o).setCompensationLatencyInSamples(v);
             static_cast<NestedDeviceChain&>(o).setOutputAlignmentCompensationDelay(v);
         },
         [](EngineObjectNode& n) {
             auto& nested = static_cast<NestedDeviceChainNode&>(n);
             // The embedded chain reports plain lengths, so the memory check here covers the
             // output delay alone.
             return Delays{nested.getEmbeddedChain().getInputDelay(), nested.getEmbeddedChain().getEventDelay(),
                           lined(nested.getOutputDelay())};
         },
         same(3)},
        {"modulation mapping relative delay: the source's and the auxiliary's lines",
         [&m](Project&, auto& held) {
             return standalone<DeviceModulationMapping>(m.deviceModulationMappingClass.get(), held);
         },
         [](EngineObject& o, int32_t v) { static_cast<DeviceModulationMapping&>(o).setRelativeDelay(v); },
         [](EngineObjectNode& n) {
             auto& mapping = static_cast<DeviceModulationMappingNode&>(n);
             // One length stands for both lines, so this row checks that value and the allocation
             // count, not each line.
             return Delays{mapping.getRelativeDelay()};
         },
         same(1)},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        Project project(FRAMES);
        // Declared after the project, so these objects are released before it is.
        std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
        EngineObject* object = kind.object(project, held);
        ASSERT_NE(object, nullptr);
        EngineObjectNode* node = nullptr;
        // The node must exist before the first change, as a message to an object without one is
        // not queued. An object that already has a node gets that same one back.
        project.edit([&] { node = object->createNode<EngineObjectNode>(); });
        ASSERT_NE(node, nullptr);
        // The order matters: 480 to 4800 grows, 0 removes the delay, 960 grows from nothing,
        // INT_MAX tests the clamp, and 64 shrinks to exactly FRAMES.
        for (int32_t frames : {480, 4800, 0, 960, INT_MAX, 64}) {
            project.edit([&] { kind.set(*object, frames); });
            EXPECT_EQ(tmo::test::runEngineCycleCountingAudioAllocations(project.nodeManager()), 0u) << frames;
            EXPECT_EQ(kind.delays(*node), kind.expected(frames)) << frames;
        }
        for (auto& made : held) {
            // takeNode hands the node to the caller, who must delete it. The cast holds because
            // standalone's result passed the null check above.
            delete static_cast<EngineObject*>(made.get())->takeNode();
        }
    }
}

} // namespace
} // namespace tmo::core
