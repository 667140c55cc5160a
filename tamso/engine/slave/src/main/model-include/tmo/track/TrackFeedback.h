#pragma once

// TrackFeedback: where a track's launcher state is shown. The engine adds
// its node (TrackFeedbackNode), which the track's node holds as a part and
// whose record reaches shared memory while somebody looks.

#include "tmo/core/TrackFeedbackBase.h"

namespace tmo::core {

class TrackFeedback : public TrackFeedbackBase {
public:
    TrackFeedback() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
