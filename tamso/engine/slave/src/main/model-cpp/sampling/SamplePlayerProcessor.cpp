/*
 * Plays the zones of a sample resource on a fixed set of voices. process takes the resource and
 * settings from the inports, cuts the block at note triggers and lets the voices render the pieces
 * in between. handleTrigger gathers the start values and asks the resource for zones, which come
 * back one by one through startZone. Changes between playing and silent are reported as events on
 * outport 1. Event times are in 1/256 frames, so time >> 8 is the frame.
 */
#include "tmo/sampling/SamplePlayerProcessor.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/SamplePlayerAtomBase.h"
#include "tmo/sampling/SamplerResourceData.h"

namespace tmo::common_atoms {

namespace {

// Positions of the inports. A layout may have fewer: signalOf and eventsOf treat an index past the
// end like an unconnected port.
enum Inport : uint32_t {
    RESOURCE_IN = 0,
    TRIGGER_IN = 1,
    PITCH_OFFSET_IN = 2,
    SELECT_IN = 3,
    START_OFFSET_IN = 4,
    LOOP_START_OFFSET_IN = 5,
    LOOP_LENGTH_IN = 6,
    PLAYBACK_MODE_IN = 7,
    SPEED_IN = 8,
    GRAIN_SIZE_IN = 9,
    GRAIN_FACTOR_IN = 10,
    POSITION_DRIVEN_IN = 11,
    KEY_PITCH_IN = 12,
    ONE_SHOT_IN = 13,
    FADE_IN_TIME_IN = 14,
    FADE_OUT_TIME_IN = 15,
    GRAIN_JITTER_IN = 16,
    VOICE_STACK_INDEX_IN = 17,
};

SampleSignal signalOf(engine::DynamicPortsProcessor& processor, uint32_t index) noexcept
{
    if (index >= processor.getNumInports()) {
        return {};
    }
    auto* port = dynamic_cast<engine::AudioInport*>(processor.getInport(index));
    if (port == nullptr || !port->isConnected()) {
        return {};
    }
    const engine::AudioBuffer* buffer = port->getBuffer();
    if (buffer == nullptr || buffer->sampleSize != 4) {
        return {};
    }
    return {buffer->samples(), buffer->layout};
}

// Handles the two port types that carry events here. Null stands for a missing, unconnected or
// differently typed port, so callers need one check.
const engine::EventBufferBase* eventsOf(engine::DynamicPortsProcessor& processor, uint32_t index) noexcept
{
    if (index >= processor.getNumInports()) {
        return nullptr;
    }
    engine::Inport* port = processor.getInport(index);
    if (port == nullptr || !port->isConnected()) {
        return nullptr;
    }
    if (auto* events = dynamic_cast<engine::EventInport*>(port)) {
        return events->getEvents();
    }
    if (auto* parameter = dynamic_cast<engine::DiscreteParameterInport*>(port)) {
        return parameter->getEvents();
    }
    return nullptr;
}

// The int value in force at `time`; 0 without events.
int32_t intAt(const engine::EventBufferBase* events, int32_t time) noexcept
{
    if (events == nullptr || events->elementSize < sizeof(engine::IntEvent)) {
        return 0;
    }
    const int32_t index = engine::findEventIndexAt(events, time);
    return index < 0 ? 0 : events->event<engine::IntEvent>(uint32_t(index)).value;
}

engine::AudioBuffer* audioOut(engine::DynamicPortsProcessor& processor, uint32_t index) noexcept
{
    if (index >= processor.getNumOutports()) {
        return nullptr;
    }
    auto* port = dynamic_cast<engine::AudioOutport*>(processor.getOutport(index));
    engine::AudioBuffer* buffer = port != nullptr ? port->getBuffer() : nullptr;
    return buffer != nullptr && buffer->sampleSize == 4 ? buffer : nullptr;
}

void setConstant(engine::AudioBuffer* buffer, float value) noexcept
{
    if (buffer == nullptr) {
        return;
    }
    // With layout 0 the buffer stands for one steady value, so eight samples are enough whatever
    // the block length.
    buffer->layout = 0;
    std::fill_n(buffer->samples(), 8, value);
}

engine::EventOutport* playingPort(engine::DynamicPortsProcessor& processor) noexcept
{
    return processor.getNumOutports() > 1 ? dynamic_cast<engine::EventOutport*>(processor.getOutport(1)) : nullptr;
}

} // namespace

// State of one trigger, passed through the zone callback as an untyped pointer. It lives on the
// stack of handleTrigger, which is enough because the zones are called back before forEachZone
// returns.
struct SamplePlayerProcessor::Trigger {
    SamplePlayerProcessor* processor;
    SampleZoneStart start;
    double engineRate;
    uint32_t started;
};

SamplePlayerProcessor::SamplePlayerProcessor(const engine::PortLayout* layout,
                                             const engine::ProcessorCreationArgument* argument)
{
    configurePorts(layout, argument);
    // Needs the configured ports. It puts a first event on the playing port, so the carry-over in
    // process has a state to start from.
    reportPlaying(0, 0);
    const auto* atom = layout != nullptr ? dynamic_cast<const SamplePlayerAtomBase*>(layout->atom) : nullptr;
    setOversampled(atom != nullptr && atom->getModuleOversampling());
}

SamplePlayerProcessor::~SamplePlayerProcessor() = default;

void SamplePlayerProcessor::setOversampled(bool value)
{
    // The voices follow, so that their kernels and the output's clearing
    // agree on the number of sub-frames.
    oversampled = value ? 1 : 0;
    for (SamplePlayerVoice& voice : voices) {
        voice.oversampled = oversampled;
    }
}

void SamplePlayerProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == MODULE_OVERSAMPLING_MESSAGE && arguments != nullptr && arguments->count > 0) {
        setOversampled(arguments->getBool(0));
    }
}

void SamplePlayerProcessor::releaseVoices()
{
    for (SamplePlayerVoice& voice : voices) {
        voice.release();
    }
}

// Keeps one event per time: a second report at the time of the last event overwrites its value. A
// stop and then a start at time 0 leave a single event with value 1.
void SamplePlayerProcessor::reportPlaying(int32_t time, int32_t value)
{
    engine::EventOutport* port = playingPort(*this);
    engine::EventBufferBase* events = port != nullptr ? port->getBuffer() : nullptr;
    if (events == nullptr || events->elementSize < sizeof(engine::IntEvent)) {
        return;
    }
    if (events->count > 0 && events->timeAt(events->count - 1) == time) {
        events->event<engine::IntEvent>(events->count - 1).value = value;
        return;
    }
    events->append(engine::IntEvent{time, value});
}

void SamplePlayerProcessor::deactivate()
{
    releaseVoices();
    if (playing) {
        // The largest time puts the stop behind the block's other events, and the carry-over then
        // makes it the state that the next block starts with.
        reportPlaying(0x7FFFFFFF, 0);
        if (engine::EventOutport* port = playingPort(*this)) {
            port->carryOverLastEvent();
        }
        playing = 0;
    }
    Processor::deactivate();
}

engine::ProcessableAndProcessFunc SamplePlayerProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &SamplePlayerProcessor::process);
}

void SamplePlayerProcessor::startZone(void* context, tmo::core::SingleSampleResourceData* sample, float gain,
                                      double p1, double p2, double p3, int zoneIndex)
{
    auto& trigger = *static_cast<Trigger*>(context);
    SamplePlayerProcessor& self = *trigger.processor;
    self.zoneParameterSums[0] += gain * p1;
    self.zoneParameterSums[1] += gain * p2;
    self.zoneParameterSums[2] += gain * p3;
    if (trigger.started < kVoices) {
        trigger.start.gain = gain;
        self.voices[trigger.started].startZone(sample, trigger.start, trigger.engineRate);
    }
    // Taken from the first callback, so with a multisample an always-play zone comes before a
    // round-robin one. A trigger that starts nothing keeps the old index.
    if (trigger.started == 0) {
        self.firstZoneIndex = float(zoneIndex);
    }
    ++trigger.started;
}

void SamplePlayerProcessor::handleTrigger(const engine::Context& context, int32_t time, int key, int velocity,
                                          bool positionDriven, bool oversampledNow)
{
    const uint32_t frame = uint32_t(std::max(0, time >> 8));
    const auto valueAt = [&](uint32_t port) {
        const SampleSignal signal = signalOf(*this, port);
        return double(signal.at(frame * signal.stride));
    };
    const double selectValue = 127.0 * valueAt(SELECT_IN);
    // The range check comes before the cast because converting NaN or a value too large for int is
    // undefined. Such input becomes INT32_MIN and, through the later max, 0. An input of 0.5 gives
    // 63; 1.2 gives 152 and is capped to 127.
    int select = selectValue >= -2147483648.0 && selectValue < 2147483648.0 ? int(selectValue) : INT32_MIN;
    select = std::min(select, 127);
    // Rounds down to the start of the frame: time 1300 lies in frame 5 and gives 1280. Mode and
    // one-shot are read there, the stack index at the exact time.
    const int32_t at = time & ~0xFF;
    const int voiceStackIndex = intAt(eventsOf(*this, VOICE_STACK_INDEX_IN), time);

    Trigger trigger{this, {}, context.sampleRate, 0};
    trigger.start.key = key;
    trigger.start.mode = uint32_t(intAt(eventsOf(*this, PLAYBACK_MODE_IN), at));
    trigger.start.oneShot = intAt(eventsOf(*this, ONE_SHOT_IN), at);
    trigger.start.startOffset = valueAt(START_OFFSET_IN);
    trigger.start.loopStartOffset = valueAt(LOOP_START_OFFSET_IN);
    trigger.start.loopLengthScale = valueAt(LOOP_LENGTH_IN);
    trigger.start.speed = valueAt(SPEED_IN);
    trigger.start.fadeInTime = valueAt(FADE_IN_TIME_IN);
    trigger.start.fadeOutTime = valueAt(FADE_OUT_TIME_IN);
    trigger.start.positionDriven = positionDriven;

    zoneParameterSums[0] = zoneParameterSums[1] = zoneParameterSums[2] = 0.0;
    // A position-driven one-shot starts no zones; the sums have already been set to zero by then.
    if (!(positionDriven && trigger.start.oneShot == 1)) {
        for (SamplePlayerVoice& voice : voices) {
            voice.oversampled = oversampledNow ? 1 : 0;
        }
        resource->forEachZone(key, velocity, std::max(select, 0), voiceStackIndex,
                              tmo::core::ZoneCallback{&SamplePlayerProcessor::startZone, &trigger});
    }
    if (trigger.started > 0 && !playing) {
        reportPlaying(time, 1);
        playing = 1;
    }
}

void SamplePlayerProcessor::process(const engine::Context* context)
{
    const uint32_t frames = context->chunkLength;
    if (engine::EventOutport* port = playingPort(*this)) {
        port->carryOverLastEvent();
    }

    const engine::EventBufferBase* resources = eventsOf(*this, RESOURCE_IN);
    void* published = nullptr;
    if (resources != nullptr && resources->count > 0 && resources->elementSize >= sizeof(engine::PointerEvent<void>)) {
        published = resources->event<engine::PointerEvent<void>>(resources->count - 1).pointer;
    }
    // The last pointer of the block wins. The voices are released because they were started with
    // samples of the old resource.
    if (published != static_cast<void*>(resource)) {
        resource = static_cast<tmo::core::SamplerResourceData*>(published);
        releaseVoices();
    }

    engine::AudioBuffer* out = audioOut(*this, 0);
    // Without a resource or output the audio outports are set to zero; port 1 is left out because
    // it carries the playing events.
    if (resource == nullptr || out == nullptr) {
        if (playing) {
            reportPlaying(0, 0);
            playing = 0;
        }
        for (uint32_t port : {0u, 2u, 3u, 4u, 5u, 6u}) {
            setConstant(audioOut(*this, port), 0.0f);
        }
        return;
    }

    bool positionDriven = false;
    if (const engine::EventBufferBase* flags = eventsOf(*this, POSITION_DRIVEN_IN);
        flags != nullptr && flags->count > 0 && flags->elementSize >= sizeof(engine::BoolEvent)) {
        positionDriven = flags->event<engine::BoolEvent>(flags->count - 1).value;
    }
    const SampleSignal startOffset = signalOf(*this, START_OFFSET_IN);
    const SampleSignal loopStartOffset = signalOf(*this, LOOP_START_OFFSET_IN);
    const SampleSignal loopLength = signalOf(*this, LOOP_LENGTH_IN);
    for (SamplePlayerVoice& voice : voices) {
        voice.refreshRegion(positionDriven, startOffset.at(0), loopStartOffset.at(0), loopLength.at(0));
    }

    // Four sub-frames a frame only where the output holds them.
    const bool oversampledNow = oversampled && out->channels == 2 && out->capacity >= 4 * uint64_t(frames);
    // With oversampling, 64 frames need a capacity of 256; a smaller buffer falls back to one
    // sub-frame. The limit below then cuts the block to what the buffer holds.
    const uint32_t subFrames = oversampledNow ? 4 : 1;
    const uint32_t usable = std::min(frames, out->capacity / subFrames);
    for (SamplePlayerVoice& voice : voices) {
        voice.oversampled = oversampledNow ? 1 : 0;
    }
    const uint32_t stride = out->channels;
    if (stride != 2) {
        setConstant(out, 0.0f);
    } else {
        out->layout = out->channels;
    }
    float* samples = out->samples();
    float position = 0.0f;

    SampleKernelInputs inputs;
    inputs.pitchOffset = signalOf(*this, PITCH_OFFSET_IN);
    inputs.keyPitch = signalOf(*this, KEY_PITCH_IN);
    // When driven by position, the start offset signal doubles as the play position and takes the
    // place of the speed signal.
    inputs.speedOrPosition = signalOf(*this, positionDriven ? START_OFFSET_IN : SPEED_IN);
    inputs.grainSize = signalOf(*this, GRAIN_SIZE_IN);
    inputs.grainFactor = signalOf(*this, GRAIN_FACTOR_IN);
    inputs.grainJitter = signalOf(*this, GRAIN_JITTER_IN);

    const engine::EventBufferBase* triggers = eventsOf(*this, TRIGGER_IN);
    if (triggers != nullptr && triggers->elementSize < sizeof(engine::NoteTriggerEvent)) {
        triggers = nullptr;
    }
    const uint32_t triggerCount = triggers != nullptr ? triggers->count : 0;
    uint32_t current = 0;
    uint32_t previous = 0;
    uint32_t next = 0;
    while (usable > 0 && stride == 2) {
        // Only events with an open gate start notes, and a carried-over one belongs to an earlier
        // block.
        while (next < triggerCount && (triggers->event<engine::NoteTriggerEvent>(next).gate == 0 ||
                                       triggers->timeAt(next) == engine::kCarriedOver)) {
            ++next;
        }
        // previous is the start of the last rendered piece, so a trigger inside the block is taken
        // after an extra empty piece at its frame. With 64 usable frames and a trigger at frame
        // 10, the pieces are 0 to 10 and 10 to 10, then the trigger, then 10 to 64. One at frame 0
        // is taken at once.
        if (next < triggerCount && (triggers->timeAt(next) >> 8) <= int32_t(previous)) {
            const auto& event = triggers->event<engine::NoteTriggerEvent>(next);
            handleTrigger(*context, event.time, int8_t(event.key), int8_t(event.velocity), positionDriven,
                          oversampledNow);
            ++next;
            continue;
        }
        uint32_t end = usable;
        if (next < triggerCount) {
            // The clamp ends the piece inside the block for a late trigger and stops one with an
            // earlier time from moving the position back.
            end = uint32_t(std::clamp<int32_t>(triggers->timeAt(next) >> 8, int32_t(current), int32_t(usable)));
        }
        bool sounded = false;
        for (SamplePlayerVoice& voice : voices) {
            // The |= form does not short-circuit, so render runs on each voice; the last argument
            // tells it whether an earlier voice has already sounded in this piece.
            sounded |= voice.render(positionDriven, current, end, samples, &position, inputs, sounded);
        }
        if (!sounded) {
            if (playing) {
                reportPlaying(int32_t(current << 8), 0);
                playing = 0;
            }
            // No voice sounded, so the piece is cleared here. Each sub-frame takes two samples:
            // with four sub-frames, frame 10 starts at sample 80.
            std::fill(samples + std::size_t(current) * 2 * subFrames, samples + std::size_t(end) * 2 * subFrames,
                      0.0f);
        }
        previous = current;
        current = end;
        if (current == usable) {
            break;
        }
    }
    // These outputs hold one value for the whole block, so after several triggers they show the
    // state left by the last one.
    setConstant(audioOut(*this, 2), position);
    setConstant(audioOut(*this, 3), firstZoneIndex);
    for (uint32_t i = 0; i < 3; ++i) {
        setConstant(audioOut(*this, 4 + i), float(zoneParameterSums[i]));
    }
}

} // namespace tmo::common_atoms
