/*
 * Rewrites the keys of notes as they pass from inport 0 to outport 0: by steps along a seven-note
 * scale, by a semitone offset whose fraction goes out as tuning, or through a table of twelve
 * pitch classes. The three processors build on NoteFilterProcessor, bind their parameter ports in
 * the constructor and supply mapNoteOn, which reads those ports and returns the outgoing note-on.
 * The semitone processor also runs its own process function, because notes that are already
 * sounding must be retuned when its input moves. It reads the pitch once per call, before any
 * event is dispatched, and the note handlers rely on that value.
 */
#include "tmo/midi/NoteTransformAtomProcessors.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

// Scale intervals to add, by a note's semitone offset above the root, when a
// note outside the scale is moved into it.
constexpr std::int32_t DEGREE_TABLE[12] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};
constexpr double EXPRESSION_LIMIT = 128.0;
// Pitch inputs beyond this many semitones say nothing more about a key.
constexpr double PITCH_LIMIT = 1.0e6;

// Remainder that stays in 0 to 6 for negative input too, so it can index the intervals: -1 gives
// 6, where plain % would give -1.
std::int32_t modulo7(std::int64_t index) noexcept
{
    const std::int64_t r = index % 7;
    return std::int32_t(r < 0 ? r + 7 : r);
}

// Semitones from the root up to the pitch class, 0 to 11: class 2 over root 9 gives -7, which
// becomes 5.
std::int32_t offsetAbove(std::int32_t pitchClass, std::int32_t root) noexcept
{
    const std::int32_t o = (pitchClass - root) % 12;
    return o < 0 ? o + 12 : o;
}

// A new note-on at `key` with the time, channel and velocity of `event`.
engine::NoteEvent freshNoteOn(const engine::NoteEvent& event, std::int32_t key) noexcept
{
    engine::NoteEvent on{};
    on.time = event.time;
    on.type = engine::NoteEvent::noteOn;
    on.channel = event.channel;
    on.key = key;
    on.velocity = event.velocity;
    on.stack = 256;
    on.noteId = -1;
    return on;
}

// The tuning in semitones travels in the velocity field of a pitch expression event, limited to
// plus or minus EXPRESSION_LIMIT.
engine::NoteEvent tuningExpression(engine::time_fx1616 time, std::int32_t channel, std::int32_t key,
                                   double value) noexcept
{
    engine::NoteEvent tuning{};
    tuning.time = time;
    tuning.type = engine::NoteEvent::pitchExpression;
    tuning.channel = channel;
    tuning.key = key;
    tuning.velocity = float(std::clamp(value, -EXPRESSION_LIMIT, EXPRESSION_LIMIT));
    return tuning;
}

// std::clamp lets NaN through, so non-finite input is replaced by 0 before the limit applies.
double finitePitch(double value) noexcept
{
    return std::isfinite(value) ? std::clamp(value, -PITCH_LIMIT, PITCH_LIMIT) : 0.0;
}

// Whether `processor` has the note ports a note filter reads and writes.
bool hasNotePorts(const engine::DynamicPortsProcessor& processor) noexcept
{
    // The checks run in order: the emptiness tests guard the [0] accesses, and the dynamic_cast on
    // the outport makes the static_cast after it valid.
    return !processor.inports.empty() && !processor.outports.empty() &&
           dynamic_cast<engine::EventInport*>(processor.inports[0]) != nullptr &&
           dynamic_cast<engine::EventOutport*>(processor.outports[0]) != nullptr &&
           static_cast<engine::EventOutport*>(processor.outports[0])->getBuffer() != nullptr;
}

} // namespace

// ---- parameter inports -----------------------------------------------------------------

void ParameterInports::bind(engine::DynamicPortsProcessor& processor)
{
    // Keeps raw port pointers and remembers which are audio ports, so that cast is not repeated on
    // each read. The table matches the ports as they are now; a later change to inports needs
    // another bind.
    entries.assign(processor.inports.size(), Entry{});
    for (std::size_t i = 0; i < processor.inports.size(); ++i) {
        engine::Inport* port = processor.inports[i];
        entries[i] = {port, dynamic_cast<engine::AudioInport*>(port) != nullptr};
    }
}

double ParameterInports::value(std::uint32_t index) const noexcept
{
    if (index >= entries.size() || entries[index].port == nullptr) {
        return 0.0;
    }
    const engine::Inport* port = entries[index].port;
    if (entries[index].audio) {
        // Only the first sample of the buffer is used, so an audio parameter has one value per
        // read.
        return double(at(audioOf(static_cast<const engine::AudioInport*>(port)), 0));
    }
    // Ports other than audio hold integers, so a fractional value can only arrive through an audio
    // port.
    return double(integer(index));
}

std::int32_t ParameterInports::integer(std::uint32_t index) const noexcept
{
    if (index >= entries.size() || entries[index].port == nullptr) {
        return 0;
    }
    const engine::Inport* port = entries[index].port;
    if (entries[index].audio) {
        const double v = double(at(audioOf(static_cast<const engine::AudioInport*>(port)), 0));
        // Converting a double outside the int32 range is undefined, hence the clamp first. The
        // conversion drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return std::isfinite(v) ? std::int32_t(std::clamp(v, -2147483648.0, 2147483647.0)) : 0;
    }
    if (auto* discrete = dynamic_cast<const engine::DiscreteParameterInport*>(port)) {
        return lastInt(eventsOf(discrete), 0);
    }
    if (auto* events = dynamic_cast<const engine::EventInport*>(port)) {
        return lastInt(eventsOf(events), 0);
    }
    return 0;
}

// ---- diatonic transpose ----------------------------------------------------------------

DiatonicNoteTransposeAtomProcessor::DiatonicNoteTransposeAtomProcessor(
    const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : NoteFilterProcessor(layout, argument)
{
    parameters.bind(*this);
}

engine::ProcessableAndProcessFunc DiatonicNoteTransposeAtomProcessor::chooseProcessFunc(
    engine::ProcessableOptions* options)
{
    // Without usable note ports an empty process function is returned, so the unchecked port casts
    // are never reached through it.
    return hasNotePorts(*this) ? NoteFilterProcessor::chooseProcessFunc(options) : engine::ProcessableAndProcessFunc{};
}

// Moves a key by scale steps and returns the new key, or -1 when there is none. With root 0,
// intervals 2 2 1 2 2 2 1 and key 60, two steps give 60 + 2 + 2 = 64, and nine steps give one
// cycle of 12 plus 4, so 76.
std::int32_t DiatonicNoteTransposeAtomProcessor::transpose(std::int32_t key, std::int32_t root,
                                                           const std::int32_t (&intervals)[7], std::int32_t handling,
                                                           std::int32_t steps) noexcept
{
    const std::int32_t r = root % 12;
    std::int64_t k = key;
    std::int32_t p = key % 12;
    bool passUnchanged = false;
    if (p != r) {
        // Walks up the scale from the root, wrapping at 12, to see whether any degree lands on the
        // key's pitch class.
        std::int32_t l = r;
        bool member = false;
        for (std::int32_t i = 0; i < 7 && !member; ++i) {
            l = (l + intervals[i]) % 12;
            member = l == p;
        }
        if (!member) {
            if (handling == 1) {
                // The key is returned as it came: neither the steps nor the octave correction
                // below apply to it.
                passUnchanged = true;
            } else if (handling == 2) {
                const std::int32_t o = offsetAbove(p, r);
                const std::int32_t n = std::max(DEGREE_TABLE[o], 1);
                std::int64_t t = 0;
                for (std::int32_t i = 0; i < n; ++i) {
                    t += intervals[i];
                }
                // Drops to the root at or below the key, then climbs n intervals. In the scale
                // above, key 61 has offset 1 and n = 1, so it becomes 61 - 1 + 2 = 62; the steps
                // are then counted from there.
                k = k - o + t;
                p = std::int32_t(k % 12);
            } else {
                return -1;
            }
        }
    }
    if (!passUnchanged) {
        // d is the number of intervals between the root and the note, so intervals[d] leads up
        // from it and intervals[d - 1] leads down. It stays -1 if the running sum never equals the
        // offset exactly, which can happen when the intervals span more than an octave; modulo7
        // still makes that a valid index.
        std::int32_t d = 0;
        if (p != r) {
            const std::int32_t o = offsetAbove(p, r);
            std::int64_t s = 0;
            d = -1;
            for (std::int32_t i = 0; i < 7; ++i) {
                s += intervals[i];
                if (s == o) {
                    d = i + 1;
                    break;
                }
                if (s > o) {
                    break;
                }
            }
        }
        // Every seven degrees add all seven intervals: whole cycles at once, so a
        // huge step count costs no more than a small one.
        std::int64_t cycle = 0;
        for (std::int32_t interval : intervals) {
            cycle += interval;
        }
        const std::int64_t n = steps;
        // Division truncates towards zero, so the rest has the sign of n: -9 steps are one whole
        // cycle down and two single steps down.
        const std::int64_t whole = n / 7;
        k += whole * cycle;
        if (n > 0) {
            for (std::int64_t i = 0; i < n - whole * 7; ++i) {
                k += intervals[modulo7(d + i)];
            }
        } else if (n < 0) {
            for (std::int64_t i = 0; i < -(n - whole * 7); ++i) {
                // From the root d is 0, so the first step down uses intervals[6]: key 60 goes to
                // 59 in the scale above.
                k -= intervals[modulo7(std::int64_t(d) - 1 - i)];
            }
        }
        // Just one octave of correction is tried: 130 becomes 118, but 145 becomes 133 and ends as
        // -1.
        if (k < 0) {
            k += 12;
        } else if (k > 127) {
            k -= 12;
        }
    }
    return k >= 0 && k <= 127 ? std::int32_t(k) : -1;
}

engine::NoteEvent DiatonicNoteTransposeAtomProcessor::mapNoteOn(const engine::NoteEvent& event)
{
    // Inport 1 holds the root, 2 to 8 the intervals, 9 the handling of notes outside the scale and
    // 10 the step count.
    std::int32_t intervals[7];
    for (std::uint32_t i = 0; i < 7; ++i) {
        const double v = parameters.value(2 + i);
        // The limit keeps the conversion to int32 defined and leaves room for the sums in
        // transpose.
        intervals[i] = std::isfinite(v) ? std::int32_t(std::clamp(std::trunc(v), -1.0e6, 1.0e6)) : 0;
    }
    const std::int32_t key = transpose(event.key, parameters.integer(1), intervals, parameters.integer(9),
                                       parameters.integer(10));
    return freshNoteOn(event, key);
}

// ---- note pitch ------------------------------------------------------------------------

NotePitchAtomProcessor::NotePitchAtomProcessor(const engine::PortLayout* layout,
                                               const engine::ProcessorCreationArgument* argument)
    : NoteFilterProcessor(layout, argument)
{
    parameters.bind(*this);
}

engine::ProcessableAndProcessFunc NotePitchAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return hasNotePorts(*this) ? engine::ProcessableAndProcessFunc::of(this, &NotePitchAtomProcessor::process)
                               : engine::ProcessableAndProcessFunc{};
}

// The order matters: the output is cleared before anything is sent, and the pitch is updated
// before note-ons are mapped with it. Retuning events go out at time 0, ahead of the input events.
void NotePitchAtomProcessor::process(const engine::Context* context)
{
    static_cast<engine::EventOutport*>(outports[0])->getBuffer()->clear();
    pitch = finitePitch(parameters.value(1));
    // Compares with the last pitch sent, not the last one read, so slow drift adds up: at 0.004
    // per call, the third call reaches 0.012 and sends.
    if (std::fabs(pitch - lastSentPitch) > 0.01) {
        lastSentPitch = pitch;
        for (const ActiveNote& note : activeNotes) {
            // The output key already contains part of the shift, so only the rest is sent. A note
            // that went from 60 to 62 needs 2.5 - 2 = 0.5 when the pitch moves to 2.5, plus its
            // own tuning.
            send(tuningExpression(0, note.channel, note.outputKey,
                                  pitch + note.tuning - double(note.outputKey - note.inputKey)));
        }
    }
    const engine::EventBufferBase* in = static_cast<engine::EventInport*>(inports[0])->getEvents();
    if (in == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < in->count; ++i) {
        dispatchInputEvent(in->event<engine::NoteEvent>(i));
    }
}

engine::NoteEvent NotePitchAtomProcessor::mapNoteOn(const engine::NoteEvent& event)
{
    // Rounds to the nearest semitone with halves going up: 1.5 gives 2 and -1.5 gives -1.
    const double q = std::floor(pitch + 0.5);
    double k = double(event.key) + q;
    if (k < 0.0) {
        // Folds by as many octaves as needed, keeping the pitch class: -15 rises by 24 to 9, and
        // 130 falls by 12 to 118.
        k += 12.0 * std::ceil(-k / 12.0);
    } else if (k > 127.0) {
        k -= 12.0 * std::ceil((k - 127.0) / 12.0);
    }
    return freshNoteOn(event, std::int32_t(k));
}

void NotePitchAtomProcessor::handleNoteOn(const engine::NoteEvent& event)
{
    // Every key folds into range, so every note passes.
    NoteFilterProcessor::handleNoteOn(event);
    // The part that rounding left over, from -0.5 up to just under 0.5: pitch 2.3 shifts the key
    // by 2 and leaves 0.3. It is sent after the note-on and carries the mapped key.
    const double f = pitch - std::floor(pitch + 0.5);
    if (std::fabs(f) > 0.01) {
        send(tuningExpression(event.time, event.channel, mapNoteOn(event).key, f));
    }
}

engine::NoteEvent NotePitchAtomProcessor::mapOtherEvent(const engine::NoteEvent& event)
{
    if (event.type != engine::NoteEvent::pitchExpression) {
        return mapFollowingEvent(event);
    }
    engine::NoteEvent mapped = event;
    const double v = double(event.velocity);
    const auto match = std::find_if(activeNotes.begin(), activeNotes.end(),
                                    [&](const ActiveNote& note) { return note.inputKey == event.key; });
    // With no active note for this key there is no mapped key to correct for, so the event keeps
    // its key and takes the full pitch.
    double value = pitch + v;
    if (match != activeNotes.end()) {
        // Remembered so that process can include it when the pitch moves later.
        match->tuning = v;
        mapped.key = match->outputKey;
        value = pitch - double(match->outputKey - event.key) + v;
    }
    mapped.velocity = float(std::clamp(value, -EXPRESSION_LIMIT, EXPRESSION_LIMIT));
    mapped.noteId = 0;
    std::fill(std::begin(mapped.expression), std::end(mapped.expression), 0.0f);
    mapped.extra = 0.0f;
    return mapped;
}

// ---- pitch class mapping ---------------------------------------------------------------

PitchClassMappingAtomProcessor::PitchClassMappingAtomProcessor(const engine::PortLayout* layout,
                                                               const engine::ProcessorCreationArgument* argument)
    : NoteFilterProcessor(layout, argument)
{
    parameters.bind(*this);
}

engine::ProcessableAndProcessFunc PitchClassMappingAtomProcessor::chooseProcessFunc(engine::ProcessableOptions* options)
{
    return hasNotePorts(*this) ? NoteFilterProcessor::chooseProcessFunc(options) : engine::ProcessableAndProcessFunc{};
}

// Replaces the key's class, counted from the root, with its entry in targets. Direction 1 only
// moves up, 2 only down, and other values take the short way, from -5 to +6 semitones for targets
// of 0 to 11. With root 0 and class 11 mapped to 0, key 71 becomes 72 by direction 1 or the short
// way, and 60 by direction 2.
std::int32_t PitchClassMappingAtomProcessor::map(std::int32_t key, std::int32_t root, std::int32_t direction,
                                                 const std::int8_t (&targets)[12]) noexcept
{
    // A root outside 0 to 11 counts by its pitch class, so the class below
    // always names one of the twelve targets.
    const std::int32_t r = ((std::int32_t(std::int8_t(root)) % 12) + 12) % 12;
    const std::int32_t c = (key - r + 12) % 12;
    const std::int32_t t = targets[c < 0 ? c + 12 : c];
    std::int32_t k = key;
    if (t != c) {
        std::int32_t delta = std::int8_t(t - c);
        if (direction == 2) {
            if (delta > 0) {
                delta -= 12;
            }
        } else if (direction == 1) {
            if (delta < 0) {
                delta += 12;
            }
        } else if (delta >= 7) {
            delta -= 12;
        } else if (delta < -5) {
            delta += 12;
        }
        k += delta;
        // With key in 0 to 127 and targets in 0 to 11 the move is under an octave, so one
        // correction is enough and keeps the new class: 128 becomes 116.
        if (k < 0) {
            k += 12;
        } else if (k > 127) {
            k -= 12;
        }
    }
    return k;
}

engine::NoteEvent PitchClassMappingAtomProcessor::mapNoteOn(const engine::NoteEvent& event)
{
    std::int8_t targets[12];
    for (std::uint32_t i = 0; i < 12; ++i) {
        // The twelve targets sit on inports 3 to 14, after the root on 1 and the direction on 2.
        targets[i] = std::int8_t(parameters.integer(3 + i));
    }
    return freshNoteOn(event, map(event.key, parameters.integer(1), parameters.integer(2), targets));
}

} // namespace tmo::common_atoms
