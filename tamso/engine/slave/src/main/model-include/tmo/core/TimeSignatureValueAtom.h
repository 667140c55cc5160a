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

    void setValue(int32_t value) override;
    void setStartTime(double value) override;
    void setStartMeasure(int32_t value) override;
    void setStartTicks(int32_t value) override;

private:
    void sendSignature();
};

} // namespace tmo::core
