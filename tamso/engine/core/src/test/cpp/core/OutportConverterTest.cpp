// Outport converters: the stage chain for each pair of rates and types, the contexts the stages run with,
// activation, the event re-timing between rates, and the fatal audio/event pairing.

#include "engine/core/OutportConverter.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/processor/ChannelConverterProcessor.h"
#include "engine/processor/EventResamplerProcessor.h"
#include "engine/processor/resampling/TrivialResamplingProcessor.h"
#include "engine/vector/AudioBuffer.h"

#include "support/AssertionRecorder.h"
#include "support/FatalStop.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace engine::test {
namespace {

const Oversampling* os(std::uint32_t type) { return getOversampling(type); }

// The engine's context with its derived contexts for 2x and 4x.
class ConverterTest : public ::testing::Test {
protected:
    TestEngine engine{48000, 64};
    Context twice, fourTimes;

    void SetUp() override {
        for (auto [context, type] : {std::pair{&twice, 1u}, std::pair{&fourTimes, 2u}}) {
            *context = *engine.context();
            context->oversampling = os(type);
            context->chunkLength = 64u << type;
            engine.context()->oversampledContexts[type - 1] = context;
        }
    }
    std::unique_ptr<OutportConverter> make(Outport* source, std::uint32_t from, std::uint32_t to,
                                           std::uint32_t sourceType, std::uint32_t targetType) {
        std::unique_ptr<OutportConverter> converter(
            OutportConverter::create(source, os(from), os(to), sourceType, targetType, nullptr));
        if (converter)
            converter->setParent(nullptr);
        return converter;
    }
};

std::string stageNames(const AudioOutportConverter& converter) {
    std::string names;
    for (Processor* stage : converter.stages) {
        if (auto* down = dynamic_cast<TrivialDownsamplingProcessor*>(stage))
            names += "down" + std::to_string(down->getResampler()->getInputSampleRate() /
                                             down->getResampler()->getOutputSampleRate()) + " ";
        else if (auto* up = dynamic_cast<TrivialUpsamplingProcessor*>(stage))
            names += "up" + std::to_string(up->getResampler()->getOutputSampleRate() /
                                           up->getResampler()->getInputSampleRate()) + " ";
        else if (dynamic_cast<ChannelConverterProcessor*>(stage))
            names += "channels ";
    }
    return names;
}

TEST_F(ConverterTest, BuildsStagesForRatesAndTypes) {
    struct Row {
        std::uint32_t from, to, sourceType, targetType;
        const char* stages;
        std::uint32_t stageRates[2]; // oversampling type each stage runs at
        std::uint32_t outChannels, outFrames;
    } rows[] = {
        {0, 2, 1, 1, "up4 ", {0}, 2, 256},                   // 1x stereo into 4x stereo
        {2, 0, 0, 1, "down4 channels ", {2, 0}, 2, 64},      // 4x mono into 1x stereo
        {0, 0, 0, 1, "channels ", {0}, 2, 64},               // mono into stereo
        {1, 2, 1, 0, "channels up2 ", {1, 1}, 1, 256},       // 2x stereo into 4x mono
        {0, 0, 2, 1, "channels ", {0}, 2, 64},               // four channels into stereo: no routine
    };
    AssertionRecorder assertions; // the four-into-two stage reports nothing
    for (const Row& row : rows) {
        std::unique_ptr<Outport> source(Outport::create(PortType(row.sourceType), 256));
        auto converter = make(source.get(), row.from, row.to, row.sourceType, row.targetType);
        auto& audio = dynamic_cast<AudioOutportConverter&>(*converter);
        EXPECT_EQ(row.stages, stageNames(audio)) << row.stages;
        for (std::size_t i = 0; i < audio.stages.size(); ++i)
            EXPECT_EQ(row.stageRates[i], audio.stageOversampling[i]->type) << row.stages;
        auto* out = static_cast<AudioOutport*>(converter->getOutport(0))->getBuffer();
        EXPECT_EQ(row.outChannels, out->channels) << row.stages;
        EXPECT_EQ(row.outFrames, out->capacity) << row.stages;
        EXPECT_EQ(nullptr, converter->getOutport(1));
    }
    EXPECT_EQ(nullptr, OutportConverter::create(nullptr, os(0), os(2), 1, 31, nullptr));
    EXPECT_TRUE(AssertionRecorder::messages().empty());
}

// The trivial stages convert by 2, 4 and 8 only: any other pair of rates is refused with the rates named, and
// nothing is built. An engine at 144 kHz (three times the 48 kHz base) against the family rate 96 kHz gives
// 1.5; 16x against 1x gives 16.
TEST(ConverterRefusalTest, RatesOfOtherRatiosAreRefused) {
    struct Row {
        double engineRate;
        std::uint32_t from, to;
        const char* message;
    } rows[] = {
        {144000, 0, 6, "cannot convert audio from 144000 Hz to 96000 Hz: the rates must differ by a factor of 2, 4 or 8"},
        {144000, 6, 0, "cannot convert audio from 96000 Hz to 144000 Hz: the rates must differ by a factor of 2, 4 or 8"},
        {48000, 4, 0, "cannot convert audio from 768000 Hz to 48000 Hz: the rates must differ by a factor of 2, 4 or 8"},
    };
    for (const Row& row : rows) {
        TestEngine engine(row.engineRate, 64);
        std::unique_ptr<Outport> source(Outport::create(1, 1024));
        try {
            std::unique_ptr<OutportConverter> converter(
                OutportConverter::create(source.get(), os(row.from), os(row.to), 1, 0, nullptr));
            ADD_FAILURE() << "built a converter for " << row.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(row.message, error.what());
        }
    }
    // A family rate at a ratio of 2 still converts.
    TestEngine engine(96000, 64);
    std::unique_ptr<Outport> source(Outport::create(1, 64));
    std::unique_ptr<OutportConverter> converter(OutportConverter::create(source.get(), os(0), os(5), 1, 1, nullptr));
    ASSERT_NE(nullptr, converter);
    EXPECT_EQ("down2 ", stageNames(static_cast<AudioOutportConverter&>(*converter)));
}

TEST_F(ConverterTest, StagesRunWithTheirRatesContext) {
    // 4x mono ramp into 1x stereo: picks every fourth frame, then doubles the channel.
    std::unique_ptr<Outport> source(Outport::create(0, 256));
    AudioBuffer* in = static_cast<AudioOutport*>(source.get())->getBuffer();
    for (int f = 0; f < 256; ++f)
        in->samples()[f] = float(f);
    in->layout = 1;
    auto converter = make(source.get(), 2, 0, 0, 1);
    converter->processFunc.call(engine.context());
    const AudioBuffer* out = static_cast<AudioOutport*>(converter->getOutport(0))->getBuffer();
    ASSERT_EQ(2u, out->layout);
    for (int f : {0, 1, 63})
        for (int c : {0, 1})
            EXPECT_EQ(float(4 * f), out->samples()[2 * f + c]) << f;

    // 1x stereo into 4x stereo: each frame held four times, over the 4x chunk.
    std::unique_ptr<Outport> stereo(Outport::create(1, 64));
    AudioBuffer* s = static_cast<AudioOutport*>(stereo.get())->getBuffer();
    for (int i = 0; i < 128; ++i)
        s->samples()[i] = float(i);
    s->layout = 2;
    auto up = make(stereo.get(), 0, 2, 1, 1);
    up->processFunc.call(engine.context());
    const AudioBuffer* held = static_cast<AudioOutport*>(up->getOutport(0))->getBuffer();
    EXPECT_EQ(2u, held->layout);
    EXPECT_EQ(2.0f, held->samples()[8]);  // frame 4 = source frame 1, left
    EXPECT_EQ(127.0f, held->samples()[511]); // frame 255 = source frame 63, right
}

TEST_F(ConverterTest, ActivationReachesEveryStage) {
    std::unique_ptr<Outport> source(Outport::create(0, 256));
    auto converter = make(source.get(), 2, 1, 0, 1); // down2, channels
    auto& audio = static_cast<AudioOutportConverter&>(*converter);
    ASSERT_EQ(2u, audio.stages.size());
    converter->activate();
    EXPECT_TRUE(converter->active);
    for (Processor* stage : audio.stages)
        EXPECT_TRUE(stage->active);
    converter->deactivate();
    for (Processor* stage : audio.stages)
        EXPECT_FALSE(stage->active);

    std::unique_ptr<Outport> events(Outport::create(12, 0));
    auto eventConverter = make(events.get(), 0, 2, 12, 12);
    eventConverter->activate();
    EXPECT_TRUE(static_cast<EventOutportConverter&>(*eventConverter).resampler->active);
}

TEST_F(ConverterTest, EventsLandAtConsumersFrames) {
    struct Row {
        std::uint32_t from, to;
        time_fx1616 in, out;
    } rows[] = {
        {0, 2, frameToTime(10), frameToTime(40)},  // 1x into 4x
        {2, 0, frameToTime(40), frameToTime(10)},  // 4x into 1x
        {0, 0, frameToTime(10) + 128, frameToTime(10) + 128},
        {1, 3, kCarriedOver, kCarriedOver},         // markers stay
        {1, 3, INT32_MAX, INT32_MAX},
    };
    for (const Row& row : rows) {
        std::unique_ptr<Outport> source(Outport::create(12, 0));
        NoteEvent note{};
        note.time = row.in;
        note.key = 60;
        static_cast<EventOutport*>(source.get())->getBuffer()->append(note);
        auto converter = make(source.get(), row.from, row.to, 12, 12);
        // The converter publishes the resampler's record: the node calls the resampler directly.
        auto* resampler = static_cast<EventOutportConverter&>(*converter).resampler;
        EXPECT_EQ(resampler, converter->processFunc.processable);
        converter->processFunc.call(engine.context());
        const EventBufferBase* out = static_cast<EventOutport*>(converter->getOutport(0))->getBuffer();
        ASSERT_EQ(1u, out->count);
        EXPECT_EQ(row.out, out->event<NoteEvent>(0).time) << row.from << "->" << row.to;
        EXPECT_EQ(60, out->event<NoteEvent>(0).key);
    }
    PortLayout layout{nullptr, {12}, {12}, os(0)};
    EventResamplerProcessor fresh(&layout, nullptr);
    EXPECT_EQ(1.0, fresh.ratio);
    EXPECT_STREQ("engine::EventResamplerProcessor",
                 ProcessorCreatorSingleton<EventResamplerProcessor>::getInstance()->getTypeName());
}

TEST(ConverterDeathTest, AudioIntoEventStops) {
    TestEngine engine;
    std::unique_ptr<Outport> source(Outport::create(1, 64));
    QUONTA_EXPECT_FATAL_STOP(OutportConverter::create(source.get(), os(0), os(0), 1, 12, nullptr),
                             "Illegal state: cant make a audio<->event connection");
    QUONTA_EXPECT_FATAL_STOP(OutportConverter::create(source.get(), os(0), os(0), 12, 0, nullptr),
                             "Illegal state: cant make a audio<->event connection");
}

} // namespace
} // namespace engine::test
