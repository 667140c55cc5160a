#pragma once
// engine::Engine — the block processor at the centre of the audio engine.
//
// Exactly one engine exists at a time: the constructor publishes it as Engine::instance and the destructor
// clears it. Processors and nodes read the running engine's rate (through its context), internal block size
// and oversampling through it. This class holds what processors read; the block loop completes it.

#include "engine/core/Context.h"

#include <cstdint>

namespace engine {

class Engine {
public:
    // The running engine, or null. Written by the constructor and destructor only (not while processing).
    static Engine* instance;

    // Allocates the context (every field zero, the transport field -1) and publishes the engine.
    // Not real-time; throws BadAllocation.
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    virtual ~Engine();

    Context* _context;
    bool running = false;
    std::uint32_t _externalBlockSize = 0; // device block size in frames
    std::uint32_t _internalBlockSize = 0; // chunk size in frames
};

} // namespace engine
