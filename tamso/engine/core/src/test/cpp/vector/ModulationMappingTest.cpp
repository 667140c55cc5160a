// One modulation mapping's arithmetic, on both instruction-set builds: the amount and transfer rows, the
// auxiliary (scaling) source and its channel pairs, and the stepped form that takes one value per step from
// the source's first channel.

#include "BufferTestSupport.h"

#include <thread>

#include "engine/vector/ModulationMapping.h"

namespace engine::test {
namespace {

TEST(ModulationMapping, AddsAmountTimesTheTransferOfTheSource)
{
    ScopedEngineFpMode mode;
    struct Row {
        const char* what;
        std::int32_t transfer;
        float amount;
        float source;
        const float* scale; // null: no auxiliary source
        float expectedRise;
    };
    // The table keeps the address of this variable, so it has to outlive the rows.
    const float half = 0.5f;
    const Row rows[] = {
        {"linear", 0, 0.5f, 0.4f, nullptr, 0.2f},
        {"linear, auxiliary 0.5", 0, 0.5f, 0.4f, &half, 0.1f},
        {"inv_abs_linear of 0 adds the amount", 3, 0.75f, 0.0f, nullptr, 0.75f},
        {"rectify_neg of -0.25", 7, 1.0f, -0.25f, nullptr, 0.25f},
        {"rectify_pos of -0.25", 6, 1.0f, -0.25f, nullptr, 0.0f},
        {"abs_linear", 2, 1.0f, -0.5f, nullptr, 0.5f},
        {"cubic", 4, 1.0f, 0.5f, nullptr, 0.125f},
        {"inv_cubic", 5, 1.0f, -0.125f, nullptr, -0.5f},
        {"number 1 is no transfer function", 1, 1.0f, 0.5f, nullptr, 0.0f},
        {"nor is 8", 8, 1.0f, 0.5f, nullptr, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AudioBufferPtr destination = compressed(1, {1.0f});
        AudioBufferPtr source = compressed(1, {row.source});
        AudioBufferPtr scale = row.scale != nullptr ? compressed(1, {*row.scale}) : nullptr;
        addModulation(*destination, *source, scale.get(), row.transfer, row.amount, 64);
        // With compressed operands one stored value stands for all 64 frames, and the destination
        // must not be expanded.
        EXPECT_TRUE(destination->isCompressed());
        // Compared with a small tolerance because values such as 0.4 have no exact float form.
        EXPECT_FLOAT_EQ(destination->samples()[0], 1.0f + row.expectedRise);
    }
}

TEST(ModulationMapping, ExpandedSourcesAddPerFrameAndTheBaseFormWritesAFreshBuffer)
{
    ScopedEngineFpMode mode;
    AudioBufferPtr source = expanded(1, {0.0f, 0.25f, 0.5f, 1.0f});
    AudioBufferPtr destination = compressed(1, {0.5f});
    // A compressed destination has to be expanded before values that differ by frame can be added:
    // the constant 0.5 becomes four frames, and frame 1 ends as 0.5 + 2 x 0.25 = 1.
    addModulation(*destination, *source, nullptr, 0, 2.0f, 4);
    ASSERT_FALSE(destination->isCompressed());
    EXPECT_EQ(std::vector<float>(destination->samples(), destination->samples() + 4),
              (std::vector<float>{0.5f, 1.0f, 1.5f, 2.5f}));

    AudioBufferPtr base = compressed(1, {0.25f});
    AudioBufferPtr out = makeBuffer(1);
    // The addend comes from the base here, so the result must not depend on what out held before:
    // the last frame is 0.25 + 1 = 1.25.
    addModulationTo(*out, *base, *source, nullptr, 0, 1.0f, 4);
    EXPECT_EQ(std::vector<float>(out->samples(), out->samples() + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.25f}));
}

TEST(ModulationMapping, AuxiliaryChannelPairsFollowTheBufferOperations)
{
    ScopedEngineFpMode mode;
    // A mono source with a four-channel auxiliary source gives four channels.
    AudioBufferPtr four = compressed(4, {0.0f, 0.0f, 0.0f, 0.0f});
    AudioBufferPtr monoSource = compressed(1, {1.0f});
    AudioBufferPtr fourScale = compressed(4, {1.0f, 2.0f, 3.0f, 4.0f});
    // The single source value is spread over the four scales, so channel 2 gets 1 x 0.5 x 3 = 1.5.
    addModulation(*four, *monoSource, fourScale.get(), 0, 0.5f, 64);
    EXPECT_EQ(std::vector<float>(four->samples(), four->samples() + 4), (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
    // A stereo source with a four-channel auxiliary source is no accepted pair: nothing changes.
    AudioBufferPtr untouched = compressed(4, {0.0f, 0.0f, 0.0f, 0.0f});
    AudioBufferPtr stereoSource = compressed(2, {1.0f, 1.0f});
    addModulation(*untouched, *stereoSource, fourScale.get(), 0, 0.5f, 64);
    EXPECT_EQ(std::vector<float>(untouched->samples(), untouched->samples() + 4),
              (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(ModulationMapping, SteppedSourcesTakeTheFirstChannelOncePerStep)
{
    struct Row {
        uint frames;
        uint step;
        uint expectedCount;
    };
    AudioBufferPtr stereo = makeBuffer(2, 128);
    // The left channel holds its own frame number and the right one -1, so a wrong index or a
    // wrong channel is visible in the value read.
    for (uint f = 0; f < 128; ++f) {
        stereo->samples()[2 * f] = float(f);
        stereo->samples()[2 * f + 1] = -1.0f;
    }
    stereo->layout = 2;
    AudioBufferPtr scratch = makeBuffer(1, ModulationScratch::kFrames);
    // A started step counts as a whole one: 100 frames at step 64 give two values, from frames 0
    // and 64. No frames, or a step of 0, give none.
    for (const Row& row : {Row{128, 64, 2}, Row{100, 64, 2}, Row{64, 64, 1}, Row{0, 64, 0}, Row{64, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << row.frames << " frames, step " << row.step);
        EXPECT_EQ(steppedFrameCount(row.frames, row.step), row.expectedCount);
        // Fatal on a mismatch, because the loop below reads that many values from the scratch.
        ASSERT_EQ(downsampleFirstChannel(*stereo, row.step, row.frames, *scratch), row.expectedCount);
        for (uint i = 0; i < row.expectedCount; ++i) {
            EXPECT_EQ(scratch->samples()[i], float(i * row.step)) << "value " << i << " is sample i x step, left";
        }
    }
    // A compressed source stays one value.
    AudioBufferPtr constant = compressed(2, {0.75f, -0.75f});
    // The count still covers the two steps, although the scratch holds one constant taken from the
    // left channel.
    EXPECT_EQ(downsampleFirstChannel(*constant, 64, 128, *scratch), 2u);
    EXPECT_TRUE(scratch->isCompressed());
    EXPECT_EQ(scratch->samples()[0], 0.75f);
}

TEST(ModulationMapping, EachThreadHasItsOwnScratchOnlyAfterItsStartHook)
{
    ModulationScratch::attachCurrentThread();
    AudioBuffer* mine = ModulationScratch::source();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->capacity, ModulationScratch::kFrames);
    EXPECT_NE(ModulationScratch::auxiliary(), mine);
    AudioBuffer* other = nullptr;
    // Starts as a non-null pointer so that the null check below passes only if the new thread
    // really read null before its hook.
    AudioBuffer* otherBeforeHook = mine;
    std::thread([&] {
        otherBeforeHook = ModulationScratch::source();
        ModulationScratch::attachCurrentThread();
        // The join makes this write visible to the test thread, which compares the pointer
        // afterwards but doesn't read through it.
        other = ModulationScratch::source();
    }).join();
    EXPECT_EQ(otherBeforeHook, nullptr);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, mine);
    // After detaching, this thread is back to having no scratch, just as the other thread was
    // before its hook.
    ModulationScratch::detachCurrentThread();
    EXPECT_EQ(ModulationScratch::source(), nullptr);
}

} // namespace
} // namespace engine::test
