/*
 * Brings the separate outputs of many voices together: audio as a mix with fades, audio as sum,
 * mean, minimum and maximum, and notes as one merged stream. The node connects the voices'
 * outports to the reducer and hands out the reducer's process function while its ready flag is
 * set. The table of voice states, reached through the node, tells the reducers which voices are
 * free or released and where in the block a voice started. The audio combiner also writes to it,
 * moving the release offset on and requesting FREE when a fade has ended.
 */
#include "tmo/voice/VoiceCombiners.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/voice/AudioVoiceCombinerAtom.h"
#include "tmo/voice/AudioVoiceSumAtom.h"
#include "tmo/voice/NoteVoiceCombinerAtom.h"

namespace tmo::common_atoms {

namespace {

using core::VoiceStates;

float sampleAt(const engine::AudioBuffer& buffer, uint32_t frame, uint32_t channel) noexcept
{
    // A compressed buffer holds one frame that stands for all, so the frame drops out of the
    // index: frame 3, channel 1 of a stereo buffer is sample 7, or sample 1 when compressed. A
    // channel the buffer lacks reads channel 0, which spreads a mono input over a stereo output.
    const uint32_t channels = buffer.channelCount();
    return buffer.samples()[(buffer.isCompressed() ? 0 : frame * channels) + (channel < channels ? channel : 0)];
}

// Per-frame form of `buffer` over `frames`, its values kept.
void expand(engine::AudioBuffer& buffer, uint32_t frames) noexcept
{
    if (!buffer.isCompressed()) {
        return;
    }
    // Frame 0 is the source and is written with its own values, so it stays intact throughout. The
    // buffer must have room for frames times channels samples.
    const uint32_t channels = buffer.channelCount();
    float* s = buffer.samples();
    for (uint32_t f = frames; f-- > 0;) {
        for (uint32_t c = 0; c < channels; ++c) {
            s[f * channels + c] = s[c];
        }
    }
    // Without this the buffer would still pass for compressed, and readers would take frame 0 for
    // every frame.
    buffer.layout = channels;
}

engine::AudioBuffer* audioOut(engine::PolyphonicReducerProcessor& processor, uint32_t index) noexcept
{
    auto* port = index < processor.outports.size() ? dynamic_cast<engine::AudioOutport*>(processor.outports[index])
                                                   : nullptr;
    return port != nullptr ? port->getBuffer() : nullptr;
}

bool isNoteOff(const engine::NoteEvent& event) noexcept
{
    return event.type == engine::NoteEvent::noteOff;
}

bool tracked(const engine::NoteEvent& event) noexcept
{
    // Limits notes to those with a bit in heldNotes, where channel * 128 + key runs from 0 to 15 *
    // 128 + 127 = 2047. Other notes are still passed on, but no note-off is made for them when
    // their voice is released.
    return event.channel >= 0 && event.channel < 16 && event.key >= 0 && event.key < 128;
}

} // namespace

// ---- model ----

core::EngineObjectNode* AudioVoiceCombinerAtom::instantiateNode()
{
    return new AudioVoiceCombinerAtomNode(this);
}

engine::ProcessorCreatorSingletonBase* AudioVoiceCombinerAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<AudioVoiceCombinerProcessor>::getInstance();
}

core::EngineObjectNode* AudioVoiceSumAtom::instantiateNode()
{
    return new AudioVoiceSumAtomNode(this);
}

engine::ProcessorCreatorSingletonBase* AudioVoiceSumAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<AudioVoiceSumProcessor>::getInstance();
}

core::EngineObjectNode* NoteVoiceCombinerAtom::instantiateNode()
{
    return new NoteVoiceCombinerAtomNode(this);
}

engine::ProcessorCreatorSingletonBase* NoteVoiceCombinerAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<NoteVoiceCombinerAtomProcessor>::getInstance();
}

// ---- node ----

void VoiceCombinerNode::prepareVoiceProcessor(engine::Processor* processor)
{
    static_cast<VoiceReducer*>(processor)->node = this;
}

void VoiceCombinerNode::connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport)
{
    auto* reducer = processors.empty() ? nullptr : static_cast<VoiceReducer*>(processors.front());
    // A port or voice outside the reducer leaves the ready flag and the process function as they
    // were.
    if (reducer == nullptr || port >= reducer->portKindCount || voice >= reducer->voiceCount) {
        return;
    }
    if (engine::Inport* inport = reducer->getVoiceInport(port, voice)) {
        if (outport == nullptr) {
            inport->disconnect();
        } else {
            inport->connect(outport);
        }
    }
    reducer->node = this;
    // The flag has to change before updateProcessFunc, because chooseProcessFunc returns an empty
    // function while ready is off.
    flags = uint8_t(outport != nullptr ? (flags | ready) : (flags & ~ready));
    updateProcessFunc();
}

void VoiceCombinerNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    auto* reducer = processors.empty() ? nullptr : static_cast<VoiceReducer*>(processors.front());
    const uint32_t voices = reducer != nullptr ? std::min<uint32_t>(channelCount, reducer->voiceCount) : 0;
    // Gives the same outport to each voice up to the channel count. Voice 0 is tried even when
    // that count is 0.
    for (uint32_t v = 0; v < std::max<uint32_t>(voices, 1); ++v) {
        connectVoiceInport(port, v, outport);
    }
}

engine::ProcessableAndProcessFunc VoiceCombinerNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    if ((flags & ready) == 0 || processors.empty()) {
        return {};
    }
    // This is the reducer's own function, so the node adds no work of its own to a block.
    return processors.front()->processFunc;
}

// ---- the reducer ----

VoiceReducer::VoiceReducer(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
{
    // No argument means one voice. The lower limit keeps voiceCount above 0 for the divided port
    // list and for tables that derived constructors size by it.
    const int32_t voices = argument != nullptr ? argument->voiceCount : 1;
    createPorts(layout, uint16_t(std::clamp<int32_t>(voices, 1, int32_t(MAX_VOICES))));
}

core::VoiceStates* VoiceReducer::states() const noexcept
{
    return node != nullptr ? node->voiceStates : nullptr;
}

uint32_t VoiceReducer::trackedVoices() const noexcept
{
    const VoiceStates* table = states();
    // Zero without a table, so loops over this count don't run and can index the table without a
    // null check of their own.
    return table != nullptr ? std::min<uint32_t>(voiceCount, table->voiceCount()) : 0;
}

const engine::AudioBuffer* VoiceReducer::voiceAudio(uint32_t input, uint32_t voice) const noexcept
{
    if (input >= portKindCount) {
        return nullptr;
    }
    // Inports lie grouped by input, one per voice: with 8 voices, input 1 of voice 3 is inport 11.
    // The voice isn't checked here, so callers must keep it below voiceCount.
    auto* inport = dynamic_cast<const engine::AudioInport*>(inports[input * voiceCount + voice]);
    return inport != nullptr && inport->isConnected() ? inport->getBuffer() : nullptr;
}

// ---- audio voice combiner ----

AudioVoiceCombinerProcessor::AudioVoiceCombinerProcessor(const engine::PortLayout* layout,
                                                         const engine::ProcessorCreationArgument* argument)
    : VoiceReducer(layout, argument)
{
    std::fill(std::begin(fadeGains), std::end(fadeGains), 1.0f);
    if (auto* atom = dynamic_cast<AudioVoiceCombinerAtom*>(layout->atom)) {
        gateIsAudio = atom->getGateIsAudio();
        fadeOutTime = atom->getFadeOutTime();
    }
    const engine::AudioBuffer* out = audioOut(*this, 0);
    // Sized once for the largest block. The process method limits its frames to the same capacity,
    // so the ramp needs no further memory while audio runs.
    ramp.assign(out != nullptr ? out->frameCapacity() : 0, 0.0f);
}

void AudioVoiceCombinerProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == FADE_OUT_TIME_MESSAGE && arguments != nullptr && arguments->count > 0) {
        fadeOutTime = arguments->getInt(0);
    }
}

engine::ProcessableAndProcessFunc AudioVoiceCombinerProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &AudioVoiceCombinerProcessor::process);
}

bool AudioVoiceCombinerProcessor::gateOpen(uint32_t voice, uint32_t frames) const noexcept
{
    // Without a gate input the gate counts as closed, so a held voice fades unless the caller
    // mixes all voices.
    if (portKindCount < 2) {
        return false;
    }
    const engine::Inport* inport = inports[voiceCount + voice];
    // The gate is read as what its port carries: audio or bool events.
    if (const auto* audio = dynamic_cast<const engine::AudioInport*>(inport)) {
        const engine::AudioBuffer* buffer = audio->isConnected() ? audio->getBuffer() : nullptr;
        if (buffer == nullptr) {
            return false;
        }
        const uint32_t samples = (buffer->isCompressed() ? 1 : frames) * buffer->channelCount();
        const float* s = buffer->samples();
        for (uint32_t i = 0; i < samples; ++i) {
            // One sample of any channel above the threshold opens the gate for the whole block.
            // Written as a negated comparison, the test also takes NaN as open.
            if (!(std::fabs(s[i]) <= GATE_THRESHOLD)) {
                return true;
            }
        }
        return false;
    }
    const engine::EventBufferBase* events = nullptr;
    if (const auto* plain = dynamic_cast<const engine::EventInport*>(inport)) {
        events = plain->getEvents();
    } else if (const auto* value = dynamic_cast<const engine::DiscreteParameterInport*>(inport)) {
        events = value->getEvents();
    }
    if (events == nullptr || events->count == 0) {
        return false;
    }
    // The last event of the block decides, so a gate that opens and closes again within one block
    // counts as closed.
    return events->event<engine::BoolEvent>(events->count - 1u).value;
}

void AudioVoiceCombinerProcessor::mixFaded(engine::AudioBuffer& out, const engine::AudioBuffer& in, uint32_t frames,
                                           bool first) noexcept
{
    const uint32_t channels = out.channelCount();
    if (out.isCompressed()) {
        // What stands for every frame becomes each frame's value.
        expand(out, frames);
    }
    float* o = out.samples();
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            const float product = sampleAt(in, f, c) * ramp[f];
            // The first voice overwrites, which keeps samples left from the previous block out of
            // the mix.
            o[f * channels + c] = first ? product : o[f * channels + c] + product;
        }
    }
}

void AudioVoiceCombinerProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = audioOut(*this, 0);
    if (out == nullptr) {
        return;
    }
    const uint32_t frames = std::min<uint32_t>(context->chunkLength, out->frameCapacity());
    VoiceStates* table = states();
    // In these cases held voices skip the gate test, while released ones fade as usual. Without a
    // table there are no voices to walk, and the output ends up silent.
    const bool mixAll = table == nullptr || table->owner == nullptr || table->owner->isTrueMono();
    bool first = true;
    const uint32_t voices = trackedVoices();
    for (uint32_t v = 0; v < voices; ++v) {
        const uint8_t state = table->current[v];
        const engine::AudioBuffer* in = voiceAudio(0, v);
        if (state == VoiceStates::FREE || in == nullptr) {
            continue;
        }
        const bool released = state == VoiceStates::RELEASED;
        // A voice started within this block is heard from its start only:
        // its processors ran the whole block, and what they made before the
        // note began would sound it early.
        const uint32_t start = std::min<uint32_t>(uint32_t(std::max(table->startOffsets[v], 0)), frames);
        // A held voice whose gate is closed doesn't enter this branch: it takes the fade below,
        // just as a released one does.
        if (!released && (mixAll || gateOpen(v, frames))) {
            if (mixAll) {
                // fadeGains stay as they are.
            } else {
                // A fade that was broken off leaves a release offset above 0, and the next fade
                // would then go on from the stored gain. Resetting it makes that fade begin at
                // full level.
                fadeGains[v] = 1.0f;
            }
            if (start > 0) {
                // With a start at frame 64 the ramp is 0 for frames 0 to 63 and 1 from frame 64
                // on.
                for (uint32_t k = 0; k < frames; ++k) {
                    ramp[k] = k < start ? 0.0f : 1.0f;
                }
                mixFaded(*out, *in, frames, first);
                first = false;
            } else if (first) {
                out->copyFrom(*in, frames);
                first = false;
            } else {
                out->add(*in, frames);
            }
            continue;
        }
        // The time is in milliseconds. The lower limit keeps the division below from meeting zero.
        const int32_t duration = std::clamp(fadeOutTime, 1, 1000);
        // Gain change per frame: 10 ms at 48000 frames per second gives -1/480.
        const auto slope = float(-1.0 / (double(0.001f * float(duration)) * context->sampleRate));
        const int32_t sinceRelease = table->releaseOffsets[v];
        // Until the release has passed, the gain is counted from the release frame. With a slope
        // of -1/480 and a release at frame 100, the offset is -100 and the gain starts at about
        // 1.208; the clamp below holds the ramp at 1 up to frame 100, and it reaches 0 at frame
        // 580. Later blocks go on from the stored gain.
        const float gain = sinceRelease <= 0 ? 1.0f + slope * float(sinceRelease) : fadeGains[v];
        for (uint32_t k = 0; k < frames; ++k) {
            ramp[k] = k < start ? 0.0f : std::clamp(gain + slope * float(k), 0.0f, 1.0f);
        }
        // Kept without the clamp so that the line goes on unbroken: in the example, a block of 512
        // frames leaves 1.208 - 1.067, about 0.142.
        fadeGains[v] = gain + slope * float(frames);
        // Every channel count fades: a fading voice is heard to its end.
        mixFaded(*out, *in, frames, first);
        first = false;
        // In the example -100 becomes 412, and being above 0 it makes the next block use the
        // stored gain.
        table->releaseOffsets[v] = sinceRelease + int32_t(frames);
        if (fadeGains[v] <= 0.0f) {
            // This is a request alone: current isn't changed here, so the other reducers still see
            // the voice in its old state.
            table->requested[v] = VoiceStates::FREE;
            table->releaseOffsets[v] = 0;
        }
    }
    // No voice wrote to the buffer, so without this it would repeat the previous block.
    if (first) {
        out->setSilent();
    }
}

// ---- audio voice sum ----

AudioVoiceSumProcessor::AudioVoiceSumProcessor(const engine::PortLayout* layout,
                                               const engine::ProcessorCreationArgument* argument)
    : VoiceReducer(layout, argument)
{
}

engine::ProcessableAndProcessFunc AudioVoiceSumProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &AudioVoiceSumProcessor::process);
}

void AudioVoiceSumProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* sum = audioOut(*this, SUM);
    engine::AudioBuffer* mean = audioOut(*this, MEAN);
    engine::AudioBuffer* minimum = audioOut(*this, MINIMUM);
    engine::AudioBuffer* maximum = audioOut(*this, MAXIMUM);
    if (sum == nullptr || mean == nullptr || minimum == nullptr || maximum == nullptr) {
        return;
    }
    const uint32_t frames = std::min<uint32_t>(context->chunkLength, sum->frameCapacity());
    // With a single voice all four results equal its input, so it is copied whole whatever state
    // the table gives.
    if (voiceCount < 2) {
        const engine::AudioBuffer* in = voiceAudio(0, 0);
        for (engine::AudioBuffer* out : {sum, mean, minimum, maximum}) {
            if (in != nullptr) {
                out->copyFrom(*in, frames);
            } else {
                out->setSilent();
            }
        }
        return;
    }
    // Frames before the first start, and blocks in which no voice counts, have to read as zero.
    for (engine::AudioBuffer* out : {sum, mean, minimum, maximum}) {
        out->setSilent();
    }
    VoiceStates* table = states();
    const uint32_t voices = trackedVoices();
    uint32_t counted = 0;
    for (uint32_t v = 0; v < voices; ++v) {
        const engine::AudioBuffer* in = voiceAudio(0, v);
        // The first pass takes voices from earlier blocks, marked by a start offset below 0. They
        // fill every frame, so whole-buffer operations are enough.
        if (table->current[v] == VoiceStates::FREE || table->startOffsets[v] >= 0 || in == nullptr) {
            continue;
        }
        // The first voice is copied and not folded into the silence, because zero would distort
        // the extremes: for voices at 0.3 and 0.5 the minimum would come out as 0 and not 0.3.
        if (counted == 0) {
            sum->copyFrom(*in, frames);
            minimum->copyFrom(*in, frames);
            maximum->copyFrom(*in, frames);
        } else {
            sum->add(*in, frames);
            minimum->min(*in, frames);
            maximum->max(*in, frames);
        }
        ++counted;
    }
    // Voices that started in this block count from their start only: the
    // frames from `covered` on already hold some voice's contribution.
    uint32_t covered = counted > 0 ? 0 : frames;
    for (uint32_t v = 0; v < voices; ++v) {
        const engine::AudioBuffer* in = voiceAudio(0, v);
        if (table->current[v] == VoiceStates::FREE || table->startOffsets[v] < 0 || in == nullptr) {
            continue;
        }
        for (engine::AudioBuffer* out : {sum, minimum, maximum}) {
            // The loop below writes single frames, which a compressed buffer has no place for.
            expand(*out, frames);
        }
        const uint32_t channels = sum->channelCount();
        const auto start = std::min<uint32_t>(uint32_t(table->startOffsets[v]), frames);
        float* s = sum->samples();
        float* lo = minimum->samples();
        float* hi = maximum->samples();
        for (uint32_t f = start; f < frames; ++f) {
            for (uint32_t c = 0; c < channels; ++c) {
                const float x = sampleAt(*in, f, c);
                const uint32_t i = f * channels + c;
                // Say no earlier voice sounds in a block of 256 frames and two voices start at 200
                // and 50. The first stores frames 200 to 255 and covered becomes 200; the second
                // stores 50 to 199, is added from 200 on, and covered becomes 50. Frames 0 to 49
                // stay silent.
                if (f < covered) {
                    s[i] = x;
                    lo[i] = x;
                    hi[i] = x;
                } else {
                    s[i] += x;
                    lo[i] = std::min(lo[i], x);
                    hi[i] = std::max(hi[i], x);
                }
            }
        }
        // Lowered after the voice's loop, not within it, since the loop compares against what the
        // voices before it have filled.
        covered = std::min(covered, start);
        ++counted;
    }
    // One divisor serves the whole block, and a voice that started within it counts in full. With
    // no voice or one, the mean equals the sum.
    if (counted > 1) {
        mean->multiplyTo(*sum, 1.0f / float(counted), frames);
    } else {
        mean->copyFrom(*sum, frames);
    }
}

// ---- note voice combiner ----

NoteVoiceCombinerAtomProcessor::NoteVoiceCombinerAtomProcessor(const engine::PortLayout* layout,
                                                               const engine::ProcessorCreationArgument* argument)
    : VoiceReducer(layout, argument), heldNotes(voiceCount)
{
    // Each voice adds at most one cursor, so the list doesn't have to grow while process runs.
    cursors.reserve(voiceCount);
}

engine::ProcessableAndProcessFunc NoteVoiceCombinerAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteVoiceCombinerAtomProcessor::process);
}

void NoteVoiceCombinerAtomProcessor::deactivateVoice(engine::uint voice)
{
    if (voice < heldNotes.size()) {
        // Forgets the held notes without sending note-offs. Those come from process, when it meets
        // the voice in the RELEASED state.
        heldNotes[voice].reset();
    }
}

void NoteVoiceCombinerAtomProcessor::process(const engine::Context* context)
{
    auto* outport = outports.empty() ? nullptr : dynamic_cast<engine::EventOutport*>(outports[0]);
    engine::EventBufferBase* out = outport != nullptr ? outport->getBuffer() : nullptr;
    if (out == nullptr) {
        return;
    }
    out->clear();
    const uint32_t frames = context->chunkLength;
    VoiceStates* table = states();
    const uint32_t voices = trackedVoices();
    cursors.clear();
    for (uint32_t v = 0; v < voices; ++v) {
        const uint8_t state = table->current[v];
        if (state == VoiceStates::FREE) {
            continue;
        }
        // A released voice's own events are no longer read. The notes it still holds are ended
        // here, ahead of the merge, so these note-offs stand first in the output.
        if (state == VoiceStates::RELEASED) {
            std::bitset<16 * 128>& held = heldNotes[v];
            for (uint32_t bit = 0; bit < held.size() && held.any(); ++bit) {
                if (held.test(bit)) {
                    engine::NoteEvent off{};
                    off.type = engine::NoteEvent::noteOff;
                    // Undoes channel * 128 + key: bit 188 is channel 1, key 60.
                    off.channel = int32_t(bit / 128);
                    off.key = int32_t(bit % 128);
                    off.velocity = 0.5f;
                    out->append(off);
                }
            }
            // The voice may stay released for many blocks, and its note-offs must go out just
            // once.
            held.reset();
            continue;
        }
        auto* inport = portKindCount > 0 ? dynamic_cast<const engine::EventInport*>(inports[v]) : nullptr;
        const engine::EventBufferBase* events = inport != nullptr ? inport->getEvents() : nullptr;
        if (events == nullptr) {
            continue;
        }
        // A time below 0 counts as frame 0. An empty buffer gets the block length, which the merge
        // reads as nothing left to send.
        const uint32_t next = events->count > 0 ? uint32_t(std::max(events->timeAt(0), 0) >> 8) : frames;
        cursors.push_back({events, v, 0, next});
    }
    // Drops the part below a whole frame: times 512 and 700 are both frame 2, so the merge treats
    // them as simultaneous.
    auto frameOf = [](const engine::EventBufferBase& events, uint32_t i) {
        return uint32_t(std::max(events.timeAt(i), 0) >> 8);
    };
    // Each round finds the earliest frame any cursor waits at and sends events of that frame. A
    // voice with a note-on followed by a note-off in one frame takes two rounds: the first sends
    // the note-on and stops at the note-off, the second sends that. Order within a voice is thus
    // kept.
    for (;;) {
        uint32_t t = frames;
        for (const Cursor& cursor : cursors) {
            t = std::min(t, cursor.nextFrame);
        }
        if (t >= frames) {
            break;
        }
        // Leading note-offs of all voices go out before the other events of the round. If one
        // voice lets go of a key that another strikes in the same frame, the new note would
        // otherwise be ended right after its start.
        for (Cursor& cursor : cursors) {
            const engine::EventBufferBase& events = *cursor.events;
            while (cursor.nextFrame == t && cursor.position < events.count && frameOf(events, cursor.position) == t &&
                   isNoteOff(events.event<engine::NoteEvent>(cursor.position))) {
                const auto& event = events.event<engine::NoteEvent>(cursor.position);
                if (tracked(event)) {
                    heldNotes[cursor.voice].reset(uint32_t(event.channel * 128 + event.key));
                }
                out->append(event);
                ++cursor.position;
            }
        }
        for (Cursor& cursor : cursors) {
            const engine::EventBufferBase& events = *cursor.events;
            while (cursor.nextFrame == t && cursor.position < events.count && frameOf(events, cursor.position) == t &&
                   !isNoteOff(events.event<engine::NoteEvent>(cursor.position))) {
                const auto& event = events.event<engine::NoteEvent>(cursor.position);
                // Other event types are passed on too, but just a note-on marks a key as held, to
                // be ended if the voice is released first.
                if (event.type == engine::NoteEvent::noteOn && tracked(event)) {
                    heldNotes[cursor.voice].set(uint32_t(event.channel * 128 + event.key));
                }
                out->append(event);
                ++cursor.position;
            }
        }
        for (Cursor& cursor : cursors) {
            const engine::EventBufferBase& events = *cursor.events;
            // The cursor that supplied t had an event waiting there, so each round uses up at
            // least one. Finished cursors get the block length, and the loop ends when no cursor
            // is below it.
            cursor.nextFrame = cursor.position < events.count ? frameOf(events, cursor.position) : frames;
        }
    }
}

} // namespace tmo::common_atoms
