// Spectrum analyser, spectrum readout and array readout: frames and their
// powers against a plain DFT, the falling display, constant input, orders
// without a transform, and several arrays per chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ReadoutFixtures.h"
#include "tmo/analysis/ArrayReadoutComponent.h"
#include "tmo/analysis/ArrayReadoutComponentNode.h"
#include "tmo/analysis/SpectrumAnalyserComponent.h"
#include "tmo/analysis/SpectrumReadoutComponent.h"
#include "tmo/analysis/SpectrumAnalyserComponentNode.h"
#include "tmo/analysis/SpectrumWindows.h"
#include "tmo/core/TamsoCoreModule.h"

namespace tmo::core {
namespace {

using Analyser = test::Readout<SpectrumAnalyserComponentNode>;

// This has to be the same number that the analyser receives in message 3, because testWindow
// answers no other type.
constexpr uint32_t HANNING = 4;

// A periodic Hann window of n points, as the window tables would give it.
const float* testWindow(uint32_t type, int32_t n)
{
    static std::vector<float> window;
    if (type != HANNING) {
        return nullptr;
    }
    window.resize(size_t(n));
    for (int32_t k = 0; k < n; ++k) {
        // Dividing by n and not by n - 1 makes the window periodic: for n = 1024 it is 0 at k = 0,
        // reaches 1 at k = 512 and does not return to 0 at the last point.
        window[size_t(k)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * k / n));
    }
    return window.data();
}

class SpectrumNodesTest : public ::testing::Test {
protected:
    // The window source is shared beyond the fixture, so it is set before each test and reset
    // after it. It must be in place before an analyser is asked for a window.
    void SetUp() override { setSpectrumWindowSource(&testWindow); }
    void TearDown() override { setSpectrumWindowSource(nullptr); }

    // A looking analyser of `order` (record for 2^order / 2 + 1 bins).
    std::unique_ptr<Analyser> analyser(int32_t order, double overlap, float fall = 0.0f, uint32_t window = 0)
    {
        test::engineModel();
        // Order 10 gives 1024 / 2 + 1 = 513 bins. Orders outside 1 to 16 take 513 as well, which
        // avoids shifting by a negative or excessive amount when a test asks for an impossible
        // order. The record is a 4-byte counter followed by one float per bin.
        const uint32_t bins = order >= 1 && order <= 16 ? (1u << order) / 2 + 1 : 513;
        auto node = std::make_unique<Analyser>(TamsoCoreModule::instance->spectrumAnalyserComponentClass.get(),
                                               4 + 4 * bins);
        node->sendInt(2, order);
        node->send(4, [&](engine::Arguments& a) { a.addDouble(overlap); });
        node->send(5, [&](engine::Arguments& a) { a.addFloat(fall); });
        node->sendInt(3, int32_t(window));
        node->look();
        return node;
    }
};

// The powers of (1/N) x window x frame, in double precision.
std::vector<double> dftPowers(const std::vector<float>& frame, const float* window)
{
    const size_t n = frame.size();
    std::vector<double> powers(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (size_t j = 0; j < n; ++j) {
            // Scaling by 1/N in the sum makes the DC power of a constant 1.0 equal to 1, whatever
            // the length.
            const double x = double(frame[j]) * (window != nullptr ? double(window[j]) : 1.0) / double(n);
            // Reducing k x j modulo n leaves the angle unchanged, as whole turns drop out, and
            // keeps it below one turn, where sine and cosine lose less precision.
            re += x * std::cos(2.0 * M_PI * double(k * j % n) / double(n));
            im -= x * std::sin(2.0 * M_PI * double(k * j % n) / double(n));
        }
        powers[k] = re * re + im * im;
    }
    return powers;
}

TEST_F(SpectrumNodesTest, FramesEveryHopMatchADftOfTheWindowedFrame)
{
    // Keeping 768 of 1,024 samples leaves a hop of 256, or two chunks of 128. The 4,096 samples
    // therefore yield (4096 - 1024) / 256 + 1 = 13 frames.
    auto node = analyser(10, 0.75, 0.0f, HANNING);
    EXPECT_EQ(node->node->getFftSize(), 1024u);
    EXPECT_EQ(node->node->getKeepSamples(), 768u);
    std::vector<float> signal(4096);
    uint32_t seed = 1;
    for (size_t j = 0; j < signal.size(); ++j) {
        // A fixed seed makes the noise the same on every run, and the unsigned multiplication
        // wraps by definition. The top 23 bits scaled by 0.2 and shifted by 0.1 give noise from
        // -0.1 up to just under 0.1 on top of the sine.
        seed = seed * 1664525u + 1013904223u;
        signal[j] = float(0.6 * std::sin(0.07 * double(j))) + float(seed >> 9) / float(1u << 23) * 0.2f - 0.1f;
    }
    test::AudioInput input(128, 1);
    node->node->connectInport(0, &input.port);
    node->node->updateProcessFunc();
    std::vector<uint32_t> framesAfter;
    for (size_t chunk = 0; chunk * 128 < signal.size(); ++chunk) {
        input.set(std::vector<float>(signal.begin() + long(chunk * 128), signal.begin() + long(chunk * 128 + 128)));
        ASSERT_TRUE(node->run(test::blockContext(128)));
        framesAfter.push_back(node->node->getCounter());
    }
    // Frames end at samples 1024, 1280, ...: in chunks 7, 9, 11, ... (from 0).
    EXPECT_EQ(framesAfter[6], 0u);
    EXPECT_EQ(framesAfter[7], 1u);
    EXPECT_EQ(framesAfter[8], 1u);
    EXPECT_EQ(framesAfter[9], 2u);
    EXPECT_EQ(framesAfter.back(), 13u);
    EXPECT_EQ(node->at<uint32_t>(0), 12u) << "the counter written before it grew";

    // The last frame: samples 3072 ... 4095.
    const std::vector<double> expected =
        dftPowers(std::vector<float>(signal.end() - 1024, signal.end()), testWindow(HANNING, 1024));
    double largest = 0.0;
    for (double p : expected) {
        largest = std::max(largest, p);
    }
    for (size_t k = 0; k < expected.size(); ++k) {
        // The tolerance is relative to the largest power, not to each bin. Bins close to zero
        // consist mostly of single-precision rounding and could not meet a limit relative to
        // themselves.
        ASSERT_NEAR(node->at<float>(uint32_t(4 + 4 * k)), expected[k], 1e-5 * largest) << k;
    }
}

TEST_F(SpectrumNodesTest, KeptSamplesStayWithinTheFrame)
{
    struct Case {
        double overlap;
        uint32_t kept;
    };
    // At least one sample per frame must be new, so an overlap of 1.0 keeps 1,023 and not 1,024; a
    // hop of zero would never move on. Negative values and NaN keep nothing, and 1e300 is limited
    // before it could overflow an integer.
    const std::vector<Case> cases = {{0.0, 0}, {0.75, 768}, {1.0, 1023}, {-0.5, 0}, {NAN, 0}, {1e300, 1023}};
    auto node = analyser(10, 0.0);
    for (const Case& c : cases) {
        node->send(4, [&](engine::Arguments& a) { a.addDouble(c.overlap); });
        EXPECT_EQ(node->node->getKeepSamples(), c.kept) << c.overlap;
    }
}

TEST_F(SpectrumNodesTest, AFallingDisplayFallsByItsSpeedPerFrame)
{
    // Order 5 without overlap makes every 32-sample block exactly one frame, so each run is one
    // step of the fall: 0.9, 0.81, 0.729.
    auto node = analyser(5, 0.0, 0.9f);
    test::AudioInput input(32, 1);
    node->node->connectInport(0, &input.port);
    node->node->updateProcessFunc();
    input.set(std::vector<float>(32, 1.0f));
    ASSERT_TRUE(node->run(test::blockContext(32)));
    EXPECT_FLOAT_EQ(node->at<float>(4), 1.0f) << "DC of a full-scale constant, scaled by 1/N";
    input.set(std::vector<float>(32, 0.0f));
    for (int frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(node->run(test::blockContext(32)));
        EXPECT_FLOAT_EQ(node->at<float>(4), std::pow(0.9f, float(frame))) << frame;
    }
    node->send(5, [&](engine::Arguments& a) { a.addFloat(0.0f); });
    ASSERT_TRUE(node->run(test::blockContext(32)));
    EXPECT_EQ(node->at<float>(4), 0.0f) << "without a fall speed each frame shows its own power";
}

TEST_F(SpectrumNodesTest, AConstantInputConvergesAndStops)
{
    struct Case {
        const char* name;
        float fall;
        float value;
    };
    for (const Case& c : {Case{"silence", 0.0f, 0.0f}, Case{"constant, falling display", 0.5f, 0.25f}}) {
        SCOPED_TRACE(c.name);
        auto node = analyser(6, 0.5, c.fall);
        test::AudioInput input(64, 1);
        input.setCompressed({c.value});
        node->node->connectInport(0, &input.port);
        node->node->updateProcessFunc();
        uint32_t before = 0;
        int chunks = 0;
        for (; chunks < 200; ++chunks) {
            before = node->node->getCounter();
            ASSERT_TRUE(node->run(test::blockContext(64)));
            // A chunk that leaves the counter alone means the analyser has settled. The first
            // chunk is exempt, so a start without a frame is not mistaken for that. After the
            // break, before equals the current counter, which the checks below rely on.
            if (node->node->getCounter() == before && chunks > 0) {
                break;
            }
        }
        EXPECT_LT(chunks, 200) << "never settled";
        // With no window and 1/N scaling, the DC bin of a constant settles at its square: 0.25
        // gives 0.0625. The falling display must end there too and not stop on the way.
        EXPECT_FLOAT_EQ(node->at<float>(4), c.value * c.value);
        ASSERT_TRUE(node->run(test::blockContext(64)));
        EXPECT_EQ(node->node->getCounter(), before) << "no frames once settled";
        input.setCompressed({c.value + 0.5f});
        ASSERT_TRUE(node->run(test::blockContext(64)));
        EXPECT_GT(node->node->getCounter(), before) << "a new value starts again";
    }
}

TEST_F(SpectrumNodesTest, OrdersWithoutATransformWriteNothing)
{
    for (int32_t order : {-1, 4, 17, 20}) {
        auto node = analyser(order, 0.5);
        test::AudioInput input(64, 1);
        input.set(std::vector<float>(64, 0.5f));
        // The pattern is laid down after the setup messages, so it shows only what processing
        // writes. run() is expected to return false here, unlike in the other tests.
        std::memset(node->data(), 0x11, 8);
        node->node->connectInport(0, &input.port);
        node->node->updateProcessFunc();
        EXPECT_FALSE(node->run(test::blockContext(64))) << order;
        EXPECT_EQ(node->at<uint32_t>(0), 0x11111111u) << order;
    }
}

// A custom event of 8 payload bytes: the address of the data.
void appendAddress(engine::EventOutport& port, int32_t frame, const float* data)
{
    std::byte* slot = port.getBuffer()->append();
    const engine::time_fx1616 time = engine::frameToTime(frame);
    std::memcpy(slot, &time, sizeof time);
    std::memcpy(slot + 4, &data, sizeof data);
}

TEST_F(SpectrumNodesTest, ReadoutsShowTheLastArrayOfAChunkAndCountEach)
{
    test::engineModel();
    test::Readout<SpectrumReadoutComponentNode> spectrum(
        TamsoCoreModule::instance->spectrumReadoutComponentClass.get(), 4 + 4 * 17);
    spectrum.sendInt(2, 5);
    spectrum.look();
    engine::EventOutport port(0x8008, 4);
    spectrum.node->connectInport(0, &port);
    spectrum.node->updateProcessFunc();
    std::vector<float> first(32, 1.0f), second(32, 0.0f);
    // The transform is packed: DC and Nyquist, both purely real, share the first two slots, and
    // real and imaginary parts follow from bin 1 on. The powers are not scaled by 1/N: 9 for DC, 1
    // + 16 = 17 for bin 1 and 4 for Nyquist at bin 16.
    second[0] = 3.0f;  // DC
    second[1] = -2.0f; // Nyquist
    second[2] = 1.0f;  // bin 1: 1 + 4i
    second[3] = 4.0f;
    appendAddress(port, 0, first.data());
    appendAddress(port, 100, second.data());
    ASSERT_TRUE(spectrum.run(test::blockContext(256)));
    // Both arrays are counted, but the record shows the second. Its counter reads 1 because the
    // value is written before it grows, as in the analyser.
    EXPECT_EQ(spectrum.node->getCounter(), 2u);
    EXPECT_EQ(spectrum.at<uint32_t>(0), 1u);
    EXPECT_EQ(spectrum.at<float>(4), 9.0f);
    EXPECT_EQ(spectrum.at<float>(8), 17.0f);
    EXPECT_EQ(spectrum.at<float>(12), 0.0f);
    EXPECT_EQ(spectrum.at<float>(4 + 4 * 16), 4.0f);

    test::Readout<ArrayReadoutComponentNode> array(TamsoCoreModule::instance->arrayReadoutComponentClass.get(), 12,
                                                   0x22);
    array.look();
    array.node->connectInport(0, &port);
    array.node->updateProcessFunc();
    array.sendInt(2, 0);
    // Only the 12 record bytes are refilled, so the guard read at offset 12 in the end still has
    // its fill from construction.
    std::memset(array.data(), 0x22, 12);
    ASSERT_TRUE(array.run(test::blockContext(256)));
    EXPECT_EQ(array.at<uint32_t>(0), 1u);
    EXPECT_EQ(array.at<uint32_t>(4), 0x22222222u) << "size 0: only the counter";
    // The port still holds both events, so this run counts two more arrays and writes 3. A size of
    // 1,000 is cut to the (12 - 4) / 4 = 2 floats the record can hold, well within the 32 floats
    // of each array.
    array.sendInt(2, 1000);
    ASSERT_TRUE(array.run(test::blockContext(256)));
    EXPECT_EQ(array.at<uint32_t>(0), 3u);
    EXPECT_EQ(array.at<float>(4), 3.0f);
    EXPECT_EQ(array.at<float>(8), -2.0f);
    EXPECT_EQ(array.at<uint32_t>(12), 0x22222222u) << "nothing past the record";
}

} // namespace
} // namespace tmo::core
