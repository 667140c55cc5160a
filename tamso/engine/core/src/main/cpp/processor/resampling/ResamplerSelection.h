#pragma once
// Picks a resampler class template's instance by the outport's channel count (8, 4, 2, anything else 1) and
// the factor (2, 4, 8). Any other factor is a broken invariant of the creator: the process stops with
// "Unreachable" and the location of the processor's source.

#include "base/core/Assertions.h"
#include "base/core/String.h"

#include "dsp/Resampler.h"

#include <memory>
#include <utility>

namespace engine::resampling {

template <template <int, int> class R, int Channels, class... Args>
std::unique_ptr<dsp::Resampler> forFactor(int factor, const char* path, int line, Args&&... args) {
    switch (factor) {
    case 2: return std::make_unique<R<Channels, 2>>(std::forward<Args>(args)...);
    case 4: return std::make_unique<R<Channels, 4>>(std::forward<Args>(args)...);
    case 8: return std::make_unique<R<Channels, 8>>(std::forward<Args>(args)...);
    default: ::base::core::abortWithMessage(::base::core::String("Unreachable"), path, line);
    }
}

template <template <int, int> class R, class... Args>
std::unique_ptr<dsp::Resampler> select(unsigned channels, int factor, const char* path, int line, Args&&... args) {
    switch (channels) {
    case 8: return forFactor<R, 8>(factor, path, line, std::forward<Args>(args)...);
    case 4: return forFactor<R, 4>(factor, path, line, std::forward<Args>(args)...);
    case 2: return forFactor<R, 2>(factor, path, line, std::forward<Args>(args)...);
    default: return forFactor<R, 1>(factor, path, line, std::forward<Args>(args)...);
    }
}

} // namespace engine::resampling
