#include "plugin/vst2/Vst2PluginInstance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/System.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginText.h"

using namespace base::core;

namespace plugin::vst2 {

namespace {

const char* const CATEGORY_NAMES[] = {"Unknown",     "Effect",   "Synth", "Analysis", "Mastering", "Spacializer",
                                      "Delay / Reverb", "Surround", "Restoration", "Offline", "Shell", "Generator"};

// The largest block a shared audio context holds.
constexpr std::int32_t MAX_CONTEXT_FRAMES = 1024;

std::uint32_t currentThread()
{
    return static_cast<std::uint32_t>(::gettid());
}

} // namespace

VstIntPtr answerWithoutInstance(VstInt32 opcode, void* ptr);

Vst2PluginInstance::Vst2PluginInstance(PluginHost& host, std::int32_t instanceId, Vst2Plugin* plugin,
                                       std::int32_t shellId)
    : PluginInstance(host, instanceId, plugin), plugin(plugin), shellPluginId(shellId)
{
}

Vst2PluginInstance::~Vst2PluginInstance()
{
    if (effect != nullptr) {
        AEffect* closing = effect;
        effect = nullptr;
        closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
    }
}

VstIntPtr Vst2PluginInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return effect == nullptr ? 0 : effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

bool Vst2PluginInstance::canDo(const char* question)
{
    return dispatch(effCanDo, 0, 0, const_cast<char*>(question)) == 1;
}

String Vst2PluginInstance::readText(VstInt32 opcode, VstInt32 index, std::size_t size)
{
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    dispatch(opcode, index, 0, buffer);
    return decodePluginText(buffer, std::min(size, sizeof buffer));
}

void Vst2PluginInstance::open(AEffect* pending)
{
    currentShellPluginId.store(shellPluginId);
    AEffect* made = pending;
    if (made == nullptr && plugin->getEntry() != nullptr) {
        made = plugin->getEntry()(vst2HostCallback);
    }
    if (made == nullptr || made->magic != kEffectMagic) {
        throw PluginException(String("createAEffectInstance returned NULL."));
    }
    effect = made;
    vstVersion = static_cast<std::int32_t>(dispatch(effGetVstVersion));
    effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
    isShell = dispatch(effGetPlugCategory) == kPlugCategShell;
    dpiScaling = canDo("supportsViewDpiScaling");
    String name;
    getName(name);
    isMdaPlugin = name.toStdString().rfind("mda ", 0) == 0;
    completeCreation();
    dispatch(effOpen);
}

void Vst2PluginInstance::setMains(bool on)
{
    mainsOn = on;
    dispatch(effMainsChanged, 0, on ? 1 : 0);
}

void Vst2PluginInstance::onCreated()
{
    // Activation switched it on already; a second switch-on upsets some plug-ins.
    if (!mainsOn) {
        setMains(true);
    }
}

std::vector<std::uint32_t> Vst2PluginInstance::getDeviceTypes()
{
    std::vector<std::uint32_t> kinds;
    if (effect == nullptr) {
        return {0};
    }
    if ((effect->flags & effFlagsIsSynth) != 0) {
        kinds.push_back(1);
    }
    if (effect->numInputs > 0 && effect->numOutputs > 0) {
        kinds.push_back(0);
    }
    if (receivesMidi && sendsMidi) {
        kinds.push_back(2);
    }
    if (effect->numInputs > 0 && sendsMidi) {
        kinds.push_back(3);
    }
    if (kinds.empty()) {
        kinds.push_back(0);
    }
    return kinds;
}

bool Vst2PluginInstance::hasNoteInput()
{
    return (effect != nullptr && (effect->flags & effFlagsIsSynth) != 0) || receivesMidi;
}

bool Vst2PluginInstance::supportsMpe()
{
    return dispatch(effCanDo, 0, 0, const_cast<char*>("MPE")) > 0;
}

bool Vst2PluginInstance::supportsDpiScaling()
{
    return canDo("supportsViewDpiScaling");
}

void Vst2PluginInstance::getName(String& out)
{
    out = readText(effGetEffectName, 0, 128);
    if (out.isEmpty()) {
        const String file = plugin->getFileName();
        int dot = -1;
        for (int i = 0; i < file.length(); ++i) {
            if (file[i] == U'.') {
                dot = i;
            }
        }
        out = dot < 0 ? file : file.substring(0, dot);
    }
}

void Vst2PluginInstance::getVendorName(String& out)
{
    out = readText(effGetVendorString, 0, 128);
}

void Vst2PluginInstance::getPluginId(String& out)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(effect == nullptr ? 0 : effect->uniqueID));
    out = String(text);
}

void Vst2PluginInstance::getCategory(String& out)
{
    const VstIntPtr category = dispatch(effGetPlugCategory);
    out = String(category >= 0 && category < 12 ? CATEGORY_NAMES[category] : "Other");
}

void Vst2PluginInstance::getVersion(String& out)
{
    out = joinText(static_cast<std::int32_t>(dispatch(effGetVendorVersion)));
}

void Vst2PluginInstance::activate()
{
    PluginHost& host = getHost();
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(host.getSampleRate()));
    if (host.getBlockSize() != blockSize) {
        blockSize = host.getBlockSize();
        dispatch(effSetBlockSize, 0, blockSize);
    }
    receivesMidi = canDo("receiveVstMidiEvent");
    sendsMidi = canDo("sendVstMidiEvent");
    receivesSysex = canDo("receiveVstSysexEvent");
    isGenerator = dispatch(effGetPlugCategory) == kPlugCategGenerator;
    // A plug-in reads as many channel pointers as it has pins, whatever the
    // context carries: the arrays are that long, padded with scratch channels.
    scratchFrames = std::max(host.getBlockSize(), MAX_CONTEXT_FRAMES);
    const std::int32_t ins = std::max(effect->numInputs, 0);
    const std::int32_t outs = std::max(effect->numOutputs, 0);
    inputPointers.assign(static_cast<std::size_t>(ins), nullptr);
    outputPointers.assign(static_cast<std::size_t>(outs), nullptr);
    scratchInput.assign(static_cast<std::size_t>(ins) * scratchFrames, 0.0f);
    scratchOutput.assign(static_cast<std::size_t>(outs) * scratchFrames, 0.0f);
    setMains(true);
    setProcessingState(ACTIVE);
}

void Vst2PluginInstance::deactivate()
{
    setMains(false);
    setProcessingState(INACTIVE);
}

void Vst2PluginInstance::reactivate()
{
    setMains(false);
    setMains(true);
}

void Vst2PluginInstance::terminate()
{
    if (effect == nullptr) {
        return;
    }
    setMains(false);
    closeGUI();
    AEffect* closing = effect;
    effect = nullptr;
    closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
}

void Vst2PluginInstance::startProcessing()
{
    dispatch(effStartProcess);
}

void Vst2PluginInstance::stopProcessing()
{
    dispatch(effStopProcess);
}

void Vst2PluginInstance::fillTimeInfo(const PluginTransportInfo& transport)
{
    std::memset(&timeInfo, 0, sizeof timeInfo);
    timeInfo.samplePos = static_cast<double>(transport.positionInSamples);
    timeInfo.sampleRate = transport.sampleRate;
    timeInfo.nanoSeconds = transport.systemTimeNanos;
    timeInfo.ppqPos = transport.positionInBeats;
    timeInfo.tempo = transport.tempo;
    timeInfo.barStartPos = transport.barStartInBeats;
    timeInfo.cycleStartPos = transport.loopStartInBeats;
    timeInfo.cycleEndPos = transport.loopEndInBeats;
    timeInfo.timeSigNumerator = transport.timeSignatureNumerator;
    timeInfo.timeSigDenominator = transport.timeSignatureDenominator;
    VstInt32 flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid |
                     kVstTimeSigValid | kVstAutomationReading;
    const std::uint32_t bits = transport.flags;
    const bool playing = (bits & 1) != 0;
    const bool looping = (bits & (1u << 4)) != 0;
    if (playing) {
        flags |= kVstTransportPlaying;
    }
    if (looping) {
        flags |= kVstTransportCycleActive;
    }
    if ((bits & (1u << 5)) != 0) {
        flags |= kVstTransportRecording;
    }
    if ((bits & (1u << 6)) != 0) {
        flags |= kVstAutomationWriting;
    }
    if ((bits & 0xEu) != 0) {
        flags |= kVstTransportChanged;
    }
    if (playing && looping && transport.positionInBeats > transport.loopEndInBeats) {
        timeInfo.ppqPos = transport.positionInBeats - transport.loopEndInBeats + transport.loopStartInBeats;
        flags |= kVstTransportChanged;
    }
    if (!(transport.tempo >= 1.0)) {
        timeInfo.tempo = 110.0;
        flags &= ~kVstTempoValid;
    }
    if (transport.timeSignatureNumerator == 0 || transport.timeSignatureDenominator == 0) {
        timeInfo.timeSigNumerator = 4;
        timeInfo.timeSigDenominator = 4;
        flags &= ~kVstTimeSigValid;
    }
    timeInfo.flags = flags;
    inputLatency.store(transport.inputLatency);
    outputLatency.store(transport.outputLatency);
}

void Vst2PluginInstance::applyParameterChanges(PluginAudioContext& context, std::int32_t frames)
{
    const std::int32_t count = context.getParameterChangeCount();
    const PluginParameterChangeRecord* records = context.getParameterChanges();
    const auto& list = getParameters();
    for (std::int32_t i = 0; i < count; ++i) {
        const PluginParameterChangeRecord& record = records[i];
        if ((record.offsetAndEcho & PluginParameterChangeRecord::OFFSET_MASK) > frames) {
            continue;
        }
        // The index is a position in our list, from another process: one
        // outside it would reach past the plug-in's own tables.
        if (record.parameterIndex >= list.size()) {
            continue;
        }
        effect->setParameter(effect, list[record.parameterIndex]->getIndex(), record.value);
    }
}

void Vst2PluginInstance::sendInputEvents(PluginAudioContext& context, std::int32_t frames)
{
    const std::int32_t index = context.getCurrentAudioThreadIndex();
    if (index < 0 || index >= PluginAudioThreadContextManager::getContextCount()) {
        return;
    }
    PluginAudioContextBuffer& buffer = PluginAudioThreadContextManager::getAudioContextBuffer(index);
    buffer.clear();
    const std::int32_t count = context.getInputEventCount();
    const PluginEventRecord* records = context.getInputEvents();
    for (std::int32_t i = 0; i < count; ++i) {
        const PluginEventRecord& record = records[i];
        if (record.sampleOffset >= frames) {
            continue;
        }
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        midi.deltaFrames = record.sampleOffset;
        switch (static_cast<PluginEventType>(record.type)) {
        case PluginEventType::MidiMessage:
            // Running status and data above 127 are no message the plug-in can take.
            if (record.midi.status < 0x80 || record.midi.data1 > 127 || record.midi.data2 > 127) {
                continue;
            }
            midi.midiData[0] = static_cast<char>(record.midi.status);
            midi.midiData[1] = static_cast<char>(record.midi.data1);
            midi.midiData[2] = static_cast<char>(record.midi.data2);
            buffer.addMidiEvent(midi);
            break;
        case PluginEventType::SysEx: {
            if (!receivesSysex) {
                continue;
            }
            VstMidiSysexEvent sysex{};
            sysex.type = kVstSysExType;
            sysex.byteSize = sizeof(VstMidiSysexEvent);
            sysex.deltaFrames = record.sampleOffset;
            sysex.dumpBytes = std::min<std::int32_t>(record.sysex.length, sizeof record.sysex.bytes);
            sysex.sysexDump = const_cast<char*>(reinterpret_cast<const char*>(record.sysex.bytes));
            buffer.addSysexEvent(sysex);
            break;
        }
        case PluginEventType::NoteOn:
        case PluginEventType::NoteOff: {
            const bool on = static_cast<PluginEventType>(record.type) == PluginEventType::NoteOn;
            // A channel above 15 would turn the status into another message.
            if (record.note.channel < 0 || record.note.channel > 15 || record.note.key < 0 || record.note.key > 127) {
                continue;
            }
            const float value = record.note.value >= 0.0f ? std::min(record.note.value, 1.0f) : 0.0f;
            long velocity = std::lround(127.0f * value);
            velocity = on ? std::clamp(velocity, 1L, 127L) : std::clamp(velocity, 0L, 127L);
            midi.midiData[0] = static_cast<char>((on ? 0x90 : 0x80) + record.note.channel);
            midi.midiData[1] = static_cast<char>(record.note.key);
            midi.midiData[2] = static_cast<char>(velocity);
            buffer.addMidiEvent(midi);
            break;
        }
        default:
            break;
        }
    }
    if (buffer.getEventCount() > 0) {
        dispatch(effProcessEvents, 0, 0, buffer.getEvents());
    }
}

void Vst2PluginInstance::processAudio(PluginAudioContext& context, std::int32_t frames)
{
    // Pins added without a restart yet, or a block longer than the scratch
    // channels: the plug-in would read past our arrays, so it is not run.
    if (frames > scratchFrames || effect->numInputs > static_cast<std::int32_t>(inputPointers.size()) ||
        effect->numOutputs > static_cast<std::int32_t>(outputPointers.size())) {
        for (std::int32_t c = 0; c < context.getOutputChannelCount(); ++c) {
            std::memset(context.getOutputChannels()[c], 0,
                        sizeof(float) * static_cast<std::size_t>(std::min(frames, context.getBlockSize())));
        }
        return;
    }
    const std::int32_t contextIns = context.getInputChannelCount();
    const std::int32_t contextOuts = context.getOutputChannelCount();
    for (std::size_t c = 0; c < inputPointers.size(); ++c) {
        if (static_cast<std::int32_t>(c) < contextIns) {
            inputPointers[c] = context.getInputChannels()[c];
        } else {
            inputPointers[c] = scratchInput.data() + c * scratchFrames;
            std::memset(inputPointers[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
        }
    }
    for (std::size_t c = 0; c < outputPointers.size(); ++c) {
        outputPointers[c] = static_cast<std::int32_t>(c) < contextOuts ? context.getOutputChannels()[c]
                                                                       : scratchOutput.data() + c * scratchFrames;
    }
    if ((effect->flags & effFlagsCanReplacing) != 0 && effect->processReplacing != nullptr) {
        effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), frames);
        return;
    }
    for (float* out : outputPointers) {
        std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    for (std::int32_t c = 0; c < contextOuts; ++c) {
        std::memset(context.getOutputChannels()[c], 0, sizeof(float) * static_cast<std::size_t>(context.getBlockSize()));
    }
    if (effect->process != nullptr) {
        effect->process(effect, inputPointers.data(), outputPointers.data(), frames);
    }
}

std::int32_t Vst2PluginInstance::tailResult(std::int32_t frames, bool inputActive)
{
    if (isGenerator) {
        return 1;
    }
    if (inputActive || getEditorWindow() != nullptr) {
        silenceCounter = 0;
        return 1;
    }
    // Saturates: a counter that wrapped after hours of silence would answer
    // "still sounding" again.
    silenceCounter = std::min<std::int64_t>(silenceCounter + 2 * static_cast<std::int64_t>(frames),
                                            std::numeric_limits<std::int32_t>::max());
    const VstIntPtr tail = dispatch(effGetTailSize);
    if (tail == 1) {
        return 0;
    }
    if (tail == 0) {
        return (effect != nullptr && (effect->flags & effFlagsNoSoundInStop) != 0) ? 0 : 2;
    }
    if (static_cast<std::uint32_t>(tail) >= 0x7FFFFFFFu || tail < 0) {
        return 1;
    }
    const std::int64_t limit = static_cast<std::int64_t>(tail) + (effect == nullptr ? 0 : effect->initialDelay);
    return silenceCounter <= limit ? 2 : 0;
}

std::int32_t Vst2PluginInstance::process(std::int32_t frames, bool inputActive)
{
    inProcess.store(true);
    PluginAudioContext* context = getAudioContext();
    if (frames > 0 && effect != nullptr) {
        if (frames != blockSize) {
            blockSize = frames;
            dispatch(effSetBlockSize, 0, blockSize);
        }
        if (context != nullptr && context->getTransport() != nullptr) {
            fillTimeInfo(*context->getTransport());
        }
        if (context != nullptr) {
            applyParameterChanges(*context, frames);
            if (hasNoteInput() && getProcessingState() == PROCESSING) {
                sendInputEvents(*context, frames);
            }
            processAudio(*context, frames);
        }
    }
    inProcess.store(false);
    return tailResult(frames, inputActive);
}

void Vst2PluginInstance::getProgramName(String& out, std::int32_t index)
{
    out = readText(effGetProgramNameIndexed, index, 256);
}

std::int32_t Vst2PluginInstance::getCurrentProgram()
{
    return static_cast<std::int32_t>(dispatch(effGetProgram));
}

void Vst2PluginInstance::setProgramAtOffset(std::int32_t, std::int32_t)
{
    abortWithMessage(String("Illegal state: Unreachable"), __FILE__, __LINE__);
}

void Vst2PluginInstance::setCurrentProgram(std::int32_t program)
{
    // The user interface may send any index; the plug-in indexes its tables with it.
    if (program >= 0 && program < getProgramCount()) {
        dispatch(effSetProgram, 0, program);
    }
}

void Vst2PluginInstance::getParameterText(String& out, PluginParameterInfo& info)
{
    out = readText(effGetParamDisplay, info.getIndex(), 256);
}

void Vst2PluginInstance::computeParameterTextFromNormalizedValue(String&, PluginParameterInfo&, double)
{
    abortWithMessage(String("Illegal state: Not supported in VST 2"), __FILE__, __LINE__);
}

double Vst2PluginInstance::getParameterNormalizedValue(std::int32_t index, std::uint32_t)
{
    return effect == nullptr ? 0.0 : static_cast<double>(effect->getParameter(effect, index));
}

double Vst2PluginInstance::computeParameterNormalizedValueFromText(PluginParameterInfo&, const String&)
{
    throw PluginException(String("VST 2 does not support converting parameter text to a normalized value"));
}

void Vst2PluginInstance::getNoteName(String& out, std::int32_t channel, std::int32_t key)
{
    MidiKeyName name;
    std::memset(&name, 0, sizeof name);
    const std::int32_t program = getCurrentProgram();
    name.thisProgramIndex = program < 1 ? 0 : program;
    name.thisKeyNumber = key;
    const VstIntPtr answer = dispatch(effGetMidiKeyName, channel, 0, &name);
    name.keyName[sizeof name.keyName - 1] = 0;
    if (answer == 0 || std::strcmp(name.keyName, "---") == 0) {
        out = String();
        return;
    }
    out = decodePluginText(name.keyName, sizeof name.keyName);
}

void Vst2PluginInstance::closeGUI()
{
    if (getEditorWindow() != nullptr) {
        dispatch(effEditClose);
        deleteEditorWindow();
    }
}

void Vst2PluginInstance::idle()
{
    PluginInstance::idle();
    editorIdle();
    if (idleRequested.load()) {
        dispatch(effIdle);
    }
}

void Vst2PluginInstance::editorIdle()
{
    if (getEditorWindow() != nullptr) {
        dispatch(effEditIdle);
    }
}

VstInt32 Vst2PluginInstance::vstKeyCode(std::int32_t key)
{
    switch (key) {
    case 8: return VKEY_BACK;
    case 9: return VKEY_TAB;
    case 12: return VKEY_CLEAR;
    case 13: return VKEY_RETURN;
    case 16: return VKEY_SHIFT;
    case 17: return VKEY_CONTROL;
    case 18: return VKEY_ALT;
    case 19: return VKEY_PAUSE;
    case 27: return VKEY_ESCAPE;
    case 32: return VKEY_SPACE;
    case 34: return VKEY_NEXT;
    case 35: return VKEY_END;
    case 36: return VKEY_HOME;
    case 41: return VKEY_SELECT;
    case 42: return VKEY_PRINT;
    case 44: return VKEY_SNAPSHOT;
    case 45: return VKEY_INSERT;
    case 46: return VKEY_DELETE;
    case 47: return VKEY_HELP;
    case 106: return VKEY_MULTIPLY;
    case 107: return VKEY_ADD;
    case 108: return VKEY_SEPARATOR;
    case 109: return VKEY_SUBTRACT;
    case 110: return VKEY_DECIMAL;
    case 111: return VKEY_DIVIDE;
    case 144: return VKEY_NUMLOCK;
    case 145: return VKEY_SCROLL;
    default: break;
    }
    if (key >= 37 && key <= 40) {
        return VKEY_LEFT + (key - 37);
    }
    if (key >= 96 && key <= 105) {
        return VKEY_NUMPAD0 + (key - 96);
    }
    if (key >= 112 && key <= 123) {
        return VKEY_F1 + (key - 112);
    }
    return 0;
}

VstInt32 Vst2PluginInstance::vstModifiers(std::int32_t modifiers)
{
    VstInt32 result = 0;
    if ((modifiers & 1) != 0) {
        result |= MODIFIER_SHIFT;
    }
    if ((modifiers & 2) != 0) {
        result |= MODIFIER_CONTROL;
    }
    if ((modifiers & 8) != 0) {
        result |= MODIFIER_ALTERNATE;
    }
    return result;
}

bool Vst2PluginInstance::editorKeyDown(std::int32_t character, std::int32_t virtualKey, std::int32_t modifiers)
{
    return dispatch(effEditKeyDown, character, vstKeyCode(virtualKey), nullptr,
                    static_cast<float>(vstModifiers(modifiers))) != 0;
}

bool Vst2PluginInstance::editorKeyUp(std::int32_t character, std::int32_t virtualKey, std::int32_t modifiers)
{
    return dispatch(effEditKeyUp, character, vstKeyCode(virtualKey), nullptr,
                    static_cast<float>(vstModifiers(modifiers))) != 0;
}

void Vst2PluginInstance::addBuses(PluginAudioBusList& out, bool inputs)
{
    const std::int32_t pins = effect == nullptr ? 0 : (inputs ? effect->numInputs : effect->numOutputs);
    const char* mono = inputs ? "Mono In" : "Mono Out";
    const char* stereo = inputs ? "Stereo In" : "Stereo Out";
    std::int32_t c = 0;
    while (c < pins) {
        VstPinProperties properties;
        std::memset(&properties, 0, sizeof properties);
        if (dispatch(inputs ? effGetInputProperties : effGetOutputProperties, c, 0, &properties) != 1) {
            break;
        }
        const std::int32_t channels = (properties.flags & kVstPinIsStereo) != 0 ? 2 : 1;
        out.push_back(SmartPtr<PluginAudioBus>(
            new PluginAudioBus(decodePluginText(properties.label, sizeof properties.label), c, channels, c == 0)));
        c += channels;
    }
    const std::int32_t rest = pins - c;
    if (rest == 2) {
        out.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(String(stereo), c, 2, c == 0)));
    } else if (rest == 1) {
        out.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(String(mono), c, 1, c == 0)));
    } else if (rest > 2) {
        for (std::int32_t i = 0; i < rest / 2; ++i) {
            const std::int32_t first = c + 2 * i;
            out.push_back(SmartPtr<PluginAudioBus>(
                new PluginAudioBus(joinText(stereo, " ", i + 1), first, 2, first == 0)));
        }
        for (std::int32_t i = 0; i < rest; ++i) {
            out.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(joinText(mono, " ", i + 1), c + i, 1, false)));
        }
    }
}

void Vst2PluginInstance::getInputBuses(PluginAudioBusList& out)
{
    addBuses(out, true);
}

void Vst2PluginInstance::getOutputBuses(PluginAudioBusList& out)
{
    addBuses(out, false);
}

void Vst2PluginInstance::scanParameters()
{
    const std::int32_t count = effect == nullptr ? 0 : effect->numParams;
    setReportedParameterCount(count);
    for (std::int32_t i = 0; i < count; ++i) {
        if (!isMdaPlugin && dispatch(effCanBeAutomated, i) == 0) {
            continue;
        }
        SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(this, i, static_cast<std::uint32_t>(i)));
        updateParameterInfo(*info);
        addParameter(info.get());
    }
}

void Vst2PluginInstance::updateParameterInfo(PluginParameterInfo& info)
{
    const std::int32_t index = info.getIndex();
    VstParameterProperties properties;
    std::memset(&properties, 0, sizeof properties);
    String name;
    if (dispatch(effGetParameterProperties, index, 0, &properties) == 1) {
        name = decodePluginText(properties.label, sizeof properties.label);
    }
    if (name.isEmpty()) {
        name = readText(effGetParamName, index, 256);
    }
    const bool automatable = isMdaPlugin || dispatch(effCanBeAutomated, index) != 0;
    std::memset(&properties, 0, sizeof properties);
    String group;
    bool toggle = false;
    bool stepped = false;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    if (dispatch(effGetParameterProperties, index, 0, &properties) == 1) {
        if ((properties.flags & kVstParameterSupportsDisplayCategory) != 0) {
            group = decodePluginText(properties.categoryLabel, sizeof properties.categoryLabel);
        }
        toggle = (properties.flags & kVstParameterIsSwitch) != 0;
        stepped = (properties.flags & kVstParameterUsesIntegerMinMax) != 0;
        minimum = properties.minInteger;
        maximum = properties.maxInteger;
    }
    const String units = readText(effGetParamLabel, index, 256);
    if (name.isEmpty()) {
        name = joinText("Param ", static_cast<std::int32_t>(info.getId()));
    }
    setParameterInfo(info, name, String(), group, units, false, automatable, toggle, stepped, minimum, maximum, -1.0);
}

void Vst2PluginInstance::setContentScaleFactor(double factor)
{
    if (dpiScaling) {
        dispatch(effVendorSpecific, 0x50726553, 0x41654373, nullptr, static_cast<float>(factor));
    }
}

bool Vst2PluginInstance::getPluginSize(std::int32_t& width, std::int32_t& height)
{
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    width = rect == nullptr ? 0 : rect->right - rect->left;
    height = rect == nullptr ? 0 : rect->bottom - rect->top;
    if (width >= 10 && width <= 16000 && height >= 10 && height <= 16000) {
        return true;
    }
    System::err()->println(joinText("vstGetGUISize returned invalid size: ", width, ", ", height));
    return false;
}

bool Vst2PluginInstance::attachEditor()
{
    PluginWindow* window = getEditorWindow();
    dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window == nullptr ? 0 : window->getNativeHandle()));
    return true;
}

void Vst2PluginInstance::requestWindowResize(std::int32_t width, std::int32_t height)
{
    if (width < 10 || width > 16000 || height < 10 || height > 16000) {
        return;
    }
    if (!getHost().isMainThread()) {
        SmartPtr<Vst2PluginInstance> keep(this);
        getHost().asyncExecFunction([keep, width, height] {
            if (!keep->isDestroyed()) {
                keep->requestWindowResize(width, height);
            }
        });
        return;
    }
    if (PluginWindow* window = getEditorWindow()) {
        setPluginResizing(true);
        window->storeSize(width, height);
        window->setContentSize(width, height);
        setPluginResizing(false);
    }
}

void Vst2PluginInstance::takeOutgoingEvents(const VstEvents* events)
{
    if (currentThread() != getAudioThreadId()) {
        reportMisbehaviour(reportedWrongEventThread,
                           String("Plug-in tried to send events on a thread other than the audio processing thread"));
        return;
    }
    PluginAudioContext* context = getAudioContext();
    if (!inProcess.load() || context == nullptr || events == nullptr) {
        return;
    }
    std::int32_t* count = context->getOutputEventCountPointer();
    PluginEventRecord* records = context->getOutputEvents();
    if (count == nullptr || records == nullptr) {
        reportMisbehaviour(reportedNoEventOutput,
                           String("Plug-in tried to send events but reported that it does not have an event output"));
        return;
    }
    const std::int32_t last = std::max(getHost().getBlockSize() - 1, 0);
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != kVstMidiType) {
            continue;
        }
        const std::int32_t used = std::clamp(*count, 0, PluginAudioContext::EVENT_CAPACITY);
        if (used >= PluginAudioContext::EVENT_CAPACITY) {
            return;
        }
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        PluginEventRecord& record = records[used];
        std::memset(&record, 0, sizeof record);
        record.type = static_cast<std::uint16_t>(PluginEventType::MidiMessage);
        record.sampleOffset = static_cast<std::uint16_t>(std::clamp(midi->deltaFrames, 0, last));
        record.midi.status = static_cast<std::uint8_t>(midi->midiData[0]);
        record.midi.data1 = static_cast<std::uint8_t>(midi->midiData[1]);
        record.midi.data2 = static_cast<std::uint8_t>(midi->midiData[2]);
        *count = used + 1;
    }
}

VstIntPtr Vst2PluginInstance::hostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (isBeingDestroyed()) {
        return 0;
    }
    PluginHost& host = getHost();
    switch (opcode) {
    case audioMasterAutomate:
        pluginChangedNormalizedValue(index, static_cast<std::uint32_t>(index), static_cast<double>(opt));
        return 0;
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterProcessEvents:
        takeOutgoingEvents(static_cast<const VstEvents*>(ptr));
        return 1;
    case audioMasterIOChanged:
        if (!isRestartRequested()) {
            markIOBusesChanged();
            reportLatencyChanged();
        }
        return 1;
    case audioMasterNeedIdle:
        idleRequested.store(true);
        return 0;
    case audioMasterSizeWindow:
        requestWindowResize(index, static_cast<std::int32_t>(value));
        return 1;
    case audioMasterGetSampleRate:
        return host.getSampleRate();
    case audioMasterGetBlockSize:
        return blockSize > 0 ? blockSize : host.getBlockSize();
    case audioMasterGetInputLatency:
        return inputLatency.load();
    case audioMasterGetOutputLatency:
        return outputLatency.load();
    case audioMasterGetCurrentProcessLevel:
        if (currentThread() == getAudioThreadId()) {
            return kVstProcessLevelRealtime;
        }
        if (host.isMainThread()) {
            return kVstProcessLevelUser;
        }
        return answerWithoutInstance(opcode, ptr);
    case audioMasterUpdateDisplay:
        if (!isPresetLoading()) {
            markParameterValuesChanged();
        }
        return 1;
    case audioMasterBeginEdit:
        pluginBeginEditParameter(index, static_cast<std::uint32_t>(index));
        return 1;
    case audioMasterEndEdit:
        pluginEndEditParameter(index, static_cast<std::uint32_t>(index));
        return 1;
    default:
        return answerWithoutInstance(opcode, ptr);
    }
}

} // namespace plugin::vst2
