// Loading a project of 256 tracks from the compact binary form through the
// generated classes (every object made, every member stored, references
// resolved), against protobuf parsing a message tree that holds the same
// objects and values; and opening it end to end as the engine does at a
// project's login: read, mirrored (the tree under the project's object
// manager, every object found by its id) and its graph built (the engine made
// and initialised on a device, its nodes' records committed). Each track: its required parts (timeline, routing
// points and sources, device chain, recorder, meters, feedback), a mixer with
// two sends, four automation lanes, and 256 parameters (8 devices of 32 in
// the finished schema; until devices have their members, the parameters sit
// in the track's MIDI parameter container).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "AttributeRecord.h"
#include "ProjectTracks.h"
#include "project.pb.h"
#include "support/FakeDevice.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/control/MidiParameterAtom.h"
#include "tmo/core/MidiParameterContainer.h"
#include "tmo/track/PermanentAutomationLane.h"
#include "tmo/device/SendModule.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"

namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using Bytes = std::vector<uint8_t>;

constexpr int TRACKS = 256;
constexpr int PARAMETERS = 8 * 32;

SmartPtr<ModelObject> project()
{
    tmo::test::engineModel();
    tmo::core::TamsoCoreModule& core = *tmo::core::TamsoCoreModule::instance;
    uint32_t nextId = 1;
    SmartPtr<ModelObject> root = tmo::test::makeWithRequiredTargets(core.tamsoDocumentClass.get(), nextId);
    ModelObject* group = static_cast<tmo::core::TamsoDocument*>(root.get())->getTrackGroup();
    std::vector<tmo::core::Track*> tracks;
    for (int t = 0; t < TRACKS; ++t) {
        tracks.push_back(projectbench::addTrack(group, nextId, PARAMETERS));
    }
    projectbench::routeSendsToTheNextTrack(tracks);
    return root;
}

Bytes writeCompact(ModelObject* root)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(
        new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, modrix::core::WriteOptions::allProperties);
    output->flush();
    return bytes;
}

// The same tree as protobuf messages: every attribute the writer writes, by
// member id; owned targets nested, shared and weak ones by object id.
void mirror(ModelObject* object, quonta::bench::ModelObject& out)
{
    out.set_class_id(object->getClassDefinition()->getClassId());
    out.set_object_id(int32_t(object->getObjectId()));
    for (modrix::core::PropertyDefinition* property : object->getClassDefinition()->getProperties()) {
        if (auto* relationship = dynamic_cast<modrix::core::RelationshipDefinition*>(property)) {
            quonta::bench::Relationship* r = nullptr;
            const uint64_t count = relationship->getValueCount(object);
            for (uint64_t i = 0; i < count; ++i) {
                ModelObject* target = relationship->getValueAt(object, i);
                if (!target) {
                    continue;
                }
                if (!r) {
                    r = out.add_relationships();
                    r->set_member_id(property->getMemberId());
                }
                if (relationship->isStrong()) {
                    mirror(target, *r->add_owned());
                } else {
                    r->add_references(int32_t(target->getObjectId()));
                }
            }
            continue;
        }
        quonta::bench::recordAttribute(object, property, out);
    }
}

struct Fixture {
    Fixture()
    {
        SmartPtr<ModelObject> root = project();
        compact = writeCompact(root.get());
        quonta::bench::ModelObject message;
        mirror(root.get(), message);
        message.SerializeToString(&proto);
    }
    Bytes compact;
    std::string proto;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_LoadThroughGeneratedClasses(benchmark::State& state)
{
    Fixture& f = fixture();
    modrix::core::ClassDefinition* c = tmo::core::TamsoCoreModule::instance->tamsoDocumentClass.get();
    for (auto _ : state) {
        SmartPtr<ModelObject> read = c->readObjectFromData(f.compact, modrix::core::ReadOptions::allProperties);
        benchmark::DoNotOptimize(read.get());
    }
    state.counters["tracks/s"] = benchmark::Counter(double(TRACKS) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(f.compact.size());
}
BENCHMARK(BM_LoadThroughGeneratedClasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProtobufParseOfTheSameFields(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        quonta::bench::ModelObject message;
        bool ok = message.ParseFromString(f.proto);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["tracks/s"] = benchmark::Counter(double(TRACKS) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(f.proto.size());
}
BENCHMARK(BM_ProtobufParseOfTheSameFields)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's side of a project's login on the "Object Manager" thread
// (here the caller, whose event thread never runs a loop): the client reads
// the document with every property, the project's object manager takes the
// tree, and the engine is made and initialised inside the login's event,
// whose end commits the graph's records. Taking it all down again is not
// timed.
void BM_OpenProjectEndToEnd(benchmark::State& state)
{
    Fixture& f = fixture();
    modrix::core::ClassDefinition* c = tmo::core::TamsoCoreModule::instance->tamsoDocumentClass.get();
    modrix::core::EventDrivenThread events(base::core::String("Object Manager"), true,
                                           base::core::Thread::ThreadPriority::Normal);
    SmartPtr<engine::test::FakeDevice> device(new engine::test::FakeDevice(48000, 256, true));
    device->outputChannelCount = 2;
    for (auto _ : state) {
        SmartPtr<ModelObject> read = c->readObjectFromData(f.compact, modrix::core::ReadOptions::allProperties);
        SmartPtr<tmo::core::EngineDocumentObjectManager> manager(new tmo::core::EngineDocumentObjectManager());
        manager->attachToEventThread(read.get(), &events);
        manager->beginEvent();
        auto engine =
            std::make_unique<tmo::core::TamsoEngine>(static_cast<tmo::core::TamsoDocument*>(read.get()), device.get());
        engine->init();
        manager->endEvent();
        benchmark::DoNotOptimize(engine->getRootNode());
        state.PauseTiming();
        manager->shutdown();
        engine->detachAudioIoDevice();
        engine.reset();
        tmo::core::engineIsPresent.store(false);
        manager = nullptr;
        read = nullptr;
        state.ResumeTiming();
    }
    state.counters["tracks/s"] = benchmark::Counter(double(TRACKS) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(f.compact.size());
}
BENCHMARK(BM_OpenProjectEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
