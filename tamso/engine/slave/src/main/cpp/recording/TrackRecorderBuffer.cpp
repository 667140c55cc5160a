/*
 * Collects notes, automation, MIDI, warp markers and clip changes while recording and passes them
 * to the TrackRecorder in batches. Notes and clip automation are kept apart for the arrangement
 * and the launcher, while track automation sits in the buffer itself. flush() sends what is
 * pending in a fixed order, and flags on the entries keep a later flush from sending the same
 * thing again. The start and stop methods flush around the recorder's own calls, so earlier data
 * is not mixed into the next recording. Starts and stops must pair up, as nested recordings share
 * one undoable step.
 */
#include "tmo/recording/TrackRecorderBuffer.h"

#include <algorithm>

#include "base/core/Assertions.h"
#include "engine/file/WaveSampleFile.h"
#include "modrix/client/Client.h"
#include "modrix/core/ModelObject.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/timeline/NoteClipEvent.h"
#include "tmo/core/RecordingMode.h"
#include "tmo/recording/TrackRecorder.h"
#include "tmo/control/ValueAtom.h"

namespace tmo::core {

namespace {

// True when `object` is `ancestor` or lies inside it.
bool isWithin(modrix::core::ModelObject* object, modrix::core::ModelObject* ancestor)
{
    for (modrix::core::ModelObject* o = object; o != nullptr; o = o->getParent()) {
        if (o == ancestor) {
            return true;
        }
    }
    return false;
}

// Entries are dropped as they are: points not yet sent are lost and no finish is reported to the
// recorder.
void removeAutomations(std::vector<std::unique_ptr<AutomationBeingRecorded>>& list, modrix::core::ModelObject* object)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [object](const std::unique_ptr<AutomationBeingRecorded>& a) {
                                  return isWithin(a->atom.get(), object);
                              }),
               list.end());
}

} // namespace

void addRecordedPoint(std::vector<RecordedPoint>& points, double time, double value)
{
    if (points.size() >= 2 && points.back().value == value) {
        points.back().time = time;
    } else {
        points.push_back({time, value});
    }
}

// ---- notes ----

void InstrumentNoteBeingRecorded::flush(TrackRecorder& recorder, RecordingMode* mode)
{
    if (!startSent) {
        recorder.startInstrumentNote(mode, start, noteId, channel, key, velocity);
        startSent = true;
    }
    // Just the latest length is kept, so several changes between two flushes cost one call.
    if (lengthPending) {
        recorder.setNoteLength(mode, noteId, length);
        lengthPending = false;
    }
    // Points go out kind by kind, so they are in the order they were added within one kind but not
    // across kinds.
    for (int kind = 0; kind < expressionCount; ++kind) {
        for (const RecordedPoint& p : expressions[kind]) {
            switch (kind) {
            case transpose:
                recorder.setNoteTranspose(mode, p.time, noteId, p.value);
                break;
            case gain:
                recorder.setNoteGain(mode, p.time, noteId, p.value);
                break;
            case pan:
                recorder.setNotePan(mode, p.time, noteId, p.value);
                break;
            case timbre:
                recorder.setNoteTimbre(mode, p.time, noteId, p.value);
                break;
            // Any kind other than the four above is sent as pressure.
            default:
                recorder.setNotePressure(mode, p.time, noteId, p.value);
                break;
            }
        }
        expressions[kind].clear();
    }
    if (ended && !endSent) {
        recorder.endInstrumentNote(mode, end, noteId, releaseVelocity);
        endSent = true;
    }
}

// ---- automations ----

void AutomationBeingRecorded::add(double time, double value)
{
    addRecordedPoint(points, time, value);
    hasValue = true;
    lastTime = time;
    lastValue = value;
}

// Repeats the last value at a later time, so the curve stays flat up to there. With a last point
// of 0.7 at beat 2, holdTo(4) adds 0.7 at beat 4, while holdTo(1) adds nothing.
void AutomationBeingRecorded::holdTo(double time)
{
    if (hasValue && time > lastTime) {
        add(time, lastValue);
    }
}

// Begins the curve anew at the given time with the value it had last. Points not yet sent are
// thrown away, so flush first if they are still wanted. The new time may lie before the old one.
void AutomationBeingRecorded::restartAt(double time)
{
    const double previous = lastValue;
    points.clear();
    hasValue = false;
    lastTime = 0;
    lastValue = 0;
    add(time, previous);
}

void AutomationBeingRecorded::flush(TrackRecorder& recorder)
{
    // The point calls carry no atom: the begin call selects it for those that follow. The points
    // of one automation must therefore go out as one block.
    if (!points.empty()) {
        if (clip) {
            recorder.beginClipAutomationPointsForParam(atom.get());
        } else {
            recorder.beginTrackAutomationPointsForParam(atom.get());
        }
        for (const RecordedPoint& p : points) {
            if (clip) {
                recorder.writeLauncherClipAutomationPoint(p.time, p.value);
            } else {
                recorder.writeTrackAutomationPoint(p.time, p.value);
            }
        }
        points.clear();
    }
    // The finish is reported after the last points, and just once. An entry must be flushed after
    // it is marked finished and before it is erased, or the recorder does not hear of it.
    if (finished && !finishReported) {
        if (clip) {
            recorder.finishedWriteClipAutomationForParam(atom.get());
        } else {
            recorder.finishedWriteTrackAutomationForParam(atom.get());
        }
        finishReported = true;
    }
}

// ---- one recording mode ----

void RecordingModeBuffer::noteOn(int32_t noteId, double start, int32_t channel, int32_t key, float velocity)
{
    auto note = std::make_unique<InstrumentNoteBeingRecorded>();
    note->noteId = noteId;
    note->start = start;
    note->end = start;
    note->channel = channel;
    note->key = key;
    note->velocity = velocity;
    activeNotes.push_back(std::move(note));
}

// Moves the note to the finished list, where it waits for the next flush. An unknown id is
// ignored. If two active notes share an id, the one started first is ended.
void RecordingModeBuffer::endNote(double time, int32_t noteId, float releaseVelocity)
{
    for (auto it = activeNotes.begin(); it != activeNotes.end(); ++it) {
        if ((*it)->noteId == noteId) {
            (*it)->ended = true;
            (*it)->end = time;
            (*it)->releaseVelocity = releaseVelocity;
            finishedNotes.push_back(std::move(*it));
            activeNotes.erase(it);
            return;
        }
    }
}

// Searches active notes only and aborts if there is no match, so lengths and expression points
// must arrive before endNote() for the same id.
InstrumentNoteBeingRecorded& RecordingModeBuffer::findNote(int32_t noteId)
{
    for (auto& note : activeNotes) {
        if (note->noteId == noteId) {
            return *note;
        }
    }
    base::core::abortWithMessage("Illegal state: No note found with note id", __FILE__, __LINE__);
}

void RecordingModeBuffer::setNoteLength(int32_t noteId, double length)
{
    InstrumentNoteBeingRecorded& note = findNote(noteId);
    if (!note.ended) {
        note.length = length;
        note.lengthPending = true;
    }
}

void RecordingModeBuffer::addExpressionPoint(int32_t kind, double time, int32_t noteId, double value)
{
    addRecordedPoint(findNote(noteId).expressions[kind], time, value);
}

// Keeps one entry per atom; the first point for an atom creates it.
void RecordingModeBuffer::writeClipAutomationPoint(ValueAtom* atom, double time, double value)
{
    for (auto& a : clipAutomations) {
        if (a->atom.get() == atom) {
            a->add(time, value);
            return;
        }
    }
    auto automation = std::make_unique<AutomationBeingRecorded>();
    automation->atom = atom;
    automation->clip = true;
    automation->add(time, value);
    clipAutomations.push_back(std::move(automation));
}

// Holds the last value up to the given time, then flushes the whole mode buffer so that the points
// and the finish are sent before the entry goes. An atom without an entry is ignored.
void RecordingModeBuffer::finishClipAutomation(TrackRecorder& recorder, ValueAtom* atom, double time)
{
    for (auto it = clipAutomations.begin(); it != clipAutomations.end(); ++it) {
        if ((*it)->atom.get() == atom) {
            (*it)->holdTo(time);
            (*it)->finished = true;
            flush(recorder);
            clipAutomations.erase(it);
            return;
        }
    }
}

void RecordingModeBuffer::restartAutomation(double time)
{
    for (auto& a : clipAutomations) {
        a->restartAt(time);
    }
}

void RecordingModeBuffer::holdAutomation(double time)
{
    for (auto& a : clipAutomations) {
        a->holdTo(time);
    }
}

// Clears the entries without sending anything; points that are still wanted have to be flushed
// beforehand.
void RecordingModeBuffer::dropClipAutomations()
{
    for (auto& a : clipAutomations) {
        a->finished = true;
    }
    clipAutomations.clear();
}

void RecordingModeBuffer::removeAutomationFor(modrix::core::ModelObject* object)
{
    removeAutomations(clipAutomations, object);
}

void RecordingModeBuffer::flush(TrackRecorder& recorder)
{
    // Finished notes go first. If an id is used again after its note ended, the old note's end
    // reaches the recorder before the new note's start.
    for (auto& note : finishedNotes) {
        note->flush(recorder, mode);
    }
    finishedNotes.clear();
    for (auto& note : activeNotes) {
        note->flush(recorder, mode);
    }
    for (auto& a : clipAutomations) {
        a->flush(recorder);
    }
}

// ---- the buffer ----

TrackRecorderBuffer::TrackRecorderBuffer(TrackRecorder* owner)
    : CustomBuffer(owner), recorder(owner), arrangementBuffer(RecordingMode::arrangement),
      launcherBuffer(RecordingMode::launcher)
{
    // Clearing the vector in flush() normally keeps this capacity, so adding a few markers per
    // flush needs no new memory.
    warpMarkers.reserve(20);
}

TrackRecorderBuffer::~TrackRecorderBuffer() = default;

// Mode 0 is the arrangement and 1 the launcher; any other number aborts.
RecordingModeBuffer& TrackRecorderBuffer::modeBuffer(int32_t mode)
{
    if (mode == 0) {
        return arrangementBuffer;
    }
    if (mode == 1) {
        return launcherBuffer;
    }
    base::core::abortWithMessage("Illegal state: Unknown recording mode", __FILE__, __LINE__);
}

// Only the outermost recording starts the undoable step. With track automation and a launcher clip
// recorded at once, nesting goes from 0 to 2 and the recorder is told once.
void TrackRecorderBuffer::open()
{
    if (nesting++ == 0) {
        recorder->startUndoableRecording();
    }
}

// Returns true when the outermost recording has ended. Each call needs an earlier open().
bool TrackRecorderBuffer::close()
{
    if (--nesting == 0) {
        recorder->stopUndoableRecording();
        return true;
    }
    return false;
}

void TrackRecorderBuffer::startRecording(double start)
{
    // The undoable step is opened before the flush, so that what the flush sends falls inside it.
    open();
    flush();
    recorder->startRecording(start);
}

bool TrackRecorderBuffer::stopRecording(double end)
{
    // Sent before the recorder stops, so the last notes and points still belong to this recording.
    // close() comes last to keep all of it in the undoable step.
    flush();
    recorder->stopRecording(end);
    return close();
}

void TrackRecorderBuffer::startRecordingInstrumentSlot(double start, MatrixSlot* slot)
{
    open();
    flush();
    clipDuration = 0;
    recorder->startRecordingInstrumentSlot(start, slot);
}

bool TrackRecorderBuffer::stopRecordingInstrumentSlot(double end)
{
    flush();
    recorder->stopRecordingInstrumentSlot(end);
    // The flush above has already sent the points, so just the entries are discarded. The next
    // clip starts without automation from this one.
    launcherBuffer.dropClipAutomations();
    clipDuration = 0;
    return close();
}

void TrackRecorderBuffer::startRecordingAudioSlot(int32_t noteId, double start, MatrixSlot* slot, int32_t fileId,
                                                  double beats, double seconds)
{
    open();
    flush();
    recorder->startRecordingAudioSlot(noteId, start, slot, fileId, beats, seconds);
    clipDuration = 0;
    slotAudioClip = true;
}

bool TrackRecorderBuffer::stopRecordingAudioSlot(int32_t noteId, double end, double beats, double seconds)
{
    flush();
    recorder->stopRecordingAudioSlot(noteId, end, beats, seconds);
    launcherBuffer.dropClipAutomations();
    slotAudioClip = false;
    clipDuration = 0;
    return close();
}

void TrackRecorderBuffer::startLauncherClipOverdubbing(double start, NoteClipEvent* clip)
{
    open();
    flush();
    recorder->startLauncherClipOverdubbing(start, clip);
}

bool TrackRecorderBuffer::stopLauncherClipOverdubbing(double stop)
{
    launcherBuffer.dropClipAutomations();
    flush();
    recorder->stopLauncherClipOverdubbing(stop);
    return close();
}

void TrackRecorderBuffer::startLauncherClipAutomationWrite(double start, NoteClipEvent* clip)
{
    open();
    flush();
    recorder->startLauncherClipAutomationWrite(start, clip);
}

bool TrackRecorderBuffer::stopLauncherClipAutomationWrite(double stop)
{
    launcherBuffer.dropClipAutomations();
    flush();
    recorder->stopLauncherClipAutomationWrite(stop);
    return close();
}

void TrackRecorderBuffer::beginTrackAutomationWrite(double time)
{
    open();
    flush();
    recorder->beginTrackAutomationWrite(time);
}

// The order matters: hold each curve to the end, mark it finished, flush, tell the recorder, and
// only then clear. Clearing earlier would lose the last points and the finish reports.
bool TrackRecorderBuffer::endTrackAutomationWrite(double time)
{
    for (auto& a : trackAutomations) {
        a->holdTo(time);
        a->finished = true;
    }
    flush();
    recorder->endTrackAutomationWrite(time);
    trackAutomations.clear();
    return close();
}

void TrackRecorderBuffer::writeTrackAutomationPoint(ValueAtom* atom, double time, double value)
{
    for (auto& a : trackAutomations) {
        if (a->atom.get() == atom) {
            a->add(time, value);
            return;
        }
    }
    auto automation = std::make_unique<AutomationBeingRecorded>();
    automation->atom = atom;
    automation->add(time, value);
    trackAutomations.push_back(std::move(automation));
}

void TrackRecorderBuffer::finishTrackAutomationForParam(ValueAtom* atom, double time)
{
    for (std::size_t i = 0; i < trackAutomations.size(); ++i) {
        if (trackAutomations[i]->atom.get() == atom) {
            trackAutomations[i]->holdTo(time);
            trackAutomations[i]->finished = true;
            // Flushes the whole buffer, not just this automation, so the other pending data goes
            // out now as well.
            flush();
            trackAutomations.erase(trackAutomations.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

void TrackRecorderBuffer::stopRecordingAudioFile()
{
    flush();
    recorder->stopRecordingAudioFile();
}

// Joins ranges that follow on directly, to save calls. Clearing 0 to 4 and then 4 to 6 leaves one
// pending range from 0 to 6. A following 8 to 9 does not start at 6, so 0 to 6 is sent at once and
// 8 to 9 waits for the next flush.
void TrackRecorderBuffer::clearArrangementRange(double start, double end)
{
    if (clearRangePending && start == clearRangeEnd) {
        clearRangeEnd = end;
        return;
    }
    if (clearRangePending) {
        recorder->clearArrangementRange(clearRangeStart, clearRangeEnd);
    }
    clearRangePending = true;
    clearRangeStart = start;
    clearRangeEnd = end;
}

// Covers the track automation and both mode buffers, since an object's atoms may have entries in
// each of them.
void TrackRecorderBuffer::removeAutomationFor(modrix::core::ModelObject* object)
{
    removeAutomations(trackAutomations, object);
    arrangementBuffer.removeAutomationFor(object);
    launcherBuffer.removeAutomationFor(object);
}

void TrackRecorderBuffer::restartTrackAutomation(double time)
{
    for (auto& a : trackAutomations) {
        a->restartAt(time);
    }
}

void TrackRecorderBuffer::holdTrackAutomation(double time)
{
    for (auto& a : trackAutomations) {
        a->holdTo(time);
    }
}

void TrackRecorderBuffer::addWarpMarker(double beats, double seconds)
{
    engine::appendWarpPoint(warpMarkers, beats, seconds);
}

// Starts a new marker list at beat 0, second 0. The fresh flag makes the next flush send this
// first marker too.
void TrackRecorderBuffer::resetWarpMarkers()
{
    warpMarkers.clear();
    warpMarkers.emplace_back(0.0, 0.0);
    warpMarkersFresh = true;
}

void TrackRecorderBuffer::flush()
{
    if (!warpMarkers.empty()) {
        // Unless the list is fresh, entry 0 was sent by the flush before. With fresh markers (0,
        // 0) and (4, 2) both are sent and (4, 2) stays; after (8, 4) is added, the next flush
        // sends just that one.
        for (std::size_t i = warpMarkersFresh ? 0 : 1; i < warpMarkers.size(); ++i) {
            recorder->insertAudioWarpMarker(warpMarkers[i].first, warpMarkers[i].second);
        }
        // The last one stays as the anchor of the thinning rule, sent.
        const auto last = warpMarkers.back();
        warpMarkers.clear();
        warpMarkers.push_back(last);
        warpMarkersFresh = false;
    } else {
        // With no anchor kept, the next marker added is the first of its list and has to be sent.
        warpMarkersFresh = true;
    }
    // Goes out ahead of the notes and automation below, so that they are written after the range
    // has been cleared.
    if (clearRangePending) {
        recorder->clearArrangementRange(clearRangeStart, clearRangeEnd);
        clearRangePending = false;
    }
    if (launchedClip && !launchedClipEndSent) {
        // Marked before the call, so the end is sent once and later flushes skip it while the flag
        // stays set.
        launchedClipEndSent = true;
        recorder->updateEndTimeOfLauncherClipBeingRecordedOnArrangement(launchedClipEnd);
    }
    arrangementBuffer.flush(*recorder);
    launcherBuffer.flush(*recorder);
    for (auto& a : trackAutomations) {
        a->flush(*recorder);
    }
    for (const auto& [time, data] : trackMidi) {
        recorder->writeTrackAutomationFromMidi(time, data);
    }
    trackMidi.clear();
    for (const auto& [time, data] : launcherMidi) {
        recorder->writeLauncherClipAutomationFromMidi(time, data);
    }
    launcherMidi.clear();
    // Extensions and durations overwrite each other while pending; the recorder gets the latest
    // value, after the notes and points of this flush.
    if (extensionPending) {
        recorder->extendRecordingClip(extensionEnd);
        extensionPending = false;
    }
    if (clipDurationPending) {
        recorder->updateLauncherClipDuration(clipDuration);
        clipDurationPending = false;
    }
}

} // namespace tmo::core
