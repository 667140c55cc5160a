/*
 * Mixes the active audio sources of a destination into one output buffer each block and passes the
 * result to an optional level meter. A mono destination sums its stereo sources in a second buffer
 * and folds them once at the end; other destinations copy the first source and add the rest.
 * build() attaches the meter to the output, so the mix must be finished before the meter runs.
 * soleContribution() tells when a single source's buffer already equals the mix.
 */
#include "tmo/routing/AudioDestinationNode.h"

#include "base/core/System.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/PrefetchPlan.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/routing/AudioBusChannels.h"
#include "tmo/core/AudioDestination.h"
#include "tmo/routing/AudioSourceNode.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/analysis/VuMeterNode.h"

namespace tmo::core {

namespace {

// out[j] (=|+=) s[j] of a mono source; a compressed source repeats its frame.
void mixMono(float* out, const engine::AudioBuffer& s, uint32_t frames, bool first) noexcept
{
    const float* in = s.samples();
    // A compressed buffer holds one frame that stands for the whole block, so only in[0] may be
    // read.
    if (s.isCompressed()) {
        const float v = in[0];
        if (first) {
            for (uint32_t j = 0; j < frames; ++j) {
                out[j] = v;
            }
        } else {
            for (uint32_t j = 0; j < frames; ++j) {
                out[j] += v;
            }
        }
    } else if (first) {
        for (uint32_t j = 0; j < frames; ++j) {
            out[j] = in[j];
        }
    } else {
        for (uint32_t j = 0; j < frames; ++j) {
            out[j] += in[j];
        }
    }
}

// out[j] (=|+=) 0.5 x (channel 0 + channel 1) of a source of two or more channels.
void mixDownToMono(float* out, const engine::AudioBuffer& s, uint32_t frames, bool first) noexcept
{
    const float* in = s.samples();
    if (s.isCompressed()) {
        // One frame holds for the whole block, so the fold is computed once: channels of 0.4 and
        // 0.6 give 0.5 throughout.
        const float v = 0.5f * (in[0] + in[1]);
        if (first) {
            for (uint32_t j = 0; j < frames; ++j) {
                out[j] = v;
            }
        } else {
            for (uint32_t j = 0; j < frames; ++j) {
                out[j] += v;
            }
        }
        return;
    }
    const uint32_t stride = s.frameStride();
    if (stride == 2) {
        // The common case in a form the compiler vectorises.
        if (first) {
            for (uint32_t j = 0; j < frames; ++j) {
                out[j] = 0.5f * (in[2 * j] + in[2 * j + 1]);
            }
        } else {
            for (uint32_t j = 0; j < frames; ++j) {
                out[j] += 0.5f * (in[2 * j] + in[2 * j + 1]);
            }
        }
        return;
    }
    // Wider sources step by their own stride; only their first two channels are heard.
    for (uint32_t j = 0; j < frames; ++j) {
        const float v = 0.5f * (in[std::size_t(j) * stride] + in[std::size_t(j) * stride + 1]);
        out[j] = first ? v : out[j] + v;
    }
}

} // namespace

AudioDestinationNode::AudioDestinationNode(EngineObject* destination, uint32_t channels)
    : DestinationIoBusNode(destination), channels(channels)
{
    // Zero channels leave output null, and chooseProcessFunc() then returns the empty function, so
    // process() may use output unchecked.
    if (channels > 0) {
        output = std::make_unique<engine::AudioOutport>(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, channels);
    }
    if (channels == 1) {
        stereoSum = std::make_unique<engine::AudioOutport>(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, 2);
    }
}

// A model that is not an AudioDestination counts as stereo. A type without channels gives 0, which
// makes a node without output.
uint32_t AudioDestinationNode::channelCountOf(EngineObject* destination)
{
    auto* model = dynamic_cast<AudioDestination*>(destination);
    if (model == nullptr) {
        return 2;
    }
    const uint32_t count = audioBusChannels(model->getAudioBusType());
    if (count == 0) {
        // The bus type comes from the document: a type without a channel
        // layout makes a destination that nothing reads, not a stopped engine.
        base::core::System::logTimestamped("Audio destination of an unsupported bus type: it has no channels");
    }
    return count;
}

// process() and soleContribution() cast their sources statically and rely on this test.
bool AudioDestinationNode::acceptsSource(EngineObjectNode* node) const
{
    return dynamic_cast<AudioSourceNode*>(node) != nullptr;
}

AudioDestinationNode::~AudioDestinationNode()
{
    deleteHeldPart(meter);
}

void AudioDestinationNode::build()
{
    DestinationIoBusNode::build();
    auto* model = dynamic_cast<AudioDestination*>(getEngineObject());
    // Without a model or a VU meter in it, the node is asked for with null.
    holdNodeOf(this, meter, model != nullptr ? model->getVuMeter() : nullptr);
    if (meter != nullptr) {
        meter->connectInport(0, output.get());
        // Chosen after the inport is connected, so that the choice sees the connection.
        meter->updateProcessFunc();
    }
}

// Drops the pointer when the meter goes away by another path, so that the destructor and process()
// do not use a dead node.
void AudioDestinationNode::forgetPart(EngineObjectNode* part)
{
    if (part == meter) {
        meter = nullptr;
    }
}

void AudioDestinationNode::activate()
{
    active = true;
    if (meter != nullptr) {
        meter->activate();
    }
}

void AudioDestinationNode::deactivate()
{
    active = false;
    if (output != nullptr) {
        // Otherwise a reader of the output would keep getting the last block mixed.
        output->getBuffer()->setSilent();
    }
    if (meter != nullptr) {
        meter->deactivate();
    }
}

engine::ProcessableAndProcessFunc AudioDestinationNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    if (output == nullptr) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &AudioDestinationNode::process);
}

// Lists the fields and buffers that process() touches; a new one used there belongs here too.
void AudioDestinationNode::addToPrefetchPlan(engine::PrefetchPlan& plan) const noexcept
{
    DestinationIoBusNode::addToPrefetchPlan(plan);
    plan.add(&channels);
    plan.add(&output);
    plan.add(&meter);
    plan.addOutport(output.get());
    plan.addOutport(stereoSum.get());
    plan.addProcessable(meter);
}

// Returns the buffer of the only source that contributes, if it has the destination's channel
// count, so that it can stand for the mix without a copy. Inactive sources and those without a
// buffer or channels do not count. Null means that there is no such source or more than one, or
// that the output itself is needed.
const engine::AudioBuffer* AudioDestinationNode::soleContribution(const engine::Context* context) const noexcept
{
    // A mono destination folds what it takes; a meter reads the output.
    if (channels < 2 || meter != nullptr || context->chunkLength > engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE) {
        return nullptr;
    }
    const engine::AudioBuffer* sole = nullptr;
    for (EngineObjectNode* node : sources) {
        auto* source = static_cast<AudioSourceNode*>(node);
        const engine::AudioBuffer* s = source->active ? source->getAudioBuffer() : nullptr;
        if (s == nullptr || s->channelCount() == 0) {
            continue;
        }
        // A second contributor needs real mixing, and another channel count needs converting.
        if (sole != nullptr || s->channelCount() != channels) {
            return nullptr;
        }
        sole = s;
    }
    return sole;
}

void AudioDestinationNode::process(const engine::Context* context)
{
    engine::AudioBuffer& out = *output->getBuffer();
    // Never more frames than the output can hold.
    const uint32_t frames = std::min(context->chunkLength, out.frameCapacity());
    bool first = true;
    if (channels == 1) {
        // Mono sources go straight into the output; stereo ones are summed
        // first and folded once, which costs one fold instead of one per source.
        float* samples = out.samples();
        engine::AudioBuffer& stereo = *stereoSum->getBuffer();
        // Two flags, because the output and the stereo sum each need their first source copied and
        // not added; both buffers still hold the previous block.
        bool firstStereo = true;
        for (EngineObjectNode* node : sources) {
            auto* source = static_cast<AudioSourceNode*>(node);
            const engine::AudioBuffer* s = source->active ? source->getAudioBuffer() : nullptr;
            if (s == nullptr || s->channelCount() == 0) {
                continue;
            }
            if (s->channelCount() == 2) {
                if (firstStereo) {
                    stereo.copyFrom(*s, frames);
                } else {
                    stereo.add(*s, frames);
                }
                firstStereo = false;
                continue;
            }
            if (s->channelCount() == 1) {
                mixMono(samples, *s, frames, first);
            } else {
                mixDownToMono(samples, *s, frames, first);
            }
            first = false;
        }
        if (!firstStereo) {
            // With stereo sources only, the fold overwrites the output. After a mono source it is
            // added: mono 0.2 and a stereo sum of 0.5 and 0.7 give 0.2 + 0.6 = 0.8.
            if (first) {
                out.stereoToMonoTo(stereo, frames);
            } else {
                mixDownToMono(samples, stereo, frames, false);
            }
        }
        // The helpers wrote through a raw pointer, so the buffer's layout has to be set by hand.
        if (!first) {
            out.layout = 1;
        }
        // Stays true only if neither a mono nor a stereo source contributed, which is what the
        // silence below tests.
        first = first && firstStereo;
    } else {
        for (EngineObjectNode* node : sources) {
            auto* source = static_cast<AudioSourceNode*>(node);
            const engine::AudioBuffer* s = source->active ? source->getAudioBuffer() : nullptr;
            if (s == nullptr || s->channelCount() == 0) {
                continue;
            }
            if (!first) {
                out.add(*s, frames);
            } else if (s->channelCount() == channels) {
                out.copyFrom(*s, frames);
            } else if (channels == 2 && s->channelCount() == 1) {
                out.monoToStereoTo(*s, frames);
            } else {
                // Other layouts as the adding kernel broadcasts them (a
                // pairing it does not take leaves the silence).
                out.setSilent();
                out.add(*s, frames);
            }
            first = false;
        }
    }
    // No source wrote anything, so the previous block must be cleared.
    if (first) {
        out.setSilent();
    }
    if (meter != nullptr) {
        // Called last, and also on a silent block, so that the meter sees the level fall.
        meter->processFunc.call(context);
    }
}

} // namespace tmo::core
