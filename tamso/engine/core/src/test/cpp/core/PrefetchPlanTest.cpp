#include "engine/core/PrefetchPlan.h"

#include "engine/event/EventBuffer.h"
#include "engine/processor/NoteProcessors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine {
namespace {

TEST(PrefetchPlan, AProcessorBringsItsLinesItsPortsAndTheBuffersBehindThem) {
    NoteMuteProcessor gate;
    NoteMuteProcessor upstream;
    gate.connectInport(0, &upstream.noteOutport);
    PrefetchPlan plan;
    plan.addProcessable(&gate);
    plan.addProcessable(nullptr);
    EXPECT_TRUE(plan.holds(&gate));
    EXPECT_TRUE(plan.holds(reinterpret_cast<const char*>(&gate) + PrefetchPlan::kLineBytes));
    EXPECT_TRUE(plan.holds(&gate.noteOutport));
    EXPECT_TRUE(plan.holds(gate.noteOutport.getBuffer()));
    EXPECT_TRUE(plan.holds(gate.noteOutport.getBuffer()->data));
    EXPECT_TRUE(plan.holds(&gate.noteInport));
    EXPECT_TRUE(plan.holds(upstream.noteOutport.getBuffer()));
    EXPECT_TRUE(plan.holds(upstream.noteOutport.getBuffer()->data));
    // A line listed just before is not listed again.
    const std::size_t size = plan.size();
    plan.add(&gate.noteOutport);
    EXPECT_EQ(plan.size(), size);
    plan.issue();
}

TEST(PrefetchPlan, AFullPlanLeavesFurtherLinesOutAndStillIssues) {
    std::vector<char> bytes((PrefetchPlan::kCapacity + 8) * PrefetchPlan::kLineBytes);
    auto plan = std::make_unique<PrefetchPlan>();
    plan->addLines(bytes.data(), PrefetchPlan::kCapacity + 8);
    EXPECT_EQ(plan->size(), PrefetchPlan::kCapacity);
    EXPECT_FALSE(plan->holds(bytes.data() + (PrefetchPlan::kCapacity + 7) * PrefetchPlan::kLineBytes));
    plan->issue();
    plan->clear();
    EXPECT_EQ(plan->size(), 0u);
    plan->add(nullptr);
    EXPECT_EQ(plan->size(), 0u);
}

} // namespace
} // namespace engine
