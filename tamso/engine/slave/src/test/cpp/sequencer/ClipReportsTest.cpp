// The clip sequencer's reports through the project's engine: posted to the
// engine's node manager on the processing side, they reach the clip's model
// object at the next object-manager tick as its current seed and loop
// iteration, and a stop reports 0 and -1.

#include <gtest/gtest.h>

#include <memory>

#include "document/ProjectFixture.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/port/Outport.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEvent.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/sequencer/ClipSequencerProcessor.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "timeline/TimelineFixtures.h"
#include "tmo/test/ScriptedContext.h"

namespace tmo::core {
namespace {

TEST(ClipReports, ReachTheClipsModelObjectThroughTheEnginesNodeManager)
{
    tmo::core::test::Project project(256);
    uint32_t id = 700000;
    auto timeline = tmo::test::makeObject(tmo::test::schemaClass("note_clip_event_timeline"), id);
    auto clip = tmo::test::makeClip(tmo::test::schemaClass("instrument_note_clip_event"), id);
    tmo::test::appendItem(timeline.get(), "events", clip.get());
    auto* model = static_cast<ClipEvent*>(clip.get());

    // The clip's node with a loop of one beat, made by hand for the model object.
    auto* region = new LoopRegionEventNode(nullptr, 0.0, 1.0);
    auto* cues = new ClipCueMarkerTimelineNode(nullptr, nullptr, region, true, new CueMarkerNode(nullptr, 0.0, 0.0),
                                               new CueMarkerNode(nullptr, 1.0, 0.0));
    auto* content = new InstrumentNoteClipContentTimelineNode(
        nullptr, cues, false, 0.0, int32_t(engine::TimeSignature::kDefaultSignature), nullptr, nullptr);
    ClipEventNode::Settings settings;
    settings.seed = 41;
    auto node = std::make_unique<InstrumentNoteClipEventNode>(model, 0.0, 4.0, content, settings, nullptr);

    engine::PortLayout layout;
    std::unique_ptr<ClipSequencerProcessor> sequencer(
        engine::ProcessorCreatorSingleton<ClipSequencerProcessor>::getInstance()->create(&layout, nullptr));
    engine::EventOutport commands(22, 8);
    sequencer->connectInport(0, &commands);
    tmo::test::ScriptedContext transport;
    transport.playing = true;
    auto send = [&](int32_t kind) {
        engine::ClipEvent event{};
        event.kind = kind;
        event.node = node.get();
        commands.getBuffer()->append(event);
    };

    // Started, then 1.5 beats: the second pass.
    send(engine::ClipEvent::startClip);
    for (int block = 0; block < 141; ++block) {
        sequencer->process(transport.next(256));
        commands.getBuffer()->clear();
    }
    project.nodeManager().processNodeToComponentQueue();
    EXPECT_EQ(model->getCurrentSeed(), 41);
    EXPECT_EQ(model->getCurrentLoopIteration(), 1);

    send(engine::ClipEvent::stopClip);
    sequencer->process(transport.next(256));
    project.nodeManager().processNodeToComponentQueue();
    EXPECT_EQ(model->getCurrentSeed(), 0);
    EXPECT_EQ(model->getCurrentLoopIteration(), -1);
}

} // namespace
} // namespace tmo::core
