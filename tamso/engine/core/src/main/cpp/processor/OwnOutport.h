#pragma once
// The own outport of processors built from creation arguments: the engine's chunk at the processing rate of
// the layout's oversampling, with the channel count of the layout's first outport type.

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"

namespace engine::detail {

inline uint ownChannels(const PortLayout* layout) noexcept {
    if (!layout || layout->outportTypes.empty())
        return 1;
    const uint channels = port_type::audioChannels(layout->outportTypes[0]);
    return channels != 0 ? channels : 1u;
}

inline uint ownCapacity(const PortLayout* layout) { return defaultOutportCapacity(layout ? layout->oversampling : nullptr); }

// The processing rate in frames per second; 0 without a running engine.
double processingRate(const PortLayout* layout);

} // namespace engine::detail
