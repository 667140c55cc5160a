// The plug-in device's contents node on scripted blocks: a scripted audio
// context stands for the plug-in (its process writes what the test asks and
// records what it was given); the node's reports to the model are recorded
// in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "PluginFade.h"
#include "PluginHostTestSupport.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/RemotePluginHostProxy.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginIOState.h"
#include "modrix/core/ModelObject.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/plugin/PluginDeviceContents.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/plugin/PluginMultioutChains.h"
#include "tmo/plugin/PluginOutputNestedDeviceChain.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/routing/EngineDeviceMidiNoteDestinationNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;

// Drives the plug-in contents node without an engine: a test sends it messages, runs blocks
// through it and checks its output, its state and the reports it makes. NodeFixture owns the node,
// its audio input and the context, and wraps messages and blocks in short helpers. ScriptedContext
// takes the plug-in's place, so a test decides what a process call writes, returns or throws,
// while RecordingNode turns reports into strings. The usual order is link, map inputs, run blocks.
// One test swaps the scripted plug-in for a real host process, and the last two work without the
// fixture.
plugin::PluginAudioBusList buses(std::vector<int32_t> channels)
{
    plugin::PluginAudioBusList list;
    int32_t first = 0;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // Buses take consecutive channels: counts of 2 and 4 give first channels 0 and 2. The last
        // argument is true for the first bus alone.
        list.push_back(new plugin::PluginAudioBus(String("bus"), first, channels[i], i == 0));
        first += channels[i];
    }
    return list;
}

// The plug-in: `script` runs as its process call.
class ScriptedContext : public plugin::PluginAudioContext {
public:
    // A count of 0 becomes an empty bus list, not a bus with zero channels, which is how the tests
    // make a plug-in without inputs or outputs.
    ScriptedContext(int32_t inputs, int32_t outputs, int32_t block = 1024)
        : ScriptedContext(plugin::PluginIOState(buses(inputs > 0 ? std::vector<int32_t>{inputs} : std::vector<int32_t>{}),
                                                buses(outputs > 0 ? std::vector<int32_t>{outputs} : std::vector<int32_t>{}),
                                                true, false, 0),
                          block)
    {
    }
    ScriptedContext(const plugin::PluginIOState& io, int32_t block) : PluginAudioContext(true, false, block, io) {}

    void startProcessing() override { ++starts; }
    void stopProcessing() override { ++stops; }
    int32_t process(int32_t frames, bool, bool) override
    {
        ++calls;
        lastFrames = frames;
        // Without a script the call succeeds with 0 and writes nothing to the output channels.
        return script ? script(*this, frames) : 0;
    }

    std::function<int32_t(ScriptedContext&, int32_t)> script;
    int starts = 0, stops = 0, calls = 0, lastFrames = 0;
};

// A plug-in that outputs `value` on every output channel.
std::function<int32_t(ScriptedContext&, int32_t)> constant(float value)
{
    // The value is captured by copy, so the script can outlive this call. The channel count is
    // read from the context at run time, which lets one script fit any output layout.
    return [value](ScriptedContext& c, int32_t frames) {
        for (int32_t ch = 0; ch < c.getOutputChannelCount(); ++ch) {
            std::fill(c.getOutputChannels()[ch], c.getOutputChannels()[ch] + frames, value);
        }
        return 0;
    };
}

// The node with its reports to the model recorded as "id" or "id:int".
class RecordingNode : public PluginDeviceContentsNode {
public:
    explicit RecordingNode(PluginDeviceContents* contents = nullptr) : PluginDeviceContentsNode(contents) {}
    std::vector<std::string> reports;

protected:
    // Takes over the arguments and deletes them after reading, so a test sees strings and has
    // nothing to free. Only int32 arguments are recorded: report 16 with the integer 77 becomes
    // "16:77", and a report without arguments is the bare id.
    void report(uint32_t id, engine::ArgumentsToObject* arguments) override
    {
        std::string line = std::to_string(id);
        if (arguments != nullptr) {
            for (uint32_t i = 0; i < arguments->count; ++i) {
                if (arguments->getTag(i) == engine::Arguments::int32) {
                    line += ":" + std::to_string(arguments->getInt(i));
                }
            }
        }
        delete arguments;
        reports.push_back(line);
    }
};

// A built node with its audio input connected, at 48000 Hz and 64 frames a block. Fifteen such
// blocks are 960 frames or 20 ms, the figure the fade tests count with. The server side of the
// audio thread contexts is set up for each test and released after it, so plug-in contexts are
// created inside a test body.
struct NodeFixture : ::testing::Test {
    NodeFixture()
    {
        plugin::PluginAudioThreadContextManager::initServer(1);
        node.build();
        node.setParent(nullptr);
        node.connectInport(0, &input);
        context.chunkLength = 64;
        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
    }
    ~NodeFixture() override { plugin::PluginAudioThreadContextManager::release(); }

    // The arguments live on this stack frame and are gone when the call returns. Without a fill
    // function the message goes out with no arguments.
    void message(uint32_t id, std::function<void(engine::Arguments&)> fill = nullptr)
    {
        engine::Arguments arguments;
        if (fill) {
            fill(arguments);
        }
        node.processMessage(id, &arguments);
    }
    void link(plugin::PluginAudioContext* audio, bool noteOutput = false)
    {
        // The order of the three arguments matters: an object that stays null here, the audio
        // context, then the note output flag. A null context unlinks the current plug-in.
        message(PluginDeviceContentsNode::LINK_MESSAGE, [&](engine::Arguments& a) {
            a.addObject(nullptr);
            a.addObject(audio);
            a.addBool(noteOutput);
        });
    }
    // A linked plug-in that keeps the transport each block hands it in `seen`.
    SmartPtr<ScriptedContext> linkTransportWatcher(plugin::PluginTransportInfo& seen)
    {
        SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
        // The script writes through a reference, so the caller's transport info has to outlive the
        // blocks it runs.
        plugin->script = [&seen](ScriptedContext& c, int32_t) {
            seen = *c.getTransport();
            return 0;
        };
        link(plugin.get());
        return plugin;
    }
    void mapMain(int32_t left, int32_t right)
    {
        // The two integers are the channel mapping of the main input. A right value of -1 selects
        // the mono downmix.
        message(PluginDeviceContentsNode::MAIN_INPUT_MESSAGE, [&](engine::Arguments& a) {
            a.addInt(left);
            a.addInt(right);
        });
    }
    void block(uint32_t frames = 64)
    {
        // The length is set for each call, so a test that ran one block of 128 frames is back at
        // 64 with the next plain call.
        context.chunkLength = frames;
        node.processf(&context);
    }
    // The main outport's sample (channel c, frame f).
    float out(uint32_t f, uint32_t c = 0)
    {
        const engine::AudioBuffer* b = node.getMainOutport().getBuffer();
        // A compressed buffer stores one frame that stands for the whole block, so the frame index
        // is ignored there. Otherwise samples are interleaved: frame 10, channel 1 of a stereo
        // buffer is sample 21.
        return b->isCompressed() ? b->samples()[c] : b->samples()[f * b->channels + c];
    }
    void fillInput(float left, float right)
    {
        engine::AudioBuffer* b = input.getBuffer();
        // The layout is set along with the samples because a test may have left the buffer
        // compressed. All 1024 frames are filled, so the block length used afterwards does not
        // matter.
        b->layout = 2;
        for (uint32_t f = 0; f < 1024; ++f) {
            b->samples()[2 * f] = left;
            b->samples()[2 * f + 1] = right;
        }
    }

    RecordingNode node;
    engine::AudioOutport input{1024, 2};
    engine::Context context;
};

// The first block has nothing linked and puts the node to sleep. The link message has to wake it,
// or the following block would not reach the plug-in's process call.
TEST_F(NodeFixture, WithoutAContextOrWithThePluginGoneABlockIsSilenceAndTheNodeSuspends)
{
    block();
    EXPECT_TRUE(node.suspended);
    EXPECT_TRUE(node.getMainOutport().getBuffer()->isSilent(64));
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    plugin->script = constant(0.5f);
    link(plugin.get());
    EXPECT_FALSE(node.suspended) << "message 0 re-enables";
    block();
    EXPECT_EQ(plugin->starts, 1);
    EXPECT_EQ(plugin->calls, 1);
    EXPECT_FLOAT_EQ(out(10, 1), 0.5f);
    // The host named in message 3 is not the one in use: nothing changes.
    message(PluginDeviceContentsNode::HOST_DIED_MESSAGE, [&](engine::Arguments& a) { a.addObject(plugin.get()); });
    EXPECT_FALSE(node.isPluginGone());
}

TEST_F(NodeFixture, InputsReachThePluginsChannelsAsMappedAndACompressedInputIsBroadcast)
{
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    std::vector<float> heard;
    plugin->script = [&](ScriptedContext& c, int32_t frames) {
        // Channel 0 is stored first and channel 1 after it, so in a 64-frame block index 64 + f is
        // frame f of channel 1. Assigning replaces what the previous block left.
        heard.assign(c.getInputChannels()[0], c.getInputChannels()[0] + frames);
        heard.insert(heard.end(), c.getInputChannels()[1], c.getInputChannels()[1] + frames);
        return 0;
    };
    link(plugin.get());
    mapMain(1, 0); // crossed
    fillInput(0.25f, -0.5f);
    block();
    ASSERT_EQ(heard.size(), 128u);
    // Crossed mapping puts the right input, -0.5, on the plug-in's channel 0 and the left, 0.25,
    // on channel 1.
    EXPECT_EQ(heard[3], -0.5f);
    EXPECT_EQ(heard[64 + 3], 0.25f);
    // A compressed input: its one frame in every frame, not what lay after it.
    engine::AudioBuffer* b = input.getBuffer();
    // Layout 0 makes the buffer compressed. Were it read as interleaved, the 9.0 at sample 8 would
    // turn up as the left value of frame 4, so the loop over all 64 frames would catch it.
    b->layout = 0;
    for (int i = 0; i < 8; i += 2) {
        b->samples()[i] = 0.75f;
        b->samples()[i + 1] = 0.125f;
    }
    b->samples()[8] = 9.0f; // stale sample past the stored frame
    block();
    for (int f = 0; f < 64; ++f) {
        ASSERT_EQ(heard[size_t(f)], 0.125f) << f;
        ASSERT_EQ(heard[size_t(64 + f)], 0.75f) << f;
    }
    // Mono mapping takes the downmix.
    mapMain(0, -1);
    // Filling also restores the uncompressed layout. The downmix is the mean of both sides: (0.25
    // + 0.75) / 2 = 0.5.
    fillInput(0.25f, 0.75f);
    block();
    EXPECT_FLOAT_EQ(heard[7], 0.5f);
}

TEST_F(NodeFixture, APluginWithoutOutputsPassesTheInputAndABlockPastTheContextsSizeIsSilence)
{
    // The third argument limits this context to 64 frames, which is what makes the later block of
    // 128 too long.
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 0, 64));
    link(plugin.get());
    fillInput(0.25f, -0.25f);
    block();
    EXPECT_EQ(out(5, 0), 0.25f);
    EXPECT_EQ(out(5, 1), -0.25f);
    // More frames than the context holds: never read past its channels.
    block(128);
    // Still 1 from the first block: the oversized block is turned away before the plug-in's
    // process call, and its output is silence instead of the input passed through.
    EXPECT_EQ(plugin->calls, 1);
    EXPECT_TRUE(node.getMainOutport().getBuffer()->isSilent(128));
}

TEST_F(NodeFixture, ARestartFadesOutOverTwentyMillisecondsThenAnswersAndTheNextLinkFadesIn)
{
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    plugin->script = constant(1.0f);
    link(plugin.get());
    block();
    ASSERT_TRUE(node.isProcessing());
    message(PluginDeviceContentsNode::RESTART_MESSAGE);
    EXPECT_TRUE(node.isRestartPending());
    const float rate = node.getFadeRate();
    // The step is taken from the float just below 50, so it is slightly less than 1/960. After 960
    // steps a tiny gain may be left, which is why the zero is looked for in the computed gains and
    // not assumed.
    EXPECT_EQ(rate, std::nextafter(50.0f, 0.0f) / 48000.0f);
    const std::vector<float> expected = test::fadeGains(1.0f, -rate, 2000);
    // The gain reaches 0 one step past 20 ms (the rate lies just below 1/960):
    // the block holding that frame answers.
    const int zero = int(std::find(expected.begin(), expected.end(), 0.0f) - expected.begin());
    ASSERT_EQ(zero, 960);
    int frame = 0;
    // The frame limit ends the loop when no report comes, so a missing answer fails the test
    // instead of hanging it.
    while (node.reports.empty() && frame < 2000) {
        block();
        // Frames after the zero are left out of the comparison. The last block is therefore
        // checked only up to the frame where the gain reaches 0.
        for (int f = 0; f < 64 && frame + f <= zero; ++f) {
            ASSERT_FLOAT_EQ(out(uint32_t(f)), expected[size_t(frame + f)]) << "frame " << frame + f;
        }
        frame += 64;
    }
    EXPECT_EQ(node.reports, (std::vector<std::string>{"13"}));
    // Frame 960 lies in the block of frames 960 to 1023, so the loop stops at (960 / 64 + 1) * 64
    // = 1024.
    EXPECT_EQ(frame, (zero / 64 + 1) * 64) << "twenty milliseconds and a frame";
    EXPECT_EQ(plugin->stops, 1);
    EXPECT_EQ(node.getAudioContext(), nullptr);
    // The gain stays at 0 after the answer. The next link depends on it, because its fade-in
    // begins from this value.
    EXPECT_EQ(node.getCurrentGain(), 0.0f);

    // The new link after the answered restart fades in from silence.
    SmartPtr<ScriptedContext> next(new ScriptedContext(2, 2));
    next->script = constant(1.0f);
    link(next.get());
    node.activate();
    block();
    // The fade-in uses the same step as the fade-out, so 64 frames cover only about a fifteenth of
    // the way to full gain.
    const std::vector<float> in = test::fadeGains(0.0f, rate, 64);
    EXPECT_FLOAT_EQ(out(0), in[0]);
    EXPECT_FLOAT_EQ(out(63), in[63]);
    EXPECT_GT(out(63), out(0));
}

// Counts the deaths reported for a host process. After an orderly shutdown the count has to be 0.
struct QuietDeaths : plugin::RemotePluginHostProxyManager {
    void proxyDied(plugin::RemotePluginHostProxy&, const String&, bool) override { ++deaths; }
    int deaths = 0;
};

// The test format's "latency" plug-in in a test plug-in host program: its
// restart request reaches the engine, and the node's restart and relink shape what the
// host returns exactly as they shape a plug-in in this process.
TEST_F(NodeFixture, AHostedPluginsOutputFadesOutForItsRestartAndInAfterTheRelink)
{
    SmartPtr<QuietDeaths> deaths(new QuietDeaths());
    SmartPtr<plugin::RemotePluginHostProxy> proxy(new plugin::RemotePluginHostProxy(nullptr));
    proxy->startHostProcess(deaths.get(), String(QUONTA_TEST_PLUGIN_HOST_PROGRAM), String("NodeTest"), 48000, 64, false,
                            0, String("Dummy"), String("Dummy"), String(""));
    const std::int32_t pid = proxy->getHostProcessId();
    SmartPtr<plugintest::RecordingReplyHandler> created(new plugintest::RecordingReplyHandler());
    SmartPtr<plugintest::RecordingProxyHandler> notifications(new plugintest::RecordingProxyHandler());
    const std::int32_t id = proxy->createPluginInstance(200, String(QUONTA_TEST_PLUGIN_LIBRARY), String("latency"),
                                                        String(""), created.get(), notifications.get());
    // The instance id is known at once, but the bus layout arrives with the reply. The wait has to
    // come first, since the audio context is created from that layout.
    ASSERT_EQ(created->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
    auto* reply = static_cast<plugin::CreatePluginInstanceReply*>(created->reply().get());
    SmartPtr<plugin::PluginAudioContext> audio = proxy->createAudioContext(id, *reply->getIOState());

    link(audio.get());
    mapMain(0, 1);
    fillInput(0.5f, 0.5f);
    block();
    block();
    ASSERT_TRUE(node.isProcessing());
    // The level is measured, not assumed, because the plug-in decides what it makes of the input.
    // It must not be 0, or the products with the fade gains below would match whatever the gains
    // were.
    const float steady = out(10);
    EXPECT_EQ(out(63, 1), steady);
    ASSERT_NE(steady, 0.0f);
    // The latency it reports after its first block asks the device to restart.
    EXPECT_EQ(notifications->waitFor(1),
              std::vector<std::string>{std::to_string(id) + ":RequestRestartProcessingNotification\n"});

    message(PluginDeviceContentsNode::RESTART_MESSAGE);
    const std::vector<float> down = test::fadeGains(1.0f, -node.getFadeRate(), 2000);
    int frame = 0;
    // The same fade as for a scripted plug-in, with the output expected at the measured level
    // times the gain. A level of 0.5 at gain 0.25, for example, would have to give 0.125.
    while (node.reports.empty() && frame < 2000) {
        block();
        for (int f = 0; f < 64 && frame + f < 960; ++f) {
            ASSERT_FLOAT_EQ(out(uint32_t(f)), steady * down[size_t(frame + f)]) << "frame " << frame + f;
        }
        frame += 64;
    }
    EXPECT_EQ(node.reports, (std::vector<std::string>{"13"}));
    EXPECT_EQ(frame, 1024) << "the block holding the 961st frame answers";
    EXPECT_EQ(node.getAudioContext(), nullptr);
    // One more block after the answer checks that the finished restart is not reported a second
    // time.
    block();
    EXPECT_EQ(node.reports.size(), 1u) << "answered once";

    // The same audio context is linked again: the restart took it out of the node, but the test's
    // own reference kept it.
    link(audio.get());
    node.activate();
    block();
    const std::vector<float> up = test::fadeGains(0.0f, node.getFadeRate(), 64);
    for (int f = 0; f < 64; ++f) {
        ASSERT_FLOAT_EQ(out(uint32_t(f)), steady * up[size_t(f)]) << "frame " << f;
    }

    // Unlike a restart, the unload is answered within the message, so the report is there before
    // another block runs.
    message(PluginDeviceContentsNode::UNLOAD_MESSAGE, [](engine::Arguments& a) { a.addInt(41); });
    EXPECT_EQ(node.reports.back(), "16:41");
    EXPECT_EQ(node.getAudioContext(), nullptr);
    // The order matters: the audio context is let go before its instance is destroyed, and the
    // instance before the host is shut down. The exit code is read after that.
    audio = nullptr;
    proxy->destroyPluginInstance(id);
    proxy->shutdown();
    EXPECT_EQ(proxy->getExitCode(), 0);
    EXPECT_EQ(deaths->deaths, 0);
    // An ended process keeps its /proc entry until its parent has waited for it, so a missing
    // entry shows that the host was reaped as well.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

// Nothing was linked, so there is no output to fade. The answer comes from the message itself,
// without a block being run, and leaves no restart pending.
TEST_F(NodeFixture, ARestartWhileSuspendedOrNotProcessingAnswersAtOnce)
{
    message(PluginDeviceContentsNode::RESTART_MESSAGE);
    EXPECT_EQ(node.reports, (std::vector<std::string>{"13"}));
    EXPECT_FALSE(node.isRestartPending());
}

TEST_F(NodeFixture, AnUnloadStopsThePluginAndAnswersWithItsRequestId)
{
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    link(plugin.get());
    block();
    // The integer is the request id, which the report has to return so that the answer can be
    // matched to its request.
    message(PluginDeviceContentsNode::UNLOAD_MESSAGE, [](engine::Arguments& a) { a.addInt(77); });
    EXPECT_EQ(plugin->stops, 1);
    EXPECT_EQ(node.getAudioContext(), nullptr);
    EXPECT_EQ(node.reports, (std::vector<std::string>{"16:77"}));
}

TEST_F(NodeFixture, TwoSecondsOfSilenceSuspendUnlessTheEditorIsOpenOrTheProcessAsksToGoOn)
{
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    plugin->script = constant(0.0f);
    link(plugin.get());
    // 2 * 48000 / 64 = 1500 blocks, or 96000 frames. The 1500th leaves the node awake and the
    // 1501st suspends it.
    const int blocks = 2 * 48000 / 64; // exactly two seconds keeps it running
    for (int i = 0; i < blocks; ++i) {
        block();
    }
    EXPECT_FALSE(node.suspended);
    block();
    EXPECT_TRUE(node.suspended);
    EXPECT_EQ(plugin->stops, 1);

    // Woken by input activity; with the editor open it stays awake.
    node.setInputActive(0, true);
    EXPECT_FALSE(node.suspended);
    // The input is set inactive again so that from here on the open editor alone can keep the node
    // awake.
    node.setInputActive(0, false);
    message(PluginDeviceContentsNode::EDITOR_OPEN_MESSAGE, [](engine::Arguments& a) { a.addBool(true); });
    for (int i = 0; i < blocks + 10; ++i) {
        block();
    }
    EXPECT_FALSE(node.suspended);
    message(PluginDeviceContentsNode::EDITOR_OPEN_MESSAGE, [](engine::Arguments& a) { a.addBool(false); });
    // The comma expression fills the outputs with silence and then returns 1 in place of the 0
    // that constant gives. The editor was closed just before, so the return value is the one
    // reason left to stay awake.
    plugin->script = [](ScriptedContext& c, int32_t frames) { return constant(0.0f)(c, frames), 1; };
    for (int i = 0; i < blocks + 10; ++i) {
        block();
    }
    EXPECT_FALSE(node.suspended) << "process returned 1";
    // Auto-suspend off.
    plugin->script = constant(0.0f);
    // The script returns 0 again and the editor is closed, so only this setting is left to prevent
    // the suspension.
    message(PluginDeviceContentsNode::AUTO_SUSPEND_MESSAGE, [](engine::Arguments& a) { a.addInt(0); });
    for (int i = 0; i < blocks + 10; ++i) {
        block();
    }
    EXPECT_FALSE(node.suspended);
}

// A MIDI note destination whose held keys are still owed their release.
struct OwingDestination : EngineDeviceMidiNoteDestinationNode {
    OwingDestination() : EngineDeviceMidiNoteDestinationNode(nullptr) {}
    // Sets the inherited flag directly, which spares the test from playing and holding real notes.
    void owe(bool owed) { flush = owed; }
};

TEST_F(NodeFixture, SilenceKeepsTheNodeAwakeWhileThePluginHasNoteOutputOrItsNoteDestinationOwesEvents)
{
    const int blocks = 2 * 48000 / 64 + 10;
    {
        SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
        plugin->script = constant(0.0f);
        // The second argument declares note output. The plug-in stays silent and returns 0, so
        // this flag is what the first part tests.
        link(plugin.get(), true);
        for (int i = 0; i < blocks; ++i) {
            block();
        }
        EXPECT_FALSE(node.suspended) << "note output";
        EXPECT_EQ(plugin->stops, 0);
        // Unlinks the first plug-in, so its note output cannot keep the node awake in the second
        // part.
        link(nullptr);
    }
    auto* destination = new OwingDestination();
    message(PluginDeviceContentsNode::NOTE_DESTINATION_MESSAGE,
            [&](engine::Arguments& a) { a.addPointer(static_cast<EngineObjectNode*>(destination)); });
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    plugin->script = constant(0.0f);
    link(plugin.get());
    destination->owe(true);
    for (int i = 0; i < blocks; ++i) {
        block();
    }
    EXPECT_FALSE(node.suspended) << "the destination owes a release";
    // Owed events also count as note input: a suspended node wakes for them.
    destination->owe(false);
    block();
    // One block was enough: the silence had already lasted more than two seconds, and only the
    // owed events had held the suspension back.
    ASSERT_TRUE(node.suspended);
    destination->owe(true);
    // The call reports port 1 as inactive and would give no cause to wake by itself. The owed
    // events make the difference.
    node.setInputActive(1, false);
    EXPECT_FALSE(node.suspended);
}

TEST_F(NodeFixture, ANoteOnIsStackedAndANoteOffPassesOnce)
{
    engine::EventOutport notes(12, 16);
    node.connectInport(1, &notes);
    // Each note-on is to be copied three times. With the single note-off behind them this gives
    // the four events counted below.
    message(PluginDeviceContentsNode::VOICE_STACK_MESSAGE, [](engine::Arguments& a) { a.addInt(3); });
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    link(plugin.get());
    engine::NoteEvent on{};
    on.type = engine::NoteEvent::noteOn;
    on.key = 60;
    on.noteId = 5;
    engine::NoteEvent off = on;
    off.type = engine::NoteEvent::noteOff;
    notes.getBuffer()->append(on);
    notes.getBuffer()->append(off);
    block();
    const engine::EventBufferBase* copy = node.getNoteInputCopy().getBuffer();
    ASSERT_EQ(copy->count, 4u);
    for (uint32_t m = 0; m < 3; ++m) {
        const auto& stacked = copy->event<engine::NoteEvent>(m);
        EXPECT_EQ(stacked.type, engine::NoteEvent::noteOn);
        // The stack field holds the stack size in its upper byte and the copy's index in the lower
        // one: the last of three copies has 0x302.
        EXPECT_EQ(stacked.stack, int32_t(0x300 + m));
        // The copies get new ids in place of the incoming 5: counter 1 times 16 plus the index, so
        // 16, 17 and 18. The note-off keeps its own id.
        EXPECT_EQ(stacked.noteId, int32_t(16 + m)) << "counter 1";
        EXPECT_EQ(stacked.key, 60);
    }
    EXPECT_EQ(copy->event<engine::NoteEvent>(3).type, engine::NoteEvent::noteOff);
    EXPECT_EQ(copy->event<engine::NoteEvent>(3).noteId, 5);
}

// The arguments of one queueParameterEvent call that the cases vary. The index names the
// parameter, so two changes with different indices are not merged even at the same offset.
struct Change {
    int32_t offset;
    int32_t index;
    float value;
    // An echo is marked by bit 0x8000 in the record's offset field, so offset 3 is stored as
    // 0x8003.
    bool echo;
    // Modulation is clamped to a lower limit of -1, while the record of a plain value of 7.0 ends
    // at 1.0.
    bool modulation;
};

TEST_F(NodeFixture, ParameterChangesMergeIntoTheLastRecordOfTheirTargetAndEarlierOnesAreDropped)
{
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    link(plugin.get());
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::vector<std::pair<int, float>> records; // (offset field, value)
    };
    const std::vector<Case> cases = {
        {"same offset merges", {{5, 1, 0.25f, false, false}, {5, 1, 0.75f, false, false}}, {{5, 0.75f}}},
        {"earlier offset dropped", {{9, 1, 0.25f, false, false}, {4, 1, 0.75f, false, false}}, {{9, 0.25f}}},
        {"later offset appended", {{4, 1, 0.25f, false, false}, {9, 1, 0.75f, false, false}}, {{4, 0.25f}, {9, 0.75f}}},
        {"other parameter appended", {{5, 1, 0.25f, false, false}, {5, 2, 0.5f, false, false}}, {{5, 0.25f}, {5, 0.5f}}},
        {"clamped, echo marked", {{3, 1, 7.0f, true, false}}, {{3 | 0x8000, 1.0f}}},
        {"modulation to -1", {{3, 1, -7.0f, false, true}}, {{3, -1.0f}}},
    };
    for (const Case& c : cases) {
        // The changes are queued directly, without a block, so the test itself has to bind the
        // context before touching its change records and unbind it afterwards. The count is zeroed
        // for each case, or records of the previous case would take part in the merging.
        plugin->bindToAudioThread(0);
        *plugin->getParameterChangeCountPointer() = 0;
        for (const Change& change : c.changes) {
            node.queueParameterEvent(change.offset, change.index, change.value, change.echo, change.modulation, -1, -1,
                                     -1);
        }
        ASSERT_EQ(*plugin->getParameterChangeCountPointer(), int32_t(c.records.size())) << c.name;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            // The cast keeps the echo bit positive: 3 with the bit set compares as 32771.
            EXPECT_EQ(uint16_t(plugin->getParameterChanges()[i].offsetAndEcho), c.records[i].first) << c.name;
            EXPECT_EQ(float(plugin->getParameterChanges()[i].value), c.records[i].second) << c.name;
        }
        plugin->unbindFromAudioThread();
    }
}

TEST_F(NodeFixture, NotAutomatableValuesAreWrittenOncePerParameterWithTheLaterListsValue)
{
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    std::vector<plugin::PluginParameterChangeRecord> seen;
    plugin->script = [&](ScriptedContext& c, int32_t) {
        // The records are copied during the process call, so the later checks do not depend on
        // what the node does with the area after the block.
        seen.assign(c.getParameterChanges(), c.getParameterChanges() + c.getParameterChangeCount());
        return 0;
    };
    link(plugin.get());
    auto* first = new PluginNotAutomatableList{{{4, 0.25f}, {9, 0.5f}}};
    auto* second = new PluginNotAutomatableList{{{4, 2.0f}}};
    // Both lists are queued before a block runs, so that one block has to settle the two values
    // for parameter 4.
    for (auto* list : {first, second}) {
        message(PluginDeviceContentsNode::NOT_AUTOMATABLE_MESSAGE, [&](engine::Arguments& a) { a.addPointer(list); });
    }
    block();
    // Three entries give two records. The first list's value for parameter 4 is dropped, 9 is
    // written, then 4 follows from the second list with 2.0 clamped to 1.0.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(uint16_t(seen[0].parameterIndex), 9);
    // Offset 0 with the echo bit set.
    EXPECT_EQ(uint16_t(seen[0].offsetAndEcho), 0x8000);
    EXPECT_EQ(uint16_t(seen[1].parameterIndex), 4);
    EXPECT_EQ(float(seen[1].value), 1.0f);
    EXPECT_EQ(int32_t(seen[1].noteId), -1);
    // Both lists go back to the model for deletion.
    EXPECT_EQ(node.reports, (std::vector<std::string>{"18", "18"}));
    // The recorded reports free nothing, so the test plays the model's part. It may do so only
    // now, after the block has read the lists and report 18 has returned them.
    delete first;
    delete second;
}

TEST_F(NodeFixture, OutputEventsFromTheHostAreReadWithinTheAreaAndOutOfRangeNotesAreDropped)
{
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    plugin->script = [](ScriptedContext& c, int32_t) {
        plugin::PluginEventRecord* events = c.getOutputEvents();
        // Clearing the four records first leaves the fields that are not assigned below at 0.
        std::memset(events, 0, sizeof(plugin::PluginEventRecord) * 4);
        events[0].type = uint16_t(plugin::PluginEventType::NoteOn);
        events[0].note = {1, 20, 60, 0.5f, 0}; // channel 20: no such channel
        events[1].type = uint16_t(plugin::PluginEventType::NoteOn);
        events[1].note = {2, 3, 200, 0.5f, 0}; // key 200
        events[2].type = uint16_t(plugin::PluginEventType::ParameterValue);
        events[2].parameterValue = {0, 7, 0.5, 1};
        events[3].type = 99; // no such kind
        // A host claims more events than the area holds.
        *c.getOutputEventCountPointer() = 1 << 30;
        return 0;
    };
    link(plugin.get(), true);
    block();
    EXPECT_EQ(node.getPluginNoteOutport().getBuffer()->count, 0u);
    // The one valid event has to get through although the records around it are rejected: the
    // parameter change shows up as report 21 with index 7.
    ASSERT_FALSE(node.reports.empty());
    EXPECT_EQ(node.reports.front(), "21:7");
}

TEST_F(NodeFixture, AProcessThatThrowsEndsThePluginsWorkAndLeavesTheBlockSilent)
{
    SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // which does not convert to a script returning int32_t.
    plugin->script = [](ScriptedContext&, int32_t) -> int32_t {
        throw base::core::IOException(String("Communication lost with plugin host process"));
    };
    link(plugin.get());
    block();
    // The exception ends inside the node, since block returns normally. The node then gives up the
    // context and suspends, and its output is silence, not leftover samples.
    EXPECT_TRUE(node.isPluginGone());
    EXPECT_FALSE(node.isProcessing());
    EXPECT_EQ(node.getAudioContext(), nullptr);
    EXPECT_TRUE(node.suspended);
    EXPECT_TRUE(node.getMainOutport().getBuffer()->isSilent(64));
}

// A transport history of R frames, newest last: positions (beats, 32.32),
// seconds, tempo and flags per frame.
struct History {
    // The length of the history in frames. It also bounds the alignment delay: delay plus block
    // length may not exceed it.
    static constexpr int32_t R = 2048;
    std::vector<int64_t> beats = std::vector<int64_t>(R);
    std::vector<double> seconds = std::vector<double>(R), tempo = std::vector<double>(R, 120.0);
    std::vector<uint8_t> flags = std::vector<uint8_t>(R);
    // Frame `back` frames before the newest one.
    std::size_t at(int32_t back) const { return std::size_t(R - 1 - back); }
    void install(engine::Context& c) const
    {
        // Each history gets the index of its newest frame, its length and a plain pointer into the
        // vector. The History therefore has to outlive the blocks, and later changes to its values
        // are seen without installing it again.
        c.positionHistory = {R - 1, R, beats.data()};
        c.secondsHistory = {R - 1, R, seconds.data()};
        c.tempoHistory = {R - 1, R, tempo.data()};
        c.transportFlagHistory = {R - 1, R, flags.data()};
    }
};

TEST_F(NodeFixture, TheTransportDescribesTheBlocksFirstFrameAsThePluginHearsIt)
{
    plugin::PluginTransportInfo seen{};
    SmartPtr<ScriptedContext> plugin = linkTransportWatcher(seen);
    History h;
    // Playing: frame b = N + D - 1 back describes the first frame.
    for (int32_t back = 0; back < History::R; ++back) {
        // In 32.32 format a whole beat is 1 << 32, so 1 << 24 is 1/256 of a beat. The newest frame
        // stands at 1000/256 beats and each older one 1/256 lower.
        h.beats[h.at(back)] = int64_t(1000 - back) << 24;
        h.seconds[h.at(back)] = double(1000 - back) / 48000.0;
        h.flags[h.at(back)] = 1;
    }
    h.install(context);
    message(PluginDeviceContentsNode::ALIGNMENT_DELAY_MESSAGE, [](engine::Arguments& a) { a.addInt(16); });
    block(64);
    // 64 + 16 - 1 = 79 frames back, so the expected position is 921/256 = 3.59765625 beats.
    const int32_t b = 64 + 16 - 1;
    EXPECT_EQ(seen.positionInBeats, double(int64_t(1000 - b) << 24) / 4294967296.0);
    // The expected sample position goes through the same division, multiplication and floor as the
    // seconds value, so a rounding error just below a whole number does not break the comparison.
    EXPECT_EQ(uint64_t(seen.positionInSamples), uint64_t(std::floor(48000.0 * (double(1000 - b) / 48000.0))));
    EXPECT_EQ(seen.flags & 1u, 1u);
    EXPECT_EQ(seen.inputLatency, 16);
    EXPECT_EQ(seen.tempo, 120.0);

    // Stopped without a start: the previous block's positions again, not playing.
    const double before = seen.positionInBeats;
    // Only the flags change. The history still holds valid positions, so an unchanged result shows
    // that a stopped transport does not take its position from them.
    std::fill(h.flags.begin(), h.flags.end(), 0);
    block(64);
    EXPECT_EQ(seen.positionInBeats, before);
    EXPECT_EQ(seen.flags & 1u, 0u);

    // A start at frame 10 of the block: extrapolated back to frame 0.
    message(PluginDeviceContentsNode::ALIGNMENT_DELAY_MESSAGE, [](engine::Arguments& a) { a.addInt(0); });
    const int32_t first = 63;
    // Flag 2 marks the start. With no delay the block's first frame is 63 back, so its frame 10 is
    // 53 back, at 947/256 = 3.69921875 beats.
    h.flags[h.at(first - 10)] = 2;
    block(64);
    const double startBeats = double(int64_t(1000 - (first - 10)) << 24) / 4294967296.0;
    // 120 beats a minute are 2 a second, so the ten frames before the start take 2 * 10 / 48000
    // beats off.
    EXPECT_DOUBLE_EQ(seen.positionInBeats, startBeats - 2.0 * (10.0 / 48000.0));
    EXPECT_EQ(uint64_t(seen.positionInSamples),
              uint64_t(std::floor(48000.0 * (double(1000 - (first - 10)) / 48000.0)) - 10));
    EXPECT_EQ(seen.flags & 5u, 5u) << "playing, started in the block";

    // The peer's delay is held within the history: none below 0, none past it.
    for (const auto& [delay, expected] : std::vector<std::pair<int32_t, int32_t>>{
             {-5, 0}, {1 << 30, History::R - 64}, {INT32_MIN, 0}}) {
        message(PluginDeviceContentsNode::ALIGNMENT_DELAY_MESSAGE, [d = delay](engine::Arguments& a) { a.addInt(d); });
        block(64);
        EXPECT_EQ(seen.inputLatency, expected) << delay;
    }
}

TEST_F(NodeFixture, FourFourBarsCountFromTheSignaturesAnchor)
{
    plugin::PluginTransportInfo seen{};
    SmartPtr<ScriptedContext> plugin = linkTransportWatcher(seen);
    History h;
    for (int32_t back = 0; back < History::R; ++back) {
        // Each frame stands at the same beat, so the result does not depend on which one the node
        // picks.
        h.beats[h.at(back)] = int64_t(9) << 32 | (int64_t(1) << 31); // beat 9.5
        h.flags[h.at(back)] = 1;
    }
    h.install(context);
    block(64);
    EXPECT_EQ(seen.timeSignatureNumerator, 4);
    EXPECT_EQ(seen.timeSignatureDenominator, 4);
    // Bars begin at beats 0, 4 and 8, so beat 9.5 lies in the one beginning at 8. Its number is 2
    // because counting starts at 0.
    EXPECT_EQ(seen.barStartInBeats, 8.0);
    EXPECT_EQ(seen.barNumber, 2);
}

uint64_t fixedClock()
{
    // A constant start time makes the hung check exact: asked at 7000, the call has been running
    // for 2000 ms.
    return 5000;
}

// A process call that never returns is the hung check's to find; one that
// throws is over, and its device is not reported hung for it.
TEST(PluginDeviceContentsNodeHungCheck, AProcessCallThatThrowsLeavesNoProcessingStartBehind)
{
    test::engineModel();
    plugin::PluginAudioThreadContextManager::initServer(1);
    uint32_t nextId = 1;
    SmartPtr<modrix::core::ModelObject> made =
        test::makeWithRequiredTargets(TamsoCoreModule::instance->vst2PluginDeviceContentsClass.get(), nextId);
    auto* contents = static_cast<PluginDeviceContents*>(made.get());
    {
        // The node and the plug-in live in a scope of their own, so both are gone before the audio
        // thread contexts are released below.
        RecordingNode node(contents);
        node.build();
        SmartPtr<ScriptedContext> plugin(new ScriptedContext(2, 2));
        bool stuck = false;
        plugin->script = [&](ScriptedContext&, int32_t) -> int32_t {
            // While the call runs the start stands; checked later than 1 s it is hung.
            stuck = contents->checkPluginIsResponding(7000, 1, true, 1);
            throw base::core::IOException(String("Communication lost with plugin host process"));
        };
        engine::Arguments link;
        link.addObject(nullptr);
        link.addObject(plugin.get());
        link.addBool(false);
        node.processMessage(PluginDeviceContentsNode::LINK_MESSAGE, &link);
        // The clock is a static setting, so it is put back right after the block and other tests
        // do not run with the fixed time.
        PluginDeviceContentsNode::setClock(&fixedClock);
        engine::Context context;
        context.sampleRate = 48000;
        context.chunkLength = 64;
        node.processf(&context);
        PluginDeviceContentsNode::setClock(nullptr);
        EXPECT_TRUE(stuck);
        EXPECT_TRUE(node.isPluginGone());
        // Afterwards it is no longer hung, and stays so.
        EXPECT_FALSE(contents->checkPluginIsResponding(7000, 1, true, 1));
        // A start left behind would look ever older, so a much later time is tried too.
        EXPECT_FALSE(contents->checkPluginIsResponding(90000, 1, true, 1));
        node.setParent(nullptr);
    }
    plugin::PluginAudioThreadContextManager::release();
}

TEST(PluginOutputChains, ChannelsComeFromTheIndicesAndAPeakAboveFourIsClamped)
{
    int32_t left = 0, right = 0;
    const struct {
        std::vector<int> indices;
        int32_t left, right;
    } rules[] = {{{}, -1, -1}, {{3}, 3, 3}, {{2, 5}, 2, 5}, {{4, 1, 0}, 4, 1}};
    // No index gives -1 for both sides, one index serves both, and of several the first two count:
    // {4, 1, 0} yields 4 and 1. Both variables are reused, so the function has to write them for
    // the empty list as well.
    for (const auto& rule : rules) {
        PluginOutputNestedDeviceChain::channelsOf(rule.indices, left, right);
        EXPECT_EQ(left, rule.left);
        EXPECT_EQ(right, rule.right);
    }

    plugin::PluginAudioThreadContextManager::initServer(1);
    {
        PluginMultioutDeviceChainContainerNode container(nullptr);
        container.build();
        auto* embedded = new DeviceChainNode(nullptr);
        embedded->build();
        // Fed from channel 3 on both sides. Its neighbour below asks for channel 9, which a
        // plug-in with six outputs does not have.
        auto* chain = new PluginOutputNestedDeviceChainNode(nullptr, NestedDeviceChainNode::Setup{}, embedded, 3, 3);
        chain->build();
        auto* outside = new DeviceChainNode(nullptr);
        outside->build();
        auto* skipped = new PluginOutputNestedDeviceChainNode(nullptr, NestedDeviceChainNode::Setup{}, outside, 9, 9);
        skipped->build();
        container.addChildNode(0, chain, 0);
        container.addChildNode(0, skipped, 1);
        container.activate();
        EXPECT_FALSE(container.processFunc.isEmpty());

        SmartPtr<ScriptedContext> plugin(new ScriptedContext(0, 6));
        // The output channels are filled by hand, outside a block, so the context has to be bound
        // first and stays bound until the chains have run.
        plugin->bindToAudioThread(0);
        for (int c = 0; c < 6; ++c) {
            // Each channel holds its own number, so a 3.0 arriving in the chain shows which
            // channel it came from.
            std::fill(plugin->getOutputChannels()[c], plugin->getOutputChannels()[c] + 64, float(c));
        }
        plugin->getOutputChannels()[3][7] = 10.0f;
        engine::AudioOutport out(1024, 2);
        engine::Context context;
        context.sampleRate = 48000;
        context.chunkLength = 64;
        const bool silent = container.runChains(&context, *plugin, *out.getBuffer());
        plugin->unbindFromAudioThread();
        // One index feeds both sides; the block's peak of 10 reaches the chain as 4.
        const engine::AudioBuffer* in = chain->input.getBuffer();
        // The samples are read as interleaved pairs below, which holds only for an uncompressed
        // buffer.
        ASSERT_FALSE(in->isCompressed());
        EXPECT_EQ(in->samples()[2 * 7], 4.0f);
        EXPECT_EQ(in->samples()[2 * 7 + 1], 4.0f);
        // The sample next to the peak keeps its 3.0: the limit cuts single samples and does not
        // scale the block down.
        EXPECT_EQ(in->samples()[2 * 8], 3.0f);
        EXPECT_EQ(in->samples()[2 * 8 + 1], 3.0f);
        EXPECT_TRUE(skipped->input.getBuffer()->isCompressed()) << "outside the plug-in's outputs: not fed";
        EXPECT_FALSE(silent);
        container.deactivate();
    }
    plugin::PluginAudioThreadContextManager::release();
}

} // namespace
} // namespace tmo::core
