/*
 * Creates players through one process-wide factory pointer held in an atomic; while none is
 * installed, creation yields null.
 */
#include "tmo/timestretch/AudioPlayerProcessor.h"

#include <atomic>

namespace tmo::core {

namespace {

std::atomic<AudioPlayerProcessor::Factory> installedFactory{nullptr};

} // namespace

AudioPlayerProcessor* AudioPlayerProcessor::create()
{
    const Factory factory = installedFactory.load(std::memory_order_acquire);
    return factory != nullptr ? factory() : nullptr;
}

AudioPlayerProcessor::Factory AudioPlayerProcessor::setFactory(Factory factory) noexcept
{
    return installedFactory.exchange(factory, std::memory_order_acq_rel);
}

void AudioPlayerProcessor::setDefaultFactory(Factory factory) noexcept
{
    Factory none = nullptr;
    // Succeeds only while the slot is null, so a factory set earlier stays; on failure only the
    // local none is overwritten.
    installedFactory.compare_exchange_strong(none, factory, std::memory_order_acq_rel);
}

} // namespace tmo::core
