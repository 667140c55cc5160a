// The engine's block loop: internal block sizes and their checks, chunks of a device block, the forced
// floating-point mode, the root's hooks, the device link, and the shared tables.

#include "engine/core/EngineNode.h"

#include "base/core/ThreadPool.h"

#include "support/AssertionRecorder.h"
#include "support/FakeDevice.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>
#include <xmmintrin.h>

namespace engine::test {
namespace {

// Records every chunk it is called for, and the floating-point mode inside it.
class RecordingRoot : public EngineNode {
public:
    // The values are read inside the chunk, so processedBefore is the engine's count before this
    // chunk is added: 0, 64 and 128 for a block of 192 in chunks of 64.
    struct Chunk {
        std::uint32_t offset, length;
        std::uint64_t processedBefore;
        unsigned mxcsr;
    };
    std::vector<Chunk> chunks;
    int pre = 0, post = 0;
    bool publish = true;

    void preProcessChunk() override { ++pre; }
    void postProcessChunk() override { ++post; }
    // publish is read only here, so a change to it counts once updateProcessFunc has the function
    // chosen again.
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions*) override {
        return publish ? ProcessableAndProcessFunc::of(this, &RecordingRoot::process) : ProcessableAndProcessFunc{};
    }
    void process(const Context* context) {
        chunks.push_back({context->chunkOffset, context->chunkLength, context->processedFrames, _mm_getcsr()});
        if (onChunk)
            onChunk();
    }
    // Runs after the chunk is recorded; the underrun test uses it to let the device's clock
    // advance while a block is being processed.
    std::function<void()> onChunk;
};

TEST(EngineTest, InternalBlockSizeFromDeviceBlock) {
    AssertionRecorder assertions;
    struct Row {
        std::int32_t external;
        // The rows fit the smallest whole divisor that brings the block to 1024 frames or fewer:
        // 1800 / 2 = 900, and 1025, which 2, 3 and 4 do not divide, gives 1025 / 5 = 205. 1031 is
        // prime, so no usable part exists; 0 marks a row where init must throw.
        std::uint32_t internal;
    } rows[] = {{256, 256}, {2048, 1024}, {1536, 768}, {1800, 900}, {1025, 205}, {32, 32}, {1031, 0}};
    for (const Row& row : rows) {
        base::core::SmartPtr<FakeDevice> device(new FakeDevice(48000, row.external));
        TestEngine engine(48000, 256, device.get());
        if (row.internal == 0) {
            EXPECT_THROW(engine.init(), std::runtime_error);
            continue;
        }
        // The constructor was given 256, but init takes the block size from the device.
        engine.init();
        EXPECT_EQ(row.internal, engine._internalBlockSize) << row.external;
        EXPECT_EQ(std::uint32_t(row.external), engine._externalBlockSize);
        EXPECT_EQ(96u, engine.context()->outputLatency);
        EXPECT_EQ(0u, engine.context()->oversampling->type);
    }

    // The list is compared as a whole below, so whatever the rows above recorded has to go first.
    AssertionRecorder::conditions().clear();
    base::core::SmartPtr<FakeDevice> tiny(new FakeDevice(50000, 20));
    TestEngine engine(48000, 256, tiny.get());
    EXPECT_THROW(engine.init(), std::runtime_error); // an internal size of 0 never reaches process
    // A failed condition does not end the checks here: all four are recorded, in this order,
    // before init throws.
    EXPECT_EQ((std::vector<std::string>{
                  "_externalBlockSize >= EngineConstants::MIN_PROCESSING_BUFFER_SIZE (20 >= 32)",
                  "_internalBlockSize >= EngineConstants::MIN_PROCESSING_BUFFER_SIZE (0 >= 32)",
                  "core::isSupportedBlockSize(_externalBlockSize)",
                  "core::isSupportedSamplerate(usedSampleRate)",
              }),
              AssertionRecorder::conditions());
}

TEST(EngineTest, SupportedSampleRates) {
    // Zero passes, while a negative multiple does not, and 44100.5 shows that the fraction is not
    // dropped before the check.
    struct Row {
        double rate;
        bool supported;
    } rows[] = {{44100, true}, {48000, true}, {88200, true}, {96000, true}, {0, true},
                {44100.5, false}, {50000, false}, {-48000, false}};
    for (const Row& row : rows)
        EXPECT_EQ(row.supported, core::isSupportedSamplerate(row.rate)) << row.rate;
}

TEST(EngineTest, DeviceBlockRunsChunksInForcedMode) {
    TestEngine engine(48000, 64);
    auto* root = new RecordingRoot();
    engine._root = root;
    root->setParent(nullptr);
    // init is not called here, so the device block is set by hand; process compares its length
    // with it. The internal size stays at 64, which gives 192 / 64 = 3 chunks.
    engine._externalBlockSize = 192;

    // This mode differs from both the processor's default and the one the engine forces, so the
    // test can tell forcing inside the chunks from restoring afterwards.
    const unsigned callers = 0x1F80u | 0x2000u; // round down, no flush-to-zero
    _mm_setcsr(callers);
    engine.process(192, 11, 22, true);
    const unsigned after = _mm_getcsr();
    // The default mode returns before the expectations run, so their own arithmetic is not rounded
    // down.
    _mm_setcsr(0x1F80u);
    EXPECT_EQ(callers, after);

    ASSERT_EQ(3u, root->chunks.size());
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(64 * i, root->chunks[i].offset);
        EXPECT_EQ(64u, root->chunks[i].length);
        EXPECT_EQ(64 * i, root->chunks[i].processedBefore);
        // 0x8040 is flush-to-zero plus denormals-are-zero, and 0x1F80 masks the exceptions.
        // Including 0x6000 in the mask requires the rounding bits to be zero, which is round to
        // nearest. The six sticky exception flags are left out, since ordinary arithmetic may set
        // them.
        EXPECT_EQ(0x8040u | 0x1F80u, root->chunks[i].mxcsr & (0x8040u | 0x1F80u | 0x6000u));
    }
    EXPECT_EQ(3, root->pre);
    EXPECT_EQ(3, root->post);
    EXPECT_EQ(192u, engine.context()->processedFrames);
    EXPECT_EQ(192u, engine.context()->deviceBlockLength);
    EXPECT_EQ(22, engine.context()->deadline);
    EXPECT_NE(0, engine.context()->chunkStartTime);
    EXPECT_EQ(0u, engine.processingThreadId.load());

    // An empty record calls nothing, but the hooks run and the frames count.
    root->publish = false;
    root->updateProcessFunc();
    engine.process(192, 0, 0, false);
    EXPECT_EQ(3u, root->chunks.size());
    EXPECT_EQ(6, root->pre);
    EXPECT_EQ(384u, engine.context()->processedFrames);
}

TEST(EngineTest, SimulatedUnderrunSleepsSoThatTheBlockTakesTwiceItsDuration) {
    // 256 frames at 44100 Hz last 5.805 ms. Twice that is 11.61 ms; less the 1 ms spent in the
    // chunk it is 10.61, and adding 0.5 and truncating gives 11.
    base::core::SmartPtr<FakeDevice> device(new FakeDevice(44100, 256));
    TestEngine engine(44100, 256, device.get());
    auto* root = new RecordingRoot();
    engine._root = root;
    root->setParent(nullptr);
    // Each chunk takes 1 ms on the device's clock.
    root->onChunk = [&] { device->clock->precise += 1000000; };
    simulateUnderruns = true;
    engine.process(256, 0, 0, false);
    simulateUnderruns = false;
    // With the flag off again this block adds no sleep, so the list keeps its single entry.
    engine.process(256, 0, 0, false);
    EXPECT_EQ((std::vector<std::int64_t>{11}), device->clock->sleptMillis); // trunc((2 x 5.805 - 1) + 0.5)
}

TEST(EngineTest, WrongBlockLengthsAreReported) {
    AssertionRecorder assertions;
    TestEngine engine(48000, 256);
    engine.process(100, 0, 0, false); // a short block: reported, then processed as one short chunk
    EXPECT_EQ((std::vector<std::string>{"len == _externalBlockSize (100 == 256)", "_internalBlockSize == len (256 == 100)"}),
              AssertionRecorder::conditions());
    EXPECT_EQ(100u, engine.context()->processedFrames);
}

TEST(EngineTest, DeviceLinkChangesUnderTheDevice) {
    base::core::SmartPtr<FakeDevice> first(new FakeDevice(48000, 256)), second(new FakeDevice(48000, 256));
    TestEngine engine(48000, 256, first.get());
    engine.setAudioIoDevice(second.get());
    EXPECT_EQ(nullptr, first->_engine);
    EXPECT_EQ(&engine, second->_engine);
    EXPECT_EQ(1, second->attached);

    engine.pauseRealtimeProcessing(true); // keep real time: nothing
    EXPECT_FALSE(engine.offline);
    EXPECT_EQ(&engine, second->_engine);
    // Pausing without keeping real time also unlinks the device; resuming links the same one
    // again, which is why attached reaches 2.
    engine.pauseRealtimeProcessing(false);
    EXPECT_TRUE(engine.offline);
    EXPECT_EQ(nullptr, second->_engine);
    EXPECT_EQ(1, second->detached);
    engine.resumeRealtimeProcessing(false);
    EXPECT_FALSE(engine.offline);
    EXPECT_EQ(&engine, second->_engine);
    EXPECT_EQ(2, second->attached);
    // The device is not a real-time one: after the offline work the workers
    // are what the engine started with, not real-time ones.
    ASSERT_FALSE(second->isRealtime());
    for (const auto& worker : engine.audioPool->getWorkers()) {
        EXPECT_EQ(base::core::Thread::ThreadPriority::BelowNormal, worker->getPriority());
    }

    auto* root = new RecordingRoot();
    engine._root = root;
    root->activate();
    // Set by hand, like the active root, so that the detach has something to clear.
    engine.running = true;
    engine.detachAudioIoDevice();
    EXPECT_FALSE(engine.running);
    EXPECT_FALSE(root->active);
    EXPECT_EQ(nullptr, second->_engine);
}

TEST(EngineTest, SharedTablesHoldCurvesAndFades) {
    TestEngine engine;
    const float* fade = getFadeTable();
    ASSERT_NE(nullptr, fade);
    // The divisor is 5, not 4, so the fade's frames stay strictly between 0 and 1: the first is
    // about 0.095, and 1 is reached only at index 4.
    for (int k = 1; k <= 4; ++k) // row 0: a fade of 4 frames
        EXPECT_FLOAT_EQ(float(0.5 - 0.5 * std::cos(M_PI * k / 5)), fade[k - 1]);
    EXPECT_EQ(1.0f, fade[4]);
    // Rows are 2048 entries apart and the fade grows by 4 frames a row, so row 510 fades over 4 x
    // 511 = 2044 frames: index 2043 is its last value below 1.
    EXPECT_LT(fade[510 * 2048 + 2043], 1.0f);
    EXPECT_EQ(1.0f, fade[510 * 2048 + 2044]);
    const float* curve = getCurveTable();
    EXPECT_FLOAT_EQ(1.0f, curve[0 * 64 + 63]);
    EXPECT_FLOAT_EQ(0.0f, curve[1023 * 64 + 0]);
    double t = -0.9;
    // Row 0 has t = -0.9, so the exponent is -1.4427 x ln(0.05), about 4.32. As -1.4427 is close
    // to 1 / ln(0.5), the curve passes near 0.05 at its middle; point 32 of 63 gives about 0.054.
    EXPECT_FLOAT_EQ(float(std::pow(32.0 / 63, -1.4427 * std::log(0.5 * t + 0.5))), curve[32]);
}

} // namespace
} // namespace engine::test
