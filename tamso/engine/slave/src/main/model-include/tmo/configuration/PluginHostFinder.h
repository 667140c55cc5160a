#pragma once

// How the engine configuration finds the plug-in host serving a process id.
// Without an installed finder the engine's plug-in manager answers; tests
// install one of their own.
//
// Threads: install before the configuration connection starts; find on the
// "Object Manager" thread.

#include <cstdint>
#include <functional>

#include "base/core/SmartPtr.h"
#include "plugin/PluginHostProxy.h"

namespace tmo::engine_configuration {

using PluginHostFinder = std::function<base::core::SmartPtr<plugin::PluginHostProxy>(int32_t processId)>;

// Replaces the finder (an empty one finds nothing).
void setPluginHostFinder(PluginHostFinder finder);
// The proxy of the host whose process has `processId`, or null.
base::core::SmartPtr<plugin::PluginHostProxy> findPluginHostProxy(int32_t processId);

} // namespace tmo::engine_configuration
