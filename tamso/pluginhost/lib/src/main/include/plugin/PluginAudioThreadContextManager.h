#pragma once

// The per-thread event buffers of the three plug-in formats: one entry per
// audio-thread context in each of three process-wide pools, made together
// before any audio thread runs and kept until the process ends. A plug-in
// instance processing on an audio thread uses the entry of the context it
// runs in; no entry is ever used by two threads at once.

#include <cstdint>

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/ClapEventContext.h"
#include "plugin/PluginAudioContextBuffer.h"
#include "plugin/PluginAudioSignals.h"
#include "plugin/Vst3EventList.h"

namespace plugin {

// It also owns the shared memory of the audio contexts: one block of
// CONTEXT_SIZE bytes per engine audio thread, created by the engine
// (initServer) and opened by every plug-in host program it starts
// (initClient). Audio, events, parameter changes and the transport cross
// there; the pipes carry only the commands. After the contexts, on a cache
// line of its own, the block holds each context's PluginAudioSignals.
class PluginAudioThreadContextManager {
public:
    static constexpr std::int64_t CONTEXT_SIZE = 2293888;
    static constexpr std::int64_t SLACK = 31;

    // Start-up, before any plug-in host exists. Creates and zero-fills the
    // block for n contexts (at least 1) under a fresh name, prepares the pools
    // for n threads and replaces any earlier block. Throws IOException.
    static void initServer(std::int32_t n);
    // initServer for a process that starts no plug-in host program (the
    // self-test in process): the block's name is removed at once, so a crash
    // of the process leaves no block behind. Throws IOException.
    static void initInProcess(std::int32_t n);
    // Plug-in host program start-up: opens the block the engine named. Throws
    // IOException (no such block, too small, bad name).
    static void initClient(std::int32_t n, const base::core::String& name);
    // Releases the block (the creator's release removes its name). Tests and shutdown.
    static void release();
    // Null before init.
    static std::uint8_t* getBaseAddress();
    static std::int32_t getContextCount();
    // The counts beside the commands of context `index`; null before init or
    // for an index outside the contexts.
    static PluginAudioSignals* getSignals(std::int32_t index);
    static base::core::SharedMemory* getSharedMemory();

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
