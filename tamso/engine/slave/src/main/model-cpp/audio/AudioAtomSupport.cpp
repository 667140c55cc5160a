/*
 * Reads sample rate and block size from the global engine instance, with fallbacks for when no
 * engine or context exists, and derives the rate at which an oversampled layout runs.
 */
#include "tmo/audio/AudioAtomSupport.h"

#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"

namespace tmo::common_atoms::audio_atoms {

std::uint32_t engineRate()
{
    const engine::Engine* engine = engine::Engine::instance;
    const double rate = engine != nullptr && engine->_context != nullptr ? engine->_context->sampleRate : 0.0;
    // The range test also fails for NaN and keeps the rounded rate within 32 bits; a rate outside
    // it becomes 48000.
    return rate >= 1.0 && rate < 4.0e9 ? std::uint32_t(std::lround(rate)) : 48000u;
}

std::uint32_t engineBlockSize()
{
    const engine::Engine* engine = engine::Engine::instance;
    return engine != nullptr ? engine->_internalBlockSize : 0u;
}

std::uint32_t processingRate(const engine::PortLayout* layout)
{
    const std::uint32_t rate = engineRate();
    return layout != nullptr && layout->oversampling != nullptr ? engine::getOversampledSampleRate(rate, layout->oversampling)
                                                                : rate;
}

} // namespace tmo::common_atoms::audio_atoms
