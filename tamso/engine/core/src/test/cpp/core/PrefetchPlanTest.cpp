/*
 * Checks which cache lines a plan collects for a processor and how it hands them out as
 * prefetches. Processables, single addresses or runs of lines go in first; holds() and size() then
 * show what was kept, and issue() or issueSlice() asks for the lines. Prefetching leaves no result
 * a test can read, so the checks rest on the list and on the counts issueSlice() returns.
 */
#include "engine/core/PrefetchPlan.h"

#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/processor/NoteMergeProcessor.h"
#include "engine/processor/NoteProcessors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine {
namespace {

TEST(PrefetchPlan, AProcessorBringsItsLinesItsPortsAndTheBuffersBehindThem) {
    NoteMuteProcessor gate;
    NoteMuteProcessor upstream;
    // The connection must exist before addProcessable runs: the plan reaches the upstream buffer
    // only through this inport, as upstream itself is not added.
    gate.connectInport(0, &upstream.noteOutport);
    PrefetchPlan plan;
    plan.addProcessable(&gate);
    plan.addProcessable(nullptr);
    EXPECT_TRUE(plan.holds(&gate));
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

TEST(PrefetchPlan, AProcessorWithPortListsBringsTheListsStorage) {
    PortLayout layout;
    layout.inportTypes = {port_type::kNoteEvents, port_type::kNoteEvents};
    layout.outportTypes = {port_type::kNoteEvents};
    NoteMergeProcessor<NoteEvent> merge(&layout, nullptr);
    PrefetchPlan plan;
    plan.addProcessable(&merge);
    // A processor made outside an arena has its lists' storage apart from it: without it, every port is one
    // more wait.
    EXPECT_TRUE(plan.holds(merge.inports.data()));
    EXPECT_TRUE(plan.holds(merge.outports.data()));
    EXPECT_TRUE(plan.holds(&merge.inports));
    for (Inport* inport : merge.inports)
        EXPECT_TRUE(plan.holds(inport));
    EXPECT_TRUE(plan.holds(merge.outports[0]));
}

TEST(PrefetchPlan, SlicesAskForTheLinesInOrderUpToTheEnd) {
    std::vector<char> bytes(10 * PrefetchPlan::kLineBytes);
    PrefetchPlan plan;
    EXPECT_EQ(plan.issueSlice(0, 4), 0u);
    plan.addLines(bytes.data(), 10);
    struct Row {
        std::size_t first, lines, asked;
    };
    for (const Row& row : {Row{0, 4, 4}, Row{4, 4, 4}, Row{8, 4, 2}, Row{10, 4, 0}, Row{12, 4, 0}, Row{3, 0, 0}})
        EXPECT_EQ(plan.issueSlice(row.first, row.lines), row.asked) << row.first << " " << row.lines;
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
    // A null address takes up no place, even in a plan with room.
    plan->add(nullptr);
    EXPECT_EQ(plan->size(), 0u);
}

} // namespace
} // namespace engine
