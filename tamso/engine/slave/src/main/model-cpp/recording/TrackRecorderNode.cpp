/*
 * Records a track's notes, audio and automation inside the engine and reports the results to the
 * model's TrackRecorder. process cuts each block at the frames where something changes, such as
 * record on or off, a loop jump, a launcher event or a new source; it captures the segment before
 * the cut and then lets handleReason change the state. Arrangement and launcher slot have separate
 * states and held notes but share one open audio file. Two writers alternate, so a closed file can
 * still take its latency tail while the next one is open. Messages rely on their order: starts go
 * out before content, and held notes are released before the stop.
 */
#include "tmo/recording/TrackRecorderNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/resource/AudioFileIds.h"
#include "tmo/routing/AudioSourceNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/recording/EngineRecordedFileNameProvider.h"
#include "tmo/recording/EngineRecordedFileNameProviderNode.h"
#include "tmo/matrix/MatrixTrackSlotsNode.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/routing/NoteSourceNode.h"
#include "tmo/master/TimeSignatureValueAtom.h"
#include "tmo/recording/TrackRecorder.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/control/ValueAtomNode.h"
#include "tmo/engine/TamsoEngine.h"

namespace tmo::core {

namespace {

// Used for beat times and also for the frame positions of beat events, which carry 32 fractional
// bits too.
constexpr double BEAT = 4294967296.0;

using Args = engine::ArgumentsToObject;

// Each object made here is handed to report, which takes it over.
Args* arguments() { return new Args(); }

// Event times count 1/256 frames: 2560 and 2600 both lie in frame 10. Fractions round down, and
// negative times belong to earlier blocks.
int32_t frameOf(engine::time_fx1616 time) noexcept { return time >> 8; }

// Node arguments travel as the node's EngineObjectNode part.
EngineObjectNode* asNode(ClipEventNode* clip) noexcept { return clip; }
// The pointer must be the address of a MatrixSlotNode. The cast to that type comes first so that
// the conversion to the base part can adjust the address.
EngineObjectNode* asSlotNode(void* slot) noexcept { return static_cast<MatrixSlotNode*>(slot); }

// The position that does not jump at loops or relocations: beat lengths
// inside the block are measured on it.
engine::BeatTime linearAt(const engine::Context& context, int32_t offset) noexcept
{
    // process also asks for the offset chunkLength, the end of the block, so the table needs an
    // entry after the last frame.
    return context.unwrappedPositions != nullptr ? context.unwrappedPositions[offset] : context.getBeatTimeAt(offset);
}

// A one-frame silent buffer stands for a missing input (compressed: the
// frame stands for every frame).
const engine::AudioBuffer& silence()
{
    // Created on first use, shared by the nodes and kept from then on.
    static engine::AudioBuffer* buffer = engine::AudioBuffer::create(1, 2);
    return *buffer;
}

} // namespace

TrackRecorderNode::TrackRecorderNode(EngineObject* recorder) : ComponentNode(recorder)
{
    // Room is reserved ahead so that filling the lists within a block need not allocate. Index 0
    // of heldNotes belongs to the arrangement, index 1 to the launcher; recordNoteEvent does not
    // let either grow past this capacity.
    valueChanges.reserve(VALUE_CHANGE_CAPACITY);
    heldNotes[0].reserve(HELD_NOTE_CAPACITY);
    heldNotes[1].reserve(HELD_NOTE_CAPACITY);
    // The note ring stays as allocated: a slot is read only between
    // ringRead and ringRead + ringCount, after a block stored it, so marking
    // every slot free here would only make the ring's 48 KB resident.
    if (auto* model = dynamic_cast<TrackRecorder*>(recorder)) {
        for (TrackRecorderSampleBackgroundWriter& writer : writers) {
            writer.owner = model;
        }
    }
}

TrackRecorderNode::~TrackRecorderNode()
{
    // Queued tasks point at the writers.
    if (currentWriter >= 0) {
        // A negative index means that no file was ever opened, so no task can be queued.
        SampleBackgroundWriter::waitForPendingTasks();
    }
}

void TrackRecorderNode::build()
{
    ComponentNode::build();
    // postRecordingState stamps its event with reasonOffset, so the offset is reset first and the
    // off state lies on frame 0.
    reasonOffset = 0;
    postRecordingState(false);
    auto* recorder = dynamic_cast<TrackRecorder*>(getEngineObject());
    EngineRecordedFileNameProvider* provider = recorder != nullptr ? recorder->getRecordedFileNameProvider() : nullptr;
    // Only the provider known at build time is picked up here; a later one arrives through
    // processMessage.
    fileNameProviderNode =
        provider != nullptr ? provider->createNode<EngineRecordedFileNameProviderNode>() : nullptr;
    updateProcessFunc();
}

void TrackRecorderNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == TrackRecorder::FILE_NAME_PROVIDER_MESSAGE && arguments != nullptr && arguments->count > 0) {
        // A null pointer passes through both casts as null and takes the provider away. A file
        // that is already open keeps the name it was started with.
        fileNameProviderNode = dynamic_cast<EngineRecordedFileNameProviderNode*>(
            static_cast<EngineObjectNode*>(arguments->getPointer(0)));
    } else if (messageId == TrackRecorder::SIMULATE_ERROR_MESSAGE && arguments != nullptr && arguments->count > 0) {
        // Both writers get the value because either may be the next one in use.
        for (TrackRecorderSampleBackgroundWriter& writer : writers) {
            writer.simulatedError.store(uint32_t(arguments->getInt(0)));
        }
    } else {
        ComponentNode::processMessage(messageId, arguments);
    }
}

engine::ProcessableAndProcessFunc TrackRecorderNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &TrackRecorderNode::process);
}

// Takes ownership of the arguments on each path: they are deleted when there is no model, deleted
// after a direct call, or passed on to the manager.
void TrackRecorderNode::report(uint32_t messageId, engine::ArgumentsToObject* a)
{
    EngineObject* model = getEngineObject();
    if (model == nullptr) {
        delete a;
        return;
    }
    // A manager that is applying changes on this thread takes precedence over the running
    // engine's.
    NodeManager* manager = NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
        manager = engine != nullptr ? engine->getNodeManager() : nullptr;
    }
    if (manager == nullptr) {
        // No engine: a test drives the node on the model's thread.
        model->handleNodeMessage(messageId, a);
        delete a;
        return;
    }
    manager->sendMessageToComponent(model, messageId, a);
}

void TrackRecorderNode::reportTime(uint32_t messageId, engine::BeatTime time)
{
    Args* a = arguments();
    a->addBeatTime(time);
    report(messageId, a);
}

void TrackRecorderNode::postRecordingState(bool on)
{
    // The change is stamped with the frame of the reason being handled, so handleReason must set
    // reasonOffset before anything posts. Frame 64 becomes time 16384, the inverse of frameOf.
    engine::BoolEvent event{};
    event.time = reasonOffset << 8;
    event.value = on;
    recordingOutport.getBuffer()->append(event);
}

// ---- notes ----

void TrackRecorderNode::pushNoteEvent(const engine::NoteEvent& event) noexcept
{
    if (ringCount == NOTE_RING_SIZE) {
        // The oldest unread event gives way; the read index is never passed.
        ringRead = (ringRead + 1) % NOTE_RING_SIZE;
        --ringCount;
    }
    // The write slot is derived from the read index and the count. With ringRead on the last slot
    // and one unread event, the next event lands in slot 0.
    noteRing[(ringRead + ringCount) % NOTE_RING_SIZE] = event;
    ++ringCount;
}

// Copies the input on each block whether or not anything records, so that notes played just before
// a recording starts are already in the ring. endBlock discards those that grow too old.
void TrackRecorderNode::copyInputNotes()
{
    // A source chosen for this block is already the track's input.
    auto* source = dynamic_cast<NoteSourceNode*>(sourceChanged ? pendingSource : noteSource);
    const engine::EventBufferBase* notes = source != nullptr ? source->resolveNotes() : nullptr;
    if (notes == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < notes->count; ++i) {
        pushNoteEvent(notes->event<engine::NoteEvent>(i));
    }
}

// Turns one input event into messages for the take given by mode. time is the position within the
// take, since the distance from the start of the current segment.
void TrackRecorderNode::recordNoteEvent(int32_t mode, engine::BeatTime time, engine::BeatTime since,
                                        const engine::NoteEvent& event)
{
    std::vector<HeldNote>& held = heldNotes[mode];
    // One id per channel and key: channel 2 with key 60 gives 572. Two notes held under the same
    // id make two entries, and a note off ends the earlier one.
    const int32_t noteId = (event.channel << 8) | event.key;
    auto find = [&]() {
        return std::find_if(held.begin(), held.end(), [noteId](const HeldNote& n) { return n.noteId == noteId; });
    };
    switch (event.type) {
    case engine::NoteEvent::noteOn: {
        // A note that finds the list full is not recorded at all; its later note off finds no
        // entry and is dropped as well.
        if (held.size() >= HELD_NOTE_CAPACITY) {
            return;
        }
        Args* a = arguments();
        a->addInt(mode);
        a->addBeatTime(time);
        a->addInt(noteId);
        a->addInt(event.channel);
        a->addInt(event.key);
        a->addFloat(event.velocity);
        report(TrackRecorder::noteOn, a);
        // The length starts negative because process adds the whole segment to each held note
        // afterwards. A note that begins 0.25 beats into a one-beat segment starts at -0.25 and
        // ends the segment at 0.75. A note off 0.25 beats into the next segment then reports 1.0.
        held.push_back({-since, time, noteId});
        break;
    }
    case engine::NoteEvent::noteOff:
    case engine::NoteEvent::pitchExpression:
    case engine::NoteEvent::gainExpression:
    case engine::NoteEvent::panExpression:
    case engine::NoteEvent::timbreExpression:
    case engine::NoteEvent::pressureExpression: {
        // Both name a held note by its id and its time within the take.
        auto it = find();
        // The note began before the take or was refused, so its end and its expressions have
        // nothing to attach to.
        if (it == held.end()) {
            return;
        }
        Args* a = arguments();
        a->addInt(mode);
        a->addBeatTime(since + it->length);
        a->addInt(noteId);
        // For expression events the velocity field carries the expression value.
        a->addFloat(event.velocity);
        if (event.type == engine::NoteEvent::noteOff) {
            report(TrackRecorder::noteOff, a);
            // Erased only after the length has been read for the message; the iterator is not used
            // again.
            held.erase(it);
        } else {
            report(TrackRecorder::noteTranspose + uint32_t(event.type - engine::NoteEvent::pitchExpression), a);
        }
        break;
    }
    case engine::NoteEvent::midiMessage:
        // Only the launcher take is served here. captureNotes reports arrangement MIDI data
        // itself, because that is stamped with the track position and not with the time within the
        // clip.
        if (mode == 1) {
            Args* a = arguments();
            a->addBeatTime(time);
            a->addInt(event.noteId);
            report(TrackRecorder::launcherMidiData, a);
        }
        break;
    default:
        break;
    }
}

bool TrackRecorderNode::overdubActive(const engine::Context& context) const noexcept
{
    // Asked again for each segment, so disarming, a stopped clip or a lost source ends an overdub
    // in the middle of a block.
    return context.overdubbingLauncherClips && armed && launcherClip != nullptr && launcherClip->isInstrumentClip() &&
           noteSource != nullptr;
}

// Takes the waiting events that lie before segmentEnd and leaves later ones in the ring for the
// next segment. An event is consumed even when no recording below accepts it.
void TrackRecorderNode::captureNotes(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd,
                                     bool overdubbing)
{
    auto* source = dynamic_cast<NoteSourceNode*>(noteSource);
    const int32_t latency =
        source != nullptr ? source->getRecordingCompensationDelay(uint32_t(std::max(0, context.totalProcessingDelay)))
                          : 0;
    // The captured lengths are measured from here, so the position must belong to the same segment
    // that process later adds to the held notes.
    const engine::BeatTime segmentPosition = linearAt(context, segmentStart);
    while (ringCount > 0 && frameOf(noteRing[ringRead].time) < segmentEnd) {
        engine::NoteEvent event = noteRing[ringRead];
        ringRead = (ringRead + 1) % NOTE_RING_SIZE;
        --ringCount;
        // Notes that arrived before a recording started are recorded at its start.
        const int32_t offset = std::max(frameOf(event.time), segmentStart);
        const engine::BeatTime since = linearAt(context, offset) - segmentPosition;
        // Entries of the histories: the event's own frame, and the frame the
        // player heard when the event reached the engine.
        const int32_t atEvent = int32_t(context.chunkLength) - 1 - offset;
        // History indexes count back from the last frame of the block. With 512 frames, an event
        // at offset 100 has index 411, and a latency of 200 frames leads to 611.
        const int32_t heard = atEvent + latency;
        if (arrangementClipState == recordingInstrument) {
            const engine::BeatTime played =
                context.positionHistory.count > 0 ? context.positionHistory.at(heard) : context.getBeatTimeAt(offset);
            // The latency correction can place a note before the clip: heard at beat 3.9 in a clip
            // from beat 4, it is recorded at 0.
            recordNoteEvent(0, std::max<engine::BeatTime>(0, played - arrangementClipStart), since, event);
            if (event.type == engine::NoteEvent::midiMessage) {
                Args* a = arguments();
                a->addBeatTime(played);
                a->addInt(event.noteId);
                report(TrackRecorder::trackMidiData, a);
            }
            // A running arrangement clip takes the event for itself; the slot and the overdub do
            // not get it.
            continue;
        }
        // The launcher's time does not wrap with the arranger loop: its
        // latency correction is measured on the continuous position.
        const engine::BeatTime correction =
            latency > 0 && context.continuousHistory.count > 0
                ? context.continuousHistory.at(heard) - context.continuousHistory.at(atEvent)
                : 0;
        // slotPosition still holds the value at the segment's start, since process advances it
        // only after this capture. Adding since afterwards would otherwise count part of the
        // segment twice.
        if (slotState == recordingInstrument) {
            recordNoteEvent(1, std::max<engine::BeatTime>(0, slotPosition + since + correction), since, event);
        } else if (overdubbing) {
            const engine::BeatTime time =
                std::max<engine::BeatTime>(0, context.getBeatTimeAt(offset) + correction - launcherClipStart);
            // The overdub is announced with its first event, so a clip that is merely ready for
            // overdubbing sends no start and needs no stop.
            if (overdubState == NOT_OVERDUBBING) {
                Args* a = arguments();
                a->addBeatTime(time);
                a->addSenderPointer(asNode(launcherClip));
                report(TrackRecorder::overdubStarted, a);
                overdubState = OVERDUBBING;
            }
            recordNoteEvent(1, time, since, event);
        }
    }
}

void TrackRecorderNode::releaseHeldNotes(int32_t mode)
{
    // Notes still sounding at the end of a take get a note off at the length reached so far, with
    // a middle velocity since no real release came. Callers do this before they report the stop,
    // while the take is still open in the model.
    for (const HeldNote& note : heldNotes[mode]) {
        Args* a = arguments();
        a->addInt(mode);
        a->addBeatTime(note.length);
        a->addInt(note.noteId);
        a->addFloat(0.5f);
        report(TrackRecorder::noteOff, a);
    }
    heldNotes[mode].clear();
}

// ---- automation ----

void TrackRecorderNode::captureAutomation(const engine::Context& context)
{
    // All changes of a block are placed at its start, not at the frame where they happened.
    const engine::BeatTime blockStart = context.blockBeatTime;
    // The value before the change when it jumps by more than half the
    // range, then the new value: a jump is not drawn as a ramp.
    auto reportPoints = [this](uint32_t messageId, const AtomValueChange& change, engine::BeatTime time) {
        const double values[2] = {change.previousValue, change.value};
        // From 0.2 to 0.9 both values go out with the same time, which makes a step. From 0.2 to
        // 0.6 only 0.6 is sent.
        for (int i = std::fabs(change.value - change.previousValue) > 0.5 ? 0 : 1; i < 2; ++i) {
            Args* a = arguments();
            a->addPointer(change.atom);
            a->addBeatTime(time);
            a->addDouble(values[i]);
            report(messageId, a);
        }
    };
    for (const AtomValueChange& change : valueChanges) {
        // An atom without a value node has no flags to keep, so its change is dropped.
        auto* node = change.atom != nullptr ? dynamic_cast<ValueAtomNode*>(change.atom->getNode()) : nullptr;
        if (node == nullptr) {
            continue;
        }
        const bool timeSignature = dynamic_cast<TimeSignatureValueAtom*>(change.atom) != nullptr;
        // Read once, before the flag is set further down, so that the launcher branch and the
        // track branch both announce the start of a new write.
        const bool wasRecording = (node->valueFlags & ValueAtomNode::automationBeingWritten) != 0;
        const bool launcherWrite = context.writingClipLauncherAutomation && !timeSignature;
        if (change.kind == AtomValueChange::CHANGE || change.kind == AtomValueChange::CHANGE_WHILE_PLAYING) {
            bool recorded = false;
            if (launcherWrite && (slotState != notRecording || launcherClip != nullptr)) {
                // Within a slot recording the time is that of the slot; otherwise it is counted
                // from the start of the playing launcher clip.
                engine::BeatTime time = slotPosition;
                if (slotState == notRecording) {
                    time = blockStart - launcherClipStart;
                    // The write is announced with the first change, and the flag keeps later
                    // changes from announcing it again.
                    if (!launcherClipAutomationWriting) {
                        Args* a = arguments();
                        a->addBeatTime(time);
                        a->addSenderPointer(asNode(launcherClip));
                        report(TrackRecorder::launcherAutomationWriteStarted, a);
                        launcherClipAutomationWriting = true;
                    }
                }
                // The start carries the value from before the change, so the model knows where the
                // curve came from.
                if (!wasRecording) {
                    Args* a = arguments();
                    a->addPointer(change.atom);
                    a->addDouble(change.previousValue);
                    report(TrackRecorder::launcherAutomationStarted, a);
                }
                reportPoints(TrackRecorder::launcherAutomationPoint, change, time);
                recorded = true;
            }
            // While a launched clip is being copied to the arrangement, changes made during
            // playback are recorded there even if arranger automation writing is off.
            if (!timeSignature && (context.writingArrangerAutomation ||
                                   (launcherClipOnArrangement &&
                                    change.kind == AtomValueChange::CHANGE_WHILE_PLAYING))) {
                if (!wasRecording) {
                    Args* a = arguments();
                    a->addPointer(change.atom);
                    a->addDouble(change.previousValue);
                    report(TrackRecorder::trackAutomationStarted, a);
                }
                reportPoints(TrackRecorder::trackAutomationPoint, change, blockStart);
                recorded = true;
            }
            if (recorded) {
                node->valueFlags |= ValueAtomNode::automationBeingWritten;
                // A parameter that already has track automation is marked as overridden when a
                // launched clip is being recorded over it.
                if ((node->valueFlags & ValueAtomNode::hasTrackAutomation) != 0 && launcherClipOnArrangement) {
                    node->setIsManualOverride(true);
                }
            } else if (change.kind == AtomValueChange::CHANGE_WHILE_PLAYING && !timeSignature) {
                // A change during playback that nothing records takes the parameter away from its
                // automation.
                node->setIsManualOverride(true);
            }
        } else if (change.kind == AtomValueChange::OVERRIDE_ENDED || change.kind == AtomValueChange::TOUCH_ENDED) {
            const bool touch = change.kind == AtomValueChange::TOUCH_ENDED;
            // The end of a touch finishes a write in this one mode only; the end of an override
            // does so in each mode.
            if (touch && context.automationWriteMode != 1) {
                continue;
            }
            if (launcherWrite || context.writingArrangerAutomation || launcherClipOnArrangement) {
                Args* a = arguments();
                a->addPointer(change.atom);
                a->addBeatTime(blockStart);
                report(TrackRecorder::trackAutomationFinished, a);
                // The same end is reported a second time on the clip's own time scale, because the
                // launcher write keeps its points there.
                if (context.writingClipLauncherAutomation && launcherClipAutomationWriting && launcherClip != nullptr) {
                    Args* clip = arguments();
                    clip->addPointer(change.atom);
                    clip->addBeatTime(blockStart - launcherClipStart);
                    report(TrackRecorder::launcherAutomationFinished, clip);
                }
                // With the flag cleared, the next change counts as a new write and sends its start
                // message again.
                node->valueFlags &= uint8_t(~ValueAtomNode::automationBeingWritten);
                // Playback drives the value again.
                node->releaseAutomationWrite();
                if (touch) {
                    node->setIsManualOverride(false);
                }
            }
        }
    }
    valueChanges.clear();
}

// ---- audio ----

double TrackRecorderNode::fileSeconds(const engine::Context& context) const noexcept
{
    // 48000 frames at 48000 per second give 1.0. A rate of zero gives 0 and avoids the division.
    return context.sampleRate > 0 ? double(fileFramesOffered) / context.sampleRate : 0.0;
}

void TrackRecorderNode::addWarpMarkers(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd)
{
    const engine::BeatTime segmentPosition = linearAt(context, segmentStart);
    for (int32_t i = 0; i < context.beatEventCount; ++i) {
        const engine::BeatEvent& tick = context.beatEvents[i];
        // Rounds a fractional position up to the first whole frame at or after the tick: 10.25
        // gives 11, an exact 10 stays 10.
        const int32_t offset = int32_t((tick.sampleTime + 0xFFFFFFFFull) >> 32);
        if (offset < segmentStart || offset >= segmentEnd) {
            continue;
        }
        const engine::BeatTime atOffset = context.getBeatTimeAt(offset);
        // audioFileLength must still be the length at the segment's start, so process calls this
        // before adding the segment. The last term takes back the rounding: a tick just before its
        // frame lies slightly earlier than the position at that frame.
        const engine::BeatTime beats =
            audioFileLength + (linearAt(context, offset) - segmentPosition) + (tick.position - atOffset);
        // The marker at zero was already written when the file was opened, and positions before it
        // lie outside the file.
        if (beats <= 0) {
            continue;
        }
        // Keeps the fraction of the frame. fileFramesOffered must not yet include this segment,
        // which is why the markers come before writeAudio.
        const double seconds =
            (double(fileFramesOffered) + double(tick.sampleTime) / BEAT - segmentStart) / context.sampleRate;
        writers[currentWriter].addWarpMarker(double(beats) / BEAT, seconds);
        Args* a = arguments();
        a->addBeatTime(beats);
        a->addDouble(seconds);
        report(TrackRecorder::warpMarker, a);
    }
}

void TrackRecorderNode::writeAudio(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd)
{
    auto* source = dynamic_cast<AudioSourceNode*>(audioSource);
    // A source that is missing or has no buffer is replaced by silence, so the open file keeps its
    // pace with the song.
    const engine::AudioBuffer* input = source != nullptr ? source->getAudioBuffer() : nullptr;
    const engine::AudioBuffer& buffer = input != nullptr ? *input : silence();
    const uint32_t frames = uint32_t(segmentEnd - segmentStart);
    if (audioFileOpen) {
        writers[currentWriter].writeFrames(buffer, uint32_t(segmentStart), frames);
        fileFramesOffered += frames;
        // An offline render can outrun the writer thread, so each segment waits until its frames
        // have been taken.
        if (!context.realtime) {
            SampleBackgroundWriter::waitForPendingTasks();
        }
    }
    // Serves the files that are closed for the model but still owe their latency tail. The file in
    // use is skipped because its tail begins only after it has been closed.
    for (int32_t w = 0; w < 2; ++w) {
        TrackRecorderSampleBackgroundWriter& writer = writers[w];
        if ((audioFileOpen && w == currentWriter) || writer.tailFrames <= 0) {
            continue;
        }
        // A tail of 700 frames takes 512 from a full block of that size and 188 from the next, and
        // then the writer stops.
        const uint32_t tail = std::min(uint32_t(writer.tailFrames), frames);
        writer.writeFrames(buffer, uint32_t(segmentStart), tail);
        writer.tailFrames -= int32_t(tail);
        if (writer.tailFrames == 0) {
            writer.endBeats.store(double(audioFileLength) / BEAT);
            writer.stopWriting();
        }
    }
}

void TrackRecorderNode::openAudioFile(const engine::Context& context, int32_t fileId, int32_t sampleRate,
                                      int32_t channels)
{
    // Without a provider the number is 0 and the base name empty; the writer is told through
    // missingProvider.
    const int32_t number = fileNameProviderNode != nullptr ? fileNameProviderNode->takeRecordingNumber() : 0;
    auto* source = dynamic_cast<AudioSourceNode*>(audioSource);
    const int32_t latency =
        source != nullptr
            ? std::max(0, source->getRecordingCompensationDelay(uint32_t(std::max(0, context.totalProcessingDelay)), 0))
            : 0;
    // The index starts negative, so the first file uses writer 0 and later ones alternate. The
    // other writer may still be busy with its tail.
    currentWriter = currentWriter == 0 ? 1 : 0;
    TrackRecorderSampleBackgroundWriter& writer = writers[currentWriter];
    // The tail equals the latency: sound that belongs to the end of the take reaches the input
    // that many frames later.
    writer.tailFrames = latency;
    writer.missingProvider.store(fileNameProviderNode == nullptr);
    engine::SampleDescription description;
    description.bitDepth = engine::SampleDescription::int24;
    description.channelCount = uint32_t(std::max(0, channels));
    description.sampleRate = uint32_t(std::max(0, sampleRate));
    // The file's start is reported before the writer may meet the file: its
    // reports (an open that fails at once) then come after the start.
    Args* a = arguments();
    a->addInt(fileId);
    a->addSenderPointer(fileNameProviderNode);
    a->addInt(number);
    a->addInt(sampleRate);
    a->addInt(channels);
    report(TrackRecorder::audioFileStarted, a);
    writer.startWriting(fileId, fileNameProviderNode != nullptr ? fileNameProviderNode->baseName : base::core::String(),
                        number, &TrackRecorderAudioFileBeingWrittenPathProvider::instance(), description, false, 0,
                        latency);
    // Ties beat 0 to second 0; addWarpMarkers leaves this point out.
    writer.addWarpMarker(0, 0);
    audioFileOpen = true;
    // Both counters describe the open file only. Clips that join it later take their start within
    // the file from them.
    audioFileLength = 0;
    fileFramesOffered = 0;
}

void TrackRecorderNode::closeWriter(TrackRecorderSampleBackgroundWriter& writer)
{
    // The end in beats is stored first so that it is in place when the writer is told to stop.
    writer.endBeats.store(double(audioFileLength) / BEAT);
    writer.stopWriting();
}

void TrackRecorderNode::closeAudioFile()
{
    // A writer with a tail is left running, and writeAudio stops it once audioFileOpen is false.
    // The model hears of the stop at once in both cases.
    if (currentWriter >= 0 && writers[currentWriter].tailFrames <= 0) {
        closeWriter(writers[currentWriter]);
    }
    report(TrackRecorder::audioFileStopped, arguments());
    audioFileOpen = false;
}

// ---- arrangement clips ----

void TrackRecorderNode::startArrangementClip(const engine::Context& context, engine::BeatTime at)
{
    // An audio source takes precedence over a note source; sourceChanged leaves at most one of
    // them set.
    if (audioSource != nullptr) {
        startArrangementAudioClip(context, at);
    } else if (noteSource != nullptr) {
        arrangementClipState = recordingInstrument;
        Args* a = arguments();
        a->addBeatTime(at);
        a->addBool(false);
        report(TrackRecorder::instrumentClipStarted, a);
    }
    arrangementClipStart = arrangementClipEnd = at;
    postRecordingState(true);
}

// Gives the file to record into and, through beats and seconds, the place in it where the new clip
// begins. If a slot opened the file four beats ago, an arrangement clip that joins now begins at
// beat 4 of that file; a new file begins at 0.
int32_t TrackRecorderNode::shareOrOpenAudioFile(const engine::Context& context, engine::BeatTime& beats,
                                                double& seconds)
{
    if (audioFileOpen) {
        beats = audioFileLength;
        seconds = fileSeconds(context);
        return writers[currentWriter].getFileId();
    }
    auto* source = dynamic_cast<AudioSourceNode*>(audioSource);
    const engine::AudioBuffer* buffer = source != nullptr ? source->getAudioBuffer() : nullptr;
    const int32_t fileId = takeAudioFileId();
    // An input without channels ("unsupported") fails its file on the
    // writer thread; the engine runs on.
    openAudioFile(context, fileId, int32_t(context.sampleRate), buffer != nullptr ? int32_t(buffer->channels) : 0);
    beats = 0;
    seconds = 0;
    return fileId;
}

void TrackRecorderNode::startArrangementAudioClip(const engine::Context& context, engine::BeatTime at)
{
    // The counter is shared with the slot recordings, so the id alone tells the model which audio
    // clip a later stop means.
    const int32_t noteId = nextNoteId++;
    engine::BeatTime beats = 0;
    double seconds = 0;
    // Comes before the clip's message is built, because opening a file reports audioFileStarted
    // and the model must know the file before a clip refers to it.
    const int32_t fileId = shareOrOpenAudioFile(context, beats, seconds);
    Args* a = arguments();
    a->addInt(noteId);
    a->addBeatTime(at);
    a->addInt(fileId);
    a->addBeatTime(beats);
    a->addDouble(seconds);
    report(TrackRecorder::audioClipStarted, a);
    arrangementAudioNoteId = noteId;
    arrangementClipState = recordingAudio;
    arrangementClipStart = arrangementClipEnd = at;
}

// Ends one audio pass. At a loop jump finalPass is false: the file stays open and the next pass
// goes on in it at the length reached.
void TrackRecorderNode::stopArrangementAudioPass(const engine::Context& context, engine::BeatTime at, bool finalPass)
{
    if (finalPass) {
        // The take ends on the grid point its end lies on.
        audioFileLength += reasonCorrection;
    }
    Args* a = arguments();
    a->addInt(arrangementAudioNoteId);
    a->addBeatTime(at);
    a->addBeatTime(audioFileLength);
    a->addDouble(fileSeconds(context));
    a->addBool(finalPass);
    report(TrackRecorder::audioClipStopped, a);
    arrangementClipState = notRecording;
    // The file is shared, so a slot that still records audio keeps it open.
    if (finalPass && slotState != recordingAudio) {
        closeAudioFile();
    }
}

void TrackRecorderNode::stopArrangementClip(const engine::Context& context, engine::BeatTime at)
{
    if (arrangementClipState == recordingInstrument) {
        // The note offs must reach the model before the clip's stop.
        releaseHeldNotes(0);
        Args* a = arguments();
        a->addBeatTime(at);
        a->addBool(false);
        report(TrackRecorder::instrumentClipStopped, a);
    } else if (arrangementClipState == recordingAudio) {
        stopArrangementAudioPass(context, at, true);
    }
    arrangementClipState = notRecording;
    arrangementClipStart = arrangementClipEnd = 0;
    // From here on the arrangement is untouched by this take, and endBlock begins clearing at this
    // position.
    arrangementHandledUpTo = at;
    postRecordingState(false);
}

// ---- launcher ----

void TrackRecorderNode::startLaunchedClipOnArrangement(engine::BeatTime at, engine::BeatTime fadeIn)
{
    Args* a = arguments();
    a->addBeatTime(at);
    a->addBeatTime(fadeIn);
    a->addSenderPointer(asNode(launcherClip));
    // Position within the clip's content: recording from beat 8 a clip whose start lies at beat 6
    // gives 2.
    a->addBeatTime(at - launcherClipStart);
    a->addInt(launcherSeed);
    report(TrackRecorder::launchedClipOnArrangementStarted, a);
    launcherClipOnArrangement = true;
    // Playing the clip can bring automation with it, so the track's automation write must be open
    // even when the user is not writing any.
    if (!trackAutomationWriting) {
        reportTime(TrackRecorder::trackAutomationWriteStarted, at);
        trackAutomationWriting = true;
    }
}

void TrackRecorderNode::stopLaunchedClipOnArrangement(engine::BeatTime at, engine::BeatTime fadeOut)
{
    Args* a = arguments();
    a->addBeatTime(at);
    a->addBeatTime(fadeOut);
    report(TrackRecorder::launchedClipOnArrangementStopped, a);
    // The track automation write stays open for now; process ends it on a later block if arranger
    // writing is off and no launched clip has started again.
    launcherClipOnArrangement = false;
    arrangementHandledUpTo = at;
}

void TrackRecorderNode::startSlotRecording(const engine::Context& context, engine::BeatTime at, void* slot)
{
    if (audioSource != nullptr) {
        slotState = recordingAudio;
        const int32_t noteId = nextNoteId++;
        engine::BeatTime beats = 0;
        double seconds = 0;
        // As with arrangement clips, a file already in use is shared, and its start is reported
        // before the slot's.
        const int32_t fileId = shareOrOpenAudioFile(context, beats, seconds);
        Args* a = arguments();
        a->addInt(noteId);
        a->addBeatTime(at);
        a->addSenderPointer(asSlotNode(slot));
        a->addInt(fileId);
        a->addBeatTime(beats);
        a->addDouble(seconds);
        report(TrackRecorder::audioSlotStarted, a);
        slotAudioNoteId = noteId;
    } else if (noteSource != nullptr) {
        slotState = recordingInstrument;
        Args* a = arguments();
        a->addBeatTime(at);
        a->addSenderPointer(asSlotNode(slot));
        report(TrackRecorder::instrumentSlotStarted, a);
    }
    postRecordingState(true);
    // The slot counts its own beats from zero; it is not affected by where the song stands or by
    // loop jumps.
    slotPosition = 0;
}

void TrackRecorderNode::stopSlotRecording(const engine::Context& context)
{
    if (slotState == recordingInstrument) {
        // Held notes are closed before the slot's stop, whose message may make the model release
        // its buffer.
        releaseHeldNotes(1);
        reportTime(TrackRecorder::instrumentSlotStopped, slotPosition);
    } else if (slotState == recordingAudio) {
        Args* a = arguments();
        a->addInt(slotAudioNoteId);
        a->addBeatTime(slotPosition);
        a->addBeatTime(audioFileLength);
        a->addDouble(fileSeconds(context));
        report(TrackRecorder::audioSlotStopped, a);
        // An arrangement clip that still records into the shared file keeps it open.
        if (arrangementClipState != recordingAudio) {
            closeAudioFile();
        }
    }
    postRecordingState(false);
    slotState = notRecording;
}

void TrackRecorderNode::stopOverdub(engine::BeatTime launcherTime)
{
    // Slot and overdub share the launcher list. If a slot is recording, the held notes are its own
    // and must go on.
    if (slotState == notRecording) {
        releaseHeldNotes(1);
    }
    reportTime(TrackRecorder::overdubStopped, launcherTime);
    overdubState = NOT_OVERDUBBING;
}

void TrackRecorderNode::stopLauncherAutomationWrite(engine::BeatTime launcherTime)
{
    reportTime(TrackRecorder::launcherAutomationWriteStopped, launcherTime);
    launcherClipAutomationWriting = false;
}

// ---- the block ----

void TrackRecorderNode::handleReason(const engine::Context& context, Reason reason, int32_t endOffset,
                                     const engine::ClipEvent* event)
{
    // The position at a frame can miss the grid by a fraction. A beat event that rounds to this
    // frame supplies the exact position, so clips begin and end on the grid.
    const engine::BeatTime atOffset = context.getBeatTimeAt(endOffset);
    engine::BeatTime e = atOffset;
    for (int32_t i = 0; i < context.beatEventCount; ++i) {
        if (int32_t((context.beatEvents[i].sampleTime + 0xFFFFFFFFull) >> 32) == endOffset) {
            e = context.beatEvents[i].position;
        }
    }
    reasonOffset = endOffset;
    // Kept for the end of an audio take, whose length has to grow by the same amount.
    reasonCorrection = e - atOffset;
    switch (reason) {
    case Reason::recordOn:
        reportTime(TrackRecorder::recordingStarted, e);
        recording = true;
        // A clip that was already playing when recording starts is copied to the arrangement from
        // here, without a fade.
        if (launcherClip != nullptr) {
            startLaunchedClipOnArrangement(e, 0);
        }
        if (arrangementMayRecord() && armed && arrangementClipState == notRecording) {
            startArrangementClip(context, e);
        }
        arrangementHandledUpTo = e;
        break;
    case Reason::recordOff:
        // Clips end before recordingStopped is sent, because the model may drop its buffer on that
        // message.
        if (arrangementClipState != notRecording) {
            stopArrangementClip(context, e);
        }
        if (recording) {
            if (launcherClip != nullptr) {
                stopLaunchedClipOnArrangement(e, 0);
            }
            reportTime(TrackRecorder::recordingStopped, e);
            recording = false;
        }
        break;
    case Reason::loopJump: {
        const engine::BeatTime from = context.jumpFrom;
        // Moving the clip start back by the loop's length keeps launcher time continuous. With a
        // jump from 16 to 0 and a clip started at 12, the new start is -4, and both sides of the
        // jump give clip time 4.
        const engine::BeatTime diff = context.jumpFrom - context.jumpTo;
        if (arrangementClipState == notRecording) {
            if (launcherClip != nullptr && recording) {
                // The stop belongs to the loop's end and the start to its beginning. The shift has
                // to lie between them, since the start reports the content position from
                // launcherClipStart.
                stopLaunchedClipOnArrangement(from, 0);
                launcherClipStart -= diff;
                startLaunchedClipOnArrangement(e, 0);
            } else {
                launcherClipStart -= diff;
            }
        } else {
            // The clip is extended to the loop's end before its pass is closed.
            arrangementClipEnd = std::max(arrangementClipEnd, from);
            reportTime(TrackRecorder::extendClip, arrangementClipEnd);
            if (arrangementClipState == recordingInstrument) {
                // The messages are sent directly, with the flag set to true, in place of
                // stopArrangementClip. Held notes are not released and the recording state stays
                // on across the jump.
                Args* stop = arguments();
                stop->addBeatTime(from);
                stop->addBool(true);
                report(TrackRecorder::instrumentClipStopped, stop);
                arrangementClipStart = arrangementClipEnd = e;
                launcherClipStart -= diff;
                Args* start = arguments();
                start->addBeatTime(e);
                start->addBool(true);
                report(TrackRecorder::instrumentClipStarted, start);
            } else {
                // Not the final pass, so no grid correction is made and the file is not closed;
                // the clip started below joins it.
                stopArrangementAudioPass(context, from, false);
                launcherClipStart -= diff;
                startArrangementAudioClip(context, e);
            }
        }
        arrangementHandledUpTo = e;
        break;
    }
    case Reason::relocate:
        if (arrangementClipState != notRecording) {
            arrangementClipEnd = std::max(arrangementClipEnd, context.jumpFrom);
            reportTime(TrackRecorder::extendClip, arrangementClipEnd);
            stopArrangementClip(context, context.jumpFrom);
            // stopArrangementClip has just set this to the position before the jump. It is moved
            // to the new one so that the stretch jumped over is not cleared.
            arrangementHandledUpTo = e;
        }
        break;
    case Reason::launcherEvent:
        handleLauncherEvent(context, *event, e);
        // Advanced only after the event has been handled; the loop in process then finds the next
        // one.
        ++launcherIndex;
        break;
    case Reason::clipPlaybackEvent:
        if (event->kind == engine::ClipEvent::contentTimeSignatureChanges && launcherClipAutomationWriting &&
            launcherClip != nullptr) {
            reportTime(TrackRecorder::launcherAutomationRestarts, segmentLauncherTime);
        }
        ++clipPlaybackIndex;
        break;
    case Reason::armChanged:
        armed = armRequest;
        // The loop in process cuts at frame 0 as long as this flag is set, so it has to be cleared
        // here for the block to go on.
        armChanged = false;
        if (arrangementMayRecord() && armRequest) {
            if (arrangementClipState == notRecording) {
                startArrangementClip(context, e);
            }
        } else if (arrangementClipState != notRecording) {
            stopArrangementClip(context, e);
        }
        // Arming affects a slot in one direction only: disarming stops its recording, arming does
        // not start one.
        if (!armed && slotState != notRecording) {
            stopSlotRecording(context);
        }
        break;
    case Reason::sourceChanged:
        // The track re-wires its inputs on settings that leave the source as
        // it is; a recording goes on through that.
        if (pendingSource != nullptr && (pendingSource == audioSource || pendingSource == noteSource)) {
            pendingSource = nullptr;
            sourceChanged = false;
            break;
        }
        if (arrangementClipState != notRecording) {
            stopArrangementClip(context, e);
        }
        if (slotState != notRecording) {
            stopSlotRecording(context);
        }
        // The casts sort the new source by kind, so at most one of the two is set; a null or
        // unknown source clears both.
        audioSource = dynamic_cast<AudioSourceNode*>(pendingSource) != nullptr ? pendingSource : nullptr;
        noteSource = dynamic_cast<NoteSourceNode*>(pendingSource) != nullptr ? pendingSource : nullptr;
        pendingSource = nullptr;
        sourceChanged = false;
        // An armed track goes on with a new clip from the new source, after the old clip has been
        // closed above.
        if ((audioSource != nullptr || noteSource != nullptr) && arrangementMayRecord() && armed) {
            startArrangementClip(context, e);
        }
        break;
    case Reason::endOfBlock:
        break;
    }
}

void TrackRecorderNode::handleLauncherEvent(const engine::Context& context, const engine::ClipEvent& event,
                                            engine::BeatTime e)
{
    const engine::BeatTime launcherTime = segmentLauncherTime;
    switch (event.kind) {
    case engine::ClipEvent::startClip:
        launcherClip = static_cast<ClipEventNode*>(event.node);
        launcherSeed = event.seed;
        // An event at beat 8 that enters the content at 1.5 gives 6.5, so that song position minus
        // start is the position in the clip.
        launcherClipStart = e - event.contentPosition;
        // The launched clip takes over the track's place in the arrangement, so a clip being
        // recorded there ends first.
        if (arrangementClipState != notRecording) {
            stopArrangementClip(context, e);
        }
        if (recording) {
            startLaunchedClipOnArrangement(e + event.fade + event.offset, event.fade);
        }
        break;
    case engine::ClipEvent::stopClip:
        arrangementHandledUpTo = e;
        // The automation write and the overdub both belong to the clip and are closed before
        // launcherClip is cleared.
        if (launcherClipAutomationWriting) {
            stopLauncherAutomationWrite(launcherTime);
        }
        if (overdubState == OVERDUBBING) {
            stopOverdub(launcherTime);
        }
        if (recording) {
            stopLaunchedClipOnArrangement(e + event.fade + event.offset, event.fade);
            // With the launched clip gone, an armed track returns to recording its input into the
            // arrangement.
            if (arrangementMayRecord() && armed && arrangementClipState == notRecording) {
                startArrangementClip(context, e);
            }
        }
        launcherClip = nullptr;
        break;
    case engine::ClipEvent::startArrangement:
        arrangementActive = true;
        // Position reports must not start a second clip, so a take that is already running is left
        // alone.
        if (recording && armed && arrangementClipState == notRecording) {
            startArrangementClip(context, e);
        }
        break;
    case engine::ClipEvent::stopArrangement:
        arrangementActive = false;
        arrangementHandledUpTo = e;
        break;
    case engine::ClipEvent::startSlotRecording:
        startSlotRecording(context, e, event.node);
        break;
    case engine::ClipEvent::stopSlotRecording:
        if (slotState != notRecording) {
            stopSlotRecording(context);
        }
        break;
    case engine::ClipEvent::contentChanged:
        // A clip copied to the arrangement is split here, so that each part refers to one state of
        // the content.
        if (recording) {
            stopLaunchedClipOnArrangement(e, 0);
            // A seed of 0 leaves the earlier one in force.
            if (event.seed != 0) {
                launcherSeed = event.seed;
            }
            startLaunchedClipOnArrangement(e, 0);
        }
        break;
    default:
        break;
    }
}

void TrackRecorderNode::process(const engine::Context* c)
{
    const engine::Context& context = *c;
    const int32_t length = int32_t(context.chunkLength);
    const engine::BeatTime blockStart = context.blockBeatTime;

    // Done before anything can be posted, so that the recording state of the last block also holds
    // at the start of this one.
    recordingOutport.carryOverLastEvent();
    if (context.writingArrangerAutomation && !trackAutomationWriting) {
        reportTime(TrackRecorder::trackAutomationWriteStarted, blockStart);
        // The end below waits while a launched clip is being copied, because that copy needs the
        // same write.
        trackAutomationWriting = true;
    } else if (!context.writingArrangerAutomation && trackAutomationWriting && !launcherClipOnArrangement) {
        reportTime(TrackRecorder::trackAutomationWriteEnded, blockStart);
        trackAutomationWriting = false;
    }
    // The whole block's notes enter the ring before the loop, which then takes them out segment by
    // segment.
    copyInputNotes();

    auto eventsOf = [](const engine::Outport* outport) {
        return outport != nullptr ? static_cast<const engine::EventBufferBase*>(outport->resolveBuffer()) : nullptr;
    };
    const engine::EventBufferBase* launcher = eventsOf(launcherEvents);
    const engine::EventBufferBase* playback = eventsOf(clipPlayback);
    launcherIndex = 0;
    clipPlaybackIndex = 0;
    bool recordOnHandled = false;
    bool recordOffHandled = false;
    bool jumpHandled = false;
    int32_t segmentStart = 0;
    for (;;) {
        // Looks for the next cut, beginning with the block's end. The tests below also accept an
        // equal frame, so at the same frame a later test wins: a clip playback event comes before
        // a launcher event, that before a jump, and a jump before record on or off.
        int32_t end = length;
        Reason reason = Reason::endOfBlock;
        if (armChanged || sourceChanged) {
            end = 0;
            reason = sourceChanged ? Reason::sourceChanged : Reason::armChanged;
        }
        if (context.recordingStoppedAt >= 0 && !recordOffHandled && context.recordingStoppedAt <= end) {
            end = context.recordingStoppedAt;
            reason = Reason::recordOff;
        }
        int32_t on = context.recordingStartedAt;
        // The engine is recording but this node has not begun, with no start frame given; it joins
        // at the start of the block.
        if (on < 0 && context.recording && !recording) {
            on = 0;
        }
        // When stop and start share a frame and a recording is running, the stop is handled first
        // and the start on the next turn of the loop.
        if (on >= 0 && !recordOnHandled && on <= end && !(reason == Reason::recordOff && end == on && recording)) {
            end = on;
            reason = Reason::recordOn;
        }
        // The jump is not cleared in the context, so jumpHandled keeps it from being found again.
        if (context.advancing && context.jumped && !jumpHandled && context.jumpIndex >= 0 &&
            context.jumpIndex <= end) {
            end = context.jumpIndex;
            reason = context.looped ? Reason::loopJump : Reason::relocate;
        }
        const engine::ClipEvent* event = nullptr;
        while (launcher != nullptr && launcherIndex < launcher->count) {
            const auto& candidate = launcher->event<engine::ClipEvent>(launcherIndex);
            const int32_t at = std::max(0, frameOf(candidate.time));
            if (at > end) {
                break;
            }
            // These kinds need no work here and must not cut the segment, so they are passed over.
            if (candidate.kind == engine::ClipEvent::backToArrangement ||
                candidate.kind == engine::ClipEvent::relocateWhileStopped) {
                ++launcherIndex;
                continue;
            }
            end = at;
            reason = Reason::launcherEvent;
            event = &candidate;
            break;
        }
        if (playback != nullptr && clipPlaybackIndex < playback->count) {
            const auto& candidate = playback->event<engine::ClipEvent>(clipPlaybackIndex);
            const int32_t at = std::max(0, frameOf(candidate.time));
            if (at <= end) {
                end = at;
                reason = Reason::clipPlaybackEvent;
                event = &candidate;
            }
        }

        // The segment's work; every value change belongs to the first.
        segmentLauncherTime = context.getBeatTimeAt(segmentStart) - launcherClipStart;
        // Several cuts at frame 0 lead here more than once, but the first capture empties the
        // list. While the transport stands still, nothing is captured.
        if (segmentStart == 0 && context.advancing) {
            captureAutomation(context);
        }
        const bool overdubbing = overdubActive(context);
        if (end > segmentStart) {
            if (context.advancing) {
                // The length is taken from the continuous position, so a loop jump inside the
                // block does not make it negative.
                const engine::BeatTime g = linearAt(context, end) - linearAt(context, segmentStart);
                // The last case records no notes by itself; the capture then only drains the ring
                // while arranger automation is written.
                const bool capturing = arrangementClipState == recordingInstrument ||
                                       slotState == recordingInstrument || overdubbing ||
                                       (noteSource != nullptr && context.writingArrangerAutomation);
                if (capturing) {
                    captureNotes(context, segmentStart, end, overdubbing);
                    for (int32_t mode = 0; mode < 2; ++mode) {
                        for (HeldNote& note : heldNotes[mode]) {
                            // Follows captureNotes, so notes that began in this segment are
                            // included, and their negative start value leaves only the part that
                            // was held.
                            note.length += g;
                            Args* a = arguments();
                            a->addInt(mode);
                            a->addInt(note.noteId);
                            a->addBeatTime(note.length);
                            report(TrackRecorder::noteLength, a);
                        }
                    }
                }
                // The markers need the file's length and frame count from before this segment; the
                // length grows below and the count in writeAudio.
                if (audioFileOpen) {
                    addWarpMarkers(context, segmentStart, end);
                }
                if (slotState != notRecording) {
                    slotPosition += g;
                }
                if (audioFileOpen) {
                    audioFileLength += g;
                }
            }
            // Also runs while the transport stands still, so that the tail of a closed file can be
            // completed after a stop.
            writeAudio(context, segmentStart, end);
        }
        // Clears an overdub whose conditions ended, after the segment's notes have been taken.
        if (overdubState == OVERDUBBING && !overdubbing) {
            stopOverdub(segmentLauncherTime);
        }
        if (launcherClipAutomationWriting && !context.writingClipLauncherAutomation) {
            stopLauncherAutomationWrite(segmentLauncherTime);
        }
        switch (reason) {
        case Reason::recordOn:
            recordOnHandled = true;
            break;
        case Reason::recordOff:
            recordOffHandled = true;
            break;
        case Reason::loopJump:
        case Reason::relocate:
            jumpHandled = true;
            break;
        default:
            break;
        }
        // The handled flags are set before this call and the event indexes advance inside it, so
        // segments of no length cannot repeat the same reason forever.
        handleReason(context, reason, end, event);
        segmentStart = end;
        if (reason == Reason::endOfBlock) {
            break;
        }
    }
    endBlock(context);
}

void TrackRecorderNode::endBlock(const engine::Context& context)
{
    const int32_t length = int32_t(context.chunkLength);
    const engine::BeatTime blockStart = context.blockBeatTime;
    const bool loopJump = context.jumped && context.looped;
    // Sent on each block while writing, so the model can carry held values up to the current
    // position even when nothing changes.
    if (trackAutomationWriting) {
        Args* a = arguments();
        a->addBeatTime(blockStart);
        report(TrackRecorder::trackAutomationHeld, a);
    }
    // In a block with a loop jump the block start still belongs to the previous pass, and
    // handleReason has already reported the extension.
    if (context.uiUpdateDue && !loopJump) {
        if (arrangementClipState == notRecording) {
            if (recording && launcherClip != nullptr) {
                if (blockStart > 0) {
                    reportTime(TrackRecorder::launchedClipEnd, blockStart);
                }
            } else if (recording && slotState == notRecording && !arrangementActive &&
                       arrangementHandledUpTo < blockStart) {
                // Recording runs with neither a clip nor the arrangement active, so the passed
                // range is emptied. It is cleared piece by piece: after 4 to 6, the next piece
                // begins at 6.
                Args* a = arguments();
                a->addBeatTime(arrangementHandledUpTo);
                a->addBeatTime(blockStart);
                report(TrackRecorder::clearRange, a);
                arrangementHandledUpTo = blockStart;
            }
        } else {
            const engine::BeatTime heard =
                context.positionHistory.count > 0
                    ? context.positionHistory.at(std::max(0, context.totalProcessingDelay) + length - 1)
                    : blockStart;
            // The end follows what was heard at the block's last frame but does not pass the
            // block's start, and it does not move back within a clip.
            arrangementClipEnd = std::max(arrangementClipEnd, std::min(heard, blockStart));
            reportTime(TrackRecorder::extendClip, arrangementClipEnd);
        }
    }
    if (context.uiUpdateDue) {
        // Slot and launcher progress is reported in blocks with a loop jump too, since
        // slotPosition runs on and launcherClipStart was shifted with the jump.
        if (slotState != notRecording) {
            reportTime(TrackRecorder::launcherClipDuration, slotPosition);
        }
        if (launcherClipAutomationWriting) {
            reportTime(TrackRecorder::launcherAutomationHeld, blockStart - launcherClipStart);
        }
    }
    // Sent at the end, after the points of this block, which still lie on the positions before the
    // jump.
    if (loopJump && trackAutomationWriting) {
        Args* a = arguments();
        a->addBeatTime(context.jumpTo);
        report(TrackRecorder::trackAutomationRestarts, a);
    }
    // Events of the next blocks wait; those older than a tenth of a second go.
    for (uint32_t i = 0; i < ringCount; ++i) {
        // Times are counted from the start of a block, so they move back by one block: an event at
        // frame 600 becomes 88 after a block of 512.
        noteRing[(ringRead + i) % NOTE_RING_SIZE].time -= length << 8;
    }
    // With 512 frames at 48000 per second the limit is -4288. The loop stops at the first event
    // that is young enough, which relies on the ring being in time order.
    const int32_t oldest = length - int32_t(context.sampleRate) / 10;
    while (ringCount > 0 && frameOf(noteRing[ringRead].time) < oldest) {
        ringRead = (ringRead + 1) % NOTE_RING_SIZE;
        --ringCount;
    }
    // Drops changes that were not captured because the transport stood still; they must not appear
    // in a later block.
    valueChanges.clear();
}

} // namespace tmo::core
