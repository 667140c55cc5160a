// The time signature node: records from the model and from clips, the chunk
// step's carried-over event, and the refusal of records that cannot be
// divided by; the controller calls it refuses. Also the model side: the transport's reports and handlers, and
// the document that shares its transport.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/RelationshipDefinition.h"
#include "support/FatalStop.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "tmo/master/TimeSignatureAutomationChain.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "tmo/hardware/HardwareControlMappingsNode.h"
#include "tmo/hardware/HardwareControllerEvent.h"
#include "tmo/hardware/HardwareControllerMappingsNode.h"
#include "tmo/master/TimeSignatureValueAtom.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "tmo/master/Transport.h"
#include "tmo/sequencer/AutomationEventSequencer.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using Event = TimeSignatureValueAtomNode::Event;

// Beat times are fixed point with 32 fractional bits, so 8 * BEAT is beat 8 exactly and half a
// beat would be 1 << 31.
constexpr int64_t BEAT = int64_t(1) << 32;

// The numerator sits from bit 26 up, the denominator's power of two from bit 4, and the tick
// exponent in the low four bits. packed(3, 2) is 3/4: 0x0C000000 | 0x20 | 4 = 0x0C000024.
uint32_t packed(uint32_t numerator, uint32_t exponent, uint32_t tickExponent = 4)
{
    return (numerator << 26) | (exponent << 4) | tickExponent;
}

// The order and types of the arguments form the message: signature, start, bar, then a zero and
// false. The node takes the record here, but its outport shows it after the next processChunk.
void sendRecord(TimeSignatureValueAtomNode& node, uint32_t signature, int64_t start, int32_t bar)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(int32_t(signature));
    arguments.addBeatTime(start);
    arguments.addInt(bar);
    arguments.addInt(0);
    arguments.addBool(false);
    node.processMessage(TimeSignatureValueAtomNode::RECORD_MESSAGE, &arguments);
}

// gtest builds a new fixture for each test, so no messages or context values leak between tests.
// `active` is built from `manager` and has to stay declared after it.
class TimeSignatureValueAtomNodeTest : public ::testing::Test {
protected:
    void SetUp() override { test::engineModel(); }
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    engine::Context context;
};

TEST_F(TimeSignatureValueAtomNodeTest, ARecordPlaysAtOffsetZeroAndIsCarriedOver)
{
    // The node works without a model atom. Before any chunk has run, its buffer already holds one
    // event at offset 0.
    TimeSignatureValueAtomNode node(nullptr, engine::TimeSignatureValue::kDefault);
    ASSERT_EQ(node.getEvents().count, 1u);
    EXPECT_EQ(node.getEvents().event<Event>(0).time, 0);

    // The first chunk after the message has two events: the default signature that was in force
    // until now, marked as carried over, and 3/4 from bar 2 at offset 0.
    sendRecord(node, packed(3, 2), 8 * BEAT, 2);
    node.processChunk(&context);
    // The reference is taken once and read again after later chunks, so the node has to refill
    // this same buffer.
    const engine::EventBufferBase& events = node.getEvents();
    ASSERT_EQ(events.count, 2u);
    EXPECT_EQ(events.event<Event>(0).time, engine::kCarriedOver);
    EXPECT_EQ(events.event<Event>(1).time, 0);
    EXPECT_EQ(events.event<Event>(1).value.timeSignature.signature, packed(3, 2));
    EXPECT_EQ(TimeSignatureValueAtomNode::barOf(events.event<Event>(1).value), 2);

    // The first pass shows the new record moving into the carried place, the second that it stays
    // there and is not sent as a change again.
    for (int chunk = 0; chunk < 2; ++chunk) {
        node.processChunk(&context);
        ASSERT_EQ(events.count, 1u) << "unchanged chunks carry one event";
        EXPECT_EQ(events.event<Event>(0).time, engine::kCarriedOver);
        EXPECT_EQ(events.event<Event>(0).value.timeSignature.signature, packed(3, 2));
    }
}

// The records an automation chain delivered play at their offsets: one from
// before the chunk takes the carried place, equal ones, releases and
// unusable ones add nothing. While the lane plays, the document's record
// waits; an override keeps the automation out.
TEST_F(TimeSignatureValueAtomNodeTest, AutomationRecordsPlayWhereTheChainDeliversThem)
{
    TimeSignatureValueAtomNode node(nullptr, engine::TimeSignatureValue::kDefault);
    // The chain comes back as a raw pointer and is owned here; the node is merely attached to it.
    // The static_cast below is unchecked and relies on this node type creating a time signature
    // chain.
    std::unique_ptr<AutomationLaneSequencerChainBase> made(node.createAutomationChain());
    auto& chain = static_cast<TimeSignatureAutomationLaneSequencerChain&>(*made);
    node.attachAutomationChain(&chain);
    std::unique_ptr<engine::EventBufferBase> delivered(
        engine::EventBufferBase::create(uint32_t(TimeSignatureValueAtomNode::SIGNATURE_EVENTS), 8));
    // Event times count 1/256 of a frame, so 100 * 256 is frame 100. The buffer is handed to the
    // node again on each call because processChunk reads it once. A flag of 0 marks a release.
    auto deliver = [&](int32_t time, uint32_t signature, int64_t start, int32_t bar, uint8_t flag = 1) {
        automation::SignatureValueEvent event{};
        event.time = time;
        event.signature = {start, signature};
        event.extra = uint32_t(bar);
        event.flag = flag;
        delivered->append(event);
        node.blockAutomationEvents = delivered.get();
    };
    // Flattens the outport to (time, signature) pairs, so that one comparison covers the number of
    // events, their order and their content.
    auto outport = [&] {
        std::vector<std::pair<int32_t, uint32_t>> list;
        for (uint32_t i = 0; i < node.getEvents().count; ++i) {
            const Event& event = node.getEvents().event<Event>(i);
            list.emplace_back(event.time, event.value.timeSignature.signature);
        }
        return list;
    };
    using List = std::vector<std::pair<int32_t, uint32_t>>;

    // Five events go in and two come out. The one at -256, a frame before the chunk, becomes the
    // carried 3/4, and frame 100 brings 5/4. Frame 200 repeats that record, frame 250 has a
    // numerator of 0 and frame 300 is a release.
    deliver(-256, packed(3, 2), 0, 0);
    deliver(100 * 256, packed(5, 2), 12 * BEAT, 3);
    deliver(200 * 256, packed(5, 2), 12 * BEAT, 3);
    deliver(250 * 256, packed(0, 2), 16 * BEAT, 4);
    deliver(300 * 256, packed(7, 3), 16 * BEAT, 4, 0);
    node.processChunk(&context);
    EXPECT_EQ(outport(), (List{{engine::kCarriedOver, packed(3, 2)}, {100 * 256, packed(5, 2)}}));
    // No chain step runs in this test, so the record it would leave behind is copied by hand
    // before the next chunk.
    node.valueRecord = node.getCurrentRecord(); // as the chain leaves it
    node.processChunk(&context);
    EXPECT_EQ(outport(), (List{{engine::kCarriedOver, packed(5, 2)}})) << "read once";

    // Marks the lane as holding a value. The 6/8 sent next is stored in documentRecord but does
    // not reach the outport, which goes on carrying 5/4.
    chain.getSimpleInterpolator().holdsValue = 1;
    sendRecord(node, packed(6, 3), 0, 0);
    node.processChunk(&context);
    EXPECT_EQ(node.documentRecord.timeSignature.signature, packed(6, 3));
    EXPECT_EQ(outport(), (List{{engine::kCarriedOver, packed(5, 2)}})) << "the lane plays";

    // With the override set, the 2/4 delivered at offset 0 is ignored. The buffer is emptied first
    // so that it holds nothing but this event.
    node.valueFlags |= ValueAtomNode::manualOverride;
    delivered->clear();
    deliver(0, packed(2, 2), 20 * BEAT, 5);
    node.processChunk(&context);
    EXPECT_EQ(outport(), (List{{engine::kCarriedOver, packed(5, 2)}})) << "overridden";
    // Locals are destroyed in reverse order, so the chain goes before the node; it has to be
    // detached while both still exist.
    node.detachAutomationChain();
}

TEST_F(TimeSignatureValueAtomNodeTest, RecordsThatCannotBeDividedByAreRefused)
{
    TimeSignatureValueAtomNode node(nullptr, engine::TimeSignatureValue::kDefault);
    // The first value has a numerator of 0. In the others the denominator's exponent is above the
    // tick exponent (4 > 3, 3 > 2, 2 > 1), so a tick would be longer than the note value being
    // counted.
    for (uint32_t bad : {packed(0, 2), packed(4, 4, 3), packed(7, 3, 2), packed(4, 2, 1)}) {
        sendRecord(node, bad, 0, 0);
        // The same value is offered through the message and through the sequencer call, so a check
        // missing from either path would change the current record.
        node.setSequencedValue(0, 0, 0, 0, 0, bad);
        node.processChunk(&context);
        EXPECT_EQ(node.getCurrentRecord().timeSignature.signature, engine::TimeSignature::kDefaultSignature) << bad;
    }
    // A record built from an unusable model value starts as the default.
    TimeSignatureValueAtomNode fromModel(nullptr, TimeSignatureValueAtomNode::makeRecord(packed(0, 2), 0, 0, 0, false));
    EXPECT_EQ(fromModel.getCurrentRecord().timeSignature.signature, engine::TimeSignature::kDefaultSignature);
}

TEST_F(TimeSignatureValueAtomNodeTest, AClipSignatureStartsItsNextBarWhenItsTickIsNotZero)
{
    SmartPtr<TimeSignatureValueAtom> atom(new TimeSignatureValueAtom());
    atom->initRelationships();
    TimeSignatureValueAtomNode node(atom.get(), engine::TimeSignatureValue::kDefault);
    // The clip's signature lies inside bar 3, not on its first tick, so the record counts from bar
    // 3 + 1 = 4 and keeps 2 as its ticks.
    node.setSequencedValue(12, 9 * BEAT, 3, 1, 2, packed(6, 3));
    EXPECT_EQ(TimeSignatureValueAtomNode::barOf(node.valueRecord), 4);
    EXPECT_EQ(TimeSignatureValueAtomNode::ticksOf(node.valueRecord), 2);
    EXPECT_TRUE(node.valueRecord.flag);
    node.processChunk(&context);
    EXPECT_EQ(node.getEvents().event<Event>(1).time, 0) << "it acts at offset 0 of the next chunk step";

    // The same signature a whole number of bars away changes nothing.
    const engine::TimeSignatureValue before = node.valueRecord;
    // A bar of 6/8 lasts 6 * 4 / 8 = 3 beats, so beat 12 is exactly one bar after beat 9. The bar
    // grid is the same and the stored position must not move.
    node.setSequencedValue(0, 9 * BEAT + 3 * BEAT, 5, 0, 0, packed(6, 3));
    EXPECT_EQ(node.valueRecord.timeSignature.position, before.timeSignature.position);
}

// A time signature has no normalized form: a hardware control mapped to it
// stops the engine when its value arrives, and a controller's steps and the
// flush of its values (which nothing else calls on this node) stop it too.
TEST_F(TimeSignatureValueAtomNodeTest, AControllerCannotSetTheTimeSignature)
{
    SmartPtr<TimeSignatureValueAtom> atom(new TimeSignatureValueAtom());
    atom->initRelationships();
    auto* node = atom->createNode<TimeSignatureValueAtomNode>();
    SmartPtr<AbsoluteHardwareControlParameterMapping> mapping(new AbsoluteHardwareControlParameterMapping());
    mapping->initRelationships();
    // The full range from 0 to 1 lets the 0.5 sent below through to the atom, where the conversion
    // is refused.
    mapping->setMinNormalizedValue(0.0);
    mapping->setMaxNormalizedValue(1.0);
    // The relationship is looked up by name and cast, so a renamed or differently typed member
    // gives null here and the assertion ends the test before it is used.
    auto* parameter = dynamic_cast<modrix::core::RelationshipDefinition*>(
        mapping->getClassDefinition()->getMember(base::core::String("parameter")));
    ASSERT_NE(parameter, nullptr);
    parameter->storeReadValue(mapping.get(), atom.get());
    AbsoluteHardwareControlMappingsNode control(nullptr);
    control.addChildNode(0, mapping->createNode<EngineObjectNode>(), 0);
    HardwareControllerMappingsNode controller(nullptr);
    // The event addresses a control by its index in this list: `turned.control = 0` below picks
    // the node pushed here.
    controller.controls.push_back(&control);
    HardwareControllerEvent turned;
    turned.kind = 4; // an absolute value, taken at once
    turned.control = 0;
    turned.value = 0.5;
    turned.flag = 1;

    // This is a pattern: it fixes the source file but accepts any line number, so edits to that
    // file do not break the test.
    const char* location = "\n\nLocation: tamso/engine/slave/src/main/model-cpp/master/TimeSignatureValueAtom:[0-9]+";
    QUONTA_EXPECT_FATAL_STOP(controller.applyEvent(turned, &context, 0),
                             std::string("Illegal state: Cannot convert normalized value to value for time signature") +
                                 location);
    // The two direct calls stop with a different message from the mapped control, which fails
    // earlier, while converting its normalized value.
    const std::string direct = std::string("Illegal state: Cannot set time signature directly on the audio thread") +
                               location;
    QUONTA_EXPECT_FATAL_STOP(node->stepValueFromController(0, 1, 0.0, 1.0, &control, 0), direct);
    QUONTA_EXPECT_FATAL_STOP(node->flushControllerInput(), direct);

    // takeNode hands the node over to the caller, which must delete it. The mapping refers to the
    // atom, and its node goes first.
    delete mapping->takeNode();
    delete atom->takeNode();
}

TEST_F(TimeSignatureValueAtomNodeTest, TheTransportStartsThroughTheDocumentsClientWhenItHasNoEngine)
{
    SmartPtr<TamsoDocument> document(new TamsoDocument());
    document->initRelationships();
    SmartPtr<Transport> transport(new Transport());
    transport->initRelationships();
    document->setTransport(transport.get());
    EXPECT_EQ(transport->getParent(), document.get()) << "the sharing document answers as the parent";
    // Clearing the document's transport must also clear the transport's parent, or it would go on
    // answering with a document that no longer shares it.
    document->setTransport(nullptr);
    EXPECT_EQ(transport->getParent(), nullptr);

    // Without an engine or a device the request is answered here, with no node message.
    transport->requestTransportStart();
    transport->requestSynchronizeToAbletonLink();
    EXPECT_TRUE(manager.messages().empty()) << "a transport without a node queues nothing";
}

} // namespace
} // namespace tmo::core
