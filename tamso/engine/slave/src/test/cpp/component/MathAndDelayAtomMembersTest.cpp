// The members of the conversion, lookup-table, math and delay-compensation
// atoms and of the processing-delay placeholders as the engine sees them:
// defaults, what each setter and handler tells the node (and in which
// order), the table's strong lists, the delays that never travel with
// written or cloned data, and the latency reports that reach the server one
// request each.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "modrix/gen/Reactions.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/common_atoms/BoolDelayCompensationAtom.h"
#include "tmo/common_atoms/DelayCompensationAtom.h"
#include "tmo/common_atoms/DomainConverterAtom.h"
#include "tmo/common_atoms/IndexedLookupTableAtom.h"
#include "tmo/common_atoms/IntDelayCompensationAtom.h"
#include "tmo/common_atoms/IntToAudioAtom.h"
#include "tmo/common_atoms/LookupTableCell.h"
#include "tmo/common_atoms/LookupTableRow.h"
#include "tmo/common_atoms/NoteDelayCompensationAtom.h"
#include "tmo/common_atoms/OutOfBoundsMode.h"
#include "tmo/common_atoms/PlaceholderDelayUnit.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/common_atoms/UserConfigurableProcessingDelayPlaceholderComponent.h"
#include "tmo/core/NumericDomain.h"
#include "tmo/device/ProcessingDelayPlaceholderComponent.h"
#include "tmo/math/ConversionAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/CompactBytes.h"
#include "AtomMembersFixture.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using Lines = std::vector<std::string>;

// Two kinds of objects are used below: those from make, whose messages to the node sent() hands
// back, and plain ones from object(), which serve as list items with no node behind them. Both
// come back as raw pointers; for the plain ones the fixture itself is the owner.
class MathAndDelayAtomMembersTest : public AtomMembersFixture {
protected:
    // A plain model object of `name` (no node).
    template <class T>
    T* object(const char* name)
    {
        // The class is looked up by its full name, so callers pass the part after the package
        // prefix. T and name have to agree: the cast at the end is static and would not notice a
        // row class asked for as a cell.
        auto* c = test::engineModel().findClass(base::core::String((std::string("tamso_common_atoms.") + name).c_str()));
        plain.push_back(test::makeWithRequiredTargets(c, nextId));
        return static_cast<T*>(plain.back().get());
    }

    uint32_t nextId = 1000;
    // Holds a reference to each object that object() made, so the raw pointers stay valid for the
    // whole test, even after a list has let go of its item.
    std::vector<SmartPtr<ModelObject>> plain;
};

TEST_F(MathAndDelayAtomMembersTest, ObjectsStartAtTheirDefaults)
{
    auto* table = make<IndexedLookupTableAtom>("indexed_lookup_table_atom");
    EXPECT_EQ(table->getColumnCount(), 3);
    EXPECT_EQ(table->getRowCount(), 3);
    EXPECT_EQ(table->getWrapMode(), OutOfBoundsMode::clip);
    EXPECT_TRUE(table->getOutputSmoothing());
    // The stored rows are separate from the declared size: a new table reports three rows by
    // getRowCount() and still has an empty row list.
    EXPECT_EQ(table->getRowDataCount(), 0u);
    auto* toAudio = make<IntToAudioAtom>("int_to_audio_atom");
    EXPECT_EQ(toAudio->getMultiplier(), 1.0);
    EXPECT_EQ(toAudio->getOffset(), 0.0);
    EXPECT_TRUE(toAudio->getSmoothing());
    auto* converter = make<DomainConverterAtom>("domain_converter_atom");
    EXPECT_EQ(converter->getSourceDomain(), core::NumericDomain::linear);
    EXPECT_EQ(converter->getDestinationDomain(), core::NumericDomain::linear);
    // The setter test relies on this number: setting the destination domain to log is expected
    // there as "1 1:7".
    EXPECT_EQ(modrix::gen::enumNumber(core::NumericDomain::log), 7);
    auto* placeholder = make<UserConfigurableProcessingDelayPlaceholderComponent>(
        "user_configurable_processing_delay_placeholder_component");
    EXPECT_EQ(placeholder->getMinDelayInSamples(), 0);
    EXPECT_EQ(placeholder->getMaxDelayInSamples(), 1024);
    EXPECT_EQ(placeholder->getDelayLabel().toStdString(), "Round-trip latency");
    EXPECT_EQ(placeholder->getPlaceholderDelayUnit(), PlaceholderDelayUnit::samples);
    EXPECT_FALSE(placeholder->getIncludeInputLatency());
    EXPECT_FALSE(placeholder->getIncludeOutputLatency());
    EXPECT_FALSE(placeholder->getIncludeBlockSize());
    // Each atom's processor starts from its attributes.
    toAudio->setMultiplier(0.5);
    // These three values all differ from the defaults checked above (1.0, 0.0, true), and they are
    // set before the processor is made. A processor that ignored its atom and kept such defaults
    // would therefore fail the checks.
    toAudio->setOffset(1.0);
    toAudio->setSmoothing(false);
    auto processor = test::makeProcessor<IntToAudioAtomProcessor>({13}, {0}, toAudio);
    // Exact comparison is fine here: 0.5 and 1.0 have exact binary forms, so no rounding occurs
    // between double and float.
    EXPECT_EQ(processor->multiplier, 0.5f);
    EXPECT_EQ(processor->offset, 1.0f);
    EXPECT_FALSE(processor->smoothing);
}

TEST_F(MathAndDelayAtomMembersTest, SettersTellTheNodeAsTheMembersSay)
{
    struct Row {
        const char* what;
        std::function<void()> change;
        // One string per message, in sending order: the message's number, a space, then the
        // argument as a type number and a value. In the rows below 5 goes with real values, 3 with
        // flags and 1 with integers and enum numbers. An empty list demands that nothing was sent.
        Lines expected;
    };
    auto* toAudio = make<IntToAudioAtom>("int_to_audio_atom");
    auto* table = make<IndexedLookupTableAtom>("indexed_lookup_table_atom");
    auto* converter = make<DomainConverterAtom>("domain_converter_atom");
    auto* notes = make<NoteDelayCompensationAtom>("note_delay_compensation_atom");
    auto* bools = make<BoolDelayCompensationAtom>("bool_delay_compensation_atom");
    auto* audio = make<DelayCompensationAtom>("delay_compensation_atom");
    auto* integers = make<IntDelayCompensationAtom>("int_delay_compensation_atom");
    auto* placeholder = make<ProcessingDelayPlaceholderComponent>("processing_delay_placeholder_component");
    // The rows share the atoms made above and build on each other, so their order matters. "As it
    // is" rows count on the value still being the default: the multiplier row sets 1.0 and gets
    // one line, the next sets 0.5 and gets two. Moving or inserting a row can change what a later
    // one should expect.
    const Row rows[] = {
        // A change is forwarded first; the atom's own message follows on every call.
        {"the multiplier as it is", [&] { toAudio->setMultiplier(1.0); }, {"1 5:1"}},
        {"a new multiplier", [&] { toAudio->setMultiplier(0.5); }, {"4000034c 5:0.5", "1 5:0.5"}},
        {"a new offset", [&] { toAudio->setOffset(2.0); }, {"4000034d 5:2", "0 5:2"}},
        {"smoothing as it is", [&] { toAudio->setSmoothing(true); }, {"2 3:1"}},
        {"smoothing off", [&] { toAudio->setSmoothing(false); }, {"4000034e 3:0", "2 3:0"}},
        {"the wrap mode as it is", [&] { table->setWrapMode(OutOfBoundsMode::clip); }, {}},
        {"the wrap mode zero", [&] { table->setWrapMode(OutOfBoundsMode::zero); }, {"400002eb 1:2"}},
        {"output smoothing, the range, the counts", [&] {
             table->setOutputSmoothing(false);
             table->setMinValue(-1.0);
             table->setMaxValue(2.0);
             table->setRowCount(4);
             table->setColumnCount(5);
         }, {}},
        {"the source domain as it is", [&] { converter->setSourceDomain(core::NumericDomain::linear); }, {"0 1:0"}},
        {"the destination domain log", [&] { converter->setDestinationDomain(core::NumericDomain::log); }, {"1 1:7"}},
        {"a note delay, twice", [&] {
             // The second call passes the value already stored and still yields a line, so the
             // message does not depend on a change. No forwarded line precedes either of them,
             // unlike the multiplier's.
             notes->setCompensationDelay(480);
             notes->setCompensationDelay(480);
         }, {"0 1:480", "0 1:480"}},
        {"a bool delay", [&] { bools->setCompensationDelay(7); }, {"0 1:7"}},
        {"an audio delay as it is", [&] { audio->setCompensationDelay(0); }, {"0 1:0"}},
        {"an integer delay", [&] { integers->setCompensationDelay(9); }, {}},
        {"the placeholder's settings", [&] {
             placeholder->setDelayInSamples(64);
             placeholder->setIncludeBlockSize(true);
             placeholder->setPlaceholderDelayUnit(PlaceholderDelayUnit::samples_at_44khz);
         }, {}},
    };
    // The lambdas run here, not when the table is built. sent() has to return just what arrived
    // since its previous call, since each row lists its own lines alone; skipping the call for one
    // row would push its lines into the next row's result.
    for (const Row& row : rows) {
        row.change();
        EXPECT_EQ(sent(), row.expected) << row.what;
    }
    // The integer delay's row expects silence, which a setter that did nothing would also satisfy.
    // Reading the value back shows that it was stored.
    EXPECT_EQ(integers->getCompensationDelay(), 9);
}

TEST_F(MathAndDelayAtomMembersTest, TheTablesListsOwnTheirItems)
{
    auto* table = make<IndexedLookupTableAtom>("indexed_lookup_table_atom");
    auto* first = object<LookupTableRow>("lookup_table_row");
    auto* second = object<LookupTableRow>("lookup_table_row");
    auto* inserted = object<LookupTableRow>("lookup_table_row");
    table->insertIntoRowData(first, 0);
    table->insertIntoRowData(second, 1);
    // An item that is not in the list gets the list's size as its index, here 2, so a caller
    // compares with the count to detect absence.
    EXPECT_EQ(table->indexInRowData(inserted), 2u);
    // Inserting at 0 shifts the others up: first, second becomes inserted, first, second, which
    // puts second at index 2. The removal below undoes the shift and clears the parent.
    table->insertIntoRowData(inserted, 0);
    EXPECT_EQ(table->getRowDataAt(0), inserted);
    EXPECT_EQ(table->indexInRowData(second), 2u);
    EXPECT_EQ(inserted->getParent(), table);
    table->removeFromRowData(inserted, 0, false);
    EXPECT_EQ(table->getRowDataAt(0), first);
    EXPECT_EQ(table->getRowDataAt(1), second);
    EXPECT_EQ(inserted->getParent(), nullptr);
    auto* cell = object<LookupTableCell>("lookup_table_cell");
    EXPECT_EQ(cell->getValue(), 0.0);
    first->insertIntoCells(cell, 0);
    EXPECT_EQ(cell->getParent(), first);
    // Clearing detaches the cell but does not destroy it, because the fixture still holds a
    // reference; that is what makes reading its parent afterwards valid.
    first->clearCells();
    EXPECT_EQ(first->getCellsCount(), 0u);
    EXPECT_EQ(cell->getParent(), nullptr);
    second->clearCells(); // empty: nothing to record
    // Nothing in this test empties the records, so the check covers the inserts, the removal and
    // the first clear as well.
    EXPECT_TRUE(manager.records.empty());
    // The abstract base makes no objects; the concrete kinds start with no rows.
    EXPECT_TRUE(test::engineModel().findClass("tamso_common_atoms.lookup_table_atom")->isAbstract());
}

TEST_F(MathAndDelayAtomMembersTest, DelaysNeverTravelWithWrittenOrClonedData)
{
    for (const char* name : {"int_delay_compensation_atom", "note_delay_compensation_atom",
                             "bool_delay_compensation_atom", "delay_compensation_atom"}) {
        auto* atom = make<core::Atom>(name);
        // Reads the delay of whichever of the four kinds it is given. The last return is an
        // unchecked cast for the one kind left over, so a new name in the loop needs its own
        // branch above it. The return type is deduced, so all the getters must return the same
        // type.
        auto delayOf = [&](ModelObject* object) {
            if (auto* a = dynamic_cast<NoteDelayCompensationAtom*>(object)) return a->getCompensationDelay();
            if (auto* a = dynamic_cast<BoolDelayCompensationAtom*>(object)) return a->getCompensationDelay();
            if (auto* a = dynamic_cast<DelayCompensationAtom*>(object)) return a->getCompensationDelay();
            return static_cast<IntDelayCompensationAtom*>(object)->getCompensationDelay();
        };
        // One of these four lines applies per pass, picked by the atom's real class.
        if (auto* a = dynamic_cast<NoteDelayCompensationAtom*>(atom)) a->setCompensationDelay(500);
        if (auto* a = dynamic_cast<BoolDelayCompensationAtom*>(atom)) a->setCompensationDelay(500);
        if (auto* a = dynamic_cast<DelayCompensationAtom*>(atom)) a->setCompensationDelay(500);
        if (auto* a = dynamic_cast<IntDelayCompensationAtom*>(atom)) a->setCompensationDelay(500);
        // Guards the checks below: had the setter not taken effect, the delay would be 0 from the
        // start, and finding 0 after reading or cloning would prove nothing.
        ASSERT_EQ(delayOf(atom), 500) << name;
        // Written with the non-transient properties, as documents are.
        std::vector<uint8_t> bytes;
        // The stream writes into bytes through a pointer, so bytes is declared first and outlives
        // it.
        SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
        SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
        atom->write(*output, modrix::core::WriteOptions::nonTransientProperties);
        // Flushed before bytes is read, so that nothing still held back by the output is missing
        // from the data.
        output->flush();
        // The object read back is a temporary that lives until the end of this statement; delayOf
        // returns a number, so no pointer to it is kept.
        EXPECT_EQ(delayOf(atom->getClassDefinition()
                              ->readObjectFromData(bytes, modrix::core::ReadOptions::nonTransientProperties)
                              .get()),
                  0)
            << name;
        EXPECT_EQ(delayOf(atom->clone().get()), 0) << name;
    }
}

// The placeholder as the session's root: two latency reports within one
// event reach the server as two requests, in order.
TEST_F(MathAndDelayAtomMembersTest, TwoReportsAreTwoRequests)
{
    using modrix::testserver::test::onManagerThread;
    // Called for its effect, with the result unused: the next statement reaches the class through
    // the module's instance rather than through engineModel(), so the model has to be there first.
    test::engineModel();
    SmartPtr<ModelObject> root = test::makeWithRequiredTargets(
        TamsoCommonAtomsModule::instance->processingDelayPlaceholderComponentClass.get(), nextId);
    modrix::testserver::test::Session session(modrix::client::ResponseFlowControl::none,
                                              modrix::testserver::AddressFamily::ipv4, &test::engineModel());
    session.acceptLogin(modrix::testserver::LoginAnswer(), root.get());
    onManagerThread(*session.client, [&] {
        // The client's own copy of the root that the login delivered. The unchecked cast holds
        // because that root was made from the placeholder's class.
        auto* mirror = static_cast<ProcessingDelayPlaceholderComponent*>(session.client->getObjectManager()->getRoot());
        // The same number twice on purpose: a report dropped because its value had not changed, or
        // two merged into one, would leave a single line at the end.
        for (int32_t frames : {64, 64}) {
            auto* arguments = new engine::ArgumentsToObject();
            arguments->addInt(frames);
            // The arguments stay the caller's: they are deleted right after the handler returns,
            // and each report gets a fresh set.
            mirror->handleNodeMessage(0, arguments);
            delete arguments;
        }
        // Published after both reports, so once it arrives the requests sent before it have been
        // received too. It must stay last in this block.
        mirror->publishIncludeBlockSize(true); // the end marker
    });
    std::vector<std::string> lines;
    for (bool marked = false; !marked;) {
        SmartPtr<ModelObject> received = session.connection->receive();
        // An empty result ends the test with a failure; without this the loop would go on waiting
        // for a marker that does not come.
        ASSERT_TRUE(received) << "no marker";
        // The queue holds raw pointers into the received message, which stays alive through this
        // pass of the loop because received owns it.
        std::deque<ModelObject*> messages{received.get()};
        while (!messages.empty()) {
            ModelObject* message = messages.front();
            messages.pop_front();
            if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
                // A composite is replaced by its parts, added at the back in index order. One
                // holding call, call, marker gives two lines in that order and then sets the flag.
                // Parts of a nested composite come after its siblings.
                for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                    messages.push_back(composite->getRequestsAt(i));
                }
            } else if (dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message) != nullptr) {
                // Ends the outer loop but not the inner one, so whatever is still queued from the
                // same message is looked at as well.
                marked = true;
            } else if (auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message)) {
                std::string line = "call " + std::to_string(call->getOperationId());
                for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
                    auto* n = dynamic_cast<modrix::protocol::Int32ProtocolValue*>(call->getArgumentsAt(i));
                    // An argument of another type is written as a question mark, so it shows up as
                    // a readable mismatch in the final comparison instead of a null access.
                    line += n != nullptr ? " " + std::to_string(n->getValue()) : " ?";
                }
                lines.push_back(line);
            }
        }
    }
    // Requests of other kinds are passed over above, so this compares the operation calls alone:
    // their number, order, operation and argument.
    EXPECT_EQ(lines, (Lines{"call 7159 64", "call 7159 64"}));
}

} // namespace
} // namespace tmo::common_atoms
