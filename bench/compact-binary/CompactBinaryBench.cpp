// Writing and reading a tree of 100,001 items in the compact binary form
// against protobuf on equivalent records in the same program: 1,000 tracks of
// 99 items under one root, each with a short name, an int, a double, three
// bools, a weak reference to the item before it and, every tenth item, a
// shared reference to the track before its own. Both write into a buffer reused from call to
// call; protobuf's write includes its size pass. Reads build the whole tree:
// ours as model objects, protobuf's on the heap and in an arena. The
// realistic document's reads are also timed in two halves, making and
// releasing the tree.
//
// The project rows do the same with a saved project's shape drawn from the
// product schema's own classes (see projectTree), against protobuf messages
// holding the same objects and values.
//
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true
// and compare the medians of objects/s: on a shared machine only the ratio
// means anything.

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "AttributeRecord.h"
#include "BigWireTree.h"
#include "ProjectTracks.h"
#include "WireSchema.h"
#include "base/core/HeapPolicy.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "items.pb.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "project.pb.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/timeline/InstrumentNoteClipEvent.h"
#include "tmo/timeline/NoteClipEventTimeline.h"
#include "tmo/timeline/TrackTimeline.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::CompactBinaryObjectOutput;
using modrix::core::ReadOptions;
using modrix::core::WriteOptions;
using modrix::core::wire::Item;
using modrix::core::wire::makeItem;
using modrix::core::wire::WireModule;
using Bytes = std::vector<uint8_t>;

// The heap as the engine's start-up leaves it for both libraries: a released
// tree's pages stay for the next read (see keepHeapForReuse). With
// COMPACT_BENCH_DEFAULT_HEAP set the C allocator keeps its own thresholds, and
// the rows' faults per iteration show what a program without it pays.
const bool heapKept = [] {
    if (std::getenv("COMPACT_BENCH_DEFAULT_HEAP") == nullptr) {
        base::core::keepHeapForReuse();
    }
    return true;
}();

constexpr double objectCount = 100001.0;
constexpr double smallObjectCount = 11.0;  // a track of ten items

using wirebench::bigTree;
using wirebench::model;
using wirebench::realisticTree;

// The same tree as protobuf records; references become the write index the
// compact form gives the item (its 1-based position in depth-first order).
class PeerTree {
public:
    explicit PeerTree(Item* root)
    {
        number(root);
        convert(root, &message);
    }
    quonta::bench::Item message;

private:
    void number(Item* item)
    {
        indexes.emplace(item, static_cast<uint32_t>(indexes.size() + 1));
        for (const SmartPtr<Item>& child : item->children) {
            number(child.get());
        }
    }
    uint32_t indexOf(const Item* item) const { return item == nullptr ? 0 : indexes.at(item); }
    void convert(Item* item, quonta::bench::Item* out)
    {
        out->set_name(item->name.toStdString());
        out->set_level(item->level);
        out->set_gain(item->gain);
        for (bool flag : item->flags) {
            out->add_flags(flag);
        }
        for (const SmartPtr<Item>& child : item->children) {
            convert(child.get(), out->add_children());
        }
        out->set_partner(indexOf(item->partner));
        out->set_shared(indexOf(item->shared.get()));
        if (item->getClassDefinition() != modrix::core::wire::WireModule::instance->itemClass.get()) {
            out->set_class_id(uint32_t(item->getClassDefinition()->getClassId()));
        }
    }
    std::unordered_map<const Item*, uint32_t> indexes;
};

void writeOurs(Item* root, Bytes& bytes)
{
    bytes.clear();
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
    root->write(*output, WriteOptions::nonTransientProperties);
}

// The minor page faults of the calling thread so far. A freed tree the C
// allocator hands back to the system is faulted in again by the next read,
// which on a virtual machine costs more than the read's own work: each row
// shows its faults per iteration.
double minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_minflt);
}

// Every row sets the same counters: the CSV reporter refuses a run whose rows
// differ in them.
void countObjects(benchmark::State& state, double faultsBefore, std::size_t size, double objects = objectCount)
{
    state.counters["faults/iter"] = (minorFaults() - faultsBefore) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["objects/s"] =
        benchmark::Counter(objects * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(size);
}

// One tree written over and over into a reused buffer, by each side.
void writeRowOurs(benchmark::State& state, const SmartPtr<Item>& root, double objects)
{
    Bytes bytes;
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        writeOurs(root.get(), bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    countObjects(state, faultsBefore, bytes.size(), objects);
}

template <class Message>
void writeMessageRow(benchmark::State& state, const Message& message, double objects)
{
    std::vector<uint8_t> bytes;
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        const std::size_t size = message.ByteSizeLong();
        if (bytes.size() < size) {
            bytes.resize(size);
        }
        message.SerializeWithCachedSizesToArray(bytes.data());
        benchmark::DoNotOptimize(bytes.data());
    }
    countObjects(state, faultsBefore, message.ByteSizeLong(), objects);
}

void writeRowProtobuf(benchmark::State& state, const SmartPtr<Item>& root, double objects)
{
    const PeerTree tree(root.get());
    writeMessageRow(state, tree.message, objects);
}

void write_ours(benchmark::State& state)
{
    writeRowOurs(state, bigTree(), objectCount);
}
BENCHMARK(write_ours)->Unit(benchmark::kMillisecond);

void write_protobuf(benchmark::State& state)
{
    writeRowProtobuf(state, bigTree(), objectCount);
}
BENCHMARK(write_protobuf)->Unit(benchmark::kMillisecond);

void read_ours(benchmark::State& state)
{
    Bytes bytes;
    writeOurs(bigTree().get(), bytes);
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        SmartPtr<modrix::core::ModelObject> root =
            WireModule::instance->itemClass->readObjectFromData(bytes, ReadOptions::nonTransientProperties);
        benchmark::DoNotOptimize(root.get());
    }
    countObjects(state, faultsBefore, bytes.size());
}
BENCHMARK(read_ours)->Unit(benchmark::kMillisecond);

void read_protobuf_heap(benchmark::State& state)
{
    const std::string bytes = PeerTree(bigTree().get()).message.SerializeAsString();
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        quonta::bench::Item item;
        item.ParseFromString(bytes);
        benchmark::DoNotOptimize(&item);
    }
    countObjects(state, faultsBefore, bytes.size());
}
BENCHMARK(read_protobuf_heap)->Unit(benchmark::kMillisecond);

void read_protobuf_arena(benchmark::State& state)
{
    const std::string bytes = PeerTree(bigTree().get()).message.SerializeAsString();
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        google::protobuf::Arena arena;
        auto* item = google::protobuf::Arena::CreateMessage<quonta::bench::Item>(&arena);
        item->ParseFromString(bytes);
        benchmark::DoNotOptimize(item);
    }
    countObjects(state, faultsBefore, bytes.size());
}
BENCHMARK(read_protobuf_arena)->Unit(benchmark::kMillisecond);

// The realistic document: distinct names and two classes.
const SmartPtr<Item>& realistic()
{
    static const SmartPtr<Item> tree = realisticTree();
    return tree;
}

void write_realistic_ours(benchmark::State& state)
{
    writeRowOurs(state, realistic(), objectCount);
}
BENCHMARK(write_realistic_ours)->Unit(benchmark::kMillisecond);

void write_realistic_protobuf(benchmark::State& state)
{
    writeRowProtobuf(state, realistic(), objectCount);
}
BENCHMARK(write_realistic_protobuf)->Unit(benchmark::kMillisecond);

void read_realistic_ours(benchmark::State& state)
{
    Bytes bytes;
    writeOurs(realistic().get(), bytes);
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        SmartPtr<modrix::core::ModelObject> root =
            WireModule::instance->itemClass->readObjectFromData(bytes, ReadOptions::nonTransientProperties);
        benchmark::DoNotOptimize(root.get());
    }
    countObjects(state, faultsBefore, bytes.size());
}
BENCHMARK(read_realistic_ours)->Unit(benchmark::kMillisecond);

void read_realistic_protobuf_heap(benchmark::State& state)
{
    const std::string bytes = PeerTree(realistic().get()).message.SerializeAsString();
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        quonta::bench::Item item;
        item.ParseFromString(bytes);
        benchmark::DoNotOptimize(&item);
    }
    countObjects(state, faultsBefore, bytes.size());
}
BENCHMARK(read_realistic_protobuf_heap)->Unit(benchmark::kMillisecond);

void read_realistic_protobuf_arena(benchmark::State& state)
{
    const std::string bytes = PeerTree(realistic().get()).message.SerializeAsString();
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        google::protobuf::Arena arena;
        auto* item = google::protobuf::Arena::CreateMessage<quonta::bench::Item>(&arena);
        item->ParseFromString(bytes);
        benchmark::DoNotOptimize(item);
    }
    countObjects(state, faultsBefore, bytes.size());
}
BENCHMARK(read_realistic_protobuf_arena)->Unit(benchmark::kMillisecond);

// The realistic read split in two: making the tree (the release untimed) and
// releasing it (the read untimed), each side the same way, so a change to how
// objects are made or freed shows where it gains and where it loses.
enum class Half { making, releasing };

template <Half timed, class Read>
void readHalf(benchmark::State& state, std::size_t bytes, Read read, double objects = objectCount)
{
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        if (timed == Half::releasing) {
            state.PauseTiming();
        }
        auto tree = read();
        benchmark::DoNotOptimize(tree.get());
        if (timed == Half::making) {
            state.PauseTiming();
        } else {
            state.ResumeTiming();
        }
        tree = nullptr;
        if (timed == Half::making) {
            state.ResumeTiming();
        }
    }
    countObjects(state, faultsBefore, bytes, objects);
}

template <Half timed>
void read_realistic_ours_half(benchmark::State& state)
{
    Bytes bytes;
    writeOurs(realistic().get(), bytes);
    readHalf<timed>(state, bytes.size(), [&] {
        return WireModule::instance->itemClass->readObjectFromData(bytes, ReadOptions::nonTransientProperties);
    });
}
BENCHMARK(read_realistic_ours_half<Half::making>)->Name("read_realistic_ours_make")->Unit(benchmark::kMillisecond);
BENCHMARK(read_realistic_ours_half<Half::releasing>)->Name("read_realistic_ours_release")->Unit(benchmark::kMillisecond);

template <Half timed>
void read_realistic_protobuf_heap_half(benchmark::State& state)
{
    const std::string bytes = PeerTree(realistic().get()).message.SerializeAsString();
    readHalf<timed>(state, bytes.size(), [&] {
        auto item = std::make_unique<quonta::bench::Item>();
        item->ParseFromString(bytes);
        return item;
    });
}
BENCHMARK(read_realistic_protobuf_heap_half<Half::making>)
    ->Name("read_realistic_protobuf_heap_make")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(read_realistic_protobuf_heap_half<Half::releasing>)
    ->Name("read_realistic_protobuf_heap_release")
    ->Unit(benchmark::kMillisecond);

// A saved project's shape from the product schema: the demo project (the
// smallest document, every required member) scaled up to 164 tracks (about
// 100,000 objects), each with its required parts (timeline, routing points
// and sources, device chain, recorder, meters, matrix slots), a title, a
// mixer whose two sends return into the next track's input, four automation
// lanes, 24 named clips on its clip timeline and 128 parameters. Every text is distinct; no member
// is a bool list. Written and read with every member and the object ids, as
// the engine takes a project in (its track lists are transient members).
constexpr int projectTracks = 164;
constexpr int projectClips = 24;
constexpr int projectParameters = 128;

SmartPtr<modrix::core::ModelObject> projectTree()
{
    using modrix::core::ModelObject;
    using modrix::core::StringAttributeDefinition;
    tmo::test::engineModel();
    tmo::core::TamsoCoreModule& core = *tmo::core::TamsoCoreModule::instance;
    static const char* const kinds[] = {"Kick", "Snare", "Hats", "Bass", "Lead", "Pad", "Vox", "Keys",
                                        "Perc", "Arp", "FX", "Chords", "Sub", "Pluck", "Strings"};
    static const char* const parts[] = {"Intro", "Verse", "Chorus", "Bridge", "Drop", "Outro"};
    uint32_t nextId = 1;
    SmartPtr<ModelObject> root = tmo::test::makeWithRequiredTargets(core.tamsoDocumentClass.get(), nextId);
    ModelObject* group = static_cast<tmo::core::TamsoDocument*>(root.get())->getTrackGroup();
    std::vector<tmo::core::Track*> tracks;
    for (int t = 0; t < projectTracks; ++t) {
        tmo::core::Track* track = projectbench::addTrack(group, nextId, projectParameters);
        tmo::core::TrackTimeline* timeline = track->getTimeline();
        tmo::test::member<StringAttributeDefinition>(timeline, "title")
            ->storeValue(timeline, String((std::string(kinds[t % 15]) + " " + std::to_string(t + 1)).c_str()));
        ModelObject* clips = timeline->getClipTimeline();
        for (int c = 0; c < projectClips; ++c) {
            SmartPtr<ModelObject> clip =
                tmo::test::makeWithRequiredTargets(core.instrumentNoteClipEventClass.get(), nextId);
            const std::string name = std::string(kinds[t % 15]) + " " + parts[c % 6] + " " +
                                     std::to_string(t * projectClips + c + 1);
            tmo::test::member<StringAttributeDefinition>(clip.get(), "name")->storeValue(clip.get(), String(name.c_str()));
            tmo::test::storeRelationship(clips, "events", clip.get());
        }
        tracks.push_back(track);
    }
    projectbench::routeSendsToTheNextTrack(tracks);
    return root;
}

const SmartPtr<modrix::core::ModelObject>& project()
{
    static const SmartPtr<modrix::core::ModelObject> tree = projectTree();
    return tree;
}

// The project as protobuf messages: per object its class and object ids and
// every member the writer writes (attributes by member id; owned targets
// nested, others by the 1-based depth-first position the compact form gives
// them).
class ProjectRecords {
public:
    explicit ProjectRecords(modrix::core::ModelObject* root)
    {
        number(root);
        convert(root, message);
    }
    quonta::bench::ModelObject message;
    double objects() const { return static_cast<double>(indexes.size()); }

private:
    using ModelObject = modrix::core::ModelObject;
    static bool written(ModelObject* object, modrix::core::PropertyDefinition* property)
    {
        return WriteOptions::allProperties->shouldWrite(object, property);
    }
    template <class Visit>
    static void eachTarget(ModelObject* object, Visit visit)
    {
        for (modrix::core::PropertyDefinition* property : object->getClassDefinition()->getProperties()) {
            auto* relationship = dynamic_cast<modrix::core::RelationshipDefinition*>(property);
            if (relationship == nullptr || !written(object, property)) {
                continue;
            }
            const uint64_t count = relationship->getValueCount(object);
            for (uint64_t i = 0; i < count; ++i) {
                if (ModelObject* target = relationship->getValueAt(object, i)) {
                    visit(relationship, target);
                }
            }
        }
    }
    void number(ModelObject* object)
    {
        indexes.emplace(object, static_cast<int32_t>(indexes.size() + 1));
        eachTarget(object, [&](modrix::core::RelationshipDefinition* relationship, ModelObject* target) {
            if (relationship->isStrong()) {
                number(target);
            }
        });
    }
    void convert(ModelObject* object, quonta::bench::ModelObject& out)
    {
        out.set_class_id(object->getClassDefinition()->getClassId());
        out.set_object_id(static_cast<int32_t>(object->getObjectId()));
        for (modrix::core::PropertyDefinition* property : object->getClassDefinition()->getProperties()) {
            if (dynamic_cast<modrix::core::RelationshipDefinition*>(property) != nullptr ||
                !written(object, property)) {
                continue;
            }
            quonta::bench::recordAttribute(object, property, out);
        }
        quonta::bench::Relationship* last = nullptr;
        eachTarget(object, [&](modrix::core::RelationshipDefinition* relationship, ModelObject* target) {
            if (last == nullptr || last->member_id() != relationship->getMemberId()) {
                last = out.add_relationships();
                last->set_member_id(relationship->getMemberId());
            }
            if (relationship->isStrong()) {
                convert(target, *last->add_owned());
            } else {
                const auto found = indexes.find(target);
                last->add_references(found == indexes.end() ? 0 : found->second);
            }
        });
    }
    std::unordered_map<const ModelObject*, int32_t> indexes;
};

const ProjectRecords& projectRecords()
{
    static const ProjectRecords records(project().get());
    return records;
}

void writeProject(Bytes& bytes)
{
    bytes.clear();
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
    project()->write(*output, WriteOptions::allProperties);
}

SmartPtr<modrix::core::ModelObject> readProject(const Bytes& bytes)
{
    return tmo::core::TamsoCoreModule::instance->tamsoDocumentClass->readObjectFromData(
        bytes, ReadOptions::allProperties);
}

void write_project_ours(benchmark::State& state)
{
    const double objects = projectRecords().objects();
    Bytes bytes;
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        writeProject(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    countObjects(state, faultsBefore, bytes.size(), objects);
}
BENCHMARK(write_project_ours)->Unit(benchmark::kMillisecond);

void write_project_protobuf(benchmark::State& state)
{
    writeMessageRow(state, projectRecords().message, projectRecords().objects());
}
BENCHMARK(write_project_protobuf)->Unit(benchmark::kMillisecond);

void read_project_ours(benchmark::State& state)
{
    const double objects = projectRecords().objects();
    Bytes bytes;
    writeProject(bytes);
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        SmartPtr<modrix::core::ModelObject> root = readProject(bytes);
        benchmark::DoNotOptimize(root.get());
    }
    countObjects(state, faultsBefore, bytes.size(), objects);
}
BENCHMARK(read_project_ours)->Unit(benchmark::kMillisecond);

void read_project_protobuf_heap(benchmark::State& state)
{
    const ProjectRecords& records = projectRecords();
    const std::string bytes = records.message.SerializeAsString();
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        quonta::bench::ModelObject message;
        message.ParseFromString(bytes);
        benchmark::DoNotOptimize(&message);
    }
    countObjects(state, faultsBefore, bytes.size(), records.objects());
}
BENCHMARK(read_project_protobuf_heap)->Unit(benchmark::kMillisecond);

template <Half timed>
void read_project_ours_half(benchmark::State& state)
{
    const double objects = projectRecords().objects();
    Bytes bytes;
    writeProject(bytes);
    readHalf<timed>(state, bytes.size(), [&] { return readProject(bytes); }, objects);
}
BENCHMARK(read_project_ours_half<Half::making>)->Name("read_project_ours_make")->Unit(benchmark::kMillisecond);
BENCHMARK(read_project_ours_half<Half::releasing>)->Name("read_project_ours_release")->Unit(benchmark::kMillisecond);

template <Half timed>
void read_project_protobuf_heap_half(benchmark::State& state)
{
    const ProjectRecords& records = projectRecords();
    const std::string bytes = records.message.SerializeAsString();
    readHalf<timed>(
        state, bytes.size(),
        [&] {
            auto message = std::make_unique<quonta::bench::ModelObject>();
            message->ParseFromString(bytes);
            return message;
        },
        records.objects());
}
BENCHMARK(read_project_protobuf_heap_half<Half::making>)
    ->Name("read_project_protobuf_heap_make")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(read_project_protobuf_heap_half<Half::releasing>)
    ->Name("read_project_protobuf_heap_release")
    ->Unit(benchmark::kMillisecond);

// A message-sized tree: one track of ten items, written or read over and
// over, where the per-call set-up counts as much as the per-object work.
SmartPtr<Item> smallTree()
{
    model();
    SmartPtr<Item> root = makeItem("track");
    Item* previous = nullptr;
    for (int i = 0; i < 10; ++i) {
        Item* item = root->add(makeItem("item").get());
        item->level = i;
        item->gain = 0.5 * i;
        item->flags = {true, false, i % 2 == 0};
        item->partner = previous;
        previous = item;
    }
    return root;
}

void write_small_ours(benchmark::State& state)
{
    writeRowOurs(state, smallTree(), smallObjectCount);
}
BENCHMARK(write_small_ours);

void write_small_protobuf(benchmark::State& state)
{
    writeRowProtobuf(state, smallTree(), smallObjectCount);
}
BENCHMARK(write_small_protobuf);

void read_small_ours(benchmark::State& state)
{
    Bytes bytes;
    writeOurs(smallTree().get(), bytes);
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        SmartPtr<modrix::core::ModelObject> root =
            WireModule::instance->itemClass->readObjectFromData(bytes, ReadOptions::nonTransientProperties);
        benchmark::DoNotOptimize(root.get());
    }
    countObjects(state, faultsBefore, bytes.size(), smallObjectCount);
}
BENCHMARK(read_small_ours);

void read_small_protobuf_heap(benchmark::State& state)
{
    const std::string bytes = PeerTree(smallTree().get()).message.SerializeAsString();
    const double faultsBefore = minorFaults();
    for (auto _ : state) {
        quonta::bench::Item item;
        item.ParseFromString(bytes);
        benchmark::DoNotOptimize(&item);
    }
    countObjects(state, faultsBefore, bytes.size(), smallObjectCount);
}
BENCHMARK(read_small_protobuf_heap);

} // namespace
