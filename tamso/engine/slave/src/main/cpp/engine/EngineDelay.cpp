/*
 * Limits a delay to the range from 0 to one sample under two seconds at the engine's rate; at
 * 48000, 100000 becomes 95999.
 */
#include "tmo/engine/EngineDelay.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"

namespace tmo::core {

int32_t clampEngineDelay(int64_t samples) noexcept
{
    engine::Engine* engine = engine::Engine::instance;
    double rate = engine != nullptr && engine->_context != nullptr ? engine->_context->sampleRate : 0;
    // Written as a negation so that NaN takes the fallback too.
    if (!(rate > 0)) {
        rate = 48000;
    }
    const int64_t limit = int64_t(std::trunc(2 * rate)) - 1;
    return int32_t(std::clamp<int64_t>(samples, 0, limit));
}

} // namespace tmo::core
