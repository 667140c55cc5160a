/*
 * Plays one clip at a time: it walks the content's time-ordered playback records, turns them into
 * note events, expression ramps and audio player calls, and shapes an audio clip's sound with gain
 * ramps and fades. startPlaying() rebuilds the state at a content position through playFrom();
 * after that each block needs checkContent(), then processRange() over consecutive frame ranges,
 * then flushNoteOffs(). `cursor` is the index of the last record handled, and both the walk and a
 * restart work from it. releaseAll() parks note-offs and, on request, sounding samples; playFrom()
 * takes back those that go on and flushNoteOffs() ends the rest.
 */
#include "tmo/sequencer/NoteSequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "base/core/Assertions.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/media/MediaManager.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/configuration/EngineSettings.h"

namespace tmo::core {

namespace {

// Beat times are fixed-point with 32 fractional bits, so one beat is 2^32 and half a beat is 2^31.
constexpr engine::BeatTime HALF_BEAT = engine::BeatTime(1) << 31;
constexpr engine::BeatTime QUARTER_BEAT = engine::BeatTime(1) << 30;
constexpr engine::BeatTime NO_POSITION = INT64_MAX;
constexpr double BEAT_ONE = 4294967296.0;

// The content's records may hold every type but CLIP_GAIN_RAMP, on which playFrom() and
// processEvent() abort; gain ramps come in a list of their own.
enum RecordType : uint8_t {
    NOTE_ON = 1,
    NOTE_OFF = 2,
    AUDIO_NOTE_ON = 3,
    AUDIO_NOTE_OFF = 4,
    EXPRESSION = 5,
    AUDIO_POSITION = 6,
    CLIP_GAIN_RAMP = 7,
    AUDIO_PLAYER_PARAMETER = 8,
};

// Expression index to note-event kind.
constexpr int32_t EXPRESSION_KINDS[8] = {2, 3, 4, 5, 6, 10, 12, 13};
// The salt of each expression index's spread draws.
constexpr uint32_t EXPRESSION_SALTS[8] = {0xB71F46CC, 0x5B8FA366, 0x89577519, 0xE4E7187F, 0x4076BBE5, 0,
                                          0x12AEEA32, 0};

template <class T>
T field(const PlaybackRecord& record, std::size_t offset) noexcept
{
    T value;
    // Values sit in the record at odd offsets such as 11 or 17, so they are copied out bytewise;
    // reading through a cast pointer would be a misaligned access.
    std::memcpy(&value, record.bytes + offset, sizeof value);
    return value;
}

engine::BeatTime positionOf(const PlaybackRecord& record) noexcept
{
    return field<int64_t>(record, 0);
}

uint8_t typeOf(const PlaybackRecord& record) noexcept
{
    return record.bytes[PlaybackRecord::TYPE_OFFSET];
}

// A record the model side never builds.
[[noreturn]] void unreachable(int line)
{
    base::core::abortWithPrefixedMessage("Fatal state: ", base::core::String("Unreachable"),
                                         "tamso/engine/slave/src/main/cpp/sequencer/NoteSequencer", line);
}

// Thomas Wang's integer hash, applied twice; `first` is the constant the first
// application mixes in.
uint32_t wangOnce(uint32_t h, uint32_t constant) noexcept
{
    h = (h ^ constant ^ (h >> 16)) * 9u;
    h ^= h >> 4;
    h *= 0x27D4EB2Du;
    h ^= h >> 15;
    return h;
}

uint32_t wang(uint32_t h, uint32_t first = 61) noexcept
{
    return wangOnce(wangOnce(h, first), 61);
}

uint32_t xorshift(uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

uint32_t tickOf(engine::BeatTime position) noexcept
{
    // A tick is 1/960 beat: position 1.5 beats gives 1440. The 128-bit product keeps long
    // positions from overflowing when multiplied by 960.
    return uint32_t(uint64_t(__int128(position) * 960 >> 32));
}

uint32_t drawSeed(uint32_t salt, int32_t key, int32_t seed, int32_t pass, uint32_t t) noexcept
{
    // The same salt, key, seed, pass and tick always give the same hash, so a draw can be
    // repeated, for instance when playback restarts inside a note. Changing any one of them, such
    // as the pass, changes the input.
    return salt ^ (uint32_t(int32_t(int8_t(key))) * 0x1A298B2Du) ^ uint32_t(seed) ^ (uint32_t(pass) * 0x18B2A777u) ^
           (t * 0x1B49687u);
}

// A draw in [-1, 1): uniform in most cases, the difference of two uniform
// values in the others.
float spreadDraw(uint32_t h, uint32_t first) noexcept
{
    const uint32_t a = wang(h, first);
    const uint32_t x1 = xorshift(a);
    const uint32_t x2 = xorshift(x1);
    const uint32_t x3 = xorshift(x2);
    // About two thirds of the draws (x3 below 0xAB000000) are uniform from -65536 to 65535. The
    // rest subtract one 16-bit value from another, which gathers them around zero.
    const int32_t r =
        x3 < 0xAB000000u ? int32_t(x1 & 0x1FFFF) - 65536 : int32_t(x2 & 0xFFFF) - int32_t(x3 & 0xFFFF);
    return float(r) / 65536.0f;
}

float clampByKind(int32_t kind, float value) noexcept
{
    // The limits apply to what is sent, not to the stored ramp value, so a ramp that leaves the
    // range and returns keeps its true course.
    switch (kind) {
    case 2: return std::clamp(value, -128.0f, 128.0f);
    case 3: return std::clamp(value, 0.0f, 10.0f);
    case 4: return std::clamp(value, -1.0f, 1.0f);
    case 5: return std::clamp(value, -10.0f, 10.0f);
    case 6: return std::clamp(value, 0.0f, 1.0f);
    default: return value;
    }
}

engine::NoteEvent noteEvent(int32_t time, int32_t kind, int32_t channel, int32_t key, float value, int32_t ramp = 0,
                            int32_t id = 0) noexcept
{
    engine::NoteEvent event{};
    event.time = time;
    event.type = kind;
    event.channel = channel;
    event.key = key;
    event.velocity = value;
    // The `stack` field carries the ramp length in samples for expression events; 0 means the
    // value applies at once.
    event.stack = ramp;
    event.noteId = id;
    return event;
}

// The groove's shuffle moves a content position by up to amount x 1/8 beat,
// most in the middle of each of its `rate` cycles per beat.
engine::BeatTime grooveShifted(const engine::Context* context, engine::BeatTime position) noexcept
{
    if (position == NO_POSITION || context->shuffleAmount == 0 || context->shuffleFactor == 0) {
        return position;
    }
    // The low 32 bits are the fraction of the beat. With amount 1 and factor 2, a position at 0.25
    // beats has a bend of 1 and moves by 2^29, an eighth of a beat, to 0.375; a position on the
    // beat has a bend of 0 and stays.
    const double fraction = double(uint64_t(position) & 0xFFFFFFFFu) / BEAT_ONE;
    const double bend = (1.0 - std::cos(2.0 * std::numbers::pi * fraction * context->shuffleFactor)) / 2.0;
    return position + engine::BeatTime(double(context->shuffleAmount) * double(1 << 29) * bend);
}

// Beats the context advances over `samples` samples from sample `at`. A
// beat-time table holds this block's frames only, and a ramp may have begun
// in the block before or reach past this one: outside the block, the step of
// its first or last frame goes on.
double beatsOver(const engine::Context* context, int32_t at, int32_t samples) noexcept
{
    const int32_t last = int32_t(context->chunkLength) - 1;
    const int32_t end = at + samples;
    if (context->beatTimeTable == nullptr || last < 1 || (at >= 0 && end <= last)) {
        return double(context->getBeatTimeAt(end) - context->getBeatTimeAt(at)) / BEAT_ONE;
    }
    // The span is split into the parts before, inside and after the block. In a block of 128
    // frames, 64 samples from frame 120 take 7 steps from the table and 57 more at the last
    // frame's step.
    const int32_t lo = std::clamp(at, 0, last);
    const int32_t hi = std::clamp(end, 0, last);
    const double first = double(context->getBeatTimeAt(1) - context->getBeatTimeAt(0));
    const double step = double(context->getBeatTimeAt(last) - context->getBeatTimeAt(last - 1));
    const double inside = double(context->getBeatTimeAt(hi) - context->getBeatTimeAt(lo));
    const double before = first * double(std::max(std::min(end, 0) - at, 0));
    const double after = step * double(std::max(end - std::max(at, last), 0));
    return (before + inside + after) / BEAT_ONE;
}

// The beats frame `frame` advances (across a loop wrap too).
double beatStep(const engine::Context* context, int32_t frame) noexcept
{
    if (context->advances != nullptr) {
        return double(context->advances[frame]) / BEAT_ONE;
    }
    return beatsOver(context, frame, 1);
}

// The smooth step of fades: x²(3 - 2x), x clamped to [0, 1].
float smoothStep(float x) noexcept
{
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

engine::MedaItem* sampleOf(const PlaybackRecord& event) noexcept
{
    return reinterpret_cast<engine::MedaItem*>(uintptr_t(field<uint64_t>(event, PlaybackRecord::AUDIO_FILE_OFFSET)));
}

void release(engine::MedaItem*& sample)
{
    if (sample != nullptr) {
        // The slot is cleared as the reference is given back, so no later call can release it
        // twice or use a sample that is gone.
        std::exchange(sample, nullptr)->releaseReference();
    }
}

} // namespace

engine::BeatTime NoteSequencer::beatsOfRange(const engine::Context* context, int32_t from, int32_t to) noexcept
{
    // Without per-frame advances the range is a plain difference of beat times. With them the
    // steps are summed, since a loop wrap inside the range would make that difference jump
    // backwards.
    if (context->advances == nullptr) {
        return context->getBeatTimeAt(to) - context->getBeatTimeAt(from);
    }
    engine::BeatTime sum = 0;
    for (int32_t i = from; i < to; ++i) {
        sum += context->advances[i];
    }
    return sum;
}

void NoteSequencer::OperatorState::Moments::record(uint64_t at, bool played) noexcept
{
    // Notes at one moment count together: if any of them played, the moment did. If moment 100
    // records false and then true, a first record at moment 200 makes `previous` true.
    if (at != moment) {
        previous = now;
        now = played;
        moment = at;
    } else {
        now = now || played;
    }
}

NoteSequencer::NoteSequencer()
    : notes(engine::port_type::kNoteEvents, 32), audio(engine::blockBufferFrames(), 2)
{
    for (auto& player : players) {
        player.reset(AudioPlayerProcessor::create());
    }
}

NoteSequencer::~NoteSequencer()
{
    // A player can own two references, one for the sample it plays and one for a sample kept
    // across a restart, and both have to be given back.
    for (int32_t p = 0; p < PLAYERS; ++p) {
        release(kept[p]);
        release(samples[p]);
    }
}

void NoteSequencer::setDelay(int32_t samples)
{
    // The line is allocated here and only swapped in by the overload, which neither allocates nor
    // frees; the old line ends up in `line` and is freed on return.
    std::vector<float> line = makeGainLine(samples);
    setDelay(samples, line);
}

std::vector<float> NoteSequencer::makeGainLine(int32_t samples)
{
    // Strictly longer than the delay: a factor is written before the one
    // `delay` frames older is read from the same ring.
    std::size_t size = 16;
    // Sizes stay powers of two because applyGainEnvelope() wraps its indices with a mask. A delay
    // of 16 needs 32 entries, one of 100 needs 128.
    while (size <= std::size_t(std::max(samples, 0))) {
        size *= 2;
    }
    return std::vector<float>(size, 0.0f);
}

void NoteSequencer::setDelay(int32_t samples, std::vector<float>& made) noexcept
{
    for (auto& player : players) {
        if (player != nullptr) {
            player->setDelay(samples);
        }
    }
    // The new line starts as zeros, so the first `delay` frames that pass through the envelope are
    // silent.
    gainLine.swap(made);
    gainLineWrite = 0;
    delay = std::max(samples, 0);
}

const PlaybackRecord& NoteSequencer::record(int32_t index) const
{
    // A missing list and an index out of range both end in the exception, so callers may use the
    // result without a test.
    if (events == nullptr || index < 0 || std::size_t(index) >= events->size()) {
        throw std::out_of_range("invalid vector subscript");
    }
    return (*events)[std::size_t(index)];
}

engine::BeatTime NoteSequencer::shifted(const engine::Context* context, engine::BeatTime position) const noexcept
{
    // Only note contents with shuffle switched on are bent; after clearClip() there is no content
    // and positions pass through unchanged.
    return content != nullptr && content->shuffle ? grooveShifted(context, position) : position;
}

void NoteSequencer::startPlaying(const engine::Context* context, int32_t time, engine::BeatTime beat,
                                 ClipEventNode* newClip, engine::BeatTime position, engine::BeatTime rampPosition,
                                 bool withGainRamps, int32_t seed, int32_t pass)
{
    // Seed and pass have to be in place before playFrom(), as notes it starts in the middle are
    // already judged and varied with them.
    randomSeed = seed;
    passCounter = pass;
    clip = newClip;
    // A clip with other content leaves `content` and `events` null, and processRange() then only
    // renders what still sounds.
    content = clip != nullptr ? dynamic_cast<NoteClipContentTimelineNode*>(clip->contentNode) : nullptr;
    instrumentClip = clip != nullptr && clip->isInstrumentClip();
    audioClip = clip != nullptr && !instrumentClip;
    events = content != nullptr ? content->playbackEvents : nullptr;
    eventsVersion = content != nullptr ? content->playbackEventsVersion : 0;
    auto* noteClip = dynamic_cast<NoteClipEventNode*>(clip);
    gainRampsOn = withGainRamps && noteClip != nullptr;
    gainRamps = gainRampsOn ? noteClip->fadeEvents : nullptr;
    gainRampsVersion = gainRampsOn ? noteClip->fadeEventsVersion : 0;
    // Only the held notes are forgotten. Note-offs parked by releaseAll() survive, so playFrom()
    // can recognise notes that go on.
    state.clear();
    clipGain = 1;
    gainSlope = 0;
    // An audio clip without gain ramps never resumes a parked sample: flushing here stops the kept
    // players before playFrom() could match them.
    if (audioClip && !gainRampsOn) {
        flushNoteOffs(context);
    }
    playFrom(context, time, beat, position, rampPosition, true);
    // Both fades go back to their defaults last, so a caller that wants a fade must set it after
    // this method returns.
    fade = Fade();
    crossfade = Fade();
}

void NoteSequencer::hidePlayPosition() noexcept
{
    if (reporting != 0 && content != nullptr) {
        content->publishPlayPosition(-1.0f);
    }
}

void NoteSequencer::clearClip() noexcept
{
    clip = nullptr;
    content = nullptr;
    events = nullptr;
    gainRamps = nullptr;
    gainRampsOn = false;
    // The clip's kind stays: release tails still take its envelope.
}

void NoteSequencer::playFrom(const engine::Context* context, int32_t time, engine::BeatTime beat,
                             engine::BeatTime position, engine::BeatTime rampPosition, bool adjust)
{
    contentPosition = position;
    // The constant distance between the beat clock and the content lets advanceNotes() turn the
    // clip's end into a content position.
    beatToContent = beat - position;
    if (adjust) {
        gainRampPosition = rampPosition;
    }
    cursor = -1;
    engine::NoteState local;
    // Entries are left unset: one is read only for a key marked as held, and marking a key writes
    // its entry first.
    int32_t noteOnIndex[16][128];
    uint32_t localPlayers = 0;
    int32_t audioNoteOnIndex[PLAYERS] = {};
    const int32_t count = events != nullptr ? int32_t(events->size()) : 0;
    // The records before the position are replayed silently to learn which notes and players are
    // open there. The loop stops at the first record at or past the position, so the list must be
    // sorted; that record is left for the normal walk.
    for (int32_t i = 0; i < count && positionOf(record(i)) < position; ++i) {
        const PlaybackRecord& event = record(i);
        cursor = i;
        switch (typeOf(event)) {
        case NOTE_ON:
            local.setHeld(event.bytes[9], event.bytes[10], true);
            noteOnIndex[event.bytes[9]][event.bytes[10]] = i;
            break;
        case NOTE_OFF:
            local.setHeld(event.bytes[9], event.bytes[10], false);
            break;
        case AUDIO_NOTE_ON:
            if (event.bytes[9] < PLAYERS) {
                localPlayers |= 1u << event.bytes[9];
                audioNoteOnIndex[event.bytes[9]] = i;
            }
            break;
        case AUDIO_NOTE_OFF:
            if (event.bytes[9] < PLAYERS) {
                localPlayers &= ~(1u << event.bytes[9]);
            }
            break;
        case EXPRESSION:
        case AUDIO_POSITION:
        case AUDIO_PLAYER_PARAMETER:
            break;
        default:
            unreachable(__LINE__);
        }
    }
    if (adjust && gainRampsOn && gainRamps != nullptr) {
        gainRampCursor = -1;
        const int32_t ramps = int32_t(gainRamps->size());
        // The last ramp before the position decides the gain, carried on to the position: gain 0.5
        // with slope 0.25 per beat gives 1.0 two beats later.
        for (int32_t i = 0; i < ramps && positionOf((*gainRamps)[std::size_t(i)]) < gainRampPosition; ++i) {
            const PlaybackRecord& ramp = (*gainRamps)[std::size_t(i)];
            const double slope = field<double>(ramp, 17);
            clipGain = float(field<double>(ramp, 9) + slope * double(gainRampPosition - positionOf(ramp)) / BEAT_ONE);
            gainSlope = float(slope);
            gainRampCursor = i;
        }
    }

    // Joining a note in its middle needs the setting and a transport that has just started or been
    // repositioned; otherwise only notes that were already sounding go on.
    const bool partialNotes = engine_configuration::playPartialNotes.load(std::memory_order_relaxed) &&
                              (context->started || context->transportPositionSet);
    for (int32_t channel = 0; channel < 16; ++channel) {
        for (int32_t key = 0; key < 128; ++key) {
            if (!local.isHeld(channel, key)) {
                continue;
            }
            if (noteOffPending[channel].test(key)) {
                // Still sounding: the note goes on without a new note-on.
                noteOffPending[channel].reset(key);
                state.setHeld(channel, key, true);
                pendingNoteOff = true;
                continue;
            }
            if (!partialNotes) {
                continue;
            }
            const int32_t on = noteOnIndex[channel][key];
            engine::BeatTime off = NO_POSITION;
            // The matching note-off is looked for from the cursor on. If there is none, `off`
            // stays at NO_POSITION and the note counts as endless.
            for (int32_t i = std::max(cursor, 0); i < count; ++i) {
                const PlaybackRecord& event = record(i);
                if (typeOf(event) == NOTE_OFF && event.bytes[9] == channel && event.bytes[10] == key) {
                    off = positionOf(event);
                    break;
                }
            }
            const PlaybackRecord& noteOn = record(on);
            // Short notes and those nearly over are not worth joining. A note from beat 1 to 3 is
            // joined at 2.5, but not at 2.9, where only 0.1 beats remain.
            if (off - positionOf(noteOn) < HALF_BEAT || off - position < QUARTER_BEAT) {
                continue;
            }
            if (!playNoteOn(context, time, noteOn)) {
                continue;
            }
            // The note's expressions as they stand at the position.
            for (int32_t index = 0; index < 8; ++index) {
                const PlaybackRecord* last = nullptr;
                // The scan runs on to the cursor, so the last record of this index wins. It is
                // then evaluated as far in as the position lies past its start.
                for (int32_t i = on + 1; i <= cursor; ++i) {
                    const PlaybackRecord& event = record(i);
                    if (typeOf(event) == EXPRESSION && event.bytes[9] == channel && event.bytes[10] == key &&
                        event.bytes[11] == index) {
                        last = &event;
                    }
                }
                if (last != nullptr) {
                    expression(context, time, *last, position - positionOf(*last));
                }
            }
        }
    }
    // Open audio notes are joined whatever the partial-note setting says, as their players can
    // start at any place in the sample.
    for (int32_t p = 0; p < PLAYERS; ++p) {
        if ((localPlayers >> p & 1) != 0) {
            startPlayingPartialAudioEvent(context, time, audioNoteOnIndex[p]);
        }
    }
    // Everything parked that neither loop took back ends here. An earlier flush would cut off and
    // retrigger notes that should go on.
    flushNoteOffs(context);
    if (adjust) {
        contentPosition += context->getBeatTimeAt(time / 256) - beat;
    }
}

void NoteSequencer::checkContent(const engine::Context* context)
{
    // The buffer is emptied even without a clip, so events of a clip that has ended are not sent
    // again in the next block.
    notes.getBuffer()->clear();
    if (content == nullptr) {
        return;
    }
    auto* noteClip = dynamic_cast<NoteClipEventNode*>(clip);
    const bool rampsChanged = gainRampsOn && noteClip != nullptr &&
                              (noteClip->fadeEvents != gainRamps || noteClip->fadeEventsVersion != gainRampsVersion);
    // The pointer shows a list that was replaced, the version one that was changed in place;
    // either needs a restart, because `cursor` may no longer match the records.
    if (content->playbackEvents != events || content->playbackEventsVersion != eventsVersion || rampsChanged) {
        events = content->playbackEvents;
        eventsVersion = content->playbackEventsVersion;
        if (rampsChanged) {
            gainRamps = noteClip->fadeEvents;
            gainRampsVersion = noteClip->fadeEventsVersion;
        }
        releaseAll(context, 0, true);
        // Running ramps belong to the old records, so each ends on its present value without a
        // ramp. playFrom() then sets up the ramps of notes it joins anew.
        for (int32_t i = 0; i < entryCount; ++i) {
            if (entries[i].channel != -1) {
                send(noteEvent(0, entries[i].kind, entries[i].channel, entries[i].key,
                               clampByKind(entries[i].kind, entries[i].value)));
                freeEntry(entries[i]);
            }
        }
        entryCount = 0;
        playFrom(context, 0, context->getBeatTimeAt(0), contentPosition, gainRampPosition, true);
    }
    // A clip seed of 0 means none was set, and the seed given to startPlaying() stays.
    if (clip != nullptr && clip->seed != 0 && clip->seed != randomSeed) {
        randomSeed = clip->seed;
    }
}

void NoteSequencer::processRange(const engine::Context* context, int32_t from, int32_t to)
{
    if (context->stopped) {
        audio.getBuffer()->setSilent();
    }
    if (events == nullptr) {
        // Without records there may still be a tail to render. A whole block with no active player
        // only marks the buffer silent and skips the work.
        if (from != 0 || to != int32_t(context->chunkLength) || activePlayers != 0) {
            renderAudio(context, from, to);
        } else {
            audio.getBuffer()->setSilent();
        }
        return;
    }
    if (!context->advancing) {
        return;
    }
    // The position is published once per block, by the range that starts at frame 0, and only by a
    // member that reports.
    if (from == 0 && reporting != 0 && content != nullptr) {
        content->publishPlayPosition(float(double(contentPosition) / BEAT_ONE));
    }
    advanceNotes(context, from, to);
}

engine::BeatTime NoteSequencer::endOfContent() const noexcept
{
    if (content == nullptr) {
        return NO_POSITION;
    }
    const ClipCueMarkerTimelineNode* markers = content->cueMarkerTimelineNode;
    if (markers == nullptr) {
        return NO_POSITION;
    }
    // An enabled loop region sets the end even if there is a stop marker as well: a region at beat
    // 2 lasting 4 beats ends at 6. NO_POSITION means playback has no end of its own.
    if (markers->isLoopEnabled && markers->loopRegionNode != nullptr) {
        return markers->loopRegionNode->time + markers->loopRegionNode->duration;
    }
    return markers->stopMarkerNode != nullptr ? markers->stopMarkerNode->time : NO_POSITION;
}

int32_t NoteSequencer::sampleAtContentPosition(const engine::Context* context, int32_t from, int32_t to,
                                               engine::BeatTime target) const
{
    // The first sample of [from, to) at which the content reaches `target`.
    const engine::BeatTime base = context->getBeatTimeAt(from);
    int32_t low = from;
    int32_t high = to;
    // The search halves the range and so needs beat times that do not fall between `from` and
    // `to`. It returns `to` when the target is not reached.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (contentPosition + (context->getBeatTimeAt(middle) - base) >= target) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

void NoteSequencer::advanceNotes(const engine::Context* context, int32_t from, int32_t to)
{
    const engine::BeatTime end = endOfContent();
    const engine::BeatTime span = beatsOfRange(context, from, to);
    engine::BeatTime target = std::min(contentPosition + span, end);
    if (gainRampsOn && clip != nullptr) {
        // Arrangement playback ends with the clip on the arrangement, and at
        // a loop wrap of the arrangement inside the block.
        const engine::BeatTime clipEnd = clip->time + clip->duration - beatToContent;
        target = std::min(target, clipEnd);
        if (context->jumpIndex > from && context->jumpIndex < to && context->looped) {
            target = std::min(target, contentPosition + (context->loopEnd - context->getBeatTimeAt(from)));
        }
    }
    const int32_t count = int32_t(events->size());
    // The content position is that of the range's first sample: every
    // event's sample is found from there, not from the previous event's.
    const int32_t first = from;
    while (cursor + 1 < count) {
        const PlaybackRecord& event = record(cursor + 1);
        const engine::BeatTime position = shifted(context, positionOf(event));
        if (position == NO_POSITION || position >= target) {
            break;
        }
        // Shuffle can bring a record's place before that of the previous one. The lower bound
        // keeps events in order and the frames already rendered untouched.
        const int32_t at = std::max(sampleAtContentPosition(context, first, to, position), from);
        // Audio up to the event is rendered before the event is handled, so its changes start at
        // its own frame.
        if (from < at) {
            renderAudio(context, from, at);
        }
        processEvent(context, at * 256, event);
        ++cursor;
        from = at;
    }
    renderAudio(context, from, to);
    if (target < contentPosition) {
        ++passCounter;
    }
    // The position is set to the target rather than summed from the events, so rounding to frames
    // does not build up over blocks.
    contentPosition = target;
}

void NoteSequencer::processEvent(const engine::Context* context, int32_t time, const PlaybackRecord& event)
{
    switch (typeOf(event)) {
    case NOTE_ON:
        playNoteOn(context, time, event);
        break;
    case NOTE_OFF: {
        const int32_t channel = event.bytes[9];
        const int32_t key = event.bytes[10];
        // A note-on refused by its operators never became held, so its note-off must not go out
        // either.
        if (state.isHeld(channel, key)) {
            send(noteEvent(time, engine::NoteEvent::noteOff, channel, key, field<float>(event, 11)));
            state.setHeld(channel, key, false);
        }
        break;
    }
    case EXPRESSION: {
        if (event.bytes[11] > 7) {
            unreachable(__LINE__);
        }
        if (state.isHeld(event.bytes[9], event.bytes[10])) {
            expression(context, time, event, 0);
        }
        // Byte 10 is a key for notes and a player index for audio, so one record may serve both.
        // Only the listed kinds reach the stretch engine.
        const int32_t p = event.bytes[10];
        const int32_t kind = EXPRESSION_KINDS[event.bytes[11]];
        if (p < PLAYERS && (activePlayers >> p & 1) != 0 && players[p] != nullptr &&
            (kind <= 4 || kind == 10 || kind == 12 || kind == 13)) {
            float value = 0;
            float slope = 0;
            expressionValueAt(context, event, 0, value, slope);
            players[p]->stretchEngine().setExpression(kind, value, slope);
        }
        break;
    }
    case AUDIO_NOTE_ON:
        playAudioNoteOn(context, time, event, event.bytes[9]);
        break;
    case AUDIO_NOTE_OFF:
        if (event.bytes[9] < PLAYERS) {
            // The active bit stays set here; renderAudio() clears it once the stretch engine
            // reports that it no longer plays.
            stopPlayer(context, event.bytes[9]);
            release(samples[event.bytes[9]]);
        }
        break;
    case AUDIO_POSITION: {
        const int32_t p = event.bytes[9];
        if (p < PLAYERS && (activePlayers >> p & 1) != 0 && players[p] != nullptr) {
            double value = field<double>(event, 10);
            double rate = field<double>(event, 18);
            if (!players[p]->isTempoSynced()) {
                // Beats to seconds through the tempo map.
                const engine::BeatTime at = engine::BeatTime(value * BEAT_ONE);
                // The tempo is taken over the single beat that starts at the position. At half a
                // second per beat, position 4 becomes 2 seconds and the rate is doubled.
                const double secondsPerBeat = context->getSecondsBetween(at, at + engine::BeatTime(BEAT_ONE));
                value = context->getSecondsBetween(0, at);
                rate = secondsPerBeat > 0 ? rate / secondsPerBeat : rate;
            }
            players[p]->setPlayPosition(value, rate);
        }
        break;
    }
    case AUDIO_PLAYER_PARAMETER:
        if (event.bytes[9] < PLAYERS && (activePlayers >> event.bytes[9] & 1) != 0 &&
            players[event.bytes[9]] != nullptr) {
            players[event.bytes[9]]->setParameter(field<uint32_t>(event, 10));
        }
        break;
    default:
        unreachable(__LINE__);
    }
}

bool NoteSequencer::playAudioNoteOn(const engine::Context* context, int32_t time, const PlaybackRecord& event,
                                    int32_t index)
{
    // The operators come first, so the note's outcome is recorded for later conditions even when
    // there is no player for it.
    if (!passesOperators(context, time, event) || index >= PLAYERS || players[index] == nullptr) {
        return false;
    }
    AudioPlayerProcessor& player = *players[index];
    // A sample parked by releaseAll() is still sounding on this player and has to end before the
    // new note takes the player over.
    if (kept[index] != nullptr) {
        player.stretchEngine().stop(context);
        release(samples[index]);
        release(kept[index]);
    }
    engine::MedaItem* sample = sampleOf(event);
    if (sample == nullptr || sample->blocks() == nullptr) {
        if (engine_configuration::isEngineMediaManagerLoggingEnabled.load(std::memory_order_relaxed)) {
            base::core::System::err()->println(
                base::core::String("Sample not loaded when processing audio note on event"));
        }
        return false;
    }
    // A sample still held from an earlier note of this player is let go.
    release(samples[index]);
    // The reference taken here keeps the sample alive while it plays; it is given back on
    // note-off, replacement, release or destruction.
    sample->addReference();
    samples[index] = sample;
    const AudioNoteFlags flags = AudioNoteFlags::of(field<uint32_t>(event, 30));
    playerFlags[index] = flags;
    // Only mode 0 reads its two start values from the record; the other modes start with zeros.
    const bool startValues = flags.mode == 0;
    player.startPlayback(sample, reinterpret_cast<EngineObjectNode*>(uintptr_t(field<uint64_t>(event, 42))), 0,
                         flags, time, startValues ? float(field<double>(event, 10)) : 0.0f,
                         startValues ? float(field<double>(event, 18)) : 0.0f);
    activePlayers |= 1u << index;
    return true;
}

void NoteSequencer::startPlayingPartialAudioEvent(const engine::Context* context, int32_t time, int32_t index)
{
    const PlaybackRecord& noteOn = record(index);
    const int32_t p = noteOn.bytes[9];
    if (p >= PLAYERS || players[p] == nullptr) {
        return;
    }
    AudioPlayerProcessor& player = *players[p];
    // The player's place at the content position: from the note-on, or from
    // the last audio position record of this player before the cursor.
    engine::BeatTime from = positionOf(noteOn);
    double value = 0;
    double rate = 1;
    // Later position records overwrite earlier ones, so the place is reckoned from the nearest
    // one. For a tempo-synced player, value 2 and rate 1 read 1.5 beats ago give place 3.5.
    for (int32_t i = index + 1; i <= cursor; ++i) {
        const PlaybackRecord& event = record(i);
        if (typeOf(event) == AUDIO_POSITION && event.bytes[9] == p) {
            from = positionOf(event);
            value = field<double>(event, 10);
            rate = field<double>(event, 18);
        }
    }
    const double place = player.isTempoSynced() ? value + rate * double(contentPosition - from) / BEAT_ONE
                                                : value + context->getSecondsBetween(from, contentPosition);
    const AudioNoteFlags flags = AudioNoteFlags::of(field<uint32_t>(noteOn, 30));
    // The parked sample goes on without a break only if sample, flags and place all agree, the
    // place within 0.001. Its reference then moves back from `kept` to `samples` without being
    // counted again.
    if (kept[p] != nullptr && kept[p] == sampleOf(noteOn) && flags == playerFlags[p] &&
        std::abs(player.position() - place) < 0.001) {
        // The same sample at the same place: it plays on.
        release(samples[p]);
        samples[p] = std::exchange(kept[p], nullptr);
        activePlayers |= 1u << p;
        player.setPlayPosition(place, rate);
    } else {
        if (player.stretchEngine().isPlaying()) {
            player.stretchEngine().stop(context);
        }
        release(kept[p]);
        // The note-on may still be refused by an operator or lack a loaded sample, and then there
        // is no player to position.
        if (!playAudioNoteOn(context, time, noteOn, p)) {
            return;
        }
        player.stretchEngine().setReadPosition(place * player.sampleRateFactor());
    }
    // What the player was told between its note-on and the position.
    for (int32_t i = index + 1; i <= cursor; ++i) {
        const PlaybackRecord& event = record(i);
        const bool parameter = typeOf(event) == AUDIO_PLAYER_PARAMETER && event.bytes[9] == p;
        const bool expression = typeOf(event) == EXPRESSION && event.bytes[10] == p;
        if (parameter || expression) {
            processEvent(context, time, event);
        }
    }
}

bool NoteSequencer::playNoteOn(const engine::Context* context, int32_t time, const PlaybackRecord& event)
{
    if (!passesOperators(context, time, event)) {
        return false;
    }
    const int32_t channel = event.bytes[9];
    const int32_t key = event.bytes[10];
    // A parked note-off for the same key is withdrawn and the note sounds on; it gets no second
    // note-on and no new velocity.
    if (noteOffPending[channel].test(key)) {
        noteOffPending[channel].reset(key);
    } else {
        // A key struck again while held is released first, so that note-ons and note-offs stay
        // paired.
        if (state.isHeld(channel, key)) {
            send(noteEvent(time, engine::NoteEvent::noteOff, channel, key, 0.5f));
        }
        float velocity = field<float>(event, 11);
        // With this flag the velocity is a change from the key's last one: -0.2 after 0.8 gives
        // 0.6. Otherwise a random spread may apply.
        if (event.bytes[23] != 0) {
            velocity += (*lastVelocity)[channel][key];
        } else {
            const float spread = field<float>(event, 15);
            if (spread > 0) {
                // The first hash constant differs from that of the chance draw, which uses the
                // same seed, so a note's loudness is not tied to whether it passes.
                const uint32_t h = drawSeed(0, key, randomSeed, passCounter, tickOf(positionOf(event)));
                velocity += spread * spreadDraw(h, 0x2DC7FC49u);
            }
        }
        velocity = std::clamp(velocity, 0.0f, 1.0f);
        (*lastVelocity)[channel][key] = velocity;
        // The accent is added after the velocity has been remembered, so relative velocities do
        // not pile up accents.
        if (content != nullptr && content->accent != 0 && context->accents != nullptr) {
            const int32_t sample = std::clamp(time / 256, 0, std::max(int32_t(context->chunkLength) - 1, 0));
            velocity = std::clamp(float(velocity + content->accent * context->accents[sample]), 0.0f, 1.0f);
        }
        send(noteEvent(time, engine::NoteEvent::noteOn, channel, key, velocity, 256, -1));
    }
    state.setHeld(channel, key, true);
    return true;
}

bool NoteSequencer::passesOperators(const engine::Context* context, int32_t time, const PlaybackRecord& event)
{
    const uint8_t type = typeOf(event);
    if (type != NOTE_ON && type != AUDIO_NOTE_ON) {
        unreachable(__LINE__);
    }
    const bool audio = type == AUDIO_NOTE_ON;
    // The operator word lies at a different offset in each record type. Conditions, recurrence and
    // chance must all agree, and a step is skipped once an earlier one has refused the note.
    const std::size_t word = audio ? 26 : 19;
    const uint32_t operatorWord = field<uint32_t>(event, word);
    const bool conditionOn = (event.bytes[word + 2] & 0x80) != 0;
    const bool recurrenceOn = (event.bytes[word + 2] & 0x40) != 0;
    const bool chanceOn = (event.bytes[word + 3] & 0x01) != 0;
    const int32_t channel = audio ? 0 : event.bytes[9];
    const int32_t key = audio ? 0 : event.bytes[10];
    const uint64_t moment = context->sampleFrame + uint64_t(time / 256);

    bool passes = true;
    if (conditionOn && operators != nullptr) {
        int32_t kind = int32_t(operatorWord >> 11 & 0xF);
        if (audio) {
            // Audio notes have no key or channel of their own, so key and channel conditions fall
            // back to the clip-wide ones.
            kind = kind == 5 || kind == 9 ? 3 : kind == 6 || kind == 10 ? 4 : kind;
        }
        switch (kind) {
        case 1: passes = passCounter == 0; break;
        case 2: passes = passCounter != 0; break;
        case 3: passes = operators->clip.before(moment); break;
        case 4: passes = !operators->clip.before(moment); break;
        case 5: passes = operators->keyPlayed[channel][key]; break;
        case 6: passes = !operators->keyPlayed[channel][key]; break;
        case 7: passes = fillNode != nullptr && fillNode->getValue(); break;
        case 8: passes = fillNode == nullptr || !fillNode->getValue(); break;
        case 9: passes = operators->channels[channel].before(moment); break;
        case 10: passes = !operators->channels[channel].before(moment); break;
        default: break;
        }
    }
    const int32_t length = int32_t(operatorWord & 0x7) + 1;
    if (passes && recurrenceOn && length >= 2) {
        // One mask bit stands for each pass of the cycle: with length 4 and mask 0001, passes 0, 4
        // and 8 play. The stored length is one less than the real one.
        const uint32_t mask = operatorWord >> 3 & 0xFF;
        passes = (mask >> (passCounter % length) & 1) != 0;
    }
    const int32_t chance = int32_t(operatorWord >> 15 & 0x7F);
    if (passes && chanceOn && chance < 100) {
        const uint32_t h = drawSeed(0, key, randomSeed, passCounter, tickOf(positionOf(event)));
        // Sixteen hash bits are scaled to 0 to 99; 0x8000, for example, gives 50. A chance of 100
        // or more skips the draw.
        const int32_t draw = int32_t(((wang(h) & 0xFFFF) * 100) >> 16);
        passes = draw <= chance;
    }
    // Refused notes are recorded as well, since conditions on later notes ask about both outcomes.
    // This must follow the tests, or a note would judge itself.
    if (operators != nullptr) {
        operators->clip.record(moment, passes);
        operators->channels[channel].record(moment, passes);
        operators->keyPlayed[channel][key] = passes;
    }
    return passes;
}

void NoteSequencer::expressionValueAt(const engine::Context* context, const PlaybackRecord& event,
                                      engine::BeatTime offset, float& value, float& slope) const
{
    const int32_t index = event.bytes[11];
    const int32_t key = event.bytes[10];
    float start = field<float>(event, 12);
    if (const float spread = field<float>(event, 16); spread != 0) {
        // The draw uses a tick stored in the record, with a separate one for the end value. Two
        // records with the same index, key and tick therefore get the same draw in one pass, and
        // their ends can meet.
        start += spread * spreadDraw(drawSeed(EXPRESSION_SALTS[index], key, randomSeed, passCounter,
                                              field<uint32_t>(event, 20)),
                                     61);
    }
    float end = field<float>(event, 24);
    if (const float spread = field<float>(event, 28); spread != 0) {
        end += spread * spreadDraw(drawSeed(EXPRESSION_SALTS[index], key, randomSeed, passCounter,
                                            field<uint32_t>(event, 32)),
                                   61);
    }
    const float fromFraction = field<float>(event, 36);
    const float toFraction = field<float>(event, 40);
    const float duration = field<float>(event, 44);
    const engine::BeatTime begin = positionOf(event);
    // The length is measured between shuffled positions, so a ramp lasts as long as the notes
    // around it do after the shuffle.
    const double length =
        double(shifted(context, begin + engine::BeatTime(double(duration) * BEAT_ONE)) - shifted(context, begin)) /
        BEAT_ONE;
    // The record covers a part of a longer curve, from one fraction to another. From 0 to 1 over 2
    // beats the rate is 0.5 per beat, so half a beat in the value is a quarter of the way. An
    // empty length gives rate 0 instead of a division by zero.
    const double rate = fromFraction != toFraction && length > 0 ? double(toFraction - fromFraction) / length : 0.0;
    const double beats = double(offset) / BEAT_ONE;
    value = float(start + (end - start) * (fromFraction + rate * beats));
    slope = float((end - start) * rate);
}

void NoteSequencer::expression(const engine::Context* context, int32_t time, const PlaybackRecord& event,
                               engine::BeatTime offset)
{
    const int32_t index = event.bytes[11];
    if (index > 7) {
        unreachable(__LINE__);
    }
    const int32_t channel = event.bytes[9];
    const int32_t key = event.bytes[10];
    float value = 0;
    float slope = 0;
    expressionValueAt(context, event, offset, value, slope);
    ExpressionEntry* entry = takeEntry(channel, key, EXPRESSION_KINDS[index]);
    if (entry == nullptr) {
        // Every entry is taken: the value goes out as it stands, without a ramp.
        send(noteEvent(time, EXPRESSION_KINDS[index], channel, key, clampByKind(EXPRESSION_KINDS[index], value)));
        return;
    }
    sendExpression(context, *entry, value, slope, time);
    // A constant value needs no further updates, so its entry is free for others at once.
    if (slope == 0) {
        freeEntry(*entry);
    }
}

NoteSequencer::ExpressionEntry* NoteSequencer::takeEntry(int32_t channel, int32_t key, int32_t kind)
{
    ExpressionEntry* free = nullptr;
    for (int32_t i = 0; i < EXPRESSION_ENTRIES; ++i) {
        ExpressionEntry& entry = entries[i];
        // The search goes on past a free entry, because a ramp for the same note and kind may lie
        // behind it. Reusing that entry lets the new expression replace the old ramp instead of
        // competing with it.
        if (entry.channel == channel && entry.key == key && entry.kind == kind) {
            return &entry;
        }
        if (free == nullptr && entry.channel == -1) {
            free = &entry;
        }
    }
    if (free != nullptr) {
        free->channel = channel;
        free->key = key;
        free->kind = kind;
        // `entryCount` is one past the highest entry in use, which bounds the loops in
        // checkContent() and advanceRamps().
        entryCount = std::max(entryCount, int32_t(free - entries) + 1);
    }
    return free;
}

void NoteSequencer::freeEntry(ExpressionEntry& entry) noexcept
{
    // A default entry has channel -1, the mark of a free one.
    entry = ExpressionEntry();
}

void NoteSequencer::sendExpression(const engine::Context* context, ExpressionEntry& entry, float value, float slope,
                                   int32_t time)
{
    entry.value = value;
    entry.slope = slope;
    // The start value goes out first without a ramp, so the ramp sent next begins there and not at
    // what the receiver last held.
    send(noteEvent(time, entry.kind, entry.channel, entry.key, clampByKind(entry.kind, value)));
    sendExpressionRamp(context, entry, time);
}

void NoteSequencer::sendExpressionRamp(const engine::Context* context, ExpressionEntry& entry, int32_t time)
{
    if (entry.slope != 0) {
        // The receiver is told the value to reach after RAMP_SAMPLES samples. `entry.value` stays
        // at the ramp's start until advanceRamps() moves it on.
        const float next = float(entry.value + entry.slope * beatsOver(context, time / 256, RAMP_SAMPLES));
        send(noteEvent(time, entry.kind, entry.channel, entry.key, clampByKind(entry.kind, next), RAMP_SAMPLES));
        entry.countdown = RAMP_SAMPLES;
    } else {
        send(noteEvent(time, entry.kind, entry.channel, entry.key, clampByKind(entry.kind, entry.value), 0));
        entry.countdown = 0;
    }
}

void NoteSequencer::advanceRamps(const engine::Context* context, int32_t from, int32_t to)
{
    int32_t used = 0;
    for (int32_t i = 0; i < entryCount; ++i) {
        ExpressionEntry& entry = entries[i];
        if (entry.channel == -1) {
            continue;
        }
        int32_t at = from;
        // Each finished ramp moves the value on and sends the next. With 100 samples to go and
        // ranges of 64 frames, 36 remain after the first range and the next ramp starts at frame
        // 36 of the second. A ramp that ends exactly at `to` is left for the next range.
        while (entry.slope != 0 && at + entry.countdown < to) {
            const int32_t next = at + entry.countdown;
            // The finished ramp may have begun in the block before, so the start frame can be
            // negative; beatsOver() allows for that.
            entry.value = float(entry.value + entry.slope * beatsOver(context, next - RAMP_SAMPLES, RAMP_SAMPLES));
            sendExpressionRamp(context, entry, next * 256);
            at = next;
        }
        entry.countdown -= to - at;
        used = i + 1;
    }
    // Free entries at the end are trimmed, which shortens later loops.
    entryCount = used;
}

void NoteSequencer::renderAudio(const engine::Context* context, int32_t from, int32_t to)
{
    engine::AudioBuffer& buffer = *audio.getBuffer();
    // The first range of a block resets the flag, which tells the caller whether this buffer holds
    // anything for the mix.
    if (from == 0) {
        audioProduced = false;
    }
    // An audio clip goes on even without an active player, so that its gain ramps and fades keep
    // time through gaps.
    if (activePlayers == 0 && !audioClip) {
        // Nothing to sound: only the expressions move on.
        if (instrumentClip) {
            advanceRamps(context, from, to);
        }
        return;
    }
    float* frames = buffer.samples();
    if (buffer.isCompressed()) {
        // Expand: the frames before `from` stay silent.
        std::fill(frames, frames + std::size_t(from) * 2, 0.0f);
        buffer.layout = 2;
    }
    // Each range clears its own frames before the players render into them, so ranges of one block
    // have to follow one another without overlap.
    std::fill(frames + std::size_t(from) * 2, frames + std::size_t(to) * 2, 0.0f);
    for (int32_t p = 0; p < PLAYERS; ++p) {
        if ((activePlayers >> p & 1) == 0 || players[p] == nullptr) {
            continue;
        }
        if (players[p]->stretchEngine().isPlaying()) {
            players[p]->advancePlayPosition(context, from, to, buffer);
            audioProduced = true;
        } else {
            // A player that has ended by itself, or whose tail has died away after a stop, leaves
            // the active set here.
            activePlayers &= ~(1u << p);
        }
    }
    if (audioClip) {
        applyGainRamps(context, from, to);
    } else if (instrumentClip) {
        advanceRamps(context, from, to);
    }
}

void NoteSequencer::applyGainRamps(const engine::Context* context, int32_t from, int32_t to)
{
    const engine::BeatTime end = gainRampPosition + beatsOfRange(context, from, to);
    const int32_t count = gainRamps != nullptr ? int32_t(gainRamps->size()) : 0;
    engine::BeatTime reached = gainRampPosition;
    int32_t at = from;
    while (gainRampCursor + 1 < count) {
        const PlaybackRecord& ramp = (*gainRamps)[std::size_t(gainRampCursor + 1)];
        if (positionOf(ramp) >= end) {
            break;
        }
        // The first frame at which the ramp position reaches the event.
        int32_t next = at;
        // The ramp position is stepped frame by frame until it reaches the ramp. For two ramps at
        // one position the second step is empty, and the later ramp's values stand.
        while (next < to && reached < positionOf(ramp)) {
            reached += engine::BeatTime(beatStep(context, next) * BEAT_ONE);
            ++next;
        }
        // The frames before the ramp still get the old gain and slope, so they are processed
        // before the new values are taken.
        applyGainEnvelope(context, at, next);
        clipGain = float(field<double>(ramp, 9));
        gainSlope = float(field<double>(ramp, 17));
        ++gainRampCursor;
        at = next;
    }
    applyGainEnvelope(context, at, to);
    // The end is taken from the whole range, so rounding in the frame steps does not carry over to
    // the next range.
    gainRampPosition = end;
}

void NoteSequencer::applyGainEnvelope(const engine::Context* context, int32_t from, int32_t to)
{
    float* frames = audio.getBuffer()->samples();
    const uint32_t mask = uint32_t(gainLine.size()) - 1;
    const bool fading = fade.gain != 1 || fade.slope != 0;
    const bool crossfading = crossfade.gain != 1 || crossfade.slope != 0;
    for (int32_t i = from; i < to; ++i) {
        const float d = float(beatStep(context, i));
        float factor;
        // The clip gain takes part only in the two branches without a fade. Slopes are per beat,
        // so each is multiplied by the frame's beat step.
        if (fading) {
            factor = smoothStep(fade.gain) * smoothStep(crossfade.gain);
            fade.gain += fade.slope * d;
            crossfade.gain += crossfade.slope * d;
            // A finished fade-in is put back to the default to leave this branch. A fade-out keeps
            // its slope, and smoothStep() holds it at zero.
            if (fade.slope > 0 && fade.gain >= 1) {
                fade = Fade();
            }
        } else if (crossfading) {
            factor = smoothStep(crossfade.gain) * clipGain;
            clipGain += gainSlope * d;
            crossfade.gain += crossfade.slope * d;
        } else {
            factor = clipGain;
            clipGain += gainSlope * d;
        }
        gainLine[gainLineWrite & mask] = factor;
        // The factor used was written `delay` frames ago, to stay in step with players given the
        // same delay. Unsigned wrap and mask keep the index valid: with 16 entries, write 1 and
        // delay 3, index 14 is read. Delay 0 reads the factor just written.
        const float delayed = gainLine[(gainLineWrite - uint32_t(delay)) & mask];
        ++gainLineWrite;
        frames[2 * i] *= delayed;
        frames[2 * i + 1] *= delayed;
    }
}

void NoteSequencer::stopPlayer(const engine::Context* context, int32_t index)
{
    // Only the sound is stopped; the sample reference and the active bit are left to the caller.
    if (players[index] != nullptr) {
        players[index]->stretchEngine().stop(context);
    }
}

void NoteSequencer::releaseAll(const engine::Context* context, int32_t time, bool keepAudio)
{
    for (int32_t channel = 0; channel < 16; ++channel) {
        for (int32_t key = 0; key < 128; ++key) {
            if (state.isHeld(channel, key)) {
                (*noteOffs)[channel][key] = noteEvent(time, engine::NoteEvent::noteOff, channel, key, 0.5f);
                noteOffPending[channel].set(key);
                pendingNoteOff = true;
            }
        }
    }
    state.clear();
    for (int32_t p = 0; p < PLAYERS; ++p) {
        if ((activePlayers >> p & 1) == 0) {
            continue;
        }
        if (keepAudio) {
            // The player goes on sounding while its reference moves to `kept`; one parked earlier
            // is given back first, or it would be lost.
            release(kept[p]);
            kept[p] = std::exchange(samples[p], nullptr);
            pendingNoteOff = true;
        } else {
            stopPlayer(context, p);
            release(samples[p]);
        }
    }
}

void NoteSequencer::stop(const engine::Context* context, int32_t time, bool hard)
{
    releaseAll(context, time);
    // Clearing the set keeps renderAudio() from rendering these players any further, which cuts
    // their tails.
    if (hard) {
        activePlayers = 0;
    }
}

void NoteSequencer::flushNoteOffs(const engine::Context* context)
{
    // The flag spares the scan of all channels and keys in blocks with nothing parked.
    if (!pendingNoteOff) {
        return;
    }
    for (int32_t channel = 0; channel < 16; ++channel) {
        if (noteOffPending[channel].none()) {
            continue;
        }
        for (int32_t key = 0; key < 128; ++key) {
            if (noteOffPending[channel].test(key)) {
                // The event keeps the time at which the note was released, even though it is sent
                // later.
                send((*noteOffs)[channel][key]);
                noteOffPending[channel].reset(key);
                state.setHeld(channel, key, false);
            }
        }
    }
    for (int32_t p = 0; p < PLAYERS; ++p) {
        // Samples still parked here were not taken back by playFrom(), so their players are
        // stopped.
        if (kept[p] != nullptr) {
            release(kept[p]);
            stopPlayer(context, p);
        }
    }
    pendingNoteOff = false;
}

void NoteSequencer::send(const engine::NoteEvent& event)
{
    notes.getBuffer()->append(event);
}

} // namespace tmo::core
