/*
 * Publishes the transport state found in the context as events and sample signals on a set of
 * outports. Ports that can switch width own a 32-bit and a 64-bit outport from construction on;
 * the double precision setting selects both the outport handed out and the process variant that
 * fills it, so the two must change together. Flags, positions, tempo and increments are read from
 * the context's histories through one shared delay. Apart from the real-time flag, new values are
 * written where computes() asks for them, and port 1 also when port 6 needs it.
 */
#include "tmo/master/TransportComponentNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/master/TransportComponent.h"

namespace tmo::common_atoms {

namespace {

// Beat times are integers with 32 fractional bits; multiplying by this gives beats, so 6442450944
// becomes 1.5.
constexpr double TWO_TO_MINUS_32 = 1.0 / 4294967296.0;
constexpr double TWO_TO_32 = 4294967296.0;
constexpr engine::PortType FLOAT_EVENTS = 9;
constexpr engine::PortType AUDIO_32 = 0;
constexpr engine::PortType AUDIO_64 = 4;

// Ports carrying on/off events. The constructor, getOutputPortType and the zeroing loop all rely
// on this one test, so a port added here changes its outport class and its reported type together.
constexpr bool isBoolPort(uint32_t port) noexcept
{
    return port == 0 || port == 8 || port == 10 || port == 12;
}

// The ports whose samples are 32- or 64-bit as the node's width says.
constexpr bool switchesWidth(uint32_t port) noexcept
{
    return port == 1 || port == 3 || port == 6 || port == 7 || port == 9;
}

// The frame is narrowed to 32 bits, so callers pass frames that lie within the chunk.
void appendBool(engine::EventBufferBase& buffer, int64_t frame, bool value)
{
    buffer.append(engine::BoolEvent{engine::frameToTime(int32_t(frame)), value});
}

// The transport's flag `back` entries before the newest (0 without history).
uint8_t flagAt(const engine::Context::FlagHistory& history, int32_t back) noexcept
{
    // Wraps the flag history's fields in the generic history type to reuse its indexing.
    return engine::Context::History<uint8_t>{history.newest, history.count, history.entries}.at(back);
}

} // namespace

TransportComponentNode::TransportComponentNode(core::EngineObject* component, bool doublePrecision,
                                               int64_t connectionMask)
    : ComponentNode(component), doublePrecision(doublePrecision), connectionMask(connectionMask)
{
    channelCount = 1;
    // Creates each outport once, for both widths where a port can switch, so that a later change
    // of precision needs no allocation.
    for (uint32_t port = 0; port < OUTPORT_COUNT; ++port) {
        if (isBoolPort(port)) {
            narrow[port] = std::make_unique<engine::DiscreteParameterOutport>(engine::port_type::kBoolValues,
                                                                             EVENT_CAPACITY);
        } else if (port == 5) {
            narrow[port] = std::make_unique<engine::EventOutport>(FLOAT_EVENTS, EVENT_CAPACITY);
        } else {
            // Ports 13 and 14 hold one value for the whole chunk and need a single frame.
            const uint32_t frames = port == 13 || port == 14 ? 1 : AUDIO_FRAMES;
            narrow[port] = std::make_unique<engine::AudioOutport>(frames, 1);
            if (switchesWidth(port)) {
                wide[port] = std::make_unique<engine::Audio64Outport>(frames, 1);
            }
        }
    }
    // Every block marks the per-sample outports as such, computed or not:
    // their frames start at zero, never as uninitialised memory.
    for (uint32_t port = 0; port < OUTPORT_COUNT; ++port) {
        for (engine::Outport* outport : {narrow[port].get(), wide[port].get()}) {
            // Event outports are skipped because the cast below is valid only for sample buffers;
            // the byte count uses the buffer's own sample size and so fits either width.
            if (outport != nullptr && !isBoolPort(port) && port != 5) {
                engine::AudioBuffer& buffer = *static_cast<engine::AudioOutport*>(outport)->getBuffer();
                std::memset(buffer.samples(), 0, std::size_t(buffer.capacity) * buffer.sampleSize);
            }
        }
    }
}

TransportComponentNode::~TransportComponentNode() = default;

void TransportComponentNode::build()
{
    ComponentNode::build();
    // Only the delay is fetched here, as precision and connection mask came through the
    // constructor. If the object is of another type, the delay keeps its previous value.
    if (const auto* model = dynamic_cast<const TransportComponent*>(getEngineObject())) {
        absoluteDelay = model->getAbsoluteDelay();
    }
}

engine::Outport* TransportComponentNode::getOutport(engine::uint port)
{
    if (port >= OUTPORT_COUNT) {
        return nullptr;
    }
    // Ports without a 64-bit outport give their 32-bit one even in double precision.
    return doublePrecision && wide[port] != nullptr ? wide[port].get() : narrow[port].get();
}

uint32_t TransportComponentNode::getOutputPortType(uint32_t index) const
{
    if (index >= OUTPORT_COUNT) {
        return DEFAULT_PORT_TYPE;
    }
    if (isBoolPort(index)) {
        return uint32_t(engine::port_type::kBoolValues);
    }
    if (index == 5) {
        return uint32_t(FLOAT_EVENTS);
    }
    // Has to agree with getOutport: in double precision port 3 reports 64-bit samples, while port
    // 4 stays at 32-bit.
    return uint32_t(doublePrecision && switchesWidth(index) ? AUDIO_64 : AUDIO_32);
}

// The three messages handled here do not reach the base class, even when their argument is
// missing; other ids are passed on.
void TransportComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool hasValue = arguments != nullptr && arguments->count >= 1;
    switch (messageId) {
    case ABSOLUTE_DELAY_MESSAGE:
        if (hasValue) {
            absoluteDelay = arguments->getInt(0);
        }
        return;
    case DOUBLE_PRECISION_MESSAGE:
        if (hasValue) {
            doublePrecision = arguments->getBool(0);
            // The process function is chosen from doublePrecision. Without this call the old
            // variant would keep filling one set of buffers while getOutport hands out the other.
            updateProcessFunc();
        }
        return;
    case CONNECTION_MASK_MESSAGE:
        if (hasValue) {
            connectionMask = arguments->getInt64(0);
        }
        return;
    default:
        ComponentNode::processMessage(messageId, arguments);
    }
}

engine::ProcessableAndProcessFunc TransportComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return doublePrecision ? engine::ProcessableAndProcessFunc::of(this, &TransportComponentNode::process<double>)
                           : engine::ProcessableAndProcessFunc::of(this, &TransportComponentNode::process<float>);
}

// Valid only for sample ports, as the cast is unchecked; it reaches the 32-bit outport whatever
// the precision.
engine::AudioOutport& TransportComponentNode::audio(uint32_t port) const noexcept
{
    return *static_cast<engine::AudioOutport*>(narrow[port].get());
}

// Valid only for the on/off ports and port 5, whose outports hold events.
engine::EventOutport& TransportComponentNode::events(uint32_t port) const noexcept
{
    return *static_cast<engine::EventOutport*>(narrow[port].get());
}

// Fills the outports for one chunk. Steps that reuse earlier results depend on the order: values
// are carried over before the event steps edit them, and positions are computed before the shuffle
// reads them.
template <class Sample>
void TransportComponentNode::process(const engine::Context* context)
{
    constexpr bool wideSamples = std::is_same_v<Sample, double>;
    // Never more frames than the sample buffers were created with.
    const int32_t n = int32_t(std::min<uint32_t>(context->chunkLength, AUDIO_FRAMES));
    // Reading further back than the history minus the block would wrap into
    // entries the transport has overwritten: the delay is held there.
    const int64_t depth = std::max(context->positionHistory.count, 0);
    // With 1024 entries, 64 frames and a delay of 2000, the delay is held at 960, and frame 0
    // reads entry 960 + 63 = 1023, the oldest one. The bound comes from the position history and
    // applies to the other histories too. A negative delay passes unchanged: at -10 the frames
    // from 53 on all read the newest entry.
    const int64_t delay = std::min<int64_t>(absoluteDelay, std::max<int64_t>(depth - n, 0));
    // Entries before the newest that sample i reads; a negative delay reads
    // the newest.
    auto back = [delay, n](int32_t i) { return int32_t(std::max<int64_t>(delay + n - 1 - i, 0)); };
    // The per-frame buffer of `port`, marked as one value per frame: in this
    // variant's width for the ports that switch, 32-bit for the others.
    auto perFrame = [](engine::AudioOutport& outport) -> engine::AudioBuffer& {
        engine::AudioBuffer& buffer = *outport.getBuffer();
        buffer.layout = 1;
        return buffer;
    };
    // Only for ports that switch width: in the double variant the others have no 64-bit outport to
    // dereference.
    auto samples = [&](uint32_t port) -> Sample* {
        if constexpr (wideSamples) {
            return perFrame(*static_cast<engine::AudioOutport*>(wide[port].get())).samples64();
        } else {
            return perFrame(audio(port)).samples();
        }
    };
    auto floats = [&](uint32_t port) -> float* { return perFrame(audio(port)).samples(); };

    // 1, 2: carried values, the tick list emptied, the real-time flag.
    events(10).carryOverLastEvent();
    events(0).carryOverLastEvent();
    if (computes(8)) {
        events(8).carryOverLastEvent();
    }
    // Ticks are momentary, so nothing of them is carried into the next chunk.
    events(5).getBuffer()->clear();
    appendBool(*events(10).getBuffer(), 0, context->realtime);

    // 3: playing, with the start (or else the stop) the delayed flags show.
    if (computes(0)) {
        // Bit 1 of a flag entry says the transport plays, bit 2 marks a start and bit 4 a stop.
        engine::EventBufferBase& buffer = *events(0).getBuffer();
        const bool atStart = (flagAt(context->transportFlagHistory, back(0)) & 1) != 0;
        // The carried event is corrected to the delayed state at frame 0 instead of being followed
        // by a second event there.
        if (buffer.count > 0 && buffer.timeAt(0) == engine::kCarriedOver) {
            buffer.event<engine::BoolEvent>(0).value = atStart;
        } else {
            appendBool(buffer, 0, atStart);
        }
        int32_t start = -1;
        int32_t stop = -1;
        // The search ends at the first start, which takes precedence over a stop. With playing set
        // at frame 0 and a stop at frame 20, the port shows true, then false from frame 20.
        for (int32_t i = 0; i < n && start < 0; ++i) {
            const uint8_t flag = flagAt(context->transportFlagHistory, back(i));
            start = (flag & 2) != 0 ? i : start;
            stop = stop < 0 && (flag & 4) != 0 ? i : stop;
        }
        if (start >= 0) {
            appendBool(buffer, start, true);
        } else if (stop >= 0) {
            appendBool(buffer, stop, false);
        }
    }

    // 4: a queued launch position pending, switching where the delayed
    // reader reaches its arrival.
    if (computes(8)) {
        engine::EventBufferBase& buffer = *events(8).getBuffer();
        const bool pending = context->queuedLaunchPending;
        const int32_t arrival = context->lastQueuedLaunchReachedAt;
        // INT32_MIN stands for no arrival and is kept out of the sum. Otherwise the delay shifts
        // the arrival: at -80 with a delay of 100 the switch falls on frame 20.
        const int64_t reached = arrival == INT32_MIN ? INT32_MIN : delay + arrival;
        // The value at the chunk's start: an arrival still ahead of the delayed reader means the
        // launch is pending for it, even if the transport has already jumped.
        const bool before = reached > 0 || pending;
        if (buffer.count == 0) {
            appendBool(buffer, 0, pending);
        } else {
            // An event at frame 0 is added only if the carried value is wrong, so a steady state
            // adds nothing.
            if (buffer.event<engine::BoolEvent>(0).value != before) {
                appendBool(buffer, 0, before);
            }
            if (reached >= 0 && reached < n) {
                appendBool(buffer, reached, pending);
            }
        }
    }

    // 5: the grid ticks at the frame where each sounds.
    if (computes(5) && context->beatEvents != nullptr) {
        engine::EventBufferBase& buffer = *events(5).getBuffer();
        for (int32_t k = 0; k < context->beatEventCount; ++k) {
            const engine::BeatEvent& tick = context->beatEvents[k];
            // Rounds the fixed-point sample time up to a whole frame: 10.25 becomes 11, and
            // exactly 10 stays 10. The delay does not apply to ticks.
            const int64_t frame = int64_t((tick.sampleTime + 0xFFFFFFFFull) >> 32);
            buffer.append(engine::FloatEvent{engine::frameToTime(int32_t(frame)),
                                             float(double(tick.position) * TWO_TO_MINUS_32)});
        }
    }

    // 6 to 8: positions.
    const bool positionNeeded = computes(1) || computes(6);
    // Fetched even when not computed, because the call also marks the buffer as holding one value
    // per frame.
    Sample* position = samples(1);
    // Port 6 is derived from these samples, so they are filled for it as well.
    if (positionNeeded) {
        for (int32_t i = 0; i < n; ++i) {
            position[i] = Sample(double(context->positionHistory.at(back(i))) * TWO_TO_MINUS_32);
        }
    }
    Sample* continuous = samples(7);
    if (computes(7)) {
        for (int32_t i = 0; i < n; ++i) {
            continuous[i] = Sample(double(context->continuousHistory.at(back(i))) * TWO_TO_MINUS_32);
        }
    }

    // 9: tempo.
    float* tempo = floats(4);
    if (computes(4)) {
        for (int32_t i = 0; i < n; ++i) {
            tempo[i] = float(context->tempoHistory.at(back(i)));
        }
    }

    // 10: the play position bent by the groove's shuffle.
    Sample* shuffled = samples(6);
    if (computes(6)) {
        // Values that are not finite become 0, which keeps the conversion of the shift to an
        // integer defined.
        const double factor = std::isfinite(context->shuffleFactor) ? context->shuffleFactor : 0.0;
        const double amount = std::isfinite(context->shuffleAmount) ? context->shuffleAmount : 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const double x = double(position[i]);
            const double fraction = x - std::trunc(x);
            const double c = std::cos(2.0 * std::numbers::pi * fraction * factor);
            // The shift lies between 0 and an eighth of a beat times the amount, and is 0 on whole
            // beats. With factor 1 and amount 1, position 2.5 has a cosine of -1, a shift of
            // 536870912 and comes out as 2.375.
            const int64_t shift = int64_t(std::trunc(-536870912.0 * amount * (0.5 * c - 0.5)));
            shuffled[i] = Sample(double(int64_t(std::trunc(x * TWO_TO_32)) - shift) * TWO_TO_MINUS_32);
        }
    }

    // 11: beats per sample, the transport's own increments while it played.
    float* increment = floats(2);
    if (computes(2)) {
        const int64_t fallback = context->advancePerSample;
        int64_t computed = 0;
        if (context->advancing && context->tempo != nullptr && context->sampleRate > 0) {
            // Tempo 120 at 48000 samples per second gives 178956 after truncation. A result that
            // is not a number, not positive or too large for 64 bits becomes 0 and so leads to the
            // fallback.
            const double value = std::trunc(TWO_TO_32 / 60.0 * context->tempo[0] / context->sampleRate);
            computed = value > 0 && value < 9.2e18 ? int64_t(value) : 0;
        }
        // The increment history holds one entry per frame.
        const bool withRing = context->advanceHistory.count > 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = back(i);
            int64_t value = fallback;
            // Frames in which the transport stood still use the fallback, as do playing frames
            // whose increment is not positive.
            if ((flagAt(context->transportFlagHistory, k) & 1) != 0) {
                const int64_t played = withRing ? context->advanceHistory.at(k) : computed;
                value = played > 0 ? played : fallback;
            }
            increment[i] = float(double(value) * TWO_TO_MINUS_32);
        }
    }

    // 12: the bar length of each frame's time signature.
    Sample* bar = samples(9);
    if (computes(9)) {
        if (context->timeSignatures == nullptr) {
            // Without time signatures a bar counts as four beats.
            std::fill_n(bar, n, Sample(4.0));
        } else {
            uint32_t previous = 0;
            Sample length = 0;
            for (int32_t i = 0; i < n; ++i) {
                const engine::TimeSignature& signature = context->timeSignatures[i].timeSignature;
                // The bar length is worked out again only when the signature changes. A signature
                // of 0 gives length 0 and never reaches getBarDuration.
                if (i == 0 || signature.signature != previous) {
                    previous = signature.signature;
                    length = previous == 0 ? Sample(0)
                                           : Sample(double(signature.getBarDuration()) * TWO_TO_MINUS_32);
                }
                bar[i] = length;
            }
        }
    }

    // 13 to 15: the transport's value atoms and the groove.
    if (computes(11) && context->crossfader != nullptr && context->crossfader->channels == 1 &&
        context->crossfader->sampleSize == 4) {
        // Copied only from a single channel of 4-byte samples, the format of this port; otherwise
        // the port keeps its earlier contents.
        audio(11).getBuffer()->copyFrom(*context->crossfader, uint32_t(n));
    }
    if (computes(12) && context->fillModeEvents != nullptr) {
        events(12).getBuffer()->copyFrom(*context->fillModeEvents);
    }
    for (uint32_t port : {13u, 14u}) {
        if (computes(port)) {
            engine::AudioBuffer& buffer = *audio(port).getBuffer();
            // Layout 0 goes with the one-frame buffers made for these ports, in contrast to layout
            // 1 for a value per frame.
            buffer.layout = 0;
            buffer.samples()[0] = port == 13 ? context->shuffleFactor : context->shuffleAmount;
        }
    }

    // 16: seconds.
    Sample* seconds = samples(3);
    if (computes(3)) {
        const double step = context->inverseSampleRate;
        // Computed from the chunk's start rather than read from a history: at 10 s with a delay of
        // 480 samples at 48000, frame 0 shows 9.99 s. A negative delay therefore runs ahead here
        // instead of holding the newest value.
        const double start = context->secondsPosition - double(delay) * step;
        for (int32_t i = 0; i < n; ++i) {
            seconds[i] = Sample(start + double(i) * step);
        }
    }
}

// The template's body lives in this source file, so both widths are instantiated here for other
// translation units.
template void TransportComponentNode::process<float>(const engine::Context*);
template void TransportComponentNode::process<double>(const engine::Context*);

} // namespace tmo::common_atoms
