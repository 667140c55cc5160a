// Readouts among a device's components: the device's root wires each one's
// inports from its settings, by the count and the types the readout
// answers, and the readout's record then shows what feeds it. One table
// holds every readout class with an input; the cyclic buffer readout has
// none (the document node writes it) and the polyphonic observer is an atom,
// wired by its port layout.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReadoutFixtures.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/analysis/AnalysisAtomNode.h"
#include "tmo/analysis/ArrayReadoutComponent.h"
#include "tmo/analysis/BooleanObserverAtom.h"
#include "tmo/analysis/DataArrayComponent.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/analysis/IntObserverAtom.h"
#include "tmo/analysis/LightweightOscilloscopeAtom.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/NoteObserverAtom.h"
#include "tmo/analysis/OscilloscopeAtom.h"
#include "tmo/analysis/ScopeObserverComponent.h"
#include "tmo/analysis/ScopeObserverComponentNode.h"
#include "tmo/analysis/SpectrumAnalyserComponent.h"
#include "tmo/analysis/SpectrumReadoutComponent.h"
#include "tmo/analysis/SpectrumWindows.h"
#include "tmo/analysis/TriggerLedAtom.h"
#include "tmo/analysis/ValueLedAtom.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/core/GainChangeMeterAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

// The source's outports, the test engine and the process context all take this length, so they
// must keep sharing the one constant.
constexpr uint32_t FRAMES = 128;

// What the device's own components put out, one outport per kind a readout
// takes, each holding one block of it.
enum Source : int32_t {
    // The values index the outports and TYPES, so a new source needs an entry at the same position
    // in both. The three audio sources must stay first and adjacent, because the constructor fills
    // them in one loop from monoHalf to stereoHalf.
    monoHalf,        // mono audio, 0.5 in every frame
    monoQuarterDown, // mono audio, -0.25
    stereoHalf,      // stereo audio, 0.5 in both channels
    intTwo,          // int values: 2
    boolOn,          // bool values: on
    noteOn60,        // notes: a note-on of key 60 at frame 10
    spectrumAddress, // custom events: the address of a packed spectrum of 32 values
    valuePair,       // custom events: the values 3 and 7
    sourceCount,
};

// The constructor writes each buffer once and nothing in this class rewrites them, so each of the
// test's three blocks offers the same audio and the same events.
class SourceNode : public ComponentNode {
public:
    // Only the address of the spectrum is kept, inside an event, so the caller's 32 floats must
    // outlive the blocks that are run.
    explicit SourceNode(const float* spectrum) : ComponentNode(nullptr)
    {
        for (uint32_t type : TYPES) {
            outports.emplace_back(engine::Outport::create(engine::PortType(type), FRAMES));
        }
        const float audio[] = {0.5f, -0.25f, 0.5f};
        for (int32_t s = monoHalf; s <= stereoHalf; ++s) {
            engine::AudioBuffer* buffer = static_cast<engine::AudioOutport*>(outports[s].get())->getBuffer();
            // Only the first eight samples are written although a block has 128 frames: with
            // layout 0 they stand for the whole block, for the mono and the stereo buffer alike.
            buffer->layout = 0;
            std::fill(buffer->samples(), buffer->samples() + 8, audio[s]);
        }
        events(intTwo).append(engine::IntEvent{engine::kCarriedOver, 2});
        events(boolOn).append(engine::BoolEvent{engine::kCarriedOver, true});
        engine::NoteEvent on{};
        on.time = engine::frameToTime(10);
        on.type = engine::NoteEvent::noteOn;
        on.key = 60;
        // The note observer's row reads this velocity back from the slot of key 60.
        on.velocity = 0.75f;
        on.noteId = -1;
        events(noteOn60).append(on);
        // Custom events are written by hand into the raw slot: the time first, then the payload
        // from byte 4. The payload need not be aligned for its type there, hence memcpy instead of
        // a cast.
        std::byte* slot = events(spectrumAddress).append();
        const engine::time_fx1616 time = engine::frameToTime(0);
        std::memcpy(slot, &time, sizeof time);
        // This copies the pointer itself, not the values it points to. The valuePair event below
        // carries its two floats directly.
        std::memcpy(slot + 4, &spectrum, sizeof spectrum);
        slot = events(valuePair).append();
        const float pair[2] = {3.0f, 7.0f};
        std::memcpy(slot, &time, sizeof time);
        std::memcpy(slot + 4, pair, sizeof pair);
    }

    engine::Outport* getOutport(engine::uint port) override { return outports[port].get(); }
    uint32_t getOutputPortCount() const override { return sourceCount; }
    uint32_t getOutputPortType(uint32_t index) const override { return TYPES[index]; }
    const engine::Oversampling* getOutputOversampling() const override { return engine::getOversamplingOneX(); }

private:
    // Parallel to Source, one entry per enumerator. The last two share a type although one payload
    // is an address and the other two floats, so the type alone does not tell a mixed-up feed.
    static constexpr uint32_t TYPES[sourceCount] = {0, 0, 1, 25, 26, 12, 0x8008, 0x8008};

    engine::EventBufferBase& events(Source s)
    {
        // The cast is unchecked: pass only sources from intTwo on, as the earlier ones are audio
        // outports.
        return *static_cast<engine::EventOutport*>(outports[s].get())->getBuffer();
    }

    std::vector<std::unique_ptr<engine::Outport>> outports;
};

// A readout object of a schema class with its node, looking, and a record of
// `bytes` in plain memory (zeroed).
struct Placed {
    Placed(modrix::core::ClassDefinition* c, uint32_t bytes, const std::function<void(modrix::core::ModelObject*)>& set)
        : memory(8 + bytes, 0)
    {
        // Object and node are built in a fixed order: the row's properties (FFT order, array size,
        // signal count) are set before createNode, so the node is made from a configured object.
        uint32_t nextId = 1;
        object = test::makeWithRequiredTargets(c, nextId);
        if (set) {
            set(object.get());
        }
        atom = dynamic_cast<EngineObject*>(object.get());
        node = atom->createNode<ComponentNode>();
        EngineAnalysisHelperNode* helper = nullptr;
        // Analysis atoms and the scope observer reach their helper through unrelated node classes,
        // so both are tried. A readout that is neither keeps a null helper and gets no record.
        if (auto* analysis = dynamic_cast<AnalysisAtomNode*>(node)) {
            helper = analysis->getHelperNode();
        } else if (auto* scope = dynamic_cast<ScopeObserverComponentNode*>(node)) {
            helper = scope->getHelperNode();
        }
        if (auto* shared = dynamic_cast<EngineSharedMemoryHelperNode*>(helper)) {
            // The record starts after eight header bytes and points into the vector's storage, so
            // memory must not be resized while the node lives.
            shared->record = {memory.data() + 8, bytes};
        }
        if (helper != nullptr) {
            engine::Arguments look;
            look.addBool(true);
            // Message 0 with true turns the looking on. It is sent after the record is set, so
            // that there is somewhere to write by then.
            node->processMessage(0, &look);
        }
    }
    // The node is taken from its atom and deleted in the destructor's body, which runs before the
    // members go: the atom and the record's memory both still exist at that point.
    ~Placed() { delete atom->takeNode(); }

    // Offsets count from the start of the record, past the header, and offset plus sizeof(T) must
    // stay within its bytes. Copying allows any alignment.
    template <class T>
    T at(uint32_t offset) const
    {
        T value;
        std::memcpy(&value, memory.data() + 8 + offset, sizeof value);
        return value;
    }

    base::core::SmartPtr<modrix::core::ModelObject> object;
    EngineObject* atom = nullptr;
    ComponentNode* node = nullptr;
    std::vector<uint8_t> memory;
};

// The newest point of each trace in the oscilloscope's record.
constexpr uint32_t SCOPE_NEWEST_A = 20 + 8 * 674;
// A point is a pair of floats, minimum then maximum, and the newest of the 675 is number 674.
// Trace A runs from 20 to 20 + 8 * 675 = 5420, where B begins. B's newest point lies at 10812, and
// its maximum ends at 10820, the record's size.
constexpr uint32_t SCOPE_NEWEST_B = 5420 + 8 * 674;

// A window of ones leaves the samples unweighted, so a constant 0.5 can be expected at DC as 0.5 *
// 0.5 = 0.25. The storage is shared between calls: a returned pointer holds only until the next
// one.
const float* testWindow(uint32_t, int32_t n)
{
    static std::vector<float> ones;
    ones.assign(std::size_t(n), 1.0f);
    return ones.data();
}

// Each row gets a fresh source, readout and device, runs three blocks and is then checked, so no
// state passes from one readout to the next through them.
TEST(ReadoutsInModules, EveryReadoutAmongADevicesComponentsShowsWhatFeedsIt)
{
    engine::test::TestEngine engine(48000, FRAMES);
    test::engineModel();
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    setSpectrumWindowSource(&testWindow);
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    common_atoms::TamsoCommonAtomsModule& a = *common_atoms::TamsoCommonAtomsModule::instance;

    // Packed: DC 3, Nyquist -2, bin 1 = 1 + 4i.
    std::vector<float> spectrum(32, 0.0f);
    // The 32 values are an FFT of order 5: two real values for DC and Nyquist, then 15 complex
    // bins as real and imaginary pairs. That makes 17 bins, hence the records of 4 + 4 * 17 bytes.
    spectrum[0] = 3.0f;
    spectrum[1] = -2.0f;
    spectrum[2] = 1.0f;
    spectrum[3] = 4.0f;

    using Set = std::function<void(modrix::core::ModelObject*)>;
    using Check = std::function<void(Placed&)>;
    // An empty check marks the one row whose result is read from the model instead of a record. An
    // empty set leaves the object as it was made.
    struct Row {
        const char* readout;
        modrix::core::ClassDefinition* c;
        uint32_t recordBytes;
        Set set;
        std::vector<int32_t> feeds; // the source of each inport in the settings, -1 for none
        Check check;
        Check beforeBlock = {}; // what the user interface does between blocks
    };
    // As the user interface takes a frame (and asks for 16 columns): the
    // scopes write the next one.
    const Check takeFrame = [](Placed& p) {
        // Byte 0 of the record is the handshake: a scope sets it to 2 when a frame is ready, and 0
        // gives the record back to it.
        p.memory[8] = 0;
        // Must agree with the row's record size: 16 bytes of header and 16 columns of 8 bytes.
        const uint32_t columns = 16;
        std::memcpy(p.memory.data() + 8 + 4, &columns, sizeof columns);
    };
    const Row rows[] = {
        {"level meter", m.vuMeterAtomClass.get(), 24, {}, {stereoHalf},
         [](Placed& p) {
             // Levels are in the power domain: 0.5 * 0.5 = 0.25, left and right.
             EXPECT_EQ(p.at<float>(0), 0.25f);
             EXPECT_EQ(p.at<float>(4), 0.25f);
         }},
        {"oscilloscope", m.oscilloscopeAtomClass.get(), 10820, {},
         {monoHalf, monoQuarterDown, -1, -1, -1, intTwo},
         [](Placed& p) {
             // The frame is taken before each block but not after the last, so the third block's
             // frame is still there, marked ready.
             EXPECT_EQ(p.at<uint8_t>(0), 2);
             EXPECT_EQ(p.at<uint8_t>(2), 2) << "free running, from the trigger-mode inport";
             EXPECT_EQ(p.at<float>(SCOPE_NEWEST_A), 0.5f);
             // A's minimum and B's maximum are read; for a constant signal the two are equal.
             EXPECT_EQ(p.at<float>(SCOPE_NEWEST_B + 4), -0.25f);
         },
         [](Placed& p) { p.memory[8] = 0; }},
        {"lightweight oscilloscope", m.lightweightOscilloscopeAtomClass.get(), 16 + 8 * 16,
         [](modrix::core::ModelObject* o) { static_cast<LightweightOscilloscopeAtom*>(o)->setSignalsCount(1); },
         {monoQuarterDown},
         [](Placed& p) {
             EXPECT_EQ(p.at<uint8_t>(0), 2);
             EXPECT_GE(p.at<uint32_t>(8), 1u);
             EXPECT_EQ(p.at<float>(16), -0.25f);
             EXPECT_EQ(p.at<float>(20), -0.25f);
         },
         takeFrame},
        {"scope observer", m.scopeObserverComponentClass.get(), 8196, {}, {monoHalf},
         [](Placed& p) {
             // Three blocks hold 384 samples; a second window would need 532.
             EXPECT_EQ(p.at<int32_t>(0), 1) << "one window of 266 samples in three blocks";
             EXPECT_EQ(p.at<float>(4), 0.5f);
             EXPECT_EQ(p.at<float>(8), 0.5f);
         }},
        {"spectrum analyser", m.spectrumAnalyserComponentClass.get(), 4 + 4 * 17,
         [](modrix::core::ModelObject* o) { static_cast<SpectrumAnalyserComponent*>(o)->setEffectiveFftOrder(5); },
         {monoHalf},
         [](Placed& p) {
             EXPECT_GE(p.at<uint32_t>(0), 1u);
             EXPECT_NEAR(p.at<float>(4), 0.25f, 1e-6f) << "the power of a constant 0.5 at DC";
         }},
        {"spectrum readout", m.spectrumReadoutComponentClass.get(), 4 + 4 * 17,
         [](modrix::core::ModelObject* o) { static_cast<SpectrumReadoutComponent*>(o)->setEffectiveFftOrder(5); },
         {spectrumAddress},
         [](Placed& p) {
             // The readout shows powers: DC is 3 * 3 = 9, bin 1 is 1 * 1 + 4 * 4 = 17, and
             // Nyquist, bin 16 at byte 68, is (-2) * (-2) = 4.
             EXPECT_EQ(p.at<float>(4), 9.0f);
             EXPECT_EQ(p.at<float>(8), 17.0f);
             EXPECT_EQ(p.at<float>(4 + 4 * 16), 4.0f);
         }},
        {"array readout", m.arrayReadoutComponentClass.get(), 4 + 4 * 4,
         [](modrix::core::ModelObject* o) { static_cast<ArrayReadoutComponent*>(o)->setArraySize(4); },
         {spectrumAddress},
         [](Placed& p) {
             // The same address feeds this row, but the values come out as they are, and only the
             // first four: element 0 is 3, and element 3, at byte 4 + 4 * 3 = 16, is 4.
             EXPECT_EQ(p.at<float>(4), 3.0f);
             EXPECT_EQ(p.at<float>(16), 4.0f);
         }},
        {"boolean observer", m.booleanObserverAtomClass.get(), 1, {}, {boolOn},
         [](Placed& p) { EXPECT_EQ(p.at<uint8_t>(0), 1); }},
        {"integer observer", m.intObserverAtomClass.get(), 4, {}, {intTwo},
         [](Placed& p) { EXPECT_EQ(p.at<int32_t>(0), 2); }},
        {"note observer", m.noteObserverAtomClass.get(), 2080, {}, {noteOn60},
         [](Placed& p) {
             // Key 60 is bit 60 of the first 64-bit word; its velocity is the float at 32 + 4 * 60
             // = 272.
             EXPECT_EQ(p.at<uint64_t>(0), uint64_t(1) << 60);
             EXPECT_EQ(p.at<float>(32 + 4 * 60), 0.75f);
         }},
        {"note LED", m.noteLedAtomClass.get(), 4, {}, {noteOn60},
         [](Placed& p) { EXPECT_EQ(p.at<int32_t>(0), 1); }},
        {"trigger LED", m.triggerLedAtomClass.get(), 4, {}, {noteOn60},
         [](Placed& p) { EXPECT_EQ(p.at<int32_t>(0), 1); }},
        {"value LED", m.valueLedAtomClass.get(), 4, {}, {monoHalf},
         [](Placed& p) { EXPECT_EQ(p.at<float>(0), 0.5f); }},
        {"gain-change meter", m.gainChangeMeterAtomClass.get(), 4, {}, {monoQuarterDown},
         [](Placed& p) { EXPECT_EQ(p.at<float>(0), -0.25f); }},
        {"data array", a.dataArrayComponentClass.get(), 0,
         [](modrix::core::ModelObject* o) {
             auto* array = static_cast<common_atoms::DataArrayComponent*>(o);
             array->setDataSize(2);
             // The zeros differ from the pair 3 and 7 that is sent, so the final comparison cannot
             // pass on the initial data.
             array->setData({0.0f, 0.0f});
         },
         {valuePair}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.readout);
        SourceNode source(spectrum.data());
        Placed readout(row.c, row.recordBytes, row.set);
        ASSERT_NE(readout.node, nullptr);
        // At least, not exactly: a row may list fewer feeds than the node has inports.
        EXPECT_GE(readout.node->getInputPortCount(), row.feeds.size());
        std::vector<ComponentSettingsNode::Connection> connections;
        for (int32_t feed : row.feeds) {
            // An unfed inport has no source node and the constant 0.0, which is what the
            // oscilloscope's frequency and scales get here.
            connections.push_back({feed >= 0 ? &source : nullptr, feed >= 0 ? feed : 0, 0.0});
        }
        engine::ArgumentsToNode settings;
        settings.addSenderPointer(new ComponentSettingsNode(nullptr, false, std::move(connections)));
        // The settings must arrive before the connections are announced as changed, since the root
        // wires the inports from them.
        readout.node->processMessage(ComponentNode::SETTINGS_NODE_MESSAGE, &settings);

        // The device: the source, then the readout, wired at its next block.
        DeviceContentsNode module(nullptr, true);
        module.setChannelCount(1);
        module.activate();
        // The source lives on the stack and Placed deletes the readout's node. The module is
        // declared after both, so it is destroyed before them. Index 0 puts the source ahead of
        // the readout.
        module.addChildNode(RootGenericModuleNode::COMPONENTS_TO_EXECUTE, &source, 0);
        module.addChildNode(RootGenericModuleNode::COMPONENTS_TO_EXECUTE, readout.node, 1);
        module.processMessage(RootGenericModuleNode::CONNECTIONS_CHANGED_MESSAGE, nullptr);
        const engine::Context context = test::blockContext(FRAMES);
        // Two blocks give 256 samples, too few for the scope observer's window of 266, so at least
        // three are needed.
        for (int block = 0; block < 3; ++block) {
            if (row.beforeBlock) {
                row.beforeBlock(readout);
            }
            ASSERT_FALSE(module.processFunc.isEmpty());
            module.processFunc.call(&context);
        }
        if (row.check) {
            row.check(readout);
        } else {
            // The data array sends what reaches its inport to its model.
            manager.processNodeToComponentQueue();
            // The cast relies on the data array being the only row without a check.
            EXPECT_EQ(static_cast<common_atoms::DataArrayComponent*>(readout.object.get())->getData(),
                      (std::vector<float>{3.0f, 7.0f}));
        }
        module.deactivate();
    }
    // The window source was set outside any object of this test, so it is put back by hand.
    setSpectrumWindowSource(nullptr);
}

} // namespace
} // namespace tmo::core
