/*
 * Records a track's notes, audio, automation and arrangement clips block by block. process cuts
 * each block into segments at record starts and stops, jumps, launcher events, and arm or source
 * changes; it first captures a segment's material and then lets handleReason change the state at
 * its end. Results go to the model as messages through report, while audio goes to two background
 * writers used in turn. Waiting notes, held notes, the open file and the clip state carry over
 * from block to block.
 */
#include "tmo/core/TrackRecorderNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/core/AudioFileIds.h"
#include "tmo/core/AudioSourceNode.h"
#include "tmo/core/EngineRecordedFileNameProvider.h"
#include "tmo/core/EngineRecordedFileNameProviderNode.h"
#include "tmo/core/NodeManager.h"
#include "tmo/core/NoteSourceNode.h"
#include "tmo/core/TimeSignatureValueAtom.h"
#include "tmo/core/TrackRecorder.h"
#include "tmo/core/ValueAtom.h"
#include "tmo/core/ValueAtomNode.h"
#include "tmo/core/component/TamsoEngine.h"

namespace tmo::core {

namespace {

// One beat in fixed-point beat time with 32 fraction bits: 1.5 beats are 6442450944. The sample
// times of beat events use the same scale, counted in samples.
constexpr double BEAT = 4294967296.0;

using Args = engine::ArgumentsToObject;

// Every list made here is passed to report, which takes over its ownership.
Args* arguments() { return new Args(); }

// Note times have 8 fraction bits: 2560 is frame 10. Events from earlier blocks have negative
// times and so give negative frames.
int32_t frameOf(engine::time_fx1616 time) noexcept { return time >> 8; }

// The position that does not jump at loops or relocations: beat lengths
// inside the block are measured on it.
engine::BeatTime linearAt(const engine::Context& context, int32_t offset) noexcept
{
    return context.unwrappedPositions != nullptr ? context.unwrappedPositions[offset] : context.getBeatTimeAt(offset);
}

// A one-frame silent buffer stands for a missing input (compressed: the
// frame stands for every frame).
const engine::AudioBuffer& silence()
{
    // Created at first use, shared by all recorders and never destroyed.
    static engine::AudioBuffer* buffer = engine::AudioBuffer::create(1, 2);
    return *buffer;
}

} // namespace

TrackRecorderNode::TrackRecorderNode(EngineObject* recorder) : ComponentNode(recorder)
{
    valueChanges.reserve(VALUE_CHANGE_CAPACITY);
    // recordNoteEvent stops at this capacity, so adding a held note does not reallocate the list.
    heldNotes[0].reserve(HELD_NOTE_CAPACITY);
    heldNotes[1].reserve(HELD_NOTE_CAPACITY);
    for (engine::NoteEvent& event : noteRing) {
        event = engine::NoteEvent{};
        event.type = 9;
    }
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
        // openAudioFile sets the index to 0 or 1, so a negative one means that no file was ever
        // opened and nothing can be queued.
        SampleBackgroundWriter::waitForPendingTasks();
    }
}

void TrackRecorderNode::build()
{
    ComponentNode::build();
    auto* recorder = dynamic_cast<TrackRecorder*>(getEngineObject());
    EngineRecordedFileNameProvider* provider = recorder != nullptr ? recorder->getRecordedFileNameProvider() : nullptr;
    // Without a provider node, files are opened with an empty base name and number 0, and the
    // writer is told that the provider is missing.
    fileNameProviderNode =
        provider != nullptr ? provider->createNode<EngineRecordedFileNameProviderNode>() : nullptr;
    updateProcessFunc();
}

// A new provider node counts from the next file on, since openAudioFile is what reads it. Both ids
// go to the base class when they come without arguments.
void TrackRecorderNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == TrackRecorder::FILE_NAME_PROVIDER_MESSAGE && arguments != nullptr && arguments->count > 0) {
        fileNameProviderNode = dynamic_cast<EngineRecordedFileNameProviderNode*>(
            static_cast<EngineObjectNode*>(arguments->getPointer(0)));
    } else if (messageId == TrackRecorder::SIMULATE_ERROR_MESSAGE && arguments != nullptr && arguments->count > 0) {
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

// Takes over the arguments in every case: they are deleted here when there is no model or the
// model was called directly. The manager applying on this thread comes before the engine's.
void TrackRecorderNode::report(uint32_t messageId, engine::ArgumentsToObject* a)
{
    EngineObject* model = getEngineObject();
    if (model == nullptr) {
        delete a;
        return;
    }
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
    // Not deleted on this path, since the arguments travel with the message; they must not be
    // touched afterwards.
    manager->sendMessageToComponent(model, messageId, a);
}

// ---- notes ----

void TrackRecorderNode::pushNoteEvent(const engine::NoteEvent& event) noexcept
{
    if (ringCount == NOTE_RING_SIZE) {
        // The oldest unread event gives way; the read index is never passed.
        ringRead = (ringRead + 1) % NOTE_RING_SIZE;
        --ringCount;
    }
    // The write slot follows from the read index and the count. In a ring of 8, read index 6 with
    // 3 events waiting gives slot 1.
    noteRing[(ringRead + ringCount) % NOTE_RING_SIZE] = event;
    ++ringCount;
}

// Appends this block's notes behind those still waiting from earlier blocks; captureNotes takes
// them out again, segment by segment.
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

// Turns one event into a message and keeps the list of held notes for the mode. time is the
// position within the clip, and since is the distance in beats from the start of the segment to
// the event.
void TrackRecorderNode::recordNoteEvent(int32_t mode, engine::BeatTime time, engine::BeatTime since,
                                        const engine::NoteEvent& event)
{
    std::vector<HeldNote>& held = heldNotes[mode];
    // Channel and key identify a held note: channel 2 with key 60 gives 572.
    const int32_t noteId = (event.channel << 8) | event.key;
    auto find = [&]() {
        return std::find_if(held.begin(), held.end(), [noteId](const HeldNote& n) { return n.noteId == noteId; });
    };
    switch (event.type) {
    case engine::NoteEvent::noteOn: {
        // A note beyond the capacity is dropped as a whole: its later note off and expressions
        // find no entry and are ignored too.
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
        // Starts at minus the offset because process adds the whole segment afterwards. A note
        // 0.25 beats into a segment of 1 beat goes from -0.25 to 0.75, and a note off 0.5 beats
        // into the next segment reports 1.25.
        held.push_back({-since, time, noteId});
        break;
    }
    case engine::NoteEvent::noteOff: {
        // The same channel and key can be held twice; the search finds the older entry, so the
        // first note off ends the older note.
        auto it = find();
        if (it == held.end()) {
            return;
        }
        Args* a = arguments();
        a->addInt(mode);
        a->addBeatTime(since + it->length);
        a->addInt(noteId);
        a->addFloat(event.velocity);
        report(TrackRecorder::noteOff, a);
        held.erase(it);
        break;
    }
    case engine::NoteEvent::pitchExpression:
    case engine::NoteEvent::gainExpression:
    case engine::NoteEvent::panExpression:
    case engine::NoteEvent::timbreExpression:
    case engine::NoteEvent::pressureExpression: {
        auto it = find();
        if (it == held.end()) {
            return;
        }
        Args* a = arguments();
        a->addInt(mode);
        a->addBeatTime(since + it->length);
        a->addInt(noteId);
        a->addFloat(event.velocity);
        // The expression event types and the message ids must run in the same order: a type two
        // above pitchExpression is sent as noteTranspose + 2.
        report(TrackRecorder::noteTranspose + uint32_t(event.type - engine::NoteEvent::pitchExpression), a);
        break;
    }
    case engine::NoteEvent::midiMessage:
        // For mode 0, captureNotes reports MIDI messages itself, with the song position instead of
        // the time within the clip.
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

// Takes the waiting events that lie before segmentEnd out of the ring and leaves later ones for
// the next segment or block. The events are removed even when no instrument clip is recording.
void TrackRecorderNode::captureNotes(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd)
{
    auto* source = dynamic_cast<NoteSourceNode*>(noteSource);
    const int32_t latency =
        source != nullptr ? source->getRecordingCompensationDelay(uint32_t(std::max(0, context.totalProcessingDelay)))
                          : 0;
    const engine::BeatTime segmentPosition = linearAt(context, segmentStart);
    while (ringCount > 0 && frameOf(noteRing[ringRead].time) < segmentEnd) {
        engine::NoteEvent event = noteRing[ringRead];
        ringRead = (ringRead + 1) % NOTE_RING_SIZE;
        --ringCount;
        // Notes that arrived before a recording started are recorded at its start.
        const int32_t offset = std::max(frameOf(event.time), segmentStart);
        const engine::BeatTime since = linearAt(context, offset) - segmentPosition;
        if (arrangementClipState == recordingInstrument) {
            // The history is indexed backwards from the block's last frame. In a block of 512
            // frames, offset 100 with a latency of 64 reads 475 frames back, so the note lands
            // where the song was when it was played.
            const int32_t back = int32_t(context.chunkLength) - 1 - offset + latency;
            const engine::BeatTime played =
                context.positionHistory.count > 0 ? context.positionHistory.at(back) : context.getBeatTimeAt(offset);
            // Latency can put a note before the start of the clip; it is then recorded at 0
            // instead of at a negative time.
            recordNoteEvent(0, std::max<engine::BeatTime>(0, played - arrangementClipStart), since, event);
            if (event.type == engine::NoteEvent::midiMessage) {
                Args* a = arguments();
                a->addBeatTime(played);
                a->addInt(event.noteId);
                report(TrackRecorder::trackMidiData, a);
            }
        }
    }
}

// Ends every held note at the length it has reached, so the model is not left with open notes. The
// velocity is a fixed 0.5, as no real release took place, and a real note off arriving later finds
// no entry and is ignored.
void TrackRecorderNode::releaseHeldNotes(int32_t mode)
{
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
    // Every change is written at the start of the block, whatever its place within it.
    const engine::BeatTime blockStart = context.blockBeatTime;
    for (const AtomValueChange& change : valueChanges) {
        auto* node = change.atom != nullptr ? dynamic_cast<ValueAtomNode*>(change.atom->getNode()) : nullptr;
        if (node == nullptr) {
            continue;
        }
        const bool timeSignature = dynamic_cast<TimeSignatureValueAtom*>(change.atom) != nullptr;
        const bool wasRecording = (node->valueFlags & ValueAtomNode::automationBeingWritten) != 0;
        if (change.kind == AtomValueChange::CHANGE || change.kind == AtomValueChange::CHANGE_WHILE_PLAYING) {
            bool recorded = false;
            if (!timeSignature && (context.writingArrangerAutomation ||
                                   (launcherClipOnArrangement &&
                                    change.kind == AtomValueChange::CHANGE_WHILE_PLAYING))) {
                // Only the first change of a run announces the automation and its previous value.
                // The flag set below keeps later changes from doing so until the run is finished.
                if (!wasRecording) {
                    Args* a = arguments();
                    a->addPointer(change.atom);
                    a->addDouble(change.previousValue);
                    report(TrackRecorder::trackAutomationStarted, a);
                }
                // A jump of more than 0.5 first gets a point with the old value at the same time,
                // so it is a step and not a ramp: 0 to 1 sends 0 and then 1, while 0.2 to 0.5
                // sends only 0.5.
                if (std::fabs(change.value - change.previousValue) > 0.5) {
                    Args* a = arguments();
                    a->addPointer(change.atom);
                    a->addBeatTime(blockStart);
                    a->addDouble(change.previousValue);
                    report(TrackRecorder::trackAutomationPoint, a);
                }
                Args* a = arguments();
                a->addPointer(change.atom);
                a->addBeatTime(blockStart);
                a->addDouble(change.value);
                report(TrackRecorder::trackAutomationPoint, a);
                recorded = true;
            }
            if (recorded) {
                node->valueFlags |= ValueAtomNode::automationBeingWritten;
                if ((node->valueFlags & ValueAtomNode::hasTrackAutomation) != 0 && launcherClipOnArrangement) {
                    node->setIsManualOverride(true);
                }
            } else if (change.kind == AtomValueChange::CHANGE_WHILE_PLAYING && !timeSignature) {
                // A change during playback that was not written becomes a manual override; a plain
                // CHANGE does not.
                node->setIsManualOverride(true);
            }
        } else if (change.kind == AtomValueChange::OVERRIDE_ENDED || change.kind == AtomValueChange::TOUCH_ENDED) {
            const bool touch = change.kind == AtomValueChange::TOUCH_ENDED;
            // Letting go of a control ends the run only in write mode 1. In other modes the flag
            // stays set and the next change continues the same run.
            if (touch && context.automationWriteMode != 1) {
                continue;
            }
            if ((context.writingClipLauncherAutomation && !timeSignature) || context.writingArrangerAutomation ||
                launcherClipOnArrangement) {
                Args* a = arguments();
                a->addPointer(change.atom);
                a->addBeatTime(blockStart);
                report(TrackRecorder::trackAutomationFinished, a);
                // With the flag cleared, the next recorded change starts a new run.
                node->valueFlags &= uint8_t(~ValueAtomNode::automationBeingWritten);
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
    // 72000 frames at 48000 Hz are 1.5 seconds; a sample rate of 0 gives 0 instead of a division
    // by zero.
    return context.sampleRate > 0 ? double(fileFramesOffered) / context.sampleRate : 0.0;
}

// Ties beats to seconds in the open file at each beat event within the segment. Both file counters
// are read as they stood at the segment's start, so this must run before the segment is added to
// them.
void TrackRecorderNode::addWarpMarkers(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd)
{
    const engine::BeatTime segmentPosition = linearAt(context, segmentStart);
    for (int32_t i = 0; i < context.beatEventCount; ++i) {
        const engine::BeatEvent& tick = context.beatEvents[i];
        // Rounds up to the next whole frame: sample time 10.25 gives 11, and 10.0 stays 10. As the
        // range excludes its end, an event on a cut belongs to the following segment only.
        const int32_t offset = int32_t((tick.sampleTime + 0xFFFFFFFFull) >> 32);
        if (offset < segmentStart || offset >= segmentEnd) {
            continue;
        }
        const engine::BeatTime atOffset = context.getBeatTimeAt(offset);
        // The last term takes back the rounding to a whole frame. With 2 beats in the file, a
        // frame 0.5 beats into the segment and an event 0.001 beats before that frame, the result
        // is 2.499.
        const engine::BeatTime beats =
            audioFileLength + (linearAt(context, offset) - segmentPosition) + (tick.position - atOffset);
        // The marker at the file's origin was already set by openAudioFile.
        if (beats <= 0) {
            continue;
        }
        // With 48000 frames offered, an event at sample 300 and a segment starting at 60, 48240
        // frames at 48000 Hz give 1.005 seconds.
        const double seconds =
            (double(fileFramesOffered) + double(tick.sampleTime) / BEAT - segmentStart) / context.sampleRate;
        writers[currentWriter].addWarpMarker(double(beats) / BEAT, seconds);
        Args* a = arguments();
        a->addBeatTime(beats);
        a->addDouble(seconds);
        report(TrackRecorder::warpMarker, a);
    }
}

// Feeds the segment to the open file and also to a closed one that is still owed its latency tail.
void TrackRecorderNode::writeAudio(const engine::Context& context, int32_t segmentStart, int32_t segmentEnd)
{
    auto* source = dynamic_cast<AudioSourceNode*>(audioSource);
    const engine::AudioBuffer* input = source != nullptr ? source->getAudioBuffer() : nullptr;
    // A missing input is written as silence, so the file keeps its length in step with the song.
    const engine::AudioBuffer& buffer = input != nullptr ? *input : silence();
    const uint32_t frames = uint32_t(segmentEnd - segmentStart);
    if (audioFileOpen) {
        writers[currentWriter].writeFrames(buffer, uint32_t(segmentStart), frames);
        fileFramesOffered += frames;
        // Offline rendering can outrun the disk, so it waits for the writers here; in real time
        // the audio thread must not block.
        if (!context.realtime) {
            SampleBackgroundWriter::waitForPendingTasks();
        }
    }
    // A closed file gets the frames that arrive late because of the input's latency. With a tail
    // of 100 and segments of 64 frames it receives 64, then 36, and is stopped.
    for (int32_t w = 0; w < 2; ++w) {
        TrackRecorderSampleBackgroundWriter& writer = writers[w];
        if ((audioFileOpen && w == currentWriter) || writer.tailFrames <= 0) {
            continue;
        }
        const uint32_t tail = std::min(uint32_t(writer.tailFrames), frames);
        writer.writeFrames(buffer, uint32_t(segmentStart), tail);
        writer.tailFrames -= int32_t(tail);
        if (writer.tailFrames == 0) {
            writer.endBeats.store(double(audioFileLength) / BEAT);
            writer.stopWriting();
        }
    }
}

// Starts a new file on the other writer and resets the file counters. The model learns the file id
// and number from audioFileStarted, so a clip that refers to the file must be reported after this.
void TrackRecorderNode::openAudioFile(const engine::Context& context, int32_t fileId, int32_t sampleRate,
                                      int32_t channels)
{
    const int32_t number = fileNameProviderNode != nullptr ? fileNameProviderNode->takeRecordingNumber() : 0;
    auto* source = dynamic_cast<AudioSourceNode*>(audioSource);
    const int32_t latency =
        source != nullptr
            ? std::max(0, source->getRecordingCompensationDelay(uint32_t(std::max(0, context.totalProcessingDelay)), 0))
            : 0;
    // The writers take turns, so the previous file can still receive its tail while this one
    // starts. From a negative index the first file goes to writer 0.
    currentWriter = currentWriter == 0 ? 1 : 0;
    TrackRecorderSampleBackgroundWriter& writer = writers[currentWriter];
    // Used only after the file is closed: as many frames as the input is late are then still
    // written.
    writer.tailFrames = latency;
    writer.missingProvider.store(fileNameProviderNode == nullptr);
    engine::SampleDescription description;
    description.bitDepth = engine::SampleDescription::int24;
    description.channelCount = uint32_t(std::max(0, channels));
    description.sampleRate = uint32_t(std::max(0, sampleRate));
    writer.startWriting(fileId, fileNameProviderNode != nullptr ? fileNameProviderNode->baseName : base::core::String(),
                        number, &TrackRecorderAudioFileBeingWrittenPathProvider::instance(), description, false, 0,
                        latency);
    writer.addWarpMarker(0, 0);
    Args* a = arguments();
    a->addInt(fileId);
    a->addSenderPointer(fileNameProviderNode);
    a->addInt(number);
    a->addInt(sampleRate);
    a->addInt(channels);
    report(TrackRecorder::audioFileStarted, a);
    audioFileOpen = true;
    // Both counters restart with each file; a clip that joins the open file later takes its
    // starting point from them.
    audioFileLength = 0;
    fileFramesOffered = 0;
}

void TrackRecorderNode::closeWriter(TrackRecorderSampleBackgroundWriter& writer)
{
    writer.endBeats.store(double(audioFileLength) / BEAT);
    writer.stopWriting();
}

// A writer with a tail still to come is left running, and writeAudio stops it when the tail is
// done. In either case audioFileOpen goes false, which makes writeAudio treat that writer as
// closed.
void TrackRecorderNode::closeAudioFile()
{
    if (currentWriter >= 0 && writers[currentWriter].tailFrames <= 0) {
        closeWriter(writers[currentWriter]);
    }
    report(TrackRecorder::audioFileStopped, arguments());
    audioFileOpen = false;
}

// ---- arrangement clips ----

void TrackRecorderNode::startArrangementClip(const engine::Context& context, engine::BeatTime at)
{
    // An audio source goes before a note source. With neither, no clip starts, but the clip range
    // is still set to this position.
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
}

// Starts a clip that refers to a place in an audio file, given in beats and seconds, and opens a
// file only when none is open.
void TrackRecorderNode::startArrangementAudioClip(const engine::Context& context, engine::BeatTime at)
{
    const int32_t noteId = nextNoteId++;
    int32_t fileId;
    engine::BeatTime beats = 0;
    double seconds = 0;
    // The open file is shared: after a loop jump the new pass begins at the length reached so far,
    // so the audio runs on without a gap.
    if (audioFileOpen) {
        fileId = writers[currentWriter].getFileId();
        beats = audioFileLength;
        seconds = fileSeconds(context);
    } else {
        auto* source = dynamic_cast<AudioSourceNode*>(audioSource);
        const engine::AudioBuffer* buffer = source != nullptr ? source->getAudioBuffer() : nullptr;
        fileId = takeAudioFileId();
        // An input without channels ("unsupported") fails its file on the
        // writer thread; the engine runs on.
        openAudioFile(context, fileId, int32_t(context.sampleRate), buffer != nullptr ? int32_t(buffer->channels) : 0);
    }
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

// Ends one clip on the audio file. At a loop jump finalPass is false and the file stays open for
// the clip of the next pass.
void TrackRecorderNode::stopArrangementAudioPass(const engine::Context& context, engine::BeatTime at, bool finalPass)
{
    Args* a = arguments();
    a->addInt(arrangementAudioNoteId);
    a->addBeatTime(at);
    a->addBeatTime(audioFileLength);
    a->addDouble(fileSeconds(context));
    a->addBool(finalPass);
    report(TrackRecorder::audioClipStopped, a);
    arrangementClipState = notRecording;
    // While slotState says that audio is being recorded there, the file stays open even after the
    // last arrangement pass.
    if (finalPass && slotState != recordingAudio) {
        closeAudioFile();
    }
}

void TrackRecorderNode::stopArrangementClip(const engine::Context& context, engine::BeatTime at)
{
    if (arrangementClipState == recordingInstrument) {
        // The note offs go out before the clip is reported as stopped, so they reach the model
        // while the clip is still open.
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
    // endBlock clears the arrangement from this position on, so what was just recorded is left
    // alone.
    arrangementHandledUpTo = at;
}

// ---- the block ----

void TrackRecorderNode::handleReason(const engine::Context& context, Reason reason, int32_t endOffset,
                                     const engine::ClipEvent* launcherEvent)
{
    // The position at the cut. If a beat event rounds up to this frame, its exact position is
    // taken, so that a clip starting on a beat does not begin a fraction after it.
    engine::BeatTime e = context.getBeatTimeAt(endOffset);
    for (int32_t i = 0; i < context.beatEventCount; ++i) {
        if (int32_t((context.beatEvents[i].sampleTime + 0xFFFFFFFFull) >> 32) == endOffset) {
            e = context.beatEvents[i].position;
        }
    }
    switch (reason) {
    // A clip starts right away only when the arrangement may record and the track is armed;
    // otherwise a later arm, source or launcher change can start it.
    case Reason::recordOn: {
        Args* a = arguments();
        a->addBeatTime(e);
        report(TrackRecorder::recordingStarted, a);
        recording = true;
        if (arrangementMayRecord() && armed && arrangementClipState == notRecording) {
            startArrangementClip(context, e);
        }
        arrangementHandledUpTo = e;
        break;
    }
    case Reason::recordOff:
        // The clip is closed before recordingStopped is sent, so its last messages still fall
        // within the recording.
        if (arrangementClipState != notRecording) {
            stopArrangementClip(context, e);
        }
        if (recording) {
            Args* a = arguments();
            a->addBeatTime(e);
            report(TrackRecorder::recordingStopped, a);
            recording = false;
        }
        break;
    case Reason::loopJump: {
        const engine::BeatTime from = context.jumpFrom;
        // Moving the launcher clip's start by the jump keeps its play position continuous. In a
        // loop from beat 8 back to 4, a start at 2 becomes -2, and the position within the clip is
        // 6 before and after.
        const engine::BeatTime diff = context.jumpFrom - context.jumpTo;
        if (arrangementClipState == notRecording) {
            launcherClipStart -= diff;
        } else {
            // Brings the clip up to the jump point before it is split there.
            arrangementClipEnd = std::max(arrangementClipEnd, from);
            Args* extension = arguments();
            extension->addBeatTime(arrangementClipEnd);
            report(TrackRecorder::extendClip, extension);
            if (arrangementClipState == recordingInstrument) {
                // The true flag sets this stop and the start below apart from an actual end and
                // beginning, which send false. Held notes are not released and go on growing
                // across the jump.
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
                // Leaves the file open, so the start below joins it at its current length.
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
            Args* extension = arguments();
            extension->addBeatTime(arrangementClipEnd);
            report(TrackRecorder::extendClip, extension);
            // The clip ends where the song left, not where it landed, and no new clip starts here.
            stopArrangementClip(context, context.jumpFrom);
            // Replaces the position set by stopArrangementClip, so that endBlock does not clear
            // the stretch that was jumped over.
            arrangementHandledUpTo = e;
        }
        break;
    case Reason::launcherEvent:
        switch (launcherEvent->kind) {
        case engine::ClipEvent::startClip:
            launcherClip = launcherEvent->node;
            launcherSeed = launcherEvent->seed;
            // The song position at which the clip's content would have begun: started at beat 10
            // with content position 3, it is 7.
            launcherClipStart = e - launcherEvent->contentPosition;
            // A launched clip takes over the track, so recording into the arrangement ends at the
            // same position.
            if (arrangementClipState != notRecording) {
                stopArrangementClip(context, e);
            }
            break;
        case engine::ClipEvent::stopClip:
            arrangementHandledUpTo = e;
            launcherClip = nullptr;
            if (arrangementMayRecord() && armed && arrangementClipState == notRecording) {
                startArrangementClip(context, e);
            }
            break;
        case engine::ClipEvent::startArrangement:
            arrangementActive = true;
            if (recording && armed && arrangementClipState == notRecording) {
                startArrangementClip(context, e);
            }
            break;
        case engine::ClipEvent::stopArrangement:
            arrangementActive = false;
            arrangementHandledUpTo = e;
            break;
        default:
            break;
        }
        // Without this step, process would find the same event again at the same frame and never
        // reach the end of the block.
        ++launcherIndex;
        break;
    case Reason::armChanged:
        armed = armRequest;
        // Must be cleared here, as must sourceChanged below: process cuts at frame 0 for as long
        // as either is set.
        armChanged = false;
        if (arrangementMayRecord() && armRequest) {
            if (arrangementClipState == notRecording) {
                startArrangementClip(context, e);
            }
        } else if (arrangementClipState != notRecording) {
            stopArrangementClip(context, e);
        }
        break;
    case Reason::sourceChanged:
        // The old clip is ended while its own source is still in place; only then are the sources
        // exchanged and a new clip started if recording goes on.
        if (arrangementClipState != notRecording) {
            stopArrangementClip(context, e);
        }
        audioSource = dynamic_cast<AudioSourceNode*>(pendingSource) != nullptr ? pendingSource : nullptr;
        noteSource = dynamic_cast<NoteSourceNode*>(pendingSource) != nullptr ? pendingSource : nullptr;
        pendingSource = nullptr;
        sourceChanged = false;
        if ((audioSource != nullptr || noteSource != nullptr) && arrangementMayRecord() && armed) {
            startArrangementClip(context, e);
        }
        break;
    case Reason::endOfBlock:
        break;
    }
}

// Works through one block: it reports changes of automation writing, takes in the notes, and then
// runs segment by segment until no cut is left.
void TrackRecorderNode::process(const engine::Context* c)
{
    const engine::Context& context = *c;
    const int32_t length = int32_t(context.chunkLength);
    const engine::BeatTime blockStart = context.blockBeatTime;

    if (context.writingArrangerAutomation && !trackAutomationWriting) {
        Args* a = arguments();
        a->addBeatTime(blockStart);
        report(TrackRecorder::trackAutomationWriteStarted, a);
        trackAutomationWriting = true;
    } else if (!context.writingArrangerAutomation && trackAutomationWriting) {
        Args* a = arguments();
        a->addBeatTime(blockStart);
        report(TrackRecorder::trackAutomationWriteEnded, a);
        trackAutomationWriting = false;
    }
    // Has to come before the segments, which read their notes from the ring.
    copyInputNotes();

    const engine::EventBufferBase* launcher =
        launcherEvents != nullptr ? static_cast<const engine::EventBufferBase*>(launcherEvents->resolveBuffer())
                                  : nullptr;
    launcherIndex = 0;
    bool recordOnHandled = false;
    bool recordOffHandled = false;
    bool jumpHandled = false;
    int32_t segmentStart = 0;
    for (;;) {
        // Each round looks for the earliest cut not yet handled: end starts at the block's length
        // and the checks pull it forward. On a tie the later check wins, so at one frame launcher
        // events go before jumps and jumps before record changes. The loser comes up in the next
        // round with an empty segment.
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
        // The context is already recording but this node has not seen a start, so it joins at the
        // beginning of the block.
        if (on < 0 && context.recording && !recording) {
            on = 0;
        }
        // If a recording stops and restarts at the same frame, the stop goes first; otherwise it
        // would end the new recording instead of the old one.
        if (on >= 0 && !recordOnHandled && on <= end && !(reason == Reason::recordOff && end == on && recording)) {
            end = on;
            reason = Reason::recordOn;
        }
        if (context.advancing && context.jumped && !jumpHandled && context.jumpIndex >= 0 &&
            context.jumpIndex <= end) {
            end = context.jumpIndex;
            reason = context.looped ? Reason::loopJump : Reason::relocate;
        }
        const engine::ClipEvent* launcherEvent = nullptr;
        while (launcher != nullptr && launcherIndex < launcher->count) {
            const auto& event = launcher->event<engine::ClipEvent>(launcherIndex);
            // Events with a time before the block count as being at frame 0.
            const int32_t at = std::max(0, frameOf(event.time));
            if (at > end) {
                break;
            }
            // These two kinds do not affect recording and cause no cut.
            if (event.kind == engine::ClipEvent::backToArrangement ||
                event.kind == engine::ClipEvent::relocateWhileStopped) {
                ++launcherIndex;
                continue;
            }
            end = at;
            reason = Reason::launcherEvent;
            launcherEvent = &event;
            break;
        }

        // The segment's work; every value change belongs to the first.
        if (segmentStart == 0 && context.advancing) {
            // Several cuts at frame 0 can lead here more than once; after the first call the list
            // is empty.
            captureAutomation(context);
        }
        if (end > segmentStart) {
            if (context.advancing) {
                const engine::BeatTime g = linearAt(context, end) - linearAt(context, segmentStart);
                const bool capturing = arrangementClipState == recordingInstrument ||
                                       (noteSource != nullptr && context.writingArrangerAutomation);
                if (capturing) {
                    captureNotes(context, segmentStart, end);
                    for (int32_t mode = 0; mode < 2; ++mode) {
                        for (HeldNote& note : heldNotes[mode]) {
                            // Adds the whole segment to every held note, including those begun in
                            // it, whose length started at minus their offset.
                            note.length += g;
                            Args* a = arguments();
                            a->addInt(mode);
                            a->addInt(note.noteId);
                            a->addBeatTime(note.length);
                            report(TrackRecorder::noteLength, a);
                        }
                    }
                }
                if (audioFileOpen) {
                    // The markers need the file length from before this segment, so it grows only
                    // afterwards; the frame count follows in writeAudio.
                    addWarpMarkers(context, segmentStart, end);
                    audioFileLength += g;
                }
            }
            // Also runs while the transport stands still, so that the tails of closed files are
            // completed.
            writeAudio(context, segmentStart, end);
        }
        // The context keeps its values throughout the block, so without these flags the next round
        // would find the same cut again and the loop would not end.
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
        handleReason(context, reason, end, launcherEvent);
        segmentStart = end;
        if (reason == Reason::endOfBlock) {
            break;
        }
    }
    endBlock(context);
}

// Sends the progress the model needs once per block and moves the waiting notes on to the next
// block's time.
void TrackRecorderNode::endBlock(const engine::Context& context)
{
    const int32_t length = int32_t(context.chunkLength);
    const engine::BeatTime blockStart = context.blockBeatTime;
    const bool loopJump = context.jumped && context.looped;
    if (trackAutomationWriting) {
        Args* a = arguments();
        a->addBeatTime(blockStart);
        report(TrackRecorder::trackAutomationHeld, a);
    }
    // Left out in a block with a loop jump, where handleReason has already extended and split the
    // clip at the jump.
    if (context.uiUpdateDue && !loopJump) {
        if (arrangementClipState == notRecording) {
            // While recording runs without a clip, the passed stretch is reported for clearing.
            // Moving the mark to the block's start makes the ranges join without a gap: 4 to 5,
            // then 5 to 6.
            if (recording && launcherClip == nullptr && slotState == notRecording && !arrangementActive &&
                arrangementHandledUpTo < blockStart) {
                Args* a = arguments();
                a->addBeatTime(arrangementHandledUpTo);
                a->addBeatTime(blockStart);
                report(TrackRecorder::clearRange, a);
                arrangementHandledUpTo = blockStart;
            }
        } else {
            // Looks back to the block's first frame and further by the processing delay, which is
            // the position being heard. The clip's end follows it, but never passes the block's
            // start and never moves backwards.
            const engine::BeatTime heard =
                context.positionHistory.count > 0
                    ? context.positionHistory.at(std::max(0, context.totalProcessingDelay) + length - 1)
                    : blockStart;
            arrangementClipEnd = std::max(arrangementClipEnd, std::min(heard, blockStart));
            Args* a = arguments();
            a->addBeatTime(arrangementClipEnd);
            report(TrackRecorder::extendClip, a);
        }
    }
    if (loopJump && trackAutomationWriting) {
        Args* a = arguments();
        a->addBeatTime(context.jumpTo);
        report(TrackRecorder::trackAutomationRestarts, a);
    }
    // Events of the next blocks wait; those older than a tenth of a second go.
    for (uint32_t i = 0; i < ringCount; ++i) {
        // Makes the times relative to the next block: after a block of 512 frames, an event at
        // frame 700 waits at frame 188.
        noteRing[(ringRead + i) % NOTE_RING_SIZE].time -= length << 8;
    }
    // Relies on the shifted times above. At 48000 Hz and blocks of 512 frames the limit is -4288,
    // which is 4800 frames before the end of a next block of the same length.
    const int32_t oldest = length - int32_t(context.sampleRate) / 10;
    while (ringCount > 0 && frameOf(noteRing[ringRead].time) < oldest) {
        ringRead = (ringRead + 1) % NOTE_RING_SIZE;
        --ringCount;
    }
    // captureAutomation runs only while the transport advances; without this, changes made while
    // it stands still would be recorded in a later block.
    valueChanges.clear();
}

} // namespace tmo::core
