/*
 * Issues a prefetch plan slice by slice: a Scope opens a plan for the calling thread, and each
 * step resumes where the last one stopped.
 */
#include "engine/core/PrefetchLookahead.h"

#include "engine/core/PrefetchPlan.h"

namespace engine {

static_assert(PrefetchLookahead::kLineBytes == PrefetchPlan::kLineBytes);

namespace {

thread_local const PrefetchPlan* openPlan = nullptr;
thread_local std::size_t openPosition = 0;

} // namespace

// Scopes nest: the outer plan and its position are saved here and restored when this scope ends.
PrefetchLookahead::Scope::Scope(const PrefetchPlan* next) noexcept
    : previousPlan(openPlan), previousPosition(openPosition) {
    openPlan = next;
    openPosition = 0;
}

PrefetchLookahead::Scope::~Scope() {
    openPlan = previousPlan;
    openPosition = previousPosition;
}

std::size_t PrefetchLookahead::step(std::size_t lines) noexcept {
    if (openPlan == nullptr)
        return 0;
    const std::size_t asked = openPlan->issueSlice(openPosition, lines);
    openPosition += asked;
    return asked;
}

} // namespace engine
