#pragma once

// PluginSidechainBusHolder: what a plug-in device tells the sidechain routing
// component it holds, so that the plug-in's sidechain input bus is active
// exactly while routing feeds it. "Object Manager" thread.

#include <cstdint>

namespace plugin {
class PluginHostProxy;
}

namespace tmo::core {

class PluginSidechainBusHolder {
public:
    // The proxy of the host running the plug-in; none while it is not loaded.
    virtual plugin::PluginHostProxy* getPluginHostProxy() const = 0;
    // The plug-in instance's id with that proxy.
    virtual int32_t getPluginInstanceId() const = 0;
    // The plug-in's sidechain input bus, -1 when it has none.
    virtual int32_t getSidechainInputBusIndex() const = 0;

protected:
    ~PluginSidechainBusHolder() = default;
};

} // namespace tmo::core
