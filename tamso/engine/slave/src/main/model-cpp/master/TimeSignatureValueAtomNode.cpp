/*
 * Keeps the time signature the engine plays and emits its changes as events on an outport. Three
 * records share the work: the document's record, the value record that should be in force, and the
 * current record that the outport already carries. Messages, the sequencer and the automation
 * chain feed the value record, and the chain also lends its events for one chunk; processChunk
 * then compares the records and emits what differs. A signature that fails isUsable is turned away
 * on each of these paths, and controller input ends in an abort.
 */
#include "tmo/master/TimeSignatureValueAtomNode.h"

#include "tmo/master/TimeSignatureAutomationChain.h"
#include "tmo/sequencer/AutomationEventSequencer.h"
#include "tmo/sequencer/DiscreteAutomationChainStep.h"

#include <algorithm>
#include <cstring>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"

namespace tmo::core {

namespace {

// Both the stamp processChunk puts on the front event and the mark by which it later knows that
// this event may be overwritten.
constexpr engine::time_fx1616 carriedOver = engine::kCarriedOver;

constexpr const char* SOURCE_FILE = "tamso/engine/slave/src/main/model-cpp/master/TimeSignatureValueAtom";

// Does not return, so nothing placed after a call to it runs.
[[noreturn]] void illegalState(const char* text, int line)
{
    base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String(text), SOURCE_FILE, line);
}

} // namespace

// The records start at kDefault because setDocumentRecord leaves them untouched when the given
// signature is unusable; the node then runs on the default.
TimeSignatureValueAtomNode::TimeSignatureValueAtomNode(EngineObject* atom, const engine::TimeSignatureValue& record)
    : ValueAtomNode(atom), documentRecord(engine::TimeSignatureValue::kDefault),
      valueRecord(engine::TimeSignatureValue::kDefault), currentRecord(engine::TimeSignatureValue::kDefault),
      output(SIGNATURE_EVENTS, 8)
{
    setDocumentRecord(record);
    currentRecord = valueRecord;
    // Seeds the outport so the first chunk has an event to carry over. Step 3 of processChunk
    // would not supply one, as the current and value records are already equal here.
    output.getBuffer()->append(Event{0, currentRecord});
}

bool TimeSignatureValueAtomNode::setDocumentRecord(const engine::TimeSignatureValue& record) noexcept
{
    if (!isUsable(record.timeSignature.signature)) {
        return false;
    }
    // Stored even while a lane plays, because timeSignatureStep reads the document's signature
    // from here for the chain.
    documentRecord = record;
    // While automation plays the signature, the document's record waits.
    const AutomationInterpolator* lane = automationChain != nullptr ? automationChain->getInterpolator(0) : nullptr;
    if (lane == nullptr || !lane->isActive() || (valueFlags & manualOverride) != 0) {
        valueRecord = record;
    }
    return true;
}

engine::ProcessableAndProcessFunc TimeSignatureValueAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &TimeSignatureValueAtomNode::processChunk);
}

// Expects the packed signature, a beat time and two integers, in that order. With fewer than four
// arguments the records stay as they are, and an unusable signature is dropped by
// setDocumentRecord. The base class receives the message in each case.
void TimeSignatureValueAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == RECORD_MESSAGE && arguments != nullptr && arguments->count >= 4) {
        const engine::TimeSignatureValue record = makeRecord(
            uint32_t(arguments->getInt(0)), arguments->getBeatTime(1), arguments->getInt(2), arguments->getInt(3), false);
        setDocumentRecord(record);
    }
    ValueAtomNode::processMessage(messageId, arguments);
}

void TimeSignatureValueAtomNode::processChunk(const engine::Context*)
{
    engine::EventBufferBase& events = *output.getBuffer();
    // 1. Carry the record in force over to the front.
    if (events.count >= 1) {
        // Copied out before slot 0 is written. Of events at frames 0, 64 and 128 only the last
        // survives, restamped as carried.
        Event last = events.event<Event>(events.count - 1);
        last.time = carriedOver;
        events.event<Event>(0) = last;
        events.count = 1;
    }
    // 2. The records the automation chain delivered for this chunk, unless
    // the user overrides it; one before the chunk takes the carried place.
    bool appended = false;
    const engine::EventBufferBase* delivered = blockAutomationEvents;
    // Taken once: clearing the pointer keeps a chunk without a new delivery from replaying old
    // events, and it happens even when the override makes this chunk ignore them.
    blockAutomationEvents = nullptr;
    if (automationChain != nullptr && delivered != nullptr && (valueFlags & manualOverride) == 0) {
        for (uint32_t i = 0; i < delivered->count; ++i) {
            const auto& event = delivered->event<automation::SignatureValueEvent>(i);
            const engine::TimeSignatureValue record = automation::valueOf(event);
            // A release names no signature; an unusable one is never played.
            if (automation::flagOf(event) == 0 || !isUsable(record.timeSignature.signature)) {
                continue;
            }
            // A record with the same start emits no event, yet it still becomes the current record
            // below.
            if (!sameStart(record, currentRecord)) {
                if (event.time < 0 && events.count >= 1 && events.timeAt(0) == carriedOver) {
                    // Overwriting leaves appended false, so the value record may still act at
                    // offset 0 in step 3 if it differs.
                    events.event<Event>(0).value = record;
                } else {
                    events.append(Event{std::max(event.time, 0), record});
                    appended = true;
                }
            }
            currentRecord = record;
        }
    }
    // 3. Otherwise the value record acts at offset 0 when it differs from
    // what the outport carries.
    if (!appended && !sameStart(currentRecord, valueRecord)) {
        // Reached only when automation appended nothing, so an event at 0 cannot land behind a
        // later one.
        events.append(Event{0, valueRecord});
        currentRecord = valueRecord;
    }
    // 4. The readout.
    if (readout.record && readout.record.size >= sizeof(uint32_t)) {
        // Copied bytewise, which asks no alignment of the readout memory; a record under four
        // bytes is left alone.
        const uint32_t packed = currentRecord.timeSignature.signature;
        std::memcpy(readout.record.data, &packed, sizeof packed);
    }
}

namespace {

// The chain hands its records over only while the lane plays the signature
// (or a track's automation holds it) and neither the user nor a playing clip
// does; a record that cannot be divided by is never taken.
void deliverSignature(TimeSignatureAutomationLaneSequencerChain& chain, TimeSignatureValueAtomNode& target)
{
    // Any one of these bits stops the delivery, even while track automation is present or the lane
    // applies.
    const uint8_t blocked = chainstep::KEEPS_VALUE | ValueAtomNode::playingClipAutomation;
    if (!((target.valueFlags & ValueAtomNode::hasTrackAutomation) != 0 || chain.lastApplies != 0) ||
        (target.valueFlags & blocked) != 0) {
        return;
    }
    const engine::TimeSignatureValue& delivered = chain.lastValue;
    if (!TimeSignatureValueAtomNode::isUsable(delivered.timeSignature.signature)) {
        return;
    }
    // Compared before the value record is overwritten; afterwards the two would match and no
    // change would be reported.
    const bool same = TimeSignatureValueAtomNode::sameStart(delivered, target.valueRecord);
    target.valueRecord = delivered;
    // Only the pointer is kept, so the chain's events must stay intact until processChunk has read
    // them.
    target.blockAutomationEvents = chain.output;
    if (!same) {
        target.reportAutomationPlayback(engine::ArgumentsToObject::createValueReport(delivered));
    }
}

void timeSignatureStep(AutomationLaneSequencerChainBase& base, const engine::Context& context)
{
    // The cast relies on this step running for chains of the timeSignature kind, which
    // createAutomationChain builds with exactly this type.
    auto& chain = static_cast<TimeSignatureAutomationLaneSequencerChain&>(base);
    TimeSignatureValueAtomNode& target = *chain.target;
    chainstep::processDiscreteChain(
        chain, target, context,
        [&] { return double(target.documentRecord.timeSignature.signature) / 2147483647.0; },
        [&] { deliverSignature(chain, target); });
}

} // namespace

AutomationLaneSequencerChainBase* TimeSignatureValueAtomNode::createAutomationChain()
{
    AutomationLaneSequencerChainBase::registerStep(AutomationLaneSequencerChainBase::timeSignature,
                                                   &timeSignatureStep);
    return makeBuiltChain<TimeSignatureAutomationLaneSequencerChain>(this);
}

void TimeSignatureValueAtomNode::setSequencedValue(int32_t, int64_t position, int32_t bar, int32_t, int32_t tick,
                                                   uint32_t signature)
{
    // A position inside a bar counts toward the next one: bar 4 with tick 0 stays 4, bar 4 with
    // tick 120 becomes 5.
    const engine::TimeSignatureValue record =
        makeRecord(signature, position, tick != 0 ? bar + 1 : bar, tick, true);
    if (!isUsable(signature)) {
        return;
    }
    // A record that passes this test against the value record changes nothing: no override is set
    // and no report is sent.
    if (engine::TimeSignature::isWholeBarsApart(record.timeSignature, valueRecord.timeSignature)) {
        return;
    }
    // Only the value record changes; processChunk emits it at offset 0, and the document's record
    // stays as it was.
    valueRecord = record;
    // Without the override, processChunk would go on taking the lane's events over the value just
    // set.
    if ((valueFlags & hasAutomation) != 0 && (valueFlags & manualOverride) == 0) {
        setIsManualOverride(true);
    }
    report(PLAYED_REPORT, engine::ArgumentsToObject::createValueReport(record));
}

void TimeSignatureValueAtomNode::setValueFromController(int32_t, double, EngineObjectNode*, int32_t)
{
    // All three controller entry points end this way; changes come through messages, the sequencer
    // or automation instead.
    illegalState("Cannot convert normalized value to value for time signature", __LINE__);
}

void TimeSignatureValueAtomNode::stepValueFromController(int32_t, int32_t, double, double, EngineObjectNode*, int32_t)
{
    illegalState("Cannot set time signature directly on the audio thread", __LINE__);
}

void TimeSignatureValueAtomNode::flushControllerInput()
{
    illegalState("Cannot set time signature directly on the audio thread", __LINE__);
}

} // namespace tmo::core
