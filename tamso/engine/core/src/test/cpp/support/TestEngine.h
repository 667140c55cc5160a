#pragma once
// A running engine for tests of processors: publishes itself as Engine::instance with a rate and an internal
// block size, its context at the shared 1x rate. One at a time, like the real engine. It has no device and no
// root unless a test gives it one, and puts the test thread's floating-point mode back after construction
// (the engine leaves the mode it built its tables in).

#include "engine/core/Engine.h"

#include <xmmintrin.h>

namespace engine::test {

class TestEngine : public Engine {
public:
    explicit TestEngine(double sampleRate = 48000, std::uint32_t internalBlockSize = 256, IoDevice* device = nullptr)
        : TestEngine(_mm_getcsr(), sampleRate, internalBlockSize, device) {}

    Context* context() const noexcept { return _context; }

    void tickDocument() override {}
    std::int64_t getTransportPosition() override { return transportPosition; }
    void reportOverload() override {}

    std::int64_t transportPosition = 0; // 32.32 beats; tests move it

private:
    TestEngine(unsigned callersMode, double sampleRate, std::uint32_t internalBlockSize, IoDevice* device)
        : Engine(device) {
        _mm_setcsr(callersMode);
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
};

} // namespace engine::test
