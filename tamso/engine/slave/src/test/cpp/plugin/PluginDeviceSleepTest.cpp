// When a plug-in device's node sleeps, on the node of a real VST 2 contents
// (its root module with the plug-in's 32 voice slots, its output FX chain
// slot): past two seconds of a silent plug-in it suspends, unless voices of
// its root module are still in use (it ends them all with a kind-15 event
// through its note input and sleeps once none is) or its output FX chain
// still sounds (a tail): it sleeps once that has died away.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../device/ContainerTestSupport.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "document/ProjectFixture.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginIOState.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/device/NestedDeviceChainSlotNode.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/plugin/PluginDeviceContents.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using base::core::String;

// A stereo plug-in whose output is silence.
class SilentPlugin : public plugin::PluginAudioContext {
public:
    SilentPlugin() : PluginAudioContext(true, false, 1024, plugin::PluginIOState(stereo(), stereo(), true, false, 0)) {}
    int32_t process(int32_t frames, bool, bool) override
    {
        for (int32_t c = 0; c < getOutputChannelCount(); ++c) {
            std::fill(getOutputChannels()[c], getOutputChannels()[c] + frames, 0.0f);
        }
        return 0;
    }
    void startProcessing() override {}
    void stopProcessing() override { ++stops; }
    int stops = 0;

private:
    static plugin::PluginAudioBusList stereo()
    {
        plugin::PluginAudioBusList list;
        list.push_back(new plugin::PluginAudioBus(String("main"), 0, 2, true));
        return list;
    }
};

// The node of a contents of the document's model; its reports go nowhere.
class QuietNode : public PluginDeviceContentsNode {
public:
    using PluginDeviceContentsNode::PluginDeviceContentsNode;

protected:
    void report(uint32_t, engine::ArgumentsToObject* arguments) override { delete arguments; }
};

struct SleepRow {
    const char* what;
    bool voiceInUse;
    bool fxChainSounds;
};

TEST(PluginDeviceSleep, PastTwoSecondsOfSilenceItSleepsOnceNoVoiceIsInUseAndItsFxChainIsSilent)
{
    const SleepRow rows[] = {
        {"nothing in use", false, false},
        {"a voice of the root module in use", true, false},
        {"the output FX chain still sounding", false, true},
    };
    for (const SleepRow& row : rows) {
        SCOPED_TRACE(row.what);
        test::Project project(64);
        test::ChainMaker maker;
        plugin::PluginAudioThreadContextManager::initServer(1);
        {
            uint32_t nextId = 500000;
            SmartPtr<modrix::core::ModelObject> made = tmo::test::makeWithRequiredTargets(
                TamsoCoreModule::instance->vst2PluginDeviceContentsClass.get(), nextId);
            QuietNode node(static_cast<PluginDeviceContents*>(made.get()));
            node.build();
            node.setParent(nullptr);
            engine::AudioOutport input{1024, 2};
            node.connectInport(0, &input);
            auto* root = dynamic_cast<RootGenericModuleNode*>(node.getRootModuleNode());
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->getVoiceStates().voiceCount(), 32u) << "every voice slot, none in use";
            ASSERT_NE(node.getOutputFxChainSlot(), nullptr);
            node.activate();

            // A tail: the FX chain's device sounds whatever it hears.
            test::StatefulContents* tail = nullptr;
            if (row.fxChainSounds) {
                NestedDeviceChainNode* chain = maker.make(NestedDeviceChainNode::Setup{});
                tail = maker.contentsOf.back();
                tail->level = 0.25f;
                engine::ArgumentsToNode arguments;
                arguments.addPointer(chain);
                node.getOutputFxChainSlot()->processMessage(NestedDeviceChainSlotNode::CHAIN_MESSAGE, &arguments);
            }
            // As a voice allocator holds a voice: now and for the blocks to come.
            auto holdVoice = [root](uint8_t state) {
                root->getVoiceStates().requested[5] = state;
                root->setVoiceState(5, state);
            };
            if (row.voiceInUse) {
                holdVoice(VoiceStates::HELD);
            }
            SmartPtr<SilentPlugin> plugin(new SilentPlugin());
            engine::Arguments link;
            link.addObject(nullptr);
            link.addObject(plugin.get());
            link.addBool(false);
            node.processMessage(PluginDeviceContentsNode::LINK_MESSAGE, &link);

            engine::Context context;
            context.sampleRate = 48000;
            context.inverseSampleRate = 1.0 / 48000;
            context.chunkLength = 64;
            auto block = [&] { node.processf(&context); };
            // Kind-15 events the note input copy held at a block's start.
            auto endsOfAllVoices = [&] {
                const engine::EventBufferBase& copy = *node.getNoteInputCopy().getBuffer();
                int count = 0;
                for (uint32_t i = 0; i < copy.count; ++i) {
                    const auto& e = copy.event<engine::NoteEvent>(i);
                    count += e.type == 15 && e.channel == 0 && e.key == 0 && e.noteId == 0 ? 1 : 0;
                }
                return count;
            };
            const int twoSeconds = 2 * 48000 / 64;
            for (int i = 0; i < twoSeconds; ++i) {
                block();
            }
            EXPECT_FALSE(node.suspended) << "exactly two seconds keep it running";
            EXPECT_EQ(endsOfAllVoices(), 0);
            block();
            if (!row.voiceInUse && !row.fxChainSounds) {
                EXPECT_TRUE(node.suspended);
                EXPECT_EQ(plugin->stops, 1);
                node.deactivate();
                node.setParent(nullptr);
                continue;
            }
            EXPECT_FALSE(node.suspended);
            block();
            EXPECT_FALSE(node.suspended);
            EXPECT_EQ(endsOfAllVoices(), row.voiceInUse ? 1 : 0) << "queued by the block before";
            EXPECT_EQ(plugin->stops, 0);

            // The voices ended (a voice allocator would end them on the
            // event), or the tail died away: the next silent block sleeps.
            if (row.voiceInUse) {
                holdVoice(VoiceStates::FREE);
            } else {
                tail->level = 0.0f;
            }
            int blocks = 0;
            while (!node.suspended && blocks < 10) {
                block();
                ++blocks;
            }
            EXPECT_TRUE(node.suspended);
            EXPECT_LE(blocks, row.voiceInUse ? 1 : 2) << "a tail halving every frame is silent within a block";
            EXPECT_EQ(plugin->stops, 1);
            node.deactivate();
            node.setParent(nullptr);
        }
        plugin::PluginAudioThreadContextManager::release();
    }
}

} // namespace
} // namespace tmo::core
