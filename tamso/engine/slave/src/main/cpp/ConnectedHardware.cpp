/*
 * A flag that is set by a change and cleared by the query that sees it, in one atomic step, so
 * several marks between two queries count once.
 */
#include "tmo/engine_configuration/ConnectedHardware.h"

#include <atomic>

namespace tmo::engine_configuration {

namespace {

// Starts true, so the first query reports a change.
std::atomic<bool> connectedHardwareChanged{true};

} // namespace

void markConnectedHardwareChanged() noexcept
{
    connectedHardwareChanged.exchange(true);
}

bool hasConnectedHardwareChanged() noexcept
{
    bool expected = true;
    return connectedHardwareChanged.compare_exchange_strong(expected, false);
}

} // namespace tmo::engine_configuration
