// Value atoms on the protocol's real path.
//
// - ChangesToNodes: one composite of 1,000 "value" changes (one per decimal
//   atom) decoded from its compact binary form, applied to 1,000 decimal
//   value atoms, each queueing its node message with the engine's node
//   manager; the batch is committed.
// - ReportsToOneBatch: 1,000 node reports (values from automation playback,
//   one per atom) handled in one object-manager event of a real protocol
//   client, whose end flushes them as one batch for the connection (wall
//   time: the event runs on the client's object-manager thread).
// - Wire/Ours and Wire/Protobuf: the wire part alone, the same 1,000
//   (object id, member id, double) records encoded and decoded, by our compact
//   binary form and by protobuf.
//
// Figures are ratios of the two wire benchmarks run in one program; the
// machine's load goes beside them.

#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "changes.pb.h"
#include "engine/core/Arguments.h"
#include "modrix/client/Client.h"
#include "modrix/client/RemoteServerConnection.h"
#include "modrix/core/CompactBinaryObjectInput.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/ObjectManagerAction.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/gen/GeneratedMembers.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/LoginRequest.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/TestServer.h"
#include "modrix/testserver/TestServerConnection.h"
#include "RegisterSchemaModules.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/core/TamsoCoreModule.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ClassDefinition;
using modrix::core::ModelObject;
using Bytes = std::vector<uint8_t>;

// Times value changes and reports through real model classes, and the wire formats apart from
// them. The tree benchmarks share one engine model and two bench classes, both set up once, and
// each builds its own tree, where list position i holds object id 2 + i. Changes are encoded,
// decoded and applied by object id through TreeSide, while reports go through a logged-in client
// and are counted at the server end. COUNT fixes the tree size, the ids and the expected totals,
// so all of them move with it.
constexpr int COUNT = 1000;
// Both wire forms write this member id into each record, so that their payloads carry the same
// fields.
constexpr int32_t VALUE_MEMBER = 712;

modrix::core::Model& engineModel()
{
    // The extra reference is never released, so smart pointers that come and go on the model
    // cannot destroy it before the process ends.
    static modrix::core::Model* const made = [] {
        auto* model = new modrix::core::Model();
        model->incrementRefCount();
        quonta::schema::registerSchemaModules(*model);
        return model;
    }();
    return *made;
}

// A node that takes every message and does nothing: the benchmark measures
// the model side up to the queued record.
class QuietNode final : public tmo::core::EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
    void build() override {}
};

// A decimal value atom of the real class with a quiet node.
class BenchAtom final : public tmo::core::DecimalValueAtom {
public:
    // The caller gets a plain heap pointer. ChangesToNodes takes it back with takeNode() and
    // deletes it.
    tmo::core::EngineObjectNode* instantiateNode() override { return new QuietNode(this); }
};

class BenchAtomClass final : public tmo::core::DecimalValueAtomClass {
public:
    BenchAtomClass() : DecimalValueAtomClass(String("bench_decimal_value_atom"), 990301) {}
    bool isAbstract() const override { return false; }
    // make() creates objects through their class, so this override is what puts a BenchAtom, and
    // with it a QuietNode, into the tree.
    ModelObject* newInstance() override { return new BenchAtom(); }
    void linkSuperclass() override { setSuperclass(tmo::core::TamsoCoreModule::instance->decimalValueAtomClass.get()); }
};

// The root of the benchmark's tree: a list of atoms ("atoms", strong).
class ParameterList;
class ParameterListClass final : public modrix::core::ObjectClassDefinition {
public:
    ParameterListClass() : ObjectClassDefinition(String("bench_parameter_list"), 990302) {}
    bool isAbstract() const override { return false; }
    // Defined further down, because ParameterList is still an incomplete type here.
    ModelObject* newInstance() override;
    void linkSuperclass() override
    {
        setSuperclass(modrix::gen::coreObjectClass(tmo::core::TamsoCoreModule::instance));
    }
    void defineProperties() override;
    struct AtomsMember;
    // Null until defineProperties() has run. Both atomsMember() and parameterTree() dereference
    // it, so no list may be used before that.
    SmartPtr<modrix::core::OneToManyRelationshipDefinition> atomsDefinition;
};

// Both pointers stay null until registerBenchClasses() sets them. ParameterList and AtomsMember
// read them on use rather than keeping copies.
ParameterListClass* listClass = nullptr;
BenchAtomClass* atomClass = nullptr;

class ParameterList final : public ModelObject {
public:
    ClassDefinition* getClassDefinition() const override { return listClass; }
    modrix::core::OneToManyRelationship& atomsMember()
    {
        return mAtomsMember.get(this, listClass->atomsDefinition.get());
    }
    void insertIntoAtoms(tmo::core::DecimalValueAtom* item, uint64_t index)
    {
        // The shared helper changes the vector and the relationship member together. Changing
        // mAtoms directly would bypass the member and the strong ownership.
        modrix::gen::relationship::insert<tmo::core::DecimalValueAtom, modrix::gen::Ownership::strong>(
            *this, mAtoms, atomsMember(), item, index);
    }
    void removeFromAtoms(tmo::core::DecimalValueAtom* item, uint64_t index, bool releasing)
    {
        modrix::gen::relationship::remove<tmo::core::DecimalValueAtom, modrix::gen::Ownership::strong>(
            *this, mAtoms, atomsMember(), item, index, releasing);
    }
    void clearAtoms()
    {
        modrix::gen::relationship::clear<tmo::core::DecimalValueAtom, modrix::gen::Ownership::strong>(
            *this, mAtoms, atomsMember());
    }

    // Order matters: atom i has object id 2 + i, and TreeSide finds atoms by that offset instead
    // of searching.
    std::vector<SmartPtr<tmo::core::DecimalValueAtom>> mAtoms;
    modrix::core::RelationshipSlot<modrix::core::OneToManyRelationship> mAtomsMember;
};

// Compile-time description from which ToManyRelationship builds the "atoms" member. It routes
// generic inserts, removals and clears to the list's own methods, and it stands after
// ParameterList because its functions need the complete type.
struct ParameterListClass::AtomsMember {
    using Object = ParameterList;
    static constexpr const char* name = "atoms";
    static constexpr int32_t id = 1;
    static constexpr bool transient = false;
    static constexpr uint8_t traits = 0;
    static ClassDefinition* declaringClass() { return listClass; }
    using Target = tmo::core::DecimalValueAtom;
    static constexpr modrix::gen::Ownership ownership = modrix::gen::Ownership::strong;
    // The target is the general decimal atom class, not the bench one. BenchAtoms fit because
    // their class has it as superclass.
    static ClassDefinition* targetClass() { return tmo::core::TamsoCoreModule::instance->decimalValueAtomClass.get(); }
    static auto& field(Object& o) { return o.mAtoms; }
    static auto& member(Object& o) { return o.atomsMember(); }
    static constexpr const char* item = "atom";
    static constexpr bool editable = true;
    static void insert(Object& o, Target* t, uint64_t i) { o.insertIntoAtoms(t, i); }
    static void remove(Object& o, Target* t, uint64_t i, bool r) { o.removeFromAtoms(t, i, r); }
    static void clear(Object& o) { o.clearAtoms(); }
};

ModelObject* ParameterListClass::newInstance()
{
    return new ParameterList();
}

void ParameterListClass::defineProperties()
{
    ObjectClassDefinition::defineProperties();
    // AtomsMember::declaringClass() returns listClass, so that global must be assigned before this
    // method is called.
    atomsDefinition = new modrix::gen::ToManyRelationship<AtomsMember>();
    addMember(atomsDefinition.get());
}

void registerBenchClasses()
{
    // Google Benchmark calls a benchmark function several times, to find an iteration count and
    // for repetitions. The static initialiser makes sure that the classes are added to the shared
    // model only once.
    static const bool done = [] {
        modrix::core::Model& model = engineModel();
        SmartPtr<modrix::core::ModuleDefinition> module(new modrix::core::ModuleDefinition(String("value_atoms_bench")));
        atomClass = new BenchAtomClass();
        listClass = new ParameterListClass();
        module->addClass(atomClass);
        module->addClass(listClass);
        model.addModule(module.get());
        module->addRequiredModule(tmo::core::TamsoCoreModule::instance);
        // Superclasses are linked for both classes before either defines its properties, so
        // inherited definitions can be reached by then. Linking dereferences
        // TamsoCoreModule::instance, which must therefore be set already.
        atomClass->linkSuperclass();
        listClass->linkSuperclass();
        atomClass->defineProperties();
        listClass->defineProperties();
        return true;
    }();
    (void)done;
}

// Builds an object without a reader: relationships first, then the default of each property its
// class lists, and the id last. The new instance goes straight into a smart pointer, so it is
// owned during the remaining steps.
SmartPtr<ModelObject> make(ClassDefinition* c, uint32_t objectId)
{
    SmartPtr<ModelObject> object(c->newInstance());
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(objectId);
    return object;
}

void attach(ModelObject* owner, const char* member, ModelObject* target)
{
    // The cast is unchecked, so the name must be that of a one-to-one relationship of the owner's
    // class.
    static_cast<modrix::core::OneToOneRelationshipDefinition*>(owner->getClassDefinition()->getMember(String(member)))
        ->storeReadValue(owner, target);
}

// The list (object 1) and its atoms (objects 2 to 1,001), each with its
// decimal value type and shared-memory helper.
SmartPtr<ModelObject> parameterTree()
{
    registerBenchClasses();
    tmo::core::TamsoCoreModule& core = *tmo::core::TamsoCoreModule::instance;
    SmartPtr<ModelObject> list = make(listClass, 1);
    // Ids for the helper objects start after the last atom, at 1,002. Atom i gets 1,002 + 2i for
    // its value type and 1,003 + 2i for its memory helper, so the last atom (id 1,001) has 3,000
    // and 3,001.
    uint32_t nextId = 1 + COUNT + 1;
    for (int i = 0; i < COUNT; ++i) {
        SmartPtr<ModelObject> atom = make(atomClass, uint32_t(2 + i));
        attach(atom.get(), "value_type", make(core.decimalValueTypeClass.get(), nextId++).get());
        attach(atom.get(), "engine_shared_memory_helper",
               make(core.engineSharedMemoryHelperClass.get(), nextId++).get());
        listClass->atomsDefinition->storeReadValue(list.get(), atom.get());
    }
    return list;
}

SmartPtr<modrix::protocol::CompositeRequest> changes(double value)
{
    // The result is dropped on purpose: the call makes sure the protocol model exists before
    // requests are created.
    modrix::protocol::ProtocolModel::getInstance();
    SmartPtr<modrix::protocol::CompositeRequest> composite = modrix::protocol::CompositeRequest::create();
    for (int i = 0; i < COUNT; ++i) {
        // With a start value of 0.25, request 0 sets object 2 to 0.25 and request 999 sets object
        // 1,001 to 1.249.
        composite->insertIntoRequests(
            modrix::protocol::DoubleValueChangeRequest::create(2 + i, VALUE_MEMBER, value + i * 1e-3).get(), i);
    }
    return composite;
}

Bytes encode(ModelObject* message)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    message->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    // Must come before the return, so that anything the output still buffers reaches the byte
    // vector.
    output->flush();
    return bytes;
}

// The stream is given a pointer to the bytes, so they must outlive the call. The result has the
// general object type, and callers cast it to the message they expect.
SmartPtr<ModelObject> decode(const Bytes& bytes)
{
    SmartPtr<base::core::VectorInputStream> stream(new base::core::VectorInputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectInput> input(new modrix::core::CompactBinaryObjectInput(
        stream.get(), modrix::protocol::ProtocolModel::getInstance(), modrix::core::ReadOptions::nonTransientProperties));
    return modrix::protocol::ProtocolModel::getInstance()->getCoreModule()->getObjectClass()->readObject(
        *input, modrix::core::ReadOptions::nonTransientProperties);
}

// The receiving side of the changes benchmark: object ids of the tree.
class TreeSide final : public modrix::protocol::ClientOrServer {
public:
    explicit TreeSide(ParameterList* list) : mList(list) {}
    ModelObject* getObjectById(uint32_t id) override
    {
        if (id == 1) {
            return mList;
        }
        // Id 2 gives atom 0 and id 1,001 gives atom 999. Id 0 and the ids from 1,002 up, which
        // belong to value types and helpers, give null.
        return id >= 2 && id < 2 + mList->mAtoms.size() ? mList->mAtoms[id - 2].get() : nullptr;
    }
    modrix::core::Model* getModel() override { return &engineModel(); }
    modrix::core::ReadOptions* getReadOptions() override { return nullptr; }

private:
    // Not owned: the benchmark keeps the tree alive for as long as this side is used.
    ParameterList* mList;
};

void ChangesToNodes(benchmark::State& state)
{
    SmartPtr<ModelObject> tree = parameterTree();
    auto* list = static_cast<ParameterList*>(tree.get());
    for (auto& atom : list->mAtoms) {
        atom->createNode<tmo::core::EngineObjectNode>();
    }
    TreeSide side(list);
    // Two batches whose values differ by 0.5 for each atom. Alternating them means that no batch
    // repeats the values set by the one before. Encoding happens here, outside the timed loop.
    const Bytes batches[2] = {encode(changes(0.25).get()), encode(changes(0.75).get())};
    auto manager = std::make_unique<tmo::core::NodeManager>();
    tmo::core::currentNodeManager.store(manager.get());
    tmo::core::engineIsPresent.store(true);
    int turn = 0;
    std::size_t queued = 0;
    for (auto _ : state) {
        // The toggle runs 1, 0, 1, so the first iteration applies the 0.75 batch.
        SmartPtr<ModelObject> message = decode(batches[turn ^= 1]);
        static_cast<modrix::protocol::Request*>(message.get())->applyToClient(&side);
        // Read before the commit, while the records are still pending.
        queued += manager->getPendingRecordCount();
        manager->commitPendingMessages();
        // Draining is left out of the time but done in each iteration, so committed batches do not
        // pile up from one to the next.
        state.PauseTiming();
        // The audio thread's part: the batch goes back to its allocators.
        while (tmo::core::NodeManager::MessageBatch* batch = manager->takeMessageBatch()) {
            manager->freeMessageBatch(batch);
        }
        state.ResumeTiming();
    }
    // The total must match exactly: 10 iterations have to queue 10,000 records. Otherwise the run
    // is reported as an error instead of a time.
    if (queued != std::size_t(state.iterations()) * COUNT) {
        state.SkipWithError("not every change queued its node message");
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
    // The manager is a local that dies with this function, so the global pointer to it has to be
    // cleared first.
    tmo::core::currentNodeManager.store(nullptr);
    tmo::core::engineIsPresent.store(false);
    // The tree goes without an engine: the atoms forget their nodes.
    for (auto& atom : list->mAtoms) {
        delete atom->takeNode();
    }
}

// A protocol client logged in to the stand-in server with the parameter tree.
class BenchClient final : public modrix::client::Client {
public:
    using Client::Client;
    void loggedIn() override { ready.store(true); }
    // Atomic because the benchmark thread polls it while the client sets it from its own side.
    std::atomic<bool> ready{false};
};

void ReportsToOneBatch(benchmark::State& state)
{
    SmartPtr<ModelObject> tree = parameterTree();
    modrix::testserver::TestServer server;
    SmartPtr<base::core::Socket> socket = base::core::Socket::connect(String("127.0.0.1"), server.getPort());
    std::unique_ptr<modrix::testserver::TestServerConnection> connection = server.accept();
    // The client's half of the handshake runs on a second thread, since this thread has to play
    // the server and answer it. get() then joins that thread, and rethrows anything it threw,
    // before the socket is used again.
    auto handshake = std::async(std::launch::async, [&socket] {
        socket->requestService(String("/engine"), String("document"));
    });
    connection->readServiceRequest();
    connection->acceptService();
    handshake.get();
    SmartPtr<BenchClient> client(new BenchClient(new modrix::client::RemoteServerConnection(socket.get()), String(),
                                                 String(), &engineModel()));
    client->start();
    connection->readLogin();
    connection->acceptLogin(tree.get());
    while (!client->ready.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<tmo::core::DecimalValueAtom*> atoms;
    {
        // Reports must go to the atoms under the client's root, not to those of the tree handed to
        // the server. They are collected in an object-manager action, and the plain pointers hold
        // only while the client keeps that list.
        modrix::core::FunctionAction collect([&] {
            auto* list = static_cast<ParameterList*>(client->getObjectManager()->getRoot());
            for (auto& atom : list->mAtoms) {
                atoms.push_back(atom.get());
            }
        });
        client->getObjectManager()->executeAndWait(&collect);
    }
    // Built once and reused by each iteration, so the cost of filling the arguments is not timed.
    // They stay owned here and are deleted after the loop.
    std::vector<engine::ArgumentsToObject*> reports;
    for (int i = 0; i < COUNT; ++i) {
        reports.push_back(new engine::ArgumentsToObject());
        reports.back()->addDouble(0.5 + i * 1e-3);
    }
    int64_t received = 0;
    for (auto _ : state) {
        modrix::core::FunctionAction deliver([&] {
            for (int i = 0; i < COUNT; ++i) {
                atoms[i]->handleNodeMessage(tmo::core::ValueAtom::AUTOMATION_PLAYBACK_REPORT, reports[i]);
            }
        });
        // One event: its end flushes the reduction buffer as one batch.
        client->getObjectManager()->executeAndWait(&deliver);
        state.PauseTiming();
        // Exactly one message is read per event. Had the reports left in several messages, the
        // count would fall short of 1,000 per iteration and the check after the loop would report
        // an error.
        SmartPtr<ModelObject> batch = connection->receive();
        if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(batch.get())) {
            received += int64_t(composite->getRequestsCount());
        }
        state.ResumeTiming();
    }
    if (received != state.iterations() * COUNT) {
        state.SkipWithError("the reports did not leave as one batch of 1,000 calls");
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
    for (engine::ArgumentsToObject* report : reports) {
        delete report;
    }
    client->close();
}

void WireOurs(benchmark::State& state)
{
    engineModel();
    // Built once before the loop, so only encoding and decoding are timed.
    SmartPtr<modrix::protocol::CompositeRequest> composite = changes(0.25);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Bytes encoded = encode(composite.get());
        SmartPtr<ModelObject> decoded = decode(encoded);
        // Keeps the compiler from treating the decoded result as unused.
        benchmark::DoNotOptimize(decoded.get());
        bytes = encoded.size();
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
    state.counters["bytes"] = double(bytes);
}

void WireProtobuf(benchmark::State& state)
{
    std::vector<std::pair<int32_t, double>> records;
    for (int i = 0; i < COUNT; ++i) {
        // The same ids and values as changes(0.25) produces, so both forms carry equal data.
        records.emplace_back(2 + i, 0.25 + i * 1e-3);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new message each time, so filling it from the plain records is timed along with
        // serialising and parsing.
        quonta::bench::DoubleChanges message;
        for (const auto& [objectId, value] : records) {
            quonta::bench::DoubleChange* change = message.add_changes();
            change->set_object_id(objectId);
            change->set_member_id(VALUE_MEMBER);
            change->set_value(value);
        }
        std::string encoded;
        message.SerializeToString(&encoded);
        quonta::bench::DoubleChanges decoded;
        decoded.ParseFromString(encoded);
        benchmark::DoNotOptimize(decoded.changes_size());
        bytes = encoded.size();
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
    // The payload is the same in each iteration, so the last size stands for all and can be set
    // beside the counter of Wire/Ours.
    state.counters["bytes"] = double(bytes);
}

BENCHMARK(ChangesToNodes)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Real time is needed here: the benchmark thread mostly waits while the object-manager thread
// works, and its own CPU time would miss that work.
BENCHMARK(ReportsToOneBatch)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(WireOurs)->Name("Wire/Ours")->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(WireProtobuf)->Name("Wire/Protobuf")->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
