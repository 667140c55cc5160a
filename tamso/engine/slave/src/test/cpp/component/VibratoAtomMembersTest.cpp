// The vibrato delay-time atom's time range: only an ordered change is
// forwarded to the node, and its processors take it when built and by message.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/core/Arguments.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/VibratoDelaytimeModulationAtom.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/oscillator/VibratoAtomProcessor.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using test::makeProcessor;

constexpr std::uint32_t BLOCK = 512;
constexpr engine::PortType MONO = 0;

// Follows one value through its whole path: the setter on the atom, the recorded message to the
// node, then a processor that reads it at construction and another value that reaches it by
// message.
TEST(VibratoAtomTest, OnlyAChangedOrderedTimeRangeIsForwarded)
{
    engine::test::TestEngine engine(48000, BLOCK);
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    std::uint32_t nextId = 1;
    auto held = test::makeWithRequiredTargets(
        test::engineModel().findClass(base::core::String("tamso_common_atoms.vibrato_delaytime_modulation_atom")),
        nextId);
    auto* atom = static_cast<VibratoDelaytimeModulationAtom*>(held.get());
    ASSERT_NE(atom->createNode<core::EngineObjectNode>(), nullptr);
    // Drops what creating the node recorded, so the message counts below cover the setter calls
    // alone.
    manager.records.clear();
    EXPECT_EQ(atom->getTimeRangeInSeconds(), 0.05);
    atom->setTimeRangeInSeconds(0.05);
    // NaN compares false with every number, equality included, so a plain "not equal" test would
    // let it through; the stored 0.05 must survive.
    atom->setTimeRangeInSeconds(NAN);
    EXPECT_TRUE(manager.messages().empty());
    EXPECT_EQ(atom->getTimeRangeInSeconds(), 0.05);
    atom->setTimeRangeInSeconds(0.06);
    ASSERT_EQ(manager.messages().size(), 1u);
    EXPECT_EQ(manager.messages()[0].kindOrMessageId, 0x4000035Au);
    EXPECT_EQ(manager.messages()[0].arguments[0].number, 0.06);

    // The processor is built after the change, so it must start with the atom's 0.06 and not the
    // default 0.05.
    auto p = makeProcessor<VibratoDelaytimeModulationAtomProcessor>({MONO, MONO}, {MONO}, atom);
    EXPECT_EQ(p->timeRange, 0.06);
    engine::ArgumentsToNode message;
    message.addDouble(0.02);
    p->processMessage(VibratoDelaytimeModulationAtomProcessor::TIME_RANGE_MESSAGE, &message);
    EXPECT_EQ(p->timeRange, 0.02);
    // The node is taken from the atom and deleted here, while the recording manager is still
    // active.
    delete atom->takeNode();
}

} // namespace
} // namespace tmo::common_atoms
