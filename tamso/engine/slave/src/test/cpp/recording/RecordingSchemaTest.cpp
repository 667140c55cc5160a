// Rendering tasks and the track recorder on the wire: what the stand-in
// user-interface server receives of the recorder's and the render's reports
// (merged, ordered and flushed as the operations' definitions say, with
// their enum, object and number arguments), a peer's invocations coming back
// or reaching the handler, the invocations refused, and the members the
// engine must not take a change of.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/Assertions.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/AttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/ReadExceptions.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/gen/GeneratedMembers.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/EnumValueProtocolValue.h"
#include "modrix/protocol/FloatProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/Int64ProtocolValue.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/PointerProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/testserver/ClientFixture.h"
#include "support/FatalStop.h"
#include "support/TempDir.h"
#include "tmo/rendering/AudioRenderingSubTask.h"
#include "tmo/recording/EngineRecordedFileNameProvider.h"
#include "tmo/timeline/InstrumentNoteClipEvent.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/track/PermanentAutomationLane.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/core/RecordingMode.h"
#include "tmo/rendering/RenderingTask.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/recording/TrackRecorder.h"
#include "tmo/recording/TrackRecorderBuffer.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/control/ValueAtomNode.h"
#include "tmo/routing/AudioSourceNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/matrix/MatrixTrackSlotsNode.h"
#include "tmo/routing/NoteSourceNode.h"
#include "tmo/recording/EngineRecordedFileNameProviderNode.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/core/Arguments.h"
#include "tmo/recording/TrackRecorderSampleBackgroundWriter.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/resource/AudioFileIds.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/test/WaveHeader.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/recording/TrackRecorderRegistration.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
using modrix::testserver::test::onManagerThread;
using Bytes = std::vector<uint8_t>;
using test::writeCompactBytes;

// The model is built first because the module pointer is dereferenced unchecked on the next line;
// callers in this file get the module through here and not through the static member directly.
TamsoCoreModule& module()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// The served document: the track document with a recorded-file name
// provider and a queued rendering task of one audio sub-task.
struct Served {
    // The track document holds the root that is handed to the session at login. The three smart
    // pointers below keep their own references to objects that also hang in the document, so tests
    // can reach them without searching it.
    test::TrackDocument tracks;
    SmartPtr<ModelObject> provider;
    SmartPtr<ModelObject> task;
    SmartPtr<ModelObject> subTask;
};

// Builds the whole document before anything is sent. The provider hangs directly under the root;
// the sub-task hangs under the task and the task under the root's queue, so one login with the
// root carries the three added objects as well.
Served servedDocument()
{
    Served s{test::makeTrackDocument(), {}, {}, {}};
    TamsoCoreModule& m = module();
    // One counter runs through the three makes below, so the added objects draw their ids from a
    // single sequence starting at 1000. Ids have to differ within the document because
    // findOnClient looks the client's copies up by id alone.
    uint32_t nextId = 1000;
    s.provider = test::makeWithRequiredTargets(m.engineRecordedFileNameProviderClass.get(), nextId);
    test::storeRelationship(s.tracks.root.get(), "recorded_file_name_providers", s.provider.get());
    s.task = test::makeWithRequiredTargets(m.renderingTaskClass.get(), nextId);
    s.subTask = test::makeWithRequiredTargets(m.audioRenderingSubTaskClass.get(), nextId);
    // The sub-task renders the master track that is already in the document. A null source_object
    // is refused when a sub-task is read, so this link has to stand before the document is served.
    test::storeRelationship(s.subTask.get(), "source_object", s.tracks.master);
    test::storeRelationship(s.task.get(), "sub_tasks", s.subTask.get());
    test::storeRelationship(s.tracks.root.get(), "queued_rendering_tasks", s.task.get());
    return s;
}

// The client's copies of the served objects, and names for their ids.
struct OnClient {
    // The pointers are null until findOnClient fills them. They refer to the client's copies,
    // which share ids but not addresses with the objects in Served, and they are not owned here.
    TamsoDocument* document = nullptr;
    TrackRecorder* a = nullptr;  // the audio track's
    TrackRecorder* b = nullptr;  // the instrument track's
    TrackRecorder* marker = nullptr;  // the master's: its calls end a reading
    Track* audioTrack = nullptr;
    RenderingTask* task = nullptr;
    AudioRenderingSubTask* subTask = nullptr;
    EngineRecordedFileNameProvider* provider = nullptr;
    MatrixSlot* slot = nullptr;
    InstrumentNoteClipEvent* clip = nullptr;
    ModelObject* volume = nullptr;
    // Maps object ids to the short names used in expected lines. An id that is missing here is
    // printed as a plain number, so a call on an unnamed object still gives a distinct line.
    std::map<uint32_t, std::string> names;
};

// Translates a served object into the client's copy by its id. The result is null both when the
// client does not know the id and when the object there is not a T, since dynamic_cast of null
// gives null; findOnClient turns that into a test failure for the objects it names.
template <class T>
T* copyOf(modrix::client::Client& client, ModelObject* served)
{
    return dynamic_cast<T*>(client.getObjectById(served->getObjectId()));
}

// Looks up the client's objects, which needs the login to have been taken; ServedSession calls it
// on the object-manager thread. The document pointer is not in the checked list below, so a
// missing document is not reported here.
OnClient findOnClient(modrix::client::Client& client, const Served& s)
{
    OnClient c;
    c.document = copyOf<TamsoDocument>(client, s.tracks.root.get());
    c.a = copyOf<TrackRecorder>(client, s.tracks.audio->getTrackRecorder());
    c.b = copyOf<TrackRecorder>(client, s.tracks.instrument->getTrackRecorder());
    c.marker = copyOf<TrackRecorder>(client, s.tracks.master->getTrackRecorder());
    c.audioTrack = copyOf<Track>(client, s.tracks.audio);
    c.task = copyOf<RenderingTask>(client, s.task.get());
    c.subTask = copyOf<AudioRenderingSubTask>(client, s.subTask.get());
    c.provider = copyOf<EngineRecordedFileNameProvider>(client, s.provider.get());
    c.slot = copyOf<MatrixSlot>(client, s.tracks.slot);
    c.clip = copyOf<InstrumentNoteClipEvent>(client, s.tracks.clip);
    // The volume is reached through the audio track's mixer on the served side and kept as a plain
    // ModelObject. Tests cast it to ValueAtom where an operation or a node needs that type.
    c.volume = client.getObjectById(s.tracks.audio->getMixer()->getVolume()->getObjectId());
    const std::pair<ModelObject*, const char*> named[] = {
        {c.a, "A"},       {c.b, "B"},         {c.marker, "M"}, {c.audioTrack, "track"}, {c.task, "task"},
        {c.subTask, "sub"}, {c.provider, "provider"}, {c.slot, "slot"}, {c.clip, "clip"}, {c.volume, "volume"}};
    for (const auto& [object, name] : named) {
        // A non-fatal expectation is needed because the ASSERT macros return without a value and
        // this function returns one. The check on the next lines then keeps a missing object from
        // being dereferenced.
        EXPECT_NE(object, nullptr) << name;
        if (object) {
            c.names[object->getObjectId()] = name;
        }
    }
    return c;
}

// Turns one protocol value into text with a letter for its type, so a number sent in the wrong
// width fails the comparison even when its value is right: 6 reads as "i6" in 32 bits and "l6" in
// 64 bits. The types are tried in turn and an unknown one is printed with a question mark and its
// class name.
std::string argument(ModelObject* value, const std::map<uint32_t, std::string>& names)
{
    namespace p = modrix::protocol;
    std::ostringstream out;
    if (auto* b = dynamic_cast<p::BoolProtocolValue*>(value)) {
        out << (b->getValue() ? "true" : "false");
    } else if (auto* i = dynamic_cast<p::Int32ProtocolValue*>(value)) {
        out << "i" << i->getValue();
    } else if (auto* l = dynamic_cast<p::Int64ProtocolValue*>(value)) {
        out << "l" << l->getValue();
    } else if (auto* f = dynamic_cast<p::FloatProtocolValue*>(value)) {
        // The stream keeps its default of six significant digits, for doubles as well. Expected
        // beat positions such as 0.453125 just fit; a value with more digits would appear rounded,
        // so choose test values that are short in decimal form.
        out << "f" << f->getValue();
    } else if (auto* d = dynamic_cast<p::DoubleProtocolValue*>(value)) {
        out << "d" << d->getValue();
    } else if (auto* s = dynamic_cast<p::StringProtocolValue*>(value)) {
        // The text is put between quotes without escaping. A quote or a line break inside it shows
        // up as it is, which the expected strings have to repeat.
        out << '"' << s->getValue().toStdString() << '"';
    } else if (auto* e = dynamic_cast<p::EnumValueProtocolValue*>(value)) {
        out << e->getEnumName().toStdString() << "=" << e->getEnumValueId();
    } else if (auto* o = dynamic_cast<p::PointerProtocolValue*>(value)) {
        // The pointer id is narrowed to the unsigned 32-bit key type of the name map before the
        // search. Known objects read as "#slot" or "#clip", others as "#" and their id.
        auto found = names.find(static_cast<uint32_t>(o->getPointerId()));
        out << "#" << (found == names.end() ? std::to_string(o->getPointerId()) : found->second);
    } else if (dynamic_cast<p::NullProtocolValue*>(value)) {
        // A null object argument travels as a value of its own and reads "null". That is different
        // from an argument that is absent altogether, which reads "?none".
        out << "null";
    } else {
        out << "?" << (value ? value->getClassDefinition()->getQualifiedName().toStdString() : "none");
    }
    return out.str();
}

// What the server receives, as lines ("A extend_recording_clip d6",
// "bool 242 true"), up to the marker recorder's first call or `count` lines.
std::vector<std::string> receiveUpToMarker(modrix::testserver::test::Session& session, const OnClient& c,
                                           std::size_t count = SIZE_MAX)
{
    std::vector<std::string> lines;
    // The limit is checked between received messages, not between lines: a composite message is
    // unpacked completely once it has been taken, so the result can hold more than `count` lines.
    // With the default limit the marker is what ends the reading.
    while (lines.size() < count) {
        SmartPtr<ModelObject> received = session.connection->receive();
        // Without a further message the marker cannot come. The failure is recorded and the lines
        // read so far are returned, so the caller's comparison still shows what did arrive.
        if (!received) {
            ADD_FAILURE() << "no marker";
            return lines;
        }
        // The queue holds bare pointers into the received message. They stay valid because
        // `received` keeps the outer message until the queue is empty.
        std::deque<ModelObject*> messages{received.get()};
        while (!messages.empty()) {
            ModelObject* message = messages.front();
            messages.pop_front();
            std::ostringstream line;
            if (auto* composite = dynamic_cast<modrix::protocol::CompositeRequest*>(message)) {
                for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                    // The parts of a composite go to the back of the queue, so they are read in
                    // their own order. A composite nested in another would be unpacked after the
                    // outer one's remaining parts.
                    messages.push_back(composite->getRequestsAt(i));
                }
                continue;
            }
            if (auto* call = dynamic_cast<modrix::protocol::InvokeOperationRequest*>(message)) {
                const uint32_t target = static_cast<uint32_t>(call->getTargetObjectId());
                // The marker ends the reading at once and gives no line of its own. Whatever
                // follows it in the same composite is dropped with the message, so a call made
                // after the marker would not be seen.
                if (target == c.marker->getObjectId()) {
                    return lines;
                }
                // The request carries the operation's member id, not its name. The name comes from
                // the class of the client's object with the target id; when the object or the
                // member is not found, the bare number is printed instead.
                ModelObject* object = session.client->getObjectById(target);
                modrix::core::MemberDefinition* operation =
                    object ? object->getClassDefinition()->getMemberById(call->getOperationId()) : nullptr;
                auto name = c.names.find(target);
                line << (name == c.names.end() ? std::to_string(target) : name->second) << " "
                     << (operation ? operation->getName().toStdString() : std::to_string(call->getOperationId()));
                for (uint64_t i = 0; i < call->getArgumentsCount(); ++i) {
                    line << " " << argument(call->getArgumentsAt(i), c.names);
                }
            } else if (auto* flag = dynamic_cast<modrix::protocol::BoolValueChangeRequest*>(message)) {
                // A flag change is printed with its property id and without its object. Two
                // objects changing the same property in one event would therefore give lines that
                // cannot be told apart.
                line << "bool " << flag->getPropertyId() << (flag->getValue() ? " true" : " false");
            } else {
                // Any other kind of message still makes a line, so an unexpected one breaks the
                // exact comparison instead of passing unnoticed.
                line << "other " << message->getClassDefinition()->getQualifiedName().toStdString();
            }
            lines.push_back(line.str());
        }
    }
    return lines;
}

// A logged-in session over the served document. Tests work through event(), which runs recorder
// calls on the client's object-manager thread and gives back the resulting wire traffic as lines;
// one instance can serve several cases in sequence.
struct ServedSession {
    ServedSession()
        : served(servedDocument()),
          session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        session.acceptLogin(modrix::testserver::LoginAnswer(), served.tracks.root.get());
        // The lookup runs on the object-manager thread, like the other access to the client's
        // objects in event(), and comes after the login because the copies exist only once the
        // document has been taken.
        onManagerThread(*session.client, [&] { client = findOnClient(*session.client, served); });
    }

    // Runs `calls` in one object-manager event, then the marker in another;
    // returns what the server received in between. The client's request
    // thread may take both events' requests in one message, in which the
    // ordered calls of both come before the merged ones: the marker is a
    // merged call, so that it comes after everything of the first event.
    std::vector<std::string> event(const std::function<void(OnClient&)>& calls)
    {
        onManagerThread(*session.client, [&] { calls(client); });
        onManagerThread(*session.client, [&] { client.marker->extendRecordingClip(0.0); });
        // Reading happens on the test's own thread after both events have been posted. The lines
        // are taken off the connection, so anything one call returns is not seen again by the
        // next.
        return receiveUpToMarker(session, client);
    }

    // Members are initialised in this order and destroyed in reverse. The document is thus
    // complete before the session starts and is still there while the session shuts down.
    Served served;
    modrix::testserver::test::Session session;
    OnClient client;
};

using Lines = std::vector<std::string>;

// The one merged operation leaves after the event's ordered calls and merged
// values, its last arguments only; a stop with a flush link pulls its own
// recorder's pending extension in front of itself, and only that.
TEST(RecordingSchemaTest, ExtensionsMergeAndTheStopsThatEndAClipSendThemFirst)
{
    // `calls` runs as a whole within one event, so the merging rules apply across it. `expected`
    // is the complete traffic up to the marker; an extra line fails the case just as a missing one
    // does.
    struct Case {
        const char* what;
        std::function<void(OnClient&)> calls;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"extensions merge to the last, after the ordered calls and values",
         [](OnClient& c) {
             // The extension is called first and again later, yet it leaves last and once: 4.0 is
             // overwritten by 6.0, and the start, the range clearing and the arm flag go ahead of
             // it. The flag comes after both ordered calls although it was set between them.
             c.a->extendRecordingClip(4.0);
             c.a->startRecording(2.0);
             c.audioTrack->publishArm(true);
             c.a->extendRecordingClip(6.0);
             c.a->clearArrangementRange(1.0, 2.0);
         },
         {"A start_recording d2", "A clear_arrangement_range d1 d2", "bool 242 true", "A extend_recording_clip d6"}},
        {"the instrument clip's stop sends the extension first",
         [](OnClient& c) {
             // Two extensions, 3.0 and 3.5, are pending when the clip's stop is called. The stop
             // sends the merged 3.5 in front of itself, so the interface sees the clip's final
             // length before its end, and the later stop_recording keeps its place behind both.
             c.a->startRecordingInstrumentClip(0.0, false);
             c.a->extendRecordingClip(3.0);
             c.a->extendRecordingClip(3.5);
             c.a->stopRecordingInstrumentClip(true);
             c.a->stopRecording(3.5);
         },
         {"A start_recording_instrument_clip d0 false", "A extend_recording_clip d3.5",
          "A stop_recording_instrument_clip true", "A stop_recording d3.5"}},
        {"the audio clip's stop sends the extension first",
         [](OnClient& c) {
             // The stop of an audio clip on the arrangement pulls the pending extension in the
             // same way as the instrument clip's stop does. Closing the file comes afterwards and
             // finds nothing pending.
             c.a->extendRecordingClip(5.0);
             c.a->stopRecordingAudioOnArrangement(1, 5.0, 4.0, 2.0, true);
             c.a->stopRecordingAudioFile();
         },
         {"A extend_recording_clip d5", "A stop_recording_audio_on_arrangement i1 d5 d4 d2 true",
          "A stop_recording_audio_file"}},
        {"a stop without a pending extension",
         [](OnClient& c) { c.a->stopRecordingInstrumentClip(false); },
         {"A stop_recording_instrument_clip false"}},
        {"two recorders keep one extension each",
         [](OnClient& c) {
             // Merging is per recorder. A's 2.0 stays beside B's calls, while B's 3.0 gives way to
             // its own 4.0, so two extensions leave.
             c.a->extendRecordingClip(2.0);
             c.b->extendRecordingClip(3.0);
             c.b->extendRecordingClip(4.0);
         },
         {"A extend_recording_clip d2", "B extend_recording_clip d4"}},
        {"a stop pulls its own recorder's extension only",
         [](OnClient& c) {
             // B has no extension of its own, so its stop goes out alone. A's pending 2.0 is not
             // touched by it and follows at the end of the event with the merged calls.
             c.a->extendRecordingClip(2.0);
             c.b->stopRecordingInstrumentClip(false);
         },
         {"B stop_recording_instrument_clip false", "A extend_recording_clip d2"}},
        {"a new event starts a new extension",
         [](OnClient& c) { c.a->extendRecordingClip(8.0); },
         {"A extend_recording_clip d8"}},
    };
    // The cases share one session on purpose or not, so an extension left pending by one would
    // appear in the next. The last case leans on this: its 8.0 has to arrive as a fresh call after
    // the earlier events have been flushed.
    ServedSession s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.event(c.calls), c.expected);
    }
}

// Enum arguments travel as the enumeration's value, objects as their ids,
// and each number with its own width.
TEST(RecordingSchemaTest, ArgumentsTravelInTheirParameterTypes)
{
    ServedSession s;
    // One event covers the parameter types: enumeration values, objects, null, text, flags aside,
    // and numbers in 32 and 64 bits and in both floating-point widths. These operations are
    // ordered ones, so the lines come back in call order although they mix two recorders.
    const Lines lines = s.event([](OnClient& c) {
        c.b->setNoteLength(RecordingMode::launcher, 7, 0.5);
        c.b->startInstrumentNote(RecordingMode::arrangement, 1.5, 7, 2, 60, 0.75f);
        c.b->endInstrumentNote(RecordingMode::launcher, 2.0, 7, 0.25f);
        c.a->startRecordingAudioFile(1, c.provider, 6, 48000, 2);
        // The frame count is above 2147483647, the largest 32-bit value, so it would arrive
        // changed if it were narrowed on the way. The text contains quotes to show that they pass
        // through untouched.
        c.a->finishedWritingAudioFile(1, int64_t{6000000000}, String("Error writing data to file \"x\": no"));
        c.b->startRecordingInstrumentSlot(4.0, c.slot);
        c.b->startLauncherClipOverdubbing(4.0, c.clip);
        // The parameter asks for a ValueAtom and the fixture keeps the volume as its base class,
        // hence the cast. On the wire it is an object reference like any other and reads
        // "#volume".
        c.a->startRecordingTrackAutomationForParam(static_cast<ValueAtom*>(c.volume), 0.5);
        // The null clip keeps its place among the arguments and arrives as "null" between the
        // numbers. The last argument is negative to cover the sign of a 32-bit integer.
        c.a->startRecordingLauncherClipOnArrangement(1.0, 0.25, nullptr, 0.5, -3);
    });
    EXPECT_EQ(lines, (Lines{"B set_note_length tamso_core.recording_mode=1 i7 d0.5",
                            "B start_instrument_note tamso_core.recording_mode=0 d1.5 i7 i2 i60 f0.75",
                            "B end_instrument_note tamso_core.recording_mode=1 d2 i7 f0.25",
                            "A start_recording_audio_file i1 #provider i6 i48000 i2",
                            "A finished_writing_audio_file i1 l6000000000 \"Error writing data to file \"x\": no\"",
                            "B start_recording_instrument_slot d4 #slot",
                            "B start_launcher_clip_overdubbing d4 #clip",
                            "A start_recording_track_automation_for_param #volume d0.5",
                            "A start_recording_launcher_clip_on_arrangement d1 d0.25 null d0.5 i-3"}));
}

// The render's reports leave in call order, none merged.
TEST(RecordingSchemaTest, RenderReportsLeaveInCallOrder)
{
    ServedSession s;
    const Lines lines = s.event([](OnClient& c) {
        c.task->startedRendering();
        // Two calls of the same operation in one event both have to arrive. If add_warp_marker
        // were merged as extend_recording_clip is, the marker at 1.0 would be lost and the
        // rendered file would miss a warp point.
        c.task->addWarpMarker(1.0, 0.5);
        c.task->addWarpMarker(2.0, 1.0);
        c.subTask->errorWritingAudioFile(String("Simulated error when bouncing and writing data"));
        // The message holds a line break and leading blanks, which have to reach the interface as
        // they are.
        c.task->finishedRendering(false, String("/tmp/a.wav\n   Simulated error when bouncing and writing data"));
    });
    EXPECT_EQ(lines, (Lines{"task started_rendering", "task add_warp_marker d1 d0.5", "task add_warp_marker d2 d1",
                            "sub error_writing_audio_file \"Simulated error when bouncing and writing data\"",
                            "task finished_rendering false \"/tmp/a.wav\n   Simulated error when bouncing and "
                            "writing data\""}));
}

// A peer's invocation of an operation the engine sends goes back unchanged.
TEST(RecordingSchemaTest, APeersCallOfAnEngineOperationComesBackUnchanged)
{
    ServedSession s;
    // The request is put together by hand because it plays the peer's side: it is sent from the
    // server's end of the connection and not through the client's recorder object.
    SmartPtr<modrix::protocol::InvokeOperationRequest> call(new modrix::protocol::InvokeOperationRequest());
    call->initRelationships();
    call->setTargetObjectId(static_cast<int32_t>(s.client.a->getObjectId()));
    // This is the member id of start_recording, as the expected line shows: the reader resolves
    // the returned id to that name. The one double argument matches the operation's single beat
    // time.
    call->setOperationId(1083);
    call->insertIntoArguments(modrix::protocol::DoubleProtocolValue::create(2.0).get(), 0);
    s.session.connection->send(call.get());
    // No marker is sent in this test, so the reading is limited to one line. With the default
    // limit it would go on waiting after the returned call.
    EXPECT_EQ(receiveUpToMarker(s.session, s.client, 1), (Lines{"A start_recording d2"}));
}

// Failed-assertion reports of the protocol's refusals.
std::vector<std::string>& refusals()
{
    // The reports live in a function-local static because the assertion handler is a plain
    // function and cannot capture a test's variables. The list outlives a single case, so the user
    // has to clear it before each one.
    static std::vector<std::string> reports;
    return reports;
}

// Keeps the message text and ignores the other parameters. It is installed with
// pushAssertionHandler for the duration of a test and taken off again afterwards.
int collectRefusal(const String&, const String& message, const char*, const char*, int, bool*)
{
    refusals().push_back(message.toStdString());
    return 0;
}

// The recorder until the engine's own: logs what reaches it.
class LoggingRecorder final : public TrackRecorder {
public:
    void simulateErrorOnRecordingAudio(int32_t when) override { log.push_back("simulate " + std::to_string(when)); }
    void setNoteLength(RecordingMode* mode, int32_t noteId, double length) override
    {
        // The mode and the note id are logged, the length is not. A case that expects
        // "set_note_length 1 4" therefore says nothing about the third argument's value.
        log.push_back("set_note_length " + std::to_string(mode->getNumber()) + " " + std::to_string(noteId));
    }
    // Logs that the call arrived without looking at the slot or the time. The argument check has
    // to happen before the handler is reached, which is what the refused cases test.
    void startRecordingInstrumentSlot(double, MatrixSlot*) override { log.push_back("slot"); }
    std::vector<std::string> log;
};

// The smallest side of a connection that can apply a request: it resolves ids through a map and
// shares the engine's model. It owns nothing, so the test's smart pointers have to outlive it, and
// an id that is not in the map gives null.
struct Objects final : modrix::protocol::ClientOrServer {
    std::map<uint32_t, ModelObject*> byId;
    ModelObject* getObjectById(uint32_t id) override
    {
        auto found = byId.find(id);
        return found == byId.end() ? nullptr : found->second;
    }
    modrix::core::Model* getModel() override { return &test::engineModel(); }
    modrix::core::ReadOptions* getReadOptions() override { return nullptr; }
};

// The handler takes the peer's call; a call whose arguments do not fit the
// parameters is refused with "Unsupported operation" and nothing is called.
TEST(RecordingSchemaTest, APeersCallReachesTheHandlerOrIsRefused)
{
    TamsoCoreModule& m = module();
    // The result is not used; the call is there for its effect, before the first request object of
    // this test is made. This test runs without a session, unlike its neighbours.
    modrix::protocol::ProtocolModel::getInstance();
    SmartPtr<LoggingRecorder> recorder(new LoggingRecorder());
    recorder->initRelationships();
    // The recorder takes id 1 and the counter for the clip and the slot starts at 2. The three
    // must differ because they are keys of the same map below.
    recorder->setObjectId(1);
    uint32_t nextId = 2;
    SmartPtr<ModelObject> clip = test::makeWithRequiredTargets(m.instrumentNoteClipEventClass.get(), nextId);
    SmartPtr<ModelObject> slot = test::makeWithRequiredTargets(m.matrixSlotClass.get(), nextId);
    Objects side;
    side.byId = {{1, recorder.get()}, {clip->getObjectId(), clip.get()}, {slot->getObjectId(), slot.get()}};
    using modrix::core::ObjectList;
    struct Case {
        const char* what;
        const char* operation;
        ObjectList arguments;
        std::string logged;  // empty: refused
        const char* problem;
    };
    // Wraps a plain C++ value as an argument object. Enumeration values and model objects are
    // objects already and go into the argument list without it.
    auto box = [](auto value) { return SmartPtr<base::core::Object>(modrix::gen::box(value)); };
    // An accepted case names the line LoggingRecorder writes; a refused one leaves it empty and
    // gives a fragment of the refusal. The slot operation appears with a clip and with a slot, so
    // the pair shows that the class of the object decides and not merely that there is one.
    const std::vector<Case> cases = {
        {"the handler", "simulate_error_on_recording_audio", {box(int32_t{3})}, "simulate 3", ""},
        {"an engine operation", "set_note_length",
         {SmartPtr<base::core::Object>(RecordingMode::launcher), box(int32_t{4}), box(0.5)}, "set_note_length 1 4", ""},
        {"an enum value of another enumeration", "set_note_length",
         {SmartPtr<base::core::Object>(MonitorMode::on), box(int32_t{4}), box(0.5)}, "",
         "Argument 0 is not a value of the parameter's enum of operation set_note_length"},
        {"a missing argument", "set_note_length", {SmartPtr<base::core::Object>(RecordingMode::launcher), box(int32_t{4})},
         "", "takes 3 arguments, not 2"},
        {"an object of the wrong class", "start_recording_instrument_slot", {box(1.0), clip}, "",
         "is an object of type tamso_core.instrument_note_clip_event, not of type tamso_core.matrix_slot"},
        {"the right class", "start_recording_instrument_slot", {box(1.0), slot}, "slot", ""},
        {"a text for a number", "simulate_error_on_recording_audio", {box(String("3"))}, "", "Argument 0 is not"},
    };
    // While this handler is on top, the protocol's refusals are collected for comparison. The
    // matching pop at the end has to stay, or later tests would write into the same list.
    base::core::pushAssertionHandler(collectRefusal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both records are emptied before each case, because the checks below count entries:
        // exactly one call for an accepted case, exactly one report for a refused one.
        refusals().clear();
        recorder->log.clear();
        auto* operation = dynamic_cast<modrix::core::OperationDefinition*>(
            m.trackRecorderClass->getMember(String(c.operation)));
        ASSERT_NE(operation, nullptr);
        SmartPtr<modrix::protocol::InvokeOperationRequest> call =
            modrix::protocol::InvokeOperationRequest::create(recorder.get(), operation, c.arguments, &side);
        call->applyToClient(&side);
        if (!c.logged.empty()) {
            EXPECT_EQ(recorder->log, std::vector<std::string>{c.logged});
            EXPECT_TRUE(refusals().empty());
        } else {
            EXPECT_TRUE(recorder->log.empty());
            // The size is a fatal check because the following lines read the first element.
            ASSERT_EQ(refusals().size(), 1u);
            // rfind with start position 0 can match at the very beginning only, so this tests for
            // a prefix. The case's own fragment may stand anywhere behind it.
            EXPECT_EQ(refusals()[0].rfind("Unsupported operation: ", 0), 0u) << refusals()[0];
            EXPECT_NE(refusals()[0].find(c.problem), std::string::npos) << refusals()[0];
        }
    }
    base::core::popAssertionHandler();
}

// A task need not carry encoding settings; a sub-task needs its source.
TEST(RecordingSchemaTest, ATaskReadsWithoutEncodingSettingsAndASubTaskNotWithoutItsSource)
{
    TamsoCoreModule& m = module();
    uint32_t nextId = 1;
    SmartPtr<ModelObject> task = test::makeWithRequiredTargets(m.renderingTaskClass.get(), nextId);
    // A round trip: the task is written to bytes and read back with the class's own reader.
    // Required relationships were filled by the helper and must survive it; the encoding settings
    // were left out and must read as null instead of being refused.
    SmartPtr<ModelObject> read =
        m.renderingTaskClass->readObjectFromData(writeCompactBytes(task.get()), modrix::core::ReadOptions::allProperties);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<RenderingTask*>(read.get())->getEncodingSettings(), nullptr);
    EXPECT_NE(static_cast<RenderingTask*>(read.get())->getEngineSharedMemoryHelper(), nullptr);

    // This one is made bare and not with the helper that fills required targets, so that
    // source_object stays null. It then needs its relationships initialised and an id given by
    // hand.
    SmartPtr<ModelObject> subTask(m.audioRenderingSubTaskClass->newInstance());
    subTask->initRelationships();
    subTask->setObjectId(nextId++);
    try {
        m.audioRenderingSubTaskClass->readObjectFromData(writeCompactBytes(subTask.get()),
                                                         modrix::core::ReadOptions::allProperties);
        // Reached only when the read returns normally, which means the null source was accepted.
        // An exception of another type is not caught here and fails the test through the
        // framework.
        ADD_FAILURE() << "read";
    } catch (const modrix::core::NullValueNotAllowedException& e) {
        EXPECT_EQ(e.getMessage().toStdString(),
                  "Null value is not allowed for relationship source_object in class "
                  "tamso_core.audio_rendering_sub_task.");
    }
}

// The recording number follows the peer; the provider's base name and the
// task's range are fixed once made.
TEST(RecordingSchemaTest, TheRecordingNumberIsStored)
{
    TamsoCoreModule& m = module();
    uint32_t nextId = 1;
    SmartPtr<ModelObject> provider = test::makeWithRequiredTargets(m.engineRecordedFileNameProviderClass.get(), nextId);
    // applyValue is the route on which a fixed member stops the engine, as the last test of this
    // file shows for base_name. Using it here shows that recording_number may be changed after the
    // provider was made.
    static_cast<modrix::core::Int32AttributeDefinition*>(
        m.engineRecordedFileNameProviderClass->getMember(String("recording_number")))
        ->applyValue(provider.get(), 5);
    EXPECT_EQ(static_cast<EngineRecordedFileNameProvider*>(provider.get())->getRecordingNumber(), 5);
}

// A recorded file's failures reach the user interface in order: the error
// when it happens (the path and the failure), then the finished file with
// the frames written before it and the whole error text. The path is the
// project folder's "recordings" folder, the name and the recording number.
TEST(RecordingSchemaTest, ARecordedFilesFailureAndItsEndReachTheInterfaceInOrder)
{
    base::core::test::TempDir directory;
    // The project folder is one setting shared by the whole process. It is remembered here and put
    // back at the end, so the temporary directory does not leak into other tests.
    const base::core::String previousFolder = projectDirectory();
    // The file name is made of the base name, a hyphen and the number passed to startWriting:
    // "Bass" and 3 give Bass-3.wav. The cases use the same path one after the other.
    const std::string path = directory.path() + "/recordings/Bass-3.wav";
    const auto error = [&](const std::string& failure) { return "Error writing data to file \"" + path + "\": " + failure; };
    struct Case {
        const char* what;
        uint32_t simulated;
        Lines expected; // with the file id as {id}
    };
    // The frame count in the finished report tells how far the file got. A failure at the open or
    // at a write leaves 0, while a failure at the close still counts the 8192 frames written
    // before it. The failed cases report twice: the bare failure first, then the whole text with
    // the path.
    const std::vector<Case> cases = {
        {"no failure", TrackRecorderSampleBackgroundWriter::noError, {"A finished_writing_audio_file i{id} l8192 \"\""}},
        {"at the open", TrackRecorderSampleBackgroundWriter::failOpen,
         {"A error_writing_audio_file \"" + path + "\" \"Simulated error opening file for recording\"",
          "A finished_writing_audio_file i{id} l0 \"" + error("Simulated error opening file for recording") + "\""}},
        {"at a write", TrackRecorderSampleBackgroundWriter::failWrite,
         {"A error_writing_audio_file \"" + path + "\" \"Simulated error writing audio data\"",
          "A finished_writing_audio_file i{id} l0 \"" + error("Simulated error writing audio data") + "\""}},
        {"at the close", TrackRecorderSampleBackgroundWriter::failClose,
         {"A error_writing_audio_file \"" + path + "\" \"Simulated error closing written audio file\"",
          "A finished_writing_audio_file i{id} l8192 \"" + error("Simulated error closing written audio file") + "\""}},
    };
    // The served document's folder (none) is taken at the login.
    ServedSession served;
    // This has to come after the session's login, which takes over the served document's own
    // folder and would overwrite a value set earlier.
    setProjectDirectory(String(directory.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackRecorderSampleBackgroundWriter writer;
        // The reports are made through the client's copy of the recorder, which is why the lines
        // below begin with "A". The failure to simulate is stored before writing starts, so that
        // an error at the open can take effect.
        writer.owner = served.client.a;
        writer.simulatedError.store(c.simulated);
        engine::SampleDescription description;
        description.bitDepth = engine::SampleDescription::int24;
        description.channelCount = 2;
        description.sampleRate = 48000;
        // The id is drawn at run time and cannot be written into the case table. The expected
        // lines carry a placeholder, which is replaced further down.
        const int32_t id = takeAudioFileId();
        writer.startWriting(id, "Bass", 3, &TrackRecorderAudioFileBeingWrittenPathProvider::instance(), description,
                            false, 0, 0);
        engine::AudioBuffer* silence = engine::AudioBuffer::create(8192, 2);
        writer.writeFrames(*silence, 0, 8192);
        // The buffer is destroyed as soon as writeFrames returns. The writer therefore must not
        // hold on to it: the samples have to be taken over during the call, even though the file
        // is written in the background.
        engine::AudioBuffer::destroy(silence);
        writer.endBeats.store(16.0);
        writer.stopWriting();
        // The file work happens on another thread. Without this wait the marker of the event below
        // could overtake the reports, and the comparison would see too few lines; the file could
        // also still be open when its header is read.
        SampleBackgroundWriter::waitForPendingTasks();
        Lines expected;
        for (std::string line : c.expected) {
            // Lines without the placeholder, such as the error reports, are copied unchanged. The
            // count of 4 is the placeholder's length including its braces.
            if (const std::size_t at = line.find("{id}"); at != std::string::npos) {
                line.replace(at, 4, std::to_string(id));
            }
            expected.push_back(line);
        }
        // The event itself does nothing. It sends the marker, so the result is what the writer had
        // reported before, in the order in which it was reported.
        EXPECT_EQ(served.event([](OnClient&) {}), expected);
        const tmo::test::WaveHeader header = tmo::test::readWaveHeader(tmo::test::readFileBytes(path));
        if (c.simulated == TrackRecorderSampleBackgroundWriter::noError) {
            EXPECT_EQ(header.magic, "RIFF");
            EXPECT_EQ(header.frames, 8192);
        }
        // The next case writes to the same path and should start without a file there. When the
        // open failed there may be nothing to remove; remove then returns false and does not
        // throw.
        std::filesystem::remove(path);
    }
    // Without a project folder the file fails at its open.
    setProjectDirectory(String());
    TrackRecorderSampleBackgroundWriter writer;
    writer.owner = served.client.a;
    engine::SampleDescription description;
    description.channelCount = 1;
    description.sampleRate = 48000;
    // No frames are written between the start and the stop. The error is found at the open, so the
    // path in both reports is empty and the frame count is 0; the fixed id 7 comes back in the
    // finished report.
    writer.startWriting(7, "Bass", 4, &TrackRecorderAudioFileBeingWrittenPathProvider::instance(), description, false,
                        0, 0);
    writer.stopWriting();
    SampleBackgroundWriter::waitForPendingTasks();
    EXPECT_EQ(served.event([](OnClient&) {}),
              (Lines{"A error_writing_audio_file \"\" \"No project directory for recorded audio files\"",
                     "A finished_writing_audio_file i7 l0 \"Error writing data to file \"\": No project directory for "
                     "recorded audio files\""}));
    setProjectDirectory(previousFolder);
}

// Node messages as the recorder's node sends them: beat times in 32.32,
// nodes and value atoms as pointers, modes as their values.
struct NodeMessage {
    // A message is its number and a list of steps that append the arguments. The order of the
    // steps is the order in which the handler reads them, and their types have to fit what that
    // message number expects.
    uint32_t id;
    std::vector<std::function<void(engine::ArgumentsToObject&)>> arguments;
};

// The factor is 2 to the power of 32, the unit of the fixed-point beat time. A quarter of a beat,
// 0.25, becomes 1073741824; fractions that are powers of two stay exact, which keeps the printed
// results short.
std::function<void(engine::ArgumentsToObject&)> beats(double value)
{
    return [value](engine::ArgumentsToObject& a) { a.addBeatTime(engine::BeatTime(value * 4294967296.0)); };
}
std::function<void(engine::ArgumentsToObject&)> integer(int32_t value)
{
    return [value](engine::ArgumentsToObject& a) { a.addInt(value); };
}
std::function<void(engine::ArgumentsToObject&)> real(double value)
{
    return [value](engine::ArgumentsToObject& a) { a.addDouble(value); };
}
std::function<void(engine::ArgumentsToObject&)> single(float value)
{
    return [value](engine::ArgumentsToObject& a) { a.addFloat(value); };
}
// The address is passed on as it is and nothing is kept alive by it. The object has to exist until
// the message has been handled, and a null pointer is a valid argument that reaches the wire as
// null.
std::function<void(engine::ArgumentsToObject&)> pointer(void* value)
{
    return [value](engine::ArgumentsToObject& a) { a.addPointer(value); };
}

// Delivers the messages to the recorder as the tick does, in one event.
void deliver(TrackRecorder* recorder, const std::vector<NodeMessage>& messages)
{
    for (const NodeMessage& m : messages) {
        // Each message gets an argument object of its own, which is deleted right after the call.
        // The handler therefore may read from it but must not keep it.
        auto* arguments = new engine::ArgumentsToObject();
        for (const auto& add : m.arguments) {
            add(*arguments);
        }
        recorder->handleNodeMessage(m.id, arguments);
        delete arguments;
    }
}

// What the node reports reaches the interface ordered, merged and wrapped in
// one undoable step, event by event (each entry of `events` is one event).
TEST(RecordingSchemaTest, TheRecordersReportsLeaveOrderedAndMergedOnePerEvent)
{
    ServedSession served;
    void* volume = served.client.volume;
    const std::string mode0 = "tamso_core.recording_mode=0";
    struct Case {
        const char* what;
        // The events of a case go to the same recorder one after the other, so its state carries
        // over. In the warp marker case the first event sends (0, 0) and (2, 1) and drops (1,
        // 0.5), which lies on the line between them; the second sends (3, 1.6), while (2.5, 1.7)
        // goes back in beats and is left out.
        std::vector<std::vector<NodeMessage>> events;
        // One list of lines for each event, by the same index. An event that should send nothing
        // needs an empty list, since the loop below reads an entry for each.
        std::vector<Lines> expected;
    };
    // In the plateau case, points at beats 1, 2 and 3 share the value 0.5: the one at 1 opens the
    // plateau, the one at 2 is superseded by the one at 3. The end of the write at 4 then adds a
    // point with the held value. In the nested case the slot's stop at 4 does not close the
    // undoable step, because the automation write is still open until 5.
    const std::vector<Case> cases = {
        {"a plateau of automation keeps its first and latest point",
         {{{39, {beats(0)}},
           {40, {pointer(volume), real(0.2)}},
           {45, {pointer(volume), beats(1), real(0.5)}},
           {45, {pointer(volume), beats(2), real(0.5)}},
           {45, {pointer(volume), beats(3), real(0.5)}}},
          {{42, {beats(4)}}}},
         {{"A start_undoable_recording", "A begin_track_automation_write d0",
           "A start_recording_track_automation_for_param #volume d0.2",
           "A begin_track_automation_points_for_param #volume", "A write_track_automation_point d1 d0.5",
           "A write_track_automation_point d3 d0.5"},
          {"A begin_track_automation_points_for_param #volume", "A write_track_automation_point d4 d0.5",
           "A finished_write_track_automation_for_param #volume", "A end_track_automation_write d4",
           "A stop_undoable_recording"}}},
        {"a note's start, its points (two equal ones alone both) and its end in one flush",
         {{{0, {beats(1)}},
           {15, {integer(0), beats(1), integer(60), integer(0), integer(60), single(0.75f)}},
           {20, {integer(0), beats(0.25), integer(60), single(0.5f)}},
           {20, {integer(0), beats(0.5), integer(60), single(0.5f)}},
           {17, {integer(0), integer(60), beats(0.5)}},
           {16, {integer(0), beats(0.75), integer(60), single(0.25f)}},
           {16, {integer(0), beats(0.75), integer(61), single(0.25f)}},
           {1, {beats(2)}}}},
         {{"A start_undoable_recording", "A start_recording d1",
           "A start_instrument_note " + mode0 + " d1 i60 i0 i60 f0.75", "A set_note_length " + mode0 + " i60 d0.5",
           "A set_note_transpose " + mode0 + " d0.25 i60 d0.5", "A set_note_transpose " + mode0 + " d0.5 i60 d0.5",
           "A end_instrument_note " + mode0 + " d0.75 i60 f0.25", "A stop_recording d2",
           "A stop_undoable_recording"}}},
        {"adjacent clear ranges merge, others leave at once",
         {{{37, {beats(0), beats(4)}}, {37, {beats(4), beats(8)}}},
          {{37, {beats(8), beats(9)}}, {37, {beats(10), beats(12)}}}},
         {{"A clear_arrangement_range d0 d8"},
          {"A clear_arrangement_range d8 d9", "A clear_arrangement_range d10 d12"}}},
        {"warp markers: the first file's list from (0, 0), each sent once, a point on the line dropped",
         {{{4, {integer(7), pointer(nullptr), integer(3), integer(48000), integer(2)}},
           {7, {beats(1), real(0.5)}},
           {7, {beats(2), real(1.0)}}},
          {{7, {beats(3), real(1.6)}}, {7, {beats(2.5), real(1.7)}}}},
         {{"A start_recording_audio_file i7 null i3 i48000 i2", "A insert_audio_warp_marker d0 d0",
           "A insert_audio_warp_marker d2 d1"},
          {"A insert_audio_warp_marker d3 d1.6"}}},
        {"nested recordings make one undoable step",
         {{{10, {beats(0), pointer(nullptr)}}, {39, {beats(0)}}}, {{11, {beats(4)}}}, {{42, {beats(5)}}}},
         {{"A start_undoable_recording", "A start_recording_instrument_slot d0 null",
           "A begin_track_automation_write d0"},
          {"A stop_recording_instrument_slot d4"},
          {"A end_track_automation_write d5", "A stop_undoable_recording"}}},
        {"the latest launcher clip duration", {{{14, {beats(2)}}, {14, {beats(3)}}}},
         {{"A update_launcher_clip_duration d3"}}},
        {"stopping an overdub drops pending clip automation, stopping a slot flushes it first",
         {{{30, {beats(0), pointer(nullptr)}}, {25, {pointer(volume), beats(1), real(0.3)}}, {31, {beats(2)}}},
          {{10, {beats(0), pointer(nullptr)}}, {25, {pointer(volume), beats(1), real(0.3)}}, {11, {beats(2)}}}},
         {{"A start_undoable_recording", "A start_launcher_clip_overdubbing d0 null",
           "A stop_launcher_clip_overdubbing d2", "A stop_undoable_recording"},
          {"A start_undoable_recording", "A start_recording_instrument_slot d0 null",
           "A begin_clip_automation_points_for_param #volume", "A write_launcher_clip_automation_point d1 d0.3",
           "A stop_recording_instrument_slot d2", "A stop_undoable_recording"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t e = 0; e < c.events.size(); ++e) {
            SCOPED_TRACE(e);
            // The messages of one inner list are delivered inside one event, so they are flushed
            // together. Splitting them over two events would change the merging and with it the
            // expected lines.
            EXPECT_EQ(served.event([&](OnClient& client) { deliver(client.a, c.events[e]); }), c.expected[e]);
        }
    }
    // An extension not later than the pending one changes nothing. Read in
    // the buffer: on the wire the merged call may pass the event's marker.
    served.event([&](OnClient& client) {
        // The recording is started, then extended to 6 and to 5. The smaller end has to be
        // ignored, as a clip being recorded does not shrink; the pending value stays 6.0.
        deliver(client.a, {{0, {beats(0)}}, {9, {beats(6)}}, {9, {beats(5)}}});
        ASSERT_NE(client.a->getBuffer(), nullptr);
        EXPECT_TRUE(client.a->getBuffer()->extensionPending);
        EXPECT_EQ(client.a->getBuffer()->extensionEnd, 6.0);
        // Ends the recording begun above, so the recorder does not leave this event with an open
        // take.
        deliver(client.a, {{1, {beats(6)}}});
    });
}

// ---- the recorder's node, scripted block by block ----

class ScriptedAudioSource final : public AudioSourceNode {
public:
    // An audio input whose answers the test sets through its two fields. With no buffer set it
    // acts as an input without channels; the buffer is borrowed, so the test has to keep it until
    // the node is done with it.
    ScriptedAudioSource() : AudioSourceNode(nullptr) {}
    const engine::AudioBuffer* getAudioBuffer() const override { return buffer; }
    engine::AudioOutport* getAudioOutport() const override { return nullptr; }
    int32_t getRecordingCompensationDelay(uint32_t, uint32_t) const override { return latency; }
    const engine::AudioBuffer* buffer = nullptr;
    int32_t latency = 0;
};

// Blocks of 3000 frames at 48000 Hz and 120 beats per minute: an eighth of
// a beat each.
struct Script {
    // 3000 frames at 48000 Hz last 0.0625 seconds, and at two beats per second that is 0.125
    // beats. The positions in the expected lines are multiples or fractions of this step.
    static constexpr uint32_t FRAMES = 3000;
    // An eighth of a beat in the fixed-point unit: one beat is 1 shifted by 32, so an eighth is 1
    // shifted by 29.
    static constexpr engine::BeatTime EIGHTH = engine::BeatTime(1) << 29;

    Script()
    {
        // The context points at this object's own tempo, and loop() makes it point at its tables
        // too. A copied or moved Script would leave the context pointing into the old object, so
        // keep it in one place.
        context.tempo = &tempo;
        context.sampleRate = 48000;
        context.chunkLength = FRAMES;
        context.oversamplingFactor = 1;
        context.advancing = true;
    }
    // The next block, without the previous block's one-off fields.
    void next()
    {
        // Moves the position on and takes back what was true for one block. The recording flag,
        // the automation flags and the beat events are states that stay until a test changes them.
        context.blockBeatTime += EIGHTH;
        // Here -1 says that recording did not start or stop in this block. Zero would not do,
        // because frame 0 is a valid offset and the cases use it.
        context.recordingStartedAt = -1;
        context.recordingStoppedAt = -1;
        context.jumped = context.looped = false;
        context.jumpIndex = -1;
        context.beatTimeTable = nullptr;
        context.unwrappedPositions = nullptr;
    }
    // A loop wrap at `frame` from `from` back to `to`.
    void loop(int32_t frame, engine::BeatTime from, engine::BeatTime to)
    {
        context.jumped = context.looped = true;
        context.jumpIndex = frame;
        context.jumpFrom = from;
        context.jumpTo = to;
        // One entry more than there are frames, so that the position at the end of the block can
        // be read as well.
        table.resize(FRAMES + 1);
        linear.resize(FRAMES + 1);
        for (uint32_t i = 0; i <= FRAMES; ++i) {
            // Multiplying before dividing keeps the integer precision. The product is at most 1
            // shifted by 29, times 3000, which stays far within 64 bits.
            const engine::BeatTime advance = EIGHTH * i / FRAMES;
            linear[i] = context.blockBeatTime + advance;
            // Before the jump both tables agree. With the wrap at frame 1500 from 0.1875 to 0 in a
            // block starting at 0.125, the linear table reads 0.1875 at frame 1500 and 0.25 at the
            // end, and the wrapped one 0 and 0.0625.
            table[i] = int32_t(i) < frame ? linear[i] : to + (linear[i] - from);
        }
        // The context borrows the vectors' storage. It is valid until the vectors are resized or
        // destroyed; next() clears the two pointers so that the following block does not see an
        // old table.
        context.beatTimeTable = table.data();
        context.unwrappedPositions = linear.data();
    }

    double tempo = 120;
    engine::Context context;
    std::vector<engine::BeatTime> table, linear;
};

engine::NoteEvent noteEvent(int32_t type, int32_t frame, int32_t key, float velocity)
{
    engine::NoteEvent e{};
    // Event times count 256ths of a frame, hence the shift: frame 1500 becomes 384000. Fields not
    // set here are zero from the initialisation above.
    e.time = frame << 8;
    e.type = type;
    e.key = key;
    e.velocity = velocity;
    return e;
}

// What the interface receives of a recording that the node makes from
// scripted blocks: one event (so one flush), from the node's context to the
// wire.
TEST(RecordingSchemaTest, TheRecorderNodeTurnsScriptedBlocksIntoTheInterfacesOperations)
{
    ServedSession served;
    const std::string mode0 = "tamso_core.recording_mode=0";
    struct Case {
        const char* what;
        // The function receives an armed node whose source is already requested, and a script at
        // position 0. It sets the context fields for a block before playing it.
        std::function<void(TrackRecorderNode&, BufferedNoteSourceNode&, Script&)> blocks;
        Lines expected;
    };
    // Plays one block: the note buffer is emptied and refilled, the node processes, and the script
    // moves on. Emptying first matters because the buffer is not cleared by the node here, and old
    // notes would count again.
    auto play = [](TrackRecorderNode& node, BufferedNoteSourceNode& notes, Script& s,
                   std::vector<engine::NoteEvent> events) {
        notes.getEventBuffer().clear();
        for (const engine::NoteEvent& e : events) {
            notes.getEventBuffer().append(e);
        }
        node.process(&s.context);
        s.next();
    };
    const std::vector<Case> cases = {
        {"an instrument take: its note, its length, its end, then the stop",
         [&](TrackRecorderNode& node, BufferedNoteSourceNode& notes, Script& s) {
             // The note starts at frame 1500 of the first block, beat 0.0625, and its release at
             // the start of the second block is beat 0.125, so its length is 0.0625. The
             // record-off at the start of the third block ends the take at 0.25.
             s.context.recording = true;
             s.context.recordingStartedAt = 0;
             play(node, notes, s, {noteEvent(0, 1500, 60, 0.5f)});
             play(node, notes, s, {noteEvent(1, 0, 60, 0.25f)});
             s.context.recording = false;
             s.context.recordingStoppedAt = 0;
             play(node, notes, s, {});
         },
         {"A start_undoable_recording", "A start_recording d0", "A start_recording_instrument_clip d0 false",
          "A start_instrument_note " + mode0 + " d0.0625 i60 i0 i60 f0.5", "A set_note_length " + mode0 + " i60 d0.0625",
          "A end_instrument_note " + mode0 + " d0.0625 i60 f0.25", "A extend_recording_clip d0.25",
          "A stop_recording_instrument_clip false", "A stop_recording d0.25", "A stop_undoable_recording"}},
        {"a note played shortly before the recording starts is recorded at its start",
         [&](TrackRecorderNode& node, BufferedNoteSourceNode& notes, Script& s) {
             // The note comes at frame 2000 of the block before the recording, 1000 frames or
             // about 21 milliseconds early. It is kept and written at clip position 0, and after
             // the first recorded block its length is 0.125, counted from the start of the
             // recording and not from the key press.
             play(node, notes, s, {noteEvent(0, 2000, 64, 1.0f)});
             s.context.recording = true;
             s.context.recordingStartedAt = 0;
             play(node, notes, s, {});
         },
         {"A start_undoable_recording", "A start_recording d0.125", "A start_recording_instrument_clip d0.125 false",
          "A start_instrument_note " + mode0 + " d0 i64 i0 i64 f1", "A set_note_length " + mode0 + " i64 d0.125"}},
        {"record off and on at one offset while recording: the stop first",
         [&](TrackRecorderNode& node, BufferedNoteSourceNode& notes, Script& s) {
             // Stop and start carry the same offset, beat 0.125 + 0.0625 = 0.1875, while the
             // recording flag stays on. Taking the start first would leave nothing recording
             // afterwards; with the stop first there are two takes, each in an undoable step of
             // its own.
             s.context.recording = true;
             s.context.recordingStartedAt = 0;
             play(node, notes, s, {});
             s.context.recordingStartedAt = 1500;
             s.context.recordingStoppedAt = 1500;
             play(node, notes, s, {});
         },
         {"A start_undoable_recording", "A start_recording d0", "A start_recording_instrument_clip d0 false",
          "A extend_recording_clip d0.1875", "A stop_recording_instrument_clip false", "A stop_recording d0.1875",
          "A stop_undoable_recording", "A start_undoable_recording", "A start_recording d0.1875",
          "A start_recording_instrument_clip d0.1875 false"}},
        {"choosing the same source again while recording changes nothing",
         [&](TrackRecorderNode& node, BufferedNoteSourceNode& notes, Script& s) {
             s.context.recording = true;
             s.context.recordingStartedAt = 0;
             play(node, notes, s, {});
             // The request names the source that is already in use. Treating it as a change would
             // end the clip and begin another, which the three expected lines rule out.
             node.requestSource(&notes);
             play(node, notes, s, {});
         },
         {"A start_undoable_recording", "A start_recording d0", "A start_recording_instrument_clip d0 false"}},
        {"a loop jump ends one pass and starts the next; the held note goes on growing",
         [&](TrackRecorderNode& node, BufferedNoteSourceNode& notes, Script& s) {
             s.context.recording = true;
             s.context.recordingStartedAt = 0;
             play(node, notes, s, {noteEvent(0, 0, 60, 0.5f)});
             // The wrap comes half-way through the second block: the pass ends at 0.1875 and the
             // next clip begins at 0, with the flag telling that a loop caused it. The note is not
             // split: its length is 0.1875 at the jump and 0.25 at the end of the block, counted
             // across the wrap.
             s.loop(1500, 3 * Script::EIGHTH / 2, 0);
             play(node, notes, s, {});
         },
         {"A start_undoable_recording", "A start_recording d0", "A start_recording_instrument_clip d0 false",
          "A start_instrument_note " + mode0 + " d0 i60 i0 i60 f0.5", "A set_note_length " + mode0 + " i60 d0.1875",
          "A extend_recording_clip d0.1875", "A stop_recording_instrument_clip true",
          "A start_recording_instrument_clip d0 true", "A set_note_length " + mode0 + " i60 d0.25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BufferedNoteSourceNode notes(nullptr);
        Script script;
        // The pointer is declared outside the event so that the node lives on into the clean-up
        // event. It also comes after the note source, so the node goes first if the test ends
        // early.
        std::unique_ptr<TrackRecorderNode> node;
        EXPECT_EQ(served.event([&](OnClient& client) {
                      node = std::make_unique<TrackRecorderNode>(client.a);
                      // Arming and choosing the source are requests made before the first block.
                      // The expected first lines show that both have taken effect by the time that
                      // block is recorded.
                      node->requestArm(true);
                      node->requestSource(&notes);
                      c.blocks(*node, notes, script);
                  }),
                  c.expected);
        // The next case starts from a stopped recorder.
        served.event([&](OnClient&) {
            script.context.recording = false;
            script.context.recordingStoppedAt = 0;
            play(*node, notes, script, {});
            node.reset();
        });
    }
}

// A parameter's changes while the arranger writes automation: the value
// before, then two points at a jump of more than half the range, one point
// otherwise; held to the end of the write.
TEST(RecordingSchemaTest, TheRecorderNodeWritesAParametersChangesAsTrackAutomation)
{
    ServedSession served;
    const Lines lines = served.event([&](OnClient& client) {
        auto* volume = dynamic_cast<ValueAtom*>(client.volume);
        ASSERT_NE(volume, nullptr);
        // The value atom needs a node of its own before the recorder's node handles changes to it.
        // No running engine owns that node here, so the test takes it back and deletes it at the
        // end.
        ASSERT_NE(volume->createNode<ValueAtomNode>(), nullptr);
        Script script;
        TrackRecorderNode node(client.a);
        script.context.writingArrangerAutomation = true;
        // The new value comes first and the previous one second: the parameter goes from 0.2 to
        // 0.9. The step of 0.7 is more than half the range, so two points at the same beat make it
        // a jump and not a ramp.
        node.appendValueChange({0.9, 0.2, volume, 0, AtomValueChange::CHANGE});
        node.process(&script.context);
        script.next();
        // A step of 0.1 is below half the range and gives no second point for the old value. What
        // reaches the wire is a single point with 1.0 at beat 0.25, where the write ends.
        node.appendValueChange({1.0, 0.9, volume, 0, AtomValueChange::CHANGE});
        node.process(&script.context);
        script.next();
        // The end of the write is noticed when a block is processed with the flag off, so this
        // third call is needed for the last four lines. It stands at beat 0.25, after two blocks.
        script.context.writingArrangerAutomation = false;
        node.process(&script.context);
        // No engine deletes the node made here.
        delete volume->takeNode();
    });
    EXPECT_EQ(lines, (Lines{"A start_undoable_recording", "A begin_track_automation_write d0",
                            "A start_recording_track_automation_for_param #volume d0.2",
                            "A begin_track_automation_points_for_param #volume",
                            "A write_track_automation_point d0 d0.2", "A write_track_automation_point d0 d0.9",
                            "A write_track_automation_point d0.25 d1",
                            "A finished_write_track_automation_for_param #volume",
                            "A end_track_automation_write d0.25", "A stop_undoable_recording"}));
}

// A burst past the ring keeps its newest events; note-ons past the held
// notes' room are not recorded.
TEST(RecordingSchemaTest, TheRecorderNodeBoundsItsRingAndItsHeldNotes)
{
    // The ring can be tested without a recorder because nothing is processed or reported. Of 2000
    // pushed events 1024 remain, so 976 gave way; this checks the number that stays.
    TrackRecorderNode ring(nullptr);
    for (int32_t i = 0; i < 2000; ++i) {
        ring.pushNoteEvent(noteEvent(0, i, 60, 0.5f));
    }
    EXPECT_EQ(ring.pendingNoteEvents(), 1024u);

    ServedSession served;
    BufferedNoteSourceNode notes(nullptr);
    Script script;
    std::unique_ptr<TrackRecorderNode> node;
    const Lines lines = served.event([&](OnClient& client) {
        node = std::make_unique<TrackRecorderNode>(client.a);
        node->requestArm(true);
        node->requestSource(&notes);
        script.context.recording = true;
        script.context.recordingStartedAt = 0;
        // 300 note-ons of the same key fall into frames 0 to 299 of one block, without a release
        // between them. Each counts as a held note of its own, so the room runs out within the
        // block.
        for (int32_t i = 0; i < 300; ++i) {
            notes.getEventBuffer().append(noteEvent(0, i, 60, 0.5f));
        }
        node->process(&script.context);
        // Read inside the event, straight after the block, while the notes are still held.
        EXPECT_EQ(node->heldNotes[0].size(), TrackRecorderNode::HELD_NOTE_CAPACITY);
    });
    served.event([&](OnClient&) {
        script.next();
        // The note buffer still has the 300 events of the first block. It is emptied before the
        // stop is processed, so that they are not played a second time.
        notes.getEventBuffer().clear();
        script.context.recording = false;
        script.context.recordingStoppedAt = 0;
        node->process(&script.context);
        node.reset();
    });
    // Counts the lines that begin with a note start. The room for held notes is 256, so 44 of the
    // 300 leave no line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("A start_instrument_note", 0) == 0; }),
              256);
}

// An input whose bus type is unsupported has no channels: its file fails at
// the open with one error, and the node goes on with the next blocks.
TEST(RecordingSchemaTest, RecordingAnInputWithoutChannelsReportsAnErrorAndRunsOn)
{
    base::core::test::TempDir directory;
    const base::core::String previousFolder = projectDirectory();
    ServedSession served;
    setProjectDirectory(String(directory.path()));
    // The provider's number is the last one used: with 2 the recorded file is Bass-3.wav, which
    // the path below expects. It is declared outside the event because the node keeps a plain
    // pointer to it.
    EngineRecordedFileNameProviderNode provider(nullptr, "Bass", 2);
    Lines lines = served.event([&](OnClient& client) {
        ScriptedAudioSource input; // no buffer
        Script script;
        auto node = std::make_unique<TrackRecorderNode>(client.a);
        node->fileNameProviderNode = &provider;
        node->requestArm(true);
        node->requestSource(&input);
        script.context.recording = true;
        script.context.recordingStartedAt = 0;
        // Three blocks run after the file has failed to open, and the recording stops at the start
        // of the fourth, at 3 times 0.125, beat 0.375. The stop line with this position shows that
        // the node kept going.
        for (int i = 0; i < 3; ++i) {
            node->process(&script.context);
            script.next();
        }
        script.context.recording = false;
        script.context.recordingStoppedAt = 0;
        node->process(&script.context);
        node.reset(); // waits for the writer thread
    });
    // The writer's reports come from another thread and may belong to either event. A second,
    // empty event collects the late ones before anything is counted.
    const Lines more = served.event([](OnClient&) {});
    lines.insert(lines.end(), more.begin(), more.end());
    const std::string path = directory.path() + "/recordings/Bass-3.wav";
    const std::string failure = "Unsupported channel count writing audio file 0";
    // Exactly one error is expected, however many blocks follow it. The other two checks ask for
    // presence and not for a position, since the reports are not ordered against the node's calls.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A error_writing_audio_file \"" + path + "\" \"" + failure + "\""),
              1);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("A finished_writing_audio_file", 0) == 0; }),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "A stop_recording d0.375"), lines.end());
    setProjectDirectory(previousFolder);
}

// ---- the launcher side of the recorder's node ----

engine::ClipEvent clipEvent(int32_t kind, int32_t frame, void* node, int32_t seed = 0)
{
    engine::ClipEvent e{};
    // The same 256ths of a frame as in noteEvent. The node pointer may be null for kinds that name
    // no clip or slot, as the slot's stop does, and the seed comes back as the last number of the
    // launcher clip's start.
    e.time = frame << 8;
    e.kind = kind;
    e.node = node;
    e.seed = seed;
    return e;
}

// A recorder on the audio track with a note input, the launcher's and the
// clip sequencer's event streams, a launcher clip and a slot.
struct LauncherRig {
    // The clip node and the slot node are built over the client's copies, so their objects print
    // as "#clip" and "#slot". Besides the note input, the recorder's node gets two streams of clip
    // events; those are borrowed from this object.
    explicit LauncherRig(OnClient& client)
        : clip(client.clip, 0.0, 4.0, nullptr, ClipEventNode::Settings{}, nullptr), slot(client.slot),
          node(std::make_unique<TrackRecorderNode>(client.a))
    {
        node->requestArm(true);
        node->requestSource(&notes);
        node->setLauncherEventInput(&launcher);
        node->setClipPlaybackInput(&playback);
    }
    // One block with these events; then the next block's context.
    void play(std::vector<engine::ClipEvent> launched, std::vector<engine::NoteEvent> played = {},
              std::vector<engine::ClipEvent> playbackEvents = {})
    {
        // Buffers are emptied before they are filled, because events stay in them after a block
        // and would otherwise be handled twice. An argument left out means that the stream is
        // empty for this block.
        launcher.getBuffer()->clear();
        for (const engine::ClipEvent& e : launched) {
            launcher.getBuffer()->append(e);
        }
        playback.getBuffer()->clear();
        for (const engine::ClipEvent& e : playbackEvents) {
            playback.getBuffer()->append(e);
        }
        notes.getEventBuffer().clear();
        for (const engine::NoteEvent& e : played) {
            notes.getEventBuffer().append(e);
        }
        node->process(&script.context);
        script.next();
        // The report tick is set by a case before a block and holds for that block. next() does
        // not take it back, so it is done here.
        script.context.uiUpdateDue = false;
    }
    // The values the recording outport holds after the block.
    std::vector<bool> recordingStates() const
    {
        std::vector<bool> values;
        // Reads the outport's buffer as it stands after the last block, so call it right after
        // play(). A list of two values means that the state changed within the block.
        const engine::EventBufferBase* events = node->getRecordingOutport().getBuffer();
        for (uint32_t i = 0; i < events->count; ++i) {
            values.push_back(events->event<engine::BoolEvent>(i).value);
        }
        return values;
    }

    InstrumentNoteClipEventNode clip;
    MatrixSlotNode slot;
    BufferedNoteSourceNode notes{nullptr};
    engine::EventOutport launcher{22, 16};
    engine::EventOutport playback{22, 16};
    Script script;
    // Declared last, so it is destroyed first, while the event streams, the note source and the
    // nodes it points at still exist. Keep it behind them when adding members.
    std::unique_ptr<TrackRecorderNode> node;
};

// Slot recordings, a launched clip written into the arrangement, overdubs
// and launcher clip automation, from scripted blocks to the wire (each case
// one event, so one flush).
TEST(RecordingSchemaTest, TheRecorderNodeRecordsTheLaunchersSide)
{
    ServedSession served;
    const std::string mode1 = "tamso_core.recording_mode=1";
    struct Case {
        const char* what;
        std::function<void(LauncherRig&, OnClient&)> blocks;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"an instrument slot take: notes in launcher time, the duration on the report tick, the stop",
         [&](LauncherRig& r, OnClient&) {
             r.play({}); // the source is chosen
             // The slot starts with the second block, at beat 0.125, and launcher time counts from
             // there: the note at frame 1500 stands at 0.0625. The duration reported with the next
             // block is 0.25, and the stop half-way through the fourth block gives 0.3125.
             r.play({clipEvent(engine::ClipEvent::startSlotRecording, 0, &r.slot)}, {noteEvent(0, 1500, 60, 0.5f)});
             EXPECT_EQ(r.recordingStates(), std::vector<bool>{true});
             r.script.context.uiUpdateDue = true;
             r.play({}, {noteEvent(1, 0, 60, 0.25f)});
             r.play({clipEvent(engine::ClipEvent::stopSlotRecording, 1500, nullptr)});
             // The stop lies at frame 1500, so the block holds true and then false. The start
             // above was at frame 0 and gave a single value.
             EXPECT_EQ(r.recordingStates(), (std::vector<bool>{true, false}));
         },
         {"A start_undoable_recording", "A start_recording_instrument_slot d0.125 #slot",
          "A start_instrument_note " + mode1 + " d0.0625 i60 i0 i60 f0.5", "A set_note_length " + mode1 + " i60 d0.0625",
          "A end_instrument_note " + mode1 + " d0.0625 i60 f0.25", "A update_launcher_clip_duration d0.25",
          "A stop_recording_instrument_slot d0.3125", "A stop_undoable_recording"}},
        {"a launched clip is written into the arrangement from the record-on to the record-off",
         [&](LauncherRig& r, OnClient&) {
             // The clip starts at beat 0 and the recording at frame 1500 of the second block, beat
             // 0.1875. The clip has already played 0.1875 by then, which is passed along with its
             // seed 7 so that the written clip continues where the launcher stands.
             r.play({clipEvent(engine::ClipEvent::startClip, 0, &r.clip, 7)});
             r.script.context.recording = true;
             r.script.context.recordingStartedAt = 1500;
             r.play({});
             r.script.context.uiUpdateDue = true;
             r.play({});
             r.script.context.recording = false;
             r.script.context.recordingStoppedAt = 0;
             r.play({});
             // One more block is needed after the record-off: the take ends at 0.375, but the
             // automation write is closed at 0.5, the start of this block. The undoable step stays
             // open until then.
             r.play({});
         },
         {"A start_undoable_recording", "A start_recording d0.1875",
          "A start_recording_launcher_clip_on_arrangement d0.1875 d0 #clip d0.1875 i7",
          "A begin_track_automation_write d0.1875", "A update_end_time_of_launcher_clip_being_recorded_on_arrangement d0.25",
          "A stop_recording_launcher_clip_on_arrangement d0.375 d0", "A stop_recording d0.375",
          "A end_track_automation_write d0.5", "A stop_undoable_recording"}},
        {"an overdub starts with its first note and ends, releasing its notes, when overdubbing is switched off",
         [&](LauncherRig& r, OnClient&) {
             r.script.context.overdubbingLauncherClips = true;
             // The clip starts at frame 0, but the overdub is reported at the note, beat 0.0625.
             // Switching overdubbing off at 0.125 ends it without a release from the player, so
             // the note end carries the velocity of its start, 0.5.
             r.play({clipEvent(engine::ClipEvent::startClip, 0, &r.clip)}, {noteEvent(0, 1500, 60, 0.5f)});
             r.script.context.overdubbingLauncherClips = false;
             r.play({});
         },
         {"A start_undoable_recording", "A start_launcher_clip_overdubbing d0.0625 #clip",
          "A start_instrument_note " + mode1 + " d0.0625 i60 i0 i60 f0.5", "A set_note_length " + mode1 + " i60 d0.0625",
          "A end_instrument_note " + mode1 + " d0.0625 i60 f0.5", "A stop_launcher_clip_overdubbing d0.125",
          "A stop_undoable_recording"}},
        {"a parameter written into the playing clip; a time-signature change restarts it; points pending at the stop "
         "are dropped",
         [&](LauncherRig& r, OnClient& client) {
             auto* volume = dynamic_cast<ValueAtom*>(client.volume);
             ASSERT_NE(volume->createNode<ValueAtomNode>(), nullptr);
             r.script.context.writingClipLauncherAutomation = true;
             r.play({clipEvent(engine::ClipEvent::startClip, 0, &r.clip)});
             // The change from 0.2 to 0.3 is handled in the second block, so the write starts at
             // beat 0.125 with the old value as the parameter's first one. The step is small and
             // gives one point.
             r.node->appendValueChange({0.3, 0.2, volume, 0, AtomValueChange::CHANGE});
             r.play({});
             // The event comes through the playback stream and not the launcher's, half-way
             // through the third block. No further start or stop of the write appears on the wire
             // for it; the write ends at 0.375, where the flag is off.
             r.play({}, {}, {clipEvent(engine::ClipEvent::contentTimeSignatureChanges, 1500, &r.clip)});
             r.script.context.writingClipLauncherAutomation = false;
             r.play({});
             delete volume->takeNode();
         },
         {"A start_undoable_recording", "A start_launcher_clip_automation_write d0.125 #clip",
          "A start_recording_clip_automation_for_param #volume d0.2", "A begin_clip_automation_points_for_param #volume",
          "A write_launcher_clip_automation_point d0.125 d0.3", "A stop_launcher_clip_automation_write d0.375",
          "A stop_undoable_recording"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LauncherRig> rig;
        EXPECT_EQ(served.event([&](OnClient& client) {
                      rig = std::make_unique<LauncherRig>(client);
                      c.blocks(*rig, client);
                  }),
                  c.expected);
        // The rig is destroyed in an event of its own, on the object-manager thread. If its end
        // sends anything, those lines are dropped here and do not reach the next case.
        served.event([&](OnClient&) { rig.reset(); });
    }
}

// An audio slot take while the arrangement records audio shares its file;
// the file closes when both have stopped. The arrangement's take ends on the
// grid point its record-off lies on.
TEST(RecordingSchemaTest, AnAudioSlotTakeSharesTheArrangementsFile)
{
    base::core::test::TempDir directory;
    const base::core::String previousFolder = projectDirectory();
    ServedSession served;
    setProjectDirectory(String(directory.path()));
    EngineRecordedFileNameProviderNode provider(nullptr, "Bass", 2);
    // One block's worth of stereo samples, handed to the node again for each block. It is
    // destroyed after the node is gone.
    engine::AudioBuffer* buffer = engine::AudioBuffer::create(Script::FRAMES, 2);
    ScriptedAudioSource input;
    input.buffer = buffer;
    int32_t fileId = -1;
    Lines lines = served.event([&](OnClient& client) {
        LauncherRig r(client);
        r.node->fileNameProviderNode = &provider;
        // Replaces the note source requested by the rig's constructor before a block has run, so
        // the recording starts as an audio take.
        r.node->requestSource(&input);
        r.script.context.recording = true;
        r.script.context.recordingStartedAt = 0;
        r.play({});
        // The file id is given out at run time and is needed for the expected lines, so it is read
        // from the writer in use while the file is open.
        fileId = r.node->writers[r.node->currentWriter].getFileId();
        // Half-way through the second block the slot take starts in the file already open: beat
        // 0.1875, and 4500 frames or 0.09375 seconds into the file. It stops a block later at
        // 0.3125 beats and 0.15625 seconds, with a length of 0.125.
        r.play({clipEvent(engine::ClipEvent::startSlotRecording, 1500, &r.slot)});
        r.play({clipEvent(engine::ClipEvent::stopSlotRecording, 1500, nullptr)});
        // The slot take has ended but the arrangement's has not, so closing here would cut the
        // arrangement's recording short.
        EXPECT_TRUE(r.node->audioFileOpen);
        // The grid point at the record-off lies 1/64 beat after the block's
        // position there.
        const engine::BeatEvent tick{r.script.context.blockBeatTime + Script::EIGHTH / 2 + (engine::BeatTime(1) << 26),
                                     0, 0, 0, uint64_t(1500) << 32, 1.0f};
        r.script.context.beatEvents = &tick;
        r.script.context.beatEventCount = 1;
        r.script.context.recording = false;
        r.script.context.recordingStoppedAt = 1500;
        r.play({});
        // The context points at a local event. next() does not clear this pointer, so it is taken
        // back by hand before the local goes out of scope.
        r.script.context.beatEvents = nullptr;
        r.script.context.beatEventCount = 0;
        EXPECT_FALSE(r.node->audioFileOpen);
        r.node.reset(); // waits for the writer thread
    });
    const std::string f = "i" + std::to_string(fileId);
    // The finished report comes from the writer thread and has no fixed place among the other
    // lines, so it is removed before the exact comparison. If it comes too late for this event,
    // the empty event below takes it.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("A finished_writing_audio_file", 0) == 0; }),
                lines.end());
    EXPECT_EQ(lines, (Lines{"A start_undoable_recording", "A start_recording d0", "A start_recording_audio_file " + f +
                                                                                      " null i3 i48000 i2",
                            "A insert_audio_warp_marker d0 d0", "A start_recording_audio_on_arrangement i0 d0 " + f + " d0 d0",
                            "A start_recording_audio_slot i1 d0.1875 #slot " + f + " d0.1875 d0.09375",
                            "A stop_recording_audio_slot i1 d0.125 d0.3125 d0.15625",
                            "A stop_recording_audio_on_arrangement i0 d0.453125 d0.453125 d0.21875 true",
                            "A stop_recording_audio_file", "A stop_recording d0.453125",
                            "A stop_undoable_recording"}));
    served.event([](OnClient&) {});
    engine::AudioBuffer::destroy(buffer);
    setProjectDirectory(previousFolder);
}

// A parameter inside an object that leaves the track: its automation being
// recorded is forgotten and the node's reports about it produce nothing
// until the object's node is deleted; then they flow again.
TEST(RecordingSchemaTest, ReportsAboutAParameterOfARemovedObjectAreDroppedUntilItsNodeIsDeleted)
{
    ServedSession served;
    void* volume = served.client.volume;
    // Stands in for the engine's node manager while objects are registered and deleted. It is
    // declared outside the event, and the guard inside makes it active for the event's duration.
    test::RecordingNodeManager manager;
    ModelObject* mixer = nullptr;
    const Lines lines = served.event([&](OnClient& client) {
        test::ActiveNodeManager active(manager);
        mixer = client.volume->getParent();
        ASSERT_NE(mixer, nullptr);
        deliver(client.a, {{39, {beats(0)}}, {40, {pointer(volume), real(0.2)}}, {45, {pointer(volume), beats(1), real(0.5)}}});
        // Registers the mixer, the volume's parent, as having left the track. The point at beat 1
        // is still pending and is discarded with it, although the reports already sent stay sent.
        registerChildObject(client.a, mixer);
        registerChildObject(client.a, client.clip); // a timed event is not kept
        EXPECT_EQ(client.a->getRemovedObjectCount(), 1u);
        // The recorder finds that the volume belongs to a removed object by way of its parent, so
        // both messages vanish: no line with 0.5 as a start value or with 0.7 appears.
        deliver(client.a, {{40, {pointer(volume), real(0.5)}}, {45, {pointer(volume), beats(2), real(0.7)}}});
        EXPECT_TRUE(client.a->forgetDeletedObject(static_cast<EngineObject*>(mixer)));
        // After the mixer is forgotten the same volume is reported again. The point at beat 3
        // opens a fresh list, and the end of the write at 4 holds its value of 0.9.
        deliver(client.a, {{45, {pointer(volume), beats(3), real(0.9)}}, {42, {beats(4)}}});
    });
    EXPECT_EQ(lines, (Lines{"A start_undoable_recording", "A begin_track_automation_write d0",
                            "A start_recording_track_automation_for_param #volume d0.2",
                            "A begin_track_automation_points_for_param #volume", "A write_track_automation_point d3 d0.9",
                            "A write_track_automation_point d4 d0.9",
                            "A finished_write_track_automation_for_param #volume", "A end_track_automation_write d4",
                            "A stop_undoable_recording"}));
}

// The track tells its recorder of the owned objects that leave it: an
// element removed from a list, and every element of a cleared list.
TEST(RecordingSchemaTest, ATrackTellsItsRecorderOfTheObjectsLeavingIt)
{
    TamsoCoreModule& m = module();
    test::RecordingNodeManager manager;
    test::TrackDocument tracks = test::makeTrackDocument();
    uint32_t nextId = 5000;
    // The test keeps references of its own, so the lanes outlive their removal from the track and
    // can still be asked about and released one by one.
    SmartPtr<ModelObject> lanes[3];
    for (SmartPtr<ModelObject>& lane : lanes) {
        lane = test::makeWithRequiredTargets(m.permanentAutomationLaneClass.get(), nextId);
        test::storeRelationship(tracks.audio, "automation_lanes", lane.get());
    }
    TrackRecorder* recorder = tracks.audio->getTrackRecorder();
    {
        test::ActiveNodeManager active(manager);
        // Taking one lane out of the list has to register exactly this lane with the track's
        // recorder. The index 1 is its place among the three added above.
        tracks.audio->removeFromAutomationLanes(static_cast<PermanentAutomationLane*>(lanes[1].get()), 1, true);
        EXPECT_EQ(recorder->getRemovedObjectCount(), 1u);
        EXPECT_TRUE(recorder->isRemoved(lanes[1].get()));
        // Two lanes are still in the list and are registered one by one: 1 from before plus 2
        // makes 3. A clear that skipped the report would leave the count at 1.
        tracks.audio->clearAutomationLanes();
        EXPECT_EQ(recorder->getRemovedObjectCount(), 3u);
        EXPECT_TRUE(recorder->isRemoved(lanes[2].get()));
        EXPECT_FALSE(recorder->isRemoved(tracks.audio));
        // Each registered lane is released again, as the deletion of its node would do, so the
        // recorder does not keep pointers to objects about to go. The count has to return to zero.
        for (SmartPtr<ModelObject>& lane : lanes) {
            recorder->forgetDeletedObject(static_cast<EngineObject*>(lane.get()));
        }
    }
    EXPECT_EQ(recorder->getRemovedObjectCount(), 0u);
}

TEST(RecordingSchemaDeathTest, AnUnknownModeOrNoteStopsTheEngine)
{
    SmartPtr<TrackRecorder> recorder(new TrackRecorder());
    TrackRecorderBuffer buffer(recorder.get());
    // Modes 0 and 1, arrangement and launcher, are the ones used throughout; 2 has no buffer and
    // stops the engine instead of reading past them.
    QUONTA_EXPECT_FATAL_STOP(buffer.modeBuffer(2), "Illegal state: Unknown recording mode");
    // Mode 0 is valid, but no note has been started in this fresh buffer, so id 5 is unknown.
    // Setting a length is not allowed to create the note on the way.
    QUONTA_EXPECT_FATAL_STOP(buffer.modeBuffer(0).setNoteLength(5, 1.0), "Illegal state: No note found with note id");
}

TEST(RecordingSchemaDeathTest, FixedMembersStopTheEngineWhenChanged)
{
    TamsoCoreModule& m = module();
    uint32_t nextId = 1;
    SmartPtr<ModelObject> provider = test::makeWithRequiredTargets(m.engineRecordedFileNameProviderClass.get(), nextId);
    SmartPtr<ModelObject> task = test::makeWithRequiredTargets(m.renderingTaskClass.get(), nextId);
    auto* baseName = static_cast<modrix::core::StringAttributeDefinition*>(
        m.engineRecordedFileNameProviderClass->getMember(String("base_name")));
    auto* start = static_cast<modrix::core::DoubleAttributeDefinition*>(
        m.renderingTaskClass->getMember(String("start_beat_time")));
    // Both members were given their values when the objects were made, and a later change through
    // applyValue is fatal, even for a value of the right type. The message names the attribute,
    // which tells the two checks apart.
    QUONTA_EXPECT_FATAL_STOP(baseName->applyValue(provider.get(), String("Audio 2")),
                             "Illegal state: The value of the base_name attribute cannot be changed");
    QUONTA_EXPECT_FATAL_STOP(start->applyValue(task.get(), 4.0),
                             "Illegal state: The value of the start_beat_time attribute cannot be changed");
}

} // namespace
} // namespace tmo::core
