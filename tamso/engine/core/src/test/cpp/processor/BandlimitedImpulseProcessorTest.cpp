// Band-limited impulses: the shared table against its formula, the peak position, the tail carried into the
// next block, and silence.

#include "engine/processor/BandlimitedImpulseProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/port/Outport.h"

#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::test {
namespace {

// Sends single impulses through the processor in short blocks and compares the output with the
// shared table, which is itself checked first. A row of the table belongs to a position within a
// frame in steps of 1/256, and each event adds one scaled row to the output from its frame
// onwards. The fixture drops the events after each block, so anything heard in a block without new
// ones is the tail of an earlier impulse.
constexpr uint kBlock = 64;

TEST(BandlimitedImpulseTest, TableIsTheBlackmanWindowedSincOfTheImpulses) {
    const float* table = bandlimitedImpulseTable();
    // Row 256 is included, one past the last fraction; it holds the pulse shifted by a full frame.
    for (int j : {0, 1, 100, 255, 256})
        for (int l = 0; l < 16; ++l) {
            // At row 0 and tap 7, x is 0 and e is -8: the window is about 1 and the entry is 0.85,
            // the peak the impulse test looks for at frame 7.
            const double x = j / 256.0 + 7 - l, e = x - 8, pi = std::numbers::pi;
            const double w = 0.42659 - 0.49656 * std::cos(pi * e / 8) + 0.076849 * std::cos(pi * e / 4);
            const double y = 0.85 * x;
            // The limit at 0 is written out, since the division would give 0/0.
            const double sinc = y == 0 ? 1.0 : std::sin(pi * y) / (pi * y);
            EXPECT_NEAR(table[j * 32 + l], w * 0.85 * sinc, 2e-7) << "row " << j << " tap " << l;
        }
}

struct Impulses {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {9}, {1}, getOversamplingOneX()};
    BandlimitedImpulseProcessor processor{&layout, nullptr};
    EventSource impulses{9};
    Impulses() {
        processor.connectInport(0, impulses.port.get());
        processor.setParent(nullptr);
    }
    const AudioBuffer& run() {
        processor.processFunc.call(engine.context());
        impulses.events().clear();
        return *static_cast<AudioOutport*>(processor.getOutport(0))->getBuffer();
    }
};

TEST(BandlimitedImpulseTest, NoImpulsesNoTailIsCompressedSilence) {
    Impulses p;
    EXPECT_EQ(p.run().layout, 0u);
    // The 16 extra frames take the tail: an impulse in the last frame, 63, writes up to frame 78.
    EXPECT_EQ(p.processor.getOutport(0) ? static_cast<AudioOutport*>(p.processor.getOutport(0))->getBuffer()->capacity
                                        : 0u,
              kBlock + 16);
}

TEST(BandlimitedImpulseTest, ImpulsePeaksNearFrameSevenAndItsTailReachesTheNextBlock) {
    Impulses p;
    p.impulses.send({FloatEvent{0, 1.0f}});
    const AudioBuffer& first = p.run();
    ASSERT_EQ(first.layout, 2u);
    int peak = 0;
    for (int f = 0; f < int(kBlock); ++f)
        if (first.samples()[2 * f] > first.samples()[2 * peak])
            peak = f;
    EXPECT_EQ(peak, 7);
    // Stereo samples are interleaved, so 14 and 15 are the left and right of frame 7.
    EXPECT_NEAR(first.samples()[14], 0.85f, 1e-6f);
    EXPECT_EQ(first.samples()[15], first.samples()[14]);

    // An impulse at frame 60 (+ a half) spills 12 frames into the next block.
    p.impulses.send({FloatEvent{frameToTime(60) + 128, 2.0f}});
    // Half a frame is 128/256, so this is the start of row 128, with rows 32 floats apart.
    const float* table = bandlimitedImpulseTable() + 128 * 32;
    const AudioBuffer& second = p.run();
    // Frame 67 is 60 + 7, tap 7 of the pulse, read beyond the block's end where the tail waits. It
    // is copied because the next run may overwrite the buffer.
    const float spilled = second.samples()[2 * (kBlock + 3)];
    EXPECT_NEAR(spilled, 2.0f * table[7], 1e-6f);
    const AudioBuffer& third = p.run();
    // The tail alone keeps this block uncompressed although no new impulse came in.
    EXPECT_EQ(third.layout, 2u);
    EXPECT_EQ(third.samples()[2 * 3], spilled);
    EXPECT_EQ(third.samples()[2 * 16], 0.0f);
}

} // namespace
} // namespace engine::test
