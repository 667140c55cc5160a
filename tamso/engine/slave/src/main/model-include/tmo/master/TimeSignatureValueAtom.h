#pragma once

// TimeSignatureValueAtom: the transport's time signature. Its node takes the
// signature with its start (position, measure, ticks) and whether a preset is
// being assigned, as one record whenever one of them arrives.

#include "tmo/core/TimeSignatureValueAtomBase.h"

namespace tmo::core {

class TimeSignatureValueAtom : public TimeSignatureValueAtomBase {
public:
    static constexpr uint32_t SIGNATURE_MESSAGE = 2;

    TimeSignatureValueAtom() { setClassTraits(0); }

    // Model thread. The node with the atom's record (the default when it
    // cannot be divided by). Throws the standard bad-allocation exception.
    EngineObjectNode* instantiateNode() override;
    // Report 0 (a signature a clip played) invokes
    // "set_value_from_automation_playback"; every report then goes to the
    // value atom's handler.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    void setValue(int32_t value) override;
    void setStartTime(double value) override;
    void setStartMeasure(int32_t value) override;
    void setStartTicks(int32_t value) override;

private:
    void sendSignature();
};

} // namespace tmo::core
