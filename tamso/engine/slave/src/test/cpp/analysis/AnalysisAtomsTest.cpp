// The measuring classes' setters: what each arrival stores and sends to the
// node, with a recording node manager.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"
#include "tmo/analysis/ArrayReadoutComponent.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/analysis/CyclicBufferAnalysisComponent.h"
#include "tmo/analysis/LightweightOscilloscopeAtom.h"
#include "tmo/analysis/OscilloscopeAtom.h"
#include "tmo/analysis/SpectrumAnalyserComponent.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/core/WindowFunction.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

template <class T>
SmartPtr<EngineObject> made()
{
    SmartPtr<test::WithTestNode<T>> object(new test::WithTestNode<T>());
    object->initRelationships();
    object->template createNode<EngineObjectNode>();
    return SmartPtr<EngineObject>(object.get());
}

// One argument of a message: an integer (bools as 0 or 1) or a number.
struct Argument {
    int64_t integer = 0;
    double number = 0.0;
    bool operator==(const Argument&) const = default;
};
struct Message {
    uint32_t id;
    std::vector<Argument> arguments;
    bool operator==(const Message&) const = default;
};

TEST(AnalysisAtoms, ArrivalsReachTheNode)
{
    test::engineModel();
    struct Case {
        const char* name;
        std::function<SmartPtr<EngineObject>()> make;
        std::function<void(EngineObject&)> apply;
        std::vector<Message> messages;
        std::function<bool(EngineObject&)> stored;
    };
    auto array = [](EngineObject& o) -> ArrayReadoutComponent& { return static_cast<ArrayReadoutComponent&>(o); };
    auto analyser = [](EngineObject& o) -> SpectrumAnalyserComponent& {
        return static_cast<SpectrumAnalyserComponent&>(o);
    };
    auto scope = [](EngineObject& o) -> OscilloscopeAtom& { return static_cast<OscilloscopeAtom&>(o); };
    auto meter = [](EngineObject& o) -> VuMeterAtom& { return static_cast<VuMeterAtom&>(o); };
    const std::vector<Case> cases = {
        {"array_size", made<ArrayReadoutComponent>, [&](EngineObject& o) { array(o).setArraySize(4096); },
         {{2, {{4096}}}}, [&](EngineObject& o) { return array(o).getArraySize() == 4096; }},
        {"effective_fft_order", made<SpectrumAnalyserComponent>,
         [&](EngineObject& o) { analyser(o).setEffectiveFftOrder(12); }, {{2, {{12}}}},
         [&](EngineObject& o) { return analyser(o).getEffectiveFftOrder() == 12; }},
        {"window_function Hanning, then Bartlett", made<SpectrumAnalyserComponent>,
         [&](EngineObject& o) {
             analyser(o).setWindowFunction(WindowFunction::Hanning);
             analyser(o).setWindowFunction(WindowFunction::Bartlett);
         },
         {{3, {{4}}}, {3, {{2}}}}, nullptr},
        {"overlap twice", made<SpectrumAnalyserComponent>,
         [&](EngineObject& o) {
             analyser(o).setOverlap(0.5);
             analyser(o).setOverlap(0.5);
         },
         {{4, {{0, 0.5}}}, {4, {{0, 0.5}}}}, [&](EngineObject& o) { return analyser(o).getOverlap() == 0.5; }},
        {"effective_fft_fall_speed", made<SpectrumAnalyserComponent>,
         [&](EngineObject& o) { analyser(o).setEffectiveFftFallSpeed(0.25f); }, {{5, {{0, 0.25}}}}, nullptr},
        {"is_frozen twice", made<OscilloscopeAtom>,
         [&](EngineObject& o) {
             scope(o).setIsFrozen(true);
             scope(o).setIsFrozen(true);
         },
         {{3, {{1}}}, {3, {{1}}}}, [&](EngineObject& o) { return scope(o).getIsFrozen(); }},
        {"oscilloscope channel_count", made<OscilloscopeAtom>,
         [&](EngineObject& o) { scope(o).setChannelCount(ChannelCount::quad); }, {{2, {{1}}}}, nullptr},
        {"signals_count", made<LightweightOscilloscopeAtom>,
         [](EngineObject& o) { static_cast<LightweightOscilloscopeAtom&>(o).setSignalsCount(3); }, {{2, {{3}}}},
         nullptr},
        {"absolute_delay_relative_to_input twice", made<VuMeterAtom>,
         [&](EngineObject& o) {
             meter(o).setAbsoluteDelayRelativeToInput(64);
             meter(o).setAbsoluteDelayRelativeToInput(64);
         },
         {{1, {{64}}}, {1, {{64}}}}, nullptr},
        {"meter channel counts", made<VuMeterAtom>,
         [&](EngineObject& o) {
             for (ChannelCount* count : {ChannelCount::parent, ChannelCount::scalar, ChannelCount::mono,
                                         ChannelCount::stereo, ChannelCount::quad, ChannelCount::surround_5_1,
                                         ChannelCount::octa}) {
                 meter(o).setChannelCount(count);
             }
         },
         {{3, {{2}}}, {3, {{1}}}, {3, {{1}}}, {3, {{2}}}, {3, {{4}}}, {3, {{0}}}, {3, {{8}}}}, nullptr},
        {"tell_engine_to_reset_peak_hold_value", made<VuMeterAtom>,
         [&](EngineObject& o) { meter(o).tellEngineToResetPeakHoldValue(); }, {{2, {}}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object goes after the manager, so that its release queues nothing.
        SmartPtr<EngineObject> object;
        test::RecordingNodeManager manager;
        test::ActiveNodeManager active(manager);
        object = c.make();
        c.apply(*object);
        std::vector<Message> sent;
        for (const test::NodeRecord& record : manager.messages()) {
            EXPECT_EQ(record.target, object->getNode());
            Message message{record.kindOrMessageId, {}};
            for (const test::RecordedArgument& argument : record.arguments) {
                message.arguments.push_back({argument.integer, argument.number});
            }
            sent.push_back(message);
        }
        EXPECT_EQ(sent, c.messages);
        if (c.stored) {
            EXPECT_TRUE(c.stored(*object));
        }
    }
}

// "buffer_size" is fixed when the component is read and not carried into a
// copy (transient).
TEST(AnalysisAtoms, ACopyOfACyclicBufferStartsWithoutASize)
{
    test::engineModel();
    SmartPtr<CyclicBufferAnalysisComponent> buffer(new CyclicBufferAnalysisComponent());
    buffer->initRelationships();
    TamsoCoreModule::instance->cyclicBufferAnalysisComponentClass->bufferSizeDefinition->storeValue(buffer.get(), 512);
    SmartPtr<modrix::core::ModelObject> copy = buffer->clone();
    EXPECT_EQ(buffer->getBufferSize(), 512);
    EXPECT_EQ(static_cast<CyclicBufferAnalysisComponent*>(copy.get())->getBufferSize(), 0);
}

} // namespace
} // namespace tmo::core
