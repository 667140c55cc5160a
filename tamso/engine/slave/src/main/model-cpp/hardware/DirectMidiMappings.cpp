// The direct MIDI mappings and their value matchers: matching, decoding and
// what each concrete mapping does on a match. MIDI input threads.

#include <climits>
#include <cmath>
#include <string>

#include "base/core/EndianMode.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "modrix/client/ClientReadOptions.h"
#include "tmo/engine_configuration/AbsoluteHardwareControl.h"
#include "tmo/hardware/DirectMidiAbsoluteHardwareControlAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiButtonPressedOrReleasedMapping.h"
#include "tmo/hardware/DirectMidiButtonPressedOrReleasedWithPressureMapping.h"
#include "tmo/hardware/DirectMidiHardwareControlTouchOrReleaseMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlAdjustValueMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping.h"
#include "tmo/hardware/DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping.h"
#include "tmo/hardware/HardwareButton.h"
#include "tmo/hardware/HardwareControl.h"
#include "tmo/hardware/MidiEventValueMatcher.h"
#include "tmo/hardware/SequencedMidiEventValueMatcher.h"
#include "tmo/hardware/SingleMidiEventValueMatcher.h"

namespace tmo::engine_configuration {

using base::core::SmartPtr;

namespace {

// Values for HardwareControllerEvent::kind. Button presses and releases have none here, because
// their mappings call the HardwareButton directly.
enum : uint32_t { beginTouch = 0, endTouch = 1, absoluteValue = 4, relativeAmount = 5 };

MidiEventExpressionEvent expressionEvent(const uint32_t event[2])
{
    return MidiEventExpressionEvent{int32_t(event[0]), event[1]};
}

// Top byte 2: a control that reacts only to messages used as note input.
bool reactsOnlyToNoteInput(int64_t controlId) { return (uint64_t(controlId) >> 56) == 2; }

} // namespace

// ----------------------------------------------------------------- mappings

bool DirectMidiInputMapping::processMidiEvent(const uint32_t event[2], bool usedAsNoteInput, int64_t time)
{
    // Refused note input must return before matching, because matching can change state: a
    // sequenced matcher remembers its first event.
    const bool evenIfNoteInput = getShouldApplyEvenIfUsedAsNoteInput();
    if (usedAsNoteInput && !evenIfNoteInput) {
        return false;
    }
    if (!matchAndHandle(event, usedAsNoteInput, time)) {
        return false;
    }
    // A controller's own control keeps playing the note it mapped.
    HardwareControl* control = getHardwareControl();
    // The mapping has already acted at this point, so false withholds only the report of a match,
    // not its effect.
    return !(usedAsNoteInput && control && HardwareControl::isIndexAddressed(control->getControlId()));
}

// Without a hardware control the controller and control ids keep their default values; the input
// source id, time and value are filled in regardless.
core::HardwareControllerEvent DirectMidiInputMapping::makeEvent(uint32_t kind, int64_t time, double value,
                                                                bool immediate) const
{
    core::HardwareControllerEvent event;
    event.kind = kind;
    if (HardwareControl* control = getHardwareControl()) {
        event.controller = control->getControllerId();
        event.control = control->getControlId();
    }
    event.argument = getMidiHardwareInputSourceId();
    event.time = time;
    event.value = value;
    event.flag = immediate ? 1 : 0;
    return event;
}

// An event raised while the mapping is not registered is dropped.
void DirectMidiInputMapping::queue(const core::HardwareControllerEvent& event) const
{
    if (registeredFor) {
        registeredFor->queueHardwareControllerEvent(event);
    }
}

// Returns null for empty data and for data that cannot be read, and a mapping with a null
// expression matches no event. Damaged data thus disables one mapping rather than failing the
// whole read.
SmartPtr<MidiEventExpression> DirectMidiEventMapping::parseExpression(const std::vector<unsigned char>& bytes,
                                                                     const modrix::core::ReadOptions& options)
{
    if (bytes.empty()) {
        return SmartPtr<MidiEventExpression>();
    }
    // The kind of read options decides how the parser treats invalid codes: stop for client
    // options, refuse for all others.
    const bool fromPeer = dynamic_cast<const modrix::client::ClientReadOptions*>(&options) != nullptr;
    try {
        SmartPtr<base::core::MemoryInputStream> in(
            new base::core::MemoryInputStream(bytes.data(), bytes.size(), nullptr, base::core::LittleEndian));
        return SmartPtr<MidiEventExpression>(readMidiEventExpression(
            *in, fromPeer ? InvalidExpressionCode::stop : InvalidExpressionCode::refuse));
    } catch (const InvalidMidiEventExpressionException&) {
        // Rethrown ahead of the general handler, so that this error reaches the caller instead of
        // ending as a log line.
        throw;
    } catch (const base::core::Exception& e) {
        const std::string line = "Ignoring a MIDI event expression that cannot be read: " + e.getMessage().toStdString();
        base::core::System::err()->println(line.c_str());
        return SmartPtr<MidiEventExpression>();
    }
}

void DirectMidiEventMapping::afterRead(const modrix::core::ReadOptions& options)
{
    DirectMidiEventMappingBase::afterRead(options);
    mExpression = parseExpression(getExpressionData(), options);
}

bool DirectMidiEventMapping::matchAndHandle(const uint32_t event[2], bool usedAsNoteInput, int64_t time)
{
    HardwareControl* control = getHardwareControl();
    // Event mappings apply the note-input restriction here; the adjustment mappings further down
    // ignore the usedAsNoteInput argument.
    if (!mExpression || !control || (!usedAsNoteInput && reactsOnlyToNoteInput(control->getControlId()))) {
        return false;
    }
    if (mExpression->evaluate(expressionEvent(event)) == 0) {
        return false;
    }
    handle(time);
    return true;
}

void DirectMidiButtonPressedOrReleasedMapping::handle(int64_t time)
{
    // A control that is not a button is ignored, although the event still counts as matched. The
    // -1.0 goes where the pressure mapping passes a fraction.
    if (auto* button = dynamic_cast<HardwareButton*>(getHardwareControl())) {
        getIsPress() ? button->buttonPressed(registeredFor, getMidiHardwareInputSourceId(), -1.0, time)
                     : button->buttonReleased(registeredFor, getMidiHardwareInputSourceId(), -1.0, time);
    }
}

void DirectMidiHardwareControlTouchOrReleaseMapping::handle(int64_t time)
{
    queue(makeEvent(getIsTouch() ? beginTouch : endTouch, time));
}

void DirectMidiRelativeHardwareControlAdjustValueMapping::handle(int64_t time)
{
    const double amount = getAdjustment();
    if (std::isfinite(amount)) {
        queue(makeEvent(relativeAmount, time, amount));
    }
}

// Gives the full scale for a value of the given width: 7 bits give 127 and 14 bits give 16383.
// From 64 bits on it returns all ones, since shifting by the full width is undefined. Zero means
// there is no range, and the handlers test for it before dividing.
uint64_t DirectMidiHardwareControlAdjustmentMapping::largestValue(int32_t bits) noexcept
{
    if (bits <= 0) {
        return 0;
    }
    return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

bool DirectMidiHardwareControlAdjustmentMapping::matchAndHandle(const uint32_t event[2], bool, int64_t time)
{
    MidiEventValueMatcher* matcher = getMidiEventValueMatcher();
    if (!matcher) {
        return false;
    }
    const MidiEventValueMatcher::Match m = matcher->match(expressionEvent(event));
    if (!m.matched) {
        return false;
    }
    // A match is reported as true even when the handler then discards the value, for example
    // because the control has the wrong type.
    handle(m.value, largestValue(m.bits), time);
    return true;
}

void DirectMidiAbsoluteHardwareControlAdjustmentMapping::handle(uint64_t v, uint64_t m, int64_t time)
{
    auto* control = dynamic_cast<AbsoluteHardwareControl*>(getHardwareControl());
    if (control && m != 0) {
        // The value becomes a fraction of full scale: with 7 bits, 127 gives 1.0 and 64 gives
        // about 0.504.
        queue(makeEvent(absoluteValue, time, double(v) / double(m), control->getShouldSetValueImmediatelyFromMidi()));
    }
}

void DirectMidiButtonPressedOrReleasedWithPressureMapping::handle(uint64_t v, uint64_t m, int64_t time)
{
    auto* button = dynamic_cast<HardwareButton*>(getHardwareControl());
    if (!button || m == 0) {
        return;
    }
    const double pressure = double(v) / double(m);
    getIsPress() ? button->buttonPressed(registeredFor, getMidiHardwareInputSourceId(), pressure, time)
                 : button->buttonReleased(registeredFor, getMidiHardwareInputSourceId(), pressure, time);
}

// Turns a decoded step count into a fraction of a rotation: -1 at 128 steps gives -0.0078125. A
// zero amount is no movement and is not queued, which also covers the negative zero some decoders
// return.
void DirectMidiRelativeHardwareControlAdjustmentMapping::handle(uint64_t v, uint64_t m, int64_t time)
{
    const int32_t steps = getNumStepsForOneRotation();
    if (m == 0 || steps == 0) {
        return;
    }
    const double amount = decodeAmount(v, m) / double(steps);
    if (amount != 0.0 && std::isfinite(amount)) {
        queue(makeEvent(relativeAmount, time, amount));
    }
}

// Values in the upper half are negative. With half at 64 and whole at 128, 1 stays 1, 127 becomes
// -1 and 64 becomes -64.
double DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping::decodeAmount(uint64_t v, uint64_t m) const
{
    return double(v) >= half(m) ? double(v) - whole(m) : double(v);
}

// The middle of the range means no movement: with half at 64, 65 gives 1 and 63 gives -1.
double DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping::decodeAmount(uint64_t v, uint64_t m) const
{
    return double(v) - half(m);
}

// The top bit is the sign and the rest the magnitude: with half at 64, 1 gives 1 and 65 gives -1.
double DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping::decodeAmount(uint64_t v, uint64_t m) const
{
    return double(v) >= half(m) ? -(double(v) - half(m)) : double(v);
}

// The same layout with the sign reversed: with half at 64, 65 gives 1 and 1 gives -1.
double DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping::decodeAmount(uint64_t v, uint64_t m) const
{
    return double(v) >= half(m) ? double(v) - half(m) : -double(v);
}

// ----------------------------------------------------------------- matchers

void SingleMidiEventValueMatcher::afterRead(const modrix::core::ReadOptions& options)
{
    SingleMidiEventValueMatcherBase::afterRead(options);
    mMatcher = DirectMidiEventMapping::parseExpression(getEventMatcherExpressionData(), options);
    mValue = DirectMidiEventMapping::parseExpression(getValueExpressionData(), options);
}

MidiEventValueMatcher::Match SingleMidiEventValueMatcher::match(const MidiEventExpressionEvent& event)
{
    const int32_t bits = getValueBitCount();
    if (bits <= 0 || !mMatcher || !mValue || mMatcher->evaluate(event) == 0) {
        return {};
    }
    // The cast to uint32_t keeps a negative result from being sign-extended into the upper 32
    // bits. The mask then cuts it to the declared width: 200 in 7 bits becomes 72.
    uint64_t value = uint32_t(mValue->evaluate(event));
    if (bits < 32) {
        value &= (uint64_t(1) << bits) - 1;
    }
    return {true, value, bits};
}

// Puts first above second, where shift is the bit width of second: combine(1, 7, 5) is 128 | 5, or
// 133. The shift is done in 32 bits, and one outside 0 to 31 drops the first part instead of being
// undefined.
uint64_t SequencedMidiEventValueMatcher::combine(uint64_t first, int32_t shift, uint64_t second) noexcept
{
    const uint32_t shifted = shift >= 0 && shift < 32 ? uint32_t(first) << shift : 0;
    return uint64_t(shifted) | second;
}

MidiEventValueMatcher::Match SequencedMidiEventValueMatcher::match(const MidiEventExpressionEvent& event)
{
    MidiEventValueMatcher* first = getFirstValueMatcher();
    MidiEventValueMatcher* second = getSecondValueMatcher();
    if (!first || !second) {
        return {};
    }
    // The first half is stored and reported as no match, and the same event is not offered to the
    // second matcher. While waiting, other events leave the stored half in place, and a repeated
    // first event does not replace it.
    if (!mWaitingForSecond) {
        const Match m = first->match(event);
        if (m.matched) {
            mFirstValue = m.value;
            mFirstBits = m.bits;
            mWaitingForSecond = true;
        }
        return {};
    }
    const Match m = second->match(event);
    if (!m.matched) {
        return {};
    }
    // The pair is complete, so the next event is tested against the first matcher again.
    mWaitingForSecond = false;
    // The shift is the width of whichever half is lower. With 7 bits each, a first value of 1 and
    // a second of 5 give 133 if the first is the high half, otherwise (5 << 7) | 1, or 641.
    const uint64_t value = getAreMostSignificantBitInFirstEvent() ? combine(mFirstValue, m.bits, m.value)
                                                                  : combine(m.value, mFirstBits, mFirstValue);
    // Added in 64 bits because two large widths could overflow int32_t; the result is capped
    // instead.
    const int64_t bits = int64_t(mFirstBits) + m.bits;
    return {true, value, int32_t(bits > INT32_MAX ? INT32_MAX : bits)};
}

} // namespace tmo::engine_configuration
