#pragma once

// DrumChoke: a note on "src_key" silences the pad of "dst_key". A changed
// key sends the owning drum pads' table anew.

#include "tmo/core/DrumChokeBase.h"

namespace tmo::core {

class DrumChoke : public DrumChokeBase {
public:
    DrumChoke() { setClassTraits(0); }

    void setSrcKey(int32_t value) override;
    void setDstKey(int32_t value) override;

private:
    void tellOwner();
};

} // namespace tmo::core
