/*
 * Turns held notes into a stepped pattern of notes. process walks the block frame by frame: input
 * events change the held list, a step is played once humanizedNext is reached, and sounding notes
 * end when their time has come. Pattern entries are indexes into held, so a change to held, the
 * mode or the octaves must be followed by rebuildPattern. Steps and note ends are scheduled in
 * beat time, while event times count 256 to a sample. When neither enabled nor draining, the
 * exposed output forwards the input directly.
 */
#include "tmo/midi/AbstractArpeggiatorComponentNode.h"

#include <algorithm>
#include <cmath>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::core {

using atom_ports::tempoOf;

namespace {

// Each thread has its own sequence, so seeding affects only draws made on the same thread.
thread_local uint32_t randState = 1;

constexpr int64_t THIRTY_SECOND = int64_t(1) << 27;

[[noreturn]] void unreachable(int line)
{
    base::core::abortWithMessage(base::core::String("Unreachable"), __FILE__, line);
}

// x mod r, never negative.
int64_t positiveRemainder(int64_t x, int64_t r) noexcept
{
    // The % operator keeps the sign of x: -3 % 8 is -3, which becomes 5 here.
    const int64_t m = x % r;
    return m < 0 ? m + r : m;
}

// Keys out of range move by whole octaves into the top or bottom twelve, so the note name stays:
// 130 becomes 118 and -1 becomes 11.
int32_t foldKey(int32_t key) noexcept
{
    if (key > 127) {
        return (key - 116) % 12 + 116;
    }
    if (key < 0) {
        return (key % 12 + 12) % 12;
    }
    return key;
}

// For these modes rebuildPattern leaves held unsorted, so its order remains the order of the key
// presses.
bool keepsPressOrder(uint32_t mode) noexcept
{
    return mode == AbstractArpeggiatorComponentNode::ALL || mode == AbstractArpeggiatorComponentNode::FLOW;
}

// The modes whose octave-per-cycle offset counts up from the lowest octave.
bool countsOctavesUp(uint32_t mode)
{
    using N = AbstractArpeggiatorComponentNode;
    switch (mode) {
    case N::ALL: case N::DOWN: case N::UP_DOWN: case N::UP_THEN_DOWN: case N::RANDOM: case N::FLOW:
    case N::CONVERGE_DOWN: case N::DIVERGE_UP: case N::THUMB_DOWN: case N::PINKY_DOWN:
        return true;
    case N::UP: case N::DOWN_UP: case N::DOWN_THEN_UP: case N::CONVERGE_UP: case N::DIVERGE_DOWN: case N::THUMB_UP:
    case N::PINKY_UP:
        return false;
    default:
        unreachable(__LINE__);
    }
}

// The value goes into velocity whatever the type, which is also where handleInput reads the
// expression values.
engine::NoteEvent noteEvent(int32_t t, int32_t type, int32_t channel, int32_t key, float value) noexcept
{
    engine::NoteEvent e{};
    e.time = t;
    e.type = type;
    e.channel = channel;
    e.key = key;
    e.velocity = value;
    if (type == engine::NoteEvent::noteOn) {
        e.stack = 256;
        e.noteId = -1;
    }
    return e;
}

} // namespace

int32_t arpeggiatorRand() noexcept
{
    // Unsigned arithmetic wraps by definition, and 15 bits are taken from the upper half. From
    // state 1 the new state is 2745024 and the result is 41; results lie between 0 and 32767.
    randState = randState * 214013u + 2531011u;
    return int32_t((randState >> 16) & 32767u);
}

void seedArpeggiatorRand(uint32_t state) noexcept
{
    randState = state;
}

// The humanizing generator takes its seed from arpeggiatorRand, so its start depends on the
// constructing thread's random state and on how many draws came before.
AbstractArpeggiatorComponentNode::AbstractArpeggiatorComponentNode(EngineObject* component)
    : ComponentNode(component), generator(uint32_t(arpeggiatorRand()))
{
    // The largest pattern has each held note in octaves 0 to MAX_OCTAVES. With the room reserved
    // here, rebuilding during processing does not allocate.
    pattern.reserve(std::size_t(MAX_HELD) * (MAX_OCTAVES + 1));
    // At most one sounding note per channel and output key.
    sounding.reserve(16 * 128);
    route();
}

// Has to be called after each change to enabled, draining or input, as the forward target depends
// on all three.
void AbstractArpeggiatorComponentNode::route() noexcept
{
    exposed.setForward(enabled || draining ? &own : const_cast<engine::Outport*>(input));
}

void AbstractArpeggiatorComponentNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port != 0) {
        return;
    }
    input = outport;
    // Null when the connected port carries no events; process then sees no input, while forwarding
    // still works with the port itself.
    inputEvents = dynamic_cast<const engine::EventOutport*>(outport);
    route();
}

void AbstractArpeggiatorComponentNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == RELEASE_MESSAGE) {
        // Only a flag is set, because the note offs have to go into the output buffer that process
        // prepares.
        releaseRequested = true;
        return;
    }
    ComponentNode::processMessage(messageId, arguments);
}

engine::ProcessableAndProcessFunc AbstractArpeggiatorComponentNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &AbstractArpeggiatorComponentNode::process);
}

void AbstractArpeggiatorComponentNode::requestRelease()
{
    releaseRequested = true;
    octaveIndex = 0;
}

void AbstractArpeggiatorComponentNode::resetStepPosition()
{
    stepIndex = -1;
    octaveIndex = 0;
}

void AbstractArpeggiatorComponentNode::setEnabled(bool value) noexcept
{
    enabled = value;
    // The own output stays routed until the note offs have been sent; process clears draining
    // afterwards.
    if (!value && (heldCount > 0 || !sounding.empty())) {
        // Sounding notes of released keys end too, instead of sticking.
        draining = true;
    }
    route();
}

void AbstractArpeggiatorComponentNode::setOctaves(int32_t value)
{
    value = std::clamp(value, 0, MAX_OCTAVES);
    if (value != octaves) {
        octaves = value;
        rebuildPattern();
    }
}

void AbstractArpeggiatorComponentNode::setPendingMode(int32_t value) noexcept
{
    // The new mode waits for process, which applies it and rebuilds the pattern before it takes
    // the block's events. Numbers outside 0 to 16 are ignored.
    if (value >= 0 && value <= 16 && uint32_t(value) != mode) {
        pendingMode = uint32_t(value);
        modeChangePending = true;
    }
}

int64_t AbstractArpeggiatorComponentNode::rate()
{
    // A quarter of a beat stands if getRate leaves r unchanged.
    engine::BeatTime r = ONE_BEAT / 4;
    getRate(r);
    return std::clamp<int64_t>(r, MIN_RATE, MAX_RATE);
}

int64_t AbstractArpeggiatorComponentNode::shuffleOffset(const engine::Context* context, int64_t x) const noexcept
{
    const double frac = std::fmod(double(x) * (1.0 / double(ONE_BEAT)), 1.0);
    // The shape rises from 0 to 1 and falls back along a cosine. With a shuffle factor of 2, a
    // quarter of the way into the beat gives 0.5 - 0.5 * cos(pi) = 1, so a full amount shifts by
    // 536870912; on the beat the shift is 0.
    const double shape = 0.5 - 0.5 * std::cos(2.0 * M_PI * frac * double(context->shuffleFactor));
    return int64_t(shape * double(context->shuffleAmount) * 536870912.0);
}

// Gives two positions for a frame. While stopped both come from freeRunningPosition; while playing
// they are read from the context's two histories. The shuffle offset is worked out once and taken
// from both, so the distance between them is kept.
AbstractArpeggiatorComponentNode::Positions
AbstractArpeggiatorComponentNode::positionsAt(const engine::Context* context, uint32_t frame, bool playing) const noexcept
{
    const bool shuffle = const_cast<AbstractArpeggiatorComponentNode*>(this)->isShuffleEnabled();
    if (!playing) {
        const int64_t r = freeRunningPosition;
        const int64_t m = r - (shuffle ? shuffleOffset(context, r) : 0);
        return {m, m};
    }
    int64_t p, c;
    const int32_t depth = std::min(context->positionHistory.count, context->continuousHistory.count);
    if (depth > 0) {
        const int64_t last = int64_t(context->chunkLength) - 1;
        // The delay is cut so that the first frame does not reach behind the oldest entry. With
        // 100 entries, a chunk of 64 and a delay of 50, d is 36: frame 0 reads entry 99 and frame
        // 63 reads entry 36.
        const int64_t d = std::min<int64_t>(delay, int64_t(depth) - 1 - last);
        const auto back = int32_t(std::clamp<int64_t>(d + last - int64_t(frame), 0, INT32_MAX));
        p = context->positionHistory.at(back);
        c = context->continuousHistory.at(back);
    } else {
        p = c = context->getBeatTimeAt(int32_t(frame));
    }
    const int64_t offset = shuffle ? shuffleOffset(context, p) : 0;
    return {p - offset, c - offset};
}

// The distance to the grid is measured on the musical position but applied to the event position.
// Just after a grid line the result is that line, otherwise the next one. With r four times
// THIRTY_SECOND, a remainder of half that unit goes back by it, and one of three units goes
// forward by one.
int64_t AbstractArpeggiatorComponentNode::snapped(const Positions& at, int64_t r)
{
    if (isFreeRunning()) {
        return at.event;
    }
    const int64_t rem = positiveRemainder(at.musical, r);
    return rem >= THIRTY_SECOND ? at.event - rem + r : at.event - rem;
}

void AbstractArpeggiatorComponentNode::scheduleFrom(const Positions& at, int64_t r)
{
    nominalNext = snapped(at, r);
    // The random shift goes only into humanizedNext. nominalNext stays on the grid, so shifts do
    // not add up from step to step.
    humanizedNext = nominalNext + int64_t(randomHumanizeOffset() * double(int64_t(0.7 * double(r))));
}

double AbstractArpeggiatorComponentNode::randomHumanizeOffset()
{
    const double h = getHumanize();
    if (h == 0.0) {
        return 0.0;
    }
    // The sum of two even draws, less one, favours values near zero and stays between -1 and 1.
    // Draws of 0.25 and 0.5 give -0.25 times h. With h at zero nothing is drawn at all.
    const double u1 = double(generator()) * (1.0 / 4294967296.0);
    const double u2 = double(generator()) * (1.0 / 4294967296.0);
    return h * std::clamp(u1 + u2 - 1.0, -1.0, 1.0);
}

// out is set at the start of process, so whatever sends events has to be called from within it.
void AbstractArpeggiatorComponentNode::emit(const engine::NoteEvent& event)
{
    out->append(event);
}

void AbstractArpeggiatorComponentNode::passOn(const engine::NoteEvent& event)
{
    out->append(event);
}

void AbstractArpeggiatorComponentNode::noteOff(int32_t t, int32_t channel, int32_t key)
{
    emit(noteEvent(t, engine::NoteEvent::noteOff, channel, key, 0.0f));
}

void AbstractArpeggiatorComponentNode::recomputeEarliest() noexcept
{
    // This value stands for no pending note off; it keeps the comparison in process false until a
    // note is added.
    earliestNoteOff = INT64_MAX;
    for (const SoundingNote& n : sounding) {
        earliestNoteOff = std::min(earliestNoteOff, n.noteOff);
    }
}

// Forgets the held keys as well as the sounding notes, so a key that is still down stays silent
// until it is pressed again. The note offs are sent at time 0, before the list that names them is
// cleared.
void AbstractArpeggiatorComponentNode::releaseAll()
{
    for (const SoundingNote& n : sounding) {
        noteOff(0, n.channel, n.outputKey);
    }
    sounding.clear();
    earliestNoteOff = INT64_MAX;
    heldCount = 0;
    for (HeldNote& h : held) {
        h = HeldNote{};
    }
    pattern.clear();
    freeRunningPosition = 0;
    stepIndex = -1;
    octaveIndex = 0;
    releaseRequested = false;
}

void AbstractArpeggiatorComponentNode::rebuildPattern()
{
    pattern.clear();
    const bool pressOrder = keepsPressOrder(mode);
    if (!pressOrder && !sortPatternByKey) {
        // Sorting held itself lets the octaves follow one another: 48 and 64 with one extra octave
        // give 48, 64, 60, 76. Sorting the finished pattern instead, as further down, gives 48,
        // 60, 64, 76.
        std::stable_sort(held, held + heldCount, [](const HeldNote& a, const HeldNote& b) {
            return a.key != b.key ? a.key < b.key : a.channel < b.channel;
        });
    }
    // With octavePerCycle the pattern holds one octave only, and startPatternNote adds the octave
    // of the current cycle.
    const int32_t top = octavePerCycle ? 0 : octaves;
    for (int32_t o = 0; o <= top; ++o) {
        for (uint32_t j = 0; j < heldCount; ++j) {
            pattern.push_back({int16_t(j), int16_t(foldKey(held[j].key + 12 * o))});
        }
    }
    if (!pressOrder && sortPatternByKey) {
        std::stable_sort(pattern.begin(), pattern.end(),
                         [](const PatternEntry& a, const PatternEntry& b) { return a.key < b.key; });
    }
    // Only neighbours are compared, so a repeat is dropped when the same key stands right before
    // it. In an unsorted pattern 60, 64, 60 all three stay.
    if (removeRepeatedKeys && !pattern.empty()) {
        std::size_t kept = 1;
        for (std::size_t i = 1; i < pattern.size(); ++i) {
            if (pattern[i].key != pattern[kept - 1].key) {
                pattern[kept++] = pattern[i];
            }
        }
        pattern.resize(kept);
    }
}

// The number of steps before the pattern starts over. For four entries UP_DOWN takes 6, as the two
// ends are not repeated, UP_THEN_DOWN takes 8, and the THUMB and PINKY modes take 6, alternating
// one fixed entry with the other three.
int32_t AbstractArpeggiatorComponentNode::getCycleLength() const
{
    if (heldCount == 0) {
        return 0;
    }
    const auto n = int32_t(pattern.size());
    switch (mode) {
    case ALL: case RANDOM: return 1;
    case UP: case DOWN: case FLOW: case CONVERGE_UP: case CONVERGE_DOWN: case DIVERGE_UP: case DIVERGE_DOWN: return n;
    case UP_DOWN: case DOWN_UP: return n < 2 ? 1 : 2 * n - 2;
    case UP_THEN_DOWN: case DOWN_THEN_UP: return 2 * n;
    case THUMB_UP: case THUMB_DOWN: case PINKY_UP: case PINKY_DOWN: return n < 3 ? n : 2 * n - 2;
    default: unreachable(__LINE__);
    }
}

int32_t AbstractArpeggiatorComponentNode::findHeld(int32_t channel, int32_t key) const noexcept
{
    for (uint32_t i = 0; i < heldCount; ++i) {
        if (held[i].channel == channel && held[i].key == key) {
            return int32_t(i);
        }
    }
    return -1;
}

// Ends the notes on a channel that match either key; a negative key switches that test off. The
// remaining notes are moved together in place and keep their order.
void AbstractArpeggiatorComponentNode::stopMatchingNotes(int32_t sourceKey, int32_t outputKey, int32_t channel,
                                                         int32_t t)
{
    bool any = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sounding.size(); ++i) {
        const SoundingNote& n = sounding[i];
        if (n.channel == channel && ((sourceKey >= 0 && n.sourceKey == sourceKey) ||
                                     (outputKey >= 0 && n.outputKey == outputKey))) {
            noteOff(t, n.channel, n.outputKey);
            any = true;
        } else {
            sounding[kept++] = n;
        }
    }
    sounding.resize(kept);
    if (any) {
        recomputeEarliest();
    }
}

void AbstractArpeggiatorComponentNode::handleInput(const engine::NoteEvent& event, int32_t t, const Positions& at)
{
    const int32_t type = event.type;
    // Other types have no key to look up, so they keep index -1 and are passed on below.
    const bool keyed = type <= engine::NoteEvent::pressureExpression || type == 12;
    const int32_t index = keyed ? findHeld(event.channel, event.key) : -1;
    if (type == engine::NoteEvent::noteOn) {
        // A note on for a key that is already held only updates its velocity; the pattern and the
        // step position stay.
        if (index >= 0) {
            held[index].velocity = event.velocity;
            return;
        }
        if (heldCount >= MAX_HELD || event.key < 0 || event.key > 127 || event.channel < 0 || event.channel > 15) {
            return;
        }
        if (heldCount == 0) {
            // The first key starts the schedule at its own position. If earlier notes still sound,
            // the running schedule is kept.
            if (sounding.empty()) {
                scheduleFrom(at, rate());
            }
            if (resetsOnNewNotes()) {
                resetStepPosition();
            }
        }
        HeldNote& h = held[heldCount++];
        h = HeldNote{};
        h.channel = int8_t(event.channel);
        h.key = int8_t(event.key);
        h.velocity = event.velocity;
        rebuildPattern();
        return;
    }
    // A note off or expression for a key that is not held goes through unchanged, such as the
    // release of a key that releaseAll has already forgotten.
    if (index < 0) {
        passOn(event);
        return;
    }
    if (type == engine::NoteEvent::noteOff) {
        if (terminatesNotesImmediately()) {
            stopMatchingNotes(event.key, -1, event.channel, t);
        }
        // Later notes shift down by one instead of the last filling the gap, so the press order
        // survives.
        for (uint32_t i = uint32_t(index); i + 1 < heldCount; ++i) {
            held[i] = held[i + 1];
        }
        held[--heldCount] = HeldNote{};
        rebuildPattern();
        if (heldCount == 0) {
            stepIndex = -1;
            octaveIndex = 0;
        } else {
            // The cycle may now be shorter than the position reached. At step 5 with a new length
            // of 4, the octave moves on and the step becomes 1.
            const int32_t n = getCycleLength();
            if (n > 0 && n <= stepIndex) {
                octaveIndex = (octaveIndex + 1) % (octaves + 1);
            }
            if (n > 0) {
                stepIndex %= n;
            }
        }
        return;
    }
    if (type == engine::NoteEvent::midiMessage || type > 12 || (type > 6 && type < 12)) {
        passOn(event);
        return;
    }
    // Expressions of a held note reach the notes it is sounding.
    for (const SoundingNote& n : sounding) {
        if (n.channel == event.channel && n.sourceKey == event.key) {
            engine::NoteEvent copy = event;
            // The sounding note may have another key than the one held, so the copy has to name
            // the output key.
            copy.key = n.outputKey;
            emit(copy);
        }
    }
    // The value is stored too, so that notes started later from this key begin with it.
    HeldNote& h = held[index];
    switch (type) {
    case engine::NoteEvent::pitchExpression: h.pitch = event.velocity; break;
    case engine::NoteEvent::gainExpression: h.gain = event.velocity; break;
    case engine::NoteEvent::panExpression: h.pan = event.velocity; break;
    case engine::NoteEvent::timbreExpression: h.timbre = event.velocity; break;
    case engine::NoteEvent::pressureExpression:
        h.pressure = event.velocity;
        if (isPressureToVelocityEnabled()) {
            h.velocity = event.velocity;
        }
        break;
    default: h.type12 = event.velocity; break;
    }
}

void AbstractArpeggiatorComponentNode::startPatternNote(int32_t t, const PatternEntry& entry, int64_t noteOffTime)
{
    const HeldNote& h = held[entry.held];
    int32_t k = entry.key;
    if (octavePerCycle) {
        // With two octaves, octaveIndex 0, 1, 2 adds 0, 12, 24 in the modes that count up and 24,
        // 12, 0 in the others.
        k += 12 * (countsOctavesUp(mode) ? octaveIndex : octaves - octaveIndex);
    }
    const int32_t key = foldKey(transformKey(k));
    // A note already sounding on this channel and output key ends first. That keeps one entry per
    // channel and key, which the room reserved in the constructor relies on.
    stopMatchingNotes(-1, key, h.channel, t);
    sounding.push_back({uint8_t(h.key), uint8_t(key), uint8_t(h.channel), noteOffTime});
    earliestNoteOff = std::min(earliestNoteOff, noteOffTime);
    // Humanizing moves the velocity by at most 0.35 times the humanize amount, and the result is
    // held between 0 and 1.
    const double velocity = std::clamp(transformVelocity(h.velocity) + 0.35 * randomHumanizeOffset(), 0.0, 1.0);
    emit(noteEvent(t, engine::NoteEvent::noteOn, h.channel, key, float(velocity)));
    const auto expression = [&](int32_t type, float value, float low, float high) {
        emit(noteEvent(t, type, h.channel, key, std::clamp(value, low, high)));
    };
    // Expressions follow the note on, and only where the held value differs from its neutral
    // value: 1 for gain and 0 for the others.
    if (h.gain != 1.0f) {
        expression(engine::NoteEvent::gainExpression, h.gain, 0.0f, 10.0f);
    }
    if (h.pan != 0.0f) {
        expression(engine::NoteEvent::panExpression, h.pan, -1.0f, 1.0f);
    }
    if (h.type12 != 0.0f) {
        emit(noteEvent(t, 12, h.channel, key, h.type12));
    }
    if (h.pressure != 0.0f) {
        expression(engine::NoteEvent::pressureExpression, h.pressure, 0.0f, 1.0f);
    }
    if (h.timbre != 0.0f) {
        expression(engine::NoteEvent::timbreExpression, h.timbre, -10.0f, 10.0f);
    }
    if (h.pitch != 0.0f) {
        expression(engine::NoteEvent::pitchExpression, h.pitch, -128.0f, 128.0f);
    }
}

void AbstractArpeggiatorComponentNode::playStep(int32_t t, const Positions& at)
{
    const int64_t r = rate();
    // A reset leaves -1 here, so the first step after it is step 0.
    stepIndex += 1;
    const int32_t n = getCycleLength();
    if (n <= stepIndex) {
        // The octave moves on each time the cycle wraps. With no extra octaves the remainder by 1
        // keeps it at 0.
        octaveIndex = (octaveIndex + 1) % (octaves + 1);
    }
    stepIndex = n > 0 ? stepIndex % n : 0;
    advanceStep();
    double g = getGateLength();
    if (!allowsOverlappingNotes()) {
        // Without overlap a note may last no longer than one step.
        g = std::min(g, 1.0);
    }
    const double lengthBeats = g * double(r);
    // The comparison fails only for NaN, which gives length 0 and so no notes. The clamp keeps the
    // cast within the 64-bit range.
    const int64_t len = lengthBeats == lengthBeats ? int64_t(std::clamp(lengthBeats, -9.0e18, 9.0e18)) : 0;
    if (len > 0 && !pattern.empty()) {
        const int64_t quarterLength = len / 4;
        // Measured from the later of the two times, so a note that humanizing has delayed keeps
        // its full length. This has to be read before both times are moved to the next step below.
        const int64_t noteOffTime = std::max(nominalNext, humanizedNext) + len +
                                    int64_t(randomHumanizeOffset() * double(int64_t(0.7 * double(std::min(r, quarterLength)))));
        const auto count = int32_t(pattern.size());
        const int32_t s = stepIndex;
        const auto play = [&](int32_t e) { startPatternNote(t, pattern[std::size_t(std::clamp(e, 0, count - 1))], noteOffTime); };
        // For four entries, steps 0 to 5 give 0, 1, 2, 3, 2, 1; upThenDown gives 0, 1, 2, 3, 3, 2,
        // 1, 0 over its eight steps.
        const auto upDown = [&] { return s < count ? s : 2 * count - 2 - s; };
        const auto upThenDown = [&] { return s < count ? s : 2 * count - 1 - s; };
        // Starts in the middle and moves outwards by turns: five entries give 2, 3, 1, 4, 0.
        const auto divergeUp = [&] {
            const int32_t m = (count - 1) / 2;
            return s % 2 == 0 ? m - s / 2 : m + (s + 1) / 2;
        };
        switch (mode) {
        case ALL:
            for (int32_t e = 0; e < count; ++e) {
                play(e);
            }
            break;
        case UP: case FLOW: play(s); break;
        case DOWN: play(count - 1 - s); break;
        case UP_DOWN: play(upDown()); break;
        case UP_THEN_DOWN: play(upThenDown()); break;
        case DOWN_UP: play(count - 1 - upDown()); break;
        case DOWN_THEN_UP: play(count - 1 - upThenDown()); break;
        case RANDOM: play(arpeggiatorRand() % count); break;
        // Works inwards from both ends: five entries give 0, 4, 1, 3, 2.
        case CONVERGE_UP: play(s % 2 == 0 ? s / 2 : count - 1 - s / 2); break;
        case CONVERGE_DOWN: play(s % 2 == 0 ? count - 1 - s / 2 : s / 2); break;
        case DIVERGE_UP: play(divergeUp()); break;
        case DIVERGE_DOWN: play(count - 1 - divergeUp()); break;
        // For four entries this gives 0, 1, 0, 2, 0, 3, and PINKY_UP gives 0, 3, 1, 3, 2, 3. The
        // DOWN forms mirror the index.
        case THUMB_UP: play(s % 2 == 0 ? 0 : (s + 1) / 2); break;
        case THUMB_DOWN: play(s % 2 == 0 ? count - 1 : count - 1 - (s + 1) / 2); break;
        case PINKY_UP: play(s % 2 == 0 ? s / 2 : count - 1); break;
        case PINKY_DOWN: play(s % 2 == 0 ? count - 1 - s / 2 : 0); break;
        default: unreachable(__LINE__);
        }
    }
    if (realignsStepsToGrid()) {
        if (isFreeRunning()) {
            nominalNext = at.event + r;
        } else {
            // A step played shortly before a grid line counts as that line's step, so the next one
            // goes a whole step beyond it. With r of four THIRTY_SECOND units, a remainder of 3.5
            // units sets the next step 4.5 units ahead, and one of 0.5 sets it 3.5 ahead.
            const int64_t rem = positiveRemainder(at.musical, r);
            nominalNext = at.event + r - rem + (rem >= THIRTY_SECOND ? r : 0);
        }
    } else {
        // Counted from the planned time instead of the current one, so a late step does not shift
        // those after it.
        nominalNext += r;
    }
    humanizedNext = nominalNext + int64_t(randomHumanizeOffset() * double(int64_t(0.7 * double(r))));
}

void AbstractArpeggiatorComponentNode::process(const engine::Context* context)
{
    out = own.getBuffer();
    out->clear();
    const engine::EventBufferBase* in = inputEvents != nullptr ? inputEvents->resolveEvents() : nullptr;
    if (in != nullptr && in->elementSize != sizeof(engine::NoteEvent)) {
        in = nullptr;
    }
    const uint32_t inCount = in != nullptr ? in->count : 0;
    if (!enabled) {
        if (!draining) {
            return;
        }
        // Draining takes more than one block. The first sends the note offs and copies the input
        // through the own buffer; a later one finds nothing left and returns to plain forwarding.
        if (heldCount == 0 && sounding.empty()) {
            draining = false;
            route();
            return;
        }
        releaseAll();
        for (uint32_t i = 0; i < inCount; ++i) {
            passOn(in->event<engine::NoteEvent>(i));
        }
        return;
    }
    const bool playing = context->advancing;
    // When the transport starts, sounding notes end but held keys stay, and the schedule is set
    // anew from the song position. When it stops, the release also drops the held keys.
    if (playing && !transportWasPlaying) {
        for (const SoundingNote& n : sounding) {
            noteOff(0, n.channel, n.outputKey);
        }
        sounding.clear();
        earliestNoteOff = INT64_MAX;
        resetStepPosition();
        scheduleFrom(positionsAt(context, 0, true), rate());
    } else if (!playing && transportWasPlaying) {
        releaseRequested = true;
    }
    if (releaseRequested) {
        releaseAll();
    }
    // Comes after the release and before the events, so a block is played in one mode throughout.
    if (modeChangePending) {
        mode = pendingMode;
        rebuildPattern();
        modeChangePending = false;
    }
    transportWasPlaying = playing;

    int64_t perSample = context->advancePerSample;
    // Without a usable advance from the context, the step per sample comes from the tempo: at 120
    // beats a minute and 48000 Hz it is 1/24000 of a beat.
    if (perSample <= 0 && context->sampleRate > 0.0) {
        perSample = int64_t(double(ONE_BEAT) * tempoOf(context) / 60.0 / context->sampleRate);
    }
    const uint32_t frames = context->chunkLength;
    uint32_t next = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto t = int32_t(i * 256);
        const Positions at = positionsAt(context, i, playing);
        // Events between samples, or stamped outside the block, are taken at
        // their sample within it.
        while (next < inCount) {
            const int32_t time = in->timeAt(next);
            // A time of 800 belongs to frame 3. Negative times go to frame 0 and late ones to the
            // last frame; frames is at least 1 inside this loop.
            const uint32_t frame = time < 0 ? 0u : std::min(uint32_t(time >> 8), frames - 1u);
            if (frame > i) {
                break;
            }
            handleInput(in->event<engine::NoteEvent>(next), t, at);
            ++next;
        }
        // Input comes first, so a key pressed on this very frame can already sound in its step.
        if (humanizedNext <= at.event) {
            if (!allowsOverlappingNotes()) {
                for (const SoundingNote& n : sounding) {
                    noteOff(t, n.channel, n.outputKey);
                }
                sounding.clear();
                earliestNoteOff = INT64_MAX;
            }
            if (heldCount > 0) {
                playStep(t, at);
            }
        }
        // Keeping the earliest end time spares a walk through all sounding notes on each frame.
        if (earliestNoteOff <= at.event) {
            std::size_t kept = 0;
            for (std::size_t k = 0; k < sounding.size(); ++k) {
                if (sounding[k].noteOff <= at.event) {
                    noteOff(t, sounding[k].channel, sounding[k].outputKey);
                } else {
                    sounding[kept++] = sounding[k];
                }
            }
            sounding.resize(kept);
            recomputeEarliest();
        }
        // The free position moves only while the transport stands still; otherwise positionsAt
        // reads the context.
        if (!playing) {
            freeRunningPosition += perSample;
        }
    }
    // A stream with no frames still hands its events on.
    for (; next < inCount; ++next) {
        // Reached only when the block has no frames, since the last frame otherwise takes all
        // events that are left.
        handleInput(in->event<engine::NoteEvent>(next), 0, positionsAt(context, 0, playing));
    }
}

} // namespace tmo::core
