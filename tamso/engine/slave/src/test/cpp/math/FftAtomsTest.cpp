// The FFT and IFFT atoms: what their setters tell the nodes, the frames and
// spectrum buffers of the FFT processor, the overlap-add of the IFFT
// processor, and the pair's exact round trip delayed by one frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "engine/event/EventBuffer.h"
#include "support/TestEngine.h"
#include "tmo/core/WindowFunction.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/math/FftAtom.h"
#include "tmo/math/FftAtomProcessors.h"
#include "tmo/math/IfftAtom.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::makeProcessor;

// Port type 0 serves as the audio port on both sides: inport of the FFT processor, outport of the
// IFFT processor. The spectrum port between them is 0x8008.
constexpr engine::PortType MONO = 0;

// Setter tests need an atom with a node, whose messages manager records. Processor tests take
// atoms without one, since makeProcessor reads the atom directly.
class FftAtomsTest : public ::testing::Test {
protected:
    // Finds the class by its name in the engine model and keeps the atom in held, so the returned
    // raw pointer is good until the fixture goes.
    template <class T>
    T* make(const char* name, bool withNode = true)
    {
        std::uint32_t nextId = 1;
        auto* c = test::engineModel().findClass(base::core::String(name));
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        auto* atom = dynamic_cast<T*>(held.back().get());
        if (withNode) {
            EXPECT_NE(atom->template createNode<core::EngineObjectNode>(), nullptr);
        }
        // Cleared last, so that a test counts only what its own setter calls send, not what
        // building the atom and its node recorded.
        manager.records.clear();
        return atom;
    }
    // The order has to be set before makeProcessor runs: no message carries it, so a processor
    // already built would not learn of a change.
    FftAtom* fftAtom(std::int32_t order, double overlap, core::WindowFunction* window, bool root)
    {
        auto* atom = make<FftAtom>("tamso_common_atoms.fft_atom", false);
        configure(atom, order, window, root);
        atom->setOverlap(overlap);
        return atom;
    }
    IfftAtom* ifftAtom(std::int32_t order, core::WindowFunction* window, bool root)
    {
        auto* atom = make<IfftAtom>("tamso_common_atoms.ifft_atom", false);
        configure(atom, order, window, root);
        return atom;
    }
    static void configure(AbstractFftAtom* atom, std::int32_t order, core::WindowFunction* window, bool root)
    {
        atom->setEffectiveFftOrder(order);
        atom->setWindowFunction(window);
        atom->setWindowSqrt(root);
    }
    // takeNode hands the node over to the caller, so it is deleted here. This runs before the
    // fixture's members are destroyed, while manager is still there.
    void TearDown() override
    {
        for (auto& h : held) {
            delete static_cast<core::EngineObject*>(h.get())->takeNode();
        }
    }

    engine::test::TestEngine engine{48000, 128};
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    // Declared last and so destroyed first: the atoms go while active and manager still exist.
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
};

// {frame, spectrum} of every event of the processor's outport.
std::vector<std::pair<std::int32_t, const float*>> eventsOf(FftAtomProcessor& p)
{
    // The returned pointers are the processor's own spectrum buffers, not copies, so read them
    // before the next block is run.
    std::vector<std::pair<std::int32_t, const float*>> out;
    const engine::EventBufferBase* b = p.outport.getBuffer();
    for (std::uint32_t i = 0; i < b->count; ++i) {
        // An event is a 4-byte stamp followed directly by an 8-byte pointer. At offset 4 the
        // pointer need not be aligned, hence memcpy instead of a cast.
        std::int32_t stamp;
        const float* spectrum;
        std::memcpy(&stamp, b->at(i), 4);
        std::memcpy(&spectrum, b->at(i) + 4, 8);
        // The stamp counts 1/256 of a frame: 8192 >> 8 is frame 32.
        out.emplace_back(stamp >> 8, spectrum);
    }
    return out;
}

TEST_F(FftAtomsTest, SettersSendTheWindowWithItsRootTogetherAndTheOverlapTheModelKeeps)
{
    auto* atom = make<FftAtom>("tamso_common_atoms.fft_atom");
    // The default order lies outside 5 to 16, so an atom left as created builds no transform.
    EXPECT_EQ(atom->getEffectiveFftOrder(), -1);
    EXPECT_EQ(atom->getWindowFunction()->getNumber(), 0);
    EXPECT_FALSE(atom->getWindowSqrt());
    EXPECT_EQ(atom->getOverlap(), 0.0);
    EXPECT_EQ(static_cast<FftAtomNode*>(atom->getNode())->getOutputPortType(0), 0x8008u);

    atom->setWindowFunction(core::WindowFunction::Hanning);
    // Setting the window posts as well; cleared so that the single message below is the one from
    // setWindowSqrt. It repeats the window's number, 4, beside the root flag.
    manager.records.clear();
    atom->setWindowSqrt(true);
    ASSERT_EQ(manager.messages().size(), 1u);
    EXPECT_EQ(manager.messages()[0].kindOrMessageId, 0u);
    ASSERT_EQ(manager.messages()[0].arguments.size(), 2u);
    EXPECT_EQ(manager.messages()[0].arguments[0].integer, 4);
    EXPECT_EQ(manager.messages()[0].arguments[1].integer, 1);

    // Every call posts; a NaN is not kept, and the node hears what is kept.
    for (double overlap : {0.5, 0.5, double(NAN)}) {
        manager.records.clear();
        atom->setOverlap(overlap);
        ASSERT_EQ(manager.messages().size(), 1u) << overlap;
        EXPECT_EQ(manager.messages()[0].kindOrMessageId, 1u);
        EXPECT_EQ(manager.messages()[0].arguments[0].number, 0.5);
    }
    EXPECT_EQ(atom->getOverlap(), 0.5);

    manager.records.clear();
    atom->setEffectiveFftOrder(10);
    EXPECT_TRUE(manager.messages().empty()) << "read when the processors are built";
    auto* inverse = make<IfftAtom>("tamso_common_atoms.ifft_atom");
    // Must equal the FFT node's output type above, or the two atoms could not be wired together.
    // Inport 3 is asked here and gives the same type.
    EXPECT_EQ(static_cast<IfftAtomNode*>(inverse->getNode())->getInputPortType(3), 0x8008u);
}

TEST_F(FftAtomsTest, FramesStartAHopApartAndNoTwoEventsOfABlockShareABuffer)
{
    struct Row {
        std::int32_t order;
        double builtOverlap, overlap; // the second through message 1
        std::uint32_t block;
        // A frame's event falls on the sample after its last one. With N = 512 and hop 256 events
        // come at 512, 768 and 1024, which in blocks of 128 are blocks 4, 6 and 8.
        std::vector<std::size_t> eventsPerBlock; // blocks 1, 2, ... (block 0 fills the first frame)
    };
    const Row rows[] = {
        {9, 0.5, 0.5, 128, {0, 0, 0, 1, 0, 1, 0, 1}},    // a frame every 256 samples
        {9, 0.75, 0.75, 512, {4, 4, 4}},              // hop 128
        {5, 0.0, 0.0, 128, {4, 4, 4}},                // N below the block
        {5, 0.0, 0.9, 128, {32, 32, 32}},          // the overlap raised after the build
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "order " << row.order << " overlap " << row.overlap << " block "
                                        << row.block);
        // The fixture's engine has a fixed block of 128, so a row brings an engine of its own
        // block size.
        engine::test::TestEngine blocks(48000, row.block);
        auto p = makeProcessor<FftAtomProcessor>(
            {MONO}, {0x8008}, fftAtom(row.order, row.builtOverlap, core::WindowFunction::Hanning, false));
        ASSERT_TRUE(p->hasTransform());
        engine::ArgumentsToNode message;
        message.addDouble(row.overlap);
        // Sent after the build, so the last row asks for 32 frames a block from a processor built
        // for 4, and they still need separate buffers.
        p->processMessage(FftAtomProcessor::OVERLAP_MESSAGE, &message);
        AudioSource in(row.block);
        in.constant(0.25f);
        p->connectInport(0, &in.port);
        const std::int32_t n = 1 << row.order;
        // Taken from the processor because the overlap is cut to whole samples: 0.9 x 32 = 28.8
        // becomes 28, leaving a hop of 4 and 128 / 4 = 32 events a block.
        const std::int32_t hop = n - p->getOverlapSamples();
        std::int64_t previous = -1;
        for (std::size_t b = 0; b <= row.eventsPerBlock.size(); ++b) {
            p->processFunc.call(blocks.context());
            const auto events = eventsOf(*p);
            if (b == 0) {
                continue;
            }
            EXPECT_EQ(events.size(), row.eventsPerBlock[b - 1]) << "block " << b;
            std::set<const float*> buffers;
            for (const auto& [frame, spectrum] : events) {
                buffers.insert(spectrum);
                // Position counted from the start of the run, so the distance is also checked
                // across block borders and across blocks without an event.
                const std::int64_t at = std::int64_t(b) * row.block + frame;
                if (previous >= 0) {
                    EXPECT_EQ(at - previous, hop);
                }
                previous = at;
                // A constant frame: DC is the constant (scaled by 1/N and the window's mean of 1/2).
                EXPECT_NEAR(spectrum[0], 0.125f, 1e-6f);
            }
            // A reader sees the events only after the whole block is processed. If two shared a
            // buffer, both would show the later spectrum.
            EXPECT_EQ(buffers.size(), events.size()) << "block " << b;
        }
    }
}

TEST_F(FftAtomsTest, SilenceGivesZeroSpectraAndOrdersOutsideTheTablesBuildNoTransform)
{
    auto p =
        makeProcessor<FftAtomProcessor>({MONO}, {0x8008}, fftAtom(5, 0.0, core::WindowFunction::Rectangular, false));
    AudioSource in(128);
    p->connectInport(0, &in.port);
    p->processFunc.call(engine.context());
    const auto events = eventsOf(*p);
    // N = 32 without overlap: events at 32, 64 and 96. The frame that ends with sample 127 is
    // reported in the next block.
    ASSERT_EQ(events.size(), 3u);
    for (std::int32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(events[2].second[i], 0.0f);
    }
    // 4 and 17 are the nearest orders outside the range, -1 is the atom's default.
    for (std::int32_t order : {-1, 4, 17, 25}) {
        SCOPED_TRACE(order);
        // The complaint comes while the processors are built, so the capture has to start before
        // both and end after them.
        testing::internal::CaptureStderr();
        auto forward = makeProcessor<FftAtomProcessor>(
            {MONO}, {0x8008}, fftAtom(order, 0.5, core::WindowFunction::Hanning, false));
        auto inverse =
            makeProcessor<IfftAtomProcessor>({0x8008}, {MONO}, ifftAtom(order, core::WindowFunction::Hanning, false));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("outside 5 to 16"), std::string::npos) << said;
        EXPECT_FALSE(forward->hasTransform());
        EXPECT_FALSE(inverse->hasTransform());
        forward->connectInport(0, &in.port);
        inverse->connectInport(0, &forward->outport);
        // Without a transform both processors must still run: no events from the first, compressed
        // silence from the second.
        for (int b = 0; b < 4; ++b) {
            forward->processFunc.call(engine.context());
            inverse->processFunc.call(engine.context());
            EXPECT_EQ(forward->outport.getBuffer()->count, 0u);
            EXPECT_TRUE(test::audioOut(*inverse, 0)->isCompressed());
            EXPECT_EQ(test::sampleAt(test::audioOut(*inverse, 0), 0), 0.0f);
        }
    }
}

// Processors are built again for every voice and every rebuild: an atom's
// order outside the tables is said once per value, again only after the
// order changed.
TEST_F(FftAtomsTest, AnOrderOutsideTheTablesIsSaidOncePerValueOfTheAtom)
{
    FftAtom* forward = fftAtom(-1, 0.5, core::WindowFunction::Hanning, false);
    IfftAtom* inverse = ifftAtom(-1, core::WindowFunction::Hanning, false);
    const struct {
        std::int32_t order;
        // Two lines are one from the FFT and one from the IFFT atom. The processors die at once,
        // so the atoms remember: a repeated -1 says nothing, but after 40 and 8 it is news again.
        std::size_t lines; // said when the processors are built three times
    } rows[] = {{-1, 2}, {-1, 0}, {40, 2}, {8, 0}, {-1, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.order);
        forward->setEffectiveFftOrder(row.order);
        inverse->setEffectiveFftOrder(row.order);
        testing::internal::CaptureStderr();
        for (int build = 0; build < 3; ++build) {
            makeProcessor<FftAtomProcessor>({MONO}, {0x8008}, forward);
            makeProcessor<IfftAtomProcessor>({0x8008}, {MONO}, inverse);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::size_t(std::count(said.begin(), said.end(), '\n')), row.lines) << said;
    }
}

// FFT -> IFFT gives the input back N samples late once the first frames have
// overlapped (the square-rooted Hanning windows multiply to a Hanning window,
// which sums to one at half overlap).
TEST_F(FftAtomsTest, ThePairGivesTheInputBackOneFrameLate)
{
    struct Row {
        std::int32_t order;
        double overlap;
        core::WindowFunction* window;
        bool root;
        // First output sample compared. With N = 1024 and hop 512, input has both its frames from
        // sample 512 on and comes out 1024 later: 1536. With N = 512 and hop 128, four frames
        // overlap from sample 384, so 896 would do and 1024 lies beyond it.
        std::size_t exactFrom;
    };
    const Row rows[] = {{10, 0.5, core::WindowFunction::Hanning, true, 1536},
        {5, 0.0, core::WindowFunction::Rectangular, false, 32}, {9, 0.75, core::WindowFunction::Hanning, false, 1024}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.order);
        auto forward = makeProcessor<FftAtomProcessor>({MONO}, {0x8008}, fftAtom(row.order, row.overlap, row.window,
                                                                                   row.root));
        auto inverse = makeProcessor<IfftAtomProcessor>({0x8008}, {MONO}, ifftAtom(row.order, row.window, row.root));
        // The inverse reads the outport inside forward, which is declared first and therefore
        // outlives it.
        inverse->connectInport(0, &forward->outport);
        const std::size_t n = std::size_t(1) << row.order;
        // Both processors apply the window, so its square adds up: a mean of 3/8 times four
        // overlapping frames is 1.5, which is divided out here.
        const double scale =
            row.window == core::WindowFunction::Hanning && !row.root ? 1.0 / (0.375 * 4.0) : 1.0; // Hanning² at 75 %
        // A function of the absolute sample index, so the delayed input can be computed again
        // instead of being stored.
        auto signal = [](std::size_t i) {
            return 0.5 * std::sin(0.031 * double(i)) + 0.25 * std::sin(0.17 * double(i) + 1.0);
        };
        AudioSource in(128);
        forward->connectInport(0, &in.port);
        double worst = 0.0;
        const std::size_t total = 128 * 64;
        for (std::size_t start = 0; start < total; start += 128) {
            in.frames([&](std::uint32_t i) { return signal(start + i); });
            forward->processFunc.call(engine.context());
            // Runs after forward in the same block, because it reads the events and spectrum
            // buffers forward has just written.
            inverse->processFunc.call(engine.context());
            const engine::AudioBuffer* out = test::audioOut(*inverse, 0);
            for (std::uint32_t i = 0; i < 128; ++i) {
                const std::size_t at = start + i;
                // exactFrom is at least N in all three rows, which also keeps the unsigned at - n
                // from wrapping below zero.
                if (at >= row.exactFrom) {
                    worst = std::max(worst, std::fabs(double(test::sampleAt(out, i)) * scale - signal(at - n)));
                }
            }
        }
        EXPECT_LT(worst, 1e-5);
    }
}

} // namespace
} // namespace tmo::common_atoms
