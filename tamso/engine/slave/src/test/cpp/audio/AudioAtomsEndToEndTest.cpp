// The audio utility atoms in the real engine program: native devices on the
// master's chain of the render queue's small project (the metronome's
// clicks), fed by constant atoms and bounced in real time against the
// stand-in session. A feedback delay of 480 frames turns the clicks into a
// comb of 100 Hz harmonics, which the frequency shifter moves up by 25 Hz; a
// buffer reader a quarter second behind its writer adds a delayed copy;
// noise scaled by 0.1 adds its own; a feedback pair feeds half of each
// block's output back into the next; and feedback pairs in series delay by a
// block each, wherever the device lists their readers, and by one block of
// their own rate when they and their neighbours run oversampled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "oscillator/Spectrum.h"
#include "startup/EngineProgramPath.h"
#include "tmo/audio/BufferReaderAtom.h"
#include "tmo/audio/BufferWriterAtom.h"
#include "tmo/audio/FeedbackAtom.h"
#include "tmo/audio/FeedbackOutAtom.h"
#include "tmo/common_atoms/AudioDelayAtom.h"
#include "tmo/common_atoms/ConstantMultiplyAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/FrequencyShifterAtom.h"
#include "tmo/common_atoms/InterpolationMode.h"
#include "tmo/common_atoms/NoiseAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/Oversampling.h"
#include "tmo/core/SumAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::common_atoms {
namespace {

using tmo::test::Bounce;
using Held = std::vector<base::core::SmartPtr<modrix::core::ModelObject>>;

constexpr double RATE = 48000.0;

TamsoCommonAtomsModule& atoms()
{
    return *TamsoCommonAtomsModule::instance;
}

ConstantValueAtom* constant(tmo::test::ContentsMaker& maker, double value)
{
    auto* atom = maker.make<ConstantValueAtom>(atoms().constantValueAtomClass.get());
    atom->insertIntoOutPorts(maker.monoPort(), 0);
    atom->setConstantValue(value);
    return atom;
}

// In blocks of `block` frames; 512 is the engine program's own.
Bounce render(const tmo::test::AddDevices& add, int32_t block = 512)
{
    Bounce b = tmo::test::bounce(tmo::test::engineProgram(), add, nullptr, nullptr, nullptr, block);
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    return b;
}

std::vector<float> left(const std::vector<float>& interleaved)
{
    std::vector<float> out;
    for (std::size_t i = 0; i < interleaved.size(); i += 2) {
        out.push_back(interleaved[i]);
    }
    return out;
}

// audio-in -> delay (488/48,000 s, mix 1, feedback 0.95) -> shifter (`hz`) -> audio-out.
void addCombAndShift(core::DeviceChain* chain, uint32_t& nextId, double hz, Held& held)
{
    tmo::test::ContentsMaker maker(nextId);
    ConstantValueAtom* time = constant(maker, 488.0 / RATE);
    ConstantValueAtom* mix = constant(maker, 1.0);
    ConstantValueAtom* feedback = constant(maker, 0.95);
    ConstantValueAtom* shift = constant(maker, hz);
    auto* delay = maker.make<AudioDelayAtom>(atoms().audioDelayAtomClass.get());
    delay->insertIntoInPorts(maker.stereoPort(), 0);
    for (int i = 1; i <= 3; ++i) {
        delay->insertIntoInPorts(maker.monoPort(), i);
    }
    delay->insertIntoOutPorts(maker.stereoPort(), 0);
    delay->setMaxDelayTime(0.1);
    auto* shifter = maker.make<FrequencyShifterAtom>(atoms().frequencyShifterAtomClass.get());
    shifter->insertIntoInPorts(maker.stereoPort(), 0);
    shifter->insertIntoInPorts(maker.monoPort(), 1);
    shifter->insertIntoOutPorts(maker.stereoPort(), 0);
    const std::vector<core::Component*> middle{time, mix, feedback, shift, delay, shifter};
    maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent* in) {
        for (core::Component* c : {time, mix, feedback, shift}) {
            c->setSettings(maker.settingsFrom({}));
        }
        delay->setSettings(maker.settingsFrom({in, time, mix, feedback}));
        shifter->setSettings(maker.settingsFrom({delay, shift}));
    });
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

// The five strongest local maxima of 300 to 3,000 Hz, their frequencies interpolated.
std::vector<double> strongestPeaks(const std::vector<float>& x)
{
    const test::Spectrum s(x, RATE);
    std::vector<std::pair<double, std::size_t>> maxima;
    const std::size_t lo = std::size_t(300.0 / s.binHz()), hi = std::size_t(3000.0 / s.binHz());
    for (std::size_t k = lo; k <= hi; ++k) {
        if (s.decibels[k] > s.decibels[k - 1] && s.decibels[k] >= s.decibels[k + 1]) {
            maxima.emplace_back(s.decibels[k], k);
        }
    }
    std::sort(maxima.rbegin(), maxima.rend());
    std::vector<double> hz;
    for (std::size_t i = 0; i < 5 && i < maxima.size(); ++i) {
        hz.push_back(s.peakFrequency(double(maxima[i].second) * s.binHz(), s.binHz()));
    }
    return hz;
}

TEST(AudioAtomsEndToEnd, AFeedbackDelayCombShiftedBy25HzPeaksBesideTheHundreds)
{
    for (double hz : {0.0, 25.0}) {
        SCOPED_TRACE(hz);
        Held held;
        const Bounce b = render([&](core::DeviceChain* chain, uint32_t& nextId) { addCombAndShift(chain, nextId, hz, held); });
        std::vector<float> x = left(tmo::test::fromFirstSound(b.samples));
        ASSERT_GT(x.size(), std::size_t(1) << 15) << b.log;
        x.resize(std::size_t(1) << 15);
        const std::vector<double> peaks = strongestPeaks(x);
        ASSERT_EQ(peaks.size(), 5u);
        for (double f : peaks) {
            const double k = std::round((f - hz) / 100.0);
            EXPECT_NEAR(f, k * 100.0 + hz, 3.0) << "peak at " << f << " Hz";
        }
    }
}

// audio-in and what `source` makes of it (or of nothing) summed -> audio-out.
void addSummed(core::DeviceChain* chain, uint32_t& nextId, Held& held,
               const std::function<std::vector<core::Component*>(tmo::test::ContentsMaker&)>& make,
               const std::function<void(tmo::test::ContentsMaker&, core::ProxyInPortComponent*)>& connect)
{
    tmo::test::ContentsMaker maker(nextId);
    std::vector<core::Component*> middle = make(maker);
    auto* sum = maker.make<core::SumAtom>(core::TamsoCoreModule::instance->sumAtomClass.get());
    sum->insertIntoInPorts(maker.stereoPort(), 0);
    sum->insertIntoInPorts(maker.stereoPort(), 1);
    sum->insertIntoOutPorts(maker.stereoPort(), 0);
    core::Component* last = middle.back();
    middle.push_back(sum);
    maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent* in) {
        connect(maker, in);
        sum->setSettings(maker.settingsFrom({in, last}));
    });
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

// The master's mixer gain after the devices: a constant 0.125 summed with
// audio-in, heard alone before the first click.
float mixerGain()
{
    Held held;
    ConstantValueAtom* offset = nullptr;
    const Bounce b = render([&](core::DeviceChain* chain, uint32_t& nextId) {
        addSummed(
            chain, nextId, held,
            [&](tmo::test::ContentsMaker& maker) {
                offset = maker.make<ConstantValueAtom>(atoms().constantValueAtomClass.get());
                offset->insertIntoOutPorts(maker.stereoPort(), 0);
                offset->setConstantValue(0.125);
                return std::vector<core::Component*>{offset};
            },
            [&](tmo::test::ContentsMaker& maker, core::ProxyInPortComponent*) { offset->setSettings(maker.settingsFrom({})); });
    });
    return b.samples.empty() ? 0.0f : b.samples[0] / 0.125f;
}

TEST(AudioAtomsEndToEnd, ABufferReadAQuarterSecondBehindItsWriterAddsTheDelayedInput)
{
    const Bounce plain = render(nullptr);
    const std::vector<float> x = tmo::test::fromFirstSound(plain.samples);
    ASSERT_GT(x.size(), 96000u) << plain.log;
    Held held;
    const Bounce b = render([&](core::DeviceChain* chain, uint32_t& nextId) {
        BufferWriterAtom* writer = nullptr;
        BufferReaderAtom* reader = nullptr;
        ConstantValueAtom* time = nullptr;
        addSummed(
            chain, nextId, held,
            [&](tmo::test::ContentsMaker& maker) {
                writer = maker.make<BufferWriterAtom>(atoms().bufferWriterAtomClass.get());
                writer->insertIntoInPorts(maker.stereoPort(), 0);
                writer->setChannelCount(core::ChannelCount::stereo);
                reader = maker.make<BufferReaderAtom>(atoms().bufferReaderAtomClass.get());
                reader->insertIntoInPorts(maker.monoPort(), 0);
                reader->insertIntoOutPorts(maker.stereoPort(), 0);
                reader->setInterpolationMode(InterpolationMode::nearest);
                reader->setBuffer(writer);
                time = constant(maker, 0.25);
                return std::vector<core::Component*>{writer, time, reader};
            },
            [&](tmo::test::ContentsMaker& maker, core::ProxyInPortComponent* in) {
                writer->setSettings(maker.settingsFrom({in}));
                time->setSettings(maker.settingsFrom({}));
                reader->setSettings(maker.settingsFrom({time}));
            });
    });
    const std::vector<float> y = tmo::test::fromFirstSound(b.samples);
    const std::size_t length = std::min(x.size(), y.size());
    ASSERT_GT(length, 2u * 48000u) << b.log;
    const float gain = mixerGain();
    ASSERT_GT(gain, 0.0f);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Interleaved stereo: 12,000 frames are 24,000 samples.
        const float delayed = i >= 24000 ? x[i - 24000] : 0.0f;
        if (y[i] != x[i] + delayed) {
            ASSERT_NEAR(y[i], x[i] + delayed, 1e-6f * gain) << "sample " << i;
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0u) << "the mixer's gain " << gain << " rounds the sum";
}

// The frame of `reference` where `rendered` begins: the one whose first
// `window` frames, scaled at best, leave the least behind.
std::size_t startIn(const std::vector<float>& reference, const std::vector<float>& rendered, std::size_t window,
                    std::size_t span)
{
    std::size_t best = 0;
    double bestLeft = -1.0;
    for (std::size_t k = 0; k + window <= rendered.size() && k <= span; ++k) {
        double left = 0.0;
        for (std::size_t i = 0; i < window; ++i) {
            const double d = double(rendered[k + i]) - reference[i];
            left += d * d;
        }
        if (bestLeft < 0.0 || left < bestLeft) {
            bestLeft = left;
            best = k;
        }
    }
    return best;
}

TEST(AudioAtomsEndToEnd, NoiseScaledByATenthAddsItsUniformSpreadAndNeverRepeats)
{
    const Bounce plain = render(nullptr);
    const std::vector<float> x = left(tmo::test::fromFirstSound(plain.samples));
    ASSERT_GT(x.size(), 48000u) << plain.log;
    const float gain = mixerGain();
    ASSERT_GT(gain, 0.0f);
    std::vector<std::vector<float>> differences;
    for (int r = 0; r < 2; ++r) {
        Held held;
        const Bounce b = render([&](core::DeviceChain* chain, uint32_t& nextId) {
            NoiseAtom* noise = nullptr;
            ConstantMultiplyAtom* scale = nullptr;
            addSummed(
                chain, nextId, held,
                [&](tmo::test::ContentsMaker& maker) {
                    noise = maker.make<NoiseAtom>(atoms().noiseAtomClass.get());
                    noise->insertIntoOutPorts(maker.stereoPort(), 0);
                    scale = maker.make<ConstantMultiplyAtom>(atoms().constantMultiplyAtomClass.get());
                    scale->insertIntoInPorts(maker.stereoPort(), 0);
                    scale->insertIntoOutPorts(maker.stereoPort(), 0);
                    scale->setConstantValue(0.1);
                    return std::vector<core::Component*>{noise, scale};
                },
                [&](tmo::test::ContentsMaker& maker, core::ProxyInPortComponent*) {
                    noise->setSettings(maker.settingsFrom({}));
                    scale->setSettings(maker.settingsFrom({noise}));
                });
        });
        const std::vector<float> y = left(b.samples);
        ASSERT_GT(y.size(), 72000u) << b.log;
        // The file's first click: where the plain bounce's first frames fit best.
        const std::size_t start = startIn(x, y, 4096, y.size() - 24000 - 4096);
        std::vector<float> d;
        for (std::size_t i = 0; i < 24000 && start + i < y.size(); ++i) {
            d.push_back((y[start + i] - x[i]) / gain);
        }
        double squares = 0.0, largest = 0.0;
        for (float v : d) {
            squares += double(v) * v;
            largest = std::max(largest, double(std::abs(v)));
        }
        const double rms = std::sqrt(squares / double(d.size()));
        EXPECT_NEAR(rms, 0.1 / std::sqrt(3.0), 0.02 * 0.1 / std::sqrt(3.0));
        EXPECT_LE(largest, 0.1000001 * 1.0001);
        differences.push_back(d);
    }
    EXPECT_NE(differences[0], differences[1]);
}

// The block sizes the feedback pairs are heard at: a delay of a block is
// then told apart from one of two, or none.
constexpr int32_t FEEDBACK_BLOCKS[] = {64, 256};

// The project's sound without devices, from its first click on, per block size.
const std::vector<float>& plainAt(int32_t block)
{
    static std::map<int32_t, std::vector<float>> heard;
    auto found = heard.find(block);
    if (found == heard.end()) {
        const Bounce plain = render(nullptr, block);
        found = heard.emplace(block, tmo::test::fromFirstSound(plain.samples)).first;
        EXPECT_GT(found->second.size(), 96000u) << plain.log;
    }
    return found->second;
}

// The first of `length` samples where `y` leaves `expected` (the master's
// gain after the device may round it by an ulp), else `length`.
template <class Expected>
std::size_t firstDeparture(const std::vector<float>& y, std::size_t length, Expected expected)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (std::abs(y[i] - expected(i)) > 1e-6f) {
            return i;
        }
    }
    return length;
}

// The samples of `from`, `lag` samples behind, that are heard as an echo.
std::size_t echoes(const std::vector<float>& from, std::size_t length, std::size_t lag)
{
    std::size_t heard = 0;
    for (std::size_t i = lag; i < length; ++i) {
        heard += std::abs(0.5f * from[i - lag]) > 1e-3f ? 1 : 0;
    }
    return heard;
}

// Renders the project with the devices `add` makes, in blocks of `block`,
// and expects y[n] = x[n] + 0.5 x[n - lag] sample by sample (x the project
// without them, interleaved stereo: a block is 2 block samples), with the
// echo heard for more than a block.
void expectHalfEchoAfter(std::size_t lag, int32_t block, const tmo::test::AddDevices& add)
{
    const std::vector<float>& x = plainAt(block);
    const Bounce b = render(add, block);
    const std::vector<float> y = tmo::test::fromFirstSound(b.samples);
    const std::size_t length = std::min(x.size(), y.size());
    ASSERT_GT(length, 96000u) << b.log;
    const std::size_t off =
        firstDeparture(y, length, [&](std::size_t i) { return x[i] + (i >= lag ? 0.5f * x[i - lag] : 0.0f); });
    EXPECT_EQ(off, length) << "y " << y[off] << " at sample " << off << " of " << length;
    EXPECT_GT(echoes(x, length, lag), 2 * std::size_t(block)) << "nothing was delayed";
}

struct FeedbackPair {
    FeedbackAtom* feedback;
    FeedbackOutAtom* out;
};

// A feedback atom and its out atom, which belongs to it (a strong link):
// stereo, or `mono` (its readers and writers then go through converters).
FeedbackPair makeFeedbackPair(tmo::test::ContentsMaker& maker, bool mono)
{
    auto* feedback = maker.make<FeedbackAtom>(atoms().feedbackAtomClass.get());
    feedback->insertIntoInPorts(mono ? maker.monoPort() : maker.stereoPort(), 0);
    feedback->setChannelCount(mono ? core::ChannelCount::mono : core::ChannelCount::stereo);
    auto* out = maker.make<FeedbackOutAtom>(atoms().feedbackOutAtomClass.get());
    out->insertIntoOutPorts(mono ? maker.monoPort() : maker.stereoPort(), 0);
    out->insertIntoOutPorts(maker.make<core::Port>(core::TamsoCoreModule::instance->integerPortClass.get()), 1);
    tmo::test::storeRelationship(feedback, "feedback_out", out);
    return {feedback, out};
}

ConstantMultiplyAtom* makeMultiply(tmo::test::ContentsMaker& maker, double by)
{
    auto* product = maker.make<ConstantMultiplyAtom>(atoms().constantMultiplyAtomClass.get());
    product->insertIntoInPorts(maker.stereoPort(), 0);
    product->insertIntoOutPorts(maker.stereoPort(), 0);
    product->setConstantValue(by);
    return product;
}

ConstantMultiplyAtom* makeHalf(tmo::test::ContentsMaker& maker)
{
    return makeMultiply(maker, 0.5);
}

core::SumAtom* makeSum(tmo::test::ContentsMaker& maker)
{
    auto* sum = maker.make<core::SumAtom>(core::TamsoCoreModule::instance->sumAtomClass.get());
    sum->insertIntoInPorts(maker.stereoPort(), 0);
    sum->insertIntoInPorts(maker.stereoPort(), 1);
    sum->insertIntoOutPorts(maker.stereoPort(), 0);
    return sum;
}

// audio-in -> sum <- (feedback out x 0.5); sum -> feedback atom and audio-out.
// The device lists the out atom among its components to execute, before the
// loop it feeds, when `listed` says so, and not at all otherwise. A `mono`
// pair sits between converters: the stereo sum into it, its out into the
// stereo product.
void addFeedbackLoop(core::DeviceChain* chain, uint32_t& nextId, bool listed, bool mono, Held& held)
{
    tmo::test::ContentsMaker maker(nextId);
    const FeedbackPair pair = makeFeedbackPair(maker, mono);
    ConstantMultiplyAtom* half = makeHalf(maker);
    core::SumAtom* sum = makeSum(maker);
    core::DeviceContents* contents = maker.addDevice(
        chain, true, std::vector<core::Component*>{half, sum, pair.feedback}, [&](core::ProxyInPortComponent* in) {
            half->setSettings(maker.settingsFrom({pair.out}));
            sum->setSettings(maker.settingsFrom({in, half}));
            pair.feedback->setSettings(maker.settingsFrom({sum}));
        });
    contents->getAudioProxyOutPort()->setSettings(maker.settingsFrom({sum}));
    if (listed) {
        contents->insertIntoComponentsToExecute(pair.out, 1);
    }
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

TEST(AudioAtomsEndToEnd, AFeedbackPairAddsHalfOfTheBlockBeforeToEachBlock)
{
    // The metronome's clicks are alike in both channels: a mono pair
    // between converters feeds back the same.
    const struct {
        bool listed;
        bool mono;
        const char* what;
    } layouts[] = {{true, false, "out atom listed"},
                   {false, false, "out atom not listed"},
                   {false, true, "mono pair, out atom not listed"}};
    // The engine program's own block, and the smaller ones.
    for (int32_t block : {512, FEEDBACK_BLOCKS[0], FEEDBACK_BLOCKS[1]}) {
        const std::vector<float>& x = plainAt(block);
        for (const auto& layout : layouts) {
            SCOPED_TRACE(std::string(layout.what) + ", block " + std::to_string(block));
            Held held;
            const Bounce b = render(
                [&](core::DeviceChain* chain, uint32_t& nextId) {
                    addFeedbackLoop(chain, nextId, layout.listed, layout.mono, held);
                },
                block);
            const std::vector<float> y = tmo::test::fromFirstSound(b.samples);
            const std::size_t length = std::min(x.size(), y.size());
            ASSERT_GT(length, 96000u) << b.log;
            // y[n] = x[n] + 0.5 y[n - block], sample by sample (interleaved
            // stereo: a block is 2 block samples).
            const std::size_t lag = 2 * std::size_t(block);
            const std::size_t off = firstDeparture(y, length, [&](std::size_t i) {
                return x[i] + (i >= lag ? 0.5f * y[i - lag] : 0.0f);
            });
            EXPECT_EQ(off, length) << "y " << y[off] << " at sample " << off << " of " << length;
            EXPECT_GT(echoes(y, length, lag), lag) << "nothing was fed back";
        }
    }
}

// How a device lists a chain of feedback pairs and the reader of the last.
enum class ChainOrder {
    readerAfter,     // feedback atoms in chain order, then the reader
    pairsReversed,   // feedback atoms last to first, then the reader
    outsListedFirst, // out atoms listed first, in chain order; then as readerAfter
};

// audio-in -> feedback 1; out 1 -> feedback 2 ...; sum(audio-in, last out x
// 0.5) -> audio-out. Each pair delays by one block wherever its readers run.
void addFeedbackChain(core::DeviceChain* chain, uint32_t& nextId, int pairs, ChainOrder order, Held& held)
{
    tmo::test::ContentsMaker maker(nextId);
    std::vector<FeedbackPair> chained;
    for (int p = 0; p < pairs; ++p) {
        chained.push_back(makeFeedbackPair(maker, false));
    }
    ConstantMultiplyAtom* half = makeHalf(maker);
    core::SumAtom* sum = makeSum(maker);
    std::vector<core::Component*> listed;
    for (const FeedbackPair& pair : chained) {
        listed.push_back(pair.feedback);
    }
    if (order == ChainOrder::pairsReversed) {
        std::reverse(listed.begin(), listed.end());
    }
    listed.push_back(half);
    listed.push_back(sum);
    core::DeviceContents* contents = maker.addDevice(chain, true, listed, [&](core::ProxyInPortComponent* in) {
        core::Component* into = in;
        for (const FeedbackPair& pair : chained) {
            pair.feedback->setSettings(maker.settingsFrom({into}));
            into = pair.out;
        }
        half->setSettings(maker.settingsFrom({into}));
        sum->setSettings(maker.settingsFrom({in, half}));
    });
    if (order == ChainOrder::outsListedFirst) {
        for (std::size_t p = 0; p < chained.size(); ++p) {
            contents->insertIntoComponentsToExecute(chained[p].out, 1 + p);
        }
    }
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

TEST(AudioAtomsEndToEnd, EachFeedbackPairDelaysByOneBlockWhereverItsReadersRun)
{
    const struct {
        int pairs;
        ChainOrder order;
        const char* what;
    } chains[] = {{1, ChainOrder::readerAfter, "one pair, its reader after the feedback atom"},
                  {2, ChainOrder::readerAfter, "two pairs in series"},
                  {2, ChainOrder::pairsReversed, "two pairs in series, listed last to first"},
                  {2, ChainOrder::outsListedFirst, "two pairs in series, out atoms listed first"}};
    for (int32_t block : FEEDBACK_BLOCKS) {
        for (const auto& c : chains) {
            SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block));
            Held held;
            // A block per pair.
            expectHalfEchoAfter(2 * std::size_t(block) * std::size_t(c.pairs), block,
                                [&](core::DeviceChain* chain, uint32_t& nextId) {
                                    addFeedbackChain(chain, nextId, c.pairs, c.order, held);
                                });
        }
    }
}

// The rates of a feedback pair and of the products that feed it and read it.
struct Rates {
    core::Oversampling* into;
    core::Oversampling* pair;
    core::Oversampling* from;
};

std::string nameOf(const core::Oversampling* rate)
{
    return rate == core::Oversampling::OS1X ? "1x" : rate == core::Oversampling::OS2X ? "2x" : "4x";
}

// audio-in -> (x 1 at `into`) -> feedback atom; its out -> (x 0.5 at `from`);
// sum(audio-in, that) -> audio-out, the pair at `pair`. Converters hold or
// pick frames, so the one block of the pair's rate is one block at the
// engine's, sample for sample.
void addOversampledFeedback(core::DeviceChain* chain, uint32_t& nextId, const Rates& rates, Held& held)
{
    tmo::test::ContentsMaker maker(nextId);
    const FeedbackPair pair = makeFeedbackPair(maker, false);
    ConstantMultiplyAtom* into = makeMultiply(maker, 1.0);
    ConstantMultiplyAtom* from = makeHalf(maker);
    core::SumAtom* sum = makeSum(maker);
    into->setOversampling(rates.into);
    pair.feedback->setOversampling(rates.pair);
    pair.out->setOversampling(rates.pair);
    from->setOversampling(rates.from);
    maker.addDevice(chain, true, std::vector<core::Component*>{into, pair.feedback, from, sum},
                    [&](core::ProxyInPortComponent* in) {
                        into->setSettings(maker.settingsFrom({in}));
                        pair.feedback->setSettings(maker.settingsFrom({into}));
                        from->setSettings(maker.settingsFrom({pair.out}));
                        sum->setSettings(maker.settingsFrom({in, from}));
                    });
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

// Every mix of 1x, 2x and 4x for the products around a pair at `pairRate`,
// at the engine program's own block and a smaller one.
void expectOneBlockAtEveryNeighbourRate(core::Oversampling* pairRate)
{
    core::Oversampling* const all[] = {core::Oversampling::OS1X, core::Oversampling::OS2X, core::Oversampling::OS4X};
    for (int32_t block : {128, 512}) {
        for (core::Oversampling* into : all) {
            for (core::Oversampling* from : all) {
                const Rates rates{into, pairRate, from};
                SCOPED_TRACE("x 1 at " + nameOf(into) + ", pair at " + nameOf(pairRate) + ", x 0.5 at " +
                             nameOf(from) + ", block " + std::to_string(block));
                Held held;
                expectHalfEchoAfter(2 * std::size_t(block), block, [&](core::DeviceChain* chain, uint32_t& nextId) {
                    addOversampledFeedback(chain, nextId, rates, held);
                });
            }
        }
    }
}

// One test per rate of the pair, so that ctest runs them side by side.
TEST(AudioAtomsEndToEnd, AFeedbackPairAt1xDelaysByOneBlockWhateverRateItsNeighboursRunAt)
{
    expectOneBlockAtEveryNeighbourRate(core::Oversampling::OS1X);
}

TEST(AudioAtomsEndToEnd, AFeedbackPairAt2xDelaysByOneBlockWhateverRateItsNeighboursRunAt)
{
    expectOneBlockAtEveryNeighbourRate(core::Oversampling::OS2X);
}

TEST(AudioAtomsEndToEnd, AFeedbackPairAt4xDelaysByOneBlockWhateverRateItsNeighboursRunAt)
{
    expectOneBlockAtEveryNeighbourRate(core::Oversampling::OS4X);
}

} // namespace
} // namespace tmo::common_atoms
