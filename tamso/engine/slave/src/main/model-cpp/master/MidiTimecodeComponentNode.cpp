/*
 * Sends MIDI time code for the transport's position in seconds. While time advances, process()
 * sends a quarter frame message whenever the position enters a new quarter of a frame, cycling
 * through the eight pieces of pieceByte(). On a jump, or when the stopped position moves far
 * enough, sendFullFrame() sends the whole time at once. lastFrame, lastQuarterFrame and nextPiece
 * carry the state from chunk to chunk.
 */
#include "tmo/master/MidiTimecodeComponentNode.h"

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

// Time code has no negative times (and none without a value): nothing is
// sent for them.
bool representable(double seconds) noexcept
{
    // The upper bound lies below 2^32, which keeps the conversion to uint32_t in clockOf() in
    // range; NaN fails the comparison.
    return seconds >= 0.0 && seconds < 4.0e9;
}

struct WallTime {
    uint8_t hours, minutes, seconds;
};

// Hours wrap after a day: 3725.8 gives 1:02:05 and 90000 gives 1:00:00.
WallTime clockOf(double time) noexcept
{
    const auto whole = uint32_t(time);
    return {uint8_t(whole / 3600 % 24), uint8_t(whole / 60 % 60), uint8_t(whole % 60)};
}

} // namespace

MidiTimecodeComponentNode::MidiTimecodeComponentNode(EngineObject* component, EngineObjectNode* sourceNode,
                                                     double framesPerSecond, int32_t wholeFrames, int32_t rateCode)
    : ComponentNode(component), outport(engine::port_type::kNoteEvents, OUTPORT_CAPACITY),
      framesPerSecond(framesPerSecond), wholeFrames(wholeFrames > 0 ? wholeFrames : 24), rateCode(rateCode),
      sourceNode(sourceNode)
{
    adoptNoteSourcePart(this, sourceNode, &outport);
}

MidiTimecodeComponentNode::~MidiTimecodeComponentNode()
{
    deleteHeldPart(sourceNode);
}

void MidiTimecodeComponentNode::forgetPart(EngineObjectNode* part)
{
    if (part == sourceNode) {
        sourceNode = nullptr;
    }
}

engine::ProcessableAndProcessFunc MidiTimecodeComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &MidiTimecodeComponentNode::process);
}

void MidiTimecodeComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId != rateMessage) {
        ComponentNode::processMessage(messageId, arguments);
        return;
    }
    if (arguments == nullptr || arguments->count < 3) {
        return;
    }
    framesPerSecond = arguments->getDouble(0);
    // Used as a divisor for the frame field, so it must stay above zero.
    wholeFrames = arguments->getInt(1) > 0 ? arguments->getInt(1) : 24;
    rateCode = arguments->getInt(2);
}

void MidiTimecodeComponentNode::skipChunk() noexcept
{
    outport.getBuffer()->clear();
}

// The rate sits above the five hour bits: rate 3 at hour 10 gives 96 + 10 = 106. The frame field
// counts within the second, so frame number 62 with 25 whole frames becomes 12.
void MidiTimecodeComponentNode::sendFullFrame(int32_t frame, double time, int32_t frameNumber)
{
    lastQuarterFrame = -1;
    lastFrame = frameNumber;
    const WallTime clock = clockOf(time);
    const uint8_t bytes[10] = {0xF0,
                               0x7F,
                               0x7F,
                               0x01,
                               0x01,
                               uint8_t(((rateCode & 3) << 5) + clock.hours),
                               clock.minutes,
                               clock.seconds,
                               uint8_t(frameNumber % wholeFrames),
                               0xF7};
    midiclock::appendSysex(*outport.getBuffer(), frame, bytes, 10);
}

// Piece 0 stores the time in the member fields and the later pieces read only those, so all eight
// describe one instant although they are spread over two frames. The high nibble names the piece
// and the low one carries data: 19 seconds go out as 0x23 and 0x31.
uint8_t MidiTimecodeComponentNode::pieceByte(int32_t piece, double time, double exact) noexcept
{
    switch (piece) {
    case 0: {
        const WallTime clock = clockOf(time);
        hours = clock.hours;
        minutes = clock.minutes;
        seconds = clock.seconds;
        frames = uint8_t(saturatingInt32(std::floor(exact)) % wholeFrames);
        return frames & 0x0F;
    }
    case 1: return 0x10 | ((frames >> 4) & 0x01);
    case 2: return 0x20 | (seconds & 0x0F);
    case 3: return 0x30 | ((seconds >> 4) & 0x03);
    case 4: return 0x40 | (minutes & 0x0F);
    case 5: return 0x50 | ((minutes >> 4) & 0x03);
    case 6: return 0x60 | (hours & 0x0F);
    // Rate 3 at hour 17 gives 0x70 + 6 + 1 = 0x77.
    default: return 0x70 | ((rateCode << 1) & 0x06) | ((hours >> 4) & 0x01);
    }
}

void MidiTimecodeComponentNode::process(const engine::Context* context)
{
    if (!context->realtime) {
        return;
    }
    outport.getBuffer()->clear();
    const double secondsPerSample = context->inverseSampleRate;
    if (!context->advancing) {
        running = false;
        const double time = context->startSeconds;
        if (!representable(time)) {
            return;
        }
        const int32_t current = saturatingInt32(std::floor(time * framesPerSecond));
        // A step of one frame while stopped is not reported: with lastFrame at 100, frames 100 and
        // 101 send nothing, while 99 and 102 do. The sum is 64 bits wide so that it cannot
        // overflow.
        if (current < lastFrame || int64_t(current) > int64_t(lastFrame) + 1) {
            sendFullFrame(0, time, current);
        }
        return;
    }
    if (!running) {
        running = true;
        // Beginning with piece 0 fills the stored time before other pieces read it, and -1 differs
        // from every quarter, so the first representable sample sends a message.
        lastFrame = lastQuarterFrame = -1;
        nextPiece = 0;
    }
    for (uint32_t f = 0; f < context->chunkLength; ++f) {
        const auto i = int32_t(f);
        const double time = context->secondsPosition + double(i) * secondsPerSample;
        if (!representable(time)) {
            continue;
        }
        const double exact = time * framesPerSecond;
        const int32_t quarter = saturatingInt32(std::floor(4.0 * exact));
        // Comes before the quarter test because sendFullFrame() resets lastQuarterFrame, which
        // makes a quarter frame follow in the same sample.
        if (context->jumpIndex >= 0 && i == context->jumpIndex) {
            sendFullFrame(i, time, saturatingInt32(std::floor(exact)));
        }
        // At 25 frames per second and 48000 Hz this holds once every 480 samples.
        if (quarter != lastQuarterFrame) {
            lastFrame = saturatingInt32(std::floor(exact));
            lastQuarterFrame = quarter;
            midiclock::appendMessage(*outport.getBuffer(), i, 0xF1, pieceByte(nextPiece, time, exact));
            nextPiece = (nextPiece + 1) & 7;
        }
    }
}

} // namespace tmo::core
