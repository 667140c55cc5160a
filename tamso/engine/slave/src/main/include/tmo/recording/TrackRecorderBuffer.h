#pragma once

// TrackRecorderBuffer: collects what a track recorder's node reports during
// one object-manager event and turns it into the recorder's operations for
// the user interface when the client flushes its custom buffers at the end
// of the event. On the way it orders the reports (a note's start before its
// points before its end), keeps the first and the latest of a run of equal
// values, merges adjacent clear ranges, sends only the latest of values that
// supersede each other (clip extension, launcher clip duration, launched
// clip's end), and wraps every recording in one undoable step: the first of
// the nested recordings (recording, slot recording, overdub, launcher clip
// automation write, track automation write) sends "start_undoable_recording",
// the last to stop "stop_undoable_recording".
//
// Failure: a recording mode other than "arrangement" or "launcher", and a
// note length or expression point for a note that is not being recorded, are
// broken invariants of the node's message order and stop the process. An end
// for a note that is not being recorded is ignored.
//
// Threads: "Object Manager" thread; the flush runs under the client's lock.

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/client/CustomBuffer.h"

namespace modrix::core {
class ModelObject;
}

namespace tmo::core {

class MatrixSlot;
class NoteClipEvent;
class RecordingMode;
class TrackRecorder;
class ValueAtom;

struct RecordedPoint {
    double time;
    double value;
};

// Adds a point; a value equal to the last of at least two pending points
// moves that point's time instead, so a plateau keeps its first and latest.
void addRecordedPoint(std::vector<RecordedPoint>& points, double time, double value);

// One note being recorded.
struct InstrumentNoteBeingRecorded {
    // Expression kinds, in the order their points are sent.
    enum Expression { transpose = 0, gain = 1, pan = 2, timbre = 3, pressure = 4, expressionCount = 5 };

    int32_t noteId = 0;
    double start = 0;
    bool startSent = false;
    double end = 0;
    bool ended = false;
    bool endSent = false;
    int32_t channel = 0;
    int32_t key = 0;
    float velocity = 0;
    float releaseVelocity = 0;
    bool lengthPending = false;
    double length = 0;
    std::vector<RecordedPoint> expressions[expressionCount];

    void flush(TrackRecorder& recorder, RecordingMode* mode);
};

// The automation of one parameter being recorded into the track or a clip.
struct AutomationBeingRecorded {
    base::core::SmartPtr<ValueAtom> atom;
    bool clip = false; // a launcher clip's automation, else the track's
    std::vector<RecordedPoint> points;
    bool finishReported = false;
    bool hasValue = false;
    bool finished = false;
    double lastTime = 0;
    double lastValue = 0;

    void add(double time, double value);
    // Adds (time, last value) when it has a value and time is later.
    void holdTo(double time);
    // Drops the pending points and starts again at time with the last value.
    void restartAt(double time);
    void flush(TrackRecorder& recorder);
};

// The notes and clip automations of one recording mode.
class RecordingModeBuffer {
public:
    explicit RecordingModeBuffer(RecordingMode* recordingMode) : mode(recordingMode) {}

    void noteOn(int32_t noteId, double start, int32_t channel, int32_t key, float velocity);
    void endNote(double time, int32_t noteId, float releaseVelocity);
    // The first active note with the id; stops the process when there is none.
    InstrumentNoteBeingRecorded& findNote(int32_t noteId);
    void setNoteLength(int32_t noteId, double length);
    void addExpressionPoint(int32_t kind, double time, int32_t noteId, double value);
    void writeClipAutomationPoint(ValueAtom* atom, double time, double value);
    void finishClipAutomation(TrackRecorder& recorder, ValueAtom* atom, double time);
    void restartAutomation(double time);
    void holdAutomation(double time);
    // Marks every clip automation finished and forgets them unsent.
    void dropClipAutomations();
    void removeAutomationFor(modrix::core::ModelObject* object);
    void flush(TrackRecorder& recorder);

    RecordingMode* const mode;
    std::list<std::unique_ptr<InstrumentNoteBeingRecorded>> activeNotes;
    std::vector<std::unique_ptr<InstrumentNoteBeingRecorded>> finishedNotes;
    std::vector<std::unique_ptr<AutomationBeingRecorded>> clipAutomations;
};

class TrackRecorderBuffer : public modrix::client::CustomBuffer {
public:
    // What the arrangement records.
    enum class CurrentClip { none, instrument, audio };

    // Registers with the client serving the recorder's tree.
    explicit TrackRecorderBuffer(TrackRecorder* owner);
    ~TrackRecorderBuffer() override;

    // The client's flush at the end of every event.
    void flushInto() override { flush(); }
    void flush();

    // Recording operations; the stops answer true when the last nested
    // recording stopped (the recorder then releases the buffer).
    void startRecording(double start);
    bool stopRecording(double end);
    void startRecordingInstrumentSlot(double start, MatrixSlot* slot);
    bool stopRecordingInstrumentSlot(double end);
    void startRecordingAudioSlot(int32_t noteId, double start, MatrixSlot* slot, int32_t fileId, double beats,
                                 double seconds);
    bool stopRecordingAudioSlot(int32_t noteId, double end, double beats, double seconds);
    void startLauncherClipOverdubbing(double start, NoteClipEvent* clip);
    bool stopLauncherClipOverdubbing(double stop);
    void startLauncherClipAutomationWrite(double start, NoteClipEvent* clip);
    bool stopLauncherClipAutomationWrite(double stop);
    void beginTrackAutomationWrite(double time);
    bool endTrackAutomationWrite(double time);
    void writeTrackAutomationPoint(ValueAtom* atom, double time, double value);
    void finishTrackAutomationForParam(ValueAtom* atom, double time);
    void stopRecordingAudioFile();
    void clearArrangementRange(double start, double end);
    // Forgets, keeping the order, every automation of `object` or of an
    // object inside it.
    void removeAutomationFor(modrix::core::ModelObject* object);
    void restartTrackAutomation(double time);
    void holdTrackAutomation(double time);
    // The warp marker list rule of the file; the first marker of a file is
    // (0, 0).
    void addWarpMarker(double beats, double seconds);
    void resetWarpMarkers();

    // The buffer of a recording mode value (0 "arrangement", 1 "launcher");
    // stops the process for any other.
    RecordingModeBuffer& modeBuffer(int32_t mode);

    TrackRecorder* const recorder;
    CurrentClip currentClip = CurrentClip::none;
    bool slotAudioClip = false;
    // The launched clip being written into the arrangement.
    bool launchedClip = false;
    bool launchedClipEndSent = true;
    double launchedClipEnd = 0;
    RecordingModeBuffer arrangementBuffer;
    RecordingModeBuffer launcherBuffer;
    int32_t nesting = 0;
    bool clearRangePending = false;
    double clearRangeStart = 0;
    double clearRangeEnd = 0;
    bool extensionPending = false;
    double extensionEnd = 0;
    bool clipDurationPending = false;
    double clipDuration = 0;
    std::vector<std::unique_ptr<AutomationBeingRecorded>> trackAutomations;
    std::vector<std::pair<double, int32_t>> trackMidi;
    std::vector<std::pair<double, int32_t>> launcherMidi;
    std::vector<std::pair<double, double>> warpMarkers;
    bool warpMarkersFresh = true;

private:
    void open();
    bool close();
};

} // namespace tmo::core
