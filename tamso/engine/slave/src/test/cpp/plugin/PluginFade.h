#pragma once

// Test support: the gains a plug-in device's node applies while it fades,
// per frame: from `g` by `step` per frame, clamped to [0, 1], through
// g × g × (3 − 2g).

#include <algorithm>
#include <vector>

namespace tmo::test {

inline std::vector<float> fadeGains(float g, float step, int frames)
{
    std::vector<float> out;
    for (int f = 0; f < frames; ++f) {
        g = std::clamp(g + step, 0.0f, 1.0f);
        out.push_back(g * g * (3.0f - 2.0f * g));
    }
    return out;
}

} // namespace tmo::test
