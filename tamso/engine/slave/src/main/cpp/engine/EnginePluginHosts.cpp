/*
 * Keeps one process-wide pointer to the plugin hosts; the release store pairs with the acquire
 * load, so readers see what was written before publication.
 */
#include "tmo/engine/EnginePluginHosts.h"

#include <atomic>

namespace tmo::core {

namespace {

std::atomic<EnginePluginHosts*> hostsOfProcess{nullptr};

} // namespace

EnginePluginHosts* processPluginHosts() noexcept
{
    return hostsOfProcess.load(std::memory_order_acquire);
}

void setProcessPluginHosts(EnginePluginHosts* hosts) noexcept
{
    hostsOfProcess.store(hosts, std::memory_order_release);
}

} // namespace tmo::core
