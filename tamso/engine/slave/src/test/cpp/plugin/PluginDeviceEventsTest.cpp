// What a plug-in device hands its plug-in each block, on scripted blocks:
// a scripted plug-in that keeps the parameter records each block hands it;
// parameter nodes of the three formats as its children; stand-in mappings
// whose stepped readings the test chooses; a scripted voice table.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "HostCoreTestSupport.h"
#include "TestClapKnobs.h"
#include "TestVst2Knobs.h"
#include "Vst3TestClasses.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginIOState.h"
#include "plugin/clap/ClapHost.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/control/DeviceModulationMappingNode.h"
#include "tmo/plugin/ClapPluginDeviceParameterAtomNode.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/plugin/PluginDeviceParameterAtomNode.h"
#include "tmo/plugin/PluginNoteToMidiConverter.h"
#include "tmo/routing/EngineDeviceMidiNoteDestinationNode.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Lines = std::vector<std::string>;

// The plug-in: keeps every block's parameter records as lines
// "index value@offset" with " echo", " mod" and the voice address when set.
class RecordingPlugin : public plugin::PluginAudioContext {
public:
    // Two empty bus lists go into the I/O state, so no audio bus is described; the tests that use
    // this plug-in look at its events and parameter changes alone.
    RecordingPlugin()
        : PluginAudioContext(true, false, 1024, plugin::PluginIOState(plugin::PluginAudioBusList{},
                                                                      plugin::PluginAudioBusList{}, true, false, 0))
    {
    }
    void startProcessing() override {}
    void stopProcessing() override {}
    // Both record lists are rebuilt from scratch on each call, so after a block they hold that
    // block's input and nothing older. A list read without a new block in between still shows the
    // previous one.
    int32_t process(int32_t, bool, bool) override
    {
        events.clear();
        const plugin::PluginEventRecord* in = getInputEvents();
        for (int32_t i = 0; i < getInputEventCount(); ++i) {
            plugin::PluginEventRecord e;
            // The record is packed, so its fields may be misaligned. Copying the whole record into
            // a local first avoids reading members through a pointer into the shared area.
            std::memcpy(&e, &in[i], sizeof e);
            events.push_back(e);
        }
        seen.clear();
        const plugin::PluginParameterChangeRecord* records = getParameterChanges();
        for (int32_t i = 0; i < getParameterChangeCount(); ++i) {
            plugin::PluginParameterChangeRecord r;
            std::memcpy(&r, &records[i], sizeof r);
            char line[128];
            // Offset and echo mark share one integer, hence the two masks. %.4g rounds away float
            // noise, so 0.1f * 2 prints as 0.2 and the expected lines can be written as plain
            // decimals.
            std::snprintf(line, sizeof line, "%d %.4g@%d%s%s", int(r.parameterIndex), double(r.value),
                          int(r.offsetAndEcho & plugin::PluginParameterChangeRecord::OFFSET_MASK),
                          (r.offsetAndEcho & plugin::PluginParameterChangeRecord::ECHO_MARK) != 0 ? " echo" : "",
                          r.modulation != 0 ? " mod" : "");
            std::string text = line;
            // One address part other than -1 is enough to print the whole address. A record with
            // all three at -1 reads as a global one, which is how the voice tests tell the two
            // kinds apart.
            if (r.noteId != -1 || r.channel != -1 || r.key != -1) {
                text += " n" + std::to_string(r.noteId) + " c" + std::to_string(int(r.channel)) + " k" +
                        std::to_string(int(r.key));
            }
            seen.push_back(text);
        }
        return 0;
    }
    // The last block's parameter records as text; block() returns a copy of this.
    Lines seen;
    std::vector<plugin::PluginEventRecord> events;
};

class QuietContents : public PluginDeviceContentsNode {
public:
    QuietContents() : PluginDeviceContentsNode(nullptr) {}

protected:
    // The report is dropped, but its arguments arrive as a heap object that the receiver has to
    // free, so they are deleted here.
    void report(uint32_t, engine::ArgumentsToObject* arguments) override { delete arguments; }
};

// A mapping whose stepped readings are `plain(sample)` and, per voice slot,
// `voice(slot, sample)`.
class ScriptedMapping : public DeviceModulationMappingNode {
public:
    // The flag decides how the node treats the mapping: with true the CLAP node reads the voice()
    // script per slot when the plug-in takes modulation, with false it reads plain().
    explicit ScriptedMapping(bool polyphonic) : DeviceModulationMappingNode(nullptr) { perVoice = polyphonic; }
    // Reading k stands for sample k * step: with 512 frames and a step of 64 there are 8 readings,
    // and k = 4 asks the script for sample 256. Values are added to the buffer, not stored, so
    // what is already there counts towards the result.
    void applyModulationDownsampled(const engine::Context* context, uint32_t step,
                                    engine::AudioBuffer& destination) override
    {
        const uint32_t n = engine::steppedFrameCount(context->chunkLength, step);
        for (uint32_t k = 0; k < n; ++k) {
            destination.samples()[k] += plain(k * step);
        }
    }
    // The slot parameter hides the member function object of the same name, so the script has to
    // be called through this->voice.
    void applyVoiceModulationDownsampled(const engine::Context* context, uint32_t voice, uint32_t step,
                                         engine::AudioBuffer& destination) override
    {
        const uint32_t n = engine::steppedFrameCount(context->chunkLength, step);
        for (uint32_t k = 0; k < n; ++k) {
            destination.samples()[k] += this->voice(voice, k * step);
        }
    }
    // Both scripts default to zero, so a test that sets just one of them gets no contribution from
    // the other.
    std::function<float(uint32_t)> plain = [](uint32_t) { return 0.0f; };
    std::function<float(uint32_t, uint32_t)> voice = [](uint32_t, uint32_t) { return 0.0f; };
};

// A CLAP node whose voice table the test writes.
class VoicedClapNode : public ClapPluginDeviceParameterAtomNode {
public:
    VoicedClapNode() : ClapPluginDeviceParameterAtomNode(nullptr), table(128, nullptr) {}
    // The override is const but hands out a writable table, which is why the member is mutable.
    VoiceStates* getVoiceTable() const noexcept override { return &table; }
    // Slot `slot` active with the address (-1: absent).
    void voice(uint8_t slot, int32_t noteId, int32_t channel, int32_t key)
    {
        // Slots are appended in call order, and the per-voice records are expected in that same
        // order. The casts below turn a -1 channel or key into 255, and such a voice is expected
        // to reach the plug-in without an address.
        table.activeVoices.push_back(slot);
        table.noteIds[slot] = noteId;
        table.channels[slot] = uint8_t(channel);
        table.keys[slot] = uint8_t(key);
    }
    mutable VoiceStates table;
};

// Base fixture: one contents node feeding a RecordingPlugin through the link message. A test adds
// parameter nodes, changes them by message, runs block() and compares the lines the plug-in
// recorded. State carries over from block to block within a test, which is what the "sent once"
// checks depend on.
struct PluginParameterNodes : ::testing::Test {
    PluginParameterNodes()
    {
        // The audio-thread manager and this thread's modulation scratch are set up before the
        // contents node is built and used; the destructor takes them down in the opposite order,
        // after the children are gone.
        plugin::PluginAudioThreadContextManager::initServer(1);
        engine::ModulationScratch::attachCurrentThread();
        contents.build();
        contents.setParent(nullptr);
        engine::Arguments link;
        link.addObject(nullptr);
        link.addObject(plugin.get());
        link.addBool(false);
        contents.processMessage(PluginDeviceContentsNode::LINK_MESSAGE, &link);
        context.sampleRate = 48000;
        // Kept as the reciprocal of sampleRate by hand; a test that needs another rate throughout
        // has to set both, as open() does further down.
        context.inverseSampleRate = 1.0 / 48000;
    }
    ~PluginParameterNodes() override
    {
        // This clears what is still attached when the base destructor runs. Nodes that are locals
        // of a test or members of a derived fixture are already destroyed by then, so their owners
        // must clear the children earlier themselves.
        contents.clearChildNodes(PluginDeviceContentsNode::PARAMETER_CHILDREN);
        engine::ModulationScratch::detachCurrentThread();
        plugin::PluginAudioThreadContextManager::release();
    }

    template <class Node>
    Node& add(Node& node, int32_t index)
    {
        node.parameterIndex = index;
        // The current child count is the insert position, so the node goes to the end of the
        // parameter list. The contents keep a pointer to the caller's node, which therefore has to
        // be removed before it dies.
        contents.addChildNode(PluginDeviceContentsNode::PARAMETER_CHILDREN, &node, contents.getParameterNodes().size());
        return node;
    }
    // Runs one block through the contents node and returns the records it produced. The block
    // counter moves on afterwards, so two calls in a row count as two consecutive blocks rather
    // than the same one twice.
    Lines block(uint32_t frames = 512)
    {
        context.chunkLength = frames;
        contents.processf(&context);
        ++context.chunkCount;
        return plugin->seen;
    }
    // The two flags tell where the value came from: (v) is a user's edit, (v, true, true) a report
    // from the plug-in. During a gesture the last flag decides whether the value may pass at all.
    static void value(EngineObjectNode& node, double v, bool notUserEdit = false, bool pluginHasIt = false)
    {
        engine::Arguments a;
        a.addDouble(v);
        a.addBool(notUserEdit);
        a.addBool(pluginHasIt);
        node.processMessage(PluginDeviceParameterAtomNode::VALUE_MESSAGE, &a);
    }
    static void flag(EngineObjectNode& node, uint32_t id, bool on)
    {
        engine::Arguments a;
        a.addBool(on);
        node.processMessage(id, &a);
    }
    // The state is recomputed last, when the mapping is both a child and active; done earlier, the
    // node would still choose its behaviour as if it were unmodulated.
    static void map(ValueAtomNode& node, ScriptedMapping& mapping)
    {
        node.addChildNode(ValueAtomNode::MODULATION_CHILD_KIND, &mapping, node.getMappings().size());
        mapping.active = true;
        node.updateModulationState();
    }
    // The mapping is taken out before the state is recomputed, so the node sees that it has gone.
    // This is the step that makes the plain value or a cancelling zero go out in the next block.
    static void unmap(ValueAtomNode& node, ScriptedMapping& mapping)
    {
        node.removeChildNode(ValueAtomNode::MODULATION_CHILD_KIND, &mapping, 0);
        node.updateModulationState();
    }

    QuietContents contents;
    SmartPtr<RecordingPlugin> plugin{new RecordingPlugin()};
    // Shared by the blocks of a test: a changed rate, tempo or transport flag stays in force until
    // the test changes it again.
    engine::Context context;
};

// ---------------------------------------------------------------- every format

enum class Format { vst2, vst3, clap };

// One script with its expected output per format. The steps push one entry per block they run, so
// {{}} means one block that sent nothing and {{}, {}} two such blocks; the number of blocks is
// compared as well as their records.
struct EdgeCase {
    const char* what;
    std::function<void(PluginParameterNodes&, PluginDeviceParameterAtomNode&, std::vector<Lines>&)> steps;
    // Expected records per block, per format (vst2, vst3, clap).
    std::vector<Lines> vst2, vst3, clap;
};

// Runs each script three times, on a fresh node per format, and compares the whole list of blocks.
// The common rule is that a block sends a value when it differs from the last one sent or
// reported.
TEST_F(PluginParameterNodes, ParameterNodesOfEachFormatSendWhatThePluginDoesNotHoldYet)
{
    const std::vector<EdgeCase> cases = {
        {"a new node sends nothing: the plug-in holds its value",
         [](PluginParameterNodes& r, PluginDeviceParameterAtomNode&, std::vector<Lines>& out) { out.push_back(r.block()); },
         {{}}, {{}}, {{}}},
        {"the value set twice goes out once, at offset 0, then nothing",
         [](PluginParameterNodes& r, PluginDeviceParameterAtomNode& n, std::vector<Lines>& out) {
             // Setting a value sends nothing by itself; the node compares at the next block. Two
             // settings of 0.25 before one block therefore give one record, and the second block
             // finds nothing new.
             value(n, 0.25);
             value(n, 0.25);
             out.push_back(r.block());
             out.push_back(r.block());
         },
         {{"3 0.25@0"}, {}}, {{"3 0.25@0"}, {}}, {{"3 0.25@0"}, {}}},
        {"a report comes back only to VST 3, as an echo; it is the last sent value either way",
         [](PluginParameterNodes& r, PluginDeviceParameterAtomNode& n, std::vector<Lines>& out) {
             // The report also updates what the node regards as sent. That is why the later user
             // edit to the same 0.75 is silent in the three formats, including VST 3, where the
             // report itself went out as an echo.
             value(n, 0.75, true, true);
             out.push_back(r.block());
             value(n, 0.75);
             out.push_back(r.block());
         },
         {{}, {}}, {{"3 0.75@0 echo"}, {}}, {{}, {}}},
        {"a gesture holds edits back and sends only the plug-in's reports",
         [](PluginParameterNodes& r, PluginDeviceParameterAtomNode& n, std::vector<Lines>& out) {
             // With the gesture open, 0.4 is held back and never sent, since later values replace
             // it. The reported 0.6 follows the usual report rule, and 0.1 goes out as an ordinary
             // edit once the gesture is closed.
             flag(n, PluginDeviceParameterAtomNode::PLUGIN_EDIT_MESSAGE, true);
             value(n, 0.4);
             out.push_back(r.block());
             value(n, 0.6, false, true);
             out.push_back(r.block());
             flag(n, PluginDeviceParameterAtomNode::PLUGIN_EDIT_MESSAGE, false);
             value(n, 0.1);
             out.push_back(r.block());
         },
         {{}, {}, {"3 0.1@0"}}, {{}, {"3 0.6@0 echo"}, {"3 0.1@0"}}, {{}, {}, {"3 0.1@0"}}},
        {"obsolete: nothing, whatever changes",
         [](PluginParameterNodes& r, PluginDeviceParameterAtomNode& n, std::vector<Lines>& out) {
             flag(n, PluginDeviceParameterAtomNode::OBSOLETE_MESSAGE, true);
             value(n, 0.9);
             out.push_back(r.block());
         },
         {{}}, {{}}, {{}}},
        {"a value that is no number is not taken",
         [](PluginParameterNodes& r, PluginDeviceParameterAtomNode& n, std::vector<Lines>& out) {
             // NaN compares unequal to everything, itself included, so once stored it would look
             // like a change in each block. Both ways in are tried: the value message, as edit and
             // as report, and the direct send.
             value(n, std::nan(""));
             value(n, INFINITY, true, true);
             out.push_back(r.block());
             n.sendValueToPlugin(0, std::nanf(""));
             out.push_back(r.block());
         },
         {{}, {}}, {{}, {}}, {{}, {}}},
        {"the index follows message 28",
         [](PluginParameterNodes& r, PluginDeviceParameterAtomNode& n, std::vector<Lines>& out) {
             // add() gave the node index 3; the message replaces it, and the record sent
             // afterwards carries 9.
             engine::Arguments a;
             a.addInt(9);
             n.processMessage(PluginDeviceParameterAtomNode::PARAMETER_INDEX_MESSAGE, &a);
             value(n, 0.5);
             out.push_back(r.block());
         },
         {{"9 0.5@0"}}, {{"9 0.5@0"}}, {{"9 0.5@0"}}},
    };
    for (const EdgeCase& c : cases) {
        for (Format format : {Format::vst2, Format::vst3, Format::clap}) {
            SCOPED_TRACE(std::string(c.what) + (format == Format::vst2 ? " (VST 2)" : format == Format::vst3 ? " (VST 3)" : " (CLAP)"));
            PluginParameterNodes& r = *this;
            // Both nodes are built on each pass, but one is added. VST 2 and VST 3 share the plain
            // class and differ here in nothing but the resend flag set below.
            PluginDeviceParameterAtomNode plainNode(nullptr);
            ClapPluginDeviceParameterAtomNode clapNode(nullptr);
            // ClapPluginDeviceParameterAtomNode derives from the other class, so the conditional
            // yields a base reference to one of the two locals and makes no copy.
            PluginDeviceParameterAtomNode& node = format == Format::clap ? clapNode : plainNode;
            node.resendsPluginReportedValues = format == Format::vst3;
            r.add(node, 3);
            std::vector<Lines> out;
            c.steps(r, node, out);
            EXPECT_EQ(out, format == Format::vst2 ? c.vst2 : format == Format::vst3 ? c.vst3 : c.clap);
            // The nodes are locals of this loop body, so they must leave the contents before the
            // pass ends. It also leaves the next pass with an empty child list.
            r.contents.clearChildNodes(PluginDeviceContentsNode::PARAMETER_CHILDREN);
        }
    }
}

// The plain node sends one record per block at offset 0, using the modulation found at the block's
// last sample. In the first block that is 0.5 + 0.3 = 0.8, where a reading at sample 0 would have
// given 0.6.
TEST_F(PluginParameterNodes, ModulationIsAddedAtTheBlocksLastSampleAndTheLastMappingsRemovalSendsThePlainValueAgain)
{
    PluginDeviceParameterAtomNode node(nullptr);
    add(node, 2);
    ScriptedMapping mapping(false);
    // 0.1 at sample 0 rising to 0.3 at sample 511.
    mapping.plain = [](uint32_t sample) { return 0.1f + 0.2f * float(sample) / 511.0f; };
    value(node, 0.5);
    map(node, mapping);
    EXPECT_EQ(block(), (Lines{"2 0.8@0"}));
    // Zero at sample 0 and 0.9 elsewhere separates the two readings: 512 frames give 0.5 + 0.9 =
    // 1.4, cut to 1, while in a single frame the first sample is also the last and adds nothing.
    mapping.plain = [](uint32_t sample) { return sample == 0 ? 0.0f : 0.9f; };
    EXPECT_EQ(block(), (Lines{"2 1@0"})) << "clamped to 1";
    EXPECT_EQ(block(1), (Lines{"2 0.5@0"})) << "a one-sample block takes its modulation at sample 0";
    // The plug-in reports the unmodulated value meanwhile; the removal still sends it.
    mapping.plain = [](uint32_t) { return 0.25f; };
    EXPECT_EQ(block(), (Lines{"2 0.75@0"}));
    // The reported 0.5 is the base value, not the modulated 0.75 the plug-in was last given. The
    // sum is still 0.75, so no record is due, and the report must not be taken as the last sent
    // value.
    value(node, 0.5, true, true);
    EXPECT_EQ(block(), Lines{}) << "modulated, the value stays as sent";
    unmap(node, mapping);
    // With the mapping gone the result falls from 0.75 to the plain 0.5, which has to be sent. It
    // carries the echo mark because a report was the last thing to set it.
    EXPECT_EQ(block(), (Lines{"2 0.5@0 echo"}));
    EXPECT_EQ(block(), Lines{});
    // The node and its mapping are locals and die before the fixture does, so the node is detached
    // while it still exists.
    contents.clearChildNodes(PluginDeviceContentsNode::PARAMETER_CHILDREN);
}

// ---------------------------------------------------------------- CLAP

TEST(ClapParameterNode, SixteenStatesChooseTwelveFunctionsAndTheGridFollowsTheRate)
{
    using N = ClapPluginDeviceParameterAtomNode;
    // The index is four bits. Read with the tests below, 8 is an active mapping, 4 a per-voice
    // one, 2 a plug-in that takes modulation and 1 one that takes it per voice. So 15 is C3, 14 is
    // C2 and 12 is C0. In the A and B groups the lowest bit makes no difference.
    const N::Function expected[16] = {N::A0, N::A0, N::A1, N::A1, N::P0, N::P1, N::P2, N::P3,
                                      N::B0, N::B0, N::B1, N::B1, N::C0, N::C1, N::C2, N::C3};
    for (uint32_t state = 0; state < 16; ++state) {
        EXPECT_EQ(N::functionOf(state), expected[state]) << "state " << state;
    }
    // The step doubles as the rate doubles, which keeps the grid near 700 points a second: 48000 /
    // 64, 96000 / 128 and 192000 / 256 are each 750. Rates under 44100 stay at 64, the smallest
    // step listed.
    for (auto [rate, step] : {std::pair<double, uint32_t>{44100, 64}, {48000, 64}, {88200, 128}, {96000, 128},
                              {176400, 256}, {192000, 256}, {32000, 64}, {22050, 64}}) {
        EXPECT_EQ(N::gridStep(rate), step) << rate;
    }
}

// Puts one CLAP node with parameter index 1 under the contents and adds the means to drive it:
// automation events for the block, the support flags and a scripted voice table.
struct ClapParameterNodes : PluginParameterNodes {
    // The node is a member of this struct and is destroyed before the base destructor runs, so
    // this struct has its own destructor to detach it in time.
    ClapParameterNodes() { add(node, 1); }
    // The contents let go of the node while it still lives.
    ~ClapParameterNodes() override { contents.clearChildNodes(PluginDeviceContentsNode::PARAMETER_CHILDREN); }
    // The block's automation, as the chain's step leaves it: one event per
    // segment {offset, value at its end, ramp length}.
    void automate(std::vector<std::array<float, 3>> segments)
    {
        // The chain is created by the node and attached once, on first use; later calls just
        // replace the events.
        if (chain == nullptr) {
            chain.reset(node.createAutomationChain());
            node.attachAutomationChain(chain.get());
        }
        events.clear();
        for (const auto& s : segments) {
            // Event times count 256ths of a sample, so offset 488 is stored as 124928. The ramp
            // length stays in whole samples; a length of 0 is a jump.
            events.append(makeAutomationEvent(int32_t(s[0]) * 256, s[1], 1, int32_t(s[2])));
        }
        // The node keeps a pointer to the buffer and reads it during the next block, so the buffer
        // is a member and is refilled in place.
        node.blockAutomationEvents = &events;
    }
    // Both flags are sent on each call, so the combination in force does not depend on an earlier
    // call.
    void supports(bool modulation, bool perVoice)
    {
        flag(node, ClapPluginDeviceParameterAtomNode::MODULATION_SUPPORT_MESSAGE, modulation);
        flag(node, ClapPluginDeviceParameterAtomNode::POLYPHONIC_MODULATION_SUPPORT_MESSAGE, perVoice);
    }

    VoicedClapNode node;
    std::unique_ptr<AutomationLaneSequencerChainBase> chain;
    std::unique_ptr<engine::EventBufferBase> eventsBuffer{engine::EventBufferBase::create(22, 64)};
    // A shorthand for the buffer owned by the member above, which has to be declared first because
    // the reference is bound from it during construction.
    engine::EventBufferBase& events = *eventsBuffer;
};

// Follows one 1,000-sample ramp across two blocks. A grid value is sent when it differs from the
// last one, so a rising ramp gives a record per point and a held value none.
TEST_F(ClapParameterNodes, ARampIsFollowedOnTheGridThenNotRepeated)
{
    // 0 -> 1 over 1,000 samples from the block start: values at 0, 64, ...
    automate({{0, 512.0f / 1000.0f, 512}});
    Lines first = block();
    ASSERT_EQ(first.size(), 7u) << "0 itself equals the start value and is not sent";
    EXPECT_EQ(first.front(), "1 0.064@64");
    EXPECT_EQ(first.back(), "1 0.448@448");
    // The ramp goes on from 0.512 by 0.001 a sample and reaches 1 at sample 488. The last grid
    // point is 448, worth 0.96, so the final 1 does not fit into this block and is sent at offset
    // 0 of the next.
    automate({{0, 1.0f, 488}, {488, 1.0f, 24}});
    Lines second = block();
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second.front(), "1 0.512@0");
    EXPECT_EQ(second.back(), "1 0.96@448");
    automate({{0, 1.0f, 512}});
    EXPECT_EQ(block(), (Lines{"1 1@0"}));
    automate({{0, 1.0f, 512}});
    EXPECT_EQ(block(), Lines{}) << "the ramp has ended: no repeats";
    context.sampleRate = 96000;
    // Two jumps share offset 0; the later one wins and the 0 in between is never sent. At 96 kHz
    // the grid step is 128.
    automate({{0, 0.0f, 0}, {0, 0.5f, 0}});
    EXPECT_EQ(block(), (Lines{"1 0.5@0"}));
    // The value is still 0.5 at grid points 0 and 128, so they send nothing, and 256 is the first
    // point that sees the new value.
    automate({{0, 0.5f, 0}, {256, 0.0f, 0}});
    EXPECT_EQ(block(), (Lines{"1 0@256"})) << "a jump at 256 on the 128-sample grid";
}

TEST_F(ClapParameterNodes, TwoControllerValuesAreFollowedOneIsAPlainChange)
{
    std::unique_ptr<engine::EventBufferBase> buffer{engine::EventBufferBase::create(22, 8)};
    engine::EventBufferBase& input = *buffer;
    input.append(makeAutomationEvent(0, 0.2f, 0, 0));
    // Frame 200 lies between grid points 192 and 256. The change is sent at the later one, so a
    // value never reaches the plug-in ahead of its event.
    input.append(makeAutomationEvent(200 * 256, 0.7f, 0, 0));
    node.controllerBuffer = &input;
    EXPECT_EQ(block(), (Lines{"1 0.2@0", "1 0.7@256"})) << "the 64-sample grid point after 200";
    // The buffer is a local of this test, so the node's pointer is taken back before it goes out
    // of scope. From here the node follows its own value again, and 0.3 is sent because the last
    // value sent was 0.7.
    node.controllerBuffer = nullptr;
    value(node, 0.3);
    EXPECT_EQ(block(), (Lines{"1 0.3@0"}));
}

TEST_F(ClapParameterNodes, ModulationGoesAsEventsWhereThePluginTakesThemElseIntoTheValue)
{
    ScriptedMapping plainMapping(false);
    // The script steps at sample 256, which is grid point 4 of 8. Folded in, that makes 0.5 + 0.25
    // = 0.75 and then 0.5 - 2 = -1.5, cut to 0; the other six points repeat a value and send
    // nothing.
    plainMapping.plain = [](uint32_t sample) { return sample < 256 ? 0.25f : -2.0f; };
    value(node, 0.5);
    map(node, plainMapping);
    // B0: folded into the value at each grid point, clamped to 0..1.
    Lines folded = block();
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded, (Lines{"1 0.75@0", "1 0@256"}));
    // B1: the plain value once, the modulation as global events, clamped to -1..1.
    supports(true, false);
    // The plug-in last held the folded 0, so the plain 0.5 has to be restored once. The modulation
    // then travels beside it, with -2 cut to -1.
    EXPECT_EQ(block(), (Lines{"1 0.5@0", "1 0.25@0 mod", "1 -1@256 mod"}));
    // The value is unchanged and not repeated. The modulation starts again from 0.25 because the
    // previous block ended at -1.
    EXPECT_EQ(block(), (Lines{"1 0.25@0 mod", "1 -1@256 mod"}));
    // In a gesture B0 sends nothing at all.
    supports(false, false);
    // The gesture holds back the folded value, so neither the mapping nor the edit to 0.1 produces
    // a record. The edit is kept and shows up after the gesture.
    flag(node, PluginDeviceParameterAtomNode::PLUGIN_EDIT_MESSAGE, true);
    value(node, 0.1);
    EXPECT_EQ(block(), Lines{});
    flag(node, PluginDeviceParameterAtomNode::PLUGIN_EDIT_MESSAGE, false);
    // The mapping gone: A1 cancels the modulation with a 0 at offset 0.
    supports(true, false);
    unmap(node, plainMapping);
    // The last modulation the plug-in received was -1, so a 0 is needed or it would go on applying
    // it. The cancelling record comes before the 0.1 held back by the gesture, and a second block
    // has nothing left to send.
    EXPECT_EQ(block(), (Lines{"1 0@0 mod", "1 0.1@0"}));
    EXPECT_EQ(block(), Lines{});
}

TEST_F(ClapParameterNodes, PolyphonicMappingsReachEachVoiceOrTheirSum)
{
    ScriptedMapping poly(true);
    // Each slot yields a constant of its own: 0.2 for slot 2, 0.5 for slot 5, 0.7 for slot 7. An
    // amount in a record therefore shows which voice it came from.
    poly.voice = [](uint32_t slot, uint32_t) { return 0.1f * float(slot); };
    node.voice(2, 41, 0, 60);
    node.voice(5, 42, 1, 64);
    node.voice(7, -1, -1, -1);
    value(node, 0.5);
    map(node, poly);
    // Both upper state bits must be set before the support flags are varied: 8 for the active
    // mapping and 4 for its per-voice kind. Without them the blocks below would run other
    // functions.
    ASSERT_EQ(node.state() & 12u, 12u);
    // C3: per-voice events at each grid point (512 / 64 = 8); the
    // address-less voice as a global one, sent again after per-voice ones.
    supports(true, true);
    Lines perVoice = block();
    // One value record, then three voices at eight grid points, 25 in all. The amounts do not
    // change, yet per-voice records are repeated at each point, unlike global ones.
    ASSERT_EQ(perVoice.size(), 1u + 8u * 3u);
    EXPECT_EQ(perVoice[0], "1 0.5@0");
    EXPECT_EQ(perVoice[1], "1 0.2@0 mod n41 c0 k60");
    EXPECT_EQ(perVoice[2], "1 0.5@0 mod n42 c1 k64");
    EXPECT_EQ(perVoice[3], "1 0.7@0 mod");
    EXPECT_EQ(perVoice[4], "1 0.2@64 mod n41 c0 k60");
    // C2: summed over the voices (1.4), clamped to -1..1, once while it holds.
    supports(true, false);
    // The three amounts add up to 1.4 before the cut, so the sum is limited and not the single
    // voices. The value 0.5 was already sent and is not repeated.
    EXPECT_EQ(block(), (Lines{"1 1@0 mod"}));
    poly.voice = [](uint32_t slot, uint32_t) { return 0.01f * float(slot); };
    // The sum is now 0.02 + 0.05 + 0.07 = 0.14. It is the same at all eight points, so just the
    // first one sends it.
    Lines small = block();
    ASSERT_EQ(small.size(), 1u) << "equal global amounts are sent once";
    EXPECT_EQ(small[0], "1 0.14@0 mod");
    // C0: every mapping through its block reading, folded into the value
    // (the voices' buffers stay zero).
    poly.plain = [](uint32_t) { return 0.3f; };
    supports(false, false);
    // 0.5 + 0.3 = 0.8. The voice() script still returns non-zero amounts, so a result of 0.8 also
    // shows that it plays no part here.
    EXPECT_EQ(block(), (Lines{"1 0.8@0"}));
}

// ---------------------------------------------------------------- CLAP, at the real instance

// The CLAP node's events as the test module's "knobs" plug-in receives them
// from the real CLAP instance in the in-process host; the plug-in keeps
// every input event of its last block. Its knobs run from -12 to 12, so a
// value v arrives as -12 + 24 v and a modulation m as 24 m.
struct ClapInstanceParameterEvents : ClapParameterNodes {
    using clap_event_header = plugin::clap::clap_event_header;
    using clap_event_param_value = plugin::clap::clap_event_param_value;
    static constexpr auto CLAP_EVENT_PARAM_VALUE = plugin::clap::CLAP_EVENT_PARAM_VALUE;
    static constexpr auto CLAP_EVENT_PARAM_MOD = plugin::clap::CLAP_EVENT_PARAM_MOD;

    ClapInstanceParameterEvents()
    {
        host.host->setBlockSize(512);
        host.host->getPlugin(CLAP_API, String(QUONTA_TEST_CLAP_MODULE));
        // RTLD_NOLOAD returns a handle just for a module that is already in memory, so the host
        // has to have loaded it in the line before. This way the test and the host look at the
        // same copy of the module and its globals.
        void* handle = ::dlopen(QUONTA_TEST_CLAP_MODULE, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) {
            knobs = reinterpret_cast<TestClapKnobs* (*)()>(::dlsym(handle, "quontaTestClapKnobs"))();
            ::dlclose(handle);
            // The object is destroyed and rebuilt at the same address, which clears what an
            // earlier test left while pointers to that address held in the module remain usable.
            knobs->~TestClapKnobs();
            new (knobs) TestClapKnobs();
        }
    }
    // The contents are linked back to the recording plug-in in the destructor body, before the
    // host member and the instances it holds are destroyed.
    ~ClapInstanceParameterEvents() override { link(plugin.get()); }

    // A knobs instance at `rate`, linked into the contents node in place of
    // what it fed before.
    bool open(int32_t rate, int32_t id)
    {
        // If the module was not found, knobs is null and this returns false, so a test stops at
        // its ASSERT_TRUE and does not go on to read through the pointer.
        return knobs != nullptr && open(CLAP_API, QUONTA_TEST_CLAP_MODULE, "com.quonta.test.knobs", rate, id);
    }
    bool open(uint8_t api, const char* path, const char* pluginId, int32_t rate, int32_t id)
    {
        // The host's rate is set before the request runs, so that it is already in force when the
        // instance is created.
        host.host->setSampleRate(rate);
        SmartPtr<plugin::CreatePluginInstanceRequest> request(
            new plugin::CreatePluginInstanceRequest(host.handler.get(), id, api, path, pluginId, "", -1, nullptr));
        host.run(*request);
        plugin::PluginInstance* instance = host.host->getInstance(id);
        // On failure the link, the context and the started flag are left as they were. The caller
        // has to pick an unused id per instance, since the instance is looked up by that id.
        if (instance == nullptr || instance->getAudioContext() == nullptr) {
            return false;
        }
        plugin::PluginAudioContext& audio = *instance->getAudioContext();
        if (started) {
            // The contents node starts the first plug-in it feeds; a later one
            // takes over while it already processes.
            audio.bindToAudioThread(0);
            audio.startProcessing();
        }
        started = true;
        link(&audio);
        context.sampleRate = rate;
        context.inverseSampleRate = 1.0 / rate;
        return true;
    }
    // Same three arguments as in the base fixture's constructor; the plug-in's audio context is
    // the second. From the next block on, that context receives the records.
    void link(plugin::PluginAudioContext* audio)
    {
        engine::Arguments a;
        a.addObject(nullptr);
        a.addObject(audio);
        a.addBool(false);
        contents.processMessage(PluginDeviceContentsNode::LINK_MESSAGE, &a);
    }

    struct Received {
        bool modulation;
        uint32_t id;
        uint32_t time;
        double amount;
        std::string address;
    };
    // The block's parameter events as the plug-in read them.
    std::vector<Received> run(uint32_t frames = 512)
    {
        block(frames);
        std::vector<Received> list;
        // CLAP events vary in length, so each header's size leads to the next one. The bound makes
        // sure a whole header is left. The offset moves on before the type check, so an event of
        // another type is skipped and does not stall the loop.
        for (uint32_t offset = 0; offset + sizeof(clap_event_header) <= knobs->inputSize;) {
            const auto* header = reinterpret_cast<const clap_event_header*>(knobs->input + offset);
            offset += header->size;
            if (header->type != CLAP_EVENT_PARAM_VALUE && header->type != CLAP_EVENT_PARAM_MOD) {
                continue;
            }
            // Both events lay their fields out alike; the value is the amount.
            const auto* e = reinterpret_cast<const clap_event_param_value*>(header);
            std::string address;
            // The port is tested along with the other three: a global event has all four at -1 and
            // gets an empty address, while a voice's event shows its port too, such as "n41 c0 k60
            // p0".
            if (e->note_id != -1 || e->channel != -1 || e->key != -1 || e->port_index != -1) {
                address = "n" + std::to_string(e->note_id) + " c" + std::to_string(e->channel) + " k" +
                          std::to_string(e->key) + " p" + std::to_string(e->port_index);
            }
            list.push_back({header->type == CLAP_EVENT_PARAM_MOD, e->param_id, header->time, e->value, address});
        }
        return list;
    }
    // As lines "value|mod id amount@time address".
    std::vector<std::string> lines(uint32_t frames = 512)
    {
        std::vector<std::string> out;
        for (const Received& r : run(frames)) {
            char line[96];
            // Four significant digits hide the float error of the scaling: 0.2f * 24 prints as
            // 4.8.
            std::snprintf(line, sizeof line, "%s %u %.4g@%u", r.modulation ? "mod" : "value", r.id, r.amount, r.time);
            out.push_back(r.address.empty() ? line : std::string(line) + " " + r.address);
        }
        return out;
    }

    static constexpr uint8_t VST2_API = 0;
    static constexpr uint8_t VST3_API = 1;
    static constexpr uint8_t CLAP_API = 2;
    plugintest::HostFixture host;
    // Not owned: it points at the object inside the loaded module, and stays null if the module
    // could not be found.
    TestClapKnobs* knobs = nullptr;
    // Set by the first successful open(); later ones then have to bind and start their plug-in
    // themselves.
    bool started = false;
};

// Runs the same ramps as the recording test, but measured after the real instance has scaled them
// to the knob's range of -12 to 12.
TEST_F(ClapInstanceParameterEvents, TheGridFollowsTheRateAndARampArrivesAtItsPointsThenStops)
{
    int32_t id = 1;
    for (auto [rate, step] : {std::pair<int32_t, uint32_t>{48000, 64}, {96000, 128}, {192000, 256}}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(open(rate, id++));
        // Jumping to 0 first gives a known last value, so the ramp starts from 0 and its point at
        // sample 0 is not sent. The node outlives the instances and would otherwise still stand
        // where the previous ramp ended.
        automate({{0, 0.0f, 0}});
        run();
        // 0 -> 1 across the block: every grid point after 0 (which holds 0).
        automate({{0, 1.0f, 512}});
        const std::vector<Received> ramp = run();
        // Points 0, step, 2 * step and so on, less the first: 512 / 64 - 1 = 7 at 48 kHz, 3 at 96
        // kHz and 1 at 192 kHz.
        ASSERT_EQ(ramp.size(), 512 / step - 1);
        for (std::size_t i = 0; i < ramp.size(); ++i) {
            const uint32_t time = uint32_t(i + 1) * step;
            EXPECT_FALSE(ramp[i].modulation);
            EXPECT_EQ(ramp[i].id, 101u);
            EXPECT_EQ(ramp[i].time, time);
            // For example, at 48 kHz the first point is sample 64, an eighth of the block, so the
            // amount is -12 + 24 * 0.125 = -9.
            EXPECT_NEAR(ramp[i].amount, -12.0 + 24.0 * time / 512.0, 1e-4);
            EXPECT_EQ(ramp[i].address, "");
        }
    }
    // The 1,000-sample ramp at 48 kHz, over two blocks, then no repeats.
    ASSERT_TRUE(open(48000, id++));
    automate({{0, 0.0f, 0}});
    run();
    automate({{0, 512.0f / 1000.0f, 512}});
    const std::vector<Received> first = run();
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first.front().time, 64u);
    EXPECT_NEAR(first.front().amount, -12.0 + 24.0 * 0.064, 1e-4);
    EXPECT_EQ(first.back().time, 448u);
    automate({{0, 1.0f, 488}, {488, 1.0f, 24}});
    const std::vector<Received> second = run();
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second.front().time, 0u);
    EXPECT_NEAR(second.front().amount, -12.0 + 24.0 * 0.512, 1e-4);
    EXPECT_EQ(second.back().time, 448u);
    EXPECT_NEAR(second.back().amount, -12.0 + 24.0 * 0.96, 1e-4);
    automate({{0, 1.0f, 512}});
    // The ramp's end, 1, arrives as the top of the range: -12 + 24 * 1 = 12.
    EXPECT_EQ(lines(), (std::vector<std::string>{"value 101 12@0"}));
    automate({{0, 1.0f, 512}});
    EXPECT_EQ(lines(), std::vector<std::string>{}) << "the ramp has ended: no repeats";
}

TEST_F(ClapInstanceParameterEvents, VoicesArriveWithTheirAddressesAndAnAddresslessOneAsGlobal)
{
    ASSERT_TRUE(open(48000, 1));
    ScriptedMapping poly(true);
    // The amounts drop to 0 halfway through the block, which shows that per-voice zeros are sent
    // as well and not taken for "no modulation".
    poly.voice = [](uint32_t slot, uint32_t sample) { return sample < 256 ? 0.1f * float(slot) : 0.0f; };
    node.voice(2, 41, 0, 60);
    node.voice(5, 42, 1, 64);
    node.voice(7, -1, -1, -1);
    value(node, 0.5);
    map(node, poly);
    supports(true, true);
    const std::vector<std::string> received = lines();
    ASSERT_EQ(received.size(), 1u + 8u * 3u);
    EXPECT_EQ(received[0], "value 101 0@0");
    // Modulation is scaled by the width of the range, without its lower end: 0.2 * 24 = 4.8, 0.5 *
    // 24 = 12 and 0.7 * 24 = 16.8, whereas the value 0.5 arrives as -12 + 12 = 0.
    EXPECT_EQ(received[1], "mod 101 4.8@0 n41 c0 k60 p0");
    EXPECT_EQ(received[2], "mod 101 12@0 n42 c1 k64 p0");
    EXPECT_EQ(received[3], "mod 101 16.8@0") << "the address-less voice goes as the parameter's own";
    // After the value, records come in threes, one per voice. Index 10 is 1 + 3 * 3, the first
    // voice at grid point 3 (sample 192); index 13 is the same voice at sample 256, and 15 the
    // address-less one there.
    EXPECT_EQ(received[10], "mod 101 4.8@192 n41 c0 k60 p0");
    EXPECT_EQ(received[13], "mod 101 0@256 n41 c0 k60 p0");
    EXPECT_EQ(received[15], "mod 101 0@256");
    EXPECT_EQ(received.back(), "mod 101 0@448");
    // Only global modulation taken: the voices' sum, clamped, at the plug-in's
    // range, once while it holds.
    supports(true, false);
    poly.voice = [](uint32_t slot, uint32_t) { return 0.01f * float(slot); };
    // The sum 0.14 is scaled by 24 to 3.36. The last global amount was 0, so it is sent once; the
    // next block repeats nothing.
    EXPECT_EQ(lines(), (std::vector<std::string>{"mod 101 3.36@0"}));
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// Goes through the three formats one after the other in the same contents node, swapping the
// parameter child and the linked instance each time. A report is followed by an edit that does
// differ, so the silence before it cannot come from a broken path.
TEST_F(ClapInstanceParameterEvents, APluginsReportGoesBackOnlyToVst3AndThereNotToItsEditor)
{
    // CLAP: the report is the last sent value, so the same edit sends nothing either.
    ASSERT_TRUE(open(48000, 1));
    value(node, 0.75, true, true);
    EXPECT_EQ(lines(), std::vector<std::string>{});
    value(node, 0.75);
    EXPECT_EQ(lines(), std::vector<std::string>{});
    value(node, 0.25);
    // The first value the plug-in gets: 0.25 arrives as -12 + 6 = -6.
    EXPECT_EQ(lines(), (std::vector<std::string>{"value 101 -6@0"}));

    // VST 2, the test module's plain effect: no setParameter for the report.
    host.host->getPlugin(VST2_API, String(QUONTA_TEST_VST2_MODULE));
    void* handle = ::dlopen(QUONTA_TEST_VST2_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto* vst2 = reinterpret_cast<TestVst2Knobs* (*)()>(::dlsym(handle, "quontaTestVst2Knobs"))();
    ::dlclose(handle);
    *vst2 = TestVst2Knobs();
    // The CLAP node added by the fixture is removed first, so that the plain node is the one
    // feeding the new instance. The fixture's destructor can clear the list again without harm.
    contents.clearChildNodes(PluginDeviceContentsNode::PARAMETER_CHILDREN);
    PluginDeviceParameterAtomNode plain(nullptr);
    add(plain, 1);
    ASSERT_TRUE(open(VST2_API, QUONTA_TEST_VST2_MODULE, "", 48000, 2));
    value(plain, 0.75, true, true);
    block();
    value(plain, 0.75);
    block();
    // No call for the report nor for the edit that repeats it; the counter runs over both blocks.
    EXPECT_EQ(vst2->parameterSets, 0);
    value(plain, 0.25);
    block();
    ASSERT_EQ(vst2->parameterSets, 1);
    EXPECT_EQ(vst2->parameterIndex[0], 1);
    // VST 2 takes the normalized value as it is, without a range. The exact comparison is fine
    // because 0.25 has an exact float representation.
    EXPECT_EQ(vst2->parameterValue[0], 0.25f);
    contents.clearChildNodes(PluginDeviceContentsNode::PARAMETER_CHILDREN);

    // VST 3, the test module's Gain: the report reaches the processor marked
    // as an echo, so the idle pass does not hand it to the controller.
    host.host->getPlugin(VST3_API, String(QUONTA_TEST_VST3_PLUGINS));
    handle = ::dlopen(QUONTA_TEST_VST3_PLUGINS, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // These functions stay callable after the dlclose below because the host still holds the
    // module it loaded; the close gives back this lookup's own reference.
    auto control = reinterpret_cast<void (*)(const char*, int)>(::dlsym(handle, "quontaVst3TestControl"));
    auto callLog = reinterpret_cast<const char* (*)()>(::dlsym(handle, "quontaVst3TestLog"));
    ::dlclose(handle);
    control("reset", 0);
    control("log-points", 1);
    PluginDeviceParameterAtomNode resending(nullptr);
    resending.resendsPluginReportedValues = true;
    add(resending, 0);
    // The contents now feed instance 3, so its processor receives the resending node's records.
    ASSERT_TRUE(open(VST3_API, QUONTA_TEST_VST3_PLUGINS, plugintest::vst3TestClass(1).c_str(), 48000, 3));
    plugin::PluginInstance* gain = host.host->getInstance(3);
    // The line break is part of the search, so the text has to stand at the end of a logged line
    // and cannot match the beginning of a longer one.
    const auto logged = [&](const std::string& line) {
        return std::string(callLog()).find(line + "\n") != std::string::npos;
    };
    callLog();
    value(resending, 0.75, true, true);
    block();
    EXPECT_TRUE(logged("queue 0 1 0 0.750000"));
    // The processor has seen the value by now; the idle pass is where it would be handed to the
    // controller. Checking after idle() is what gives the negative result its meaning.
    gain->idle();
    EXPECT_FALSE(logged("controller setParamNormalized 0 0.750000"));
    value(resending, 0.25);
    block();
    EXPECT_TRUE(logged("queue 0 1 0 0.250000"));
    gain->idle();
    // The counterpart: 0.25 is an ordinary edit without the echo mark, so the same idle pass does
    // hand it on.
    EXPECT_TRUE(logged("controller setParamNormalized 0 0.250000"));
    // The module's log and switches belong to the module and not to this fixture, so they are put
    // back for whatever uses it next in this process.
    control("reset", 0);
    contents.clearChildNodes(PluginDeviceContentsNode::PARAMETER_CHILDREN);
}

// ---------------------------------------------------------------- notes to the plug-in

// The device's note input as the plug-in receives it.
struct PluginNoteInput : PluginParameterNodes {
    PluginNoteInput() { contents.connectInport(1, &notes); }
    static engine::NoteEvent note(int32_t type, int32_t frame, int32_t channel, int32_t key, float velocity,
                                  int32_t noteId = -1)
    {
        engine::NoteEvent e{};
        e.time = frame * 256;
        e.type = type;
        e.channel = channel;
        e.key = key;
        e.velocity = velocity;
        e.noteId = noteId;
        return e;
    }
    // The events are put into the outport's buffer for one block and cleared afterwards, so an
    // empty play({}) really is a block without input and earlier notes are not played again.
    std::vector<plugin::PluginEventRecord> play(std::vector<engine::NoteEvent> input, uint32_t frames = 512)
    {
        engine::EventBufferBase* buffer = notes.getBuffer();
        buffer->clear();
        for (const auto& e : input) {
            buffer->append(e);
        }
        block(frames);
        buffer->clear();
        return plugin->events;
    }
    static std::string line(const plugin::PluginEventRecord& r)
    {
        char text[96];
        // Notes, expressions, MIDI and SysEx share one record, and the type says which part of it
        // is filled; fields of the others must not be printed.
        switch (plugin::PluginEventType(r.type)) {
        case plugin::PluginEventType::MidiMessage:
            std::snprintf(text, sizeof text, "@%d midi %02X %02X %02X", r.sampleOffset, r.midi.status, r.midi.data1,
                          r.midi.data2);
            break;
        case plugin::PluginEventType::SysEx:
            std::snprintf(text, sizeof text, "@%d sysex %d", r.sampleOffset, r.sysex.length);
            break;
        case plugin::PluginEventType::NoteExpression:
            std::snprintf(text, sizeof text, "@%d expression %d c%d k%d %.3g", r.sampleOffset, r.note.expressionKind,
                          r.note.channel, r.note.key, double(r.note.value));
            break;
        default:
            std::snprintf(text, sizeof text, "@%d %s n%d c%d k%d %.6g", r.sampleOffset,
                          r.type == 2 ? "on" : r.type == 3 ? "off" : r.type == 4 ? "choke" : "?", r.note.noteId,
                          r.note.channel, r.note.key, double(r.note.value));
        }
        return text;
    }
    static Lines lines(const std::vector<plugin::PluginEventRecord>& records)
    {
        Lines out;
        for (const auto& r : records) {
            out.push_back(line(r));
        }
        return out;
    }
    void mode(uint32_t id, bool on)
    {
        engine::Arguments a;
        a.addBool(on);
        contents.processMessage(id, &a);
    }

    engine::EventOutport notes{12, 64};
};

engine::NoteEvent sysex(int32_t frame, int32_t size)
{
    engine::NoteEvent e{};
    e.time = frame * 256;
    e.type = engine::NoteEvent::dataEvent;
    // The length is written straight to byte 28 of the event, so this helper depends on
    // NoteEvent's layout and must follow any change to it. The payload stays zero, as the check
    // looks at the length alone.
    std::memcpy(reinterpret_cast<std::byte*>(&e) + 28, &size, sizeof size);
    return e;
}

TEST_F(PluginNoteInput, NotesBecomeThePluginsInputRecords)
{
    using E = engine::NoteEvent;
    struct Case {
        const char* what;
        std::vector<E> input;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"velocity 127 is 1, 64 is 64/127; the voice stacking's note ids",
         {note(E::noteOn, 0, 0, 60, 1.0f), note(E::noteOn, 10, 1, 62, 64.0f / 127.0f)},
         {"@0 on n16 c0 k60 1", "@10 on n32 c1 k62 0.503937"}},
        {"a SysEx of 15 bytes goes whole, one of 16 not",
         {sysex(3, 15), sysex(4, 16)},
         {"@3 sysex 15"}},
        {"records made channel by channel reach the plug-in in time order",
         {note(E::noteOff, 40, 0, 60, 0.0f, 16), note(E::noteOff, 20, 1, 62, 0.0f, 17)},
         {"@20 off n17 c1 k62 0", "@40 off n16 c0 k60 0"}},
    };
    // The cases share one contents node, so notes started in one are still known in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lines(play(c.input)), c.expected);
        EXPECT_EQ(plugin->inputEventsNeedSorting(), false) << "sorted before the plug-in call";
    }
    // The mark itself, before the sort: two notes at once, then in falling order on two channels.
    plugin::PluginAudioContext& audio = *plugin;
    PluginNoteToMidiConverter& converter = contents.getNoteToMidiConverter();
    // Here the converter is driven by hand, without the contents node that would sort the records.
    // The context must be bound to the audio thread and the converter given its target and source
    // before it runs.
    audio.bindToAudioThread(0);
    converter.setInputEvents(&audio);
    converter.defaultSource = &notes;
    context.chunkLength = 512;
    notes.getBuffer()->clear();
    notes.getBuffer()->append(note(E::noteOn, 30, 0, 50, 1.0f));
    // The same frame as the note before: equal times are in order, so they do not raise the
    // sorting mark.
    notes.getBuffer()->append(note(E::noteOn, 30, 0, 51, 1.0f));
    converter.convertBlock(context);
    EXPECT_FALSE(audio.inputEventsNeedSorting());
    // The buffer still holds the two notes at frame 30 on channel 0. Channels are converted one
    // after another, so this one on channel 1 lands behind them with the earlier offset 5, and
    // that raises the mark.
    notes.getBuffer()->append(note(E::noteOff, 5, 1, 52, 0.0f));
    converter.convertBlock(context);
    EXPECT_TRUE(audio.inputEventsNeedSorting());
    audio.unbindFromAudioThread();
}

TEST_F(PluginNoteInput, PositionsFollowThePlayingTransportAndHoldWhileStopped)
{
    using E = engine::NoteEvent;
    // Beat time is fixed point with 32 fraction bits, so this is beat 2.
    context.blockBeatTime = int64_t(2) << 32;
    const double tempo = 120;
    // The context keeps a pointer to the local, so tempo has to live as long as blocks are run
    // with it. 120 beats a minute matches the 0.5 seconds per beat set next.
    context.tempo = &tempo;
    context.secondsPerBeat = 0.5;
    context.advancing = false;
    auto stopped = play({note(E::noteOn, 0, 0, 60, 1.0f), note(E::noteOn, 480, 0, 61, 1.0f)});
    ASSERT_EQ(stopped.size(), 2u);
    // The record is packed (its double lies 4 bytes in): the checks take copies, not references.
    EXPECT_EQ(double(stopped[0].musicalPosition), 2.0);
    EXPECT_EQ(double(stopped[1].musicalPosition), 2.0);
    context.advancing = true;
    auto playing = play({note(E::noteOff, 0, 0, 60, 0.0f), note(E::noteOff, 480, 0, 61, 0.0f)});
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_EQ(double(playing[0].musicalPosition), 2.0);
    // 480 samples at 48 kHz are 10 ms, or 0.02 beats, so the second note is at 2.02; with the
    // transport stopped both notes reported the block's own 2.0.
    EXPECT_NEAR(double(playing[1].musicalPosition), 2.0 + 480.0 * 2.0 / 48000.0, 1e-6) << "two beats a second";
}

TEST_F(PluginNoteInput, AMarkedChannelReleasesItsNotesAtTheStartAndTheMarksClear)
{
    using E = engine::NoteEvent;
    auto* destination = new EngineDeviceMidiNoteDestinationNode(nullptr);
    engine::Arguments a;
    a.addPointer(destination);
    contents.processMessage(PluginDeviceContentsNode::NOTE_DESTINATION_MESSAGE, &a);
    play({note(E::noteOn, 0, 2, 60, 1.0f), note(E::noteOn, 0, 2, 64, 1.0f), note(E::noteOn, 0, 3, 67, 1.0f)});
    // One bit per channel: 1 << 2 marks channel 2. Its keys 60 and 64 are released at offset 0
    // with the id -1 and a velocity of 64/127, while key 67 on channel 3 goes on sounding.
    destination->channelDirtyMask = 1u << 2;
    EXPECT_EQ(lines(play({})), (Lines{"@0 off n-1 c2 k60 0.503937", "@0 off n-1 c2 k64 0.503937"}));
    // The block clears the mark itself; if it stayed set, the release would be tried again in each
    // later block.
    EXPECT_EQ(destination->channelDirtyMask, 0u);
    EXPECT_EQ(lines(play({})), Lines{});
}

TEST_F(PluginNoteInput, ModesShapeExpressionsAndMpeIsSetUpOnce)
{
    using E = engine::NoteEvent;
    mode(PluginDeviceContentsNode::FORCE_MPE_MESSAGE, true);
    // In MIDI terms, controllers 64 and 65 (hex) select a registered parameter, 06 and 26 set it.
    // Parameter 6 assigns 0F = 15 member channels, then parameter 0 sets a bend range of 30 hex =
    // 48 semitones on the first channel and on the second.
    EXPECT_EQ(lines(play({})), (Lines{"@0 midi B0 64 06", "@0 midi B0 65 00", "@0 midi B0 06 0F", "@0 midi B0 26 00",
                                      "@0 midi B0 64 00", "@0 midi B0 65 00", "@0 midi B0 06 30", "@0 midi B0 26 00",
                                      "@0 midi B1 64 00", "@0 midi B1 65 00", "@0 midi B1 06 30", "@0 midi B1 26 00"}));
    EXPECT_EQ(lines(play({})), Lines{}) << "once";
    // Per-note expressions: engine kinds 2-6 become the plug-in's 2, 0, 1, 3, 4.
    mode(PluginDeviceContentsNode::FORCE_MPE_MESSAGE, false);
    mode(PluginDeviceContentsNode::NOTE_EXPRESSIONS_MESSAGE, true);
    // The note with id 5 is started first, so the expressions below have a sounding voice to
    // address.
    play({note(E::noteOn, 0, 0, 60, 1.0f, 5)});
    std::vector<int> kinds;
    // Counting through the types relies on pitchExpression to pressureExpression being consecutive
    // numbers.
    for (int32_t type = E::pitchExpression; type <= E::pressureExpression; ++type) {
        engine::NoteEvent expression = note(type, 0, 0, 60, 0.5f, 5);
        for (const auto& r : play({expression})) {
            // Each kind comes with its event and again as its ramp reaches the value.
            if (r.type == uint16_t(plugin::PluginEventType::NoteExpression) &&
                (kinds.empty() || kinds.back() != r.note.expressionKind)) {
                kinds.push_back(r.note.expressionKind);
            }
        }
    }
    EXPECT_EQ(kinds, (std::vector<int>{2, 0, 1, 3, 4}));
}

TEST_F(PluginNoteInput, TheFullAreaDropsThe4097thRecord)
{
    PluginNoteToMidiConverter& converter = contents.getNoteToMidiConverter();
    plugin->bindToAudioThread(0);
    converter.setInputEvents(plugin.get());
    // The records go straight to the converter with no block in between, so nothing empties the
    // area while it fills up.
    for (int i = 0; i < 4097; ++i) {
        converter.sendMidi(0, 0xB0, 1, uint8_t(i & 0x7F));
    }
    EXPECT_EQ(*plugin->getInputEventCountPointer(), 4096);
    // The last place holds the 4096th record, with data 4095 & 7F = 127. The 4097th would have
    // carried 0, so this shows that it was dropped and did not overwrite the one before.
    EXPECT_EQ(plugin->getInputEvents()[4095].midi.data2, uint8_t(4095 & 0x7F));
    plugin->unbindFromAudioThread();
}

} // namespace
} // namespace tmo::core
