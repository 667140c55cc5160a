/*
 * Sends one parameter's value and modulation to a plug-in on a coarse grid of frames within each
 * block. Four state bits select one of the process instantiations, which differ in whether
 * modulation is folded into the value, sent as one global amount or sent per voice. A block first
 * evaluates the mappings into scratch buffers and collects the voices, then walks the automation
 * events or sends the current value, reading those buffers by grid index. `runningValue` links the
 * blocks: it is where the next automation ramp starts.
 */
#include "tmo/plugin/ClapPluginDeviceParameterAtomNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/plugin/ClapPluginDeviceParameterAtom.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"

namespace tmo::core {

namespace {

using Event = engine::InterpolatedAutomationEvent<float>;
using Node = ClapPluginDeviceParameterAtomNode;

// These bits add up to the index of the table in functionOf, so their values and the order of that
// table must change together.
constexpr uint32_t HAS_MAPPINGS = 8;
constexpr uint32_t HAS_POLYPHONIC = 4;
constexpr uint32_t TAKES_MODULATION = 2;
constexpr uint32_t TAKES_VOICE_MODULATION = 1;
constexpr uint32_t BASE_STEP = 64;

float valueAt(const engine::AudioBuffer& buffer, uint32_t k) noexcept
{
    // A compressed buffer holds one value for the whole block, so the index is ignored.
    return buffer.isCompressed() ? buffer.samples()[0] : buffer.samples()[k];
}

void zero(engine::AudioBuffer& buffer, uint32_t values) noexcept
{
    buffer.layout = buffer.channels;
    // Clears at least 8 values even for a shorter grid, but never beyond the capacity: 3 values
    // clear 8, 20 clear 20.
    std::fill(buffer.samples(), buffer.samples() + std::min(buffer.capacity, std::max(values, 8u)), 0.0f);
}

int32_t eventOffset(const Event& event, uint32_t frames) noexcept
{
    if (event.time == engine::kCarriedOver) {
        return 0;
    }
    // The frame offset sits above the low 8 bits of the time: 16384 gives frame 64. Clamping keeps
    // a late event at the block's end.
    return std::clamp(event.time >> 8, 0, int32_t(frames));
}

constexpr bool hasMappings(Node::Function f) noexcept
{
    // The range tests here and in withVoices depend on the order of the enumerators; a new one
    // must be placed with that in mind.
    return f >= Node::B0 || (f >= Node::P0 && f <= Node::P3);
}

constexpr bool withVoices(Node::Function f) noexcept
{
    return (f >= Node::C0 && f <= Node::C3) || (f >= Node::P0 && f <= Node::P3);
}

} // namespace

ClapPluginDeviceParameterAtomNode::ClapPluginDeviceParameterAtomNode(EngineObject* atom)
    : PluginDeviceParameterAtomNode(atom)
{
    if (auto* clap = dynamic_cast<ClapPluginDeviceParameterAtom*>(atom)) {
        supportsModulationEvents = clap->getSupportsModulationEvents();
        supportsPolyphonicModulationEvents = clap->getSupportsPolyphonicModulationEvents();
    }
    // The first followed ramp then starts from the published value.
    runningValue = publishedValue;
}

void ClapPluginDeviceParameterAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == MODULATION_SUPPORT_MESSAGE || messageId == POLYPHONIC_MODULATION_SUPPORT_MESSAGE) {
        // A support message without arguments is consumed and leaves the flags as they were.
        if (arguments != nullptr && arguments->count > 0) {
            (messageId == MODULATION_SUPPORT_MESSAGE ? supportsModulationEvents : supportsPolyphonicModulationEvents) =
                arguments->getBool(0);
            wake();
            // The flags are part of state(), so the process function has to be chosen again; the
            // old instantiation would go on sending the old kind of events.
            updateProcessFunc();
        }
        return;
    }
    PluginDeviceParameterAtomNode::processMessage(messageId, arguments);
}

uint32_t ClapPluginDeviceParameterAtomNode::state() const noexcept
{
    return ((valueFlags & hasModulationMappings) != 0 ? HAS_MAPPINGS : 0) |
           ((valueFlags & hasPerVoiceMapping) != 0 ? HAS_POLYPHONIC : 0) |
           (supportsModulationEvents ? TAKES_MODULATION : 0) |
           (supportsPolyphonicModulationEvents ? TAKES_VOICE_MODULATION : 0);
}

// The sixteen states: no mappings (0-3), polyphonic bit alone (4-7, which
// the value node's flags never produce), plain mappings (8-11), polyphonic
// mappings (12-15); per-voice support alone does not count without
// polyphonic mappings.
Node::Function ClapPluginDeviceParameterAtomNode::functionOf(uint32_t state) noexcept
{
    // For example, mappings, polyphonic mappings and global support give 8 + 4 + 2 = 14, so C2;
    // plain mappings with per-voice support alone give 8 + 1 = 9, so B0.
    static constexpr Function table[16] = {A0, A0, A1, A1, P0, P1, P2, P3, B0, B0, B1, B1, C0, C1, C2, C3};
    return table[state & 15];
}

uint32_t ClapPluginDeviceParameterAtomNode::gridStep(double sampleRate) noexcept
{
    // The step grows with the rate, so the grid keeps about the same spacing in time: 44100 and
    // 48000 give 64, 88200 and 96000 give 128, 192000 gives 256. A rate that is not finite, not
    // positive or 1e9 and above counts as 0 and also ends at 64.
    const double rounded = std::isfinite(sampleRate) ? std::round(sampleRate) : 0.0;
    const int64_t rate = rounded > 0 && rounded < 1e9 ? int64_t(rounded) : 0;
    const int64_t multiple = rate % 44100 == 0 ? rate / 44100 : rate / 48000;
    // Below 44.1 kHz the multiple is 0: the 44.1 and 48 kHz grid stands.
    return BASE_STEP * uint32_t(std::max<int64_t>(1, multiple));
}

engine::ProcessableAndProcessFunc ClapPluginDeviceParameterAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    switch (functionOf(state())) {
    case A0: return engine::ProcessableAndProcessFunc::of(this, &Node::process<A0>);
    case A1: return engine::ProcessableAndProcessFunc::of(this, &Node::process<A1>);
    case P0: return engine::ProcessableAndProcessFunc::of(this, &Node::process<P0>);
    case P1: return engine::ProcessableAndProcessFunc::of(this, &Node::process<P1>);
    case P2: return engine::ProcessableAndProcessFunc::of(this, &Node::process<P2>);
    case P3: return engine::ProcessableAndProcessFunc::of(this, &Node::process<P3>);
    case B0: return engine::ProcessableAndProcessFunc::of(this, &Node::process<B0>);
    case B1: return engine::ProcessableAndProcessFunc::of(this, &Node::process<B1>);
    case C0: return engine::ProcessableAndProcessFunc::of(this, &Node::process<C0>);
    case C1: return engine::ProcessableAndProcessFunc::of(this, &Node::process<C1>);
    case C2: return engine::ProcessableAndProcessFunc::of(this, &Node::process<C2>);
    default: return engine::ProcessableAndProcessFunc::of(this, &Node::process<C3>);
    }
}

const engine::EventBufferBase* ClapPluginDeviceParameterAtomNode::eventSource() const noexcept
{
    // A controller buffer takes precedence over the automation lane, and the lane is not followed
    // while its automation is being written.
    if (controllerBuffer != nullptr) {
        return controllerBuffer;
    }
    if ((valueFlags & automationBeingWritten) == 0 && automationChain != nullptr) {
        return blockAutomationEvents;
    }
    return nullptr;
}

void ClapPluginDeviceParameterAtomNode::sendGlobalModulation(int32_t offset, float amount) noexcept
{
    sendValueToPlugin(offset, std::clamp(amount, -1.0f, 1.0f), modulationEvent);
}

void ClapPluginDeviceParameterAtomNode::sendVoiceModulations(int32_t offset, uint32_t k, bool zeroOnly) noexcept
{
    // Works on the voices gathered by collectVoices in this block, so evaluateModulation must have
    // run before. With `zeroOnly`, or for a voice without a scratch buffer, the amount is 0.
    for (uint32_t v = 0; v < voiceCount; ++v) {
        const VoiceAddress& voice = voices[v];
        const engine::AudioBuffer* buffer = engine::ModulationScratch::voice(voice.slot);
        const float amount = zeroOnly || buffer == nullptr ? 0.0f : valueAt(*buffer, k);
        // An address-less voice goes as a global modulation (repeats dropped).
        sendValueToPlugin(offset, amount, modulationEvent, voice.noteId, voice.channel, voice.key);
    }
}

void ClapPluginDeviceParameterAtomNode::cancelModulation() noexcept
{
    // Sends a single zero only if something is left to withdraw. Without a contents node the two
    // fields stay set, so a later call can still send it.
    if ((lastSentModulation != 0.0f || lastModulationWasPerVoice) && contentsNode != nullptr) {
        contentsNode->queueParameterEvent(0, parameterIndex, 0.0f, false, true, -1, -1, -1);
        lastSentModulation = 0.0f;
        lastModulationWasPerVoice = false;
    }
}

float ClapPluginDeviceParameterAtomNode::voiceSum(uint32_t k) const noexcept
{
    float sum = 0;
    for (uint32_t v = 0; v < voiceCount; ++v) {
        if (const engine::AudioBuffer* buffer = engine::ModulationScratch::voice(voices[v].slot)) {
            sum += valueAt(*buffer, k);
        }
    }
    return sum;
}

uint32_t ClapPluginDeviceParameterAtomNode::collectVoices(uint32_t values) noexcept
{
    // Rebuilds the voice list from the voice table. The count is reset first, so a missing table
    // leaves no voices of an earlier block behind.
    voiceCount = 0;
    VoiceStates* table = getVoiceTable();
    if (table == nullptr) {
        return 0;
    }
    for (uint8_t slot : table->activeVoices) {
        engine::AudioBuffer* buffer = engine::ModulationScratch::voice(slot);
        // Voices without a scratch buffer and those past the 128th are left out of this block's
        // modulation.
        if (buffer == nullptr || voiceCount >= 128) {
            continue;
        }
        zero(*buffer, values);
        const auto field = [](const auto& list, uint8_t at, int32_t none) {
            return at < list.size() ? int32_t(list[at]) : none;
        };
        // A list too short for the slot yields 255, and values above 127 become -1, meaning no
        // address: key 60 stays 60, key 255 turns into -1.
        const int32_t channel = field(table->channels, slot, 255);
        const int32_t key = field(table->keys, slot, 255);
        voices[voiceCount++] = {slot, field(table->noteIds, slot, -1), channel > 127 ? -1 : channel,
                                key > 127 ? -1 : key};
    }
    return voiceCount;
}

template <class Send>
void ClapPluginDeviceParameterAtomNode::followAutomation(const engine::EventBufferBase& events, uint32_t frames,
                                                         uint32_t step, Send send)
{
    // Each event starts a segment that ends where the next one starts; its
    // ramp runs from the previous event's target (the value the last block
    // ended at, for the first) to its own. A ramp of 0 is a jump.
    double start = runningValue;
    double value = start;
    // The grid position runs on across events and is not reset, so a grid point is sent at most
    // once. An event whose segment contains no grid point sends nothing, yet its target still
    // becomes the start of the next ramp.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < events.count; ++i) {
        const Event& event = events.event<Event>(i);
        const int32_t ramp = automationEventRamp(event);
        if (ramp == INT32_MIN) {
            continue;
        }
        const int32_t begin = eventOffset(event, frames);
        const int32_t end = i + 1 < events.count ? eventOffset(events.event<Event>(i + 1), frames) : int32_t(frames);
        const double target = event.value;
        while (offset < uint32_t(std::max(end, 0))) {
            // Grid points before the event begins repeat the last value. From there the ramp is
            // interpolated: from 0.2 to 1.0 over 256 frames with step 64, it sends 0.2, 0.4, 0.6,
            // 0.8 and then 1.0.
            if (int32_t(offset) >= begin) {
                const int32_t into = int32_t(offset) - begin;
                value = ramp > 0 && into < ramp ? start + (target - start) * double(into) / double(ramp) : target;
            }
            send(offset / step, int32_t(offset), float(value));
            offset += step;
        }
        start = target;
    }
    // What the next block starts from: the value at this block's end.
    runningValue = float(start);
}

uint32_t ClapPluginDeviceParameterAtomNode::evaluateModulation(const engine::Context* context, uint32_t step,
                                                               uint32_t values, Function function)
{
    engine::AudioBuffer* sum = engine::ModulationScratch::parameter();
    // Without the scratch buffer there is nothing to evaluate; the voice count is cleared so that
    // the senders do not use stale voices.
    if (sum == nullptr) {
        voiceCount = 0;
        return 0;
    }
    zero(*sum, values);
    // The P functions need the voices too, although they have no polyphonic amounts to send: P1
    // and P3 send zeros to them.
    if (withVoices(function)) {
        collectVoices(values);
    } else {
        voiceCount = 0;
    }
    const bool voiceMappings = function == C2 || function == C3;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        DeviceModulationMappingNode* mapping = mappings.get(i);
        if (!mapping->active) {
            continue;
        }
        if (voiceMappings && mapping->perVoice) {
            for (uint32_t v = 0; v < voiceCount; ++v) {
                if (engine::AudioBuffer* buffer = engine::ModulationScratch::voice(voices[v].slot)) {
                    mapping->applyVoiceModulationDownsampled(context, voices[v].slot, step, *buffer);
                }
            }
        } else {
            mapping->applyModulationDownsampled(context, step, *sum);
        }
    }
    // C1 and C3 send modulation per voice and no global amount, so the plain sum can reach the
    // plug-in only as a part of each voice's buffer.
    if (function == C1 || function == C3) {
        const uint32_t whole = context->chunkLength / step;
        for (uint32_t v = 0; v < voiceCount; ++v) {
            if (engine::AudioBuffer* buffer = engine::ModulationScratch::voice(voices[v].slot)) {
                buffer->add(*sum, whole);
            }
        }
    }
    return values;
}

template <ClapPluginDeviceParameterAtomNode::Function F>
void ClapPluginDeviceParameterAtomNode::process(const engine::Context* context)
{
    processingContext = context;
    const uint32_t frames = context->chunkLength;
    const uint32_t step = gridStep(context->sampleRate);
    // Limits the grid indices used below to what a scratch buffer can hold.
    const uint32_t values = std::min(engine::steppedFrameCount(frames, step), engine::ModulationScratch::kFrames);
    // Only the A and P functions may idle; in the others modulation can change the output while
    // the value stands still.
    constexpr bool mayIdle = !hasMappings(F) || (F >= P0 && F <= P3);
    if (obsolete) {
        finishBlock(mayIdle, lastSentValue);
        return;
    }
    const engine::EventBufferBase* events = eventSource();
    const bool edit = pluginEditInProgress;
    // Automation gives way to a manual override and to a gesture in the plug-in's own editor.
    const bool follow = events != nullptr && events->count > 0 && (valueFlags & manualOverride) == 0 && !edit;
    if constexpr (hasMappings(F)) {
        // Must come before any sending, since the lambdas below read the sums and voices it fills.
        evaluateModulation(context, step, values, F);
    } else {
        voiceCount = 0;
    }
    const engine::AudioBuffer* sum = engine::ModulationScratch::parameter();
    const auto plainAt = [&](uint32_t k) { return sum != nullptr ? valueAt(*sum, k) : 0.0f; };
    // The value when nothing is followed: the plug-in's report is taken as
    // sent during its gesture, else the current value at offset 0.
    const auto sendCurrent = [&] {
        if (edit) {
            if (pluginReportedValue != UNSET) {
                lastSentValue = pluginReportedValue;
            }
        } else {
            sendValueToPlugin(0, publishedValue);
        }
    };

    if constexpr (F == A0 || F == A1 || F == P0 || F == P1 || F == P2 || F == P3) {
        constexpr bool cancels = F == A1 || F == P2 || F == P3;
        constexpr bool zeroVoices = F == P1 || F == P3;
        if (follow) {
            followAutomation(*events, frames, step, [&](uint32_t k, int32_t offset, float value) {
                if constexpr (zeroVoices) {
                    sendVoiceModulations(offset, k, true);
                }
                sendValueToPlugin(offset, value);
            });
        } else {
            if constexpr (cancels) {
                cancelModulation();
            }
            sendCurrent();
        }
    } else if constexpr (F == B0 || F == C0) {
        const auto folded = [&](uint32_t k, float value) {
            float amount = plainAt(k);
            if constexpr (F == C0) {
                amount += voiceSum(k);
            }
            // The plug-in gets a single value here, so the sum has to stay within the parameter's
            // range: 0.9 plus 0.3 is sent as 1.0.
            return std::clamp(value + amount, 0.0f, 1.0f);
        };
        if (follow) {
            followAutomation(*events, frames, step, [&](uint32_t k, int32_t offset, float value) {
                sendValueToPlugin(offset, folded(k, value));
            });
        } else if (!edit) {
            // Even a constant value is sent at each grid point, because the modulation folded into
            // it may move. During a gesture nothing is sent, so the plug-in's own edit is not
            // overwritten.
            for (uint32_t k = 0; k < values; ++k) {
                sendValueToPlugin(int32_t(k * step), folded(k, publishedValue));
            }
        }
    } else {
        // B1, C1, C2, C3: the value unmodulated, the modulation as events.
        const auto modulationAt = [&](int32_t offset, uint32_t k) {
            if constexpr (F == B1) {
                sendGlobalModulation(offset, plainAt(k));
            } else if constexpr (F == C2) {
                sendGlobalModulation(offset, plainAt(k) + voiceSum(k));
            } else {
                sendVoiceModulations(offset, k, false);
            }
        };
        if (follow) {
            followAutomation(*events, frames, step, [&](uint32_t k, int32_t offset, float value) {
                modulationAt(offset, k);
                sendValueToPlugin(offset, value);
            });
        } else {
            // The value goes out once and only the modulation follows the grid; it continues
            // during a gesture, when sendCurrent merely takes over the reported value.
            sendCurrent();
            for (uint32_t k = 0; k < values; ++k) {
                modulationAt(int32_t(k * step), k);
            }
        }
    }
    if (!follow) {
        // Keeps the ramp start in step while nothing is followed, so automation that resumes does
        // not start from a value it left long ago.
        runningValue = publishedValue;
    }

    float shown = lastSentValue;
    if constexpr (F == B0 || F == B1) {
        shown = lastSentValue + lastSentModulation;
    } else if constexpr (F >= C0) {
        // Voices can differ, so the displayed value uses their mean at the last whole step: 512
        // frames with step 64 read index 7, and two voices at 0.2 and 0.4 add 0.3. The check also
        // prevents a division by zero.
        if (voiceCount > 0) {
            const uint32_t k = frames / step > 0 ? frames / step - 1 : 0;
            shown = lastSentValue + voiceSum(k) / float(voiceCount);
        }
    }
    finishBlock(mayIdle, shown);
}

} // namespace tmo::core
