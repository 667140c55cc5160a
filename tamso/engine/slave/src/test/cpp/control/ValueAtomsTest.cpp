// Value types and value atoms against the stand-in user-interface server: what
// the server's changes queue for the atoms' nodes, and what the nodes'
// reports send back to the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "support/TestEngine.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/core/PortLayout.h"
#include "engine/core/AlignedClass.h"
#include "base/core/SharedMemory.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/control/BooleanValueAtom.h"
#include "tmo/core/BooleanValueType.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/control/DeviceModulationMapping.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/control/IndexedValueAtom.h"
#include "tmo/core/IndexedValueItem.h"
#include "tmo/core/IndexedValueType.h"
#include "tmo/control/IntegerValueAtom.h"
#include "tmo/control/IntegerValueAtomNode.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/core/IntegerValueType.h"
#include "tmo/control/MidiParameterAtom.h"
#include "tmo/core/MidiParameterType.h"
#include "tmo/core/MuteValueAtom.h"
#include "tmo/core/NumericDomain.h"
#include "tmo/core/NumericUnit.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/core/SettableDecimalValueAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/core/TempoValueType.h"
#include "tmo/control/TriggerAtom.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/control/MidiParameterAtomNode.h"
#include "tmo/track/MidiParameterContainerNode.h"
#include "tmo/control/SettableDecimalValueAtomNode.h"
#include "tmo/control/TriggerProcessor.h"
#include "tmo/control/IndexedValueAtomNode.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/test/ConstantModulation.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/component/AtomNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/WithNodeClass.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ClassDefinition;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using modrix::testserver::test::Session;

// Building the engine model comes first and its result is dropped: the call is made for its
// effect, because the next line dereferences TamsoCoreModule::instance without a check. Callers
// that need the core module go through here and not straight to `instance`.
TamsoCoreModule& coreModule()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// The order matters: nodeClass() uses an enumerator's number as an index into its list of classes.
// `trigger` is 5 and picks the sixth entry, "test_trigger_atom". A new kind has to take the same
// place in both lists, and atomTree() needs a case for it.
enum class Kind { decimal, settable, boolean, indexed, integer, trigger, midi };

// Gives the test class for `kind`. The seven classes are made together on the first call and kept
// in a function-local static, so later calls just index the list. They share one module, because a
// class can be linked and given its properties only once per process. The list holds plain
// pointers and owns nothing.
ClassDefinition* nodeClass(Kind kind)
{
    static const std::vector<ClassDefinition*> classes = [] {
        TamsoCoreModule& core = coreModule();
        std::vector<modrix::core::ObjectClassDefinition*> made = {
            new test::WithNodeClass<DecimalValueAtom, DecimalValueAtomClass>("test_decimal_value_atom", 990101,
                                                                             core.decimalValueAtomClass.get()),
            new test::WithNodeClass<SettableDecimalValueAtom, SettableDecimalValueAtomClass>(
                "test_settable_decimal_value_atom", 990102, core.settableDecimalValueAtomClass.get()),
            new test::WithNodeClass<BooleanValueAtom, BooleanValueAtomClass>("test_boolean_value_atom", 990103,
                                                                             core.booleanValueAtomClass.get()),
            new test::WithNodeClass<IndexedValueAtom, IndexedValueAtomClass>("test_indexed_value_atom", 990104,
                                                                             core.indexedValueAtomClass.get()),
            new test::WithNodeClass<IntegerValueAtom, IntegerValueAtomClass>("test_integer_value_atom", 990105,
                                                                             core.integerValueAtomClass.get()),
            new test::WithNodeClass<TriggerAtom, TriggerAtomClass>("test_trigger_atom", 990106,
                                                                   core.triggerAtomClass.get()),
            new test::WithNodeClass<MidiParameterAtom, MidiParameterAtomClass>("test_midi_parameter_atom", 990107,
                                                                               core.midiParameterAtomClass.get()),
        };
        // The order of setup: the classes join the module, the module joins the test model and
        // names the core module as required, and after that the classes are completed. For a
        // class, linkSuperclass() comes before defineProperties(), so the superclass is known when
        // the properties are defined.
        SmartPtr<modrix::core::ModuleDefinition> module(
            new modrix::core::ModuleDefinition(String("value_atom_test")));
        for (modrix::core::ObjectClassDefinition* c : made) {
            module->addClass(c);
        }
        test::addTestModule(*module);
        module->addRequiredModule(TamsoCoreModule::instance);
        for (modrix::core::ObjectClassDefinition* c : made) {
            c->linkSuperclass();
            c->defineProperties();
        }
        return std::vector<ClassDefinition*>(made.begin(), made.end());
    }();
    return classes[static_cast<std::size_t>(kind)];
}

// Makes an object by hand as the tests need it: relationships first, then the default of each
// property in the class, then the id. Change requests address their target by this id, so two
// objects of one tree must not share one.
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

// Stores `target` in a one-to-one relationship found by its name. The cast is unchecked, so
// `member` has to name a one-to-one relationship of the owner's class; a misspelt name or a member
// of another sort is not caught here.
void attach(ModelObject* owner, const char* member, ModelObject* target)
{
    static_cast<modrix::core::OneToOneRelationshipDefinition*>(owner->getClassDefinition()->getMember(String(member)))
        ->storeReadValue(owner, target);
}

void attachValueType(ModelObject* atom, ModelObject* type)
{
    attach(atom, "value_type", type);
}

// Builds the value type and one item per entry of `ids`, appended in the given order, so an item's
// position equals its index in `ids`. Object ids count up from the type's own: with objectId 2 and
// ids 10, 20, 30 the items become objects 3, 4 and 5. The local SmartPtr ends on return, so the
// plain pointer handed back relies on the link to `owner` to keep the type alive.
IndexedValueType* indexedType(ModelObject* owner, uint32_t objectId, const std::vector<int32_t>& ids)
{
    TamsoCoreModule& core = coreModule();
    SmartPtr<ModelObject> type = make(core.indexedValueTypeClass.get(), objectId);
    auto* indexed = static_cast<IndexedValueType*>(type.get());
    for (int32_t id : ids) {
        SmartPtr<ModelObject> item = make(core.indexedValueItemClass.get(), ++objectId);
        static_cast<IndexedValueItem*>(item.get())->setId(id);
        indexed->insertIntoItems(static_cast<IndexedValueItem*>(item.get()), indexed->getItemsCount());
    }
    attachValueType(owner, indexed);
    return indexed;
}

// The atom of `kind` as object 1 with a value type of its kind as object 2
// (none for the trigger atom; items from object 3 on for the indexed one).
SmartPtr<ModelObject> atomTree(Kind kind, const std::vector<int32_t>& itemIds = {})
{
    TamsoCoreModule& core = coreModule();
    SmartPtr<ModelObject> atom = make(nodeClass(kind), 1);
    ClassDefinition* type = nullptr;
    switch (kind) {
    // The MIDI parameter shares the decimal value type with the two decimal kinds. That is why a
    // change of the maximum on object 2 is expected at the MIDI atom's node as well.
    case Kind::decimal:
    case Kind::settable:
    case Kind::midi:
        type = core.decimalValueTypeClass.get();
        break;
    case Kind::boolean:
        type = core.booleanValueTypeClass.get();
        break;
    case Kind::integer:
        type = core.integerValueTypeClass.get();
        break;
    case Kind::indexed:
        indexedType(atom.get(), 2, itemIds);
        break;
    case Kind::trigger:
        break;
    }
    if (type != nullptr) {
        attachValueType(atom.get(), make(type, 2).get());
    }
    // The helper takes object id 9, which leaves ids 3 to 8 for items. Six items fit; a seventh
    // would be given id 9 too and clash with the helper.
    if (kind != Kind::trigger) {
        attach(atom.get(), "engine_shared_memory_helper", make(core.engineSharedMemoryHelperClass.get(), 9).get());
    }
    return atom;
}

// A session whose client mirrors the engine's model, logged in with `root`.
struct EngineSession : Session {
    // The engine's model is handed to the client so that it can make the engine's classes for the
    // objects it receives. The login is answered in the constructor, so a finished session already
    // has its root. `root` is the server's side of the tree; callers may pass a temporary that
    // ends with the statement.
    explicit EngineSession(ModelObject* root)
        : Session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        acceptLogin(modrix::testserver::LoginAnswer(), root);
    }
    // Returns the client's own object, not the one the test built and passed to the constructor.
    // Tests cast it statically to the kind they logged in with, and use it inside
    // onManagerThread().
    ModelObject* clientRoot() { return client->getObjectManager()->getRoot(); }
    // Sends `request` and waits until the client has applied it.
    void apply(ModelObject* request)
    {
        // The wait compares the client's count of processed requests with the number sent from
        // here, for equality. A request sent past this method would put the two counts out of step
        // and make later waits fail. A failed ASSERT leaves this method alone; the calling test
        // runs on.
        connection->send(request);
        ++sent;
        ASSERT_TRUE(modrix::testserver::test::eventually([&] { return client->processed.load() == sent; }));
    }
    int sent = 0;
};

// Builds a call of an operation without arguments. The request class is looked up by name in the
// protocol model, and the static cast below relies on that name being the one of
// InvokeOperationRequest.
SmartPtr<ModelObject> invoke(int32_t objectId, int32_t operationId)
{
    SmartPtr<ModelObject> request(modrix::protocol::ProtocolModel::getInstance()
                                      ->findClass(String("modrix_protocol.invoke_operation_request"))
                                      ->newInstance());
    request->initRelationships();
    auto* call = static_cast<modrix::protocol::InvokeOperationRequest*>(request.get());
    call->setTargetObjectId(objectId);
    call->setOperationId(operationId);
    return request;
}

// One node record as the tests compare it: its type, message id or child
// kind, and its arguments (integers and bools as integers, floating-point
// numbers as numbers; a block of int32 ids where message 22 carries one).
struct Argument {
    // One of the two fields carries the value and the other stays zero. A bool true and the
    // integer 1 are therefore equal here, and so are an integer 0 and real(0.0); the rows can rely
    // on the message id to tell which kind is meant.
    int64_t integer = 0;
    double number = 0.0;
    bool operator==(const Argument&) const = default;
};
struct Record {
    uint32_t type = test::NodeRecord::message;
    uint32_t id = 0;
    std::vector<Argument> arguments;
    std::vector<int32_t> block;
    bool operator==(const Record&) const = default;
};
Record message(uint32_t id, std::vector<Argument> arguments = {})
{
    return Record{test::NodeRecord::message, id, std::move(arguments), {}};
}
// Needed because braces fill `integer` first: {1} is the integer 1, while {0.5} would be a
// narrowing conversion and not compile. real(0.5) puts the number in the second field.
Argument real(double value)
{
    return Argument{0, value};
}

// Found by the test framework through the namespace of Record, so a failed comparison prints
// readable records in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const Record& record)
{
    out << "{type " << record.type << ", id " << record.id << ",";
    for (const Argument& argument : record.arguments) {
        out << " (" << argument.integer << ", " << argument.number << ")";
    }
    for (int32_t id : record.block) {
        out << " #" << id;
    }
    return out << "}";
}

// Every server change in a row is applied to a freshly logged-in atom;
// the records queued meanwhile are compared with the row's.
TEST(ValueAtoms, ChangesFromTheServerReachTheAtomsNode)
{
    using modrix::protocol::BoolValueChangeRequest;
    using modrix::protocol::DoubleValueChangeRequest;
    using modrix::protocol::EnumValueChangeRequest;
    using modrix::protocol::Int32ValueChangeRequest;
    using Requests = std::vector<SmartPtr<ModelObject>>;
    const int32_t DECIMAL_VALUE = 712, BOOLEAN_VALUE = 210, INDEXED_VALUE = 457, INTEGER_VALUE = 828;
    const int32_t MIN = 292, MAX = 293, DEFAULT_VALUE = 891, DOMAIN = 294, ENGINE_DOMAIN = 295, UNIT = 296,
                  SMOOTHING = 4433;
    // `node` false leaves the atom without a node, to show what then becomes of a change.
    // `requests` is a function, so the requests are made when the row runs. `assigningPreset`
    // stands last with a default, so that most rows can leave it out; it is expected back as the
    // second argument of a value message.
    struct Row {
        const char* name;
        Kind kind;
        bool node;
        std::vector<int32_t> itemIds;
        std::function<Requests()> requests;
        std::vector<Record> records;
        bool assigningPreset = false;
    };
    const std::vector<int32_t> items{10, 20, 30};
    const std::vector<Row> rows = {
        {"decimal value", Kind::decimal, true, {},
         [&] { return Requests{DoubleValueChangeRequest::create(1, DECIMAL_VALUE, 0.5)}; },
         {message(2, {real(0.5), {0}})}},
        {"the same value twice sends twice", Kind::decimal, true, {},
         [&] {
             // Both changes carry 0.5 and both must be queued: an equal value is not filtered out
             // on the way to the node.
             return Requests{DoubleValueChangeRequest::create(1, DECIMAL_VALUE, 0.5),
                             DoubleValueChangeRequest::create(1, DECIMAL_VALUE, 0.5)};
         },
         {message(2, {real(0.5), {0}}), message(2, {real(0.5), {0}})}},
        {"value without a node is freed, not sent", Kind::decimal, false, {},
         [&] { return Requests{DoubleValueChangeRequest::create(1, DECIMAL_VALUE, 0.5)}; },
         {Record{test::NodeRecord::freeArguments, 0, {real(0.5), {0}}, {}}}},
        {"settable decimal value", Kind::settable, true, {},
         [&] { return Requests{DoubleValueChangeRequest::create(1, DECIMAL_VALUE, -3.0)}; },
         {message(2, {real(-3.0), {0}})}},
        {"boolean value while a preset is assigned", Kind::boolean, true, {},
         [&] { return Requests{BoolValueChangeRequest::create(1, BOOLEAN_VALUE, true)}; },
         {message(2, {{1}, {1}})}, true},
        {"integer value", Kind::integer, true, {},
         [&] { return Requests{Int32ValueChangeRequest::create(1, INTEGER_VALUE, -7)}; },
         {message(2, {{-7}, {0}})}},
        {"indexed value to its position", Kind::indexed, true, items,
         [&] {
             // The node gets positions, not ids. Among 10, 20, 30 the id 20 is at position 1; 25
             // belongs to no item and goes out as -1, and is still sent.
             return Requests{Int32ValueChangeRequest::create(1, INDEXED_VALUE, 20),
                             Int32ValueChangeRequest::create(1, INDEXED_VALUE, 25)};
         },
         {message(2, {{1}, {0}}), message(2, {{-1}, {0}})}},
        {"indexed value without items", Kind::indexed, true, {},
         [&] { return Requests{Int32ValueChangeRequest::create(1, INDEXED_VALUE, 20)}; },
         {message(2, {{-1}, {0}})}},
        {"invalidate_value_type", Kind::indexed, true, items,
         [&] { return Requests{Int32ValueChangeRequest::create(1, INDEXED_VALUE, 30), invoke(1, 7354)}; },
         {message(2, {{2}, {0}}), Record{test::NodeRecord::message, 22, {{3}, {0}, {2}}, {10, 20, 30}}}},
        {"invalidate_value_type without items", Kind::indexed, true, {},
         [&] { return Requests{invoke(1, 7354)}; }, {Record{test::NodeRecord::message, 22, {{0}, {0}, {-1}}, {}}}},
        {"automation flags", Kind::decimal, true, {},
         [&] {
             // Six changes, four messages: 2772, 704, 7489 and 3370 become messages 10, 11, 23 and
             // 19. The last two, 1241 and 2001, queue nothing for the node; they are the flags
             // that a node reports itself with messages 15 and 16, as the test of the decimal
             // atom's reports shows.
             return Requests{BoolValueChangeRequest::create(1, 2772, true),
                             BoolValueChangeRequest::create(1, 704, true),
                             BoolValueChangeRequest::create(1, 7489, false),
                             Int32ValueChangeRequest::create(1, 3370, 64),
                             BoolValueChangeRequest::create(1, 1241, true),
                             BoolValueChangeRequest::create(1, 2001, true)};
         },
         {message(10, {{1}}), message(11, {{1}}), message(23, {{0}}), message(19, {{64}})}},
        {"automation flags without a node", Kind::decimal, false, {},
         [&] {
             // Without a node the three bool changes and the operation leave no trace. The integer
             // change does: its arguments have been made by then, so they turn up in a
             // freeArguments record that still holds the 64.
             return Requests{BoolValueChangeRequest::create(1, 2772, true),
                             BoolValueChangeRequest::create(1, 704, true),
                             BoolValueChangeRequest::create(1, 7489, false),
                             Int32ValueChangeRequest::create(1, 3370, 64), invoke(1, 2997)};
         },
         {Record{test::NodeRecord::freeArguments, 0, {{64}}, {}}}},
        {"handled operations", Kind::integer, true, {},
         [&] { return Requests{invoke(1, 2997), invoke(1, 2998), invoke(1, 950)}; },
         {message(17), message(18), message(14)}},
        {"decimal value type", Kind::decimal, true, {},
         [&] {
             // Nine changes, seven messages, in the order sent. UNIT and 1988 queue nothing, so
             // the message for MIN follows directly on the one for MAX. The changes go to object
             // 2, the value type, yet the messages are expected at the atom's node.
             return Requests{EnumValueChangeRequest::create(2, DOMAIN, NumericDomain::decibel->getNumber()),
                             DoubleValueChangeRequest::create(2, MAX, 0.0),
                             EnumValueChangeRequest::create(2, UNIT, NumericUnit::decibel->getNumber()),
                             DoubleValueChangeRequest::create(2, 1988, 0.01),
                             DoubleValueChangeRequest::create(2, MIN, -60.0),
                             DoubleValueChangeRequest::create(2, DEFAULT_VALUE, -6.0),
                             EnumValueChangeRequest::create(2, ENGINE_DOMAIN, NumericDomain::log->getNumber()),
                             EnumValueChangeRequest::create(2, 3014, 1),
                             BoolValueChangeRequest::create(2, SMOOTHING, false)};
         },
         {message(5, {{1}}), message(4, {real(0.0)}), message(3, {real(-60.0)}), message(9, {real(-6.0)}),
          message(6, {{7}}), message(7, {{1}}), message(8, {{0}})}},
        {"a NaN range or default is kept out and the kept value sent", Kind::decimal, true, {},
         [&] {
             // A NaN does not replace the stored number, but a message still goes out with what is
             // stored: after MAX 4.0 the NaN repeats 4.0, while MIN and DEFAULT_VALUE repeat their
             // 0.0. Setting MIN to 1.0 twice also sends twice.
             return Requests{DoubleValueChangeRequest::create(2, MAX, 4.0), DoubleValueChangeRequest::create(2, MAX, NAN),
                             DoubleValueChangeRequest::create(2, MIN, NAN),
                             DoubleValueChangeRequest::create(2, DEFAULT_VALUE, NAN),
                             DoubleValueChangeRequest::create(2, MIN, 1.0), DoubleValueChangeRequest::create(2, MIN, 1.0)};
         },
         {message(4, {real(4.0)}), message(4, {real(4.0)}), message(3, {real(0.0)}), message(9, {real(0.0)}),
          message(3, {real(1.0)}), message(3, {real(1.0)})}},
        {"decimal value type without a node", Kind::decimal, false, {},
         [&] { return Requests{DoubleValueChangeRequest::create(2, MIN, -60.0)}; }, {}},
        {"MIDI parameter", Kind::midi, true, {},
         [&] {
             // The first four changes and the last one reach the node, the last through the
             // decimal value type that the MIDI atom holds. 9990 queues nothing, so message 4
             // follows directly on message 32.
             return Requests{
                 EnumValueChangeRequest::create(1, 3064, MidiParameterType::channel_controller->getNumber()),
                 Int32ValueChangeRequest::create(1, 9989, 15), Int32ValueChangeRequest::create(1, 3065, 74),
                 BoolValueChangeRequest::create(1, 11362, true), BoolValueChangeRequest::create(1, 9990, false),
                 DoubleValueChangeRequest::create(2, MAX, 127.0)};
         },
         {message(25, {{2}}), message(24, {{15}}), message(26, {{74}}), message(32, {{1}}),
          message(4, {real(127.0)})}},
        {"trigger twice", Kind::trigger, true, {},
         [&] {
             // Setting true on a trigger that was just set to true still queues a second message
             // 0, without arguments. How two such messages become one event is tested at the end
             // with a real node.
             return Requests{BoolValueChangeRequest::create(1, 617, true), BoolValueChangeRequest::create(1, 617, true)};
         },
         {message(0), message(0)}},
        {"trigger without a node", Kind::trigger, false, {},
         [&] { return Requests{BoolValueChangeRequest::create(1, 617, true)}; }, {}},
    };

    // The server's change of the document's "is_assigning_preset", applied to
    // a document of its own (a whole project is not needed here).
    coreModule();
    SmartPtr<TamsoDocument> document(new TamsoDocument());
    document->initRelationships();
    document->setObjectId(7);
    // The least that a change request needs to be applied without a session: it finds its target
    // by id, and 7 is the one id known here. The number has to agree with the document's
    // setObjectId() above and with the request made in assigningPreset below.
    struct DocumentSide final : modrix::protocol::ClientOrServer {
        ModelObject* document = nullptr;
        ModelObject* getObjectById(uint32_t id) override { return id == 7 ? document : nullptr; }
        modrix::core::Model* getModel() override { return &test::engineModel(); }
        modrix::core::ReadOptions* getReadOptions() override { return nullptr; }
    } documentSide;
    documentSide.document = document.get();
    // The atoms under test are not linked to this document, so the flag reaches them by way of
    // state outside the document. It is therefore set at the start of a row and set back to false
    // at its end, or the next row would start with it.
    auto assigningPreset = [&](bool value) {
        BoolValueChangeRequest::create(7, 5340, value)->applyToClient(&documentSide);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The login is finished before the recording manager is made active, so the records begin
        // with the row's own work. The tree is a temporary and is gone after this statement; from
        // here on the client's copy is what counts.
        EngineSession session(atomTree(row.kind, row.itemIds).get());
        test::RecordingNodeManager manager;
        test::ActiveNodeManager active(manager);
        std::vector<Record> recorded;
        // The ids are copied at the moment the message is queued, because the records kept for
        // later hold no contents of a block. The message has three arguments: the number of ids,
        // the block and the position of the value. With a number of 0 the copied range is empty.
        manager.inspect = [&](uint32_t messageId, const engine::Arguments& arguments) {
            if (messageId == IndexedValueAtom::ITEMS_MESSAGE && arguments.count == 3) {
                const auto* ids = static_cast<const int32_t*>(arguments.getPointer(1));
                recorded.push_back(Record{0, 0, {}, std::vector<int32_t>(ids, ids + arguments.getInt(0))});
            }
        };
        // The preset flag is in place before the node exists and before the first change is
        // applied, so it covers the whole row.
        onManagerThread(*session.client, [&] {
            assigningPreset(row.assigningPreset);
            if (row.node) {
                static_cast<EngineObject*>(session.clientRoot())->createNode<EngineObjectNode>();
            }
        });
        for (const SmartPtr<ModelObject>& request : row.requests()) {
            session.apply(request.get());
        }
        std::vector<Record> records;
        std::size_t blocks = 0;
        // The records are read on the manager's thread, the one that queues them. A message has to
        // be aimed at the atom's own node, also when the change was made to its value type.
        onManagerThread(*session.client, [&] {
            EngineObjectNode* node = static_cast<EngineObject*>(session.clientRoot())->getNode();
            for (const test::NodeRecord& r : manager.records) {
                if (r.type == test::NodeRecord::message) {
                    EXPECT_EQ(r.target, node);
                }
                Record record{r.type, r.kindOrMessageId, {}, {}};
                for (std::size_t i = 0; i < r.arguments.size(); ++i) {
                    // A block is a pointer and cannot be compared with a row, so a zero stands in
                    // its place. That is the {0} in the middle of the expected message 22: {3},
                    // {0}, {2} for three ids with the value at position 2.
                    record.arguments.push_back(r.arguments[i].tag == engine::Arguments::ownedBlock
                                                   ? Argument{}
                                                   : Argument{r.arguments[i].integer, r.arguments[i].number});
                }
                // The copies made by `inspect` are matched to their messages by order alone: the
                // first items message takes the first copy, and so on. A message that was not
                // copied would make at() throw.
                if (r.kindOrMessageId == IndexedValueAtom::ITEMS_MESSAGE && r.type == test::NodeRecord::message) {
                    record.block = recorded.at(blocks++).block;
                }
                records.push_back(record);
            }
            assigningPreset(false);
        });
        EXPECT_EQ(records, row.records);
    }
}

// "midi_channel" is held to 0..15: the peer's 16 is refused before the atom
// sees it, so nothing is stored or sent.
TEST(ValueAtoms, MidiChannelOutsideItsRangeIsRefused)
{
    EngineSession session(atomTree(Kind::midi).get());
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    // The handler below is a lambda without captures and can reach the list because it is static.
    // The list then outlives the test, so it is cleared first for the case that the test runs
    // again in the same process.
    static std::vector<std::string> reported;
    reported.clear();
    base::core::pushAssertionHandler(
        [](const String&, const String& text, const char*, const char*, int, bool*) -> int {
            reported.push_back(text.toStdString());
            return 0;
        });
    onManagerThread(*session.client, [&] {
        static_cast<EngineObject*>(session.clientRoot())->createNode<EngineObjectNode>();
    });
    // 15 is the last value within the range and gives the one expected record. 16 is refused, but
    // still counts as a processed request, since apply() waits for the second one too. Both waits
    // end before the handler is popped, so the refusal is caught by it.
    session.apply(modrix::protocol::Int32ValueChangeRequest::create(1, 9989, 15).get());
    session.apply(modrix::protocol::Int32ValueChangeRequest::create(1, 9989, 16).get());
    base::core::popAssertionHandler();
    int32_t channel = -1;
    std::size_t records = 0;
    onManagerThread(*session.client, [&] {
        channel = static_cast<MidiParameterAtom*>(session.clientRoot())->getMidiChannel();
        records = manager.records.size();
    });
    EXPECT_EQ(channel, 15);
    EXPECT_EQ(records, 1u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("is outside the range of member midi_channel"), std::string::npos) << reported[0];
}

// What reached the server up to a marker: value changes as (member id,
// value) and operation calls as (operation id, arguments).
struct Wire {
    bool call = false;
    int32_t id = 0;
    // Kept as text, so that numbers, bools and null fit into one list and can be compared at once.
    std::vector<std::string> values;
    bool operator==(const Wire&) const = default;
};

// Doubles are written with six decimals, which hides the error of a float on its way: 0.3f is
// about 0.30000001 as a double and reads "0.300000". A value of a sort not listed gives "?", so it
// shows up as a difference and is not dropped.
std::string text(ModelObject* value)
{
    if (auto* number = dynamic_cast<modrix::protocol::DoubleProtocolValue*>(value)) {
        return std::to_string(number->getValue());
    }
    if (auto* number = dynamic_cast<modrix::protocol::Int32ProtocolValue*>(value)) {
        return std::to_string(number->getValue());
    }
    if (auto* flag = dynamic_cast<modrix::protocol::BoolProtocolValue*>(value)) {
        return flag->getValue() ? "true" : "false";
    }
    if (dynamic_cast<modrix::protocol::NullProtocolValue*>(value) != nullptr) {
        return "null";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const Wire& wire)
{
    out << (wire.call ? "call " : "change ") << wire.id;
    for (const std::string& value : wire.values) {
        out << " " << value;
    }
    return out;
}

// Publishes "is_playing_relative_clip_automation" (never published by the
// reports) and reads everything the server receives before it. The flag
// flips on each call: an unchanged value is not sent.
std::vector<Wire> receivedUpToMarker(EngineSession& session, ValueAtom* atom)
{
    const int32_t MARKER = 5405;
    // The marker is published on the manager's thread after the work under test, so what that work
    // sent goes out before it or in the same batch.
    onManagerThread(*session.client,
                    [&] { atom->publishIsPlayingRelativeClipAutomation(!atom->getIsPlayingRelativeClipAutomation()); });
    std::vector<Wire> out;
    // Events flushed together share a batch, whose order puts reducible
    // messages last: the batch that holds the marker is read whole.
    bool marked = false;
    while (!marked) {
        // An empty result means that nothing more can be read. The failure is noted and what was
        // read so far is returned, so that the loop ends and the caller's comparison can still
        // print it.
        SmartPtr<ModelObject> received = session.connection->receive();
        if (!received) {
            ADD_FAILURE() << "no marker";
            return out;
        }
        std::vector<ModelObject*> messages{received.get()};
        if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(received.get())) {
            // A batch is taken apart into its requests. The pointers are borrowed from `received`
            // and hold for this round of the loop.
            messages.clear();
            for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                messages.push_back(composite->getRequestsAt(i));
            }
        }
        for (ModelObject* message : messages) {
            if (auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message)) {
                Wire wire{true, call->getOperationId(), {}};
                for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
                    wire.values.push_back(text(call->getArgumentsAt(i)));
                }
                out.push_back(wire);
            } else if (auto* flag = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message)) {
                // The marker itself is not part of the result. Reading goes on with the rest of
                // the batch, since messages behind it may belong to the work under test.
                if (flag->getPropertyId() == MARKER) {
                    marked = true;
                    continue;
                }
                out.push_back(Wire{false, flag->getPropertyId(), {flag->getValue() ? "true" : "false"}});
            } else if (auto* change = dynamic_cast<modrix::protocol::PropertyValueChangeRequest*>(message)) {
                out.push_back(Wire{false, change->getPropertyId(), {"?"}});
            }
        }
    }
    return out;
}

// Makes the arguments of a report with `new` and lets the caller fill them; the caller also has to
// delete them, as handleNodeMessage() leaves them to it.
engine::ArgumentsToObject* report(std::function<void(engine::ArgumentsToObject&)> fill)
{
    auto* arguments = new engine::ArgumentsToObject();
    fill(*arguments);
    return arguments;
}

// The reports that one object-manager tick delivers, one event: reducible
// calls merge, touches and flags do not; a document value is stored
// without a message to the node and without a value change on the wire.
TEST(ValueAtoms, ReportsOfADecimalAtomReachTheServer)
{
    EngineSession session(atomTree(Kind::decimal).get());
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    auto* atom = static_cast<DecimalValueAtom*>(session.clientRoot());
    double stored = 0.0;
    // The reports are handed over in a single call on the manager's thread, so that they fall into
    // one event and reducible ones can merge. Spread over several calls, 0.25 could reach the
    // server as a message of its own.
    onManagerThread(*session.client, [&] {
        atom->createNode<EngineObjectNode>();
        // Stands in for the queue that brings a node's reports: hands them to the atom and then
        // deletes the arguments. Touch reports have none, and deleting a null pointer does
        // nothing.
        auto deliver = [&](uint32_t id, engine::ArgumentsToObject* arguments) {
            atom->handleNodeMessage(id, arguments);
            delete arguments;
        };
        // The two automation values merge into one call of operation 1163 that carries the later
        // one, 0.75. The two reports of message 30 further down stay two calls of 10744.
        deliver(0, report([](auto& a) { a.addDouble(0.25); }));
        deliver(0, report([](auto& a) { a.addDouble(0.75); }));
        deliver(30, nullptr);
        deliver(30, nullptr);
        deliver(31, nullptr);
        // The input source 7, the value 0.6 and an object, here null, become the three arguments
        // of operation 9800. This is also the report that stores its value in the atom, which is
        // why `stored` is 0.6 and not 0.75.
        deliver(1, report([](auto& a) {
                    a.addInt(7);
                    a.addDouble(0.6);
                    a.addObject(nullptr);
                }));
        deliver(15, report([](auto& a) { a.addBool(true); }));
        deliver(16, report([](auto& a) { a.addBool(true); }));
        // No message 99 is known to the atom; nothing on the wire is expected for it.
        deliver(99, report([](auto& a) { a.addBool(true); }));
        stored = atom->getValue();
    });
    // The reduction buffer keeps the order within reducible and within
    // non-reducible messages, not between them.
    std::vector<Wire> received = receivedUpToMarker(session, atom);
    // Puts calls before value changes and orders each group by id, so that the comparison does not
    // depend on how the two kinds of message were interleaved. The sort is stable: calls with the
    // same id keep the order in which they arrived.
    std::stable_sort(received.begin(), received.end(),
                     [](const Wire& a, const Wire& b) { return a.call != b.call ? a.call : a.id < b.id; });
    EXPECT_EQ(received, (std::vector<Wire>{{true, 1163, {"0.750000"}},
                                           {true, 9800, {"7", "0.600000", "null"}},
                                           {true, 10744, {}},
                                           {true, 10744, {}},
                                           {true, 10745, {}},
                                           {false, 1241, {"true"}},
                                           {false, 2001, {"true"}}}));
    EXPECT_EQ(stored, 0.6);
    // Both start with the value that fails below, so the checks can pass only if they were read. A
    // count of 0 says that storing a reported value or flag queues nothing for the node it came
    // from.
    std::size_t records = 1;
    bool flags = false;
    onManagerThread(*session.client, [&] {
        records = manager.records.size();
        flags = atom->getIsManualOverride() && atom->getIsPlayingClipAutomation();
    });
    EXPECT_EQ(records, 0u);
    EXPECT_TRUE(flags);
}

// Indexed reports carry positions: a valid one becomes the item's id; one
// outside the current items (the node's copy is older) sends and stores
// nothing.
TEST(ValueAtoms, ReportsOfAnIndexedAtomTurnPositionsIntoItemIds)
{
    SmartPtr<ModelObject> tree = atomTree(Kind::indexed, {10, 20, 30});
    // The qualified call takes the setter of the base class and passes by one that
    // IndexedValueAtom may declare itself. The value goes in before the login, so the client
    // starts with 20, the item at position 1.
    static_cast<IndexedValueAtom*>(tree.get())->IndexedValueAtomBase::setValue(20);
    EngineSession session(tree.get());
    auto* atom = static_cast<IndexedValueAtom*>(session.clientRoot());
    int32_t stored = 0;
    onManagerThread(*session.client, [&] {
        // With three items the positions run from 0 to 2. 3 and -1 fall outside on either side and
        // send nothing; 2 becomes the id 30 in one call of 1159.
        for (int32_t position : {3, -1, 2}) {
            engine::ArgumentsToObject automation;
            automation.addInt(position);
            atom->handleNodeMessage(0, &automation);
        }
    });
    // An event of its own, so that call 9802 comes after 1159: the result is compared below
    // without sorting. Position 5 is outside and leaves the value as it was; reading 20 at that
    // point also shows that the automation value 30 was sent but not stored. Position 0 then
    // stores and sends the id 10.
    onManagerThread(*session.client, [&] {
        for (int32_t position : {5, 0}) {
            engine::ArgumentsToObject input;
            input.addInt(4);
            input.addInt(position);
            atom->handleNodeMessage(1, &input);
            if (position == 5) {
                stored = atom->getValue();
            }
        }
    });
    EXPECT_EQ(stored, 20);
    EXPECT_EQ(receivedUpToMarker(session, atom),
              (std::vector<Wire>{{true, 1159, {"30"}}, {true, 9802, {"4", "10", "null"}}}));
    onManagerThread(*session.client, [&] { stored = atom->getValue(); });
    EXPECT_EQ(stored, 10);
}

// Modulation mappings become child edits of kind 0 under the atom's node,
// only while the atom has a node (the node manager takes no missing parent).
TEST(ValueAtoms, ModulationMappingsBecomeChildEditsOfTheAtomsNode)
{
    TamsoCoreModule& core = coreModule();
    SmartPtr<ModelObject> mapping(new test::WithNode<DeviceModulationMapping>(core.deviceModulationMappingClass.get()));
    mapping->initRelationships();
    auto* mapped = static_cast<DeviceModulationMapping*>(mapping.get());
    SmartPtr<ModelObject> withoutNode = make(nodeClass(Kind::decimal), 2);
    SmartPtr<ModelObject> object = make(nodeClass(Kind::decimal), 1);
    auto* atom = static_cast<DecimalValueAtom*>(object.get());
    auto* lone = static_cast<DecimalValueAtom*>(withoutNode.get());
    {
        test::RecordingNodeManager manager;
        test::ActiveNodeManager active(manager);
        // Without a node the list is changed and nothing is queued, and the mapping is given no
        // node either. Clearing the list again frees the mapping for the second atom.
        lone->insertIntoModulationMappings(mapped, 0);
        lone->clearModulationMappings();
        EXPECT_TRUE(manager.records.empty());
        EXPECT_EQ(mapped->getNode(), nullptr);

        EngineObjectNode* node = atom->createNode<EngineObjectNode>();
        // The list is still empty here, yet clearing it queues a clearChildren record once the
        // atom has a node. That is record 0 below.
        atom->clearModulationMappings();
        atom->insertIntoModulationMappings(mapped, 0);
        EXPECT_EQ(atom->getModulationMappingsCount(), 1u);
        ASSERT_NE(mapped->getNode(), nullptr);
        // The mapping keeps its node after it is taken out of the list, so the removal can be
        // compared with the same child pointer as the insertion.
        atom->removeFromModulationMappings(mapped, 0, false);
        EXPECT_EQ(atom->getModulationMappingsCount(), 0u);

        // Stops the test when the count is wrong, because the lines below index the records
        // directly.
        ASSERT_EQ(manager.records.size(), 3u);
        EXPECT_EQ(manager.records[0].type, test::NodeRecord::clearChildren);
        EXPECT_EQ(manager.records[0].target, node);
        EXPECT_EQ(manager.records[0].kindOrMessageId, 0u);
        for (std::size_t i : {1u, 2u}) {
            EXPECT_EQ(manager.records[i].type, i == 1 ? test::NodeRecord::addChild : test::NodeRecord::removeChild);
            EXPECT_EQ(manager.records[i].target, node);
            EXPECT_EQ(manager.records[i].child, mapped->getNode());
            EXPECT_EQ(manager.records[i].kindOrMessageId, 0u);
            EXPECT_EQ(manager.records[i].index, 0u);
        }
    }
    // Outside an event nothing is queued, and the list still changes.
    atom->insertIntoModulationMappings(mapped, 0);
    EXPECT_EQ(atom->getModulationMappingsCount(), 1u);
    atom->clearModulationMappings();
}

// A decimal value type that no value atom owns only stores.
TEST(ValueAtoms, AValueTypeWithoutAnAtomOnlyStores)
{
    SmartPtr<ModelObject> type = make(coreModule().tempoValueTypeClass.get(), 1);
    // A recording manager is active, so a message would be seen if one were queued; the empty list
    // at the end is therefore a result of the missing owner and not of a missing manager.
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    auto* tempo = static_cast<DecimalValueType*>(type.get());
    tempo->setMin(20.0);
    tempo->setDomain(NumericDomain::decibel);
    EXPECT_EQ(tempo->getMin(), 20.0);
    EXPECT_EQ(tempo->getDomain(), NumericDomain::decibel);
    EXPECT_TRUE(manager.records.empty());
}

// Whatever engine object holds a decimal value type hears of its changes at
// its node, not only a value atom: here a modulation mapping, through the
// link of one of its own members.
TEST(ValueAtoms, AValueTypeTellsTheNodeOfAnyEngineObjectThatHoldsIt)
{
    TamsoCoreModule& core = coreModule();
    SmartPtr<ModelObject> holder(new test::WithNode<DeviceModulationMapping>(core.deviceModulationMappingClass.get()));
    holder->initRelationships();
    auto* mapping = static_cast<DeviceModulationMapping*>(holder.get());
    SmartPtr<ModelObject> type = make(core.decimalValueTypeClass.get(), 2);
    auto* decimal = static_cast<DecimalValueType*>(type.get());
    // The type is not stored in the mapping. It is given the link of the member "source" as its
    // parent by hand, which is enough for it to find the object that holds it.
    auto* link = dynamic_cast<modrix::core::Relationship*>(holder->getProperty(String("source")).get());
    ASSERT_NE(link, nullptr);
    decimal->setParentLink(link);
    {
        test::RecordingNodeManager manager;
        test::ActiveNodeManager active(manager);
        // Without a node this change is stored and sent nowhere. The next one uses another value,
        // 3.0, so that the record checked below can come only from the change made after the node
        // exists.
        decimal->setMax(2.0);
        EXPECT_TRUE(manager.records.empty()); // no node yet
        EngineObjectNode* node = mapping->createNode<EngineObjectNode>();
        decimal->setMax(3.0);
        ASSERT_EQ(manager.records.size(), 1u);
        EXPECT_EQ(manager.records[0].type, test::NodeRecord::message);
        EXPECT_EQ(manager.records[0].target, node);
        EXPECT_EQ(manager.records[0].kindOrMessageId, DecimalValueType::MAX_MESSAGE);
        ASSERT_EQ(manager.records[0].arguments.size(), 1u);
        EXPECT_EQ(manager.records[0].arguments[0].number, 3.0);
    }
    // The link was set by hand, so it is taken away by hand before the type and the mapping are
    // released.
    decimal->setParentLink(nullptr);
}

// Special kinds make "value_type" transient: their copies start without one.
// Abstract kinds cannot be made; the settable kind can.
TEST(ValueAtoms, CopiesAndAbstractKinds)
{
    TamsoCoreModule& core = coreModule();
    for (ClassDefinition* c : {static_cast<ClassDefinition*>(core.volumeValueAtomClass.get()),
                               static_cast<ClassDefinition*>(core.decimalValueAtomClass.get())}) {
        SCOPED_TRACE(c->getName().toStdString());
        SmartPtr<ModelObject> atom = make(c, 1);
        attachValueType(atom.get(), make(core.decimalValueTypeClass.get(), 2).get());
        // 4.0 is set on the original so that the copy shows where its type comes from: a copied
        // type has a maximum of 4.0, a freshly made one would have the default.
        static_cast<DecimalValueType*>(static_cast<ValueAtom*>(atom.get())->getValueType())->setMax(4.0);
        SmartPtr<ModelObject> copy = atom->clone();
        auto* copied = static_cast<DecimalValueType*>(static_cast<ValueAtom*>(copy.get())->getValueType());
        if (c == core.volumeValueAtomClass.get()) {
            EXPECT_EQ(copied, nullptr);
        } else {
            ASSERT_NE(copied, nullptr);
            // The copy must hold a type of its own. If both atoms shared one, changing the range
            // of the copy would change the original.
            EXPECT_NE(copied, static_cast<ValueAtom*>(atom.get())->getValueType());
            EXPECT_EQ(copied->getMax(), 4.0);
        }
    }
    modrix::core::Model& model = test::engineModel();
    for (const char* name : {"value_atom", "numeric_value_atom", "continuous_value_atom", "discrete_value_atom",
                             "special_decimal_value_atom", "special_boolean_value_atom",
                             "special_indexed_value_atom"}) {
        EXPECT_TRUE(model.findClass(String((std::string("tamso_core.") + name).c_str()))->isAbstract()) << name;
    }
    ClassDefinition* settable = model.findClass(String("tamso_core.settable_decimal_value_atom"));
    ASSERT_FALSE(settable->isAbstract());
    // Besides being made at all, the object must be a DecimalValueAtom, so code that handles
    // decimal atoms also takes the settable kind.
    SmartPtr<ModelObject> made(settable->newInstance());
    EXPECT_NE(dynamic_cast<DecimalValueAtom*>(made.get()), nullptr);
}

// Only boolean classes that carry the makes-a-processor trait build their
// processors from a port layout; the MIDI parameter atom never does.
TEST(ValueAtoms, LayoutQueryFollowsTheMakesAProcessorTrait)
{
    TamsoCoreModule& core = coreModule();
    struct Row {
        ClassDefinition* c;
        bool usesProcessors;
    };
    for (const Row& row : {Row{core.booleanValueAtomClass.get(), true}, Row{core.muteValueAtomClass.get(), false},
                           Row{core.deviceEnabledValueAtomClass.get(), false},
                           Row{core.midiParameterAtomClass.get(), false},
                           Row{core.decimalValueAtomClass.get(), true}}) {
        SmartPtr<ModelObject> atom = make(row.c, 1);
        EXPECT_EQ(static_cast<Atom*>(atom.get())->usesProcessors(), row.usesProcessors) << row.c->getName().toStdString();
    }
}

// What a row of the discrete table does on the audio thread: runs the atom's
// node block by block as its parent does (nothing while it sleeps) and keeps
// each block's output events as (time, value); a sleeping node adds
// (ASLEEP, 0). MIDI parameters' output is the container's note events, their
// three bytes as one value; a settable parameter shows none (it reports).
constexpr int32_t ASLEEP = -2;

// A container that lends a buffer of its own for the MIDI atom's messages. It is made without an
// engine object. AudioSide::output() reads the buffer and empties it after each block.
class ParameterEvents : public MidiParameterContainerNode {
public:
    ParameterEvents() : MidiParameterContainerNode(nullptr), events(engine::EventBufferBase::create(12, 4)) {}
    engine::EventBufferBase* getParameterEvents() noexcept override { return events.get(); }
    std::unique_ptr<engine::EventBufferBase> events;
};

// Plays the part of the audio graph for one node: holds what a parent would lend it and runs its
// blocks. It does not own the node, but the node may point to things held here, so a mapping or an
// automation chain has to be detached before this object goes.
struct AudioSide {
    using Timed = std::pair<int32_t, int32_t>;

    explicit AudioSide(ValueAtomNode* node) : node(node)
    {
        // Sample rate and block length must agree with the TestEngine that the tests set up with
        // 48000 and 64.
        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
        context.chunkLength = 64;
        context.chunkCount = 1;
    }
    template <class N>
    N& as() const
    {
        // The result of the cast is dereferenced unchecked: N must be a class of the node at hand.
        return *dynamic_cast<N*>(node);
    }
    // The root lends the chunk's user-input buffer of the node's kind.
    void controller(std::function<void(DiscreteValueAtomNode<int32_t>*, BooleanValueAtomNode*)> input)
    {
        // One of the two pointers is null, and `input` has to look which one it got. The node must
        // be of one of these two kinds; for another kind both would be null. The buffer is new on
        // each call and lent to the node until block() drops it, so a call here is followed by a
        // block().
        auto* integer = dynamic_cast<DiscreteValueAtomNode<int32_t>*>(node);
        auto* flag = dynamic_cast<BooleanValueAtomNode*>(node);
        lent.reset(engine::EventBufferBase::create(integer != nullptr ? 18 : 19, 16));
        if (integer != nullptr) {
            integer->controllerBuffer = lent.get();
        } else {
            flag->controllerBuffer = lent.get();
        }
        // What `input` enters is flushed once, afterwards. Several values or steps given in one
        // call are thus seen by the node as input of the same flush, which the rows on two steps
        // and two toggles depend on.
        input(integer, flag);
        node->flushControllerInput();
    }
    void modulate(float amount)
    {
        // The mapping is made and added on the first call; later calls change its amount and no
        // more. The update of the process function is needed each time, since a sleeping node
        // would not look at the new amount by itself.
        if (mapping == nullptr) {
            mapping = std::make_unique<test::ConstantModulation>(amount, false);
            node->addChildNode(0, mapping.get(), 0);
            node->activate();
        }
        mapping->amount = amount;
        node->updateProcessFunc();
    }
    // An empty process function means that the node sleeps, and then it is not called. The output
    // is read all the same, so a sleeping node shows the event left in its buffer. ASLEEP is added
    // by the state after the block: it also marks the block in which the node ran for the last
    // time.
    void block()
    {
        if (!node->processFunc.isEmpty()) {
            node->processFunc.call(&context);
        }
        ++context.chunkCount;
        blocks.push_back(output());
        if (node->processFunc.isEmpty()) {
            blocks.back().emplace_back(ASLEEP, 0);
        }
        node->dropControllerBuffer();
    }
    std::vector<Timed> output()
    {
        std::vector<Timed> out;
        if (container != nullptr) {
            for (uint32_t i = 0; i < container->events->count; ++i) {
                const auto& event = container->events->event<engine::NoteEvent>(i);
                // The low 24 bits of the note id hold the three bytes of a message in the layout
                // that midi() builds.
                out.emplace_back(event.time, int32_t(uint32_t(event.noteId) & 0xFFFFFF));
            }
            // The container's buffer is emptied here because nothing else in the test does so;
            // otherwise the next block would show old messages again. The buffers of the discrete
            // nodes are left as they are.
            container->events->clear();
        } else if (auto* integer = dynamic_cast<DiscreteValueAtomNode<int32_t>*>(node)) {
            const engine::EventBufferBase& events = integer->outputEvents();
            for (uint32_t i = 0; i < events.count; ++i) {
                out.emplace_back(events.event<engine::IntEvent>(i).time, events.event<engine::IntEvent>(i).value);
            }
        } else if (auto* flag = dynamic_cast<BooleanValueAtomNode*>(node)) {
            const engine::EventBufferBase& events = flag->outputEvents();
            for (uint32_t i = 0; i < events.count; ++i) {
                out.emplace_back(events.event<engine::BoolEvent>(i).time, events.event<engine::BoolEvent>(i).value);
            }
        }
        return out;
    }

    ValueAtomNode* node;
    engine::Context context;
    std::unique_ptr<engine::EventBufferBase> lent;
    std::unique_ptr<test::ConstantModulation> mapping;
    std::unique_ptr<engine::EventOutport> source;
    std::unique_ptr<ParameterEvents> container;
    std::unique_ptr<AutomationLaneSequencerChainBase> chain;
    std::vector<std::vector<Timed>> blocks;
};

// Packs a message with the status byte lowest: midi(0xE0, 0x00, 0x40) is 0x4000E0.
int32_t midi(uint8_t status, uint8_t data1, uint8_t data2)
{
    return int32_t(status) | int32_t(data1) << 8 | int32_t(data2) << 16;
}

// Through the stand-in server, with the real node manager and a test audio
// thread, one table for the discrete parameters: a row's atom is logged in
// from the server, takes the server's changes, and then runs steps on the
// audio thread (each after the batches committed so far are applied: the
// server's changes, a controller value or step, a hardware action, a
// modulation, an inport, an automation value). The output events of every
// block, the readout at the end and what reaches the server are compared: a
// controller value or action returns as "set_document_value_from_engine"
// with its input source (a choice's position as its item's id), and the atom
// stores it without sending it back to its node.
TEST(ValueAtoms, DiscreteAtomsRunBetweenTheServerAndAnAudioThread)
{
    using modrix::protocol::BoolValueChangeRequest;
    using modrix::protocol::EnumValueChangeRequest;
    using modrix::protocol::Int32ValueChangeRequest;
    using Requests = std::vector<SmartPtr<ModelObject>>;
    using Timed = AudioSide::Timed;
    using Blocks = std::vector<std::vector<Timed>>;
    using Reports = std::vector<std::vector<std::string>>;
    using Step = std::function<void(AudioSide&)>;
    // The time of the event that carries the value in force into a block. {C, 2} followed by {0,
    // 3} reads: 2 held so far, and 3 holds from the start of this block.
    const int32_t C = std::numeric_limits<int32_t>::min();
    const int32_t INTEGER_VALUE = 828, INDEXED_VALUE = 457, BOOLEAN_VALUE = 210, MIDI_TYPE = 3064,
                  MIDI_CHANNEL = 9989, MIDI_PARAMETER = 3065;
    TamsoCoreModule& core = coreModule();

    // A row gives functions and not objects, so that its tree and requests are made when it runs.
    // `later` is applied just before step number `laterBefore`, counted from 0; the value 0 means
    // that there are no later changes. `readout` holds the int expected in the shared record.
    struct Row {
        const char* name;
        std::function<SmartPtr<ModelObject>()> tree; // the atom as object 1
        std::function<Requests()> changes;           // from the server, before the first step
        std::vector<Step> steps;
        Blocks blocks;
        Reports reported;                    // "set_document_value_from_engine" calls, in order
        int32_t readout = std::numeric_limits<int32_t>::max(); // max: not looked at
        std::size_t laterBefore = 0;                           // the step that the later changes precede
        std::function<Requests()> later = [] { return Requests{}; };
    };
    // Returns a maker for the tree, not the tree. Unlike atomTree(), the makers here use the core
    // module's own classes, and leave out the shared memory helper, which the loop over the rows
    // adds.
    auto integer = [&](int32_t max) {
        return [&core, max] {
            SmartPtr<ModelObject> atom = make(core.integerValueAtomClass.get(), 1);
            SmartPtr<ModelObject> type = make(core.integerValueTypeClass.get(), 2);
            static_cast<IntegerValueType*>(type.get())->setMax(max);
            attachValueType(atom.get(), type.get());
            return atom;
        };
    };
    auto choice = [&core] {
        SmartPtr<ModelObject> atom = make(core.indexedValueAtomClass.get(), 1);
        indexedType(atom.get(), 2, {10, 20, 30});
        return atom;
    };
    auto boolean = [&](ClassDefinition* c) {
        return [c] {
            SmartPtr<ModelObject> atom = make(c, 1);
            attachValueType(atom.get(), make(coreModule().booleanValueTypeClass.get(), 2).get());
            return atom;
        };
    };
    auto decimal = [&](ClassDefinition* c, double min, double max) {
        return [c, min, max] {
            SmartPtr<ModelObject> atom = make(c, 1);
            SmartPtr<ModelObject> type = make(coreModule().decimalValueTypeClass.get(), 2);
            static_cast<DecimalValueType*>(type.get())->setMin(min);
            static_cast<DecimalValueType*>(type.get())->setMax(max);
            attachValueType(atom.get(), type.get());
            return atom;
        };
    };
    auto none = [] { return Requests{}; };
    auto value = [](int32_t id, int32_t v) { return [id, v] { return Requests{Int32ValueChangeRequest::create(1, id, v)}; }; };
    auto block = [](AudioSide& a) { a.block(); };
    // One of the two node pointers is null, so both kinds are served by one step. The source 5
    // comes back as the first argument of the report; the row's expected {"5", "2", "null"} is
    // source, value and object.
    auto controllerValue = [](double x, int32_t time = 0) {
        return [x, time](AudioSide& a) {
            a.controller([&](auto* n, auto* b) {
                if (n != nullptr) {
                    n->setValueFromController(5, x, nullptr, time);
                } else {
                    b->setValueFromController(5, x, nullptr, time);
                }
            });
            a.block();
        };
    };
    // The steps are entered half a sample apart, as 256 units of time make one sample, and are
    // flushed together.
    auto steps = [](std::vector<int32_t> counts) {
        return [counts](AudioSide& a) {
            a.controller([&](auto* n, auto* b) {
                int32_t time = 0;
                for (int32_t count : counts) {
                    if (n != nullptr) {
                        n->stepValueFromController(5, count, 0.0, 1.0, nullptr, time);
                    } else {
                        b->stepValueFromController(5, count, 0.0, 1.0, nullptr, time);
                    }
                    time += 128;
                }
            });
            a.block();
        };
    };
    // Works on switches alone: the first pointer is ignored and the second used without a check.
    // The actions lie one sample apart and are flushed together.
    auto actions = [](std::vector<int32_t> ids) {
        return [ids](AudioSide& a) {
            a.controller([&](auto*, auto* b) {
                int32_t time = 0;
                for (int32_t id : ids) {
                    b->performAction(5, id, 1.0, 0, time, nullptr);
                    time += 256;
                }
            });
            a.block();
        };
    };
    auto modulated = [](float amount) {
        return [amount](AudioSide& a) {
            a.modulate(amount);
            a.block();
        };
    };
    // The first call gives the node its container and its automation chain; later calls set the
    // value and nothing else. The chain is held by AudioSide but attached to the node, so the test
    // detaches it after the last step. The process function is updated because the value is
    // written into the node from outside.
    auto automation = [](float v) {
        return [v](AudioSide& a) {
            if (a.container == nullptr) {
                auto& n = a.as<MidiParameterAtomNode>();
                a.container = std::make_unique<ParameterEvents>();
                n.setContainerNode(a.container.get());
                a.chain.reset(n.createAutomationChain());
                n.attachAutomationChain(a.chain.get());
            }
            a.as<MidiParameterAtomNode>().automationValue = v;
            a.node->updateProcessFunc();
            a.block();
        };
    };
    // The inner function copies the three parameters, since it runs long after this call has
    // returned.
    auto midiKind = [&](MidiParameterType* type, int32_t channel, int32_t parameter) {
        return [=] {
            return Requests{EnumValueChangeRequest::create(1, MIDI_TYPE, type->getNumber()),
                            Int32ValueChangeRequest::create(1, MIDI_CHANNEL, channel),
                            Int32ValueChangeRequest::create(1, MIDI_PARAMETER, parameter)};
        };
    };
    // The expected bytes follow the MIDI standard: status 0xE0, 0xD0 or 0xB0 plus the channel, so
    // channel 3 gives 0xE3. A pitch bend has 14 bits with the low seven first: -1 is 0, +1 is
    // 16383 or 7F 7F, and the centre 8192 is 00 40. A controller at 0.5 gives 0x3F, as 63.5 is cut
    // to 63.
    MidiParameterType* bend = MidiParameterType::pitch_bend;
    MidiParameterType* pressure = MidiParameterType::channel_pressure;
    MidiParameterType* controller = MidiParameterType::channel_controller;
    ClassDefinition* plainSwitch = core.booleanValueAtomClass.get();
    ClassDefinition* deviceEnable = core.deviceEnabledValueAtomClass.get();
    const float nan = std::nanf("");

    // Controller values run over the whole range: 0.5 on 0 to 3 is 1.5 and rounds up to 2.
    // Modulation counts in units of the value: 2 - 0.5 is 1.5 and gives 2, 2 - 0.51 is 1.49 and
    // gives 1, 2 + 0.49 gives 2. Modulated values appear in the blocks but are not reported to the
    // server.
    const std::vector<Row> rows = {
        // Integer 0 ... 3 (choices share its node: positions, then ids).
        {"integer: controller values at the top, the middle, below the range", integer(3), none,
         {controllerValue(0.5), controllerValue(1.0), controllerValue(-0.1)},
         {{{C, 0}, {0, 2}}, {{C, 2}, {0, 3}}, {{C, 3}, {0, 0}}},
         {{"5", "2", "null"}, {"5", "3", "null"}, {"5", "0", "null"}}, 0},
        {"integer: two steps before one flush raise by one", integer(3), value(INTEGER_VALUE, 1),
         {block, steps({+1, +1})}, {{{C, 0}, {0, 1}}, {{C, 1}, {0, 2}}}, {{"5", "2", "null"}}, 2},
        {"integer: modulation rounds half up in index units", integer(3), value(INTEGER_VALUE, 2),
         {modulated(-0.5f), modulated(-0.51f), modulated(0.49f)},
         {{{C, 0}, {0, 2}}, {{C, 2}, {0, 1}}, {{C, 1}, {0, 2}}}, {}},
        {"integer: steady, one carried-over event, asleep until message 2", integer(3), value(INTEGER_VALUE, 3),
         {block, block, block, block},
         {{{C, 0}, {0, 3}}, {{C, 3}, {ASLEEP, 0}}, {{C, 3}, {ASLEEP, 0}}, {{C, 3}, {0, 1}}}, {}, 1, 3,
         value(INTEGER_VALUE, 1)},
        {"integer: one controller event applied at once, three at their times", integer(100), none,
         {controllerValue(0.5, 300),
          [](AudioSide& a) {
              // On 0 to 100 the values are 10, 20 and 30, at samples 0, 20 and 40. They play at
              // those times, but the server hears just the last, 30. The single value of the step
              // before was entered at 300 and still appears at time 0.
              a.controller([](auto* n, auto*) {
                  for (int32_t i = 0; i < 3; ++i) {
                      n->setValueFromController(5, 0.1 * (i + 1), nullptr, (i * 20) << 8);
                  }
              });
              a.block();
          }},
         {{{C, 0}, {0, 50}}, {{C, 50}, {0, 10}, {20 << 8, 20}, {40 << 8, 30}}},
         {{"5", "50", "null"}, {"5", "30", "null"}}},
        {"integer: the inport clamps and reports with source 0", integer(10), none,
         {[](AudioSide& a) {
             // The outport is connected before the block and its event is read during it. 42 lies
             // above the maximum of 10, so 10 is put out and also reported, with 0 as the source
             // instead of a controller's number.
             a.source = std::make_unique<engine::EventOutport>(13, 4);
             a.node->connectInport(0, a.source.get());
             a.source->getBuffer()->append(engine::IntEvent{0, 42});
             a.block();
         }},
         {{{C, 0}, {0, 10}}}, {{"0", "10", "null"}}},
        {"choice: a controller at the bottom", choice, value(INDEXED_VALUE, 30), {block, controllerValue(0.0)},
         {{{C, 10}, {0, 30}}, {{C, 30}, {0, 10}}}, {{"5", "10", "null"}}},
        {"choice: a value no item carries outputs the first item", choice, value(INDEXED_VALUE, 25), {block, block},
         {{{C, 10}, {ASLEEP, 0}}, {{C, 10}, {ASLEEP, 0}}}, {}},
        {"choice: the peer drops the item in force, then every item", choice, value(INDEXED_VALUE, 20),
         {block,
          [](AudioSide& a) {
              // The items message is built by hand in the form the atom sends: number of ids,
              // block, position of the value. The block is handed over with the arguments and not
              // freed here. Position 1 held 20 and now holds 40, so the output moves to 40. The
              // second message has no items, a null block and position -1; the node then puts out
              // nothing and sleeps.
              auto* ids = static_cast<int32_t*>(engine::alignedAllocate(3 * sizeof(int32_t), 32));
              ids[0] = 10;
              ids[1] = 40;
              ids[2] = 30;
              std::unique_ptr<engine::ArgumentsToNode> items(new engine::ArgumentsToNode());
              items->addInt(3);
              items->addOwnedBlock(ids);
              items->addInt(1);
              a.node->processMessage(IndexedValueAtomNode::ITEMS_MESSAGE, items.get());
              a.block();
              std::unique_ptr<engine::ArgumentsToNode> empty(new engine::ArgumentsToNode());
              empty->addInt(0);
              empty->addOwnedBlock(nullptr);
              empty->addInt(-1);
              a.node->processMessage(IndexedValueAtomNode::ITEMS_MESSAGE, empty.get());
              a.block();
          }},
         {{{C, 10}, {0, 20}}, {{C, 20}, {0, 40}}, {{ASLEEP, 0}}}, {}},

        // Switches.
        {"switch: a toggle action", boolean(plainSwitch), [] { return Requests{BoolValueChangeRequest::create(1, 210, true)}; },
         {block, actions({BooleanValueAtomNode::TOGGLE_ACTION})}, {{{C, 0}, {0, 1}}, {{C, 1}, {0, 0}}},
         {{"5", "false", "null"}}, 0},
        {"switch: two toggles before one flush are one change", boolean(plainSwitch), none,
         {block, actions({BooleanValueAtomNode::TOGGLE_ACTION, BooleanValueAtomNode::TOGGLE_ACTION})},
         {{{C, 0}, {0, 0}}, {{C, 0}, {0, 1}}}, {{"5", "true", "null"}}, 1},
        {"switch: \"on\" into an empty buffer while on, then nothing more", boolean(plainSwitch),
         [] { return Requests{BoolValueChangeRequest::create(1, BOOLEAN_VALUE, true)}; },
         {block, actions({BooleanValueAtomNode::ON_ACTION, BooleanValueAtomNode::ON_ACTION, 7})},
         {{{C, 0}, {0, 1}}, {{C, 1}, {ASLEEP, 0}}}, {{"5", "true", "null"}}, 1},
        {"switch: controller values 0.5 and 0.4999", boolean(plainSwitch), none,
         {controllerValue(0.5), controllerValue(0.4999)}, {{{C, 0}, {0, 1}}, {{C, 1}, {0, 0}}},
         {{"5", "true", "null"}, {"5", "false", "null"}}},
        {"switch: steps -1, +1, -3", boolean(plainSwitch), [] { return Requests{BoolValueChangeRequest::create(1, BOOLEAN_VALUE, true)}; },
         {block, steps({-1}), steps({+1}), steps({-3})},
         {{{C, 0}, {0, 1}}, {{C, 1}, {0, 0}}, {{C, 0}, {0, 1}}, {{C, 1}, {0, 0}}},
         {{"5", "false", "null"}, {"5", "true", "null"}, {"5", "false", "null"}}},
        {"switch: modulation turns it at 0.5", boolean(plainSwitch), [] { return Requests{BoolValueChangeRequest::create(1, BOOLEAN_VALUE, true)}; },
         {modulated(-0.49f), modulated(-0.5f)}, {{{C, 0}, {0, 1}}, {{C, 1}, {0, 0}}}, {}},
        {"switch: modulation turns it on at 0.5", boolean(plainSwitch), none,
         {modulated(0.49f), modulated(0.5f)}, {{{C, 0}, {0, 0}}, {{C, 0}, {0, 1}}}, {}},
        {"device enable: modulation turns it at 0.0001", boolean(deviceEnable),
         [] { return Requests{BoolValueChangeRequest::create(1, BOOLEAN_VALUE, true)}; },
         {modulated(-0.00009f), modulated(-0.0001f)}, {{{C, 0}, {0, 1}}, {{C, 1}, {0, 0}}}, {}},
        {"switch: the first block is written, events play at their sample", boolean(plainSwitch), none,
         {block,
          [](AudioSide& a) {
              // Times are cut to whole samples of 256 units: 300 becomes 1 * 256 = 256, and 2000
              // becomes 7 * 256 = 1792, written as 7 << 8. The switch goes on and off within one
              // block, and the server hears of the last state, false.
              a.controller([](auto*, auto* b) {
                  b->setValueFromController(5, 1.0, nullptr, 300);
                  b->setValueFromController(5, 0.0, nullptr, 2000);
              });
              a.block();
          }},
         {{{C, 0}, {0, 0}}, {{C, 0}, {256, 1}, {7 << 8, 0}}}, {{"5", "false", "null"}}, 0},

        // MIDI parameters: one message per change, then asleep.
        {"MIDI: pitch bend -1, +1, 0, steady", decimal(core.midiParameterAtomClass.get(), -1.0, 1.0),
         midiKind(bend, 0, 0), {automation(-1.0f), automation(1.0f), automation(0.0f), automation(0.0f)},
         {{{0, midi(0xE0, 0x00, 0x00)}}, {{0, midi(0xE0, 0x7F, 0x7F)}}, {{0, midi(0xE0, 0x00, 0x40)}},
          {{ASLEEP, 0}}}, {}},
        {"MIDI: pitch bend on channel 3, NaN as the centre", decimal(core.midiParameterAtomClass.get(), -1.0, 1.0),
         midiKind(bend, 3, 0), {automation(nan)}, {{{0, midi(0xE3, 0x00, 0x40)}}}, {}},
        {"MIDI: channel pressure 1.0, -0.2", decimal(core.midiParameterAtomClass.get(), -1.0, 1.0),
         midiKind(pressure, 0, 0), {automation(1.0f), automation(-0.2f)},
         {{{0, midi(0xD0, 0x7F, 0x00)}}, {{0, midi(0xD0, 0x00, 0x00)}}}, {}},
        {"MIDI: controller 7 at 0.5", decimal(core.midiParameterAtomClass.get(), 0.0, 1.0),
         midiKind(controller, 0, 7), {automation(0.5f)}, {{{0, midi(0xB0, 0x07, 0x3F)}}}, {}},
        {"MIDI: controller 200 sends nothing", decimal(core.midiParameterAtomClass.get(), 0.0, 1.0),
         midiKind(controller, 0, 200), {automation(0.5f), automation(0.5f)}, {{}, {{ASLEEP, 0}}}, {}},
        {"MIDI: a hardware mapping is ignored", decimal(core.midiParameterAtomClass.get(), 0.0, 1.0),
         midiKind(controller, 0, 7),
         {[](AudioSide& a) {
             // Calls the node directly, since controller() serves only the discrete kinds and a
             // MIDI node is neither of them. No container is set, no event comes out and the node
             // stays asleep.
             a.node->setValueFromController(5, 0.5, nullptr, 0);
             a.node->flushControllerInput();
             a.block();
         }},
         {{{ASLEEP, 0}}}, {}},

        // The settable parameter: the block's last value by its source's kind.
        {"settable: 0.2, 0.5, 0.3, then 0.3 again, then an int 5",
         decimal(core.settableDecimalValueAtomClass.get(), 0.0, 10.0), none,
         {[](AudioSide& a) {
              // Three events at the same time in one block: the last one counts, so a single
              // report with 0.3 is expected. The blocks of this row are empty lists because the
              // kind has no output to show, and not asleep.
              a.source = std::make_unique<engine::EventOutport>(9, 4);
              a.node->connectInport(0, a.source.get());
              for (float v : {0.2f, 0.5f, 0.3f}) {
                  a.source->getBuffer()->append(engine::FloatEvent{0, v});
              }
              a.block();
          },
          [](AudioSide& a) {
              // The buffer is cleared by hand, as no graph runs that would do it. The same 0.3
              // once more is no change, so the second step adds no report.
              a.source->getBuffer()->clear();
              a.source->getBuffer()->append(engine::FloatEvent{0, 0.3f});
              a.block();
          },
          [](AudioSide& a) {
              // The source changes from float to int events. The node has to read the buffer by
              // the kind of the new source: the int 5 arrives as the number 5.0.
              a.source = std::make_unique<engine::EventOutport>(13, 4);
              a.node->connectInport(0, a.source.get());
              a.source->getBuffer()->append(engine::IntEvent{0, 5});
              a.block();
          }},
         {{}, {}, {}}, {{"0", "0.300000", "null"}, {"0", "5.000000", "null"}}},
    };

    // The readout record: a chunk of this process's own, the helper naming
    // its first record.
    SmartPtr<base::core::SharedMemory> chunk = base::core::SharedMemory::createWithUniqueName(4096);
    SmartPtr<base::core::SharedMemoryClient> client(new base::core::SharedMemoryClient());
    client->openSharedMemory(chunk->getName(), 4096);
    // Sets the client that nodes use to find their shared record, for the process and not for one
    // row; it is taken away again after the last row.
    setSharedMemoryClient(client);
    auto* record = static_cast<uint8_t*>(sharedMemoryClient()->getBase(0));
    // The record starts with eight bytes of header, so the readout that the rows compare lies at
    // offset 8 and is four bytes long. The helper of each row names record 0, so the rows share
    // this one.
    const uint64_t header = 8;
    std::memcpy(record, &header, sizeof header);

    engine::test::TestEngine engine{48000, 64};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmartPtr<ModelObject> tree = row.tree();
        SmartPtr<ModelObject> helper = make(core.engineSharedMemoryHelperClass.get(), 9);
        static_cast<EngineSharedMemoryHelper*>(helper.get())->setSharedMemoryId(0);
        attach(tree.get(), "engine_shared_memory_helper", helper.get());
        // Overwrites the readout of the row before. The pattern reads as 0x55555555, which no row
        // expects, so a node that writes nothing cannot pass by a leftover value.
        std::memset(record + 8, 0x55, 4);

        std::unique_ptr<ValueAtomNode> node; // released after the session: no graph owns it here
        NodeManager manager;
        test::ActiveNodeManager active(manager);
        EngineSession session(tree.get());
        auto* atom = static_cast<ValueAtom*>(session.clientRoot());
        int32_t operation = 0;
        // The real node is made on the manager's thread. `operation` stays 0 for an atom without
        // the operation; the rows for such atoms expect no reports, so the 0 is not compared with
        // anything.
        onManagerThread(*session.client, [&] {
            node.reset(atom->createNode<ValueAtomNode>());
            // MIDI parameters have no such operation: they report nothing.
            if (auto* member = atom->getClassDefinition()->getMember(String("set_document_value_from_engine"))) {
                operation = member->getMemberId();
            }
        });
        ASSERT_NE(node, nullptr);
        // The way of a server change to the node has three parts: apply() lets the atom queue
        // messages, the commit makes a batch of them, and the thread of the next step applies the
        // batch before the step runs.
        for (const SmartPtr<ModelObject>& request : row.changes()) {
            session.apply(request.get());
        }
        onManagerThread(*session.client, [&] { manager.commitPendingMessages(); });

        AudioSide audio(node.get());
        std::vector<Wire> received;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            if (i == row.laterBefore && i > 0) {
                for (const SmartPtr<ModelObject>& request : row.later()) {
                    session.apply(request.get());
                }
                onManagerThread(*session.client, [&] { manager.commitPendingMessages(); });
            }
            // A thread of its own plays the audio thread for one step. It is joined before the
            // manager's side goes on, so node and AudioSide are not used from two threads at once.
            std::thread thread([&] {
                manager.applyPendingMessageBatches();
                step(audio);
            });
            thread.join();
            // The way back: the node's reports are taken from the queue and handled by the atom,
            // which stores the value and calls the server. Only then is the marker published and
            // the wire read, so the calls of this step are found before it.
            onManagerThread(*session.client, [&] { manager.processNodeToComponentQueue(); });
            for (const Wire& wire : receivedUpToMarker(session, atom)) {
                received.push_back(wire);
            }
            onManagerThread(*session.client, [&] { manager.commitPendingMessages(); });
        }
        EXPECT_EQ(audio.blocks, row.blocks);
        std::vector<Wire> expected;
        for (const std::vector<std::string>& values : row.reported) {
            // The same operation id is expected for every report of a row; the lists differ in
            // source and value.
            expected.push_back(Wire{true, operation, values});
        }
        EXPECT_EQ(received, expected);
        EXPECT_EQ(manager.getPendingRecordCount(), 0u) << "a stored value is not sent back";
        if (row.readout != std::numeric_limits<int32_t>::max()) {
            int32_t shown = 0;
            std::memcpy(&shown, record + 8, 4);
            EXPECT_EQ(shown, row.readout);
        }
        // The mapping and the chain are held by `audio`, which is declared after the node and so
        // destroyed before it. They are taken off here, so that the node does not keep pointers to
        // them.
        if (audio.mapping != nullptr) {
            node->removeChildNode(0, audio.mapping.get(), 0);
        }
        if (audio.chain != nullptr) {
            audio.as<MidiParameterAtomNode>().detachAutomationChain();
        }
        // The test holds the node: released with a node of its own, the atom
        // would wait for a deletion this manager never completes, and leak.
        // The node, deleted after the atom, must not look back at it.
        onManagerThread(*session.client, [&] { atom->takeNode()->forgetEngineObject(); });
    }
    setSharedMemoryClient(nullptr);
}

// A trigger set twice from the server between two blocks emits one event at
// the start of the next block, and none in the block after.
TEST(ValueAtoms, ATriggerSetTwiceFromTheServerEmitsOneEvent)
{
    using modrix::protocol::BoolValueChangeRequest;
    TamsoCoreModule& core = coreModule();
    engine::test::TestEngine engine{48000, 64};
    // Declared before the session, so it is destroyed after it, as in the table test above.
    std::unique_ptr<EngineObjectNode> node;
    NodeManager manager;
    test::ActiveNodeManager active(manager);
    EngineSession session(make(core.triggerAtomClass.get(), 1).get());
    ModelObject* atom = session.clientRoot();
    onManagerThread(*session.client, [&] {
        node.reset(static_cast<TriggerAtom*>(atom)->createNode<EngineObjectNode>());
        manager.commitPendingMessages();
    });
    auto* trigger = dynamic_cast<AbstractAtomNode*>(node.get());
    ASSERT_NE(trigger, nullptr);
    // One voice, as the atom's port configuration makes it.
    engine::ArgumentsToNode count;
    // The count of voices is told to the node before the port configuration, and the list of
    // processors built below has one entry to match it.
    count.addInt(1);
    trigger->processMessage(ComponentNode::CHANNEL_COUNT_MESSAGE, &count);
    // Layout and voices are made with `new` and passed on as plain pointers; the test does not
    // delete them afterwards. The creator in the layout also makes the one processor, so both
    // describe the same TriggerProcessor.
    auto* layout = new engine::PortLayout();
    layout->outportTypes.push_back(8);
    layout->creator = engine::ProcessorCreatorSingleton<TriggerProcessor>::getInstance();
    auto* voices = new std::vector<engine::Processor*>{layout->creator->create(layout, nullptr)};
    engine::ArgumentsToNode configuration;
    configuration.addPointer(layout);
    configuration.addPointer(voices);
    trigger->processMessage(AbstractAtomNode::PORT_CONFIGURATION_MESSAGE, &configuration);
    // Done before the thread starts, because the blocks below call the process function without
    // asking whether it is empty.
    trigger->updateProcessFunc();
    // Both changes queue their message before the one commit that follows, so the node receives
    // the two together, ahead of the first block.
    for (int i = 0; i < 2; ++i) {
        session.apply(BoolValueChangeRequest::create(1, 617, true).get());
    }
    onManagerThread(*session.client, [&] { manager.commitPendingMessages(); });
    // Used for its context alone. It has no node, so its methods must not be called here.
    AudioSide audio(static_cast<ValueAtomNode*>(nullptr));
    std::vector<std::size_t> counts;
    std::thread thread([&] {
        manager.applyPendingMessageBatches();
        engine::Context& context = audio.context;
        for (int i = 0; i < 2; ++i) {
            trigger->processFunc.call(&context);
            // A port may have no buffer to resolve; that counts as no events, the result expected
            // of the second block.
            const auto* events = static_cast<const engine::EventBufferBase*>(trigger->getOutport(0)->resolveBuffer());
            counts.push_back(events != nullptr ? events->count : 0);
            if (events != nullptr && events->count > 0) {
                EXPECT_EQ(events->event<engine::IntEvent>(0).time, 0);
            }
        }
    });
    thread.join();
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0}));
    onManagerThread(*session.client, [&] {
        manager.processNodeToComponentQueue();
        // The test holds the node: released with a node of its own, the atom
        // would wait for a deletion this manager never completes, and leak.
        static_cast<TriggerAtom*>(atom)->takeNode();
    });
}

} // namespace
} // namespace tmo::core
