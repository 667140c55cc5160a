#pragma once

// PluginOutputNestedDeviceChain: one output chain of a plug-in device, naming
// the plug-in output channels it takes ("output_indices").

#include <cstdint>
#include <vector>

#include "tmo/core/PluginOutputNestedDeviceChainBase.h"

namespace tmo::core {

class PluginOutputNestedDeviceChain : public PluginOutputNestedDeviceChainBase {
public:
    static constexpr uint32_t OUTPUT_INDICES_MESSAGE = 10; // int32 left, int32 right (none for 3 or more)

    PluginOutputNestedDeviceChain() { setClassTraits(0); }

    // Stores the indices, then message 10: (i0, i1), (i0, i0) for one entry,
    // (-1, -1) for none, no values for more than two.
    void setOutputIndices(const std::vector<int>& value) override;
    EngineObjectNode* instantiateNode() override;

    // The chain's left and right plug-in output channels by the rule above;
    // more than two entries take the first two.
    static void channelsOf(const std::vector<int>& indices, int32_t& left, int32_t& right);
};

} // namespace tmo::core
