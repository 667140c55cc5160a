#pragma once
// A running engine for tests of processors: publishes itself as Engine::instance with a rate and an internal
// block size, its context at the shared 1x rate. One at a time, like the real engine.

#include "engine/core/Engine.h"

namespace engine::test {

class TestEngine : public Engine {
public:
    explicit TestEngine(double sampleRate = 48000, std::uint32_t internalBlockSize = 256) {
        _externalBlockSize = internalBlockSize;
        _internalBlockSize = internalBlockSize;
        _context->sampleRate = sampleRate;
        _context->inverseSampleRate = 1.0 / sampleRate;
        _context->oversampling = getOversamplingOneX();
        _context->oversamplingFactor = 1.0;
        _context->chunkLength = internalBlockSize;
        _context->deviceBlockLength = internalBlockSize;
        _context->inverseChunkLength = 1.0f / float(internalBlockSize);
    }
    Context* context() const noexcept { return _context; }
};

} // namespace engine::test
