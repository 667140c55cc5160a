/*
 * Keeps the audio-side value of a plug-in parameter and turns its changes into parameter events
 * for the plug-in. Messages and controller input go through setValue, and once per block
 * processPlain or processModulated hands the resulting value to sendValueToPlugin. That method
 * compares it with what was last sent and what the plug-in itself reported, so that known values
 * are not repeated. finishBlock then refreshes the shared-memory readout or lets the node sleep,
 * which is why changes made outside processing may have to wake it.
 */
#include "tmo/plugin/PluginDeviceParameterAtomNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "engine/vector/ModulationMapping.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/plugin/PluginDeviceContentsNode.h"
#include "tmo/plugin/PluginDeviceParameterAtom.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/sequencer/FloatAutomationChainStep.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"

namespace tmo::core {

namespace {

// An event addresses a voice as soon as one of the three differs from -1: (-1, 0, -1) does, (-1,
// -1, -1) means the whole parameter.
bool hasVoiceAddress(int32_t noteId, int32_t channel, int32_t key) noexcept
{
    return noteId != -1 || channel != -1 || key != -1;
}

} // namespace

PluginDeviceParameterAtomNode::PluginDeviceParameterAtomNode(EngineObject* atom) : ContinuousValueAtomNode(atom)
{
    float start = 0;
    if (auto* parameter = dynamic_cast<PluginDeviceParameterAtom*>(atom)) {
        obsolete = parameter->getIsObsolete();
        parameterIndex = parameter->getPluginParamIndex();
        resendsPluginReportedValues = parameter->resendsPluginReportedValues();
        if (std::isfinite(parameter->getGuiValue())) {
            start = float(parameter->getGuiValue());
        }
    }
    // The starting value counts as already sent. With a GUI value of 0.5 the first block queues
    // nothing as long as publishedValue is still 0.5.
    lastSentValue = start;
    setValue(start, fromBuild, 0);
}

// ---- messages (audio thread) ----

void PluginDeviceParameterAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool has = arguments != nullptr && arguments->count > 0;
    // Cases that return are finished here; those that break are also passed on to the base class
    // below.
    switch (messageId) {
    case VALUE_MESSAGE:
        if (has) {
            const double value = arguments->getDouble(0);
            // Whatever sent it, a non-number never reaches the plug-in.
            if (!std::isfinite(value)) {
                return;
            }
            // A message without the flags is taken as an ordinary user edit: it may be recorded,
            // and it is sent to the plug-in.
            const bool notUserEdit = arguments->count > 1 && arguments->getBool(1);
            const bool pluginHasValue = arguments->count > 2 && arguments->getBool(2);
            setValue(float(value), notUserEdit ? notRecorded : fromUser, 0);
            if (pluginHasValue) {
                // Marks the value as known to the plug-in, so the next send can recognise it as an
                // echo. The wake makes sure a sleeping node runs a block to settle this.
                pluginReportedValue = float(value);
                wake();
            }
        }
        return;
    case ALIGNMENT_DELAY_MESSAGE:
        if (has) {
            applyTimeAlignmentDelay(arguments->getInt(0));
        }
        break;
    case OBSOLETE_MESSAGE:
        if (has) {
            obsolete = arguments->getBool(0);
            // Nothing is sent while the parameter is obsolete, so a sleeping node has to run again
            // to catch up once that ends.
            wake();
        }
        break;
    case PARAMETER_INDEX_MESSAGE:
        if (has) {
            parameterIndex = arguments->getInt(0);
        }
        return;
    case PLUGIN_EDIT_MESSAGE:
        if (has) {
            pluginEditInProgress = arguments->getBool(0);
            // The end of the gesture releases the value held back meanwhile. The start needs no
            // wake, since values the plug-in reports wake the node themselves.
            if (!pluginEditInProgress) {
                wake();
            }
        }
        break;
    default:
        break;
    }
    ValueAtomNode::processMessage(messageId, arguments);
}

engine::ProcessableAndProcessFunc PluginDeviceParameterAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    using Node = PluginDeviceParameterAtomNode;
    // The choice depends on valueFlags at the time of the call, so a change to either flag takes
    // effect after updateProcessFunc has run.
    if ((valueFlags & (hasModulationMappings | hasPerVoiceMapping)) != 0) {
        return engine::ProcessableAndProcessFunc::of(this, &Node::processModulated);
    }
    return engine::ProcessableAndProcessFunc::of(this, &Node::processPlain);
}

void PluginDeviceParameterAtomNode::attachAutomationChain(AutomationLaneSequencerChainBase* chain)
{
    ValueAtomNode::attachAutomationChain(chain);
    // finishBlock lets the node sleep only without a chain, so a node that already sleeps must be
    // woken for the new one.
    wake();
}

inline chainstep::FloatRange floatRangeOf(const PluginDeviceParameterAtomNode&) noexcept
{
    return {0.0f, 1.0f, 0.0f, 1.0};
}

namespace {

void pluginParameterStep(AutomationLaneSequencerChainBase& chain, const engine::Context& context)
{
    // The unchecked cast relies on createAutomationChain pairing the pluginParameter kind with
    // exactly this chain type. Using that kind for another type would break it.
    auto& floatChain = static_cast<FloatAutomationLaneSequencerChain<PluginDeviceParameterAtomNode>&>(chain);
    chainstep::processFloatChain(floatChain, *floatChain.target, context);
}

} // namespace

AutomationLaneSequencerChainBase* PluginDeviceParameterAtomNode::createAutomationChain()
{
    // Registered before the chain is built, so the step is in place by the time a chain of this
    // kind exists.
    AutomationLaneSequencerChainBase::registerStep(AutomationLaneSequencerChainBase::pluginParameter,
                                                   &pluginParameterStep);
    return makeBuiltChain<FloatAutomationLaneSequencerChain<PluginDeviceParameterAtomNode>>(
        this, AutomationLaneSequencerChainBase::pluginParameter);
}

void PluginDeviceParameterAtomNode::resetReportedAutomationValue()
{
    if (forgetReportedAutomationValue()) {
        writeReadout(publishedValue);
    }
}

void PluginDeviceParameterAtomNode::onModulationStateChanged()
{
    if ((valueFlags & hasModulationMappings) == 0) {
        // Once the last mapping is gone, the next differing value goes out even if it equals one
        // the plug-in reported.
        forceSend = true;
    }
    updateProcessFunc();
}

// Returns null while there is no contents node or when the root is of another type; callers must
// allow for both.
VoiceStates* PluginDeviceParameterAtomNode::getVoiceTable() const noexcept
{
    if (contentsNode == nullptr) {
        return nullptr;
    }
    auto* root = dynamic_cast<RootGenericModuleNode*>(contentsNode->getRootModuleNode());
    return root != nullptr ? &root->getVoiceStates() : nullptr;
}

// ---- values ----

double PluginDeviceParameterAtomNode::getNormalizedValue()
{
    const float value = shownValue();
    // UNSET is a marker and not a value, so it is tested before the clamp and shown as 0.
    return value == UNSET ? 0.0 : std::clamp(double(value), 0.0, 1.0);
}

void PluginDeviceParameterAtomNode::setValue(float value, int32_t source, int32_t time)
{
    // The build's value (on the model thread) is the atom's whatever the
    // transport does: it reads no context the audio thread is writing.
    const bool building = source == fromBuild;
    const engine::Context* context = building ? nullptr : currentContext();
    const bool playing = context != nullptr && context->advancing;
    const bool absolutePlays = absoluteAutomationPlays(context);
    // Recording needs a real user edit, permitted automation and a track recorder. Values from the
    // build or marked notRecorded fail the first test.
    const bool records = source == fromUser && isAutomationAllowed() && getTrackRecorder() != nullptr;
    // Must be read before takeUserValue below replaces the value, since the recorded change needs
    // the old one.
    const float previous = records ? shownValue() : 0.0f;

    if (takeUserValue(value, building, playing, absolutePlays)) {
        writeReadout(publishedValue);
    }
    if (records) {
        recordValueChange(double(value), double(previous), time,
                          absolutePlays ? AtomValueChange::CHANGE_WHILE_PLAYING : AtomValueChange::CHANGE);
    }
    // With the transport stopped, a user edit takes over from the value automation last reported,
    // so that one is forgotten. Plug-in changes marked notRecorded leave it alone.
    if (source == fromUser && !playing) {
        resetReportedAutomationValue();
    }
}

void PluginDeviceParameterAtomNode::writeReadout(float value) noexcept
{
    // The writer tests false when there is no record to write to, which makes this call harmless
    // for a parameter without a readout.
    const SharedMemoryRecordWriter writer(readout.record, READOUT_BYTES);
    if (writer) {
        writer.store<double>(0, std::clamp(double(value), 0.0, 1.0));
    }
}

// finishBlock uses this to decide whether the node has to stay awake to keep the readout current.
bool PluginDeviceParameterAtomNode::readoutExists() const noexcept
{
    return bool(SharedMemoryRecordWriter(readout.record, READOUT_BYTES));
}

// ---- user input ----

void PluginDeviceParameterAtomNode::setValueFromController(int32_t sourceId, double normalized,
                                                           EngineObjectNode* mappings, int32_t time)
{
    if (!std::isfinite(normalized)) {
        return;
    }
    const float value = float(std::clamp(normalized, 0.0, 1.0));
    // The buffer is fetched from the document at the first event and reused afterwards. If no
    // document or buffer can be had, the input is dropped and the source and mappings stay as they
    // were.
    if (controllerBuffer == nullptr) {
        ValueAtomUserInputRoot* document = findDocumentNode(mappings);
        if (document == nullptr) {
            return;
        }
        controllerBuffer = document->queueUserInputFloatEvent(this);
        if (controllerBuffer == nullptr) {
            return;
        }
    }
    engine::EventBufferBase& buffer = *controllerBuffer;
    // Events are thinned while collecting: the same time overwrites, the same value is skipped.
    // For example (10, 0.2), (10, 0.3), (25, 0.3), (40, 0.5) leaves (10, 0.3) and (40, 0.5).
    if (buffer.count > 0) {
        auto& last = buffer.event<engine::InterpolatedAutomationEvent<float>>(buffer.count - 1u);
        if (last.time == time) {
            last.value = value;
        } else if (last.value != value) {
            buffer.append(makeAutomationEvent(time, value, 0, 0));
        }
    } else {
        buffer.append(makeAutomationEvent(time, value, 0, 0));
    }
    // One source and one mappings node are kept for the whole buffer, so the latest input decides
    // what the flush reports.
    inputSourceId = sourceId;
    mappingsNode = mappings;
}

void PluginDeviceParameterAtomNode::flushControllerInput()
{
    if (controllerBuffer == nullptr) {
        return;
    }
    const uint32_t count = controllerBuffer->count;
    for (uint32_t i = 0; i < count; ++i) {
        const auto& event = controllerBuffer->event<engine::InterpolatedAutomationEvent<float>>(i);
        // Each remaining change is applied as a user edit at its own time, so recording keeps the
        // movement and not just its end point.
        if (event.value != userValue) {
            setValue(event.value, fromUser, event.time);
        }
    }
    if (count < 2) {
        controllerBuffer = nullptr;
    }
    // The document is told once per flush, with the final value, however many events were applied.
    sendDocumentValue(inputSourceId, double(userValue), mappingsNode);
    mappingsNode = nullptr;
    inputSourceId = 0;
}

// ---- sending ----

void PluginDeviceParameterAtomNode::sendValueToPlugin(int32_t offset, float value, int32_t kind, int32_t noteId,
                                                      int32_t channel, int32_t key) noexcept
{
    // Nothing is noted as sent without a contents node, so the value remains due until there is
    // one.
    if (contentsNode == nullptr) {
        return;
    }
    const bool modulation = kind == modulationEvent;
    if (hasVoiceAddress(noteId, channel, key)) {
        // Voice events are queued without comparing values. The flag set below makes the next
        // whole-parameter value go out even if unchanged: after a global 0.5 and a voice event of
        // 0.8, a global 0.5 is sent again.
        contentsNode->queueParameterEvent(offset, parameterIndex, value, false, modulation, noteId, channel, key);
        (modulation ? lastModulationWasPerVoice : lastValueWasPerVoice) = true;
        return;
    }
    if (modulation) {
        // Modulation has its own last value and voice flag, so it does not disturb the comparison
        // for plain values.
        if (value == lastSentModulation && !lastModulationWasPerVoice) {
            return;
        }
        contentsNode->queueParameterEvent(offset, parameterIndex, value, false, true, -1, -1, -1);
        lastSentModulation = value;
        lastModulationWasPerVoice = false;
        return;
    }
    if (value == lastSentValue && !lastValueWasPerVoice) {
        return;
    }
    // If the plug-in reported 0.7 and 0.7 is now due, this is an echo and normally nothing is
    // queued. The exact comparison works because processMessage converts the same double to float
    // for both values.
    const bool echo = value == pluginReportedValue;
    if (!echo || forceSend || resendsPluginReportedValues) {
        contentsNode->queueParameterEvent(offset, parameterIndex, value, echo, false, -1, -1, -1);
    }
    // Also stored for a suppressed echo, because the plug-in already holds that value. The report
    // is used up here, so returning to the same value later is sent normally.
    lastSentValue = value;
    pluginReportedValue = UNSET;
    lastValueWasPerVoice = false;
}

void PluginDeviceParameterAtomNode::finishBlock(bool maySleep, float shown) noexcept
{
    // An existing readout is refreshed each block, which rules out sleeping. Otherwise the node
    // may sleep when the caller allows it, no automation is attached or flagged, and it is not
    // suspended.
    if (readoutExists()) {
        writeReadout(shown);
    } else if (maySleep && automationChain == nullptr && (valueFlags & hasAutomation) == 0 && !suspended) {
        sleep();
    }
    // An obsolete parameter sends nothing, so a pending forceSend is kept until the parameter is
    // in use again.
    if (!obsolete) {
        forceSend = false;
    }
    // The automation events and the jump flag belong to this block, so they are cleared after the
    // value has been sent.
    blockAutomationEvents = nullptr;
    valueFlags &= uint8_t(~jump);
}

void PluginDeviceParameterAtomNode::processPlain(const engine::Context* context)
{
    processingContext = context;
    if (!obsolete) {
        if (pluginEditInProgress) {
            // The plug-in's own gesture: only what it reported goes out (or
            // is taken as sent); automation and edits wait for its end.
            if (pluginReportedValue != UNSET) {
                sendValueToPlugin(0, pluginReportedValue);
            }
        } else {
            sendValueToPlugin(0, publishedValue);
        }
    }
    // The readout gets what was last sent, so during a plug-in gesture it does not show edits that
    // are still held back.
    finishBlock(true, lastSentValue);
}

void PluginDeviceParameterAtomNode::processModulated(const engine::Context* context)
{
    processingContext = context;
    if (!obsolete) {
        if (pluginEditInProgress) {
            if (pluginReportedValue != UNSET) {
                sendValueToPlugin(0, pluginReportedValue);
            }
        } else {
            // The block's modulation at its last sample (a block of one
            // sample takes sample 0).
            const uint32_t frames = context->chunkLength;
            // With 64 frames the step is 63, which covers samples 0 and 63. With one frame, frames
            // - 1 would be 0, so the step is raised to 1.
            const uint32_t step = std::max(1u, frames > 0 ? frames - 1 : 1u);
            float modulation = 0;
            if (engine::AudioBuffer* sum = engine::ModulationScratch::parameter()) {
                const uint32_t values = std::min(engine::steppedFrameCount(frames, step), sum->capacity);
                sum->layout = sum->channels;
                // The scratch buffer may still hold earlier results, so it is cleared before the
                // mappings are applied. At least 8 samples are cleared even when fewer are used.
                std::fill(sum->samples(), sum->samples() + std::max(values, 8u), 0.0f);
                for (std::size_t i = 0; i < mappings.size(); ++i) {
                    DeviceModulationMappingNode* mapping = mappings.get(i);
                    if (mapping->active) {
                        mapping->applyModulationDownsampled(context, step, *sum);
                    }
                }
                // Sample 0 is taken for a compressed buffer and for an empty one; with zero values
                // the unsigned values - 1 would wrap around to a huge index.
                modulation = sum->isCompressed() || values == 0 ? sum->samples()[0] : sum->samples()[values - 1];
            }
            // Modulation is folded into the value sent, while publishedValue stays unmodulated:
            // 0.8 with 0.35 added goes out as 1.0, and 0.8 returns once the modulation is gone.
            sendValueToPlugin(0, std::clamp(publishedValue + modulation, 0.0f, 1.0f));
        }
    }
    // Sleeping is ruled out here because the modulation can differ in every block without any
    // message arriving to wake the node.
    finishBlock(false, lastSentValue);
}

} // namespace tmo::core
