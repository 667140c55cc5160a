/*
 * Three nested switches turn run-time values into template arguments: makeResampler() fixes the
 * channel count C, makeForChannels() the factor F, and makeFixed() the class. Channel counts and
 * factors outside the listed ones throw std::invalid_argument.
 */
#pragma once

// Builds any of the whole-factor resamplers from run-time numbers, so tests can
// walk every channel count, factor and kernel in one table.

#include "dsp/LowLatencyFIRResampler.h"
#include "dsp/TrivialResamplers.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace dsp::test {

enum class Kind { TrivialUp, TrivialDown, FirUp, FirDown };

// Each <C, F> pair instantiates all four classes, so 4 channel counts and 3 factors compile 48
// resampler types; a new case adds to that.
template <int C, int F>
std::unique_ptr<Resampler> makeFixed(Kind kind, std::uint32_t rate, std::size_t maxFrames, std::uint32_t kernel)
{
    switch (kind) {
    // The trivial kinds take no kernel, so that argument is ignored for them.
    case Kind::TrivialUp: return std::make_unique<TrivialUpsamplingResampler<C, F>>(rate, maxFrames);
    case Kind::TrivialDown: return std::make_unique<TrivialDownsamplingResampler<C, F>>(rate, maxFrames);
    case Kind::FirUp: return std::make_unique<LowLatencyFIRUpsamplingResampler<C, F>>(rate, maxFrames, kernel);
    case Kind::FirDown: return std::make_unique<LowLatencyFIRDownsamplingResampler<C, F>>(rate, maxFrames, kernel);
    }
    // Reached only with a Kind value that is none of the enumerators; the caller then gets null,
    // not an exception.
    return nullptr;
}

template <int C>
std::unique_ptr<Resampler> makeForChannels(Kind kind, int factor, std::uint32_t rate, std::size_t maxFrames,
                                           std::uint32_t kernel)
{
    switch (factor) {
    case 2: return makeFixed<C, 2>(kind, rate, maxFrames, kernel);
    case 4: return makeFixed<C, 4>(kind, rate, maxFrames, kernel);
    case 8: return makeFixed<C, 8>(kind, rate, maxFrames, kernel);
    }
    throw std::invalid_argument("factor");
}

inline std::unique_ptr<Resampler> makeResampler(Kind kind, int channels, int factor, std::uint32_t rate,
                                                std::size_t maxFrames, std::uint32_t kernel = 0)
{
    switch (channels) {
    case 1: return makeForChannels<1>(kind, factor, rate, maxFrames, kernel);
    case 2: return makeForChannels<2>(kind, factor, rate, maxFrames, kernel);
    case 4: return makeForChannels<4>(kind, factor, rate, maxFrames, kernel);
    case 8: return makeForChannels<8>(kind, factor, rate, maxFrames, kernel);
    }
    throw std::invalid_argument("channels");
}

}  // namespace dsp::test
