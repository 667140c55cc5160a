// The wavetable provider's processor: the events it writes per block, and
// the wavetable a carried-over event names staying alive while a reader can
// meet it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/core/Arguments.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "support/TestEngine.h"
#include "tmo/oscillator/WavetableProviderAtomProcessor.h"

namespace tmo::common_atoms {
namespace {

// Runs the wavetable provider's processor block by block and reads the events it leaves on its
// outport. cycles builds shared wavetable data, Rig hands it to a processor and picks the process
// function, block runs that function and returns the outport's buffer, and replace sends other
// data as message 0. With a wavetable given at construction a block holds two events, the
// carried-over one first and the current one second. The replacement test gives up its own
// references, so reading the old samples depends on what the processor still holds.
base::core::SmartPtr<core::WavetableData> cycles(std::int32_t count, std::int32_t size, float value)
{
    base::core::SmartPtr<core::WavetableData> data(new core::WavetableData());
    data->tableCount = count;
    data->cycleSize = size;
    data->samples.assign(std::size_t(count) * std::size_t(size), value);
    return data;
}

struct Rig {
    explicit Rig(base::core::SmartPtr<core::WavetableData> data) : engine(48000, 64)
    {
        layout.outportTypes = {kWavetableEventPortType};
        layout.oversampling = engine::getOversamplingOneX();
        processor = std::make_unique<WavetableProviderAtomProcessor>(&layout, std::move(data));
        processor->processFunc = processor->chooseProcessFunc(nullptr);
    }
    const engine::EventBufferBase& block()
    {
        processor->processFunc.call(engine.context());
        return *static_cast<engine::EventOutport*>(processor->getOutport(0))->getBuffer();
    }
    void replace(core::WavetableData* data)
    {
        // The message is created and deleted here, so whatever the processor needs of the
        // wavetable after processMessage it must hold itself. The data may be null.
        auto* message = new engine::ArgumentsToNode();
        message->addObject(data);
        processor->processMessage(0, message);
        delete message;
    }
    engine::test::TestEngine engine;
    // Members are destroyed in reverse order, so the processor goes before the layout whose
    // address it was constructed with.
    engine::PortLayout layout;
    std::unique_ptr<WavetableProviderAtomProcessor> processor;
};

TEST(WavetableProvider, EachBlockCarriesThePreviousEventOverAndNamesTheWavetableAtFrameZero)
{
    const base::core::SmartPtr<core::WavetableData> data = cycles(3, 256, 0.25f);
    Rig rig(data);
    for (int b = 0; b < 3; ++b) {
        const engine::EventBufferBase& events = rig.block();
        ASSERT_EQ(events.count, 2u);
        EXPECT_EQ(events.event<WavetableEvent>(0).time, engine::kCarriedOver);
        const auto& current = events.event<WavetableEvent>(1);
        EXPECT_EQ(current.time, 0);
        EXPECT_EQ(current.frameCount, 3);
        EXPECT_EQ(current.cycleSize, 256);
        EXPECT_EQ(current.samples, data->samples.data());
    }
    // Without a wavetable at construction only the all-zero event is carried, whatever arrives later.
    Rig none(nullptr);
    none.replace(data.get());
    for (int b = 0; b < 2; ++b) {
        const engine::EventBufferBase& events = none.block();
        ASSERT_EQ(events.count, 1u);
        EXPECT_EQ(events.event<WavetableEvent>(0).time, engine::kCarriedOver);
        EXPECT_EQ(events.event<WavetableEvent>(0).samples, nullptr);
        EXPECT_EQ(events.event<WavetableEvent>(0).frameCount, 0);
    }
}

TEST(WavetableProvider, AReplacedWavetableLivesWhileTheCarriedOverEventNamesIt)
{
    base::core::SmartPtr<core::WavetableData> first = cycles(2, 64, 0.5f);
    Rig rig(first);
    rig.block();
    // A raw pointer adds no reference. It is valid for the later address check only while the
    // processor keeps the old data.
    const core::WavetableData* old = first.get();
    first = nullptr; // the processor's references are the only ones now
    // The new data is held by a temporary that dies with this statement, so from here on the
    // processor has to own it.
    rig.replace(cycles(5, 128, -0.5f).get());
    const engine::EventBufferBase& events = rig.block();
    ASSERT_EQ(events.count, 2u);
    const auto& carried = events.event<WavetableEvent>(0);
    EXPECT_EQ(carried.frameCount, 2);
    ASSERT_EQ(carried.samples, old->samples.data());
    // Index 63 is the last sample of the first 64-sample cycle, so stored data is read and not
    // just the pointer compared.
    EXPECT_EQ(carried.samples[63], 0.5f) << "still readable (ASan sees a freed read)";
    EXPECT_EQ(events.event<WavetableEvent>(1).frameCount, 5);
    // A null wavetable: the events go on, with zero sizes.
    rig.replace(nullptr);
    const engine::EventBufferBase& after = rig.block();
    EXPECT_EQ(after.event<WavetableEvent>(0).frameCount, 5);
    // The table of 5 cycles of 128 samples is now the carried one, and nothing in the test refers
    // to it any more.
    EXPECT_EQ(after.event<WavetableEvent>(0).samples[127], -0.5f);
    EXPECT_EQ(after.event<WavetableEvent>(1).frameCount, 0);
    EXPECT_EQ(after.event<WavetableEvent>(1).samples, nullptr);
}

} // namespace
} // namespace tmo::common_atoms
