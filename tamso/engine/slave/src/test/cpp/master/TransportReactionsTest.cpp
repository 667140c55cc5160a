// What changes to the transport and its company queue for their nodes: the
// metronome, the time signature, the network tempo session, MIDI clock and
// timecode, and the file preview. One table of changes and the records they
// leave with a recording node manager; objects carry plain test nodes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ModuleDefinition.h"
#include "tmo/master/AbletonLinkComponent.h"
#include "tmo/core/AutomationWriteMode.h"
#include "tmo/routing/DirectMidiNoteSource.h"
#include "tmo/collaboration/FilePreviewPlayer.h"
#include "tmo/master/Metronome.h"
#include "tmo/master/MidiClockMasterComponent.h"
#include "tmo/master/MidiClockSlaveComponent.h"
#include "tmo/master/MidiTimecodeComponent.h"
#include "tmo/core/MidiTimecodeRate.h"
#include "tmo/master/PreviewTransport.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/master/TimeSignatureValueAtom.h"
#include "tmo/master/Transport.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/WithNodeClass.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ClassDefinition;
using modrix::core::ModelObject;

using test::WithNode;
using test::WithNodeClass;
using test::madeNodes;

// Raw, non-owning pointers to the test class definitions. classes() fills them once; the rows
// capture the struct by value, so a row's lambdas hold their own copies of the pointers and stay
// usable after rows() returns.
struct Classes {
    ClassDefinition* transport;
    ClassDefinition* metronome;
    ClassDefinition* signature;
    ClassDefinition* link;
    ClassDefinition* master;
    ClassDefinition* slave;
    ClassDefinition* timecode;
    ClassDefinition* source;
    ClassDefinition* player;
    ClassDefinition* preview;
};

// Builds the test classes on the first call and hands out the same ones afterwards. They must be
// made once per program, because a class id already held by a module in the shared model is
// refused. An exception during the build leaves the static unset, and the next call would start
// over.
const Classes& classes()
{
    static const Classes made = [] {
        // Called for its effect, the returned model being dropped: it comes before
        // TamsoCoreModule::instance is dereferenced on the next line.
        test::engineModel();
        TamsoCoreModule& core = *TamsoCoreModule::instance;
        Classes c{
            new WithNodeClass<Transport, TransportClass>("test_transport", 990301, core.transportClass.get()),
            new WithNodeClass<Metronome, MetronomeClass>("test_metronome", 990302, core.metronomeClass.get()),
            new WithNodeClass<TimeSignatureValueAtom, TimeSignatureValueAtomClass>(
                "test_time_signature_value_atom", 990303, core.timeSignatureValueAtomClass.get()),
            new WithNodeClass<AbletonLinkComponent, AbletonLinkComponentClass>(
                "test_link_component", 990304, core.abletonLinkComponentClass.get()),
            new WithNodeClass<MidiClockMasterComponent, MidiClockMasterComponentClass>(
                "test_midi_clock_master_component", 990305, core.midiClockMasterComponentClass.get()),
            new WithNodeClass<MidiClockSlaveComponent, MidiClockSlaveComponentClass>(
                "test_midi_clock_slave_component", 990306, core.midiClockSlaveComponentClass.get()),
            new WithNodeClass<MidiTimecodeComponent, MidiTimecodeComponentClass>(
                "test_midi_timecode_component", 990307, core.midiTimecodeComponentClass.get()),
            new WithNodeClass<DirectMidiNoteSource, DirectMidiNoteSourceClass>(
                "test_direct_midi_note_source", 990308, core.directMidiNoteSourceClass.get()),
            new WithNodeClass<FilePreviewPlayer, FilePreviewPlayerClass>("test_file_preview_player", 990309,
                                                                         core.filePreviewPlayerClass.get()),
            new WithNodeClass<PreviewTransport, PreviewTransportClass>("test_preview_transport", 990310,
                                                                       core.previewTransportClass.get()),
        };
        // The same definitions again, under the type that addClass, linkSuperclass and
        // defineProperties are called with below. A class added to Classes has to be entered here
        // too, or it would be neither registered nor given its properties.
        std::vector<modrix::core::ObjectClassDefinition*> all = {
            static_cast<modrix::core::ObjectClassDefinition*>(c.transport),
            static_cast<modrix::core::ObjectClassDefinition*>(c.metronome),
            static_cast<modrix::core::ObjectClassDefinition*>(c.signature),
            static_cast<modrix::core::ObjectClassDefinition*>(c.link),
            static_cast<modrix::core::ObjectClassDefinition*>(c.master),
            static_cast<modrix::core::ObjectClassDefinition*>(c.slave),
            static_cast<modrix::core::ObjectClassDefinition*>(c.timecode),
            static_cast<modrix::core::ObjectClassDefinition*>(c.source),
            static_cast<modrix::core::ObjectClassDefinition*>(c.player),
            static_cast<modrix::core::ObjectClassDefinition*>(c.preview),
        };
        SmartPtr<modrix::core::ModuleDefinition> module(
            new modrix::core::ModuleDefinition(String("transport_test")));
        for (modrix::core::ObjectClassDefinition* d : all) {
            module->addClass(d);
        }
        // Registration comes after the module has its classes, since this is where their ids are
        // checked against the program's model; a taken id throws std::logic_error.
        test::addTestModule(*module);
        module->addRequiredModule(TamsoCoreModule::instance);
        // A second pass, run once the module is registered and its required module named: a
        // definition is linked to its superclass first and defines its properties after that.
        for (modrix::core::ObjectClassDefinition* d : all) {
            d->linkSuperclass();
            d->defineProperties();
        }
        // Copies the pointers out. The definitions are still reached through the program's model
        // later on, as the refused-id test checks for the transport.
        return c;
    }();
    return made;
}

// Makes an object step by step from its definition: instance, relationships, property defaults,
// id, then a node unless withNode is false. T must be the class that c makes, because the cast
// below is unchecked.
template <class T>
SmartPtr<T> make(ClassDefinition* c, bool withNode = true)
{
    // A static in a function template exists once per T, so the ids count up separately for each
    // type: the first Transport and the first Metronome both get 300. Within one type an id is not
    // used twice.
    static uint32_t nextId = 300;
    SmartPtr<ModelObject> object(c->newInstance());
    object->initRelationships();
    // newInstance alone is not relied on for the property values; the defaults are put in here,
    // before the object gets a node, so a setter in a row starts from a known state.
    for (modrix::core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(nextId++);
    SmartPtr<T> made(static_cast<T*>(object.get()));
    if (withNode) {
        // The word template is needed because the type of made depends on T; without it the
        // compiler would read the < as a comparison.
        made->template createNode<EngineObjectNode>();
    }
    return made;
}

// A record as the table writes it: "message 0 (10:6442450944)"; a pointer
// argument (tag 7) as "7:set" or "7:null".
std::string describe(const test::NodeRecord& r)
{
    std::ostringstream out;
    // Seventeen significant digits tell any two doubles apart, so a record that is off in the last
    // bit fails the comparison. Values that binary cannot hold exactly show it: 29.97 is written
    // 29.969999999999999, while 1.25 stays 1.25.
    out.precision(17);
    out << "message " << r.kindOrMessageId << " (";
    for (std::size_t i = 0; i < r.arguments.size(); ++i) {
        const test::RecordedArgument& a = r.arguments[i];
        out << (i ? " " : "") << a.tag << ":";
        // The tag decides which field of the recorded argument is read: 4 and 5 the floating-point
        // number, 7 and 8 the pointer, the rest the integer. A flag therefore reads "3:1" or
        // "3:0".
        if (a.tag == 4 || a.tag == 5) {
            out << a.number;
        } else if (a.tag == 7 || a.tag == 8) {
            // An address differs from run to run, so the text keeps just whether there was one;
            // tests that care about the pointer itself look at the record.
            out << (a.pointer ? "set" : "null");
        } else {
            out << a.integer;
        }
    }
    out << ")";
    return out.str();
}

using Lines = std::vector<std::string>;
using Change = std::function<Lines()>;

// One case of the table. run makes the objects, puts the calls under test into change without
// making them, and returns the lines expected. The test then clears the records and calls change,
// whose own returned lines are compared after those of the records.
struct Row {
    const char* name;
    std::function<Lines(Change& change)> run;
};

// The expected record of a start position, given as the beat times 2^32: 1.5 beats is 1.5 *
// 4294967296 = 6442450944, and -0.25 is -1073741824.
std::string beats(int64_t fixed)
{
    return "message 0 (10:" + std::to_string(fixed) + ")";
}

// Builds the table afresh at each call. No object is made until a row's run is called, so the test
// can have its recording manager in place first.
std::vector<Row> rows()
{
    const Classes& c = classes();
    return {
        {"start position as 32.32 beats, every call; no image saturates, NaN gives 0", [=](Change& change) {
             auto t = make<Transport>(c.transport);
             change = [t] {
                 // 2.5 stands twice to show that an equal value is sent again. 1e-10 times 2^32 is
                 // about 0.43 and becomes 0; 1e300 and minus infinity end at the largest and
                 // smallest int64_t. NaN comes last so that the getter below still finds it.
                 for (double v : std::vector<double>{1.5, -0.25, 1e-10, 2.5, 2.5, 1e300, -HUGE_VAL, std::nan("")}) {
                     t->setPlaybackStartTime(v);
                 }
                 // NaN is unequal to itself, so the stored value is tested with isnan and reported
                 // as a line of text.
                 return Lines{std::isnan(t->getPlaybackStartTime()) ? "model keeps NaN" : "model lost it"};
             };
             return Lines{beats(6442450944), beats(-1073741824), beats(0), beats(10737418240),
                          beats(10737418240), beats(std::numeric_limits<int64_t>::max()),
                          beats(std::numeric_limits<int64_t>::min()), beats(0), "model keeps NaN"};
         }},
        {"launch position carries the stored flag; the flag alone sends nothing", [=](Change& change) {
             auto t = make<Transport>(c.transport);
             change = [t] {
                 // The flag goes first: the position's record picks up whatever flag is stored at
                 // that moment, here false, written as 3:0.
                 t->setQueuedArrangerLaunchPositionIsQuantized(false);
                 t->setQueuedArrangerLaunchPosition(16.0);
                 return Lines{};
             };
             return Lines{"message 24 (5:16 3:0)"};
         }},
        {"transport settings and the two handled operations", [=](Change& change) {
             auto t = make<Transport>(c.transport);
             change = [t] {
                 t->setPlaybackStartTimeInSeconds(1.25);
                 t->setPlaybackStopAfterDuration(-1.0);
                 t->setLoopStartTimeInSeconds(2.0);
                 t->setLoopEndTimeInSeconds(4.0);
                 t->setRecord(true);
                 t->setOverdubWhenRecording(true);
                 t->setOverdubPlayingLauncherClips(false);
                 t->setPunchIn(true);
                 t->setPunchOut(false);
                 t->setAutomationWriteMode(AutomationWriteMode::write);
                 t->setPreRollOnTransportStart(-2);
                 t->setWriteArrangerAutomation(true);
                 t->setWriteClipLauncherAutomation(false);
                 t->transportReadyToStart();
                 t->requestTransportStop();
                 t->requestTransportStart();  // the node's business: nothing queued yet
                 return Lines{};
             };
             // Sixteen calls give fifteen lines, in the order of the calls: the last call,
             // requestTransportStart, adds none. The two operations before it leave records
             // without arguments, and the negative duration and pre-roll pass through as they are.
             return Lines{"message 1 (5:1.25)", "message 2 (5:-1)", "message 3 (5:2)", "message 4 (5:4)",
                          "message 14 (3:1)", "message 15 (3:1)", "message 16 (3:0)", "message 17 (3:1)",
                          "message 18 (3:0)", "message 20 (1:2)", "message 21 (1:-2)", "message 22 (3:1)",
                          "message 23 (3:0)", "message 9 ()", "message 5 ()"};
         }},
        {"play flag: stored on the document's transport, sent on a preview's", [=](Change& change) {
             auto document = make<Transport>(c.transport);
             auto preview = make<Transport>(c.transport);
             // Set by hand, because make does not go through a read; a transport that is made
             // rather than read does not get the flag by itself.
             preview->setPreviewFlag();
             change = [document, preview] {
                 document->setIsPlaying(true);
                 preview->setIsPlaying(true);
                 return Lines{document->getIsPlaying() ? "stored" : "lost"};
             };
             // One record for two calls: it comes from the preview's transport, while the
             // document's transport answers through its getter.
             return Lines{"message 11 (3:1)", "stored"};
         }},
        {"metronome: every call, unchanged values too", [=](Change& change) {
             auto m = make<Metronome>(c.metronome);
             change = [m] {
                 m->setLevel(-12.0);
                 m->setPlayTicks(true);
                 m->setPlayTicks(true);
                 m->setMetronomeEnabled(true);
                 m->setTimeAlignmentDelay(250);
                 return Lines{};
             };
             // Lines follow the order of the calls, not the message numbers, so the enabling
             // flag's message 0 stands after the two equal tick records.
             return Lines{"message 1 (5:-12)", "message 2 (3:1)", "message 2 (3:1)", "message 0 (3:1)",
                          "message 3 (1:250)"};
         }},
        {"time signature: one record of five; the other members send nothing", [=](Change& change) {
             auto s = make<TimeSignatureValueAtom>(c.signature);
             // Set while the row is prepared, so the records these two calls may leave are cleared
             // before the change runs; the values turn up as arguments of the later records.
             // 0x40004 is 4 * 65536 + 4 = 262148.
             s->setValue(0x40004);
             s->setStartTicks(3);
             change = [s] {
                 s->setStartMeasure(5);
                 s->setNumerator(7);
                 // The flag lives outside the row and becomes the record's last argument, 3:1
                 // instead of 3:0. It is set back right after the call, or later changes would be
                 // recorded as part of a preset too.
                 isAssigningPreset = true;
                 s->setStartTime(8.5);
                 isAssigningPreset = false;
                 return Lines{};
             };
             // The arguments are value, start time in 32.32 beats, start measure, start ticks and
             // the preset flag. The second record repeats the measure and ticks and has the new
             // start: 8.5 * 4294967296 = 36507222016. setNumerator between them leaves no line.
             return Lines{"message 2 (1:262148 10:0 1:5 1:3 3:0)",
                          "message 2 (1:262148 10:36507222016 1:5 1:3 3:1)"};
         }},
        {"Link session settings; without a session a tempo request changes nothing", [=](Change& change) {
             auto l = make<AbletonLinkComponent>(c.link);
             change = [l] {
                 l->setUseStarStopSync(true);
                 l->setOffsetMs(-3.5);
                 l->setQuantum(4);
                 l->requestSetTempo(128.0);
                 return Lines{};
             };
             // Two lines for four calls: neither setQuantum nor the tempo request queues anything
             // here.
             return Lines{"message 8 (3:1)", "message 9 (5:-3.5)"};
         }},
        {"clock master", [=](Change& change) {
             auto m = make<MidiClockMasterComponent>(c.master);
             change = [m] {
                 m->setOffsetInMilliseconds(12.0);
                 m->setEnableSongPositionPointer(true);
                 m->setEnableStartStop(false);
                 m->setAlwaysSendClock(true);
                 return Lines{};
             };
             return Lines{"message 0 (5:12)", "message 1 (3:1)", "message 2 (3:0)", "message 3 (3:1)"};
         }},
        {"clock slave: the source's node made and named by pointer; cleared gives null", [=](Change& change) {
             auto s = make<MidiClockSlaveComponent>(c.slave);
             // Made without a node on purpose: selecting it as the source has to create one, which
             // the count at the end of the change shows.
             auto source = make<DirectMidiNoteSource>(c.source, false);
             change = [s, source] {
                 s->setSelectedEngineSource(source.get());
                 s->setSelectedEngineSource(nullptr);
                 s->setOffsetInMilliseconds(1.0);
                 s->setSmoothness(0.25);
                 // Counted after the source was cleared again, so 1 means that the first selection
                 // made the node and that passing null made no further one.
                 return Lines{"nodes " + std::to_string(madeNodes(source.get()))};
             };
             return Lines{"message 0 (7:set)", "message 0 (7:null)", "message 1 (5:1)", "message 2 (5:0.25)",
                          "nodes 1"};
         }},
        {"timecode rate: rate, whole frames, number", [=](Change& change) {
             auto t = make<MidiTimecodeComponent>(c.timecode);
             change = [t] {
                 t->setMidiTimecodeRate(MidiTimecodeRate::fps29);
                 t->setMidiTimecodeRate(MidiTimecodeRate::fps24);
                 t->setMidiTimecodeRate(MidiTimecodeRate::fps25);
                 t->setMidiTimecodeRate(MidiTimecodeRate::fps30);
                 return Lines{};
             };
             // The whole-frame count of 29.97 is rounded up to 30, so it equals that of fps30; the
             // rate and the last number tell the two apart. The numbers run 0 to 3 for 24, 25,
             // 29.97 and 30, which is not the order of the calls.
             return Lines{"message 0 (5:29.969999999999999 1:30 1:2)", "message 0 (5:24 1:24 1:0)",
                          "message 0 (5:25 1:25 1:1)", "message 0 (5:30 1:30 1:3)"};
         }},
        {"file preview: shown, and its transport's own switch", [=](Change& change) {
             auto p = make<FilePreviewPlayer>(c.player);
             auto t = make<PreviewTransport>(c.preview);
             change = [p, t] {
                 p->setIsShown(true);
                 t->setUseDocumentTransport(false);
                 return Lines{};
             };
             // Both records are message 0 because they come from nodes of two different classes; a
             // message number has meaning only together with the class that sent it.
             return Lines{"message 0 (3:1)", "message 0 (3:0)"};
         }},
        {"without a node: stored, nothing queued or made", [=](Change& change) {
             auto t = make<Transport>(c.transport, false);
             auto s = make<MidiClockSlaveComponent>(c.slave, false);
             auto source = make<DirectMidiNoteSource>(c.source, false);
             change = [t, s, source] {
                 t->setPlaybackStartTime(3.0);
                 t->setTempoMap({1.0, 2.0});
                 // The slave has no node to tell, so the source does not get one either: "nodes 0"
                 // here against "nodes 1" in the clock slave's row.
                 s->setSelectedEngineSource(source.get());
                 return Lines{"nodes " + std::to_string(madeNodes(source.get())),
                              "map " + std::to_string(t->getTempoMap().size())};
             };
             return Lines{"nodes 0", "map 2"};
         }},
    };
}

// The test modules share the program's model: one whose class id another
// module holds is refused, so that no test's class ever stands for another's.
TEST(TransportReactions, ATestModuleWhoseClassIdIsTakenIsRefused)
{
    // Calling classes() first makes sure the id is already held, even when this test runs alone.
    ClassDefinition* transport = classes().transport;
    SmartPtr<modrix::core::ModuleDefinition> module(new modrix::core::ModuleDefinition(String("taken_id_test")));
    // The class and module names are new, so the id is the one thing that collides.
    module->addClass(new WithNodeClass<Transport, TransportClass>("taken_transport", transport->getClassId(),
                                                                  TamsoCoreModule::instance->transportClass.get()));
    EXPECT_THROW(test::addTestModule(*module), std::logic_error);
    // The refusal must leave the model as it was: the id still finds the first class, and the
    // refused module is not to be found by name.
    EXPECT_EQ(test::engineModel().findClass(transport->getClassId()), transport);
    EXPECT_EQ(test::engineModel().getModule(String("taken_id_test")), nullptr);
}

TEST(TransportReactions, ChangesQueueTheRecordsOfTheirNodes)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // Declared before the manager and so destroyed after it. change holds the row's objects
        // through its captures; they are released once no manager is live and delete their nodes
        // themselves.
        Change change;
        test::RecordingNodeManager manager;
        test::ActiveNodeManager active(manager);
        const Lines expected = row.run(change);
        // Making the objects and preparing their values may already have queued records; dropping
        // them leaves those of the change alone.
        manager.records.clear();
        const Lines observed = change();
        Lines got;
        for (const test::NodeRecord& r : manager.messages()) {
            got.push_back(describe(r));
        }
        // The lines the change returns go last, which is why the expected lists end with them.
        got.insert(got.end(), observed.begin(), observed.end());
        EXPECT_EQ(got, expected);
    }
}

// The tempo map: stored only when it differs, but every call hands the node
// a copy of its own with the count.
TEST(TransportReactions, TempoMapGoesToTheNodeAsACopy)
{
    // Made before the manager, so it is also released after the manager has gone.
    auto t = make<Transport>(classes().transport);
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    const std::vector<double> map{0.0, 120.0, 96.0};
    t->setTempoMap(map);
    t->setTempoMap(map);
    const std::vector<test::NodeRecord> messages = manager.messages();
    ASSERT_EQ(messages.size(), 2u);
    // Starts as null, so the first round also checks that the node was given a pointer at all;
    // from then on it holds the copy before.
    const double* previous = nullptr;
    for (const test::NodeRecord& r : messages) {
        EXPECT_EQ(describe(r), "message 10 (7:set 1:3)");
        const double* copy = static_cast<const double*>(r.arguments[0].pointer);
        EXPECT_NE(copy, t->getTempoMap().data());
        EXPECT_NE(copy, previous);
        EXPECT_EQ(std::vector<double>(copy, copy + 3), map);
        previous = copy;
    }
    // Freed in a loop of its own: both copies have to be alive while their addresses are compared,
    // otherwise the allocator could hand out the same address again.
    for (const test::NodeRecord& r : messages) {
        delete[] static_cast<const double*>(r.arguments[0].pointer);  // the node's to free
    }
    EXPECT_EQ(t->getTempoMap(), map);
}

// A test object released while a node manager is live leaves its node to the
// manager, which deletes it at the manager's end; released outside one, the
// object deletes it itself. Either way it is deleted once.
TEST(TransportReactions, ATestObjectsNodeIsDeletedOnceWhereverTheObjectIsReleased)
{
    {
        test::RecordingNodeManager manager;
        test::ActiveNodeManager active(manager);
        auto t = make<Transport>(classes().transport);
        ASSERT_EQ(madeNodes(t.get()), 1);
        t = nullptr;
        // The object is gone with its last reference, but its node waits in the manager, which
        // deletes it when the inner block ends.
        EXPECT_EQ(manager.getPendingDeletionCount(), 1);
    }
    // The block above has ended its manager, so this second object is made and released with none
    // live and takes the other way.
    auto t = make<Transport>(classes().transport);
    ASSERT_EQ(madeNodes(t.get()), 1);
    t = nullptr;
}

} // namespace
} // namespace tmo::core
