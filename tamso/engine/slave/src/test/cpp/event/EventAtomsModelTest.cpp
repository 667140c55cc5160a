// The event atoms' model side with a recording node manager: which setters
// post what to their nodes, and what the processors take from their atoms
// when they are built.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/ArpeggiatorAtom.h"
#include "tmo/common_atoms/Comparison.h"
#include "tmo/common_atoms/DecimalEventFilterAtom.h"
#include "tmo/common_atoms/IntEventAtom.h"
#include "tmo/common_atoms/StepSequencerAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/event/EventAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using test::NodeRecord;

// As object input makes it: every attribute at its default.
template <class T>
SmartPtr<T> make(modrix::core::ClassDefinition* c)
{
    static uint32_t nextId = 910000;
    SmartPtr<modrix::core::ModelObject> object = test::makeWithRequiredTargets(c, nextId);
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

class EventAtomsModelTest : public ::testing::Test {
protected:
    void SetUp() override { test::engineModel(); }
    TamsoCommonAtomsModule& atoms() { return *TamsoCommonAtomsModule::instance; }
    std::vector<NodeRecord> messagesAfter(const std::function<void()>& change)
    {
        manager.records.clear();
        change();
        return manager.messages();
    }

    engine::test::TestEngine engine{48000, 64};
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
};

TEST_F(EventAtomsModelTest, TheIntegerEventValueAndTheDelaysPostOnEveryCall)
{
    SmartPtr<IntEventAtom> ints = make<IntEventAtom>(atoms().intEventAtomClass.get());
    ints->createNode<core::EngineObjectNode>();
    for (int call = 0; call < 2; ++call) {
        const std::vector<NodeRecord> posted = messagesAfter([&] { ints->setEventValue(42); });
        ASSERT_EQ(posted.size(), 1u) << call;
        EXPECT_EQ(posted[0].kindOrMessageId, 0u);
        EXPECT_EQ(posted[0].arguments.at(0).integer, 42);
    }
    EXPECT_EQ(test::makeProcessor<IntEventProcessor>({13}, {13}, ints.get())->eventValue, 42);

    SmartPtr<StepSequencerAtom> steps = make<StepSequencerAtom>(atoms().stepSequencerAtomClass.get());
    steps->createNode<core::EngineObjectNode>();
    const std::vector<NodeRecord> delay = messagesAfter([&] { steps->setTransportTimeAlignmentDelay(0); });
    ASSERT_EQ(delay.size(), 1u);
    EXPECT_EQ(delay[0].kindOrMessageId, 0u);

    SmartPtr<ArpeggiatorAtom> arp = make<ArpeggiatorAtom>(atoms().arpeggiatorAtomClass.get());
    EXPECT_EQ(arp->getTransportTimeAlignmentDelay(), 0);
    EXPECT_FALSE(arp->getFixTamso26939());
    arp->createNode<core::EngineObjectNode>();
    const std::vector<NodeRecord> arpPosted = messagesAfter([&] {
        arp->setFixTamso26939(false); // unchanged: posted all the same
        arp->setTransportTimeAlignmentDelay(480);
    });
    ASSERT_EQ(arpPosted.size(), 2u);
    EXPECT_EQ(arpPosted[0].kindOrMessageId, 1u);
    EXPECT_EQ(arpPosted[0].arguments.at(0).integer, 0);
    EXPECT_EQ(arpPosted[1].kindOrMessageId, 2u);
    EXPECT_EQ(arpPosted[1].arguments.at(0).integer, 480);
}

TEST_F(EventAtomsModelTest, TheFilterForwardsOnlyChangesAndItsProcessorStartsFromTheAtom)
{
    SmartPtr<DecimalEventFilterAtom> filter = make<DecimalEventFilterAtom>(atoms().decimalEventFilterAtomClass.get());
    EXPECT_EQ(filter->getComparison(), Comparison::greater_than);
    EXPECT_EQ(filter->getComparisonValue(), 0.5);
    auto fresh = test::makeProcessor<DecimalEventFilterAtomProcessor>({9}, {9}, filter.get());
    EXPECT_EQ(fresh->comparison, 1);
    EXPECT_EQ(fresh->threshold, 0.5);
    filter->createNode<core::EngineObjectNode>();
    const std::vector<NodeRecord> posted = messagesAfter([&] {
        filter->setComparison(Comparison::not_equal);
        filter->setComparison(Comparison::not_equal); // no change: nothing
        filter->setComparisonValue(0.25);
    });
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kindOrMessageId, 0x40000000u + 842u);
    EXPECT_EQ(posted[0].arguments.at(0).integer, 5);
    EXPECT_EQ(posted[1].kindOrMessageId, 0x40000000u + 843u);
    EXPECT_EQ(posted[1].arguments.at(0).number, 0.25);
    auto built = test::makeProcessor<DecimalEventFilterAtomProcessor>({9}, {9}, filter.get());
    EXPECT_EQ(built->comparison, 5);
    EXPECT_EQ(built->threshold, 0.25);
}

} // namespace
} // namespace tmo::common_atoms
