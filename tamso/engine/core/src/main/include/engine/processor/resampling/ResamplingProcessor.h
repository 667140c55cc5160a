#pragma once
// engine::ResamplingProcessor — what the processors that convert audio between two processing rates share:
// one audio inport read at the input rate, one audio outport written at the output rate, and the
// dsp::Resampler that converts between them, owned exclusively.
//
// Built from a port layout: the layout's audio port type gives the channel count (1, 2, 4, 8 for types 0-3
// and again for 4-7), its oversampling the output rate, and the outport holds one engine block at that
// rate. The creator then calls the concrete class's createResampler once; afterwards the process function,
// which never changes, runs once per block with the context of the input rate (its chunk length is the
// block's input frame count). A compressed input passes compressed and leaves the resampler untouched;
// activation does not reset the resampler.

#include "engine/core/FixedPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include "dsp/Resampler.h"

#include <memory>

namespace engine {

// The channel count of the layout's audio port type (its first outport type, else its first inport type).
uint resamplingChannelCount(const PortLayout* layout);

template <class T>
class ResamplingProcessor : public FixedPortsProcessor<T, 1, 1> {
public:
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return ProcessableAndProcessFunc::of<ResamplingProcessor>(this, &ResamplingProcessor::process);
    }

    // Audio thread; allocates nothing.
    void process(const Context* context);

    // The installed resampler, null before createResampler.
    const dsp::Resampler* getResampler() const noexcept { return resampler.get(); }

    AudioInport inport;
    AudioOutport outport;

protected:
    explicit ResamplingProcessor(const PortLayout* layout);

    // Installs `next` in place of the held resampler, then destroys the previous one.
    void install(std::unique_ptr<dsp::Resampler> next) noexcept {
        std::unique_ptr<dsp::Resampler> previous = std::move(resampler);
        resampler = std::move(next);
    }

    std::unique_ptr<dsp::Resampler> resampler;
};

} // namespace engine
