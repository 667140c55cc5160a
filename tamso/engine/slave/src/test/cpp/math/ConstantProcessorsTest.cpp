// The constant atoms' processors as a node runs them: each block calls the
// published record, so a suspended processor is skipped and its output
// stands as it was left.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/math/ConstantProcessors.h"

namespace tmo::common_atoms {
namespace {

constexpr int32_t CARRIED = engine::kCarriedOver;
using Events = std::vector<std::pair<int32_t, int32_t>>; // (time, value)

template <class T>
struct Deleter {
    void operator()(T* p) const { delete p; }
};
template <class T>
using Made = std::unique_ptr<T, Deleter<T>>;

template <class T>
Made<T> make(engine::PortTypeList in, engine::PortTypeList out)
{
    engine::PortLayout layout;
    layout.inportTypes = in;
    layout.outportTypes = out;
    layout.oversampling = engine::getOversamplingOneX();
    Made<T> processor(engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, nullptr));
    processor->updateProcessFunc();
    return processor;
}

void send(engine::Processor& processor, uint32_t id, double value)
{
    engine::ArgumentsToNode arguments;
    arguments.addDouble(value);
    processor.processMessage(id, &arguments);
}

void sendInt(engine::Processor& processor, uint32_t id, int32_t value)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(value);
    processor.processMessage(id, &arguments);
}

template <class E>
Events events(const engine::EventBufferBase& buffer)
{
    Events out;
    for (uint32_t i = 0; i < buffer.count; ++i) {
        out.emplace_back(buffer.timeAt(i), int32_t(buffer.event<E>(i).value));
    }
    return out;
}

class ConstantProcessorsTest : public ::testing::Test {
protected:
    void run(engine::Processor& processor) { processor.processFunc.call(engine.context()); }

    engine::test::TestEngine engine{48000, 64};
};

TEST_F(ConstantProcessorsTest, AConstantValueStandsCompressedWhileItsProcessorRests)
{
    auto p = make<ConstantValueProcessor>({}, {1}); // stereo
    send(*p, 0, 0.125);
    const engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(p->getOutport(0))->getBuffer();
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        run(*p);
        EXPECT_TRUE(out->isCompressed());
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(out->samples()[i], 0.125f) << i;
        }
        // Written once, then skipped.
        EXPECT_TRUE(p->suspended);
        EXPECT_TRUE(p->processFunc.isEmpty());
    }
    send(*p, 0, -3.5);
    EXPECT_FALSE(p->processFunc.isEmpty());
    run(*p);
    EXPECT_EQ(out->samples()[7], -3.5f);
    // Another message id is ignored.
    send(*p, 1, 9.0);
    EXPECT_TRUE(p->processFunc.isEmpty());
}

TEST_F(ConstantProcessorsTest, AddAndMultiplyFollowTheirInputAndTakeNewConstants)
{
    engine::AudioOutport source(64, 2);
    engine::AudioBuffer* in = source.getBuffer();
    in->layout = 2;
    for (uint32_t i = 0; i < 128; ++i) {
        in->samples()[i] = float(i) - 40.0f;
    }
    auto add = make<ConstantAddProcessor>({1}, {1});
    auto multiply = make<ConstantMultiplyProcessor>({1}, {1});
    for (engine::Processor* p : {static_cast<engine::Processor*>(add.get()), static_cast<engine::Processor*>(multiply.get())}) {
        p->connectInport(0, &source);
        send(*p, 0, 0.5);
    }
    run(*add);
    run(*multiply);
    const engine::AudioBuffer* sum = static_cast<engine::AudioOutport*>(add->getOutport(0))->getBuffer();
    const engine::AudioBuffer* product = static_cast<engine::AudioOutport*>(multiply->getOutport(0))->getBuffer();
    for (uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(sum->samples()[i], in->samples()[i] + 0.5f) << i;
        ASSERT_EQ(product->samples()[i], in->samples()[i] * 0.5f) << i;
    }
    // They run every block, with the constant of the last message.
    send(*multiply, 0, 0.25);
    run(*multiply);
    EXPECT_FALSE(multiply->suspended);
    EXPECT_EQ(product->samples()[127], in->samples()[127] * 0.25f);
    // An unconnected input is silence: the constant alone, compressed.
    auto alone = make<ConstantAddProcessor>({0}, {0});
    send(*alone, 0, 2.0);
    run(*alone);
    const engine::AudioBuffer* constant = static_cast<engine::AudioOutport*>(alone->getOutport(0))->getBuffer();
    EXPECT_TRUE(constant->isCompressed());
    EXPECT_EQ(constant->samples()[0], 2.0f);
}

TEST_F(ConstantProcessorsTest, PortsOfAnotherShapeGiveTheEmptyRecord)
{
    // Port types from the peer's data: an outport of no channels (a
    // "surround_5_1" port is type 30, an event port 9), an inport of another
    // channel count than the outport.
    EXPECT_TRUE(make<ConstantValueProcessor>({}, {30})->processFunc.isEmpty());
    EXPECT_TRUE(make<ConstantValueProcessor>({}, {9})->processFunc.isEmpty());
    EXPECT_EQ(make<ConstantValueProcessor>({}, {30})->getOutport(0), nullptr);
    EXPECT_TRUE(make<ConstantValueProcessor>({}, {})->processFunc.isEmpty());
    EXPECT_TRUE(make<ConstantAddProcessor>({0}, {1})->processFunc.isEmpty());
    EXPECT_TRUE(make<ConstantMultiplyProcessor>({3}, {30})->processFunc.isEmpty());
    EXPECT_TRUE(make<ConstantMultiplyProcessor>({30}, {0})->processFunc.isEmpty());
    EXPECT_FALSE(make<ConstantMultiplyProcessor>({3}, {3})->processFunc.isEmpty());

    // A connection the layout did not declare (a mono source into a stereo
    // processor) is read as silence, never past its buffer.
    engine::AudioOutport mono(64, 1);
    mono.getBuffer()->layout = 1;
    auto p = make<ConstantMultiplyProcessor>({1}, {1});
    p->connectInport(0, &mono);
    send(*p, 0, 3.0);
    run(*p);
    const engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(p->getOutport(0))->getBuffer();
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(out->samples()[0], 0.0f);
}

TEST_F(ConstantProcessorsTest, DiscreteValuesPublishAtTimeZeroThenCarryOverAndRest)
{
    auto integer = make<ConstantIntegerValueAtomProcessor>({}, {25});
    const engine::EventBufferBase& out = *integer->getOutput().getBuffer();
    sendInt(*integer, 0, 7);
    run(*integer);
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{0, 7}}));
    run(*integer);
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{CARRIED, 7}}));
    EXPECT_TRUE(integer->processFunc.isEmpty());
    run(*integer);
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{CARRIED, 7}}));
    // The same value again is published again, behind the carried one.
    sendInt(*integer, 0, 7);
    run(*integer);
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{CARRIED, 7}, {0, 7}}));
    run(*integer);
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{CARRIED, 7}}));

    auto boolean = make<ConstantBooleanValueAtomProcessor>({}, {26});
    engine::ArgumentsToNode on;
    on.addBool(true);
    boolean->processMessage(0, &on);
    run(*boolean);
    run(*boolean);
    EXPECT_EQ(events<engine::BoolEvent>(*boolean->getOutput().getBuffer()), (Events{{CARRIED, 1}}));
}

TEST_F(ConstantProcessorsTest, IntegerAddShiftsItsInputsEvents)
{
    engine::DiscreteParameterOutport source(25, 32);
    engine::EventBufferBase& in = *source.getBuffer();
    auto p = make<ConstantIntegerAddAtomProcessor>({25}, {25});
    const engine::EventBufferBase& out = *p->getOutput().getBuffer();
    sendInt(*p, 0, 1);

    // Unconnected: the constant at time 0 in every block, behind the carried value.
    run(*p);
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{0, 1}}));
    run(*p);
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{CARRIED, 1}, {0, 1}}));

    p->connectInport(0, &source);
    in.clear();
    in.append(engine::IntEvent{CARRIED, 10});
    in.append(engine::IntEvent{256, INT32_MAX});
    run(*p);
    // The carried input replaces the carried output; the sum wraps.
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{CARRIED, 11}, {256, INT32_MIN}}));
    // A new constant reaches the output through the carried input alone.
    sendInt(*p, 0, -10);
    in.clear();
    in.append(engine::IntEvent{CARRIED, 10});
    run(*p);
    EXPECT_EQ(events<engine::IntEvent>(out), (Events{{CARRIED, 0}}));
}

} // namespace
} // namespace tmo::common_atoms
