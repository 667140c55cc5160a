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
    if (EngineConfiguration* configuration = EngineConfiguration::active()) {
        const int32_t id = processId;
        configuration->postToObjectManager(
            [configuration, id] { configuration->pluginHostProcessIsResponding(id); });
    }
}

void CheckPluginHostIsRespondingReplyHandler::handleError(const base::core::String& message)
{
    if (!firstOutcome()) {
        return;
    }
    if (EngineConfiguration* configuration = EngineConfiguration::active()) {
        const int32_t id = processId;
        configuration->postToObjectManager([configuration, id, message] {
            configuration->errorCheckingIfPluginHostProcessIsResponding(id, message);
        });
    }
}

} // namespace tmo::engine_configuration
