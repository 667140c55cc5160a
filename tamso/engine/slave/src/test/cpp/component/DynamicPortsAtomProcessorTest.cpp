// The atom processors' helpers: a dynamic-ports processor that keeps its
// atom and sizes its ports from the layout, and the choice of a routine per
// channel count, which leaves counts that the peer's data may carry silent.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/component/DynamicPortsAtomProcessor.h"

namespace tmo::core {
namespace {

class CountingProcessor final : public DynamicPortsAtomProcessor {
public:
    CountingProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
        : DynamicPortsAtomProcessor(layout)
    {
        configurePorts(layout, argument);
    }

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return ChannelRoutines<CountingProcessor>{&CountingProcessor::run<1>, &CountingProcessor::run<2>,
                                                  &CountingProcessor::run<4>, &CountingProcessor::run<8>}
            .choose(this, channels);
    }
    template <int C>
    void run(const engine::Context*)
    {
        ran = C;
    }
    void onReady() override { ++readyCalls; }
    void onNotReady() override { ++notReadyCalls; }

    uint32_t channels = 0;
    int ran = 0;
    int readyCalls = 0;
    int notReadyCalls = 0;
};

engine::PortLayout layout(engine::PortTypeList in, engine::PortTypeList out, uint32_t oversampling = 0)
{
    engine::PortLayout l;
    l.inportTypes = in;
    l.outportTypes = out;
    l.oversampling = engine::getOversampling(oversampling);
    l.atom = reinterpret_cast<Atom*>(0x40);
    return l;
}

TEST(DynamicPortsAtomProcessorTest, KeepsItsAtomAndSizesItsPortsByTheRate)
{
    engine::test::TestEngine engine(48000, 64);
    const engine::PortLayout plain = layout({}, {1});
    CountingProcessor p(&plain, nullptr);
    EXPECT_EQ(p.getAtom(), reinterpret_cast<Atom*>(0x40));
    EXPECT_EQ(static_cast<engine::AudioOutport*>(p.getOutport(0))->getBuffer()->frameCapacity(), 64u);
    const engine::PortLayout fourTimes = layout({}, {1}, 2); // OS4X
    CountingProcessor q(&fourTimes, nullptr);
    EXPECT_EQ(static_cast<engine::AudioOutport*>(q.getOutport(0))->getBuffer()->frameCapacity(), 256u);
    // No inports: ready at once.
    EXPECT_TRUE(p.isReady());
    EXPECT_EQ(p.readyCalls, 1);
}

TEST(DynamicPortsAtomProcessorTest, ReadinessHooksRunOnlyOnAChange)
{
    engine::test::TestEngine engine(48000, 64);
    const engine::PortLayout l = layout({0}, {0});
    CountingProcessor p(&l, nullptr);
    // Constructed not ready: no hook, it was not ready before either.
    EXPECT_FALSE(p.isReady());
    EXPECT_EQ(p.readyCalls + p.notReadyCalls, 0);
    engine::AudioOutport source(64, 1);
    p.connectInport(0, &source);
    EXPECT_TRUE(p.isReady());
    EXPECT_EQ(p.readyCalls, 1);
    p.connectInport(0, &source);
    EXPECT_EQ(p.readyCalls, 1);
}

TEST(DynamicPortsAtomProcessorTest, ChannelCountsOutsideOneTwoFourEightChooseNothing)
{
    engine::test::TestEngine engine(48000, 64);
    const engine::PortLayout l = layout({}, {});
    CountingProcessor p(&l, nullptr);
    engine::Context context;
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        p.channels = channels;
        p.updateProcessFunc();
        p.processFunc.call(&context);
        EXPECT_EQ(p.ran, int(channels));
    }
    // "surround_5_1" ports and event ports count 0 channels; 3 and 6 come
    // from nowhere but data.
    for (uint32_t channels : {0u, 3u, 6u, 16u}) {
        p.channels = channels;
        p.updateProcessFunc();
        EXPECT_TRUE(p.processFunc.isEmpty()) << channels;
    }
}

} // namespace
} // namespace tmo::core
