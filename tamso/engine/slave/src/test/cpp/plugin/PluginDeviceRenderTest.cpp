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
#include "Vst3TestClasses.h"
#include "PluginBounce.h"
#include "RenderQueueSession.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ArrayAttributeDefinition.h"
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

namespace tmo::core {
namespace {

// The strongest frequency near `hz` in 8,192 frames of the left channel from `frame` on.
double fundamentalAt(const std::vector<float>& interleaved, std::size_t frame, double hz)
{
    std::vector<float> left;
    for (std::size_t f = frame; f < frame + 8192 && 2 * f < interleaved.size(); ++f) {
        left.push_back(interleaved[2 * f]);
    }
    left.resize(8192, 0.0f);
    return common_atoms::test::Spectrum(left, 48000.0).peakFrequency(hz, hz * 0.1);
}

TEST(PluginDeviceRender, AVst2InstrumentPlaysTheNoteClipsNotesAtTheirPitchesOffline)
{
    if (::access(test::KARS, R_OK) != 0) {
        GTEST_SKIP() << test::KARS << " is not installed";
    }
    const test::PluginBounce b = test::renderInstrument(test::engineProgram(), {{test::KARS}});
    ASSERT_TRUE(b.bounce.finished) << b.bounce.log;
    EXPECT_EQ(b.bounce.exitStatus, 0) << b.bounce.log;
    ASSERT_GE(b.bounce.samples.size(), 2u * 96000u) << b.bounce.log;
    // 120 beats a minute: key 60 from frame 0, key 64 from frame 48,000.
    for (auto [frame, hz] : {std::pair<std::size_t, double>{0, 261.63}, {48000, 329.63}}) {
        EXPECT_GT(test::peak(b.bounce.samples, frame, frame + 4800), 0.01f) << "frame " << frame;
        EXPECT_NEAR(fundamentalAt(b.bounce.samples, frame, hz), hz, hz * 0.01) << "frame " << frame;
    }
}

TEST(PluginDeviceRender, AParameterLaneOnTheInstrumentsVolumeSilencesItFromTheBlockAfterItsStep)
{
    if (::access(test::KARS, R_OK) != 0) {
        GTEST_SKIP() << test::KARS << " is not installed";
    }
    // Key 64 held from beat 2 to the end (beat 4).
    const test::ChangeProject heldToTheEnd = [](modrix::core::ModelObject&, test::MilestoneProject& project) {
        std::vector<unsigned char> events;
        test::appendNote(events, 0.0, 1, 60, 0.8f);
        test::appendNote(events, 1.0, 2, 60, 0.0f);
        test::appendNote(events, 2.0, 1, 64, 0.8f);
        test::appendNote(events, 4.0, 2, 64, 0.0f);
        test::member<modrix::core::ByteArrayAttributeDefinition>(project.noteContent, "engine_playback_events")
            ->getValueReference(project.noteContent) = events;
    };
    const test::PluginBounce plain = test::renderInstrument(test::engineProgram(), {{test::KARS}}, {}, heldToTheEnd);
    ASSERT_TRUE(plain.bounce.finished) << plain.bounce.log;
    test::InstrumentParameterLane lane;
    lane.parameterName = "Volume";
    lane.lane = {{0.0, 1.0}, {2.999, 1.0}, {3.0, 0.0}};
    const test::PluginBounce laned = test::renderInstrument(test::engineProgram(), {{test::KARS}}, lane, heldToTheEnd);
    ASSERT_TRUE(laned.bounce.finished) << laned.bounce.log;
    EXPECT_EQ(laned.bounce.exitStatus, 0) << laned.bounce.log;
    ASSERT_EQ(laned.bounce.samples.size(), plain.bounce.samples.size());
    const auto parameter = std::find_if(laned.lines.begin(), laned.lines.end(),
                                        [](const std::string& line) { return line.rfind("parameter ", 0) == 0; });
    ASSERT_NE(parameter, laned.lines.end());
    EXPECT_EQ(*parameter, "parameter Volume 2") << "Kars defines its volume third";
    // Beat 3 is frame 72,000; a block (512) after it on, -90 dBFS at most,
    // where the plain render still rings.
    const std::size_t after = 72000 + 1024;
    const std::size_t end = plain.bounce.samples.size() / 2;
    const auto dBFS = [](float v) { return 20.0 * std::log10(std::max(double(v), 1e-12)); };
    EXPECT_GT(dBFS(test::peak(plain.bounce.samples, after, end)), -60.0) << "the plain render";
    EXPECT_LE(dBFS(test::peak(laned.bounce.samples, after, end)), -90.0) << laned.bounce.log;
    // Before the step it sounds (at the lane's full volume).
    EXPECT_GT(dBFS(test::peak(laned.bounce.samples, 48000, 60000)), -20.0) << laned.bounce.log;
}

TEST(PluginDeviceRender, AVst3SineThroughAGainLaneKeepsItsPitchesAndTakesTheStepAtABlockBoundary)
{
    const test::InstrumentDevice sine{QUONTA_TEST_VST3_PLUGINS, plugintest::vst3TestClass(4)};
    const test::InstrumentDevice gain{QUONTA_TEST_VST3_PLUGINS, plugintest::vst3TestClass(1)};
    const test::PluginBounce plain = test::renderInstrument(test::engineProgram(), {sine});
    ASSERT_TRUE(plain.bounce.finished) << plain.bounce.log;
    test::InstrumentParameterLane lane;
    lane.parameterName = "Gain";
    lane.device = 1;
    lane.lane = {{0.0, 1.0}, {1.999, 1.0}, {2.0, 0.25}};
    const test::PluginBounce gained = test::renderInstrument(test::engineProgram(), {sine, gain}, lane);
    ASSERT_TRUE(gained.bounce.finished) << gained.bounce.log;
    EXPECT_EQ(gained.bounce.exitStatus, 0) << gained.bounce.log;
    ASSERT_EQ(gained.bounce.samples.size(), plain.bounce.samples.size());
    ASSERT_GE(gained.bounce.samples.size(), 2u * 96000u);
    EXPECT_NE(std::find(gained.lines.begin(), gained.lines.end(), "parameter Gain 0"), gained.lines.end())
        << gained.bounce.log;

    // The two notes at their pitches, within a bin of 16,384 frames.
    for (auto [frame, hz] : {std::pair<std::size_t, double>{0, 261.63}, {48000, 329.63}}) {
        std::vector<float> left;
        for (std::size_t f = frame; f < frame + 16384; ++f) {
            left.push_back(f < frame + 24000 ? gained.bounce.samples[2 * f] : 0.0f);
        }
        const common_atoms::test::Spectrum spectrum(left, 48000.0);
        EXPECT_NEAR(spectrum.peakFrequency(hz, 30.0), hz, spectrum.binHz()) << "frame " << frame;
    }
    // Against the render without the gain: exactly 1 before beat 2, exactly
    // 0.25 from a block boundary within the block before beat 2 on.
    std::size_t firstQuarter = 0;
    std::size_t sounding = 0;
    for (std::size_t i = 0; i < plain.bounce.samples.size(); ++i) {
        const float p = plain.bounce.samples[i];
        const float g = gained.bounce.samples[i];
        if (p == 0.0f) {
            continue;
        }
        ++sounding;
        if (g == p) {
            ASSERT_EQ(firstQuarter, 0u) << "unity again at frame " << i / 2;
            continue;
        }
        ASSERT_EQ(g, 0.25f * p) << "frame " << i / 2;
        if (firstQuarter == 0) {
            firstQuarter = i / 2;
        }
    }
    EXPECT_GT(sounding, 48000u);
    EXPECT_GE(firstQuarter, 48000u - 512u);
    EXPECT_LE(firstQuarter, 48000u + 512u);
}

} // namespace
} // namespace tmo::core
