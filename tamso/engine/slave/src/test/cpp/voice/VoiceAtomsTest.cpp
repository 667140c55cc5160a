// The voice atoms against the voice states of a real root generic module:
// the allocator's hooks, the combiners' fades, sums and note merges, the
// last-voice hand-over, the monophonic voice's stop fade, the small note
// atoms and the silence-threshold delay. The root ends each block as in a
// device (requested states applied, start offsets reset).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "base/core/SharedMemory.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "support/PortFixtures.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/LastVoiceAudioAtom.h"
#include "tmo/common_atoms/PolyphonicNoteVoiceAtomBase.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/voice/PolyphonicNoteVoiceAtom.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/voice/DynamicSilenceThresholdDelayNode.h"
#include "tmo/voice/LastVoiceAtomNode.h"
#include "tmo/voice/MonophonicNoteVoiceAtomProcessor.h"
#include "tmo/voice/NoteAtomProcessors.h"
#include "tmo/voice/PolyphonicNoteVoiceNode.h"
#include "tmo/voice/VoiceCombiners.h"

namespace tmo::common_atoms {
namespace {

using core::VoiceStates;
using engine::NoteEvent;
using engine::test::AudioSource;
using engine::test::EventSource;

// Frames per block. At 48 kHz a block lasts about 5.33 ms, so a 10 ms fade (480 frames) spans more
// than one block, and the expected frame numbers below are worked out from this size.
constexpr uint32_t BLOCK = 256;
// A port type, not a number of events: it goes into the port layouts and to EventSource to mark a
// port that carries NoteEvents.
constexpr uint32_t NOTE_EVENTS = 12;

// Builds a note at a frame of the block. Event times carry 8 fractional bits, so frame 10 is
// stored as 2560 and a time shifted right by 8 gives the frame back. The note id of -1 marks a
// note without an id of its own.
NoteEvent note(int32_t frame, int32_t type, int32_t key, float velocity = 0.75f, int32_t channel = 0)
{
    NoteEvent e{};
    e.time = engine::frameToTime(frame);
    e.type = type;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    e.stack = 0x100;
    e.noteId = -1;
    return e;
}

template <class T>
struct Deleter {
    void operator()(T* p) const { delete p; }
};
template <class T>
using Made = std::unique_ptr<T, Deleter<T>>;

// A processor of class T for `voices` voices from a layout of these types.
template <class T>
Made<T> make(engine::PortTypeList in, engine::PortTypeList out, int32_t voices = 1)
{
    // The layout and the argument are locals handed over by address, so both only need to last for
    // the create() call.
    engine::PortLayout layout;
    layout.inportTypes = in;
    layout.outportTypes = out;
    layout.oversampling = engine::getOversamplingOneX();
    const engine::ProcessorCreationArgument argument{voices, 0};
    Made<T> processor(engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, &argument));
    // The tests call processFunc directly, so it has to be set before the processor is returned.
    // Inports are connected afterwards, without a second update.
    processor->updateProcessFunc();
    return processor;
}

using tmo::test::configureAtomNode;
using tmo::test::sendIntMessage;

// A device's root with `voices` voices whose states the atoms share.
struct VoiceModule {
    // The root gets no model object. Its voice count is set here, before a derived fixture or a
    // test takes the address of states() and hands it to an atom.
    explicit VoiceModule(uint32_t voices, bool trueMono = true) : root(nullptr, trueMono)
    {
        root.setChannelCount(voices);
    }
    VoiceStates& states() { return root.getVoiceStates(); }
    const engine::Context* context() const { return engine.context(); }
    // The root's block end: requested states applied, start offsets reset.
    void endBlock() { root.process(engine.context()); }
    // Writes both the requested and the current state. The root applies requested states at its
    // block end, so setting the current one alone would be undone there. A test that wants a start
    // in mid-block writes startOffsets after this call.
    void start(uint32_t voice)
    {
        states().requested[voice] = VoiceStates::HELD;
        root.setVoiceState(voice, VoiceStates::HELD);
    }
    // Like start(), this sets both states, then stores the release frame negated: a release at
    // frame 100 becomes -100. Adding the offset to a frame then gives the samples since the
    // release, such as 255 - 100 = 155 at the end of the block.
    void release(uint32_t voice, int32_t atFrame)
    {
        states().requested[voice] = VoiceStates::RELEASED;
        root.setVoiceState(voice, VoiceStates::RELEASED);
        states().releaseOffsets[voice] = -atFrame;
    }

    // Declared before the root, so it is constructed first and destroyed last. The members of
    // derived fixtures go before both, which lets their nodes point into the root's voice states
    // for their whole life.
    engine::test::TestEngine engine{48000, BLOCK};
    core::DeviceContentsNode root;
};

// ---- the polyphonic note voice atom ----

struct Allocator : VoiceModule {
    // With `atom`, the node takes the nodes of its glide time and readout.
    explicit Allocator(uint32_t voices, core::EngineObject* atom = nullptr)
        : VoiceModule(voices), node(new PolyphonicNoteVoiceNode(atom))
    {
        // The raw pointer is for looking into the processor; this fixture never deletes it. The
        // test without a module builds its processor from the same list of port types, so the two
        // lists have to change together.
        processor = configureAtomNode<PolyphonicNoteVoiceProcessor>(*node, {NOTE_EVENTS},
                                                            {14, 0, 0, 0, 0, 0, 0, 0, 12, 13, 0, 13}, int32_t(voices));
        // Node and root share one set of states: what the allocator writes during its block is
        // what the root reads in endBlock().
        node->voiceStates = &states();
        node->connectInport(0, notes.port.get());
        node->updateProcessFunc();
    }
    // Runs the atom before the root, so that states requested in this block are applied at its
    // end. Tests that look at start offsets or at requests not yet applied call processFunc
    // themselves and end the block later.
    void block(std::initializer_list<NoteEvent> events)
    {
        notes.send(events);
        node->processFunc.call(context());
        endBlock();
    }

    std::unique_ptr<PolyphonicNoteVoiceNode> node;
    PolyphonicNoteVoiceProcessor* processor = nullptr;
    EventSource notes{NOTE_EVENTS};
};

// Follows voice 0 through its whole life, from held to released to free, while voice 1 stays held
// to show that it is left alone.
TEST(PolyphonicNoteVoiceTest, VoicesStartReleaseAndEndInTheModulesVoiceStates)
{
    Allocator a(4);
    sendIntMessage(*a.node, PolyphonicNoteVoiceProcessor::DESIRED_VOICES, 4);
    sendIntMessage(*a.node, PolyphonicNoteVoiceProcessor::SOFT_VOICE_LIMIT, 4);
    VoiceStates& s = a.states();

    // The atom runs here without the root's block end, because that would reset the start offsets
    // checked below.
    a.notes.send({note(0, NoteEvent::noteOn, 60), note(100, NoteEvent::noteOn, 64)});
    a.node->processFunc.call(a.context());
    // The list holds the indices of the sounding voices, not flags for each voice: two notes on
    // four voices give {0, 1}.
    EXPECT_EQ(s.activeVoices, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(s.current[0], VoiceStates::HELD);
    EXPECT_EQ(s.keys[1], 64);
    EXPECT_EQ(s.startOffsets[0], 0);
    EXPECT_EQ(s.startOffsets[1], 100);
    // No glide time: glide is off, whatever the rate.
    EXPECT_TRUE(a.processor->glideOff);
    a.endBlock();
    // The reset value is -1 and not 0, since 0 is a real start at the first frame, as voice 0 has
    // just shown.
    EXPECT_EQ(s.startOffsets[1], -1);

    // A release applies at once, counted from its frame; a second release
    // of the same voice changes nothing.
    a.block({note(50, NoteEvent::noteOff, 60)});
    EXPECT_EQ(s.current[0], VoiceStates::RELEASED);
    EXPECT_TRUE(s.released.test(0));
    EXPECT_EQ(s.releaseOffsets[0], -50);
    // Frame 20 would give an offset of -20. The first release stays in force, so a fade already
    // counted from frame 50 does not jump.
    a.processor->voiceReleased(engine::frameToTime(20), 0);
    EXPECT_EQ(s.releaseOffsets[0], -50);
    EXPECT_EQ(s.requested[0], VoiceStates::RELEASED);

    // An end is only requested: the root frees the voice after the block.
    a.processor->voiceEnded(0, 0, false);
    EXPECT_EQ(s.current[0], VoiceStates::RELEASED);
    a.endBlock();
    EXPECT_EQ(s.current[0], VoiceStates::FREE);
    // Voice 1 keeps its index when voice 0 leaves the list.
    EXPECT_EQ(s.activeVoices, (std::vector<uint8_t>{1}));
    // Ending a free voice does nothing.
    a.processor->voiceEnded(0, 0, false);
    EXPECT_EQ(s.requested[0], VoiceStates::FREE);
    EXPECT_EQ(s.releaseOffsets[0], 0);
}

// Exercises the hooks in two steps: first with no node attached, where a started voice leaves no
// trace, then with a node that has no voice states.
TEST(PolyphonicNoteVoiceTest, WithoutAModuleTheHooksChangeNothing)
{
    auto processor = make<PolyphonicNoteVoiceProcessor>({NOTE_EVENTS}, {14, 0, 0, 0, 0, 0, 0, 0, 12, 13, 0, 13}, 2);
    processor->voiceStarted(0, 0, 1, 0, 60);
    EXPECT_FALSE(processor->isVoiceInUse(0));
    EXPECT_FALSE(processor->isVoiceHeld(0));
    PolyphonicNoteVoiceNode node(nullptr);
    processor->attach(&node);
    // Attached outside a module: a voice counts as in use, none as held.
    EXPECT_TRUE(processor->isVoiceInUse(0));
    EXPECT_FALSE(processor->isVoiceReleased(0));
    // The node was declared after the processor and so is destroyed before it. Detaching keeps the
    // processor from holding a pointer to a dead node.
    processor->attach(nullptr);
}

TEST(PolyphonicNoteVoiceTest, ASingleTrueMonoVoiceWakesASleepingModule)
{
    Allocator a(1);
    // The fixture does not set a parent. This test needs one, because a message to the atom has to
    // reach the module that is asleep.
    a.node->setParent(&a.root);
    // Silent for a millisecond: the module falls asleep.
    engine::ArgumentsToNode threshold;
    threshold.addDouble(-96.0);
    a.root.processMessage(core::RootGenericModuleNode::SLEEP_THRESHOLD_MESSAGE, &threshold);
    engine::ArgumentsToNode timeout;
    // One millisecond is 48 frames, less than a single block, so a few silent blocks are enough to
    // pass the timeout.
    timeout.addDouble(0.001);
    a.root.processMessage(core::RootGenericModuleNode::SLEEP_TIMEOUT_MESSAGE, &timeout);
    // Capped at four blocks, so a module that never falls asleep fails the assertion below instead
    // of hanging the test.
    for (int i = 0; i < 4 && a.root.getAwakeState() != core::RootGenericModuleNode::ASLEEP; ++i) {
        a.endBlock();
    }
    ASSERT_EQ(a.root.getAwakeState(), core::RootGenericModuleNode::ASLEEP);
    // A voice count other than one must leave the module asleep. Sending 3 first shows that the
    // message alone is not what wakes it; the module here is in true mono, the fixture's default.
    sendIntMessage(*a.node, PolyphonicNoteVoiceProcessor::DESIRED_VOICES, 3);
    EXPECT_EQ(a.root.getAwakeState(), core::RootGenericModuleNode::ASLEEP);
    sendIntMessage(*a.node, PolyphonicNoteVoiceProcessor::DESIRED_VOICES, 1);
    EXPECT_EQ(a.root.getAwakeState(), core::RootGenericModuleNode::AWAKE);
    // Its stacked voice then runs without a note.
    a.block({});
    EXPECT_EQ(a.states().current[0], VoiceStates::HELD);
    // The voice is held although no note event was sent, so there is no id to record.
    EXPECT_EQ(a.states().noteIds[0], -1);
    // Without a readout target nothing is reported.
    EXPECT_EQ(a.node->getReportedVoices(), -1);
}

// The atom's glide time (its "glide_time" value atom, read through its node
// every block) and its readout of sounding voices into a shared-memory slot
// the user interface reads.
struct VoiceAtomWithHelpers {
    // Builds the model side the node reads from: an atom with a glide time value and a helper that
    // names a shared-memory slot. The shared-memory client must be installed before the record's
    // size is written through it.
    explicit VoiceAtomWithHelpers(double glideSeconds)
    {
        tmo::test::engineModel();
        base::core::SmartPtr<base::core::SharedMemoryClient> client(new base::core::SharedMemoryClient());
        // Kept as a member, so the chunk lasts as long as the atom whose helper refers to it.
        chunk = base::core::SharedMemory::createWithUniqueName(4096);
        client->openSharedMemory(chunk->getName(), 4096);
        core::setSharedMemoryClient(client);
        uint32_t nextId = 1;
        atom = tmo::test::makeWithRequiredTargets(
            tmo::test::engineModel().findClass(base::core::String("tamso_common_atoms.polyphonic_note_voice_atom")),
            nextId);
        auto* voiceAtom = static_cast<PolyphonicNoteVoiceAtom*>(atom.get());
        // Makes one helper atom by its short class name. The id counter is captured by reference,
        // so these atoms draw on the same counter as the voice atom.
        const auto made = [&](const char* name) {
            return tmo::test::makeWithRequiredTargets(
                tmo::test::engineModel().findClass(base::core::String((std::string("tamso_core.") + name).c_str())),
                nextId);
        };
        tmo::test::storeRelationship(voiceAtom, "glide_time", made("decimal_value_atom").get());
        tmo::test::storeRelationship(voiceAtom, "engine_shared_memory_helper",
                                     made("engine_shared_memory_helper").get());
        core::DecimalValueAtom* glide = voiceAtom->getGlideTime();
        auto* type = static_cast<core::DecimalValueType*>(glide->getValueType());
        // The range is set before the value is stored and covers the test's glide times, from -1.0
        // up to 0.05 seconds.
        type->setMin(-1.0);
        type->setMax(10.0);
        tmo::test::member<modrix::core::DoubleAttributeDefinition>(glide, "value")->storeValue(glide, glideSeconds);
        // A 4-byte record at offset 16 of the chunk: its size word, then the slot.
        const uint64_t size = 4;
        // The size word takes 8 bytes, so the slot itself starts at 16 + 8 = 24, where slot()
        // reads it. The helper's id of 16 is the offset of the record, not that of the slot.
        std::memcpy(static_cast<uint8_t*>(core::sharedMemoryClient()->getBase(0)) + 16, &size, sizeof size);
        core::EngineSharedMemoryHelper* helper = voiceAtom->getEngineSharedMemoryHelper();
        helper->setSharedMemoryId(16);
        helper->setShouldBeUpdatedByEngine(true);
    }
    // The client is reached through a global accessor, so it is cleared here, before the chunk and
    // the atom are released as members. The next glide case installs its own.
    ~VoiceAtomWithHelpers() { core::setSharedMemoryClient(nullptr); }
    int32_t slot() const
    {
        int32_t value;
        std::memcpy(&value, static_cast<uint8_t*>(core::sharedMemoryClient()->getBase(0)) + 24, sizeof value);
        return value;
    }

    // The manager and the object that activates it are members, so both are in place before the
    // constructor body creates the atoms. The second takes the first by reference and must stay
    // declared after it.
    tmo::test::RecordingNodeManager manager;
    tmo::test::ActiveNodeManager active{manager};
    base::core::SmartPtr<base::core::SharedMemory> chunk;
    base::core::SmartPtr<modrix::core::ModelObject> atom;
};

TEST(PolyphonicNoteVoiceTest, TheGlideTimeAtomSetsTheGlideAndTheSoundingVoicesReachTheUserInterface)
{
    // Glide times at or below 1 ms, and not-a-number, switch glide off.
    const struct {
        double seconds;
        bool off;
    } cases[] = {{0.05, false}, {0.0011, false}, {0.001, true}, {0.0, true}, {-1.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Declared before the allocator, so the allocator's node is destroyed while the atom it
        // was built from is still alive.
        VoiceAtomWithHelpers helpers(c.seconds);
        auto* atom = static_cast<PolyphonicNoteVoiceAtom*>(helpers.atom.get());
        Allocator a(4, static_cast<core::EngineObject*>(atom));
        sendIntMessage(*a.node, PolyphonicNoteVoiceProcessor::DESIRED_VOICES, 4);
        sendIntMessage(*a.node, PolyphonicNoteVoiceProcessor::SOFT_VOICE_LIMIT, 4);
        a.block({note(0, NoteEvent::noteOn, 60)});
        EXPECT_EQ(a.processor->glideOff, c.off);
        // The count is written during the atom's block: one note, one voice. After the second note
        // it is 2, because the first voice is still held.
        EXPECT_EQ(helpers.slot(), 1);
        EXPECT_EQ(a.node->getReportedVoices(), 1);
        // The next note's voice glides from the last pitch: 12 semitones in
        // 50 ms (2,400 frames) is 1.28 semitones a block of 256.
        a.block({note(0, NoteEvent::noteOn, 72)});
        EXPECT_EQ(helpers.slot(), 2);
        // The second note took voice 1, so its glide is read from that voice's pitch outport.
        // Voice 0 keeps playing its own note.
        const engine::AudioBuffer& pitch =
            *static_cast<engine::AudioOutport*>(a.processor->getVoiceOutport(PolyphonicNoteVoiceProcessor::PITCH, 1))
                 ->getBuffer();
        // A compressed buffer holds one frame that stands for the whole block, so the index of the
        // last frame is only valid for a full buffer.
        const float last = pitch.samples()[pitch.isCompressed() ? 0 : BLOCK - 1];
        if (c.off) {
            EXPECT_EQ(last, 72.0f);
        } else if (c.seconds == 0.05) {
            // The expected pitch is 60 + 12 * 256 / 2400 = 61.28. One sample moves it by 0.005, so
            // the tolerance allows for a shift of up to two samples.
            EXPECT_NEAR(last, 60.0f + 12.0f * float(BLOCK) / 2400.0f, 0.01f);
        } else {
            EXPECT_EQ(last, 72.0f) << "a glide of 53 frames is done within the block";
            // Twelve semitones over 53 frames move about 0.23 a sample, so the first sample is
            // still close to 60. This tells a very short glide from none, which would start at 72.
            EXPECT_LT(pitch.samples()[0], 61.0f);
        }
    }
}

// ---- the audio voice combiner ----

struct Combiner : VoiceModule {
    // Gives each voice a source at a constant 1.0 and an open gate, so the output level is the sum
    // of the voices' gains and can be checked by simple arithmetic. The fade-out time is in
    // milliseconds.
    Combiner(uint32_t voices, bool trueMono, uint32_t channels = 2, int32_t fadeOutTime = 10)
        : VoiceModule(voices, trueMono)
    {
        // Maps a channel count to its audio port type: 1, 2 and 4 channels to types 0, 1 and 2,
        // and any other count to 3, which the tests use for 8 channels. The gate stays on the mono
        // type 0.
        const engine::PortType audio = channels == 1 ? 0 : channels == 2 ? 1 : channels == 4 ? 2 : 3;
        processor = configureAtomNode<AudioVoiceCombinerProcessor>(node, {audio, 0}, {audio}, int32_t(voices));
        // Set directly on the processor and unclamped, which is how the clamping test gets 0, -7
        // and 5000 into it.
        processor->fadeOutTime = fadeOutTime;
        node.voiceStates = &states();
        for (uint32_t v = 0; v < voices; ++v) {
            inputs.emplace_back(new AudioSource(channels, BLOCK));
            inputs.back()->constant(1.0f);
            gates.emplace_back(new AudioSource(1, BLOCK));
            gates.back()->constant(1.0f);
            node.connectVoiceInport(0, v, inputs.back()->port.get());
            node.connectVoiceInport(1, v, gates.back()->port.get());
        }
        node.updateProcessFunc();
    }
    const engine::AudioBuffer& out() { return *static_cast<engine::AudioOutport*>(node.getOutport(0))->getBuffer(); }
    // Samples are interleaved: with 8 channels, channel 7 of frame 100 is sample 100 * 8 + 7 =
    // 807. A compressed buffer has only its first frame, so the frame is ignored there.
    float at(uint32_t frame, uint32_t channel = 0)
    {
        const engine::AudioBuffer& b = out();
        return b.samples()[(b.isCompressed() ? 0 : frame * b.channelCount()) + channel];
    }
    void block()
    {
        node.processFunc.call(context());
        endBlock();
    }

    AudioVoiceCombinerAtomNode node{nullptr};
    AudioVoiceCombinerProcessor* processor = nullptr;
    std::vector<std::unique_ptr<AudioSource>> inputs;
    std::vector<std::unique_ptr<AudioSource>> gates;
};

TEST(AudioVoiceCombinerTest, AReleasedVoiceHoldsToItsReleaseThenFadesAndIsFreed)
{
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(channels);
        Combiner c(2, true, channels);
        c.start(0);
        c.start(1);
        c.release(1, 100);
        c.block();
        // Voice 0 in full, voice 1 at 1 up to its release, then falling
        // 1/480 a sample (10 ms at 48 kHz): every channel count fades.
        EXPECT_FLOAT_EQ(c.at(0, channels - 1), 2.0f);
        EXPECT_FLOAT_EQ(c.at(100), 2.0f);
        EXPECT_NEAR(c.at(101), 2.0f - 1.0f / 480.0f, 1e-5f);
        EXPECT_NEAR(c.at(255), 2.0f - 155.0f / 480.0f, 1e-5f);
        c.block();
        EXPECT_EQ(c.states().current[1], VoiceStates::RELEASED);
        // The first frame of the second block lies 256 - 100 = 156 samples after the release, so
        // the fade carries on across the block border without a step.
        EXPECT_NEAR(c.at(0), 2.0f - 156.0f / 480.0f, 1e-5f);
        // Its gain reaches 0 at frame 580, in the third block, after which it is free.
        c.block();
        // This frame is 2 * 256 + 100 = 612 counted from the first block, past the fade's end at
        // 100 + 480 = 580, so only voice 0 is left.
        EXPECT_FLOAT_EQ(c.at(100), 1.0f);
        EXPECT_EQ(c.states().current[1], VoiceStates::FREE);
        EXPECT_EQ(c.states().releaseOffsets[1], 0);
    }
}

// Checks the length of the fade through the gain left after one block. 1 ms is 48 samples and 1 s
// is 48,000; without the upper clamp, 5000 ms would leave about 0.9989 instead of 0.9947.
TEST(AudioVoiceCombinerTest, FadeTimesAreClampedToOneMillisecondAndOneSecond)
{
    struct Case {
        int32_t milliseconds;
        float gainAfterOneBlock;
    };
    for (const Case& k : {Case{0, 1.0f - 256.0f / 48.0f}, Case{-7, 1.0f - 256.0f / 48.0f}, Case{1, 1.0f - 256.0f / 48.0f},
                          Case{1000, 1.0f - 256.0f / 48000.0f}, Case{5000, 1.0f - 256.0f / 48000.0f}}) {
        SCOPED_TRACE(k.milliseconds);
        Combiner c(2, true, 2, k.milliseconds);
        c.start(0);
        c.release(0, 0);
        // Only the atom runs, so the request is read before the root's block end applies it.
        c.node.processFunc.call(c.context());
        // The stored gain is not held at zero: after 256 samples of a 48-sample fade it is 1 -
        // 5.33 = -4.33. A gain at or below zero is what requests the voice to be freed.
        EXPECT_NEAR(c.processor->fadeGains[0], k.gainAfterOneBlock, 1e-4f);
        EXPECT_EQ(c.states().requested[0], k.gainAfterOneBlock <= 0.0f ? VoiceStates::FREE : VoiceStates::RELEASED);
    }
}

TEST(AudioVoiceCombinerTest, AClosedGateFadesAPlayingVoiceOutsideTrueMono)
{
    for (bool trueMono : {false, true}) {
        SCOPED_TRACE(trueMono);
        Combiner c(2, trueMono);
        c.start(0);
        // Every sample within 2^-23 counts as silent.
        c.gates[0]->constant(1.0f / 8388608.0f);
        // The voice is held throughout and never released, so a fade here can only come from the
        // gate.
        c.node.processFunc.call(c.context());
        if (trueMono) {
            // In true mono the same closed gate has no effect and the voice stays at full level.
            EXPECT_FLOAT_EQ(c.at(255), 1.0f);
        } else {
            // Held voices count from the block start.
            EXPECT_NEAR(c.at(255), 1.0f - 255.0f / 480.0f, 1e-5f);
        }
    }
    // Nothing sounding: compressed silence.
    Combiner idle(2, false);
    idle.block();
    EXPECT_TRUE(idle.out().isCompressed());
    EXPECT_EQ(idle.at(0), 0.0f);
}

// A voice started within the block sounds from its start frame on, whether
// held (alone or over another) or released in the same block; from the next
// block on it sounds in full.
TEST(AudioVoiceCombinerTest, AVoiceStartedInTheBlockSoundsFromItsStartOnly)
{
    for (bool trueMono : {false, true}) {
        SCOPED_TRACE(trueMono);
        Combiner c(2, trueMono);
        c.start(0);
        // Written after start(), as a start at frame 40 of the block about to run. The block end
        // resets it, which is why the voice sounds from frame 0 in the next one.
        c.states().startOffsets[0] = 40;
        c.block();
        EXPECT_EQ(c.at(39), 0.0f);
        EXPECT_FLOAT_EQ(c.at(40), 1.0f);
        c.start(1);
        c.states().startOffsets[1] = 100;
        // Voice 0 is now in its second block and sounds in full, so the sum steps from 1 to 2 at
        // voice 1's start.
        c.block();
        EXPECT_FLOAT_EQ(c.at(0), 1.0f);
        EXPECT_FLOAT_EQ(c.at(99), 1.0f);
        EXPECT_FLOAT_EQ(c.at(100), 2.0f);
        c.block();
        EXPECT_FLOAT_EQ(c.at(0), 2.0f);
    }
    Combiner c(2, true);
    c.start(0);
    c.states().startOffsets[0] = 50;
    // Started at frame 50 and released at 80 in the same block: the voice is already in the
    // released state when the atom first sees it, yet must stay silent before its start.
    c.release(0, 80);
    c.block();
    EXPECT_EQ(c.at(49), 0.0f);
    EXPECT_GT(c.at(50), 0.0f);
}

// ---- the audio voice sum ----

TEST(AudioVoiceSumTest, AVoiceStartedInTheBlockCountsOnceFromItsStart)
{
    // Three voices, of which at most two sound at once, so a mean taken over all voices instead of
    // the sounding ones would be noticed.
    VoiceModule m(3);
    AudioVoiceSumAtomNode node(nullptr);
    configureAtomNode<AudioVoiceSumProcessor>(node, {0}, {0, 0, 0, 0}, 3);
    node.voiceStates = &m.states();
    std::vector<std::unique_ptr<AudioSource>> in;
    for (uint32_t v = 0; v < 3; ++v) {
        in.emplace_back(new AudioSource(1, BLOCK));
        // Voice 0 is louder than the others, so the sum, mean, minimum and maximum of two voices
        // all differ: 0.75, 0.375, 0.25 and 0.5.
        in.back()->constant(v == 0 ? 0.5f : 0.25f);
        node.connectVoiceInport(0, v, in.back()->port.get());
    }
    node.updateProcessFunc();
    auto out = [&](uint32_t k, uint32_t frame) {
        const engine::AudioBuffer& b = *static_cast<engine::AudioOutport*>(node.getOutport(k))->getBuffer();
        return b.samples()[b.isCompressed() ? 0 : frame];
    };

    // Nothing sounding: zeros on all four.
    node.processFunc.call(m.context());
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(out(k, 10), 0.0f) << k;
    }
    m.start(0);
    // Ending the block clears any start offset of voice 0, so it counts from the first frame while
    // voice 1 joins at 100.
    m.endBlock();
    m.start(1);
    m.states().startOffsets[1] = 100;
    node.processFunc.call(m.context());
    EXPECT_FLOAT_EQ(out(AudioVoiceSumProcessor::SUM, 99), 0.5f);
    EXPECT_FLOAT_EQ(out(AudioVoiceSumProcessor::SUM, 100), 0.75f);
    // The sum of 0.75 is divided by the two sounding voices; dividing by the module's three would
    // give 0.25.
    EXPECT_FLOAT_EQ(out(AudioVoiceSumProcessor::MEAN, 200), 0.375f);
    EXPECT_FLOAT_EQ(out(AudioVoiceSumProcessor::MINIMUM, 99), 0.5f);
    EXPECT_FLOAT_EQ(out(AudioVoiceSumProcessor::MINIMUM, 100), 0.25f);
    EXPECT_FLOAT_EQ(out(AudioVoiceSumProcessor::MAXIMUM, 100), 0.5f);
    // The first voice counted starts the minimum and maximum at its start.
    m.endBlock();
    // As in start(), the state and the request are both set, or the next block end would bring the
    // voice back.
    m.root.setVoiceState(0, VoiceStates::FREE);
    m.states().requested[0] = VoiceStates::FREE;
    // Voice 2 starts while voice 1 is still active and voice 1 is freed after that, so voice 2 is
    // the only one left and the first to be counted.
    m.start(2);
    m.states().startOffsets[2] = 30;
    m.root.setVoiceState(1, VoiceStates::FREE);
    m.states().requested[1] = VoiceStates::FREE;
    node.processFunc.call(m.context());
    // Before the first voice starts the minimum is 0, not a large initial value that the first
    // voice would have to bring down.
    EXPECT_EQ(out(AudioVoiceSumProcessor::MINIMUM, 29), 0.0f);
    EXPECT_FLOAT_EQ(out(AudioVoiceSumProcessor::MINIMUM, 30), 0.25f);
    EXPECT_FLOAT_EQ(out(AudioVoiceSumProcessor::SUM, 30), 0.25f);
}

// ---- the note voice combiner ----

TEST(NoteVoiceCombinerTest, ReleasedVoicesCloseTheirNotesAndNoteOffsComeFirst)
{
    VoiceModule m(2);
    NoteVoiceCombinerAtomNode node(nullptr);
    auto* processor = configureAtomNode<NoteVoiceCombinerAtomProcessor>(node, {NOTE_EVENTS}, {NOTE_EVENTS}, 2);
    node.voiceStates = &m.states();
    EventSource in0(NOTE_EVENTS);
    EventSource in1(NOTE_EVENTS);
    node.connectVoiceInport(0, 0, in0.port.get());
    node.connectVoiceInport(0, 1, in1.port.get());
    node.updateProcessFunc();
    // Bound once and read again after each run, since the processor refills the same buffer.
    const engine::EventBufferBase& out = *static_cast<engine::EventOutport*>(node.getOutport(0))->getBuffer();
    // Writes the output as text, one "frame on/off channel/key;" entry for each event, so a single
    // comparison covers order, time, channel and key.
    auto heard = [&] {
        std::string text;
        for (uint32_t i = 0; i < out.count; ++i) {
            const auto& e = out.event<NoteEvent>(i);
            text += std::to_string(e.time >> 8) + (e.type == NoteEvent::noteOn ? " on " : " off ") +
                    std::to_string(e.channel) + "/" + std::to_string(e.key) + ";";
        }
        return text;
    };
    m.start(0);
    m.start(1);
    // The note-off for key 64 comes from voice 0, while the note-on for it comes from voice 1 at
    // the same frame. The merge therefore has to order events across its inputs, not only within
    // one.
    in0.send({note(0, NoteEvent::noteOn, 60, 0.5f, 0), note(10, NoteEvent::noteOn, 62, 0.5f, 3),
              note(20, NoteEvent::noteOff, 64)});
    in1.send({note(20, NoteEvent::noteOn, 64), note(30, NoteEvent::noteOn, 200)});
    node.processFunc.call(m.context());
    // The same frame: the note-off before the other voice's note-on; a key
    // above 127 passes untracked.
    EXPECT_EQ(heard(), "0 on 0/60;10 on 3/62;20 off 0/64;20 on 0/64;30 on 0/200;");

    // Voice 0 still holds 60 on channel 0 and 62 on channel 3. Its release must close both at
    // frame 0 and drop the new note that arrives at frame 5.
    m.release(0, 0);
    in0.send({note(5, NoteEvent::noteOn, 70)});
    // A source keeps its events until they are replaced or cleared, so voice 1's notes would
    // otherwise be played again.
    in1.events().clear();
    node.processFunc.call(m.context());
    EXPECT_EQ(heard(), "0 off 0/60;0 off 3/62;");
    // The input is unchanged and voice 0 is still released: the notes already closed must not be
    // closed a second time, nor the dropped note let through.
    node.processFunc.call(m.context());
    EXPECT_EQ(heard(), "");
    EXPECT_TRUE(processor->heldNotes[0].none());
}

// ---- the last-voice atoms ----

TEST(LastVoiceAtomTest, FollowsTheNewestVoiceAndFallsBackThroughTheActiveList)
{
    VoiceModule m(3);
    // A stereo audio atom: without one the node's outport 0 is its event port.
    uint32_t ids = 1;
    auto atom = test::makeWithRequiredTargets(
        test::engineModel().findClass(base::core::String("tamso_common_atoms.last_voice_audio_atom")), ids);
    auto* audioAtom = dynamic_cast<LastVoiceAudioAtom*>(atom.get());
    ASSERT_NE(audioAtom, nullptr);
    audioAtom->setChannelCount(core::ChannelCount::stereo);
    LastVoiceAtomNode node(audioAtom);
    node.build();
    node.setChannelCount(3);
    // Set before the first voice is activated, because the node falls back through the active list
    // in these states.
    node.voiceStates = &m.states();
    std::vector<std::unique_ptr<AudioSource>> sources;
    for (uint32_t v = 0; v < 3; ++v) {
        sources.emplace_back(new AudioSource(2, BLOCK));
        // Each voice plays its index plus one, so the output level tells which voice is followed,
        // and 0 means none.
        sources.back()->constant(float(v + 1));
        node.connectVoiceInport(0, v, sources.back()->port.get());
    }
    // Runs the node only if it has something to do, then reads the output either way: once it
    // sleeps, the outport must still lead to the right voice's audio.
    auto following = [&] {
        node.updateProcessFunc();
        if (!node.processFunc.isEmpty()) {
            node.processFunc.call(m.context());
        }
        const auto* b = static_cast<const engine::AudioBuffer*>(node.getOutport(0)->resolveBuffer());
        return b->samples()[0];
    };
    // The start order differs from the index order, so following the newest voice cannot be
    // mistaken for following the highest index. Voice 1 started last and its level is 2.
    for (uint32_t v : {2u, 0u, 1u}) {
        m.start(v);
        node.activateVoice(v);
    }
    EXPECT_EQ(following(), 2.0f);
    EXPECT_TRUE(node.processFunc.isEmpty()) << "sleeps until the next change";
    for (auto [freed, next] : {std::pair{1u, 1.0f}, std::pair{0u, 3.0f}, std::pair{2u, 0.0f}}) {
        // The state goes to free before the node is told, so the freed voice has already left the
        // active list when the node looks for the next one. Freeing 1, 0 and 2 leads to voice 0,
        // then voice 2, then silence.
        m.root.setVoiceState(freed, VoiceStates::FREE);
        node.deactivateVoice(freed);
        EXPECT_EQ(following(), next) << "freed " << freed;
    }
    EXPECT_EQ(node.getCurrentVoice(), -1);
}

// ---- the monophonic note voice ----

struct MonoVoice {
    // The inport is connected once; later blocks only replace the events behind it. The tests read
    // outport 0 as triggers, 1 as pitch, 2 as velocity and 3 as gain.
    MonoVoice() { processor->connectInport(0, in.port.get()); }
    void block(std::initializer_list<NoteEvent> events)
    {
        in.send(events);
        processor->processFunc.call(engine.context());
    }
    const engine::AudioBuffer& audio(uint32_t k)
    {
        return *static_cast<engine::AudioOutport*>(processor->getOutport(k))->getBuffer();
    }
    float at(uint32_t k, uint32_t frame)
    {
        const engine::AudioBuffer& b = audio(k);
        return b.samples()[b.isCompressed() ? 0 : frame];
    }
    const engine::EventBufferBase& triggers()
    {
        return *static_cast<engine::EventOutport*>(processor->getOutport(0))->getBuffer();
    }

    engine::test::TestEngine engine{48000, BLOCK};
    Made<MonophonicNoteVoiceAtomProcessor> processor =
        make<MonophonicNoteVoiceAtomProcessor>({NOTE_EVENTS}, {14, 0, 0, 0, 0, 0, 0});
    EventSource in{NOTE_EVENTS};
};

TEST(MonophonicNoteVoiceTest, FollowsTheLatestNoteAndRampsItsVelocity)
{
    MonoVoice m;
    // The note-off is for key 61, which is not playing, so it must neither stop key 60 nor add a
    // trigger.
    m.block({note(0, NoteEvent::noteOn, 60, 0.3f), note(10, NoteEvent::noteOff, 61)});
    ASSERT_EQ(m.triggers().count, 1u);
    EXPECT_EQ(m.triggers().event<engine::NoteTriggerEvent>(0).gate, 1);
    // The trigger carries the velocity as an integer on a scale to 127: 0.3 * 127 = 38.1 gives 38.
    EXPECT_EQ(m.triggers().event<engine::NoteTriggerEvent>(0).velocity, 38);
    EXPECT_EQ(m.at(1, 200), 60.0f);
    // The ramp runs from 0 to 0.3 over 300 samples, 0.001 each. Frame 149 is the 150th sample and
    // so half way.
    EXPECT_NEAR(m.at(2, 149), 0.15f, 1e-5f);
    m.block({});
    // The 300th sample has index 299, which is frame 299 - 256 = 43 of the second block.
    EXPECT_NEAR(m.at(2, 43), 0.3f, 1e-5f) << "300 samples after the note on";
    EXPECT_NEAR(m.at(2, 42), 0.3f - 0.001f, 1e-5f);
    EXPECT_FLOAT_EQ(m.at(3, 0), 1.0f) << "0 dB";
    m.block({note(0, NoteEvent::noteOn, 64, 0.3f), note(100, NoteEvent::noteOn, 67, 0.3f)});
    EXPECT_EQ(m.triggers().count, 2u);
    // With two notes in one block the pitch changes exactly at the second one's frame, without a
    // glide.
    EXPECT_EQ(m.at(1, 99), 64.0f);
    EXPECT_EQ(m.at(1, 100), 67.0f);

    m.processor->keytrack = false;
    m.block({note(0, NoteEvent::noteOn, 72)});
    // With key tracking off the pitch output stays at 0 whatever the key.
    EXPECT_EQ(m.at(1, 0), 0.0f);
}

TEST(MonophonicNoteVoiceTest, AStopFadesTheGainOutUntilTheNextNote)
{
    MonoVoice m;
    m.block({note(0, NoteEvent::noteOn, 60)});
    // A note on at the stop's time is dropped; the stop fades over 480
    // samples in a raised cosine.
    m.block({note(0, NoteEvent::releaseAllVoices, 60), note(0, NoteEvent::noteOn, 62)});
    EXPECT_EQ(m.triggers().count, 1u) << "the stop's note off only";
    // The first faded sample is already one step into the curve, so frame n has the phase (n + 1)
    // / 480. At frame 239 that is one half and the gain is 0.5.
    EXPECT_NEAR(m.at(3, 0), 0.5 + 0.5 * std::cos(M_PI / 480.0), 1e-6);
    EXPECT_NEAR(m.at(3, 239), 0.5 + 0.5 * std::cos(M_PI * 240.0 / 480.0), 1e-5);
    m.block({});
    // Sample 480 of the fade has index 479, which is frame 479 - 256 = 223 of the second block.
    // From there the gain stays at 0.
    EXPECT_NEAR(m.at(3, 223), 0.0, 1e-6) << "the fade's last sample";
    EXPECT_EQ(m.at(3, 255), 0.0f);
    m.block({});
    // The fade ended in the block before, so this one is constant and its gain is given as a
    // single value.
    EXPECT_TRUE(m.audio(3).isCompressed());
    EXPECT_EQ(m.at(3, 0), 0.0f);
    m.block({note(50, NoteEvent::noteOn, 64)});
    EXPECT_EQ(m.at(3, 49), 0.0f);
    // The gain returns to full at the note's own frame, in one step rather than by a ramp back up.
    EXPECT_FLOAT_EQ(m.at(3, 50), 1.0f);
}

// ---- note generator, range filter, trigger ----

TEST(NoteAtomsTest, GeneratorFilterAndTriggerTables)
{
    engine::test::TestEngine engine(48000, BLOCK);
    auto generator = make<NoteGeneratorAtomProcessor>({26, 13, 0}, {NOTE_EVENTS});
    EventSource gate(26);
    EventSource key(13);
    AudioSource velocity(1, BLOCK);
    velocity.constant(0.5f);
    generator->connectInport(0, gate.port.get());
    generator->connectInport(1, key.port.get());
    generator->connectInport(2, velocity.port.get());
    key.send({engine::IntEvent{0, 200}});
    // These times are raw, 256 units to a frame, so the gate changes at frames 0, 1 and 2. The
    // second true meets a gate that is already open and starts no further note, which leaves one
    // note-on and one note-off.
    gate.send({engine::BoolEvent{0, true}, engine::BoolEvent{256, true}, engine::BoolEvent{512, false}});
    generator->processFunc.call(engine.context());
    const engine::EventBufferBase& notes = *static_cast<engine::EventOutport*>(generator->getOutport(0))->getBuffer();
    ASSERT_EQ(notes.count, 2u);
    EXPECT_EQ(notes.event<NoteEvent>(0).key, 72) << "200 masked to 7 bits";
    EXPECT_EQ(notes.event<NoteEvent>(0).stack, 256);
    EXPECT_EQ(notes.event<NoteEvent>(1).type, NoteEvent::noteOff);
    // No key this block: a gate that opens starts nothing.
    key.events().clear();
    gate.send({engine::BoolEvent{0, true}});
    generator->processFunc.call(engine.context());
    EXPECT_EQ(notes.count, 0u);

    struct Case {
        const char* name;
        int32_t low, high, lowVelocity, invert;
        int32_t key;
        float velocity;
        bool passes;
    };
    // In the last case a velocity of 0.999 * 127 = 126.87 is cut to 126, just under the lower
    // bound of 127; rounding would let the note pass.
    for (const Case& k : {Case{"in", 60, 60, 0, 0, 60, 0.5f, true}, Case{"out", 60, 60, 0, 0, 61, 0.5f, false},
                          Case{"inverted out", 60, 60, 0, 1, 61, 0.5f, true},
                          Case{"inverted in", 60, 60, 0, 1, 60, 0.5f, false},
                          Case{"0.999 is 126", 0, 127, 127, 0, 60, 0.999f, false}}) {
        SCOPED_TRACE(k.name);
        auto filter = make<NoteRangeFilterAtomProcessor>({NOTE_EVENTS, 13, 13, 13, 13, 13}, {NOTE_EVENTS});
        EventSource in(NOTE_EVENTS);
        std::vector<std::unique_ptr<EventSource>> bounds;
        // The values go to inports 1 to 5 in this order: lowest key, highest key, lowest velocity,
        // highest velocity, inversion. The vector's size after each addition is the port number,
        // and port 0 is left for the notes.
        for (int32_t value : {k.low, k.high, k.lowVelocity, 127, k.invert}) {
            bounds.emplace_back(new EventSource(13));
            // Timed as carried over from before the block, so the bound is already in force for a
            // note at frame 0.
            bounds.back()->send({engine::IntEvent{engine::kCarriedOver, value}});
            filter->connectInport(engine::uint(bounds.size()), bounds.back()->port.get());
        }
        filter->connectInport(0, in.port.get());
        in.send({note(0, NoteEvent::noteOn, k.key, k.velocity)});
        filter->processFunc.call(engine.context());
        const engine::EventBufferBase& out = *static_cast<engine::EventOutport*>(filter->getOutport(0))->getBuffer();
        EXPECT_EQ(out.count, k.passes ? 1u : 0u);
        // Its note off follows the note on, also after the range changed.
        bounds[0]->send({engine::IntEvent{0, 0}});
        bounds[1]->send({engine::IntEvent{0, 0}});
        in.send({note(0, NoteEvent::noteOff, k.key)});
        filter->processFunc.call(engine.context());
        EXPECT_EQ(out.count, k.passes ? 1u : 0u);
    }

    auto trigger = make<NoteTriggerAtomProcessor>({NOTE_EVENTS}, {8});
    EventSource in(NOTE_EVENTS);
    trigger->connectInport(0, in.port.get());
    // The note-off between the two note-ons must not trigger, so the second trigger belongs to
    // frame 9.
    in.send({note(3, NoteEvent::noteOn, 60), note(4, NoteEvent::noteOff, 60), note(9, NoteEvent::noteOn, 61)});
    trigger->processFunc.call(engine.context());
    const engine::EventBufferBase& triggers = *static_cast<engine::EventOutport*>(trigger->getOutport(0))->getBuffer();
    ASSERT_EQ(triggers.count, 2u);
    EXPECT_EQ(triggers.timeAt(1), engine::frameToTime(9));
}

// ---- the silence-threshold delay ----

TEST(DynamicSilenceThresholdDelayTest, KeepsTheModuleAwakeForTheHoldTimeAfterSilence)
{
    engine::test::TestEngine engine(48000, BLOCK);
    DynamicSilenceThresholdDelayNode node(nullptr);
    AudioSource delay(1, BLOCK);
    AudioSource audio(2, BLOCK);
    node.connectInport(0, delay.port.get());
    node.connectInport(1, audio.port.get());
    auto run = [&] { node.processFunc.call(engine.context()); };
    ASSERT_FALSE(node.processFunc.isEmpty());
    // Awake before any audio has been seen, so the node's parent cannot fall asleep ahead of the
    // first block.
    EXPECT_TRUE(node.keepsParentAwake);

    // 1 s: 52,800 silent samples, counted in whole blocks (206.25 blocks).
    delay.constant(1.0f);
    // The threshold in single precision is still silence.
    const auto threshold = float(DynamicSilenceThresholdDelayNode::THRESHOLD);
    // Negative on purpose: silence is judged by magnitude, not by the signed value.
    audio.constant(-threshold);
    int blocks = 0;
    // The limit of 1000 blocks ends the loop if the hold never runs out, and the count below then
    // fails.
    while (node.keepsParentAwake && blocks < 1000) {
        run();
        ++blocks;
    }
    EXPECT_EQ(blocks, 207);
    EXPECT_EQ(node.holdSamples, 52800);
    // The first value is the next float above the threshold, so the smallest possible excess
    // already counts as sound. It wakes the node again and sets the silence count back to 0.
    for (float loud : {std::nextafter(threshold, 1.0f), 1.6e-05f}) {
        audio.constant(loud);
        run();
        EXPECT_TRUE(node.keepsParentAwake) << loud;
        EXPECT_EQ(node.silentSamples, 0);
    }

    // A delay of 0 keeps the last answer.
    delay.constant(0.0f);
    audio.constant(0.0f);
    // The last loud block left the answer at awake, and it stays so although the audio is now
    // silent.
    run();
    EXPECT_TRUE(node.keepsParentAwake);
    // Holds beyond 64 bits, or NaN, never end.
    for (float d : {1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        delay.constant(d);
        run();
        EXPECT_EQ(node.holdSamples, std::numeric_limits<int64_t>::max()) << d;
    }
}

} // namespace
} // namespace tmo::common_atoms
