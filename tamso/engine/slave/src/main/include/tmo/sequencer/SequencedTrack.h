#pragma once

// What a track's sequencer needs of the track node that owns it: reports to
// the track's model object, notices in the node's ring, the feedback readout
// it writes, the launcher column and random generator of follow actions and
// whether it is the project's master track. The track node implements it,
// from the area above the sequencers.
//
// Threads: the audio thread.

#include <cstdint>
#include <random>

namespace base::core {
class Object;
}

namespace engine {
class ArgumentsToObject;
}

namespace tmo::core {

class MatrixTrackSlotsNode;
class TrackFeedbackNode;

class SequencedTrack {
public:
    // Node to model.
    enum Notice : uint32_t {
        LAUNCHED_NOTICE = 5,
        SLOT_RECORD_NOTICE = 6,
        RETURN_TO_ARRANGEMENT_NOTICE = 9,
    };

    // Hands a message to the track's model object; takes `arguments`.
    virtual void sendToTrack(uint32_t messageId, engine::ArgumentsToObject* arguments) = 0;
    // A notice for the model at `time` (frames x 256) of this block about
    // `object` (may be none), taken from a node's uncounted pointer: dropped
    // when nobody owns the object any more.
    virtual void appendNotification(int32_t time, uint32_t messageId, base::core::Object* object) = 0;
    // None for a track without the member.
    virtual TrackFeedbackNode* getFeedback() const noexcept = 0;
    virtual const MatrixTrackSlotsNode* getLauncherColumn() const noexcept = 0;
    virtual std::mt19937& getRandomGenerator() noexcept = 0;
    virtual bool isProjectMasterTrack() const noexcept = 0;

protected:
    ~SequencedTrack() = default;
};

} // namespace tmo::core
