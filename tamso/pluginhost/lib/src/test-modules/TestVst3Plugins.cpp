// VST 3 plug-ins of our own for the instance tests (Debian ships none):
//   "Gain"        an effect that is its own controller: stereo in and out,
//                 one gain parameter (id 0, default 0.5), each point applied
//                 from its sample offset; the gain is its state.
//   "Split Gain"  the same with a separate controller class, connection
//                 points and the state passed to the controller.
//   "Sine"        an instrument: one sine per held note, 0.25 x velocity.
//   "Faulty"      a note effect whose every block sends a note on with pitch
//                 128 and one with velocity 100.
// quontaVst3TestControl(name, value) sets a fault of the next instances (or,
// for "perform-edit-on-audio", of the running ones); quontaVst3TestLog()
// gives the calls made so far, one per line, and clears them. The factory's
// vendor is "Quonta Test", or the fault "vendor" (1 "ACQUA", 2 "Waves"), or
// QUONTA_TEST_VST3_VENDOR where the library runs in a host program.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/vst3/Vst3Factory.h"
#include "plugin/vst3/Vst3Interfaces.h"

using namespace plugin::vst3;

namespace {

enum Kind { GAIN = 1, SPLIT_GAIN = 2, SPLIT_CONTROLLER = 3, SINE = 4, FAULTY = 5 };

struct Faults {
    int negativeChannels = 0;
    int duplicateIds = 0;
    int ccOnAutomatable = 0;
    int parameterCount = 0;
    int badNormalized = 0;
    int viewSize = 0;
    int vendor = 0;
    int nanOutput = 0;
    int stateFails = 0;
    int threeInputs = 0;
    int programs = 0;
    int ownInterfaces = 0;
    int stateSeekGib = 0;
    int probeStateWrite = 0;
    int busInfoFails = 0;
    std::atomic<int> logPoints{0};
    std::atomic<int> performEditOnAudio{0};
    std::atomic<int> restartFlags{0};
};
Faults faults;

std::mutex logLock;
std::string callLog;

void logCall(const std::string& line)
{
    std::lock_guard<std::mutex> guard(logLock);
    callLog += line + "\n";
}

bool same(const TUID a, const InterfaceId& id)
{
    return std::memcmp(a, id.bytes, 16) == 0;
}

void classId(TUID cid, Kind kind)
{
    for (int i = 0; i < 16; ++i) {
        cid[i] = static_cast<char>(0xA0 + kind * 16 + i);
    }
}

void copyText(String128 out, const char* text)
{
    std::size_t i = 0;
    for (; text[i] != 0 && i < 127; ++i) {
        out[i] = static_cast<char16_t>(text[i]);
    }
    out[i] = 0;
}

// The state of a gain: one little-endian double.
bool readGain(IBStream* state, double& gain)
{
    double value = 0;
    int32 read = 0;
    if (state == nullptr || state->read(&value, sizeof value, &read) != kResultOk || read != sizeof value) {
        return false;
    }
    gain = value;
    return true;
}

class View final : public IPlugView {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (same(iid, FUnknown::iid) || same(iid, IPlugView::iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override
    {
        const int left = --refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    tresult isPlatformTypeSupported(FIDString) override { return kResultOk; }
    tresult attached(void*, FIDString type) override
    {
        logCall(std::string("view attached ") + type);
        return kResultOk;
    }
    tresult removed() override
    {
        logCall("view removed");
        return kResultOk;
    }
    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16_t, int16, int16 modifiers) override
    {
        logCall("view key down " + std::to_string(modifiers));
        return kResultOk;
    }
    tresult onKeyUp(char16_t, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override
    {
        *size = faults.viewSize != 0 ? ViewRect{0, 0, 8, 600} : ViewRect{0, 0, 400, 300};
        return kResultOk;
    }
    tresult onSize(ViewRect* size) override
    {
        logCall("view size " + std::to_string(size->right) + "x" + std::to_string(size->bottom));
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* value) override
    {
        frame = value;
        return kResultOk;
    }
    tresult canResize() override { return kResultFalse; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultFalse; }

    IPlugFrame* frame = nullptr;

private:
    ~View() = default;
    std::atomic<int> refs{1};
};

// The controller side of a gain: its own object for "Split Gain", a part of
// the component for the others.
class Controller : public IEditController,
                   public IConnectionPoint,
                   public IMidiMapping,
                   public IInfoListener,
                   public IUnitInfo {
public:
    explicit Controller(Kind kind) : kind(kind)
    {
        programs = faults.programs != 0;
        count = faults.parameterCount != 0 ? faults.parameterCount : (faults.duplicateIds != 0 ? 6 : programs ? 2 : 1);
        badNormalized = faults.badNormalized != 0;
        ccOnAutomatable = faults.ccOnAutomatable != 0;
    }
    virtual ~Controller() = default;

    tresult controllerQuery(const TUID iid, void** obj)
    {
        if (same(iid, IEditController::iid) || same(iid, IPluginBase::iid)) {
            *obj = static_cast<IEditController*>(this);
        } else if (same(iid, IConnectionPoint::iid) && kind == SPLIT_CONTROLLER) {
            *obj = static_cast<IConnectionPoint*>(this);
        } else if (same(iid, IMidiMapping::iid) && ccOnAutomatable) {
            *obj = static_cast<IMidiMapping*>(this);
        } else if (same(iid, IInfoListener::iid)) {
            *obj = static_cast<IInfoListener*>(this);
        } else if (same(iid, IUnitInfo::iid) && programs) {
            *obj = static_cast<IUnitInfo*>(this);
        } else {
            return kNoInterface;
        }
        static_cast<FUnknown*>(static_cast<IEditController*>(this))->addRef();
        return kResultOk;
    }

    tresult initialize(FUnknown* context) override
    {
        host = context;
        logCall("controller initialize");
        return kResultOk;
    }
    tresult terminate() override
    {
        logCall("controller terminate");
        return kResultOk;
    }
    tresult setComponentState(IBStream* state) override
    {
        double value = 0;
        if (readGain(state, value)) {
            gain = value;
            logCall("controller setComponentState " + std::to_string(value));
        }
        return kResultOk;
    }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return count; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (index < 0 || index >= count) {
            return kInvalidArgument;
        }
        std::memset(&info, 0, sizeof info);
        // Duplicate ids: ids 0, 1, 2, 7, 4, 7.
        info.id = static_cast<ParamID>(index);
        if (faults.duplicateIds != 0 && (index == 3 || index == 5)) {
            info.id = 7;
        }
        copyText(info.title, index == 0 ? "Gain" : "Other");
        copyText(info.units, "dB");
        info.defaultNormalizedValue = 0.5;
        info.flags = kCanAutomate;
        if (programs && index == 1) {
            copyText(info.title, "Program");
            info.flags = kIsProgramChange;
            info.stepCount = 4;
        }
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID, ParamValue value, String128 string) override
    {
        copyText(string, std::to_string(static_cast<int>(std::lround(value * 100))).c_str());
        return kResultOk;
    }
    tresult getParamValueByString(ParamID, TChar* string, ParamValue& value) override
    {
        std::string text;
        for (int i = 0; string[i] != 0; ++i) {
            text.push_back(static_cast<char>(string[i]));
        }
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end) / 100.0;
        return end != nullptr && *end == 0 && !text.empty() ? kResultOk : kResultFalse;
    }
    ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue getParamNormalized(ParamID id) override { return badNormalized ? 1.5 : (id == 0 ? gain.load() : 0.5); }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        if (id == 0) {
            gain = value;
        }
        logCall("controller setParamNormalized " + std::to_string(id) + " " + std::to_string(value));
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* value) override
    {
        handler = value;
        return kResultOk;
    }
    IPlugView* createView(FIDString name) override
    {
        if (name != nullptr) {
            return nullptr; // only the unnamed view: the host must try both
        }
        auto* view = new View();
        return view;
    }

    tresult connect(IConnectionPoint*) override
    {
        logCall("controller connect");
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override
    {
        logCall("controller disconnect");
        return kResultOk;
    }
    tresult notify(IMessage*) override { return kResultOk; }

    tresult getMidiControllerAssignment(int32 bus, int16 channel, CtrlNumber number, ParamID& id) override
    {
        if (bus == 0 && channel == 0 && number == 1) {
            id = 0;
            return kResultOk;
        }
        return kResultFalse;
    }

    tresult setChannelContextInfos(IAttributeList* list) override
    {
        char16_t name[64] = {};
        int64 length = 0;
        int64 index = 0;
        list->getString("channel name", name, sizeof name);
        list->getInt("channel name length", length);
        list->getInt("channel index", index);
        std::string text;
        for (int i = 0; name[i] != 0; ++i) {
            text.push_back(static_cast<char>(name[i]));
        }
        logCall("channel context " + text + " " + std::to_string(length) + " " + std::to_string(index));
        return kResultOk;
    }

    // One root unit with program list 1; program 2 has no name.
    int32 getUnitCount() override { return 1; }
    tresult getUnitInfo(int32 index, UnitInfo& info) override
    {
        if (index != 0) {
            return kInvalidArgument;
        }
        std::memset(&info, 0, sizeof info);
        info.id = kRootUnitId;
        info.parentUnitId = -1;
        copyText(info.name, "Root");
        info.programListId = 1;
        return kResultOk;
    }
    int32 getProgramListCount() override { return 1; }
    tresult getProgramListInfo(int32, ProgramListInfo&) override { return kNotImplemented; }
    tresult getProgramName(ProgramListID, int32 index, String128 name) override
    {
        copyText(name, index == 2 ? "" : ("Preset " + std::to_string(index)).c_str());
        return kResultOk;
    }
    tresult getProgramInfo(ProgramListID, int32, CString, String128) override { return kNotImplemented; }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID getSelectedUnit() override { return kRootUnitId; }
    tresult selectUnit(UnitID) override { return kResultOk; }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) override { return kNotImplemented; }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }

    Kind kind;
    bool programs;
    int32 count;
    bool badNormalized;
    bool ccOnAutomatable;
    // The controller face writes it on the main thread while the processor reads it.
    std::atomic<double> gain{0.5};
    FUnknown* host = nullptr;
    IComponentHandler* handler = nullptr;
};

class SplitController final : public Controller {
public:
    SplitController() : Controller(SPLIT_CONTROLLER) {}
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (same(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<IEditController*>(this);
            return kResultOk;
        }
        const tresult result = controllerQuery(iid, obj);
        if (result != kResultOk) {
            *obj = nullptr;
        }
        return result;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override
    {
        const int left = --refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<int> refs{1};
};

class Component final : public IComponent,
                        public IAudioProcessor,
                        public Controller,
                        public IHostState,
                        public IAudioDeviceInformation {
public:
    explicit Component(Kind kind) : Controller(kind)
    {
        // Processing allocates nothing within this room.
        points.reserve(1024);
        notes.reserve(256);
    }

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (same(iid, FUnknown::iid) || same(iid, IComponent::iid)) {
            *obj = static_cast<IComponent*>(this);
        } else if (same(iid, IAudioProcessor::iid)) {
            *obj = static_cast<IAudioProcessor*>(this);
        } else if (kind == SPLIT_GAIN && same(iid, IConnectionPoint::iid)) {
            *obj = static_cast<IConnectionPoint*>(this);
        } else if (faults.ownInterfaces != 0 && same(iid, IHostState::iid)) {
            *obj = static_cast<IHostState*>(this);
        } else if (faults.ownInterfaces != 0 && same(iid, IAudioDeviceInformation::iid)) {
            *obj = static_cast<IAudioDeviceInformation*>(this);
        } else if (kind != SPLIT_GAIN && controllerQuery(iid, obj) == kResultOk) {
            return kResultOk;
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override
    {
        const int left = --refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IPluginBase, for both faces.
    tresult initialize(FUnknown* context) override
    {
        host = context;
        logCall("component initialize");
        return kResultOk;
    }
    tresult terminate() override
    {
        logCall("component terminate");
        return kResultOk;
    }

    tresult getControllerClassId(TUID id) override
    {
        if (kind != SPLIT_GAIN) {
            return kNotImplemented;
        }
        classId(id, SPLIT_CONTROLLER);
        return kResultOk;
    }
    tresult setIoMode(IoMode) override { return kResultOk; }
    int32 getBusCount(MediaType type, BusDirection direction) override
    {
        if (type == kAudio) {
            if (faults.threeInputs != 0 && direction == kInput) {
                return 3;
            }
            return kind == FAULTY || (kind == SINE && direction == kInput) ? 0 : 1;
        }
        return direction == kInput || kind == FAULTY ? 1 : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection direction, int32 index, BusInfo& bus) override
    {
        if (index < 0 || index >= getBusCount(type, direction)) {
            return kInvalidArgument;
        }
        if (faults.busInfoFails != 0 && type == kAudio) {
            return kInternalError;
        }
        std::memset(&bus, 0, sizeof bus);
        bus.mediaType = type;
        bus.direction = direction;
        bus.channelCount = type == kAudio ? (faults.negativeChannels != 0 ? -2 : 2) : 16;
        copyText(bus.name, direction == kInput ? "Input" : "Output");
        bus.busType = kMain;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection direction, int32 index, TBool state) override
    {
        logCall("activateBus " + std::to_string(type) + " " + std::to_string(direction) + " " + std::to_string(index) +
                " " + std::to_string(state));
        return kResultOk;
    }
    tresult setActive(TBool state) override
    {
        logCall("setActive " + std::to_string(state));
        return kResultOk;
    }
    // IComponent and IEditController share the state slots: the component's
    // face is the one a host finds first.
    tresult setState(IBStream* state) override
    {
        if (faults.probeStateWrite != 0 && state != nullptr) {
            std::uint8_t byte = 1;
            int32 written = -1;
            const tresult result = state->write(&byte, 1, &written);
            logCall("setState write " + std::to_string(result) + " " + std::to_string(written));
        }
        double value = 0;
        if (!readGain(state, value)) {
            return kResultFalse;
        }
        gain = value;
        logCall("component setState " + std::to_string(value));
        return kResultOk;
    }
    tresult getState(IBStream* state) override
    {
        if (faults.stateFails != 0) {
            return kInternalError;
        }
        double value = gain;
        int32 written = 0;
        if (faults.stateSeekGib != 0) {
            // A careless plug-in: seeks far, ignores the answer and writes one byte.
            int64 at = -1;
            const tresult seek = state->seek(static_cast<int64>(faults.stateSeekGib) << 30, kIBSeekSet, &at);
            std::uint8_t byte = 7;
            const tresult write = state->write(&byte, 1, &written);
            logCall("getState seek " + std::to_string(seek) + " at " + std::to_string(at) + " write " +
                    std::to_string(write));
            return write;
        }
        return state->write(&value, sizeof value, &written);
    }

    tresult setBusArrangements(SpeakerArrangement* inputs, int32 ins, SpeakerArrangement* outputs, int32 outs) override
    {
        auto list = [](SpeakerArrangement* values, int32 n) {
            std::string text;
            char hex[24];
            for (int32 i = 0; i < n; ++i) {
                std::snprintf(hex, sizeof hex, "%s%llx", i > 0 ? "," : "", static_cast<unsigned long long>(values[i]));
                text += hex;
            }
            return text;
        };
        logCall("setBusArrangements " + list(inputs, ins) + " | " + list(outputs, outs));
        return kResultOk;
    }
    // With three inputs the second reports 5.1 and the third mono.
    tresult getBusArrangement(BusDirection direction, int32 index, SpeakerArrangement& arrangement) override
    {
        arrangement = direction == kInput && index == 1 ? 0x3F : direction == kInput && index == 2 ? 0x80000 : 0x3;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override
    {
        sampleRate = setup.sampleRate;
        logCall("setupProcessing " + std::to_string(setup.maxSamplesPerBlock));
        return kResultOk;
    }
    tresult setProcessing(TBool state) override
    {
        logCall("setProcessing " + std::to_string(state));
        return kResultOk;
    }
    tresult process(ProcessData& data) override
    {
        if (kind == SINE) {
            processSine(data);
        } else if (kind == FAULTY) {
            processFaulty(data);
        } else {
            processGain(data);
        }
        if (faults.performEditOnAudio.load() != 0 && handler != nullptr) {
            handler->performEdit(0, 0.25);
        }
        if (const int flags = faults.restartFlags.exchange(0); flags != 0 && handler != nullptr) {
            handler->restartComponent(flags);
        }
        return kResultOk;
    }
    uint32 getTailSamples() override { return kind == SINE ? 1000 : 0; }

    void reserved() override {}
    void setHostValue(bool first, int16 value) override
    {
        logCall("host value " + std::to_string(first) + " " + std::to_string(value));
    }
    void setFirstHostFlag(bool value) override { logCall("first host flag " + std::to_string(value)); }
    void setSecondHostFlag(bool value) override { logCall("second host flag " + std::to_string(value)); }
    void setAudioDevice(int32 driver, const char* first, int32 zero, const char* second) override
    {
        logCall("audio device " + std::to_string(driver) + " " + first + " " + std::to_string(zero) + " " + second);
    }
    void setHardwareChannelMapping(const int32* inputs, int32 inputCount, const int32* outputs, int32 outputCount) override
    {
        logCall("channel mapping " + std::to_string(inputs[0]) + " " + std::to_string(inputs[1]) + " " +
                std::to_string(inputCount) + " " + std::to_string(outputs[0]) + " " + std::to_string(outputCount));
    }

    // The controller face's state slots, for the component-is-controller kinds.
    tresult setComponentState(IBStream*) override { return kResultOk; }

private:
    ~Component() override = default;

    void processGain(ProcessData& data)
    {
        if (data.inputParameterChanges != nullptr) {
            for (int32 q = 0; q < data.inputParameterChanges->getParameterCount(); ++q) {
                IParamValueQueue* queue = data.inputParameterChanges->getParameterData(q);
                if (queue != nullptr && faults.logPoints.load() != 0) {
                    int32 offset = 0;
                    ParamValue value = 0;
                    queue->getPoint(queue->getPointCount() - 1, offset, value);
                    logCall("queue " + std::to_string(queue->getParameterId()) + " " +
                            std::to_string(queue->getPointCount()) + " " + std::to_string(offset) + " " +
                            std::to_string(value));
                }
                if (queue == nullptr || queue->getParameterId() != 0) {
                    continue;
                }
                for (int32 p = 0; p < queue->getPointCount(); ++p) {
                    int32 offset = 0;
                    ParamValue value = 0;
                    queue->getPoint(p, offset, value);
                    points.push_back({offset, value});
                }
            }
        }
        if (data.numInputs < 1 || data.numOutputs < 1 || data.inputs[0].channelBuffers32 == nullptr ||
            data.outputs[0].channelBuffers32 == nullptr) {
            points.clear();
            return;
        }
        const int32 channels = std::min(data.inputs[0].numChannels, data.outputs[0].numChannels);
        std::size_t next = 0;
        for (int32 i = 0; i < data.numSamples; ++i) {
            while (next < points.size() && points[next].first <= i) {
                gain = points[next++].second;
            }
            const auto g = static_cast<float>(gain);
            for (int32 c = 0; c < channels; ++c) {
                data.outputs[0].channelBuffers32[c][i] = data.inputs[0].channelBuffers32[c][i] * g;
            }
        }
        while (next < points.size()) {
            gain = points[next++].second;
        }
        points.clear();
    }

    void processSine(ProcessData& data)
    {
        if (data.inputEvents != nullptr) {
            for (int32 e = 0; e < data.inputEvents->getEventCount(); ++e) {
                Event event;
                if (data.inputEvents->getEvent(e, event) != kResultOk) {
                    continue;
                }
                if (event.type == kNoteOnEvent) {
                    notes.push_back({event.noteOn.pitch, event.noteOn.velocity, 0.0});
                } else if (event.type == kNoteOffEvent) {
                    for (std::size_t n = 0; n < notes.size(); ++n) {
                        if (notes[n].pitch == event.noteOff.pitch) {
                            notes.erase(notes.begin() + static_cast<long>(n));
                            break;
                        }
                    }
                }
            }
        }
        if (data.numOutputs < 1 || data.outputs[0].channelBuffers32 == nullptr) {
            return;
        }
        for (int32 i = 0; i < data.numSamples; ++i) {
            double sample = 0;
            for (Note& note : notes) {
                const double frequency = 440.0 * std::pow(2.0, (note.pitch - 69) / 12.0);
                sample += 0.25 * note.velocity * std::sin(note.phase);
                note.phase += 2 * M_PI * frequency / sampleRate;
            }
            for (int32 c = 0; c < data.outputs[0].numChannels; ++c) {
                data.outputs[0].channelBuffers32[c][i] = static_cast<float>(sample);
            }
        }
    }

    void processFaulty(ProcessData& data)
    {
        if (data.outputEvents == nullptr) {
            return;
        }
        Event event;
        std::memset(&event, 0, sizeof event);
        event.type = kNoteOnEvent;
        event.sampleOffset = 3;
        event.noteOn.channel = 0;
        event.noteOn.pitch = 128;
        event.noteOn.velocity = 0.5f;
        event.noteOn.noteId = -1;
        data.outputEvents->addEvent(event);
        event.noteOn.pitch = 60;
        event.noteOn.velocity = 100.0f;
        data.outputEvents->addEvent(event);
        if (faults.nanOutput == 0) {
            return;
        }
        // A NaN velocity and pressure, an expression of a note never started
        // and one of a note that was, with a NaN and an unknown type.
        event.noteOn.pitch = 61;
        event.noteOn.velocity = std::nanf("");
        event.noteOn.noteId = 5;
        data.outputEvents->addEvent(event);
        Event pressure;
        std::memset(&pressure, 0, sizeof pressure);
        pressure.type = kPolyPressureEvent;
        pressure.polyPressure.pitch = 61;
        pressure.polyPressure.pressure = std::nanf("");
        pressure.polyPressure.noteId = 5;
        data.outputEvents->addEvent(pressure);
        Event expression;
        std::memset(&expression, 0, sizeof expression);
        expression.type = kNoteExpressionValueEvent;
        expression.noteExpressionValue.typeId = kTuningTypeID;
        expression.noteExpressionValue.noteId = 99;
        expression.noteExpressionValue.value = 0.75;
        data.outputEvents->addEvent(expression);
        expression.noteExpressionValue.noteId = 5;
        expression.noteExpressionValue.value = std::nan("");
        data.outputEvents->addEvent(expression);
        expression.noteExpressionValue.value = 0.75;
        expression.noteExpressionValue.typeId = 3;
        data.outputEvents->addEvent(expression);
        expression.noteExpressionValue.typeId = kTuningTypeID;
        data.outputEvents->addEvent(expression);
        Event bend;
        std::memset(&bend, 0, sizeof bend);
        bend.type = kLegacyMIDICCOutEvent;
        const LegacyMIDICCOutEvent cc{static_cast<uint8>(kPitchBend), 2, 0, 64};
        std::memcpy(bend.space, &cc, sizeof cc);
        data.outputEvents->addEvent(bend);
    }

    struct Note {
        int16 pitch;
        float velocity;
        double phase;
    };
    std::atomic<int> refs{1};
    double sampleRate = 48000;
    std::vector<std::pair<int32, double>> points;
    std::vector<Note> notes;
};

struct ClassRow {
    Kind kind;
    const char* category;
    const char* name;
    const char* subCategories;
};

const ClassRow rows[] = {
    {GAIN, kVstAudioEffectClass, "Gain", "Fx|Dynamics"},
    {SPLIT_GAIN, kVstAudioEffectClass, "Split Gain", "Fx"},
    {SPLIT_CONTROLLER, "Component Controller Class", "Split Gain Controller", ""},
    {SINE, kVstAudioEffectClass, "Sine", "Instrument|Synth"},
    {FAULTY, kVstAudioEffectClass, "Faulty", ""},
};
constexpr int ROW_COUNT = sizeof rows / sizeof rows[0];

class Factory final : public IPluginFactory2 {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (same(iid, IPluginFactory2_iid) || same(iid, IPluginFactory_iid) || same(iid, FUnknown_iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        // QUONTA_TEST_VST3_VENDOR stands in for another maker's name in a host program.
        const char* vendor = std::getenv("QUONTA_TEST_VST3_VENDOR");
        std::snprintf(info->vendor, sizeof info->vendor, "%s",
                      faults.vendor == 1 ? "ACQUA" : faults.vendor == 2 ? "Waves" : vendor != nullptr ? vendor : "Quonta Test");
        return kResultOk;
    }
    int32 countClasses() override { return ROW_COUNT; }
    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        if (index < 0 || index >= ROW_COUNT) {
            return kInvalidArgument;
        }
        classId(info->cid, rows[index].kind);
        info->cardinality = 0x7FFFFFFF;
        std::strcpy(info->category, rows[index].category);
        std::strcpy(info->name, rows[index].name);
        return kResultOk;
    }
    tresult createInstance(const char* cid, const char* iid, void** obj) override
    {
        *obj = nullptr;
        for (const ClassRow& row : rows) {
            TUID id;
            classId(id, row.kind);
            if (std::memcmp(id, cid, 16) != 0) {
                continue;
            }
            FUnknown* object = nullptr;
            if (row.kind == SPLIT_CONTROLLER) {
                object = static_cast<IEditController*>(new SplitController());
            } else {
                object = static_cast<IComponent*>(new Component(row.kind));
            }
            const tresult result = object->queryInterface(iid, obj);
            object->release();
            return result;
        }
        return kInvalidArgument;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index < 0 || index >= ROW_COUNT) {
            return kInvalidArgument;
        }
        classId(info->cid, rows[index].kind);
        std::strcpy(info->category, rows[index].category);
        std::strcpy(info->name, rows[index].name);
        std::strcpy(info->subCategories, rows[index].subCategories);
        std::strcpy(info->version, "1.0.0");
        std::strcpy(info->vendor, "Quonta Test");
        return kResultOk;
    }
};

Factory factory;

} // namespace

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    return true;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit()
{
    return true;
}

extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory()
{
    return &factory;
}

extern "C" __attribute__((visibility("default"))) void quontaVst3TestControl(const char* name, int value)
{
    const std::string fault(name);
    if (fault == "reset") {
        faults.negativeChannels = faults.duplicateIds = faults.ccOnAutomatable = faults.parameterCount = 0;
        faults.badNormalized = faults.viewSize = faults.vendor = faults.nanOutput = faults.stateFails = faults.threeInputs = faults.programs = faults.ownInterfaces = 0;
        faults.stateSeekGib = faults.probeStateWrite = faults.busInfoFails = 0;
        faults.logPoints = 0;
        faults.performEditOnAudio = 0;
        faults.restartFlags = 0;
    } else if (fault == "negative-bus-channels") {
        faults.negativeChannels = value;
    } else if (fault == "duplicate-ids") {
        faults.duplicateIds = value;
    } else if (fault == "cc-on-automatable") {
        faults.ccOnAutomatable = value;
    } else if (fault == "parameter-count") {
        faults.parameterCount = value;
    } else if (fault == "bad-normalized") {
        faults.badNormalized = value;
    } else if (fault == "view-size") {
        faults.viewSize = value;
    } else if (fault == "own-interfaces") {
        faults.ownInterfaces = value;
    } else if (fault == "programs") {
        faults.programs = value;
    } else if (fault == "log-points") {
        faults.logPoints = value;
    } else if (fault == "three-inputs") {
        faults.threeInputs = value;
    } else if (fault == "state-fails") {
        faults.stateFails = value;
    } else if (fault == "state-seek-gib") {
        faults.stateSeekGib = value;
    } else if (fault == "probe-state-write") {
        faults.probeStateWrite = value;
    } else if (fault == "bus-info-fails") {
        faults.busInfoFails = value;
    } else if (fault == "nan-output") {
        faults.nanOutput = value;
    } else if (fault == "vendor") {
        faults.vendor = value;
    } else if (fault == "perform-edit-on-audio") {
        faults.performEditOnAudio = value;
    } else if (fault == "restart-flags") {
        faults.restartFlags = value;
    }
}

// Valid until the next call.
extern "C" __attribute__((visibility("default"))) const char* quontaVst3TestLog()
{
    static std::string taken;
    std::lock_guard<std::mutex> guard(logLock);
    taken.swap(callLog);
    callLog.clear();
    return taken.c_str();
}
