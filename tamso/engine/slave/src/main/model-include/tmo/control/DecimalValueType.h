#pragma once

// DecimalValueType: the range, default, domains, origin and smoothing of a
// continuous parameter, told to the node of the engine object that owns it.
//
// Each of "min" (3), "max" (4), "domain" (5), "engine_domain" (6),
// "value_origin" (7), "parameter_smoothing" (8) and "default_value" (9) is
// stored when it differs and then, changed or not, sent as that message to
// the owner's node (doubles; enums as their int32 ordinals; the bool).
// A double that compares unordered (NaN) is never stored, and the node is
// sent the value kept: a NaN range would clamp every value to its minimum.
// An absent enum value has no ordinal and sends nothing.
// The owner is the engine object that holds the value type (a value atom,
// as a rule); one that is no engine object (a port) or none, or one without
// a node, gets nothing: the value is only stored. "unit" and "pixel_step_size"
// are stored only. The tempo value type uses this class unchanged.
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/DecimalValueTypeBase.h"

namespace engine {
class ArgumentsToNode;
}

namespace tmo::core {

class DecimalValueType : public DecimalValueTypeBase {
public:
    static constexpr uint32_t MIN_MESSAGE = 3;
    static constexpr uint32_t MAX_MESSAGE = 4;
    static constexpr uint32_t DOMAIN_MESSAGE = 5;
    static constexpr uint32_t ENGINE_DOMAIN_MESSAGE = 6;
    static constexpr uint32_t VALUE_ORIGIN_MESSAGE = 7;
    static constexpr uint32_t PARAMETER_SMOOTHING_MESSAGE = 8;
    static constexpr uint32_t DEFAULT_VALUE_MESSAGE = 9;

    DecimalValueType() { setClassTraits(0); }

    void setMin(double value) override;
    void setMax(double value) override;
    void setDefaultValue(double value) override;
    void setDomain(NumericDomain* value) override;
    void setEngineDomain(NumericDomain* value) override;
    void setValueOrigin(ValueOriginMode* value) override;
    void setParameterSmoothing(bool value) override;

private:
    void sendDouble(uint32_t messageId, double value);
    void sendInt(uint32_t messageId, int32_t value);
    void sendBool(uint32_t messageId, bool value);
};

} // namespace tmo::core
