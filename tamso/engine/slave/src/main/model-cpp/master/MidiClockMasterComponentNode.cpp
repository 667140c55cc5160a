/*
 * Turns the transport's recent history into MIDI clock, start, stop, continue and song position
 * messages on a note event outport. process() clears the outport, reads position, tempo and play
 * flag frame by frame from three rings, delayed by the total processing delay, and then either
 * reports a transport change or lets tick() advance the clock. Start, continue and song position
 * reset the phases that tick() works on. Settings, phases, markers and the previous play flag
 * persist from chunk to chunk.
 */
#include "tmo/master/MidiClockMasterComponentNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/PortType.h"
#include "tmo/control/DiscreteValueAtomNode.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/master/MidiClockEvents.h"
#include "tmo/routing/SelectableNoteSourceNode.h"

namespace tmo::core {

namespace {

constexpr uint16_t OUTPORT_CAPACITY = 32;
constexpr double TWO_TO_MINUS_32 = 1.0 / 4294967296.0;

enum : uint8_t { CLOCK = 0xF8, START = 0xFA, CONTINUE = 0xFB, STOP = 0xFC, SONG_POSITION = 0xF2 };

// The result saturates instead of overflowing: 10 ms at 48000 Hz give 480 samples, and a negative
// offset gives a negative count.
int32_t samplesOf(double milliseconds, double sampleRate) noexcept
{
    return saturatingInt32(milliseconds * 0.001 * std::round(sampleRate));
}

// A history ring read frame by frame, from the entry `back` before the newest
// on; a ring without entries reads as zero.
class Walk {
public:
    Walk(int32_t newest, int32_t count, int64_t back) noexcept : count(count)
    {
        if (count > 0) {
            // The remainder can be negative, so one count is added: newest 2, count 8 and back 5
            // give -3, then entry 5. Reducing `back` first keeps any distance within the ring.
            const int64_t index = (int64_t(newest) - back % count) % count;
            at = int32_t(index < 0 ? index + count : index);
        }
    }
    template <class T>
    T read(const T* entries, T none) noexcept
    {
        if (count <= 0 || entries == nullptr) {
            return none;
        }
        const T value = entries[at];
        at = at + 1 == count ? 0 : at + 1;
        return value;
    }

private:
    int32_t count;
    int32_t at = 0;
};

// Where a marker's absolute sample time lies in the chunk: strictly inside
// it, else -1.
int32_t indexIn(int64_t markerTime, int64_t chunkStart, uint32_t frames) noexcept
{
    // Frame 0 counts as outside. With -1 as the start index, the test i >= startIndex in process()
    // holds for every frame.
    const int64_t index = markerTime - chunkStart;
    return index > 0 && index < int64_t(frames) ? int32_t(index) : -1;
}

} // namespace

MidiClockMasterComponentNode::MidiClockMasterComponentNode(EngineObject* component, EngineObjectNode* sourceNode,
                                                           const Settings& settings, double sampleRate)
    : ComponentNode(component), outport(engine::port_type::kNoteEvents, OUTPORT_CAPACITY),
      offset(samplesOf(settings.offsetMs, sampleRate)), songPositionPointer(settings.songPositionPointer),
      startStop(settings.startStop), alwaysSendClock(settings.alwaysSendClock), sampleRate(sampleRate),
      sourceNode(sourceNode)
{
    adoptNoteSourcePart(this, sourceNode, &outport);
}

MidiClockMasterComponentNode::~MidiClockMasterComponentNode()
{
    deleteHeldPart(sourceNode);
}

// Clears the pointer so that the destructor no longer hands this part to deleteHeldPart().
void MidiClockMasterComponentNode::forgetPart(EngineObjectNode* part)
{
    if (part == sourceNode) {
        sourceNode = nullptr;
    }
}

engine::ProcessableAndProcessFunc MidiClockMasterComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &MidiClockMasterComponentNode::process);
}

void MidiClockMasterComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // A settings message without arguments leaves its setting unchanged.
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case offsetMessage:
        if (hasValue) {
            offset = samplesOf(arguments->getDouble(0), sampleRate);
        }
        break;
    case songPositionPointerMessage:
        if (hasValue) {
            songPositionPointer = arguments->getBool(0);
        }
        break;
    case startStopMessage:
        if (hasValue) {
            startStop = arguments->getBool(0);
        }
        break;
    case alwaysSendClockMessage:
        if (hasValue) {
            alwaysSendClock = arguments->getBool(0);
        }
        break;
    default:
        ComponentNode::processMessage(messageId, arguments);
        break;
    }
}

void MidiClockMasterComponentNode::skipChunk() noexcept
{
    outport.getBuffer()->clear();
}

// The song position counts sixteenths, four to a beat, and goes out as two 7-bit halves, low half
// first: n = 200 is sent as 72 and 1. Position 2.3 gives n = 9 and leaves 0.05 beats in
// targetPhase, the part the message cannot express. Only 14 bits are sent, so the number wraps
// after 16383.
void MidiClockMasterComponentNode::sendSongPositionAndContinue(int32_t frame, double position)
{
    const double sixteenths = std::floor(4.0 * position);
    // Clamped because converting an out-of-range double to an integer is undefined.
    const int64_t n = std::isfinite(sixteenths) ? int64_t(std::clamp(sixteenths, -9.0e18, 9.0e18)) : 0;
    targetPhase = position - double(n) / 4.0;
    shiftedPhase = emittedPhase = 0.0;
    // With -1 the next tick() is due at once, as floor(24 * emittedPhase) is then at least 0.
    ticksSent = -1.0;
    engine::EventBufferBase& events = *outport.getBuffer();
    midiclock::appendMessage(events, frame, STOP);
    midiclock::appendMessage(events, frame, SONG_POSITION, uint8_t(n & 0x7F), uint8_t((n >> 7) & 0x7F));
    midiclock::appendMessage(events, frame, CONTINUE);
}

// stopPosition is where playing last ended: after a stop at 8.0, playing from 8.05 continues,
// while playing from 8.2 starts anew.
void MidiClockMasterComponentNode::sendStartOrContinue(int32_t frame, double position)
{
    targetPhase = shiftedPhase = emittedPhase = 0.0;
    ticksSent = -1.0;
    // Not NaN-safe on purpose: a position without a value restarts.
    const bool resumes = std::abs(stopPosition - position) < 0.1;
    midiclock::appendMessage(*outport.getBuffer(), frame, resumes ? CONTINUE : START);
}

// targetPhase follows the tempo exactly, shiftedPhase adds the offset less one device block, and
// emittedPhase chases it in limited steps, so a changed offset or tempo bends the clock instead of
// making it jump. At 120 beats per minute a step stays between half and double the nominal one,
// and at 48000 Hz a clock falls due every 1000 samples once the phases agree.
void MidiClockMasterComponentNode::tick(int32_t frame, double beatsPerSample, double secondsPerSample,
                                        uint32_t blockLength, bool playing)
{
    targetPhase += beatsPerSample;
    shiftedPhase = targetPhase + beatsPerSample * (double(offset) - double(blockLength));
    double delta = shiftedPhase - emittedPhase;
    // Between 20 and 300 beats per minute, and between half and double the
    // transport's tempo.
    const double hi = std::min(5.0 * secondsPerSample, 2.0 * beatsPerSample);
    const double lo = std::max(secondsPerSample / 3.0, 0.5 * beatsPerSample);
    if (delta > hi) {
        delta = hi;
    }
    // The lower limit is applied last and wins when the limits cross, as at tempo 0, where hi is 0
    // and the clock runs on at 20 beats per minute. The negated test also catches NaN.
    if (!(delta >= lo)) {
        delta = lo;
    }
    emittedPhase += delta;
    if (std::floor(24.0 * emittedPhase) - ticksSent >= 1.0) {
        // Counted even when the message is withheld, so that no backlog of clocks builds up while
        // the transport is stopped.
        ticksSent += 1.0;
        if (playing || alwaysSendClock) {
            midiclock::appendMessage(*outport.getBuffer(), frame, CLOCK);
        }
    }
}

void MidiClockMasterComponentNode::process(const engine::Context* context)
{
    if (!context->realtime) {
        return;
    }
    engine::EventBufferBase& events = *outport.getBuffer();
    events.clear();
    if (context->sampleRate > 0 && std::isfinite(context->sampleRate)) {
        sampleRate = context->sampleRate;
    }
    const uint32_t frames = context->chunkLength;
    const int64_t delay = std::max<int32_t>(context->totalProcessingDelay, 0);
    const int64_t chunkStart = int64_t(context->sampleFrame);
    // Markers are kept as absolute times because the delay can carry them into a later chunk:
    // index 10 with delay 300 in chunks of 256 frames lands on frame 54 of the next chunk.
    if (context->preRollEndIndex != INT32_MIN) {
        startMarkerTime = chunkStart + context->preRollEndIndex + delay;
    }
    if (context->jumpIndex >= 0) {
        jumpMarkerTime = chunkStart + context->jumpIndex + delay;
    }
    const int32_t startIndex = indexIn(startMarkerTime, chunkStart, frames);
    const int32_t jumpIndex = indexIn(jumpMarkerTime, chunkStart, frames);
    const double secondsPerSample = context->inverseSampleRate;
    // Frame i reads the transport of `delay` frames earlier: the entry
    // delay + F - 1 - i before the newest. The three rings are walked from
    // the first frame's entry on, one entry per frame.
    const int64_t back = delay + int64_t(frames) - 1;
    Walk positions(context->positionHistory.newest, context->positionHistory.count, back);
    Walk tempos(context->tempoHistory.newest, context->tempoHistory.count, back);
    Walk flags(context->transportFlagHistory.newest, context->transportFlagHistory.count, back);

    for (uint32_t f = 0; f < frames; ++f) {
        const auto i = int32_t(f);
        const double tempo = tempos.read(context->tempoHistory.entries, 0.0);
        const bool playing = (flags.read(context->transportFlagHistory.entries, uint8_t(0)) & 1) != 0;
        const double position = double(positions.read(context->positionHistory.entries, int64_t(0))) * TWO_TO_MINUS_32;
        const double beatsPerSample = tempo / 60.0 * secondsPerSample;

        // Playing that sets in before the start marker only ticks at first; the i == startIndex
        // case below then sends the message at the marker itself.
        if (playing && i >= startIndex && !previousPlaying) {
            if (songPositionPointer) {
                sendSongPositionAndContinue(i, position);
            } else if (startStop) {
                sendStartOrContinue(i, position);
            }
        } else if (playing) {
            if (i >= startIndex && songPositionPointer && i == jumpIndex) {
                sendSongPositionAndContinue(jumpIndex, position);
            } else if (i == startIndex && (songPositionPointer || startStop)) {
                if (songPositionPointer) {
                    sendSongPositionAndContinue(i, position);
                } else {
                    sendStartOrContinue(i, position);
                }
            } else {
                tick(i, beatsPerSample, secondsPerSample, context->deviceBlockLength, playing);
            }
        } else if (previousPlaying) {
            if (songPositionPointer || startStop) {
                midiclock::appendMessage(events, i, STOP);
            }
            // Recorded even when no STOP goes out, for sendStartOrContinue() to compare the next
            // start against.
            stopPosition = double(context->getBeatTimeAt(i)) * TWO_TO_MINUS_32;
        } else {
            tick(i, beatsPerSample, secondsPerSample, context->deviceBlockLength, playing);
        }
        previousPlaying = playing;
    }
    // Four beats are 96 clocks, so taking both off together changes neither the differences
    // between the phases nor the next due clock, and keeps the numbers small enough to stay
    // precise.
    if (ticksSent > 96.0) {
        targetPhase -= 4.0;
        shiftedPhase -= 4.0;
        emittedPhase -= 4.0;
        ticksSent -= 96.0;
    }
}

} // namespace tmo::core
