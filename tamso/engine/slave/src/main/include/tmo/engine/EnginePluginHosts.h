#pragma once

// EnginePluginHosts: the process's plug-in hosts as the engine and its
// document reach them. The plug-in manager answers and makes itself known
// when it is made (the engine program makes it at start-up), so the engine
// core names no area.

#include <cstdint>

namespace tmo::core {

class EnginePluginHosts {
public:
    virtual ~EnginePluginHosts() = default;
    // Inside an event of the document's object manager: true when a device is
    // now marked not responding.
    virtual bool checkPluginsAreResponding(std::int64_t nowMillis) = 0;
    virtual void clearPluginNotRespondingStates() = 0;
    // Waits a bounded time for every host to switch.
    virtual void setRealtimeRendering(bool realtime) = 0;
    // The application window gained or lost the focus: every host is told.
    virtual void activateAppGUI() = 0;
    virtual void deactivateAppGUI() = 0;
};

// Any thread. The process's plug-in manager, or null before it exists.
EnginePluginHosts* processPluginHosts() noexcept;
void setProcessPluginHosts(EnginePluginHosts* hosts) noexcept;

} // namespace tmo::core
