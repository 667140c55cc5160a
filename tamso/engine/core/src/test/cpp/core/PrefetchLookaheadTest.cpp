#include "engine/core/PrefetchLookahead.h"

#include "engine/core/PrefetchPlan.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine {
namespace {

// A plan of `lines` lines over memory of its own.
struct Lines {
    explicit Lines(std::size_t lines) : bytes(lines * PrefetchPlan::kLineBytes), plan(std::make_unique<PrefetchPlan>()) {
        plan->addLines(bytes.data(), lines);
    }
    std::vector<char> bytes;
    std::unique_ptr<PrefetchPlan> plan;
};

TEST(PrefetchLookahead, StepsThroughTheNamedPlanAndResumesTheOuterOneWhereItWas) {
    Lines next(10);
    Lines inner(3);
    EXPECT_EQ(PrefetchLookahead::step(4), 0u);
    {
        PrefetchLookahead::Scope ahead(next.plan.get());
        EXPECT_EQ(PrefetchLookahead::step(4), 4u);
        {
            // A runner inside the running part (a nested group) names its own next part.
            PrefetchLookahead::Scope nested(inner.plan.get());
            EXPECT_EQ(PrefetchLookahead::step(2), 2u);
            EXPECT_EQ(PrefetchLookahead::step(2), 1u);
            EXPECT_EQ(PrefetchLookahead::step(2), 0u);
            PrefetchLookahead::Scope none(nullptr);
            EXPECT_EQ(PrefetchLookahead::step(2), 0u);
        }
        EXPECT_EQ(PrefetchLookahead::step(4), 4u);
        EXPECT_EQ(PrefetchLookahead::step(4), 2u);
        EXPECT_EQ(PrefetchLookahead::step(4), 0u);
    }
    EXPECT_EQ(PrefetchLookahead::step(4), 0u);
}

} // namespace
} // namespace engine
