/*
 * Turns automation points into plain values and bends the ramp between them. Each reader checks
 * the class of the point it is given and falls back to a neutral value, so null, which fails a
 * dynamic_cast too, needs no check by the caller. A curvature of 0 from curveOf is a straight line
 * to shaped, and shaped looks up other shapes in the engine's curve table.
 */
#include "tmo/sequencer/AutomationEventSequencer.h"

#include <algorithm>
#include <cmath>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Engine.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/sequencer/TimeSignatureRecord.h"

namespace tmo::core::automation {

namespace {

constexpr const char* SOURCE_FILE = "tamso/engine/slave/src/main/include/tmo/core/sequencer/AutomationEventSequencer";
constexpr double FRACTION_SCALE = 66060288.0; // 63 x 2^20
constexpr int32_t LAST_FRACTION = 66060287;
constexpr double ROW_SCALE = 568.3333333333334; // 1023 / 1.8

} // namespace

double shaped(double x, double shape) noexcept
{
    // A shape that is no number counts as a straight line, as 0 does.
    if (shape == 0 || !std::isfinite(shape)) {
        return x;
    }
    if (!(x > 0)) {
        return 0;
    }
    if (x >= 1) {
        return 1;
    }
    const int32_t k = int32_t(x * FRACTION_SCALE);
    if (k <= 0) {
        return 0;
    }
    // Keeps the segment index at 62 or less, so that entries[i + 1] stays inside the row of 64.
    if (k > LAST_FRACTION) {
        return 1;
    }
    // Without a table the ramp stays linear.
    const float* table = engine::getCurveTable();
    if (table == nullptr) {
        return x;
    }
    // Shapes from -0.9 to 0.9 span rows 0 to 1023 and steeper ones are held at the end rows. A
    // shape of 0.45 gives 767.25 and so row 767; rows are not blended.
    const double rowPosition = std::clamp(shape * ROW_SCALE + 511.5, 0.0, 1023.0);
    const int32_t row = int32_t(rowPosition);
    // The upper bits pick the segment, the lower 20 the place in it: x = 0.5 gives k = 33030144,
    // segment 31 and within = 0.5.
    const int32_t i = k >> 20;
    const float* entries = table + std::size_t(row) * 64;
    const double within = double(k & 0xFFFFF) * (1.0 / 1048576.0);
    return double(entries[i]) + within * double(entries[i + 1] - entries[i]);
}

EventTimelineNode* eventTimelineOf(EngineObjectNode* node) noexcept
{
    if (node == nullptr) {
        return nullptr;
    }
    // Both lane kinds hold their points in an inner event timeline, which may itself be null.
    if (auto* clipLane = dynamic_cast<ClipAutomationTimelineNode*>(node)) {
        return clipLane->automationEventTimelineNode;
    }
    if (auto* arrangement = dynamic_cast<ArrangementAutomationTimelineNode*>(node)) {
        return arrangement->automationEventTimelineNode;
    }
    return dynamic_cast<EventTimelineNode*>(node);
}

void illegalState(const char* text, int line)
{
    base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String(text), SOURCE_FILE, line);
}

// Points of another kind than the lane's (never made by the model) play as
// zero rather than being read as the wrong class.
float floatValueOf(const EventNode* point) noexcept
{
    if (auto* decimal = dynamic_cast<const DecimalValueEventNode*>(point)) {
        return float(decimal->value);
    }
    return 0.0f;
}

double curveOf(const EventNode* point) noexcept
{
    if (auto* decimal = dynamic_cast<const DecimalValueEventNode*>(point)) {
        return decimal->curvature;
    }
    return 0.0;
}

int32_t intValueOf(const EventNode* point) noexcept
{
    // Two unrelated point classes carry whole numbers, so both are tried.
    if (auto* integer = dynamic_cast<const IntegerValueEventNode*>(point)) {
        return integer->value;
    }
    if (auto* indexed = dynamic_cast<const IndexedValueEventNode*>(point)) {
        return indexed->value;
    }
    return 0;
}

bool boolValueOf(const EventNode* point) noexcept
{
    if (auto* flag = dynamic_cast<const BoolValueEventNode*>(point)) {
        return flag->value;
    }
    return false;
}

engine::TimeSignatureValue signatureValueOf(const EventNode* point) noexcept
{
    if (auto* signature = dynamic_cast<const TimeSignatureEventNode*>(point)) {
        return TimeSignatureRecords::makeRecord(uint32_t(signature->signature), signature->position,
                                                signature->measure, signature->ticks, false);
    }
    return engine::TimeSignatureValue::kDefault;
}

} // namespace tmo::core::automation
