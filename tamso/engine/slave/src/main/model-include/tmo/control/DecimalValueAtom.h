#pragma once

// DecimalValueAtom: a continuous parameter. Every "value" that arrives is
// stored when it differs and sent to the node (message 2: the double, the
// preset-assignment flag), changed or not. Reports: 0 becomes
// "set_value_from_automation_playback"; 1 becomes
// "set_document_value_from_engine" and is stored without a message or a
// published change. Its node (DecimalValueAtomNode; a
// SettableDecimalValueAtomNode for the settable class) starts at the atom's
// value.
//
// Object-manager thread throughout.

#include "tmo/core/DecimalValueAtomBase.h"

namespace tmo::core {

class DecimalValueAtom : public DecimalValueAtomBase {
public:
    DecimalValueAtom() { setClassTraits(TRAIT_PER_VOICE); }

    EngineObjectNode* instantiateNode() override;
    // The process-wide creator of the per-voice DecimalValueProcessor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    void setValue(double value) override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
};

} // namespace tmo::core
