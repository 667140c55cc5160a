// The filter atoms in the real engine program: a native device on the
// master's chain of the render queue's small project (the metronome's
// clicks) runs audio-in -> filter -> audio-out with its controls from
// constant atoms, bounced in real time against the stand-in session. Each
// bounce, from its first sound, is held to the plain bounce run through a
// peer: Faust's fi.tf2, fi.allpass_comb and ba.slidingMean (double
// precision), and libzita-convolver for the convolution atom, also across an
// edit the server sends while the bounce runs. The served tables put the
// same devices before the real protocol client and node manager and run
// their blocks on the test's thread as the audio thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>
#include <zita-convolver.h>

#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "ServedDevice.h"
#include "support/TestEngine.h"
#include "peer/FaustFiltersPeer.h"
#include "support/TempDir.h"
#include "engine/dsp/SampleData.h"
#include "engine/processor/BiquadCoeffProcessor.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/TestServerConnection.h"
#include "startup/EngineProgramPath.h"
#include "tmo/common_atoms/AllpassFilterAtom.h"
#include "tmo/common_atoms/BiquadCoefficientAtom.h"
#include "tmo/common_atoms/BiquadFilterAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/MovingAverageFilterAtom.h"
#include "tmo/common_atoms/LowCutAtom.h"
#include "tmo/common_atoms/MovingMaximumFilterAtom.h"
#include "tmo/common_atoms/MultimodeFilterAtom.h"
#include "tmo/common_atoms/NestedAllpassFilterAtom.h"
#include "engine/dsp/MultimodeFilterProcessor.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/component/AtomNode.h"
#include "tmo/filter/FilterAtomProcessors.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BiquadPort.h"
#include "tmo/core/EngineImpulseManager.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/document/EngineImpulse.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/filter/ConvolutionAtom.h"
#include "tmo/filter/ConvolutionEngine.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::common_atoms {
namespace {

using tmo::test::Bounce;
using Held = std::vector<base::core::SmartPtr<modrix::core::ModelObject>>;

constexpr double RATE = 48000.0;

// What a test puts between the proxies: the components in order, and the
// one fed by the audio-in proxy (first) and the constants.
using Build = std::function<void(tmo::test::ContentsMaker&, core::DeviceChain*, std::vector<core::Component*>& middle,
                                 std::function<void(core::ProxyInPortComponent*)>& connect)>;

// The bounce from its first sound on (a sample above `threshold`), one
// channel per vector.
// `lead`, when given, is the file's frame of that first sound.
std::vector<std::vector<float>> render(const std::string& program, const Build& build, float threshold = 0.0f,
                                       tmo::test::EditDuringRender* during = nullptr, std::size_t* lead = nullptr)
{
    Held held;
    const Bounce b = tmo::test::bounce(program, [&](core::DeviceChain* chain, uint32_t& nextId) {
        if (!build) {
            return;
        }
        tmo::test::ContentsMaker maker(nextId);
        std::vector<core::Component*> middle;
        std::function<void(core::ProxyInPortComponent*)> connect;
        build(maker, chain, middle, connect);
        maker.addDevice(chain, true, middle, connect);
        held.insert(held.end(), maker.held.begin(), maker.held.end());
    }, nullptr, nullptr, during);
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    const std::vector<float> sound =
        tmo::test::fromFirstSound(b.samples, [threshold](float v) { return std::abs(v) > threshold; });
    if (lead != nullptr) {
        *lead = (b.samples.size() - sound.size()) / 2;
    }
    std::vector<std::vector<float>> out(2);
    for (std::size_t i = 0; i + 1 < sound.size(); i += 2) {
        out[0].push_back(sound[i]);
        out[1].push_back(sound[i + 1]);
    }
    return out;
}

ConstantValueAtom* constant(tmo::test::ContentsMaker& maker, double value)
{
    auto* atom = maker.make<ConstantValueAtom>(TamsoCommonAtomsModule::instance->constantValueAtomClass.get());
    atom->insertIntoOutPorts(maker.monoPort(), 0);
    atom->setConstantValue(value);
    return atom;
}

// `filter` after the constants, fed by the audio-in proxy and then them.
void wire(std::vector<core::Component*> constants, core::Component* filter, std::vector<core::Component*>& middle,
          std::function<void(core::ProxyInPortComponent*)>& connect, tmo::test::ContentsMaker& maker)
{
    middle = constants;
    middle.push_back(filter);
    connect = [constants, filter, &maker](core::ProxyInPortComponent* in) {
        std::vector<core::Component*> sources{in};
        for (core::Component* c : constants) {
            c->setSettings(maker.settingsFrom({}));
            sources.push_back(c);
        }
        filter->setSettings(maker.settingsFrom(sources));
    };
}

double worst(const std::vector<float>& got, const std::vector<double>& expected, std::size_t n)
{
    double e = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        e = std::max(e, std::abs(double(got[i]) - expected[i]));
    }
    return e;
}

// Peak (type 3), 1 kHz, gain 4, Q 2 from constants -> biquad coefficient
// atom -> biquad filter atom, fed by the audio-in proxy. The constants go to
// `controls` (type, frequency, gain, Q) when given.
Build biquadPair(std::vector<core::Component*>* controlsMade = nullptr)
{
    return [controlsMade](tmo::test::ContentsMaker& maker, core::DeviceChain*, std::vector<core::Component*>& middle,
                          std::function<void(core::ProxyInPortComponent*)>& connect) {
        core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
        TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
        auto* type = maker.make<ConstantIntegerValueAtom>(a.constantIntegerValueAtomClass.get());
        type->insertIntoOutPorts(maker.make<core::IntegerPort>(m.integerPortClass.get()), 0);
        type->setConstantValue(3); // peak
        auto* coefficients = maker.make<BiquadCoefficientAtom>(a.biquadCoefficientAtomClass.get());
        coefficients->insertIntoInPorts(maker.make<core::IntegerPort>(m.integerPortClass.get()), 0);
        for (int i = 1; i <= 3; ++i) {
            coefficients->insertIntoInPorts(maker.monoPort(), i);
        }
        coefficients->insertIntoOutPorts(maker.make<core::BiquadPort>(m.biquadPortClass.get()), 0);
        const std::vector<core::Component*> controls{type, constant(maker, 1000.0), constant(maker, 4.0),
                                                     constant(maker, 2.0)};
        if (controlsMade != nullptr) {
            *controlsMade = controls;
        }
        auto* filter = maker.make<BiquadFilterAtom>(a.biquadFilterAtomClass.get());
        filter->insertIntoInPorts(maker.stereoPort(), 0);
        filter->insertIntoInPorts(maker.make<core::BiquadPort>(m.biquadPortClass.get()), 1);
        filter->insertIntoOutPorts(maker.stereoPort(), 0);
        middle = controls;
        middle.push_back(coefficients);
        middle.push_back(filter);
        connect = [controls, coefficients, filter, &maker](core::ProxyInPortComponent* in) {
            for (core::Component* c : controls) {
                c->setSettings(maker.settingsFrom({}));
            }
            coefficients->setSettings(maker.settingsFrom(controls));
            filter->setSettings(maker.settingsFrom({in, coefficients}));
        };
    };
}

TEST(FilterAtomsEndToEnd, TheBiquadAllpassAndMovingAverageFollowTheirFaustPeers)
{
    // The modules exist once the session has registered them.
    const Build biquad = biquadPair();
    const Build allpass = [](tmo::test::ContentsMaker& maker, core::DeviceChain*, std::vector<core::Component*>& middle,
                             std::function<void(core::ProxyInPortComponent*)>& connect) {
        TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
        auto* filter = maker.make<AllpassFilterAtom>(a.allpassFilterAtomClass.get());
        filter->insertIntoInPorts(maker.stereoPort(), 0);
        filter->insertIntoInPorts(maker.monoPort(), 1);
        filter->insertIntoInPorts(maker.monoPort(), 2);
        filter->insertIntoOutPorts(maker.stereoPort(), 0);
        wire({constant(maker, 0.01), constant(maker, 0.5)}, filter, middle, connect, maker);
    };
    const Build average = [](tmo::test::ContentsMaker& maker, core::DeviceChain*, std::vector<core::Component*>& middle,
                             std::function<void(core::ProxyInPortComponent*)>& connect) {
        TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
        auto* filter = maker.make<MovingAverageFilterAtom>(a.movingAverageFilterAtomClass.get());
        filter->insertIntoInPorts(maker.stereoPort(), 0);
        filter->insertIntoOutPorts(maker.stereoPort(), 0);
        wire({}, filter, middle, connect, maker);
    };
    // The peer's coefficients are the engine's design; the delay is what
    // the all-pass makes of 10 ms (the constant arrives as a float).
    const engine::BiquadCoefficients c = engine::BiquadCoeffProcessor::computeCoefficients(4, 1000.0f, 2.0f, 4.0f, RATE);
    const int delay = int(double(0.01f) * RATE);
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        const auto plain = render(program, nullptr);
        ASSERT_GT(plain[0].size(), 48000u);
        const std::vector<std::vector<double>> expected =
            faustpeer::filters(plain[0], {c.b0, c.b1, c.b2, c.a1, c.a2, delay, 0.5});
        const std::vector<float>& x = plain[0];
        struct Row {
            const char* name;
            const Build* build;
            int output;
            double tolerance;
        };
        for (const Row& row : {Row{"biquad peak", &biquad, 0, 1e-6}, Row{"allpass", &allpass, 1, 1e-5},
                               Row{"moving average", &average, 2, 1e-5}}) {
            SCOPED_TRACE(row.name);
            const auto filtered = render(program, *row.build);
            ASSERT_GT(filtered[0].size(), 48000u);
            const std::size_t n = std::min(filtered[0].size(), x.size()) - 4800;
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_LT(worst(filtered[std::size_t(ch)], expected[std::size_t(row.output)], n), row.tolerance)
                    << "channel " << ch;
            }
        }
    }
}

// The pair served to the real protocol client by the stand-in server, its
// nodes from the real node manager, the blocks run on the test's thread as
// the audio thread, each after what the model committed. The filter follows
// the designed peak from the first frame (the first record goes out at once);
// a Q of 0 from the server makes no record, so the filter keeps the last for
// longer than a ramp; Q 2 again changes nothing; a new frequency is heard
// within the ramp after it.
TEST(FilterAtomsEndToEnd, TheServedPairFollowsItsFirstRecordAtOnceAndKeepsTheLastOverAQOfZero)
{
    constexpr std::uint32_t FRAMES = 128;
    constexpr int32_t CONSTANT_VALUE = 750;
    engine::test::TestEngine engine(48000, FRAMES);
    tmo::test::engineModel();
    std::uint32_t nextId = 1;
    tmo::test::ContentsMaker maker(nextId);
    auto* chain = maker.make<core::DeviceChain>(core::TamsoCoreModule::instance->deviceChainClass.get());
    std::vector<core::Component*> controls;
    std::vector<core::Component*> middle;
    std::function<void(core::ProxyInPortComponent*)> connect;
    biquadPair(&controls)(maker, chain, middle, connect);
    core::DeviceContents* contents = maker.addDevice(chain, true, middle, connect);
    ASSERT_EQ(controls.size(), 4u);

    // The outer audio: one block of noise, the same in both channels, every block.
    engine::AudioOutport outer(FRAMES, 2);
    engine::AudioBuffer* in = outer.getBuffer();
    in->layout = 2;
    std::uint32_t state = 7;
    for (std::uint32_t i = 0; i < FRAMES; ++i) {
        state = state * 1664525u + 1013904223u;
        in->samples()[2 * i] = in->samples()[2 * i + 1] = float(state >> 8) / float(1 << 24) - 0.5f;
    }
    tmo::test::ServedDevice served(chain, contents, &outer);
    ASSERT_NE(served.root, nullptr);

    // The peak's own difference equation in double precision.
    const engine::BiquadCoefficients c = engine::BiquadCoeffProcessor::computeCoefficients(4, 1000.0f, 2.0f, 4.0f, RATE);
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    // One block; its left channel's worst distance from the peak.
    auto block = [&] {
        const engine::AudioBuffer* out = served.block(engine.context());
        double worstError = 0.0;
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            const double x = in->samples()[2 * i];
            const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            const float got = out == nullptr        ? NAN
                              : out->isCompressed() ? out->samples()[0]
                                                    : out->samples()[std::size_t(i) * out->layout];
            worstError = std::max(worstError, std::isfinite(got) ? std::abs(double(got) - y) : 1e30);
        }
        return worstError;
    };
    auto change = [&](core::Component* control, double value) {
        served.serve(modrix::protocol::DoubleValueChangeRequest::create(int32_t(control->getObjectId()),
                                                                        CONSTANT_VALUE, value)
                         .get());
    };
    for (int b = 0; b < 3; ++b) {
        EXPECT_LT(block(), 1e-5) << "block " << b;
    }
    change(controls[3], 0.0);
    for (int b = 0; b < 8; ++b) {
        EXPECT_LT(block(), 1e-5) << "block " << b << " after Q 0";
    }
    // Q 2 again: the same coefficients; then a new frequency.
    change(controls[3], 2.0);
    for (int b = 0; b < 5; ++b) {
        EXPECT_LT(block(), 1e-5) << "block " << b << " after Q 2";
    }
    change(controls[1], 2000.0);
    double departed = 0.0;
    for (int b = 0; b < 512 / int(FRAMES); ++b) {
        departed = std::max(departed, block());
    }
    EXPECT_GT(departed, 1e-3) << "the new frequency was never heard";
}

// ---- the all-pass and moving windows, served ---------------------------------------------

// One output sample of `out`, compressed or not.
float sampleOf(const engine::AudioBuffer* out, std::uint32_t frame, std::uint32_t channel)
{
    if (out == nullptr) {
        return NAN;
    }
    return out->isCompressed() ? out->samples()[channel] : out->samples()[std::size_t(frame) * out->layout + channel];
}

// `build`'s device served as in TheServedPair… above, fed `left` and `right`
// in blocks of `frames`: the root's output, one vector per channel. `look`,
// when given, sees the served device after the first block.
std::vector<std::vector<float>> served(const Build& build, const std::vector<float>& left,
                                       const std::vector<float>& right, std::uint32_t frames,
                                       const std::function<void(tmo::test::ServedDevice&)>& look = {})
{
    engine::test::TestEngine engine(48000, frames);
    tmo::test::engineModel();
    std::uint32_t nextId = 1;
    tmo::test::ContentsMaker maker(nextId);
    auto* chain = maker.make<core::DeviceChain>(core::TamsoCoreModule::instance->deviceChainClass.get());
    std::vector<core::Component*> middle;
    std::function<void(core::ProxyInPortComponent*)> connect;
    build(maker, chain, middle, connect);
    core::DeviceContents* contents = maker.addDevice(chain, true, middle, connect);
    engine::AudioOutport outer(frames, 2);
    engine::AudioBuffer* in = outer.getBuffer();
    in->layout = 2;
    tmo::test::ServedDevice device(chain, contents, &outer);
    std::vector<std::vector<float>> out(2);
    if (device.root == nullptr) {
        ADD_FAILURE() << "no root node";
        return out;
    }
    for (std::size_t start = 0; start + frames <= left.size(); start += frames) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            in->samples()[2 * i] = left[start + i];
            in->samples()[2 * i + 1] = right[start + i];
        }
        const engine::AudioBuffer* o = device.block(engine.context());
        for (std::uint32_t i = 0; i < frames; ++i) {
            for (std::uint32_t c = 0; c < 2; ++c) {
                out[c].push_back(sampleOf(o, i, c));
            }
        }
        if (start == 0 && look) {
            look(device);
        }
    }
    return out;
}

// The one voice processor of the served mirror of `atom`, as its node built it.
template <class P>
P* servedProcessor(tmo::test::ServedDevice& device, core::Component* atom)
{
    P* found = nullptr;
    modrix::testserver::test::onManagerThread(*device.session.client, [&] {
        auto* mirror = dynamic_cast<core::EngineObject*>(
            device.session.client->getObjectManager()->getObjectById(atom->getObjectId()));
        auto* node = mirror == nullptr ? nullptr : dynamic_cast<core::AtomNode*>(mirror->getNode());
        if (node != nullptr && node->getVoiceProcessors().size() == 1) {
            found = dynamic_cast<P*>(node->getVoiceProcessors()[0]);
        }
    });
    return found;
}

std::vector<float> noiseOf(std::size_t n, std::uint32_t seed, float offset = 0.0f)
{
    std::vector<float> x(n);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) / float(1 << 24) - 0.5f + offset;
    }
    return x;
}

double worstOf(const std::vector<float>& got, const std::vector<double>& expected)
{
    double e = 0.0;
    for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i) {
        e = std::max(e, std::isfinite(got[i]) ? std::abs(double(got[i]) - expected[i]) : 1e30);
    }
    return got.size() == expected.size() ? e : 1e30;
}

// x − g·d into the line, g·v + d out: the Schroeder all-pass in double precision.
std::vector<double> allpassOf(const std::vector<float>& x, std::size_t delay, double g)
{
    std::vector<double> line(x.size(), 0.0), y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double d = n >= delay ? line[n - delay] : 0.0;
        line[n] = x[n] - g * d;
        y[n] = g * line[n] + d;
    }
    return y;
}

// The mean of the last n inputs, the history primed with the first one.
std::vector<double> meanOf(const std::vector<float>& x, std::size_t n)
{
    std::vector<double> y(x.size());
    double sum = double(x[0]) * double(n);
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += double(x[i]) - (i >= n ? double(x[i - n]) : double(x[0]));
        y[i] = sum / double(n);
    }
    return y;
}

// The all-pass atom between the proxies, "max_delay_time" 0.01 s (or the
// default), fed by constants of `seconds` and `gain`: its line is sized from
// the atom, and both output channels are the recurrence on the input's
// first channel (the right one differs).
TEST(FilterAtomsServed, TheAllpassIsSizedFromItsAtomAndFollowsItsRecurrenceInBothChannels)
{
    constexpr std::uint32_t FRAMES = 64;
    const std::vector<float> left = noiseOf(40 * FRAMES, 1), right = noiseOf(40 * FRAMES, 2);
    struct Row {
        double maxDelay;
        float seconds, gain;
        std::uint32_t line;
    };
    // 0.2 s at 48 kHz is 9,700 frames, a line of 16,384; 10 ms one of 1,024.
    // A gain of 0 is a pure delay.
    for (const Row& row : {Row{0.2, 0.01f, 0.5f, 16384}, Row{0.01, 0.01f, 0.5f, 1024}, Row{0.01, 0.01f, 0.0f, 1024},
                           Row{0.01, 0.002f, -0.7f, 1024}, Row{0.01, 0.0005f, 0.3f, 1024}}) {
        SCOPED_TRACE(testing::Message() << "max " << row.maxDelay << ", " << row.seconds << " s, gain " << row.gain);
        AllpassFilterAtom* atom = nullptr;
        const Build build = [&](tmo::test::ContentsMaker& maker, core::DeviceChain*,
                                std::vector<core::Component*>& middle,
                                std::function<void(core::ProxyInPortComponent*)>& connect) {
            atom = maker.make<AllpassFilterAtom>(TamsoCommonAtomsModule::instance->allpassFilterAtomClass.get());
            atom->insertIntoInPorts(maker.stereoPort(), 0);
            atom->insertIntoInPorts(maker.monoPort(), 1);
            atom->insertIntoInPorts(maker.monoPort(), 2);
            atom->insertIntoOutPorts(maker.stereoPort(), 0);
            atom->setMaxDelayTime(row.maxDelay);
            wire({constant(maker, row.seconds), constant(maker, row.gain)}, atom, middle, connect, maker);
        };
        std::uint32_t line = 0;
        std::int32_t lastDelay = -1;
        const auto out = served(build, left, right, FRAMES, [&](tmo::test::ServedDevice& device) {
            if (auto* p = servedProcessor<AllpassFilterAtomProcessor>(device, atom)) {
                line = p->line.size;
                lastDelay = p->lastDelay;
            }
        });
        const std::size_t delay = std::size_t(double(row.seconds) * RATE);
        EXPECT_EQ(line, row.line);
        EXPECT_EQ(lastDelay, std::int32_t(delay));
        const std::vector<double> model = allpassOf(left, delay, row.gain);
        EXPECT_LT(worstOf(out[0], model), 1e-5);
        EXPECT_LT(worstOf(out[1], model), 1e-5);
    }
}

// The moving average keeps stereo channels apart and is right from the
// first frame (the history primed with the first input, away from 0), in
// both precisions; the moving maximum takes the input's first channel into
// both, its zeroed history included, exactly.
TEST(FilterAtomsServed, TheMovingWindowsFollowTheirAtomsLengthsFromTheFirstFrame)
{
    constexpr std::uint32_t FRAMES = 64;
    const std::vector<float> left = noiseOf(20 * FRAMES, 3, 0.5f), right = noiseOf(20 * FRAMES, 4);
    struct Average {
        std::int32_t length;
        bool doublePrecision;
        double tolerance;
    };
    for (const Average& row : {Average{32, false, 2e-6}, Average{32, true, 1e-7}, Average{5, true, 1e-7},
                               Average{7, false, 2e-6}}) {
        SCOPED_TRACE(testing::Message() << "average of " << row.length << ", double " << row.doublePrecision);
        MovingAverageFilterAtom* atom = nullptr;
        const Build build = [&](tmo::test::ContentsMaker& maker, core::DeviceChain*,
                                std::vector<core::Component*>& middle,
                                std::function<void(core::ProxyInPortComponent*)>& connect) {
            atom = maker.make<MovingAverageFilterAtom>(
                TamsoCommonAtomsModule::instance->movingAverageFilterAtomClass.get());
            atom->insertIntoInPorts(maker.stereoPort(), 0);
            atom->insertIntoOutPorts(maker.stereoPort(), 0);
            atom->setLengthInSamplesAt44khz(row.length);
            atom->setInternalDoublePrecision(row.doublePrecision);
            wire({}, atom, middle, connect, maker);
        };
        std::uint32_t window = 0;
        const auto out = served(build, left, right, FRAMES, [&](tmo::test::ServedDevice& device) {
            if (auto* p = servedProcessor<MovingAverageFilterAtomProcessor>(device, atom)) {
                window = p->windowLength();
            }
        });
        EXPECT_EQ(window, std::uint32_t(row.length));
        EXPECT_LT(worstOf(out[0], meanOf(left, std::size_t(row.length))), row.tolerance);
        EXPECT_LT(worstOf(out[1], meanOf(right, std::size_t(row.length))), row.tolerance);
    }
    // W of 3 covers the last 4 samples (the fixed reads wrap the history);
    // powers of two and 8 or more are exact.
    struct Maximum {
        std::int32_t length;
        std::size_t covered;
        float offset;
    };
    for (const Maximum& row : {Maximum{32, 32, 0.0f}, Maximum{8, 8, 0.0f}, Maximum{100, 100, 0.0f},
                               Maximum{3, 4, 0.0f}, Maximum{37, 37, -2.0f}}) {
        SCOPED_TRACE(testing::Message() << "maximum of " << row.length);
        std::vector<float> shifted = left;
        for (float& v : shifted) {
            v += row.offset;
        }
        const Build build = [&](tmo::test::ContentsMaker& maker, core::DeviceChain*,
                                std::vector<core::Component*>& middle,
                                std::function<void(core::ProxyInPortComponent*)>& connect) {
            auto* atom = maker.make<MovingMaximumFilterAtom>(
                TamsoCommonAtomsModule::instance->movingMaximumFilterAtomClass.get());
            atom->insertIntoInPorts(maker.stereoPort(), 0);
            atom->insertIntoOutPorts(maker.stereoPort(), 0);
            atom->setLengthInSamplesAt44khz(row.length);
            wire({}, atom, middle, connect, maker);
        };
        const auto out = served(build, shifted, right, FRAMES);
        ASSERT_EQ(out[0].size(), shifted.size());
        int mismatches = 0;
        for (std::size_t n = 0; n < shifted.size(); ++n) {
            float expected = n + 1 < row.covered ? 0.0f : -1e30f;
            for (std::size_t k = 0; k < row.covered && k <= n; ++k) {
                expected = std::max(expected, shifted[n - k]);
            }
            mismatches += out[0][n] != expected || out[1][n] != expected;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// The nested all-pass between the proxies, fed by constants of its two
// delays and gains: the outer all-pass holds the inner one in its delay in
// both output channels; with g1 = 0 the output is the inner all-pass
// delayed by D1.
TEST(FilterAtomsServed, TheNestedAllpassHoldsItsInnerAllpassInTheOuterDelay)
{
    constexpr std::uint32_t FRAMES = 64;
    const std::vector<float> left = noiseOf(30 * FRAMES, 5), right = noiseOf(30 * FRAMES, 6);
    struct Row {
        float d1, d2, g1, g2;
    };
    for (const Row& row : {Row{0.005f, 0.001f, 0.6f, -0.4f}, Row{0.004f, 0.0005f, 0.0f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << "g1 " << row.g1);
        const Build build = [&](tmo::test::ContentsMaker& maker, core::DeviceChain*,
                                std::vector<core::Component*>& middle,
                                std::function<void(core::ProxyInPortComponent*)>& connect) {
            auto* atom = maker.make<NestedAllpassFilterAtom>(
                TamsoCommonAtomsModule::instance->nestedAllpassFilterAtomClass.get());
            atom->insertIntoInPorts(maker.stereoPort(), 0);
            for (int i = 1; i <= 4; ++i) {
                atom->insertIntoInPorts(maker.monoPort(), i);
            }
            atom->insertIntoOutPorts(maker.stereoPort(), 0);
            atom->setMaxDelayTime(0.05);
            wire({constant(maker, row.d1), constant(maker, row.d2), constant(maker, row.g1), constant(maker, row.g2)},
                 atom, middle, connect, maker);
        };
        const auto out = served(build, left, right, FRAMES);
        const std::size_t D1 = std::size_t(double(row.d1) * RATE), D2 = std::size_t(double(row.d2) * RATE);
        std::vector<double> outer(left.size()), inner(left.size()), y(left.size());
        for (std::size_t n = 0; n < left.size(); ++n) {
            const double c = n >= D1 ? outer[n - D1] : 0.0, d = n >= D2 ? inner[n - D2] : 0.0;
            const double v = left[n] - row.g1 * c, u = v - row.g2 * d;
            y[n] = row.g1 * v + c;
            outer[n] = row.g2 * u + d;
            inner[n] = u;
        }
        EXPECT_LT(worstOf(out[0], y), 1e-5);
        EXPECT_LT(worstOf(out[1], y), 1e-5);
        if (row.g1 == 0.0f) {
            const std::vector<double> alone = allpassOf(left, D2, row.g2);
            std::vector<double> delayed(left.size(), 0.0);
            for (std::size_t n = D1; n < left.size(); ++n) {
                delayed[n] = alone[n - D1];
            }
            EXPECT_LT(worstOf(out[0], delayed), 1e-5);
        }
    }
}

// The low cut between the proxies stays silent whatever its input, cutoff
// and pole count.
TEST(FilterAtomsServed, TheLowCutStaysSilent)
{
    constexpr std::uint32_t FRAMES = 64;
    const std::vector<float> left = noiseOf(8 * FRAMES, 7, 0.25f), right = noiseOf(8 * FRAMES, 8);
    for (std::int32_t poles : {1, 4}) {
        SCOPED_TRACE(testing::Message() << poles << " poles");
        const Build build = [&](tmo::test::ContentsMaker& maker, core::DeviceChain*,
                                std::vector<core::Component*>& middle,
                                std::function<void(core::ProxyInPortComponent*)>& connect) {
            auto* atom = maker.make<LowCutAtom>(TamsoCommonAtomsModule::instance->lowCutAtomClass.get());
            atom->insertIntoInPorts(maker.stereoPort(), 0);
            atom->insertIntoInPorts(maker.monoPort(), 1);
            atom->insertIntoOutPorts(maker.stereoPort(), 0);
            atom->setPoleCount(poles);
            wire({constant(maker, 200.0)}, atom, middle, connect, maker);
        };
        const auto out = served(build, left, right, FRAMES);
        ASSERT_EQ(out[0].size(), left.size());
        EXPECT_LT(worstOf(out[0], std::vector<double>(left.size(), 0.0)), 1e-30);
        EXPECT_LT(worstOf(out[1], std::vector<double>(left.size(), 0.0)), 1e-30);
    }
}

// The multimode atom between the proxies, its cutoff, resonance and five
// mix gains from constants, runs the engine's ladder as that processor does
// when driven directly with the same inputs; each gain of 1 selects one
// stage, and a mix of two is their linear combination.
TEST(FilterAtomsServed, TheMultimodeAtomRunsTheLadderAndItsMixesCombineTheStages)
{
    constexpr std::uint32_t FRAMES = 64;
    const std::vector<float> left = noiseOf(16 * FRAMES, 9), right = noiseOf(16 * FRAMES, 10);
    constexpr float PITCH = 72.0f, RESONANCE = 0.3f;
    // The ladder run directly on the same blocks with `mix`; one vector per channel.
    auto direct = [&](const std::vector<float>& mix) {
        engine::test::TestEngine engine(48000, FRAMES);
        auto p = tmo::test::makeProcessor<engine::MultimodeFilterProcessor>({1, 0, 0, 0, 0, 0, 0, 0}, {1});
        tmo::test::AudioSource in(FRAMES, 2), pitch(FRAMES), resonance(FRAMES);
        std::vector<std::unique_ptr<tmo::test::AudioSource>> gains;
        pitch.constant(PITCH);
        resonance.constant(RESONANCE);
        p->connectInport(0, &in.port);
        p->connectInport(1, &pitch.port);
        p->connectInport(2, &resonance.port);
        for (std::uint32_t i = 0; i < 5; ++i) {
            gains.push_back(std::make_unique<tmo::test::AudioSource>(FRAMES));
            gains.back()->constant(mix[i]);
            p->connectInport(3 + i, &gains.back()->port);
        }
        p->updateProcessFunc();
        std::vector<std::vector<double>> out(2);
        for (std::size_t start = 0; start + FRAMES <= left.size(); start += FRAMES) {
            in.frames([&](std::uint32_t i, std::uint32_t c) { return (c == 0 ? left : right)[start + i]; });
            p->processFunc.call(engine.context());
            const engine::AudioBuffer* o = tmo::test::audioOut(*p, 0);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                for (std::uint32_t c = 0; c < 2; ++c) {
                    out[c].push_back(sampleOf(o, i, c));
                }
            }
        }
        return out;
    };
    auto throughTheAtom = [&](const std::vector<float>& mix) {
        const Build build = [&](tmo::test::ContentsMaker& maker, core::DeviceChain*,
                                std::vector<core::Component*>& middle,
                                std::function<void(core::ProxyInPortComponent*)>& connect) {
            auto* atom =
                maker.make<MultimodeFilterAtom>(TamsoCommonAtomsModule::instance->multimodeFilterAtomClass.get());
            atom->insertIntoInPorts(maker.stereoPort(), 0);
            std::vector<core::Component*> controls{constant(maker, PITCH), constant(maker, RESONANCE)};
            for (float gain : mix) {
                controls.push_back(constant(maker, gain));
            }
            for (int i = 1; i <= 7; ++i) {
                atom->insertIntoInPorts(maker.monoPort(), i);
            }
            atom->insertIntoOutPorts(maker.stereoPort(), 0);
            wire(controls, atom, middle, connect, maker);
        };
        return served(build, left, right, FRAMES);
    };
    std::vector<std::vector<std::vector<float>>> stages;
    for (std::size_t stage = 0; stage < 5; ++stage) {
        SCOPED_TRACE(testing::Message() << "stage " << stage);
        std::vector<float> mix(5, 0.0f);
        mix[stage] = 1.0f;
        const auto served = throughTheAtom(mix);
        const auto expected = direct(mix);
        EXPECT_LT(worstOf(served[0], expected[0]), 1e-6);
        EXPECT_LT(worstOf(served[1], expected[1]), 1e-6);
        stages.push_back(served);
    }
    // The stages differ from one another and from silence.
    for (std::size_t stage = 1; stage < 5; ++stage) {
        std::vector<double> previous(stages[stage - 1][0].begin(), stages[stage - 1][0].end());
        EXPECT_GT(worstOf(stages[stage][0], previous), 1e-3) << "stage " << stage;
    }
    const auto mixed = throughTheAtom({0.0f, 0.5f, 0.0f, 0.0f, -0.25f});
    for (std::uint32_t c = 0; c < 2; ++c) {
        std::vector<double> combined(left.size());
        for (std::size_t n = 0; n < left.size(); ++n) {
            combined[n] = 0.5 * stages[1][c][n] - 0.25 * stages[4][c][n];
        }
        EXPECT_LT(worstOf(mixed[c], combined), 1e-5) << "channel " << c;
    }
}

// ---- convolution --------------------------------------------------------------------------

// 0.5 s of decaying noise at 44.1 kHz, starting at 0.9.
std::vector<float> impulseFrames()
{
    std::vector<float> h(22050);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < h.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const float u = float(state >> 8) / float(1 << 24) * 2.0f - 1.0f;
        h[i] = u * 0.3f * std::exp(-float(i) / 4000.0f);
    }
    h[0] = 0.9f;
    return h;
}

std::string writeFlac(base::core::test::TempDir& dir, const std::vector<float>& h)
{
    const std::string path = dir.file("hall.flac");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    sf_writef_float(f, h.data(), sf_count_t(h.size()));
    sf_close(f);
    return path;
}

// y = x * h by libzita-convolver, in periods of 256 frames.
std::vector<double> zitaConvolve(const std::vector<float>& x, const std::vector<float>& h)
{
    constexpr unsigned period = 256;
    Convproc convolver;
    EXPECT_EQ(convolver.configure(1, 1, unsigned(h.size()), period, period, period, 0.0f), 0);
    convolver.impdata_create(0, 0, 1, const_cast<float*>(h.data()), 0, int(h.size()));
    convolver.start_process(0, 0);
    std::vector<double> y;
    for (std::size_t start = 0; start < x.size(); start += period) {
        float* in = convolver.inpdata(0);
        for (unsigned i = 0; i < period; ++i) {
            in[i] = start + i < x.size() ? x[start + i] : 0.0f;
        }
        convolver.process(true);
        const float* out = convolver.outdata(0);
        for (unsigned i = 0; i < period && start + i < x.size(); ++i) {
            y.push_back(out[i]);
        }
    }
    convolver.stop_process();
    convolver.cleanup();
    return y;
}

// The impulse file at `path` as the engine decodes it.
base::core::SmartPtr<engine::SampleData> decodedImpulse(const std::string& path)
{
    base::core::SmartPtr<core::EngineImpulse> probe(new core::EngineImpulse());
    probe->setEngineImpulsePath(base::core::String(path.c_str()));
    return probe->loadSampleData();
}

// "mid_time" 0.3, "mid_level" 0.5, "end_time" 0.8.
ImpulseShape shapedImpulse()
{
    ImpulseShape shape;
    shape.midTime = 0.3;
    shape.midLevel = 0.5;
    shape.endTime = 0.8;
    return shape;
}

struct ConvolutionSetup {
    std::string path;
    ImpulseShape shape;
};

// The atom it makes goes to `made`, when given.
Build convolution(const ConvolutionSetup& setup, ConvolutionAtom** made = nullptr)
{
    return [setup, made](tmo::test::ContentsMaker& maker, core::DeviceChain* chain, std::vector<core::Component*>& middle,
                   std::function<void(core::ProxyInPortComponent*)>& connect) {
        core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
        TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
        modrix::core::ModelObject* root = chain;
        while (root->getParent() != nullptr) {
            root = root->getParent();
        }
        auto* document = dynamic_cast<core::TamsoDocument*>(root);
        auto* impulse = maker.make<core::EngineImpulse>(m.engineImpulseClass.get());
        impulse->setEngineImpulsePath(base::core::String(setup.path.c_str()));
        tmo::test::storeRelationship(document->getEngineImpulseManager(), "engine_impulses", impulse);
        auto* atom = maker.make<ConvolutionAtom>(a.convolutionAtomClass.get());
        tmo::test::storeRelationship(atom, "engine_impulse", impulse);
        atom->ConvolutionAtomBase::setMidTime(setup.shape.midTime);
        atom->ConvolutionAtomBase::setMidLevel(setup.shape.midLevel);
        atom->ConvolutionAtomBase::setEndTime(setup.shape.endTime);
        atom->insertIntoInPorts(maker.stereoPort(), 0);
        atom->insertIntoInPorts(maker.monoPort(), 1);
        atom->insertIntoOutPorts(maker.stereoPort(), 0);
        wire({constant(maker, 1.0)}, atom, middle, connect, maker);
        if (made != nullptr) {
            *made = atom;
        }
    };
}

TEST(FilterAtomsEndToEnd, TheConvolutionFollowsLibzitaConvolverOnTheResampledAndShapedImpulse)
{
    base::core::test::TempDir dir;
    const std::vector<float> h44 = impulseFrames();
    const std::string path = writeFlac(dir, h44);
    // The FLAC's own samples, at 24 bits.
    const base::core::SmartPtr<engine::SampleData> decoded = decodedImpulse(path);
    ASSERT_NE(decoded, nullptr);
    const ImpulseShape shaped = shapedImpulse();
    const std::string program = tmo::test::engineProgram();
    const auto plain = render(program, nullptr);
    ASSERT_GT(plain[0].size(), 48000u);
    for (const ImpulseShape& shape : {ImpulseShape{}, shaped}) {
        SCOPED_TRACE(shape.endTime == 1.0 ? "whole impulse" : "shaped");
        const ImpulseFrames reference = shapeImpulse(*decoded, shape, 48000);
        ASSERT_EQ(reference.channels.size(), 1u);
        // The transforms' rounding sounds, far below the click, in the
        // samples before it.
        const auto convolved = render(program, convolution({path, shape}), 1e-3f);
        ASSERT_GT(convolved[0].size(), 48000u);
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double> expected = zitaConvolve(plain[std::size_t(ch)], reference.channels[0]);
            const std::size_t n = std::min(convolved[std::size_t(ch)].size(), expected.size()) - 4800;
            double peak = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                peak = std::max(peak, std::abs(expected[i]));
            }
            ASSERT_GT(peak, 0.01);
            const double error = worst(convolved[std::size_t(ch)], expected, n);
            EXPECT_LT(20.0 * std::log10(std::max(error, 1e-30) / peak), -100.0) << "channel " << ch;
        }
    }
}

// The server lowers "end_level" while the bounce runs, once the transport's
// beat 1 is reported. The new engine starts at a block boundary with no
// history and the processor cross-fades to it over 4,800 frames: the file
// follows the convolution with the impulse as it was up to there, and from
// 4,800 frames on the new impulse's convolution of the input since that
// block, both 100 dB below the peak. The render runs to beat 8, so the
// request may reach the engine seconds after the report and still be heard.
TEST(FilterAtomsEndToEnd, AnEndLevelTheServerSetsDuringTheBounceCrossFadesToTheNewImpulse)
{
    constexpr int32_t END_LEVEL = 13387;
    constexpr std::size_t FADE = 4800;
    constexpr std::size_t BLOCK = 512; // the session's device block, the engine's chunk
    base::core::test::TempDir dir;
    const std::string path = writeFlac(dir, impulseFrames());
    const base::core::SmartPtr<engine::SampleData> decoded = decodedImpulse(path);
    ASSERT_NE(decoded, nullptr);
    const ImpulseShape before = shapedImpulse();
    ImpulseShape after = before;
    after.endLevel = 0.25;
    const std::string program = tmo::test::engineProgram();
    const auto eightBeats = [](modrix::core::ModelObject&, tmo::test::MilestoneProject& project) {
        tmo::test::setRenderEnd(project, 8.0);
    };
    tmo::test::EditDuringRender longer;
    longer.prepare = eightBeats;
    const auto plain = render(program, nullptr, 0.0f, &longer);
    // Beats 0-8 at 120 beats a minute, from the first click.
    ASSERT_GT(plain[0].size(), 180000u);

    ConvolutionAtom* atom = nullptr;
    tmo::test::EditDuringRender edit;
    edit.prepare = eightBeats;
    edit.when = "T add_warp_marker 1 ";
    edit.send = [&](modrix::testserver::TestServerConnection& connection) {
        connection.send(modrix::protocol::DoubleValueChangeRequest::create(int32_t(atom->getObjectId()), END_LEVEL,
                                                                           after.endLevel)
                            .get());
    };
    std::size_t lead = 0;
    const auto convolved = render(program, convolution({path, before}, &atom), 1e-3f, &edit, &lead);
    ASSERT_TRUE(edit.sent);
    ASSERT_GT(convolved[0].size(), 180000u);
    const ImpulseFrames old = shapeImpulse(*decoded, before, 48000);
    const ImpulseFrames shapedAnew = shapeImpulse(*decoded, after, 48000);
    ASSERT_EQ(old.channels.size(), 1u);
    ASSERT_EQ(shapedAnew.channels.size(), 1u);
    const std::size_t length = shapedAnew.length();
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const std::vector<float>& x = plain[std::size_t(ch)];
        const std::vector<float>& y = convolved[std::size_t(ch)];
        const std::vector<double> first = zitaConvolve(x, old.channels[0]);
        const std::size_t n = std::min(y.size(), first.size()) - FADE;
        double peak = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            peak = std::max(peak, std::abs(first[i]));
        }
        ASSERT_GT(peak, 0.01);
        const auto decibels = [peak](double error) { return 20.0 * std::log10(std::max(error, 1e-30) / peak); };
        // Where the file audibly leaves the first reference: the new engine
        // started at most one impulse length (both impulses sound alike in
        // their first part, and silence sounds alike) and a fade before.
        std::size_t departs = 0;
        while (departs < n && decibels(std::abs(double(y[departs]) - first[departs])) < -80.0) {
            ++departs;
        }
        ASSERT_LT(departs + FADE, n) << "the edit was never heard";
        EXPECT_GT(departs, 12000u);
        // The block the new engine started in: the one whose reference fits best.
        double best = 1e30;
        std::size_t start = 0;
        const std::size_t earliest = departs > length + FADE + BLOCK ? departs - length - FADE - BLOCK : 0;
        for (std::size_t s = earliest; s <= departs; ++s) {
            if ((lead + s) % BLOCK != 0) {
                continue;
            }
            std::vector<float> since = x;
            std::fill(since.begin(), since.begin() + std::ptrdiff_t(std::min(s, since.size())), 0.0f);
            const std::vector<double> second = zitaConvolve(since, shapedAnew.channels[0]);
            double error = 0.0;
            for (std::size_t i = s + FADE; i < n; ++i) {
                error = std::max(error, std::abs(double(y[i]) - second[i]));
            }
            if (error < best) {
                best = error;
                start = s;
            }
        }
        EXPECT_LT(decibels(best), -100.0) << "new engine from frame " << start << ", departs at " << departs;
        EXPECT_LT(decibels(worst(y, first, start)), -100.0) << "before frame " << start;
    }
}

TEST(FilterAtomsEndToEnd, AnImpulseWithoutADecoderIsReportedAndTheConvolutionStaysSilent)
{
    base::core::test::TempDir dir;
    const std::string path = dir.file("notes.txt");
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("not audio", f);
        std::fclose(f);
    }
    const std::string program = tmo::test::engineProgram();
    Held held;
    const Bounce b = tmo::test::bounce(program, [&](core::DeviceChain* chain, uint32_t& nextId) {
        tmo::test::ContentsMaker maker(nextId);
        std::vector<core::Component*> middle;
        std::function<void(core::ProxyInPortComponent*)> connect;
        convolution({path, ImpulseShape{}})(maker, chain, middle, connect);
        maker.addDevice(chain, true, middle, connect);
        held.insert(held.end(), maker.held.begin(), maker.held.end());
    });
    EXPECT_NE(b.log.find("Error loading Impulse " + path + ": No audio decoder found for file name " + path),
              std::string::npos)
        << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_TRUE(std::all_of(b.samples.begin(), b.samples.end(), [](float v) { return v == 0.0f; }));
}

} // namespace
} // namespace tmo::common_atoms
