/*
 * Builds a small project in a document, starts its transport and render queue over a test
 * connection, and turns the engine's answers into lines of text that can be compared.
 * prepareMilestoneProject comes first and returns the ids and bare pointers that the other
 * functions work on; addAudioClip, addStreamedOutput and the setters then vary that project. Once
 * it is served, the start functions run the transport handshake, and receiveRenderReports collects
 * lines until the queue is reported idle. Playback content is written as packed 56-byte records,
 * whose byte offsets the two append functions fix.
 */
#include "RenderQueueSession.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>

#include "base/core/SmartPtr.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/FloatProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/Int64ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/testserver/TestServerConnection.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/routing/DirectMidiNoteDestination.h"
#include "tmo/core/AudioSource.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/master/Metronome.h"
#include "tmo/timeline/NoteClipEventTimeline.h"
#include "tmo/rendering/RenderingTask.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "timeline/TimelineFixtures.h"
#include "tmo/track/Track.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/core/TrackAudioSourceWithCompensationDelay.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/master/Transport.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/core/MixerModule.h"
#include "tmo/core/PanValueAtom.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/core/TrackNoteSourceWithCompensationDelay.h"
#include "tmo/timeline/TrackTimeline.h"
#include "tmo/core/TrackType.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/resource/EngineAudioFileManager.h"
#include "tmo/resource/EngineAudioFileReference.h"
#include "tmo/collaboration/DocumentState.h"
#include "tmo/sampling/SharedOnsetTimelines.h"

namespace tmo::test {

namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;

// Operation and property ids of "tamso_document", "rendering_task" and
// "audio_rendering_sub_task".
constexpr int32_t ASK_ENGINE_TO_PROCESS_RENDER_QUEUE = 4092;
// A property id, matched against value changes in appendReportLines; the constants after it in
// this group are operation ids, matched against calls.
constexpr int32_t IS_PROCESSING_RENDERING_QUEUE = 4122;
constexpr int32_t STARTED_RENDERING = 4342;
constexpr int32_t FINISHED_RENDERING = 4343;
constexpr int32_t ADD_WARP_MARKER = 7493;
constexpr int32_t ERROR_WRITING_AUDIO_FILE = 9700;
// Of "device_chain".
constexpr int32_t EVENT_PLAYED_ON_ENGINE = 967;
// Of "transport": the start handshake.
constexpr int32_t REQUEST_TRANSPORT_START = 5807;
constexpr int32_t TRANSPORT_STARTING = 5808;
constexpr int32_t TRANSPORT_READY_TO_START = 5812;

// Tries the value types one after another. Text is put in quotes, so the string "true" differs
// from the flag true, and a null pointer or another type gives "?". Floating-point numbers have
// the stream's default six significant digits: 0.123456789 reads 0.123457.
std::string argumentText(ModelObject* value)
{
    namespace p = modrix::protocol;
    std::ostringstream out;
    if (auto* b = dynamic_cast<p::BoolProtocolValue*>(value)) {
        out << (b->getValue() ? "true" : "false");
    } else if (auto* d = dynamic_cast<p::DoubleProtocolValue*>(value)) {
        out << d->getValue();
    } else if (auto* f = dynamic_cast<p::FloatProtocolValue*>(value)) {
        out << f->getValue();
    } else if (auto* i = dynamic_cast<p::Int32ProtocolValue*>(value)) {
        out << i->getValue();
    } else if (auto* l = dynamic_cast<p::Int64ProtocolValue*>(value)) {
        out << l->getValue();
    } else if (auto* s = dynamic_cast<p::StringProtocolValue*>(value)) {
        out << '"' << s->getValue().toStdString() << '"';
    } else if (dynamic_cast<p::NullProtocolValue*>(value)) {
        out << "none";
    } else {
        out << "?";
    }
    return out.str();
}

// The new track is stored in two relationships of the group before the local reference goes, and
// the caller gets a bare pointer that does not keep it alive. The id counter is a reference, so
// one call carries on where the last stopped.
core::Track* addTrack(ModelObject* group, uint32_t& nextId, core::TrackType* type)
{
    SmartPtr<ModelObject> track =
        makeWithRequiredTargets(core::TamsoCoreModule::instance->trackClass.get(), nextId);
    member<modrix::core::EnumAttributeDefinition>(track.get(), "track_type")->storeValue(track.get(), type);
    storeRelationship(group, "owned_main_tracks", track.get());
    storeRelationship(group, "tracks", track.get());
    return static_cast<core::Track*>(track.get());
}

} // namespace

// Position (beats, 32.32) at 0, type at 8, channel at 9, key at 10, velocity
// at 11.
void appendNote(std::vector<unsigned char>& events, double beats, uint8_t type, int key, float velocity)
{
    // Zeroed first, so the channel and the bytes after the velocity are 0.
    unsigned char record[56] = {};
    // Scaling by 2 to the power of 32 puts whole beats in the upper half and the fraction in the
    // lower: 1.5 beats become 6442450944.
    const int64_t position = int64_t(beats * 4294967296.0);
    std::memcpy(record, &position, sizeof position);
    record[8] = type;
    record[10] = uint8_t(key);
    // Offset 11 is not aligned for a float, so the bytes are copied instead of being written
    // through a pointer.
    std::memcpy(record + 11, &velocity, sizeof velocity);
    events.insert(events.end(), record, record + sizeof record);
}

// For each atom the range is set before the value, so that the value lies within the limits when
// it is stored: volume 1.0 in 0 to 2, pan 0.0 in -1 to 1.
void setUnityInTheCentre(core::Track* track)
{
    const auto setRange = [](core::DecimalValueAtom* atom, double lo, double hi, double value) {
        auto* type = static_cast<core::DecimalValueType*>(atom->getValueType());
        type->setMin(lo);
        type->setMax(hi);
        atom->setValue(value);
    };
    setRange(track->getMixer()->getVolume(), 0.0, 2.0, 1.0);
    setRange(track->getMixer()->getPan(), -1.0, 1.0, 0.0);
}

// Builds the call without sending it, so it can go alone or share a batch with the transport's
// readiness.
SmartPtr<ModelObject> renderQueueRequest(int32_t documentId)
{
    return operationCall(documentId, ASK_ENGINE_TO_PROCESS_RENDER_QUEUE);
}

// Appends to the lines already there, one for each message it recognises. A call on the object
// named "T" becomes, for example, "T started_rendering" followed by its arguments. Messages for
// objects without a name are dropped, apart from the queue's flag.
void appendReportLines(ModelObject* received, const std::map<int32_t, std::string>& names,
                       std::vector<std::string>& lines)
{
    forEachRequest(received, [&](ModelObject& message) {
        if (auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(&message)) {
            auto name = names.find(call->getTargetObjectId());
            // Returning leaves the lambda alone, so this message is skipped and the rest of what
            // was received is still read.
            if (name == names.end()) {
                return;
            }
            std::string line = name->second + " ";
            switch (call->getOperationId()) {
            case STARTED_RENDERING: line += "started_rendering"; break;
            case FINISHED_RENDERING: line += "finished_rendering"; break;
            case ADD_WARP_MARKER: line += "add_warp_marker"; break;
            case ERROR_WRITING_AUDIO_FILE: line += "error_writing_audio_file"; break;
            case EVENT_PLAYED_ON_ENGINE: line += "event_played_on_engine"; break;
            default: line += std::to_string(call->getOperationId());
            }
            for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
                line += " " + argumentText(call->getArgumentsAt(i));
            }
            lines.push_back(line);
        } else if (auto* flag = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(&message)) {
            // Tested before the names, so the queue's state is reported whichever object it
            // belongs to. The text matters: receiveRenderReports ends on exactly "queue false".
            if (flag->getPropertyId() == IS_PROCESSING_RENDERING_QUEUE) {
                lines.push_back(std::string("queue ") + (flag->getValue() ? "true" : "false"));
            } else if (auto name = names.find(flag->getTargetObjectId()); name != names.end()) {
                lines.push_back(name->second + " " + std::to_string(flag->getPropertyId()) +
                                (flag->getValue() ? " true" : " false"));
            }
        }
    });
}

// Gathers lines until the last one says that the queue is idle. The time limit applies to each
// receive anew, not to the whole wait, and running out of it leaves "timed out" as the last line,
// so callers can tell the two endings apart by it.
std::vector<std::string> receiveRenderReports(modrix::testserver::TestServerConnection& connection,
                                              const std::map<int32_t, std::string>& names,
                                              const std::function<void(const std::string&)>& heard)
{
    std::vector<std::string> lines;
    while (lines.empty() || lines.back() != "queue false") {
        SmartPtr<ModelObject> received = connection.receive(30000);
        if (!received) {
            lines.push_back("timed out");
            return lines;
        }
        // Remembers where this message's lines begin, so that the listener hears each line once.
        // An empty listener is allowed and skips the loop.
        const std::size_t first = lines.size();
        appendReportLines(received.get(), names, lines);
        for (std::size_t i = first; heard && i < lines.size(); ++i) {
            heard(lines[i]);
        }
    }
    return lines;
}

namespace {

// The handshake; `withReadiness`, when given, goes in one batch with the
// transport's readiness.
bool handshakeTransportStart(modrix::testserver::TestServerConnection& connection, const MilestoneProject& project,
                             ModelObject* withReadiness)
{
    // Sends the request, waits for the engine's answer that it is starting, then sends the
    // readiness. Without that answer it gives up, and neither the readiness nor the extra request
    // is sent.
    connection.send(operationCall(project.transportId, REQUEST_TRANSPORT_START).get());
    EngineCalls calls;
    const bool starting = awaitCall(connection, project.transportId, TRANSPORT_STARTING, calls);
    if (!starting) {
        return false;
    }
    // The readiness is appended first and the extra request second, and both leave in one send, so
    // no other message from here can come between them.
    SmartPtr<modrix::protocol::CompositeRequest> batch = modrix::protocol::CompositeRequest::create();
    batch->append(operationCall(project.transportId, TRANSPORT_READY_TO_START).get());
    if (withReadiness != nullptr) {
        batch->append(withReadiness);
    }
    connection.send(batch.get());
    return true;
}

} // namespace

// The render request travels with the readiness, so the queue is asked for in the same batch that
// lets the transport start.
bool startTransportAndRender(modrix::testserver::TestServerConnection& connection, const MilestoneProject& project)
{
    return handshakeTransportStart(connection, project, renderQueueRequest(project.documentId).get());
}

// Passes null for the extra request, so the batch holds the readiness alone and the render queue
// is left untouched.
bool startTransport(modrix::testserver::TestServerConnection& connection, const MilestoneProject& project)
{
    return handshakeTransportStart(connection, project, nullptr);
}

// Polls the float at offset 8 of the chunk until it is a number. This works only if the caller's
// chunk holds NaN there beforehand; any other value ends the wait after the first look.
bool awaitFirstChunk(const uint8_t* chunk)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Starting as NaN makes the loop read the chunk at least once.
    float load = std::numeric_limits<float>::quiet_NaN();
    while (std::isnan(load) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Copied afresh in every round, as the value is changed from outside this function.
        std::memcpy(&load, chunk + 8, sizeof load);
    }
    return !std::isnan(load);
}

// Fills the document with a master, an audio track and an instrument track, gives the instrument
// one note clip, and queues a render task with one file output. The master must already exist in
// the document's track group. The chunk must be writable at the progress cell, whose size is put
// there.
MilestoneProject prepareMilestoneProject(ModelObject& document, uint8_t* chunk, const std::string& path,
                                         bool realTime)
{
    core::TamsoCoreModule& module = *core::TamsoCoreModule::instance;
    // Objects made here are numbered from 70000, apart from the 90000 and 95000 where later
    // additions to the project begin.
    uint32_t nextId = 70000;
    MilestoneProject project;
    project.documentId = int32_t(document.getObjectId());
    auto& typed = static_cast<core::TamsoDocument&>(document);
    ModelObject* group = typed.getTrackGroup();
    core::Track* master = static_cast<core::TrackGroup*>(group)->getMasterTrack();
    // The document only refers to its transport; the master track owns it,
    // so that the engine knows it by id.
    storeRelationship(master, "transport", typed.getTransport());
    project.transportId = int32_t(typed.getTransport()->getObjectId());

    SmartPtr<ModelObject> send = metronomeSend(document, 0.0, nextId);
    storeRelationship(master->getInputSummationPoint(), "sources", send.get());

    core::Track* audio = addTrack(group, nextId, core::TrackType::audio);
    core::Track* instrument = addTrack(group, nextId, core::TrackType::instrument);
    // The master sums both tracks, so it waits for their blocks (the user
    // interface lists the tracks a master reads); without that the audio
    // pool may run the master while a track still writes what it reads.
    for (core::Track* track : {audio, instrument}) {
        // Both relationships are needed: this one decides what the master hears, the next what it
        // waits for.
        storeRelationship(master->getInputSummationPoint(), "sources", track->getPostFaderSourceWithDelay());
        storeRelationship(master, "prerequisite_tracks", track);
    }
    // Stereo summation points: a destination without a bus type has no
    // channels and hears nothing. The group and its master run, the master
    // at unity gain in the centre.
    for (core::Track* track : {master, audio, instrument}) {
        track->getInputSummationPoint()->setAudioBusType(core::AudioBusType::stereo);
    }
    // Only the group and the master are activated here; the audio track stays as it was made until
    // addAudioClip activates it.
    static_cast<core::TrackGroup*>(group)->setActive(true);
    master->setActive(true);
    setUnityInTheCentre(master);
    // A note destination for the document, fed by the instrument track's notes after its effects.
    SmartPtr<ModelObject> midi = makeWithRequiredTargets(module.directMidiNoteDestinationClass.get(), nextId);
    storeRelationship(&document, "direct_midi_note_destinations", midi.get());
    storeRelationship(midi.get(), "sources", instrument->getPostFxNoteSourceWithDelay());

    SmartPtr<ModelObject> clip = makeClip(schemaClass("instrument_note_clip_event"), nextId);
    member<modrix::core::DoubleAttributeDefinition>(clip.get(), "time")->storeValue(clip.get(), 0.0);
    member<modrix::core::DoubleAttributeDefinition>(clip.get(), "duration")->storeValue(clip.get(), 4.0);
    ModelObject* content = dynamic_cast<ModelObject*>(
        member<modrix::core::OneToOneRelationshipDefinition>(clip.get(), "content_timeline")
            ->getValueObject(clip.get())
            .get());
    std::vector<unsigned char> events;
    // Two notes of one beat each: key 60 from beat 0 to 1 and key 64 from beat 2 to 3. Type 1
    // opens a note and type 2 closes it with velocity 0, so each pair needs the same key.
    appendNote(events, 0.0, 1, 60, 0.8f);
    appendNote(events, 1.0, 2, 60, 0.0f);
    appendNote(events, 2.0, 1, 64, 0.8f);
    appendNote(events, 3.0, 2, 64, 0.0f);
    // Replaces the whole event data of the content in one go, rather than adding to it.
    member<modrix::core::ByteArrayAttributeDefinition>(content, "engine_playback_events")
        ->getValueReference(content) = events;
    appendItem(instrument->getTimeline()->getClipTimeline(), "events", clip.get());

    // The task and its one output: the master's beats 0-4, float (no
    // encoding settings), the progress cell a record of the chunk.
    const uint64_t cellSize = 16;
    // The cell opens with its own size, and the task below is given the cell's offset in the chunk
    // as its shared memory id.
    std::memcpy(chunk + MilestoneProject::PROGRESS_CELL, &cellSize, sizeof cellSize);
    SmartPtr<ModelObject> task = makeWithRequiredTargets(module.renderingTaskClass.get(), nextId);
    member<modrix::core::DoubleAttributeDefinition>(task.get(), "start_beat_time")->storeValue(task.get(), 0.0);
    member<modrix::core::DoubleAttributeDefinition>(task.get(), "end_beat_time")->storeValue(task.get(), 4.0);
    member<modrix::core::BoolAttributeDefinition>(task.get(), "real_time")->storeValue(task.get(), realTime);
    static_cast<core::RenderingTask*>(task.get())
        ->getEngineSharedMemoryHelper()
        ->setSharedMemoryId(MilestoneProject::PROGRESS_CELL);
    SmartPtr<ModelObject> output = makeWithRequiredTargets(module.audioRenderingSubTaskClass.get(), nextId);
    storeRelationship(output.get(), "source_object", master);
    // An output is tied to its file by path and to what it renders by source_object; here that is
    // the master, so both tracks and the metronome are in it.
    member<modrix::core::StringAttributeDefinition>(output.get(), "output_file")
        ->storeValue(output.get(), String(path.c_str()));
    storeRelationship(task.get(), "sub_tasks", output.get());
    // The task is queued once its output is attached. Being queued does not start it: that takes
    // the request made by renderQueueRequest.
    storeRelationship(&document, "queued_rendering_tasks", task.get());
    // Reports about the task are listed under this name; an object missing from the map is left
    // out of the lines.
    project.names[int32_t(task->getObjectId())] = "T";
    // The pointers kept from here on are bare, so the project may be used only as long as the
    // document holds these objects.
    project.instrument = instrument;
    project.noteContent = content;
    project.noteClip = clip.get();
    project.task = task.get();
    project.audio = audio;
    project.output = output.get();
    return project;
}

// Gives the task a second output that goes to a receiver id instead of a file, reported under the
// name "S". Call it once per project: the ids start at 95000 each time, and a second call would
// hand out the same ones again.
void addStreamedOutput(MilestoneProject& project, int32_t receiverId)
{
    uint32_t nextId = 95000;
    ModelObject* first = project.output;
    SmartPtr<ModelObject> output =
        makeWithRequiredTargets(core::TamsoCoreModule::instance->audioRenderingSubTaskClass.get(), nextId);
    // The source and the latency are copied from the first output, so both outputs describe the
    // same signal. addAudioClip changes that latency, so it has to run before this function for
    // the two to agree.
    auto* source = member<modrix::core::OneToOneRelationshipDefinition>(first, "source_object");
    storeRelationship(output.get(), "source_object", dynamic_cast<ModelObject*>(source->getValueObject(first).get()));
    member<modrix::core::Int32AttributeDefinition>(output.get(), "streamed_data_receiver_id")
        ->storeValue(output.get(), receiverId);
    auto* latency = member<modrix::core::Int32AttributeDefinition>(first, "output_latency");
    member<modrix::core::Int32AttributeDefinition>(output.get(), "output_latency")
        ->storeValue(output.get(), latency->getValue(first));
    storeRelationship(project.task, "sub_tasks", output.get());
    project.names[int32_t(output->getObjectId())] = "S";
}

// Moves the end of the task's range, which is 4 beats at first; the start stays at beat 0.
void setRenderEnd(const MilestoneProject& project, double beats)
{
    member<modrix::core::DoubleAttributeDefinition>(project.task, "end_beat_time")->storeValue(project.task, beats);
}

// Follows the content to its cue marker timeline and on to the stop marker, and moves that marker.
// Both objects must already exist, as neither step is checked.
void setContentStop(ModelObject* content, double beats)
{
    ModelObject* markers = dynamic_cast<ModelObject*>(
        member<modrix::core::OneToOneRelationshipDefinition>(content, "cue_marker_timeline")
            ->getValueObject(content)
            .get());
    ModelObject* stop = dynamic_cast<ModelObject*>(
        member<modrix::core::OneToOneRelationshipDefinition>(markers, "stop_marker")->getValueObject(markers).get());
    member<modrix::core::DoubleAttributeDefinition>(stop, "time")->storeValue(stop, beats);
}

void appendAudioRecord(std::vector<unsigned char>& events, double beats, uint8_t type, double a, double b,
                       uint32_t flags, int32_t file, int32_t onsets)
{
    // Fields a type does not use stay zero, as do the gaps between fields at bytes 26 to 29 and 38
    // to 41.
    unsigned char record[56] = {};
    const int64_t position = int64_t(beats * 4294967296.0);
    std::memcpy(record, &position, sizeof position);
    record[8] = type;
    record[9] = 0;
    // Type 4 carries nothing but its position, so a and b are ignored for it.
    if (type != 4) {
        std::memcpy(record + 10, &a, sizeof a);
        std::memcpy(record + 18, &b, sizeof b);
    }
    // The flags, the file and the onsets belong to type 3 alone; for other types the last three
    // arguments have no effect. File and onsets are lookup ids, not object ids.
    if (type == 3) {
        std::memcpy(record + 30, &flags, sizeof flags);
        std::memcpy(record + 34, &file, sizeof file);
        std::memcpy(record + 42, &onsets, sizeof onsets);
    }
    events.insert(events.end(), record, record + sizeof record);
}

// The lookup id is how playback records refer to the file, so it must equal the one passed to
// appendAudioRecord and differ from that of other files in the document. The result is a bare
// pointer to an object stored in the document's file manager.
ModelObject* addAudioFileReference(ModelObject& document, const std::string& path, int32_t lookupId, uint32_t& nextId)
{
    SmartPtr<ModelObject> reference = makeWithRequiredTargets(schemaClass("engine_audio_file_reference"), nextId);
    member<modrix::core::Int32AttributeDefinition>(reference.get(), "engine_lookup_id")
        ->storeValue(reference.get(), lookupId);
    member<modrix::core::StringAttributeDefinition>(reference.get(), "file_path")
        ->storeValue(reference.get(), String(path.c_str()));
    member<modrix::core::Int32AttributeDefinition>(reference.get(), "audio_decoder_method_index")
        ->storeValue(reference.get(), 0);
    storeRelationship(static_cast<core::TamsoDocument&>(document).getEngineAudioFileManager(),
                      "engine_audio_file_references", reference.get());
    return reference.get();
}

// Turns a project from prepareMilestoneProject into one that plays an audio file: the metronome
// goes off, and the audio track is activated and given a clip. The ids begin at 90000 on each call
// and the lookup ids are fixed, so a document takes one such clip.
void addAudioClip(ModelObject& document, MilestoneProject& project, const AudioClipSettings& settings)
{
    uint32_t nextId = 90000;
    constexpr int32_t LOOKUP_ID = 7;
    auto& typed = static_cast<core::TamsoDocument&>(document);
    core::Metronome* metronome = typed.getMetronome();
    member<modrix::core::BoolAttributeDefinition>(metronome, "metronome_enabled")->storeValue(metronome, false);

    ModelObject* reference = addAudioFileReference(document, settings.path, LOOKUP_ID, nextId);
    member<modrix::core::Int32ArrayAttributeDefinition>(reference, "block_ranges_to_prime")
        ->getValueReference(reference) = {0, 0};

    core::Track* audio = project.audio;
    // The track's delay and the output's latency get the same 1024; change them together.
    member<modrix::core::Int32AttributeDefinition>(audio, "track_sequencer_delay")->storeValue(audio, 1024);
    member<modrix::core::Int32AttributeDefinition>(project.output, "output_latency")
        ->storeValue(project.output, 1024);
    audio->setActive(true);
    setUnityInTheCentre(audio);

    SmartPtr<ModelObject> clip = makeClip(schemaClass("audio_note_clip_event"), nextId);
    // The clip starts at beat 1, so 2 beats of content play from beat 1 to 3. The task ends at
    // beat 4 unless setRenderEnd moves it, so content longer than 3 beats is cut off.
    member<modrix::core::DoubleAttributeDefinition>(clip.get(), "time")->storeValue(clip.get(), 1.0);
    member<modrix::core::DoubleAttributeDefinition>(clip.get(), "duration")->storeValue(clip.get(), settings.beats);
    ModelObject* content = dynamic_cast<ModelObject*>(
        member<modrix::core::OneToOneRelationshipDefinition>(clip.get(), "content_timeline")
            ->getValueObject(clip.get())
            .get());
    // The content ends at its stop marker: at the clip's end.
    setContentStop(content, settings.beats);
    // Zero stays in the playback record when no onsets are given, and then no timeline is made.
    int32_t onsetsId = 0;
    if (!settings.onsets.empty()) {
        onsetsId = 11;
        SmartPtr<ModelObject> timeline = makeWithRequiredTargets(schemaClass("onset_event_timeline"), nextId);
        // The record finds the timeline by this lookup id, which is separate from the object id
        // that nextId supplies.
        member<modrix::core::Int32AttributeDefinition>(timeline.get(), "engine_lookup_id")
            ->storeValue(timeline.get(), onsetsId);
        for (const double seconds : settings.onsets) {
            SmartPtr<ModelObject> onset = makeWithRequiredTargets(schemaClass("onset_event"), nextId);
            // Onset times are in seconds, unlike the clip's time and duration, which are in beats.
            member<modrix::core::DoubleAttributeDefinition>(onset.get(), "time")->storeValue(onset.get(), seconds);
            appendItem(timeline.get(), "events", onset.get());
        }
        ModelObject* shared = typed.getDocumentState()->getSharedOnsetTimelines();
        appendItem(shared, "timelines", timeline.get());
    }
    std::vector<unsigned char> events;
    const bool raw = settings.warpMode == 0;
    // The warp mode sits from bit 8 up and the transient setting in bits 4 and 5. Mode 2 with
    // setting 3 gives 512 + 48 = 560; the mask keeps a larger setting from spilling into other
    // bits.
    const uint32_t flags = uint32_t(settings.warpMode) << 8 | uint32_t(settings.transients & 3) << 4;
    // The content's length in seconds: 2 beats at 0.5 seconds each make 1.0. It is used in mode 0
    // only, and other modes store 0 in its place.
    const double rawEnd = settings.beats * settings.secondsPerBeat;
    appendAudioRecord(events, 0.0, 3, raw ? rawEnd : 0.0, 0.0, flags, LOOKUP_ID, onsetsId);
    appendAudioRecord(events, 0.0, 6, 0.0, settings.secondsPerBeat);
    // The closing record sits at the same beat as the stop marker set above, so the two ends of
    // the content agree.
    appendAudioRecord(events, settings.beats, 4, 0.0, 0.0);
    member<modrix::core::ByteArrayAttributeDefinition>(content, "engine_playback_events")
        ->getValueReference(content) = events;
    // The clip joins the track's timeline last, when its content, stop marker and events are in
    // place.
    appendItem(audio->getTimeline()->getClipTimeline(), "events", clip.get());
}

} // namespace tmo::test
