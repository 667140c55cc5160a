#pragma once

// The per-thread event buffers of the three plug-in formats: one entry per
// audio-thread context in each of three process-wide pools, made together
// before any audio thread runs and kept until the process ends. A plug-in
// instance processing on an audio thread uses the entry of the context it
// runs in; no entry is ever used by two threads at once.

#include <cstdint>

#include "plugin/ClapEventContext.h"
#include "plugin/PluginAudioContextBuffer.h"
#include "plugin/Vst3EventList.h"

namespace plugin {

class PluginAudioThreadContextManager {
public:
    // Start-up only, before audio threads run. Appends n CLAP contexts (growing
    // that pool's storage once) and resizes the VST 2 and VST 3 pools to n
    // entries. Throws std::bad_alloc.
    static void allocateContexts(std::int32_t n);

    // Audio thread of the context. index below the pool's size.
    static PluginAudioContextBuffer& getAudioContextBuffer(std::int32_t index);
    static Vst3EventListPair& getVst3EventLists(std::int32_t index);
    static ClapEventContext& getClapEventContext(std::int32_t index);
    static std::int32_t getClapEventContextCount();
};

} // namespace plugin
