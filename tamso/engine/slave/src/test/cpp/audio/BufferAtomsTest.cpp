// The buffer writer and reader atoms: the writer's buffers and their sizes,
// the reader's message 0 with its voices' buffers, and the processors of a
// writer and readers of one buffer run on a test engine's context: delays,
// the minimum delay, silence before enough was written, per-channel times,
// and the shapes that run no routine.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <barrier>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "dsp/FirInterpolator.h"
#include "engine/core/Arguments.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "support/TestEngine.h"
#include "tmo/audio/BufferAtomProcessors.h"
#include "tmo/audio/BufferReaderAtom.h"
#include "tmo/audio/BufferWriterAtom.h"
#include "tmo/common_atoms/InterpolationMode.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;

// Block length of the test engine and of every audio source in these tests. The expected numbers
// follow from it: the shortest delay a reader gives is FRAMES + 16 = 80 frames, and 40 blocks make
// 2,560 samples.
constexpr std::uint32_t FRAMES = 64;
constexpr engine::PortType MONO = 0, STEREO = 1, QUAD = 2, OCTA = 3;

// Creates a processor of type T for the atom through T's creator singleton and hands its ownership
// to the caller. The creation argument holds voice + 1 before the voice itself, so voice 0 gives
// {1, 0}. The process function is chosen at once, before any inport is connected, which lets the
// shape tests look at processFunc straight away.
template <class T>
std::unique_ptr<T> build(core::Atom* atom, engine::PortTypeList in, engine::PortTypeList out, std::int32_t voice = 0)
{
    engine::PortLayout layout;
    layout.inportTypes = std::move(in);
    layout.outportTypes = std::move(out);
    layout.oversampling = engine::getOversamplingOneX();
    layout.atom = atom;
    const engine::ProcessorCreationArgument argument{voice + 1, voice};
    std::unique_ptr<T> p(engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, &argument));
    p->updateProcessFunc();
    return p;
}

// Holds one writer and one reader atom of the engine model, the reader already pointing at the
// writer. Tests build processors for the two atoms by hand and call them on the engine's context.
// A buffer that exists keeps its shape, so a test that changes the channel count or oversampling
// clears writer->buffers to have new ones made.
class BufferAtomsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both calls take ids from this one counter, so the second object graph goes on from where
        // the first left it.
        uint32_t nextId = 1;
        writerHeld = test::makeWithRequiredTargets(
            test::engineModel().findClass(base::core::String("tamso_common_atoms.buffer_writer_atom")), nextId);
        readerHeld = test::makeWithRequiredTargets(
            test::engineModel().findClass(base::core::String("tamso_common_atoms.buffer_reader_atom")), nextId);
        writer = dynamic_cast<BufferWriterAtom*>(writerHeld.get());
        reader = dynamic_cast<BufferReaderAtom*>(readerHeld.get());
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        // At 48,000 Hz, 0.1 s of mono is 4,800 samples. With the 32 added and the sum rounded up
        // to a power of two, the ring holds 8,192, which leaves room for the longest delay used
        // here, 2,400 frames.
        writer->setBufferLength(0.1);
        writer->setChannelCount(core::ChannelCount::mono);
        reader->setBuffer(writer);
    }
    void TearDown() override
    {
        // takeNode hands the node over, so it must be deleted here; tests that made none get null
        // and skip this. It happens while the fixture's smart pointers still hold the reader.
        if (core::EngineObjectNode* node = static_cast<core::EngineObject*>(reader)->takeNode()) {
            delete node;
        }
    }
    // Runs one block without raising chunkCount. A test that runs a reader beside the writer
    // raises the count itself, once per block and before either of them.
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }

    // Declared first, so the engine is built before the atoms and destroyed after them.
    engine::test::TestEngine engine{48000, FRAMES};
    base::core::SmartPtr<modrix::core::ModelObject> writerHeld, readerHeld;
    // Plain views of the objects held above; they own nothing.
    BufferWriterAtom* writer = nullptr;
    BufferReaderAtom* reader = nullptr;
};

TEST_F(BufferAtomsTest, WriterBuffersAreSizedWhenMadeAndKeptAfter)
{
    // ensureBuffer leaves an existing buffer as it is, so the list is emptied first to have index
    // 0 made with the new length and channel count.
    writer->buffers.clear();
    writer->setBufferLength(1.0);
    writer->setChannelCount(core::ChannelCount::stereo);
    writer->ensureBuffer(0);
    ASSERT_EQ(writer->buffers.size(), 1u);
    EXPECT_EQ(writer->buffers[0]->size, 131072u); // 96000 + 32 rounded up
    EXPECT_EQ(writer->buffers[0]->channels, 2u);
    EXPECT_EQ(writer->buffers[0]->count, 131076u);
    // Oversampled: "octa" is the stereo signal, at four times the rate.
    writer->setOversample(true);
    writer->setChannelCount(core::ChannelCount::octa);
    // Asking for voice 2 extends the list to three entries. The new ring needs 48,000 * 4 * 2 =
    // 384,000 samples plus 32, and the next power of two is 524,288.
    writer->ensureBuffer(2);
    ASSERT_EQ(writer->buffers.size(), 3u);
    EXPECT_EQ(writer->buffers[0]->size, 131072u) << "made before: kept as it was";
    EXPECT_EQ(writer->buffers[2]->size, 524288u);
    EXPECT_EQ(writer->buffers[2]->channels, 2u);
    writer->setChannelCount(core::ChannelCount::stereo);
    EXPECT_EQ(writer->bufferChannels(), 1u) << "stereo ports carry a mono signal oversampled";
    writer->setOversample(false);
    writer->setChannelCount(core::ChannelCount::parent);
    EXPECT_EQ(writer->bufferChannels(), 2u);
    // A length that is not a number counts as zero and leaves just the 32 extra samples, already a
    // power of two. A huge length has to be capped before it becomes an integer, as converting a
    // double that is out of range is undefined in C++.
    EXPECT_EQ(SharedAudioBuffer::sizeFor(std::nan(""), 2, 48000.0), 32u);
    EXPECT_EQ(SharedAudioBuffer::sizeFor(1e300, 2, 48000.0), SharedAudioBuffer::MAX_SIZE);
}

TEST_F(BufferAtomsTest, EverySetterCallTellsTheReadersTheirVoicesBuffers)
{
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    // The node is made before inspect is set, so nothing sent while making it gets into the two
    // lists.
    ASSERT_NE(reader->createNode<core::EngineObjectNode>(), nullptr);
    std::vector<const SharedAudioBufferTable*> tables;
    std::vector<std::size_t> sizes;
    manager.inspect = [&](uint32_t id, const engine::Arguments& arguments) {
        EXPECT_EQ(id, 0u);
        // Inside a lambda a failed ASSERT leaves the lambda alone, not the test. The list sizes
        // checked at the end would then show the missing entry.
        ASSERT_EQ(arguments.count, 1u);
        EXPECT_EQ(arguments.getTag(0), engine::Arguments::object);
        // A null object casts to a null table, which is how clearing the buffer shows up below:
        // size 0 and a null third entry.
        const auto* table = dynamic_cast<const SharedAudioBufferTable*>(arguments.getObject(0));
        tables.push_back(table);
        sizes.push_back(table != nullptr ? table->buffers.size() : 0);
        if (table != nullptr && !table->buffers.empty()) {
            EXPECT_EQ(table->buffers[0].get(), writer->buffers[0].get());
        }
    };
    manager.records.clear();
    // With the list empty, the one buffer found at the end must come from the setBuffer calls: the
    // first makes it and the second finds it there.
    writer->buffers.clear();
    reader->setBuffer(writer);
    reader->setBuffer(writer); // unchanged: sent all the same
    reader->setBuffer(nullptr);
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 0}));
    EXPECT_EQ(tables[2], nullptr);
    EXPECT_EQ(writer->buffers.size(), 1u) << "the reader's voice's buffer was made for it";
}

// A writer and a reader of voice 0, mono, both run per block; the input is
// its frame number from 1 on.
struct MonoPair {
    // Builds the writer, then the reader, and connects their sources. build chose the routines
    // with nothing connected, so both choose again afterwards, and activation comes last. The
    // connected ports are members of this object, so it has to stay where it was built while the
    // processors run.
    MonoPair(BufferWriterAtom* writer, BufferReaderAtom* reader, engine::PortTypeList readerOut = {MONO})
        : write(build<BufferWriterAtomProcessor>(writer, {MONO}, {}))
        , read(build<BufferReaderAtomProcessor>(reader, {MONO}, std::move(readerOut)))
        , input(FRAMES)
        , time(FRAMES)
    {
        write->connectInport(0, &input.port);
        read->connectInport(0, &time.port);
        write->updateProcessFunc();
        read->updateProcessFunc();
        write->activate();
        read->activate();
    }
    // Blocks of input, the writer before the reader or after it; the
    // reader's output in order.
    std::vector<float> runBlocks(engine::Context* context, std::uint32_t blocks, bool writerFirst = true)
    {
        std::vector<float> out;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            // Raised once per block and before both processors, so writer and reader see the same
            // number whichever of them runs first.
            ++context->chunkCount;
            // The ramp goes on across calls because next is a member: after 60 blocks the
            // following call starts at 3,841. No input frame is 0, so a zero in the output means
            // silence and not signal.
            input.frames([&](std::uint32_t i) { return float(1 + next + i); });
            next += FRAMES;
            if (writerFirst) {
                write->processFunc.call(context);
            }
            read->processFunc.call(context);
            if (!writerFirst) {
                write->processFunc.call(context);
            }
            // The samples are copied out after each block, as the next call of the reader fills
            // its outport anew.
            const engine::AudioBuffer* y = test::audioOut(*read, 0);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                out.push_back(test::sampleAt(y, i));
            }
        }
        return out;
    }
    std::unique_ptr<BufferWriterAtomProcessor> write;
    std::unique_ptr<BufferReaderAtomProcessor> read;
    AudioSource input, time;
    std::uint32_t next = 0;
};

TEST_F(BufferAtomsTest, ReadersDeliverTheDelayAskedForAndNeverLessThanABlockAndSixteenFrames)
{
    struct Row {
        const char* what;
        InterpolationMode* mode;
        float seconds;
        std::uint32_t frames; // the delay heard
    };
    const Row rows[] = {
        {"nearest, 0 s: the minimum", InterpolationMode::nearest, 0.0f, FRAMES + 16},
        {"nearest, NaN: the minimum", InterpolationMode::nearest, std::numeric_limits<float>::quiet_NaN(), FRAMES + 16},
        {"nearest, 500 frames", InterpolationMode::nearest, 500.0f / 48000.0f, 500},
        {"linear, 500 frames", InterpolationMode::linear, 500.0f / 48000.0f, 500},
        {"fir, 500 frames", InterpolationMode::fir, 500.0f / 48000.0f, 500},
        {"fir, -1 s: the minimum", InterpolationMode::fir, -1.0f, FRAMES + 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reader->setInterpolationMode(row.mode);
        MonoPair pair(writer, reader);
        ASSERT_FALSE(pair.read->processFunc.isEmpty());
        // Delays are fixed point with 32 fraction bits, so 80 frames are stored as 80 << 32.
        EXPECT_EQ(pair.read->minimumDelay, std::int64_t(FRAMES + 16) << 32);
        pair.time.constant(row.seconds);
        const std::vector<float> y = pair.runBlocks(engine.context(), 40);
        // Output frame n holds input frame n - delay, whose value is n - delay + 1.
        for (std::size_t n = 1200; n < y.size(); ++n) {
            // For a delay of 500 frames, output 1,200 must be 1200 - 500 + 1 = 701. Nearest and
            // linear have to hit this exactly, while fir may be off by one percent, here about 7.
            // The check starts at 1,200 to be well past the silence at the beginning.
            const double expected = double(n) - row.frames + 1;
            ASSERT_NEAR(y[n], expected, row.mode == InterpolationMode::fir ? 0.01 * expected : 0.0) << n;
        }
        // A writer that runs after its reader gives the reader the same.
        writer->buffers.clear();
        // The list was cleared, so this pair gets a new ring without the first pair's ramp. Both
        // orders can agree to the bit because of the minimum delay: at 80 frames the newest sample
        // a fir read takes is 73 frames back, so even the last frame of a block, number 63, reads
        // 10 frames before the block's start.
        MonoPair reversed(writer, reader);
        reversed.time.constant(row.seconds);
        EXPECT_EQ(reversed.runBlocks(engine.context(), 40, false), y);
    }
}

// The interpolator's formula on the recorded signal: the 16 samples from
// 8 + W frames back, each weighted by the blended row of the phase.
TEST_F(BufferAtomsTest, AFirReadIsTheInterpolatorsFormulaOnTheRecordedSignal)
{
    reader->setInterpolationMode(InterpolationMode::fir);
    MonoPair pair(writer, reader);
    const float seconds = 333.37f / 48000.0f;
    pair.time.constant(seconds);
    const std::vector<float> y = pair.runBlocks(engine.context(), 30);
    // The processor's own conversion from seconds to fixed point is used, so the comparison is
    // about the filter and not about how the time was rounded.
    const std::int64_t d = BufferReaderAtomProcessor::delayOf(seconds, pair.read->delayScale, pair.read->minimumDelay);
    const auto whole = std::int64_t(d >> 32);
    // The low 32 bits are the fraction of the delay, about 0.37, and their complement is the way
    // forward from the older neighbour, about 0.63. Output n lies between input frames n - 334 and
    // n - 333, which are taps 7 and 8 of the sixteen.
    const auto phase = ~std::uint32_t(std::uint64_t(d));
    // The top 8 bits of the phase pick the row, here about 0.63 * 256 = 161, and the next 16 bits
    // are t. The row's second sixteen values are slopes per step of t, added to the first sixteen.
    const float* row = dsp::FirInterpolator::shared().row(int(phase >> 24));
    const double t = double((phase >> 8) & 0xFFFFu);
    // Makes sure the delay was really converted and did not fall back to the minimum of 80 frames,
    // where the rest of the test would say little.
    EXPECT_GT(whole, 300);
    // Steps of 7 share no factor with the block length of 64, so over these 920 samples every
    // position within a block gets checked.
    for (std::size_t n = 1000; n < y.size(); n += 7) {
        double expected = 0.0;
        for (std::int64_t i = 0; i < 16; ++i) {
            // Input frame m holds m + 1.
            const double x = double(std::int64_t(n) - 8 - whole + i + 1);
            expected += x * (double(row[i]) + t * double(row[16 + i]));
        }
        ASSERT_NEAR(y[n], expected, 1e-6 * std::abs(expected)) << n;
    }
}

TEST_F(BufferAtomsTest, AReaderIsSilentUntilItsDelayHasBeenWrittenSinceTheWritersActivation)
{
    MonoPair pair(writer, reader);
    pair.time.constant(0.05f); // 2400 frames
    // 60 blocks are 3,840 frames, more than the delay, so the reader is sounding before the writer
    // is stopped. Activating the writer again must make that recorded signal unheard.
    pair.runBlocks(engine.context(), 60);
    pair.write->deactivate();
    pair.write->activate();
    const std::vector<float> y = pair.runBlocks(engine.context(), 60);
    std::size_t firstSound = 0;
    while (firstSound < y.size() && y[firstSound] == 0.0f) {
        ++firstSound;
    }
    // A constant time decides per block: the first block whose start has
    // 2,400 frames behind it.
    EXPECT_GE(firstSound, 2400u);
    EXPECT_LE(firstSound, 2400u + FRAMES);
    // next now stands at 7,680, which is also the value of the last input frame, so the last
    // output should be near 5,280.
    EXPECT_NEAR(y.back(), double(pair.next) - 2400.0, 0.02 * double(pair.next));
}

TEST_F(BufferAtomsTest, AReaderWithoutItsBufferStopsAndResumesWhenGivenOneAgain)
{
    MonoPair pair(writer, reader);
    pair.time.constant(0.0f);
    ASSERT_FALSE(pair.read->processFunc.isEmpty());
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    ASSERT_NE(reader->createNode<core::EngineObjectNode>(), nullptr);
    // Stands in for the engine's delivery: whatever the reader atom sends goes straight into the
    // processor, on the same thread and before the setter returns.
    manager.inspect = [&](uint32_t id, const engine::Arguments& arguments) { pair.read->processMessage(id, &arguments); };
    reader->setBuffer(nullptr);
    EXPECT_TRUE(pair.read->processFunc.isEmpty());
    EXPECT_EQ(pair.read->buffer, nullptr);
    reader->setBuffer(writer);
    EXPECT_FALSE(pair.read->processFunc.isEmpty());
    EXPECT_EQ(pair.read->buffer.get(), writer->buffers[0].get());
    // The mode arrives by its forwarded message and is chosen again.
    reader->setInterpolationMode(InterpolationMode::linear);
    EXPECT_EQ(pair.read->interpolationMode, 1u);
    // A mode outside the three runs nothing in the scalar routines.
    engine::ArgumentsToNode bad;
    // The message is put together by hand, because the atom's setter takes a mode object and not a
    // bare number.
    bad.addInt(7);
    pair.read->processMessage(BufferReaderAtomProcessor::INTERPOLATION_MODE_MESSAGE, &bad);
    EXPECT_TRUE(pair.read->processFunc.isEmpty());
}

TEST_F(BufferAtomsTest, AStereoReaderDelaysEachChannelByItsOwnTime)
{
    writer->buffers.clear();
    writer->setChannelCount(core::ChannelCount::stereo);
    // With this off, the two channels of the time port are read as two separate times.
    reader->setTimeIsScalar(false);
    auto write = build<BufferWriterAtomProcessor>(writer, {STEREO}, {});
    auto read = build<BufferReaderAtomProcessor>(reader, {STEREO}, {STEREO});
    AudioSource input(FRAMES, 2), time(FRAMES, 2);
    time.frames([](std::uint32_t, std::uint32_t c) { return c == 0 ? 300.0f / 48000.0f : 700.0f / 48000.0f; });
    write->connectInport(0, &input.port);
    read->connectInport(0, &time.port);
    write->updateProcessFunc();
    read->updateProcessFunc();
    ASSERT_FALSE(read->processFunc.isEmpty());
    std::vector<float> left, right;
    for (std::uint32_t b = 0; b < 40; ++b) {
        ++engine.context()->chunkCount;
        // The right channel is the left one negated, so a mix-up of the interleaved channels would
        // show as a wrong sign. Frame n holds n here, not n + 1 as in the mono pair.
        input.frames([&](std::uint32_t i, std::uint32_t c) { return c == 0 ? float(b * FRAMES + i) : -float(b * FRAMES + i); });
        run(*write);
        run(*read);
        const engine::AudioBuffer* y = test::audioOut(*read, 0);
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            left.push_back(y->samples()[2 * i]);
            right.push_back(y->samples()[2 * i + 1]);
        }
    }
    // Read per channel, the window is not moved: each delay is 8 frames short.
    for (std::size_t n = 1200; n < left.size(); ++n) {
        // The times are 300 and 700 frames, heard as 292 and 692: at output frame 1,200 the left
        // channel is expected at 908 and the right at -508.
        ASSERT_NEAR(left[n], double(n) - 292.0, 0.01 * n) << n;
        ASSERT_NEAR(right[n], -(double(n) - 692.0), 0.01 * n) << n;
    }
}

TEST_F(BufferAtomsTest, PortsOfAnotherShapeThanTheBufferRunNoRoutine)
{
    // The buffer is mono.
    EXPECT_TRUE(build<BufferWriterAtomProcessor>(writer, {STEREO}, {})->processFunc.isEmpty());
    EXPECT_TRUE(build<BufferWriterAtomProcessor>(writer, {}, {})->processFunc.isEmpty());
    EXPECT_TRUE(build<BufferReaderAtomProcessor>(reader, {MONO}, {STEREO})->processFunc.isEmpty());
    EXPECT_TRUE(build<BufferReaderAtomProcessor>(reader, {MONO}, {QUAD})->processFunc.isEmpty());
    EXPECT_FALSE(build<BufferReaderAtomProcessor>(reader, {MONO}, {MONO})->processFunc.isEmpty());
    // Oversampled, the mono signal needs the four-channel ports.
    writer->buffers.clear();
    // At four times the rate a mono signal takes four samples per frame, which fills a QUAD port.
    // OCTA would be the shape of a stereo signal.
    writer->setOversample(true);
    reader->setOversample(true);
    EXPECT_TRUE(build<BufferWriterAtomProcessor>(writer, {MONO}, {})->processFunc.isEmpty());
    EXPECT_FALSE(build<BufferWriterAtomProcessor>(writer, {QUAD}, {})->processFunc.isEmpty());
    EXPECT_FALSE(build<BufferReaderAtomProcessor>(reader, {MONO}, {QUAD})->processFunc.isEmpty());
    EXPECT_TRUE(build<BufferReaderAtomProcessor>(reader, {MONO}, {OCTA})->processFunc.isEmpty());
    // A writer fed by an input of another shape records silence.
    writer->setOversample(false);
    writer->buffers.clear();
    auto write = build<BufferWriterAtomProcessor>(writer, {MONO}, {});
    AudioSource stereo(FRAMES, 2);
    // The input is not zero, so the zeros found below show that none of it was copied.
    stereo.constant(1.0f);
    write->connectInport(0, &stereo.port);
    run(*write);
    // The bound takes in the 8 samples after the ring as well, where its beginning is repeated.
    for (std::uint32_t k = 0; k < writer->buffers[0]->size + 8; ++k) {
        ASSERT_EQ(writer->buffers[0]->samples[k], 0.0f) << k;
    }
    // The block still counts as written. This also tells a routine that recorded silence from one
    // that did not run at all.
    EXPECT_EQ(writer->buffers[0]->load().written, FRAMES);
}

TEST_F(BufferAtomsTest, TheRingsMirrorFollowsItsFirstEightSamples)
{
    auto write = build<BufferWriterAtomProcessor>(writer, {MONO}, {});
    AudioSource input(FRAMES);
    write->connectInport(0, &input.port);
    // The ring was made while the writer's processor was built. This reference depends on the
    // writer's list, which therefore must not be cleared during the test.
    const SharedAudioBuffer& b = *writer->buffers[0];
    std::uint32_t n = 0;
    for (int block = 0; block < 300; ++block) {
        input.frames([&](std::uint32_t i) { return float(n + i); });
        n += FRAMES;
        run(*write);
        for (std::uint32_t k = 0; k < 8; ++k) {
            // With the first eight samples repeated behind the end, eight samples in a row can be
            // read from any index below size without wrapping. The copy is checked after every
            // block, as the start of the ring is written again on each lap.
            ASSERT_EQ(b.samples[b.size + k], b.samples[k]) << block;
        }
    }
    // 300 blocks are 19,200 frames, more than two laps of the 8,192 samples. The written count
    // stops at the size, while the position is the remainder, 19,200 - 16,384 = 2,816. The mask
    // works because the size is a power of two.
    EXPECT_EQ(b.load().written, b.size);
    EXPECT_EQ(b.load().writePosition, (300u * FRAMES) & (b.size - 1));
}

// One writer and three readers of its buffer, run per chunk by `workers`
// threads that take them in turns (0: all on the test's own thread, writer
// first); the readers' outputs, one after the other.
std::vector<float> renderShared(BufferWriterAtom* writer, BufferReaderAtom* reader, engine::Context* context,
                                unsigned workers)
{
    // Every call starts on a new ring, so nothing of an earlier render can get into the outputs
    // that are compared.
    writer->buffers.clear();
    auto write = build<BufferWriterAtomProcessor>(writer, {MONO}, {});
    AudioSource input(FRAMES);
    write->connectInport(0, &input.port);
    write->updateProcessFunc();
    // In frames: 0, raised to the minimum of 80, then 480, then about 1,444.8, which falls between
    // two samples.
    const float delays[3] = {0.0f, 0.01f, 0.0301f};
    const InterpolationMode* modes[3] = {InterpolationMode::nearest, InterpolationMode::fir, InterpolationMode::fir};
    std::vector<std::unique_ptr<BufferReaderAtomProcessor>> reads;
    std::vector<std::unique_ptr<AudioSource>> times;
    for (int k = 0; k < 3; ++k) {
        // One reader atom serves all three processors, so its mode is set just before each build.
        // The cast is there because the setter takes a pointer to non-const.
        reader->setInterpolationMode(const_cast<InterpolationMode*>(modes[k]));
        reads.push_back(build<BufferReaderAtomProcessor>(reader, {MONO}, {MONO}));
        // Each source has its own allocation, so the port address given to a reader stays valid
        // when the vector grows.
        times.push_back(std::make_unique<AudioSource>(FRAMES));
        times.back()->constant(delays[k]);
        reads.back()->connectInport(0, &times.back()->port);
        reads.back()->updateProcessFunc();
    }
    std::vector<engine::Processor*> all{write.get(), reads[0].get(), reads[1].get(), reads[2].get()};
    constexpr std::uint32_t CHUNKS = 200;
    std::vector<float> out;
    // Appends 64 samples of each reader, 192 per chunk. With workers it may run only while they
    // wait at the barrier, since it reads what they write.
    auto collect = [&] {
        for (const auto& r : reads) {
            const engine::AudioBuffer* y = test::audioOut(*r, 0);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                out.push_back(test::sampleAt(y, i));
            }
        }
    };
    // Raises the chunk count and fills the input. Both are read by the processors, so this must be
    // finished before the workers are let go.
    auto feed = [&](std::uint32_t chunk) {
        ++context->chunkCount;
        input.frames([&](std::uint32_t i) { return std::sin(0.01f * float(chunk * FRAMES + i)); });
    };
    if (workers == 0) {
        for (std::uint32_t chunk = 0; chunk < CHUNKS; ++chunk) {
            feed(chunk);
            for (engine::Processor* p : all) {
                p->processFunc.call(context);
            }
            collect();
        }
        return out;
    }
    // The extra place is for the test's own thread, which takes part in both waits of every chunk.
    std::barrier sync(std::ptrdiff_t(workers) + 1);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and needs the threads to be joined before this function returns.
        threads.emplace_back([&, t] {
            for (std::uint32_t chunk = 0; chunk < CHUNKS; ++chunk) {
                sync.arrive_and_wait();
                // Each chunk another thread, and another order: readers may
                // run before the writer, beside it or after it.
                for (std::size_t k = 0; k < all.size(); ++k) {
                    const std::size_t index = (k + chunk) % all.size();
                    // For a given chunk the sum has one remainder, so exactly one thread takes
                    // each processor. With 2 workers in chunk 1 the order is 1, 2, 3, 0: thread 0
                    // runs readers 1 and 3, thread 1 runs reader 2 and then the writer.
                    if ((index + chunk) % workers == t) {
                        all[index]->processFunc.call(context);
                    }
                }
                sync.arrive_and_wait();
            }
        });
    }
    for (std::uint32_t chunk = 0; chunk < CHUNKS; ++chunk) {
        feed(chunk);
        // The first wait releases the workers into the chunk, the second returns when all of them
        // are done. Between the two this thread touches neither the processors nor the input.
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        collect();
    }
    for (std::thread& t : threads) {
        // A std::thread destroyed while still joinable ends the program, and the threads use this
        // function's locals.
        t.join();
    }
    return out;
}

TEST_F(BufferAtomsTest, AWriterAndItsReadersOnOtherThreadsGiveWhatOneThreadGives)
{
    const std::vector<float> reference = renderShared(writer, reader, engine.context(), 0);
    // One worker still rotates the order, so readers run before the writer on a single thread.
    // With eight workers and four processors some threads have nothing to do in a chunk. The
    // floats are compared for equality, with no tolerance.
    for (unsigned workers : {1u, 2u, 8u}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(renderShared(writer, reader, engine.context(), workers), reference);
    }
}

} // namespace
} // namespace tmo::common_atoms
