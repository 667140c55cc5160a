#pragma once

// FeedbackAtom and FeedbackOutAtom: a one-block feedback path. The feedback
// atom's node copies its input into one shared buffer per voice; the node of
// its paired out atom ("feedback_out"), embedded in it, is a source of the
// graph that copies the buffer out, so whatever the graph runs first hears
// the previous block. The buffers belong to the feedback atom, so a rebuilt
// node with the same voices continues the feedback without a gap.
//
// Neither builds processors: their nodes do the copying. Model thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "tmo/common_atoms/FeedbackAtomBase.h"

namespace engine {
class AudioBuffer;
}

namespace tmo::common_atoms {

class FeedbackAtom : public FeedbackAtomBase {
public:
    FeedbackAtom() { setClassTraits(4); }

    // A FeedbackAtomNode with the paired out atom's node inside it; without
    // an out atom, its inports and no routine. Throws std::bad_alloc.
    core::EngineObjectNode* instantiateNode() override;
    bool usesProcessors() override { return false; }

    // Sample channels of the buffers for the atom's channel-count setting:
    // "scalar" and "mono" 1, "stereo" and "parent" 2, "quad" 4, "octa" 8,
    // anything else none.
    std::uint32_t bufferChannels() const;
    // The buffers up to `voices`, made when missing (a longer list is kept).
    void ensureBuffers(std::int32_t voices);

    std::vector<std::shared_ptr<engine::AudioBuffer>> buffers;
};

} // namespace tmo::common_atoms
