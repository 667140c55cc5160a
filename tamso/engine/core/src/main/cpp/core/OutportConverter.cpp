/*
 * Connects an outport to a consumer that runs at another rate or takes another port type. create()
 * picks the audio or the event variant from the two types. The audio variant chains up to three
 * owned processors, each fed by the one before, and runs them in that order with the context of
 * each stage's rate. The event variant owns a single resampler that rescales time stamps. In both,
 * getOutport() gives the end of the chain and bindSource() exchanges the source at its head.
 */
#include "engine/core/OutportConverter.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Engine.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/processor/ChannelConverterProcessor.h"
#include "engine/processor/EventResamplerProcessor.h"
#include "engine/processor/resampling/TrivialResamplingProcessor.h"
#include "engine/port/Inport.h"

#include "base/core/Assertions.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/core/OutportConverter";

// Audio types are 0 to 7. Types 30 and 31 are neither audio nor event here, unless the 0x8000 bit
// is set as well.
bool isEventOrCustom(std::uint32_t type) noexcept { return (type >= 8 && type <= 29) || (type & 0x8000u) != 0; }

struct Rates {
    std::uint32_t engine; // R, the engine rate rounded
    std::uint32_t source; // s
    std::uint32_t target; // t
    std::uint32_t block;  // B
};

// Without an engine instance the engine rate and block length are 0, which sourceFrames() and the
// event converter's ratio allow for.
Rates ratesOf(const Oversampling* sourceRate, const Oversampling* targetRate) {
    Engine* engine = Engine::instance;
    Rates rates{};
    rates.engine = engine ? std::uint32_t(std::nearbyint(engine->_context->sampleRate)) : 0;
    rates.block = engine ? engine->_internalBlockSize : 0;
    rates.source = getOversampledSampleRate(rates.engine, sourceRate);
    rates.target = getOversampledSampleRate(rates.engine, targetRate);
    return rates;
}

// floor(s x B / R): the source side's frames per chunk.
std::size_t sourceFrames(const Rates& rates) {
    return rates.engine == 0 ? 0 : std::size_t(std::floor(double(rates.source) * rates.block / rates.engine));
}

// The trivial stages convert by 2, 4 or 8 only. Rates of other ratios (an engine at 3, 5, 6 or 7 times a
// family base against a family rate gives 1.5, for instance) are refused before anything is built.
void checkRatio(const Rates& rates) {
    const std::uint32_t high = rates.source > rates.target ? rates.source : rates.target;
    const std::uint32_t low = rates.source > rates.target ? rates.target : rates.source;
    if (high == low)
        return;
    if (low != 0 && high % low == 0 && (high / low == 2 || high / low == 4 || high / low == 8))
        return;
    throw std::runtime_error("cannot convert audio from " + std::to_string(rates.source) + " Hz to " +
                             std::to_string(rates.target) + " Hz: the rates must differ by a factor of 2, 4 or 8");
}

} // namespace

// The outport and both rate pointers are kept, not copied, so they must stay valid for as long as
// the converter uses them.
OutportConverter::OutportConverter(bool eventConverter, Outport* source, const Oversampling* sourceRate,
                                   const Oversampling* targetRate)
    : isEventConverter(eventConverter), sourceOutport(source), sourceOversampling(sourceRate),
      targetOversampling(targetRate) {}

// Returns a new converter that the caller has to delete, or null for target type 31. A pair of
// audio and event types ends in the abort; isAudioEventPair() applies the same test beforehand
// without aborting.
OutportConverter* OutportConverter::create(Outport* source, const Oversampling* sourceRate,
                                           const Oversampling* targetRate, std::uint32_t sourceType,
                                           std::uint32_t targetType, const ProcessorCreationArgument* argument) {
    if (targetType == 31)
        return nullptr;
    if (sourceType > 7 || targetType > 7) {
        if (!isEventOrCustom(sourceType) || !isEventOrCustom(targetType))
            ::base::core::abortWithPrefixedMessage("Illegal state: ",
                                                   ::base::core::String("cant make a audio<->event connection"),
                                                   kSourcePath, 43);
        return new EventOutportConverter(source, sourceRate, targetRate, targetType, argument);
    }
    return new AudioOutportConverter(source, sourceRate, targetRate, sourceType, targetType, argument);
}

// Also true for a type that is neither audio nor event, such as 30, because create() would abort
// on it too.
bool OutportConverter::isAudioEventPair(std::uint32_t sourceType, std::uint32_t targetType) noexcept {
    if (targetType == 31 || (sourceType <= 7 && targetType <= 7))
        return false;
    return !isEventOrCustom(sourceType) || !isEventOrCustom(targetType);
}

// A null source disconnects the chain. If there is no first stage, storing the source is enough,
// as an audio converter without stages returns it from getOutport(). The process function is
// chosen again in either case, after the connection has changed.
void OutportConverter::bindSource(Outport* source) noexcept {
    sourceOutport = source;
    Processor* first = firstStage();
    if (first == nullptr)
        return;
    Inport* inport = first->getInport(0);
    if (source == nullptr) {
        inport->disconnect();
        first->inportDisconnected(0);
    } else if (inport->connect(source)) {
        first->inportConnected(0);
    }
    first->updateProcessFunc();
}

// ---- audio ----

AudioOutportConverter::AudioOutportConverter(Outport* source, const Oversampling* sourceRate,
                                             const Oversampling* targetRate, std::uint32_t sourceType,
                                             std::uint32_t targetType, const ProcessorCreationArgument* argument)
    : OutportConverter(false, source, sourceRate, targetRate) {
    const Rates rates = ratesOf(sourceRate, targetRate);
    checkRatio(rates); // before any stage exists, so nothing is left behind
    // The order of the stages keeps the channel conversion at the lower of the two rates, where it
    // has fewer frames to handle. From 96000 to 48000 Hz the signal is downsampled and then
    // converted; in the other direction it is converted and then upsampled. Equal rates and types
    // build no stage at all.
    Outport* current = source;
    if (rates.target < rates.source) {
        PortLayout layout{ProcessorCreatorSingleton<TrivialDownsamplingProcessor>::getInstance(),
                          {PortType(sourceType)}, {PortType(sourceType)}, targetRate};
        std::unique_ptr<TrivialDownsamplingProcessor> stage(
            ProcessorCreatorSingleton<TrivialDownsamplingProcessor>::getInstance()->create(&layout, argument));
        stage->connectInport(0, current);
        // The cast to int loses nothing, since checkRatio() has limited the factor to 2, 4 or 8.
        // The frame count is that of the source side, and accordingly the stage is appended with
        // sourceRate although its port layout carries targetRate.
        stage->createResampler(rates.source, int(double(rates.source) / rates.target), sourceFrames(rates));
        append(stage.release(), sourceRate, current);
    }
    if (sourceType != targetType) {
        const Oversampling* slower = rates.target < rates.source ? targetRate : sourceRate;
        PortLayout layout{ProcessorCreatorSingleton<ChannelConverterProcessor>::getInstance(),
                          {PortType(sourceType)}, {PortType(targetType)}, slower};
        std::unique_ptr<ChannelConverterProcessor> stage(
            ProcessorCreatorSingleton<ChannelConverterProcessor>::getInstance()->create(&layout, argument));
        stage->connectInport(0, current);
        append(stage.release(), slower, current);
    }
    // Runs last, so its ports already have the target type. Like the downsampler it is appended
    // with sourceRate, because it consumes source-side frames.
    if (rates.source < rates.target) {
        PortLayout layout{ProcessorCreatorSingleton<TrivialUpsamplingProcessor>::getInstance(),
                          {PortType(targetType)}, {PortType(targetType)}, targetRate};
        std::unique_ptr<TrivialUpsamplingProcessor> stage(
            ProcessorCreatorSingleton<TrivialUpsamplingProcessor>::getInstance()->create(&layout, argument));
        stage->connectInport(0, current);
        stage->createResampler(rates.source, int(double(rates.target) / rates.source), sourceFrames(rates));
        append(stage.release(), sourceRate, current);
    }
}

// The stage joins the chain as this converter's child: its record is chosen now, and a later change of it
// reaches this converter.
void AudioOutportConverter::append(Processor* stage, const Oversampling* rate, Outport*& current) {
    // Room is made in both vectors before either grows, so the two keep the same length; process()
    // reads them with one index.
    stages.reserve(stages.size() + 1);
    stageOversampling.reserve(stageOversampling.size() + 1);
    stages.push_back(stage);
    stageOversampling.push_back(rate);
    stage->setParent(this);
    // Becomes the input of the next stage, or stays the output of the chain.
    current = stage->getOutport(0);
}

// The raw pointers in stages are owned here: append() receives them from released unique_ptrs.
AudioOutportConverter::~AudioOutportConverter() {
    for (Processor* stage : stages)
        delete stage;
}

Outport* AudioOutportConverter::getOutport(uint index) {
    if (index != 0)
        return nullptr;
    // With no stages the source's own outport is handed through, so consumers read it directly.
    return stages.empty() ? sourceOutport : stages.back()->getOutport(0);
}

void AudioOutportConverter::activate() {
    active = true;
    for (Processor* stage : stages)
        stage->activate();
}

void AudioOutportConverter::deactivate() {
    active = false;
    for (Processor* stage : stages)
        stage->deactivate();
}

ProcessableAndProcessFunc AudioOutportConverter::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &AudioOutportConverter::process);
}

// Calls the stages from source to consumer, because each one reads what the previous one has just
// written. Rate type 0 uses the context as given, and type n uses entry n - 1 of
// oversampledContexts, so type 2 takes entry 1.
void AudioOutportConverter::process(const Context* context) {
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const Oversampling* rate = stageOversampling[i];
        const Context* stageContext = rate->type == 0 ? context : context->oversampledContexts[rate->type - 1];
        stages[i]->processFunc.call(stageContext);
    }
}

// ---- events ----

EventOutportConverter::EventOutportConverter(Outport* source, const Oversampling* sourceRate,
                                             const Oversampling* targetRate, std::uint32_t targetType,
                                             const ProcessorCreationArgument* argument)
    : OutportConverter(true, source, sourceRate, targetRate) {
    PortLayout layout{ProcessorCreatorSingleton<EventResamplerProcessor>::getInstance(),
                      {PortType(targetType)}, {PortType(targetType)}, targetRate};
    // Built even when the rates are equal, with a ratio of 1, so the other methods can use
    // resampler without a null check. Both of its ports have the target type.
    resampler = ProcessorCreatorSingleton<EventResamplerProcessor>::getInstance()->create(&layout, argument);
    resampler->connectInport(0, source);
    // Stamps are frames of the consumer's own rate: the source's stamps scale by target rate / source rate.
    const Rates rates = ratesOf(sourceRate, targetRate);
    // From 48000 to 96000 Hz the ratio is 2, so an event at frame 100 comes out at frame 200. A
    // source rate of 0 falls back to 1.
    resampler->ratio = rates.source == 0 ? 1.0 : double(rates.target) / double(rates.source);
    resampler->setParent(this);
}

EventOutportConverter::~EventOutportConverter() { delete resampler; }

Processor* EventOutportConverter::firstStage() noexcept { return resampler; }

Outport* EventOutportConverter::getOutport(uint index) { return index == 0 ? resampler->getOutport(0) : nullptr; }

void EventOutportConverter::activate() {
    active = true;
    resampler->activate();
}

void EventOutportConverter::deactivate() {
    active = false;
    resampler->deactivate();
}

// Hands out the resampler's own record, so the resampler is called directly and not through a
// method of this converter.
ProcessableAndProcessFunc EventOutportConverter::chooseProcessFunc(ProcessableOptions*) {
    return resampler->processFunc;
}

} // namespace engine
