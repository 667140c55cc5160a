/*
 * Receives the messages of the track's recording node and turns them into clips, notes, automation
 * and audio edits in the model. handleNodeMessage reads the arguments by position and either
 * passes them to the TrackRecorderBuffer or calls the recorder's own start and stop methods,
 * mostly after a flush of that buffer. The buffer is created by the first message that needs it
 * and released when one of its stop calls reports that it is finished. Objects removed from the
 * model meanwhile are kept in a set, so that late automation messages naming them are dropped
 * until the engine has deleted them.
 */
#include "tmo/recording/TrackRecorder.h"

#include "engine/core/Arguments.h"
#include "modrix/client/Client.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/recording/EngineRecordedFileNameProvider.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/timeline/NoteClipEvent.h"
#include "tmo/core/RecordingMode.h"
#include "tmo/recording/TrackRecorderBuffer.h"
#include "tmo/core/TemporalEvent.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/recording/TrackRecorderRegistration.h"
#include "tmo/control/ValueAtom.h"

namespace tmo::core {

namespace {

// Engine beat times are integers with this many units to a beat: 6442450944 reads as 1.5 beats.
constexpr double BEAT = 4294967296.0;

// Readers of the node's arguments by position.
struct Reader {
    // Borrowed for the length of one message. The index given to each reader has to match the
    // order in which the node added its arguments.
    const engine::ArgumentsToObject& a;
    double beats(uint32_t i) const { return double(a.getBeatTime(i)) / BEAT; }
    int32_t integer(uint32_t i) const { return a.getInt(i); }
    bool flag(uint32_t i) const { return a.getBool(i); }
    double real(uint32_t i) const { return a.getDouble(i); }
    float single(uint32_t i) const { return a.getFloat(i); }
    template <class T>
    T* object(uint32_t i) const
    {
        // The static_cast checks nothing, so the sender must have stored the pointer as an
        // EngineObjectNode. The dynamic_cast then gives null when the model object is of another
        // type than asked for.
        auto* node = static_cast<EngineObjectNode*>(a.getPointer(i));
        return node != nullptr ? dynamic_cast<T*>(node->getEngineObject()) : nullptr;
    }
    // Atoms travel as the model object itself, not as a node, which is why this reader does not go
    // through getEngineObject.
    ValueAtom* atom(uint32_t i) const { return static_cast<ValueAtom*>(a.getPointer(i)); }
};

RecordingMode* recordingModeOf(int32_t mode)
{
    return mode == 0 ? RecordingMode::arrangement : RecordingMode::launcher;
}

} // namespace

TrackRecorder::TrackRecorder() { setClassTraits(0); }

TrackRecorder::~TrackRecorder() = default;

bool TrackRecorder::onLastReference()
{
    // The buffer goes first, while this object is still whole, because releasing it takes it out
    // of the client's list.
    releaseBuffer();
    // The manager holds a pointer to deleteListener, a part of this object, so the watcher has to
    // be taken out before the object goes. Once the engine is no longer present, the manager is
    // not touched.
    if (listeningTo != nullptr && engineIsPresent.load()) {
        listeningTo->removeEngineObjectSetWatcher(&deleteListener);
        listeningTo = nullptr;
    }
    removedObjects.clear();
    return TrackRecorderBase::onLastReference();
}

bool TrackRecorder::TrackRecorderDeleteEngineObjectListener::forgetEngineObject(EngineObject* object)
{
    return recorder->forgetDeletedObject(object);
}

bool TrackRecorder::forgetDeletedObject(EngineObject* object)
{
    // Erasing an unknown object changes nothing. When the last entry goes, listeningTo is cleared
    // without a call to removeEngineObjectSetWatcher, so the true result is the only sign that the
    // registration is over; false keeps it running.
    removedObjects.erase(object);
    if (removedObjects.empty()) {
        listeningTo = nullptr;
        return true;
    }
    return false;
}

void TrackRecorder::registerRemovedObject(modrix::core::ModelObject* object)
{
    // Temporal events and objects without an engine side are not tracked.
    if (dynamic_cast<EngineObject*>(object) == nullptr || dynamic_cast<TemporalEvent*>(object) != nullptr) {
        return;
    }
    // Automation already buffered for the object is dropped at once; the set below only stops what
    // arrives later.
    if (buffer != nullptr) {
        buffer->removeAutomationFor(object);
    }
    NodeManager* manager = activeNodeManager();
    if (manager == nullptr) {
        return;
    }
    // The watcher is added only when the set goes from empty to filled, so this test has to come
    // before the insert. Further removals share that one registration.
    if (removedObjects.empty()) {
        manager->addEngineObjectSetWatcher(&deleteListener);
        listeningTo = manager;
    }
    removedObjects.insert(object);
}

bool TrackRecorder::isRemoved(modrix::core::ModelObject* object) const
{
    if (removedObjects.empty()) {
        return false;
    }
    // The search climbs the parents, so registering a removed container also covers the atoms
    // below it. A null object gives false.
    for (modrix::core::ModelObject* o = object; o != nullptr; o = o->getParent()) {
        if (removedObjects.count(o) != 0) {
            return true;
        }
    }
    return false;
}

void registerChildObject(TrackRecorder* recorder, modrix::core::ModelObject* object)
{
    if (recorder != nullptr) {
        recorder->registerRemovedObject(object);
    }
}

TrackRecorderBuffer* TrackRecorder::getOrCreateBuffer()
{
    // Without a client there is nothing to edit: the result stays null and handleNodeMessage drops
    // the message.
    if (buffer == nullptr && modrix::client::Client::findClient(this) != nullptr) {
        buffer = base::core::SmartPtr<TrackRecorderBuffer>(new TrackRecorderBuffer(this));
    }
    return buffer.get();
}

void TrackRecorder::releaseBuffer()
{
    if (buffer != nullptr) {
        // The client must let go of the buffer before the reference is dropped below. A buffer
        // that has no client skips both steps and is only released.
        if (modrix::client::Client* client = buffer->getClient()) {
            client->removeCustomBuffer(buffer.get());
            buffer->detach();
        }
        buffer = nullptr;
    }
}

void TrackRecorder::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    // Ids without a case are refused before getOrCreateBuffer, so that an ignored message does not
    // create a buffer. The arguments stay the caller's; nothing here deletes them.
    if (arguments == nullptr || messageId > trackAutomationFinished || messageId == 18 || messageId == 19 ||
        messageId == 38) {
        return;
    }
    TrackRecorderBuffer* b = getOrCreateBuffer();
    if (b == nullptr) {
        return;
    }
    const Reader r{*arguments};
    // Stop cases only note that the buffer is finished. It is released after the switch, since b
    // is a plain pointer that the cases still use.
    bool stopped = false;
    switch (messageId) {
    case recordingStarted:
        b->startRecording(r.beats(0));
        break;
    case recordingStopped:
        stopped = b->stopRecording(r.beats(0));
        break;
    case instrumentClipStarted:
        // The flush comes before currentClip changes, so pending content is handled while the
        // previous clip kind is still set. Resetting extensionEnd lets the new clip be extended
        // from any position, also after a loop jump back.
        b->flush();
        b->currentClip = TrackRecorderBuffer::CurrentClip::instrument;
        b->extensionEnd = 0;
        startRecordingInstrumentClip(r.beats(0), r.flag(1));
        break;
    case instrumentClipStopped:
        b->flush();
        b->currentClip = TrackRecorderBuffer::CurrentClip::none;
        // The clip is brought to its final length before it is stopped.
        extendRecordingClip(r.beats(0));
        stopRecordingInstrumentClip(r.flag(1));
        b->extensionEnd = 0;
        break;
    case audioFileStarted:
        b->flush();
        startRecordingAudioFile(r.integer(0), r.object<EngineRecordedFileNameProvider>(1), r.integer(2),
                                r.integer(3), r.integer(4));
        b->resetWarpMarkers();
        break;
    case audioFileStopped:
        b->stopRecordingAudioFile();
        break;
    case audioClipStarted:
        b->flush();
        b->currentClip = TrackRecorderBuffer::CurrentClip::audio;
        b->extensionEnd = 0;
        startRecordingAudioOnArrangement(r.integer(0), r.beats(1), r.integer(2), r.beats(3), r.real(4));
        break;
    case warpMarker:
        b->addWarpMarker(r.beats(0), r.real(1));
        break;
    case audioClipStopped:
        b->flush();
        b->currentClip = TrackRecorderBuffer::CurrentClip::none;
        b->extensionEnd = 0;
        stopRecordingAudioOnArrangement(r.integer(0), r.beats(1), r.beats(2), r.real(3), r.flag(4));
        break;
    case extendClip:
        // The end only grows within a clip: after an extension to beat 4, a message for beat 3 is
        // ignored.
        if (r.beats(0) > b->extensionEnd) {
            b->extensionEnd = r.beats(0);
            b->extensionPending = true;
        }
        break;
    case instrumentSlotStarted:
        b->startRecordingInstrumentSlot(r.beats(0), r.object<MatrixSlot>(1));
        break;
    case instrumentSlotStopped:
        stopped = b->stopRecordingInstrumentSlot(r.beats(0));
        break;
    case audioSlotStarted:
        b->startRecordingAudioSlot(r.integer(0), r.beats(1), r.object<MatrixSlot>(2), r.integer(3), r.beats(4),
                                   r.real(5));
        break;
    case audioSlotStopped:
        stopped = b->stopRecordingAudioSlot(r.integer(0), r.beats(1), r.beats(2), r.real(3));
        break;
    case launcherClipDuration:
        b->clipDuration = r.beats(0);
        b->clipDurationPending = true;
        break;
    case noteOn:
        b->modeBuffer(r.integer(0)).noteOn(r.integer(2), r.beats(1), r.integer(3), r.integer(4), r.single(5));
        break;
    case noteOff:
        b->modeBuffer(r.integer(0)).endNote(r.beats(1), r.integer(2), r.single(3));
        break;
    case noteLength:
        b->modeBuffer(r.integer(0)).setNoteLength(r.integer(1), r.beats(2));
        break;
    case noteTranspose:
    // The node adds the expression's offset to noteTranspose, so the subtraction gives back an
    // index from 0 to 4.
    case noteTranspose + 1:
    case noteTranspose + 2:
    case noteTranspose + 3:
    case noteTranspose + 4:
        b->modeBuffer(r.integer(0)).addExpressionPoint(int32_t(messageId - noteTranspose), r.beats(1),
                                                       r.integer(2), double(r.single(3)));
        break;
    case launcherAutomationPoint:
        // The node may still send points for an atom that the model has already removed.
        if (isRemoved(r.atom(0))) {
            break;
        }
        b->launcherBuffer.writeClipAutomationPoint(r.atom(0), r.beats(1), r.real(2));
        break;
    case launcherMidiData:
        b->launcherMidi.emplace_back(r.beats(0), r.integer(1));
        break;
    case launcherAutomationFinished:
        if (isRemoved(r.atom(0))) {
            break;
        }
        b->launcherBuffer.finishClipAutomation(*this, r.atom(0), r.beats(1));
        break;
    case launchedClipOnArrangementStarted:
        b->flush();
        // Marking the end as sent keeps the initial 0 from being taken for a real clip end;
        // launchedClipEnd clears the mark once a position has arrived.
        b->launchedClip = true;
        b->launchedClipEndSent = true;
        b->launchedClipEnd = 0;
        startRecordingLauncherClipOnArrangement(r.beats(0), r.beats(1), r.object<NoteClipEvent>(2), r.beats(3),
                                                r.integer(4));
        break;
    case launchedClipOnArrangementStopped:
        b->flush();
        stopRecordingLauncherClipOnArrangement(r.beats(0), r.beats(1));
        b->launchedClip = false;
        break;
    case overdubStarted:
        b->startLauncherClipOverdubbing(r.beats(0), r.object<NoteClipEvent>(1));
        break;
    case overdubStopped:
        stopped = b->stopLauncherClipOverdubbing(r.beats(0));
        break;
    case launcherAutomationWriteStarted:
        b->startLauncherClipAutomationWrite(r.beats(0), r.object<NoteClipEvent>(1));
        break;
    case launcherAutomationWriteStopped:
        stopped = b->stopLauncherClipAutomationWrite(r.beats(0));
        break;
    case launcherAutomationRestarts:
        b->flush();
        b->launcherBuffer.restartAutomation(r.beats(0));
        break;
    case launcherAutomationHeld:
        b->launcherBuffer.holdAutomation(r.beats(0));
        break;
    case launchedClipEnd:
        // An end that arrives while no launched clip is being recorded is ignored.
        if (b->launchedClip) {
            b->launchedClipEnd = r.beats(0);
            b->launchedClipEndSent = false;
        }
        break;
    case clearRange:
        b->clearArrangementRange(r.beats(0), r.beats(1));
        break;
    case trackAutomationWriteStarted:
        b->beginTrackAutomationWrite(r.beats(0));
        break;
    case trackAutomationStarted:
        if (isRemoved(r.atom(0))) {
            break;
        }
        b->flush();
        startRecordingTrackAutomationForParam(r.atom(0), r.real(1));
        break;
    case launcherAutomationStarted:
        if (isRemoved(r.atom(0))) {
            break;
        }
        b->flush();
        startRecordingClipAutomationForParam(r.atom(0), r.real(1));
        break;
    case trackAutomationWriteEnded:
        stopped = b->endTrackAutomationWrite(r.beats(0));
        break;
    case trackAutomationRestarts:
        b->flush();
        b->restartTrackAutomation(r.beats(0));
        break;
    case trackAutomationHeld:
        b->holdTrackAutomation(r.beats(0));
        break;
    case trackAutomationPoint:
        if (isRemoved(r.atom(0))) {
            break;
        }
        b->writeTrackAutomationPoint(r.atom(0), r.beats(1), r.real(2));
        break;
    case trackMidiData:
        b->trackMidi.emplace_back(r.beats(0), r.integer(1));
        break;
    case trackAutomationFinished:
        b->finishTrackAutomationForParam(r.atom(0), r.beats(1));
        break;
    default:
        break;
    }
    if (stopped) {
        releaseBuffer();
    }
}

EngineObjectNode* TrackRecorder::instantiateNode()
{
    return new TrackRecorderNode(this);
}

void TrackRecorder::setRecordedFileNameProvider(EngineRecordedFileNameProvider* target)
{
    // The base setter runs only on a change, but the message goes out on every call. A null target
    // sends a null pointer, which leaves the node without a provider.
    if (target != getRecordedFileNameProvider()) {
        TrackRecorderBase::setRecordedFileNameProvider(target);
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addPointer(target != nullptr ? target->getNode() : nullptr);
    sendMessageToNode(FILE_NAME_PROVIDER_MESSAGE, arguments);
}

void TrackRecorder::simulateErrorOnRecordingAudio(int32_t when)
{
    // The node stores this value in both of its writers, whichever of them is in use.
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(when);
    sendMessageToNode(SIMULATE_ERROR_MESSAGE, arguments);
}

} // namespace tmo::core
