#pragma once

// InstrumentSelector: a chain selector for instruments: each note goes to one chain and stays with it, the sustain pedal with every chain.

#include "tmo/core/InstrumentSelectorBase.h"

namespace tmo::core {

class InstrumentSelector : public InstrumentSelectorBase {
public:
    InstrumentSelector() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
