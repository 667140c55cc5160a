// The event atoms' model side with a recording node manager: which setters
// post what to their nodes, and what the processors take from their atoms
// when they are built.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../component/AtomMembersFixture.h"
#include "tmo/common_atoms/ArpeggiatorAtom.h"
#include "tmo/common_atoms/Comparison.h"
#include "tmo/common_atoms/DecimalEventFilterAtom.h"
#include "tmo/common_atoms/IntEventAtom.h"
#include "tmo/common_atoms/StepSequencerAtom.h"
#include "tmo/event/EventAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using Lines = std::vector<std::string>;

// The tests call setters on model atoms, compare the messages these post, and build processors
// from the atoms to see which values they start with. A line from sent() gives the message number,
// then the argument's type and value. Each check lists what was posted since the one before, so
// the order of setters and checks matters.
class EventAtomsModelTest : public AtomMembersFixture {};

TEST_F(EventAtomsModelTest, TheIntegerEventValueAndTheDelaysPostOnEveryCall)
{
    auto* ints = make<IntEventAtom>("int_event_atom");
    ints->setEventValue(42);
    ints->setEventValue(42); // unchanged: posted all the same
    EXPECT_EQ(sent(), (Lines{"0 1:42", "0 1:42"}));
    // Built after the setter, the processor takes 42 from the atom itself and needs no message.
    EXPECT_EQ(test::makeProcessor<IntEventProcessor>({13}, {13}, ints)->eventValue, 42);

    auto* steps = make<StepSequencerAtom>("step_sequencer_atom");
    steps->setTransportTimeAlignmentDelay(0);
    EXPECT_EQ(sent(), (Lines{"0 1:0"}));

    auto* arpeggiator = make<ArpeggiatorAtom>("arpeggiator_atom");
    EXPECT_EQ(arpeggiator->getTransportTimeAlignmentDelay(), 0);
    EXPECT_FALSE(arpeggiator->getFixTamso26939());
    // false is the value the atom already has, and it is posted even so, as message 1.
    arpeggiator->setFixTamso26939(false);
    arpeggiator->setTransportTimeAlignmentDelay(480);
    EXPECT_EQ(sent(), (Lines{"1 3:0", "2 1:480"}));
}

TEST_F(EventAtomsModelTest, TheFilterForwardsOnlyChangesAndItsProcessorStartsFromTheAtom)
{
    auto* filter = make<DecimalEventFilterAtom>("decimal_event_filter_atom");
    EXPECT_EQ(filter->getComparison(), Comparison::greater_than);
    EXPECT_EQ(filter->getComparisonValue(), 0.5);
    // Made before any setter runs, so it shows the starting rule; 1 is the number of greater_than.
    auto fresh = test::makeProcessor<DecimalEventFilterAtomProcessor>({9}, {9}, filter);
    EXPECT_EQ(fresh->comparison, 1);
    EXPECT_EQ(fresh->threshold, 0.5);
    filter->setComparison(Comparison::not_equal);
    filter->setComparison(Comparison::not_equal); // no change: nothing
    filter->setComparisonValue(0.25);
    EXPECT_EQ(sent(), (Lines{"4000034a 1:5", "4000034b 5:0.25"}));
    auto built = test::makeProcessor<DecimalEventFilterAtomProcessor>({9}, {9}, filter);
    // 5 is not_equal, the same number the message carried.
    EXPECT_EQ(built->comparison, 5);
    EXPECT_EQ(built->threshold, 0.25);
}

} // namespace
} // namespace tmo::common_atoms
