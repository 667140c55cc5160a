/*
 * Loads the arpeggiator's settings from its model and applies later changes sent as messages. Both
 * ways in convert the rate with stepLengthOf, which keeps the step between MIN_RATE and MAX_RATE,
 * and both go through setters for the enabled state and the octaves. They differ for the mode: the
 * constructor sets the current and the pending mode together, while a message hands the new one to
 * setPendingMode.
 */
#include "tmo/routing/NoteSourceArpeggiatorComponentNode.h"

#include "engine/core/Arguments.h"
#include "tmo/core/ArpeggiatorMode.h"
#include "tmo/routing/NoteSourceArpeggiatorComponent.h"

namespace tmo::core {

// Converts beats to a whole step length and clamps it. A value of 0.25 gives a quarter of
// ONE_BEAT, provided that lies between the limits.
int64_t NoteSourceArpeggiatorComponentNode::stepLengthOf(double beats) noexcept
{
    const double value = beats * double(ONE_BEAT);
    // Only NaN differs from itself. It is caught here because it would fail both range comparisons
    // and reach the integer cast, whose result would be undefined. Zero and negative rates also
    // end at MIN_RATE.
    if (!(value == value) || value <= double(MIN_RATE)) {
        return MIN_RATE;
    }
    // Compared as a double before the cast, so huge values and infinity never reach the
    // conversion.
    if (value >= double(MAX_RATE)) {
        return MAX_RATE;
    }
    return int64_t(value);
}

NoteSourceArpeggiatorComponentNode::NoteSourceArpeggiatorComponentNode(EngineObject* component)
    : AbstractArpeggiatorComponentNode(component)
{
    const auto* model = dynamic_cast<const NoteSourceArpeggiatorComponent*>(component);
    if (model == nullptr) {
        return;
    }
    shuffle = model->getShuffle();
    overlappingNotes = model->getEnableOverlappingNotes();
    terminateImmediately = model->getTerminateNoteImmediately();
    stepLength = stepLengthOf(model->getRate());
    gateLength = model->getGateLength();
    pressureToVelocity = model->getUsePressureToVelocity();
    freeRunning = model->getIsFreeRunning();
    humanize = model->getHumanize();
    if (model->getMode() != nullptr) {
        const int32_t ordinal = model->getMode()->getNumber();
        // An ordinal outside 0 to 16 leaves the default mode in place. Setting both fields starts
        // the node with no mode change pending.
        if (ordinal >= 0 && ordinal <= 16) {
            mode = pendingMode = uint32_t(ordinal);
        }
    }
    setEnabled(model->getEnabled());
    setOctaves(model->getOctaves());
}

void NoteSourceArpeggiatorComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    // The range test relies on this class's message ids lying between these two. A message from
    // that range without a value goes to the base class as well, so the cases below can read
    // argument 0.
    if (messageId < ENABLED_MESSAGE || messageId > TERMINATE_IMMEDIATELY_MESSAGE || !hasValue) {
        AbstractArpeggiatorComponentNode::processMessage(messageId, arguments);
        return;
    }
    switch (messageId) {
    case ENABLED_MESSAGE: setEnabled(arguments->getBool(0)); break;
    case RATE_MESSAGE: stepLength = stepLengthOf(arguments->getDouble(0)); break;
    case SHUFFLE_MESSAGE: shuffle = arguments->getBool(0); break;
    case GATE_LENGTH_MESSAGE: gateLength = arguments->getDouble(0); break;
    case MODE_MESSAGE: setPendingMode(arguments->getInt(0)); break;
    case PRESSURE_TO_VELOCITY_MESSAGE: pressureToVelocity = arguments->getBool(0); break;
    case OCTAVES_MESSAGE: setOctaves(arguments->getInt(0)); break;
    case FREE_RUNNING_MESSAGE: freeRunning = arguments->getBool(0); break;
    case OVERLAPPING_NOTES_MESSAGE: overlappingNotes = arguments->getBool(0); break;
    case HUMANIZE_MESSAGE: humanize = arguments->getDouble(0); break;
    case TERMINATE_IMMEDIATELY_MESSAGE: terminateImmediately = arguments->getBool(0); break;
    default: break;
    }
}

} // namespace tmo::core
