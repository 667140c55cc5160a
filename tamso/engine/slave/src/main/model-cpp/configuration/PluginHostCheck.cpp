// The plug-in host responsiveness check: finding the host and answering its outcome.

#include <mutex>

#include "base/core/String.h"
#include "tmo/configuration/CheckPluginHostIsRespondingReplyHandler.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/configuration/PluginHostFinder.h"
#include "tmo/plugin/PluginManager.h"

namespace tmo::engine_configuration {

namespace {

std::mutex finderMutex;
PluginHostFinder& installedFinder()
{
    static PluginHostFinder finder;
    return finder;
}

} // namespace

void setPluginHostFinder(PluginHostFinder finder)
{
    std::lock_guard<std::mutex> lock(finderMutex);
    installedFinder() = std::move(finder);
}

base::core::SmartPtr<plugin::PluginHostProxy> findPluginHostProxy(int32_t processId)
{
    PluginHostFinder finder;
    {
        std::lock_guard<std::mutex> lock(finderMutex);
        finder = installedFinder();
    }
    // Without a finder of its own the engine's plug-in manager answers.
    return finder ? finder(processId) : tmo::core::PluginManager::getInstance().findPluginHostProxy(processId);
}

void CheckPluginHostIsRespondingReplyHandler::detach()
{
    handleError(base::core::String("Reply cancelled"));
}

void CheckPluginHostIsRespondingReplyHandler::handleReply(plugin::PluginHostReply*)
{
    if (!firstOutcome()) {
        return;
    }
    // The reply thread: the configuration's last reference may be going on
    // the "Object Manager" thread right now, so it is counted before use.
    if (base::core::SmartPtr<EngineConfiguration> configuration = EngineConfiguration::activeHeld()) {
        const int32_t id = processId;
        EngineConfiguration* target = configuration.get();
        // The reference goes with the work, to be released on that thread.
        target->postToObjectManager(
            [configuration = std::move(configuration), id] { configuration->pluginHostProcessIsResponding(id); });
    }
}

void CheckPluginHostIsRespondingReplyHandler::handleError(const base::core::String& message)
{
    if (!firstOutcome()) {
        return;
    }
    if (base::core::SmartPtr<EngineConfiguration> configuration = EngineConfiguration::activeHeld()) {
        const int32_t id = processId;
        EngineConfiguration* target = configuration.get();
        target->postToObjectManager([configuration = std::move(configuration), id, message] {
            configuration->errorCheckingIfPluginHostProcessIsResponding(id, message);
        });
    }
}

} // namespace tmo::engine_configuration
