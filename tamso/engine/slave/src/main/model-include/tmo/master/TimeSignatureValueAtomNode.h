#pragma once

// TimeSignatureValueAtomNode: the node of the transport's time signature.
//
// Aims: it holds three records (engine::TimeSignatureValue: the packed
// signature with its start position, bar and tick at that position, and
// whether a launcher clip played it): the document record (what the model
// set), the value record (what is to play) and the current record (what its
// outport last carried). Each chunk step carries the last event over to the
// front of the outport (time: the most negative stamp) and appends the value
// record at offset 0 when it differs, so the transport reads the chunk's
// signature events from the outport.
//
// A record that cannot be divided by (numerator 0, or fewer ticks per whole
// note than max(4, the denominator)) is never taken: the node keeps the one
// it has, so no division on the audio thread can fail.
//
// The master track's sequencer writes the time signatures of the clips it
// starts through `setSequencedValue`; they act at offset 0 of the next chunk
// step.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/control/ValueAtomNode.h"
#include "tmo/sequencer/TimeSignatureRecord.h"

namespace tmo::core {

// The record helpers (isUsable, makeRecord, barOf, ticksOf, sameStart) are
// the stream's own (TimeSignatureRecord.h).
class TimeSignatureValueAtomNode : public ValueAtomNode, public TimeSignatureRecords {
public:
    // Model to node: the record (int32 packed, int64 start, int32 bar,
    // int32 ticks, bool preset being assigned).
    static constexpr uint32_t RECORD_MESSAGE = 2;
    // Node to model: a record a clip played (int32 packed, int64 start,
    // int32 bar, int32 ticks, bool played by a launcher clip).
    static constexpr uint32_t PLAYED_REPORT = 0;
    // The outport's event kind: AutomationEvent<TimeSignatureValue>.
    static constexpr engine::PortType SIGNATURE_EVENTS = 20;
    using Event = engine::AutomationEvent<engine::TimeSignatureValue>;

    // Model thread. `record` the atom's current record (the default when it
    // is unusable), put into the outport as the first event at offset 0.
    // Throws the standard bad-allocation exception.
    TimeSignatureValueAtomNode(EngineObject* atom, const engine::TimeSignatureValue& record);

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Message 2 here; every id then also goes to the value-atom base.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Audio thread. The chunk step (also the process function): the record
    // carried over, then the records the automation chain delivered since
    // the last step (`blockAutomationEvents`, read once), else the value
    // record when it differs from what the outport carries.
    void processChunk(const engine::Context* context);
    // The one-input time-signature chain; its step sets the value record
    // while automation plays the signature.
    AutomationLaneSequencerChainBase* createAutomationChain() override;
    // Audio thread. A clip plays `signature` from `position` (its bar, beat
    // and tick there).
    void setSequencedValue(int32_t sampleOffset, int64_t position, int32_t bar, int32_t beat, int32_t tick,
                           uint32_t signature);
    // Model or audio thread. Takes `record` as the document record (and the
    // value record, unless automation plays the signature and the user does
    // not override it); false, keeping the records, when it is unusable.
    bool setDocumentRecord(const engine::TimeSignatureValue& record) noexcept;

    // A time signature has no normalized form and is set only by the model,
    // automation and clips: a controller's value stops the process (illegal
    // state), and so do a controller's steps and the flush of its values.
    void setValueFromController(int32_t inputSourceId, double normalized, EngineObjectNode* mappingsNode,
                                int32_t time) override;
    void stepValueFromController(int32_t inputSourceId, int32_t steps, double lowBound, double highBound,
                                 EngineObjectNode* mappingsNode, int32_t time) override;
    void flushControllerInput() override;

    const engine::EventBufferBase& getEvents() const noexcept { return *output.getBuffer(); }
    const engine::TimeSignatureValue& getCurrentRecord() const noexcept { return currentRecord; }

    engine::TimeSignatureValue documentRecord;
    engine::TimeSignatureValue valueRecord;
    engine::TimeSignatureValue currentRecord;

private:
    engine::DiscreteParameterOutport output;
};

} // namespace tmo::core
