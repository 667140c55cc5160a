// A Debian VST 2 plug-in on the master chain of the render queue's small
// project, loaded through the device's own request and bounced in real time
// by the real engine program against the stand-in session: the user
// interface hears the load's steps in order, and the reverb leaves a tail
// after every metronome click where the plain bounce is silent.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "PluginBounce.h"
#include "RenderQueueSession.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/device/Device.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/testserver/TestServerConnection.h"
#include "startup/EngineProgramPath.h"
#include "support/SharedMemoryWatch.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/Vst2PluginDevice.h"
#include "tmo/device/NestedDeviceChainSlot.h"
#include "tmo/plugin/PluginMultioutDeviceChainContainer.h"
#include "tmo/plugin/PluginOutputNestedDeviceChain.h"
#include "../oscillator/Spectrum.h"
#include "tmo/plugin/Vst2PluginDeviceContents.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/NestedDeviceChain.h"
#include "tmo/plugin/PluginDeviceContents.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

using test::AfterLoad;
using test::FREEVERB;
using test::HOST_CRASHED;
using test::LOADED;
using test::PluginBounce;
using test::ShapeContents;
using test::SPLITTER;
using test::peak;
using test::steps;

PluginBounce bounceThrough(const std::string& library, bool inEngine, const ShapeContents& shape = nullptr,
                           AfterLoad after = AfterLoad::nothing)
{
    return test::bounceThrough(test::engineProgram(), QUONTA_PLUGIN_HOST_PROGRAM, library, inEngine, shape, after);
}

// The energy of both channels of interleaved stereo frames [from, to).
double energy(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = 2 * from; i < 2 * to && i < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return sum;
}

TEST(PluginDeviceRender, AReverbLoadedInTheEngineAndInAHostLeavesATailAfterEveryClickAndBothBouncesAgree)
{
    if (::access(FREEVERB, R_OK) != 0) {
        GTEST_SKIP() << FREEVERB << " is not installed";
    }
    const test::Bounce plain = test::bounce(test::engineProgram(), nullptr);
    ASSERT_TRUE(plain.finished) << plain.log;
    const std::vector<float> dry = test::fromFirstSound(plain.samples);
    ASSERT_FALSE(dry.empty()) << plain.log;

    const PluginBounce local = bounceThrough(FREEVERB, true);
    ASSERT_TRUE(local.bounce.finished) << local.bounce.log;
    EXPECT_EQ(local.bounce.exitStatus, 0) << local.bounce.log;
    int32_t parameters = 0;
    const std::vector<std::string> order = steps(local.lines, &parameters);
    // loading, editor, latency, the I/O block, latency, the parameters, the programs, key names, loaded.
    EXPECT_EQ(order, (std::vector<std::string>{"12321", "4858", "3018", "5350", "6206", "6207", "5351", "3018",
                                               "2945", "2974", "4956", "3110", "3111", "4957", "4920", "6947"}))
        << local.bounce.log;
    EXPECT_GT(parameters, 0);
    ASSERT_FALSE(local.lines.empty());
    EXPECT_EQ(local.lines.front().rfind("C 12321 42 ", 0), 0u) << local.lines.front();

    // Each click of the plain bounce (a frame where it starts to sound after
    // silence): 50 ms later the plain bounce is silent, the reverb is not.
    const std::vector<float> wet = test::fromFirstSound(local.bounce.samples);
    ASSERT_GT(wet.size(), 48000u) << local.bounce.log;
    const std::size_t frames = std::min(dry.size(), wet.size()) / 2;
    int clicks = 0;
    for (std::size_t f = 1; f + 4800 < frames; ++f) {
        if (peak(dry, f - 1, f) != 0.0f || peak(dry, f, f + 1) == 0.0f || peak(dry, f > 2400 ? f - 2400 : 0, f) != 0) {
            continue;
        }
        ++clicks;
        const std::size_t at = f + 2400; // 50 ms at 48 kHz
        ASSERT_EQ(peak(dry, at, at + 480), 0.0f) << "frame " << f;
        const float tail = peak(wet, at, at + 480);
        EXPECT_GE(20.0f * std::log10(std::max(tail, 1e-12f)), -60.0f) << "click at frame " << f;
        // Decaying: the next 50 ms hold less energy than these 50 ms.
        EXPECT_LT(energy(wet, at + 2400, at + 4800), energy(wet, at, at + 2400)) << "the tail decays after " << f;
    }
    EXPECT_GE(clicks, 3) << local.bounce.log;

    // The same plug-in in a host process of its group: the host's pid, the same bounce.
    const PluginBounce remote = bounceThrough(FREEVERB, false);
    ASSERT_TRUE(remote.bounce.finished) << remote.bounce.log;
    EXPECT_EQ(remote.bounce.exitStatus, 0) << remote.bounce.log;
    ASSERT_FALSE(remote.lines.empty());
    EXPECT_EQ(remote.lines.front().rfind("C 12321 42 ", 0), 0u) << remote.lines.front();
    EXPECT_NE(remote.lines.front(), local.lines.front()) << "a host process of its own";
    EXPECT_EQ(steps(remote.lines, &parameters), order) << remote.bounce.log;
    const std::vector<float> hosted = test::fromFirstSound(remote.bounce.samples);
    const std::size_t common = std::min(hosted.size(), wet.size());
    ASSERT_GT(common, 96000u) << remote.bounce.log;
    for (std::size_t i = 0; i < common; ++i) {
        ASSERT_EQ(hosted[i], wet[i]) << "sample " << i << "\n" << remote.bounce.log;
    }
}

// Three output chains over the splitter's low, mid and high pairs.
ShapeContents threeChains(std::vector<std::vector<int>> indices, std::vector<SmartPtr<ModelObject>>& held)
{
    return [indices, &held](PluginDeviceContents& contents, uint32_t& nextId) {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        auto* container = static_cast<PluginMultioutDeviceChainContainer*>(contents.getOutputChains());
        for (const std::vector<int>& pair : indices) {
            held.push_back(test::makeWithRequiredTargets(m.pluginOutputNestedDeviceChainClass.get(), nextId));
            auto* chain = static_cast<PluginOutputNestedDeviceChain*>(held.back().get());
            chain->setOutputIndices(pair);
            container->insertIntoNestedDeviceChains(chain, container->getNestedDeviceChainsCount());
        }
    };
}

// The output buses the load described, by name, in order.
std::vector<std::string> outputBusNames(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        if (line.rfind("C 6207 ", 0) == 0) {
            const std::size_t open = line.find('"');
            names.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
        }
    }
    return names;
}

// The level (dB) of the loudest peak near `hz` over the first 2^16 frames of the left channel.
double levelNear(const std::vector<float>& interleaved, double hz)
{
    std::vector<float> left = common_atoms::test::channel(interleaved, 2, 0);
    left.resize(1u << 16, 0.0f);
    return common_atoms::test::Spectrum(left, 48000.0).peakLevel(hz, 40.0);
}

TEST(PluginDeviceRender, ASplittersThreeOutputChainsSumToItsInputAndAnEmptiedChainIsMissing)
{
    if (::access(SPLITTER, R_OK) != 0) {
        GTEST_SKIP() << SPLITTER << " is not installed";
    }
    const test::Bounce plain = test::bounce(test::engineProgram(), nullptr);
    ASSERT_TRUE(plain.finished) << plain.log;
    const std::vector<float> dry = test::fromFirstSound(plain.samples);

    std::vector<SmartPtr<ModelObject>> held;
    const PluginBounce all = bounceThrough(SPLITTER, true, threeChains({{0, 1}, {2, 3}, {4, 5}}, held));
    ASSERT_TRUE(all.bounce.finished) << all.bounce.log;
    const std::vector<std::string> names = outputBusNames(all.lines);
    ASSERT_GE(names.size(), 3u) << all.bounce.log;
    const std::vector<float> summed = test::fromFirstSound(all.bounce.samples);
    const std::size_t frames = std::min(dry.size(), summed.size()) / 2;
    ASSERT_GT(frames, 72000u) << all.bounce.log;
    // Per click (a block of 1,000 frames from each onset), the chains' sum
    // carries the click's energy within 0.5 dB.
    int clicks = 0;
    for (std::size_t f = 1; f + 1000 < frames; ++f) {
        if (peak(dry, f - 1, f) != 0.0f || peak(dry, f, f + 1) == 0.0f || peak(dry, f > 2400 ? f - 2400 : 0, f) != 0) {
            continue;
        }
        ++clicks;
        double a = 0, b = 0;
        for (std::size_t i = 2 * f; i < 2 * (f + 1000); ++i) {
            a += double(dry[i]) * dry[i];
            b += double(summed[i]) * summed[i];
        }
        EXPECT_NEAR(10.0 * std::log10(b / a), 0.0, 0.5) << "click at frame " << f;
    }
    EXPECT_GE(clicks, 3);

    std::vector<SmartPtr<ModelObject>> heldToo;
    const PluginBounce noMid = bounceThrough(SPLITTER, true, threeChains({{0, 1}, {}, {4, 5}}, heldToo));
    ASSERT_TRUE(noMid.bounce.finished) << noMid.bounce.log;
    const std::vector<float> without = test::fromFirstSound(noMid.bounce.samples);
    EXPECT_GE(levelNear(summed, 600.0) - levelNear(without, 600.0), 6.0) << "buses: " << names[0] << ", "
                                                                            << names[1] << ", " << names[2];
}

// The user interface's lines of the contents from `from` on.
std::vector<std::string> linesFrom(const std::vector<std::string>& lines, const std::string& from)
{
    auto at = std::find(lines.begin(), lines.end(), from);
    return std::vector<std::string>(at == lines.end() ? lines.end() : at + 1, lines.end());
}

TEST(PluginDeviceRender, AHostThatCrashesIsReportedItsDeviceFallsSilentAndAReloadSoundsAsBefore)
{
    if (::access(FREEVERB, R_OK) != 0) {
        GTEST_SKIP() << FREEVERB << " is not installed";
    }
    const PluginBounce first = bounceThrough(FREEVERB, false);
    ASSERT_TRUE(first.bounce.finished) << first.bounce.log;
    const std::vector<float> heard = test::fromFirstSound(first.bounce.samples);
    ASSERT_FALSE(heard.empty());

    // The host dies holding the shared memory and semaphores it shares with
    // the engine: the engine removes them, so nothing of either stays behind.
    base::core::test::SharedMemoryWatch watch;
    const PluginBounce crashed = bounceThrough(FREEVERB, false, nullptr, AfterLoad::crash);
    EXPECT_GT(watch.seenCount(), 0u) << "the watch saw what the engine and its host hold";
    EXPECT_EQ(watch.left(), std::vector<std::string>{}) << "left in /dev/shm";
    EXPECT_TRUE(crashed.bounce.finished) << crashed.bounce.log;
    EXPECT_EQ(crashed.bounce.exitStatus, 0) << crashed.bounce.log;
    EXPECT_NE(std::find(crashed.lines.begin(), crashed.lines.end(), "C " + std::to_string(HOST_CRASHED) + " 42"),
              crashed.lines.end())
        << crashed.bounce.log;
    EXPECT_TRUE(test::fromFirstSound(crashed.bounce.samples).empty()) << "the device is silent after the crash";

    const PluginBounce reloaded = bounceThrough(FREEVERB, false, nullptr, AfterLoad::crashAndReload);
    ASSERT_TRUE(reloaded.bounce.finished) << reloaded.bounce.log;
    EXPECT_EQ(reloaded.bounce.exitStatus, 0) << reloaded.bounce.log;
    // The reload's load steps come from a new host process.
    const std::vector<std::string> again = linesFrom(reloaded.lines, "reloading");
    ASSERT_FALSE(again.empty()) << reloaded.bounce.log;
    ASSERT_EQ(again.front().rfind("C 12321 42 ", 0), 0u) << again.front();
    EXPECT_NE(again.front(), reloaded.lines.front()) << "another host's pid";
    const std::vector<float> afterReload = test::fromFirstSound(reloaded.bounce.samples);
    const std::size_t common = std::min(afterReload.size(), heard.size());
    ASSERT_GT(common, 96000u) << reloaded.bounce.log;
    for (std::size_t i = 0; i < common; ++i) {
        ASSERT_EQ(afterReload[i], heard[i]) << "sample " << i;
    }
}

} // namespace
} // namespace tmo::core
