#pragma once

// AudioDestinationNode: where routed audio is summed (device outputs, a
// track's input, the cue and preview buses, the monitoring router's input).
//
// Per chunk it reads the current buffer of every active source in list order
// and combines them into its output: the first contributor is copied (a
// compressed source gives a compressed output), later ones are added; a mono
// destination takes a mono source as it is and folds a source of two or more
// channels to 0.5 x (channel 0 + channel 1). Nothing contributing gives
// compressed silence, so readers downstream can skip work.
//
// A destination of a bus type that has no channel count ("unsupported") has
// 0 channels: no output buffer, no process function; readers skip it.
//
// Built on the "Object Manager" thread; run on the audio thread by its owner
// (the document node, a track, the monitoring router); the output goes with
// the node.

#include <cstdint>
#include <memory>

#include "engine/port/Outport.h"
#include "tmo/routing/DestinationIoBusNode.h"

namespace engine {
class AudioBuffer;
struct Context;
} // namespace engine

namespace tmo::core {

class VuMeterNode;

class AudioDestinationNode : public DestinationIoBusNode {
public:
    // Throws std::bad_alloc. `channels` is 0, 1, 2, 4 or 8.
    AudioDestinationNode(EngineObject* destination, uint32_t channels);
    // The channel count the model's bus type gives (1 mono, 2 stereo; a type
    // never set: 2). "unsupported" gives 0, with one log line. Model thread.
    static uint32_t channelCountOf(EngineObject* destination);

    ~AudioDestinationNode() override;

    // Also takes the node of the model's "vu_meter" (a different previous
    // meter is deleted), which meters the output after each block.
    void build() override;
    void forgetPart(EngineObjectNode* part) override;
    void activate() override;
    // Silence in the output; the meter shows nothing.
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; never allocates.
    void process(const engine::Context* context);
    // The buffer this block's `process` would copy into the output and do nothing else with: the one
    // contributing source's, when exactly one contributes, it has the destination's channel count (2 or
    // more), the block fits the output and no meter reads the output. Null otherwise. An owner that reads it
    // in place of running `process` leaves the output as the last run left it, so only an owner that is the
    // output's one reader may. Audio thread; never allocates.
    const engine::AudioBuffer* soleContribution(const engine::Context* context) const noexcept;
    void addToPrefetchPlan(engine::PrefetchPlan& plan) const noexcept override;

    uint32_t getChannelCount() const noexcept { return channels; }
    // The output, or none for 0 channels.
    engine::AudioOutport* getAudioOutport() const noexcept { return output.get(); }
    // Only for a destination with channels.
    engine::AudioBuffer& getOutputBuffer() const noexcept { return *output->getBuffer(); }
    VuMeterNode* getMeter() const noexcept { return meter; }

protected:
    bool acceptsSource(EngineObjectNode* node) const override;

    uint32_t channels;
    std::unique_ptr<engine::AudioOutport> output;
    // A mono destination's sum of its stereo sources, folded once per chunk.
    std::unique_ptr<engine::AudioOutport> stereoSum;
    VuMeterNode* meter = nullptr;
};

} // namespace tmo::core
