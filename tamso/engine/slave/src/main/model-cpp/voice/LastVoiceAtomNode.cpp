/*
 * Makes one outport follow the most recently activated voice, by forwarding to the outport of that
 * voice instead of copying data. The connect methods fill voiceSources, one entry per voice, and
 * the activation methods choose currentVoice. Activation clears suspended and refreshes the
 * process function; process then points the outport at the chosen source and suspends itself
 * again. When the current voice ends, another active voice takes over, or the output stays on
 * silence or an empty event list with currentVoice at -1.
 */
#include "tmo/voice/LastVoiceAtomNode.h"

#include <algorithm>

#include "tmo/common_atoms/LastVoiceAudioAtom.h"
#include "tmo/common_atoms/LastVoiceIntEventAtom.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/ComponentWithChannelCount.h"
#include "tmo/component/VoiceStates.h"

namespace tmo::common_atoms {

namespace {

constexpr uint32_t INT_EVENTS = 13;
constexpr uint32_t NO_PORT = 30;

// Audio channels and port types by "channel_count" ordinal: parent, scalar,
// mono, stereo, quad, surround 5.1, octa.
constexpr int32_t CHANNELS[] = {2, 1, 1, 2, 4, 0, 8};
constexpr uint32_t AUDIO_TYPES[] = {1, 0, 0, 1, 2, NO_PORT, 3};

int32_t channelOrdinal(core::EngineObject* atom)
{
    auto* withCount = dynamic_cast<core::ComponentWithChannelCount*>(atom);
    core::ChannelCount* count = withCount != nullptr ? withCount->getChannelCount() : nullptr;
    return count != nullptr ? count->getNumber() : -1;
}

} // namespace

uint32_t LastVoiceAtomNode::portTypeOf(core::EngineObject* atom)
{
    if (dynamic_cast<LastVoiceIntEventAtom*>(atom) != nullptr) {
        return INT_EVENTS;
    }
    const int32_t ordinal = channelOrdinal(atom);
    // The range check also catches the -1 that stands for a missing channel count.
    return ordinal >= 0 && ordinal < 7 ? AUDIO_TYPES[ordinal] : NO_PORT;
}

LastVoiceAtomNode::LastVoiceAtomNode(core::EngineObject* atom) : ComponentNode(atom), portType(portTypeOf(atom))
{
    // Reserving the maximum here means that later resizes, all capped at MAX_VOICES, never
    // reallocate.
    voiceSources.reserve(core::VoiceStates::MAX_VOICES);
}

engine::Outport* LastVoiceAtomNode::getOutport(engine::uint port)
{
    if (port != 0) {
        return nullptr;
    }
    return isAudio() ? static_cast<engine::Outport*>(&audioOut) : &eventOut;
}

void LastVoiceAtomNode::pointAt(const engine::Outport* source)
{
    auto* target = const_cast<engine::Outport*>(source);
    if (isAudio()) {
        // A missing source becomes a zero buffer, so readers find silence. The channel count is
        // raised to at least 1 because channels is 0 for event atoms and for ordinals without a
        // layout.
        audioOut.setForward(target != nullptr ? target
                                              : engine::AudioOutport::getZeroOutport(uint32_t(std::max(channels, 1))));
    } else {
        eventOut.setForward(target != nullptr ? target : engine::EventOutport::getEmptyNoteOutport());
    }
}

void LastVoiceAtomNode::resetSources()
{
    // Resets both outports whatever the atom type. The entries in voiceSources are kept.
    audioOut.setForward(engine::AudioOutport::getZeroOutport(uint32_t(std::max(channels, 1))));
    eventOut.setForward(engine::EventOutport::getEmptyNoteOutport());
}

void LastVoiceAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port != 0) {
        return;
    }
    // A connection that names no voice serves all present entries alike.
    std::fill(voiceSources.begin(), voiceSources.end(), outport);
    pointAt(outport);
}

void LastVoiceAtomNode::connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport)
{
    if (voice >= core::VoiceStates::MAX_VOICES) {
        return;
    }
    if (voice >= voiceSources.size()) {
        // Within the capacity reserved at construction.
        std::size_t size = std::max<std::size_t>(voiceSources.size(), 1);
        // Doubles until the index fits: from an empty list, voice 5 gives 1, 2, 4, 8. New entries
        // are null, which pointAt turns into silence.
        while (size <= voice) {
            size *= 2;
        }
        voiceSources.resize(std::min<std::size_t>(size, core::VoiceStates::MAX_VOICES), nullptr);
    }
    if (port != 0) {
        return;
    }
    voiceSources[voice] = outport;
    // Rewiring the voice being heard takes effect at once, without waiting for process.
    if (int32_t(voice) == currentVoice) {
        pointAt(outport);
    }
}

void LastVoiceAtomNode::build()
{
    updateChannelCount();
    const int32_t ordinal = channelOrdinal(getEngineObject());
    channels = dynamic_cast<LastVoiceIntEventAtom*>(getEngineObject()) == nullptr && ordinal >= 0 && ordinal < 7
                   ? CHANNELS[ordinal]
                   : 0;
    resetSources();
}

void LastVoiceAtomNode::setChannelCount(uint32_t count)
{
    channelCount = count;
    // An audio output falls silent and forgets its voice, while an event output keeps both.
    if (channels != 0 && isAudio()) {
        pointAt(nullptr);
        currentVoice = -1;
    }
    // The count also sets the number of voice entries. It may drop below currentVoice, which
    // process guards against.
    voiceSources.resize(std::min<std::size_t>(count, core::VoiceStates::MAX_VOICES), nullptr);
}

void LastVoiceAtomNode::enable()
{
    suspended = false;
    updateProcessFunc();
}

void LastVoiceAtomNode::activate()
{
    active = true;
    currentVoice = 0;
    enable();
}

void LastVoiceAtomNode::deactivate()
{
    active = false;
    deactivateVoice(0);
}

void LastVoiceAtomNode::activateVoice(engine::uint voice)
{
    currentVoice = int32_t(voice);
    enable();
}

void LastVoiceAtomNode::deactivateVoice(engine::uint voice)
{
    // The end of a voice that is not being heard changes nothing.
    if (int32_t(voice) != currentVoice) {
        return;
    }
    // Silence comes first, so the ended voice is no longer forwarded even if no successor is
    // found.
    pointAt(nullptr);
    if (voiceStates != nullptr) {
        const std::vector<uint8_t>& activeVoices = voiceStates->activeVoices;
        for (auto it = activeVoices.rbegin(); it != activeVoices.rend(); ++it) {
            // Searches from the back of the list: with active voices 2, 5, 3 and voice 3 ending, 5
            // is taken unless it is free. The voiceCount test must precede the lookup in current,
            // which it keeps in range.
            if (*it != voice && *it < voiceStates->voiceCount() && voiceStates->current[*it] != core::VoiceStates::FREE) {
                currentVoice = *it;
                enable();
                return;
            }
        }
    }
    currentVoice = -1;
}

engine::ProcessableAndProcessFunc LastVoiceAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &LastVoiceAtomNode::process);
}

void LastVoiceAtomNode::process(const engine::Context*)
{
    // Without a valid voice the forward set earlier stays in place.
    if (currentVoice >= 0 && std::size_t(currentVoice) < voiceSources.size()) {
        pointAt(voiceSources[std::size_t(currentVoice)]);
    }
    suspended = true;
    updateProcessFunc();
}

} // namespace tmo::common_atoms
