#pragma once

// Test support: a value atom whose node records what hardware controllers do
// to it. The node shows what it was set to last (as a parameter shows its
// pending controller value), optionally moves in steps, and keeps each set
// with its time; the atom keeps the node-to-model messages it gets.

#include <cstdint>
#include <utility>
#include <vector>

#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/ValueAtomNode.h"

namespace tmo::test {

class RecordingParameter : public core::ValueAtomNode {
public:
    using ValueAtomNode::ValueAtomNode;
    double getNormalizedValue() override { return shown; }
    void setValueFromController(int32_t source, double value, core::EngineObjectNode* control, int32_t time) override
    {
        sets.emplace_back(value, time);
        shown = value;
        sources.push_back(source);
        controls.push_back(control);
    }
    bool isStepped() const override { return stepped; }
    void stepValueFromController(int32_t, int32_t count, double, double, core::EngineObjectNode*, int32_t) override
    {
        steps.push_back(count);
    }

    double shown = 0;
    bool stepped = false;
    std::vector<std::pair<double, int32_t>> sets; // (normalized value, time 24.8)
    std::vector<int32_t> steps;
    std::vector<int32_t> sources;
    std::vector<core::EngineObjectNode*> controls;
};

class RecordingParameterAtom : public core::DecimalValueAtom {
public:
    core::EngineObjectNode* instantiateNode() override { return new RecordingParameter(this); }
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject*) override { received.push_back(messageId); }
    std::vector<uint32_t> received;
};

} // namespace tmo::test
