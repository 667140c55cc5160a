/*
 * Runs one VST3 plug-in instance for the host, joining its component, audio processor and edit
 * controller behind the PluginInstance interface. initialize() must succeed before most other
 * calls, because many use those three pointers without a null test; activate() then prepares the
 * processor for process(). In process(), engine parameter changes, events and transport become
 * VST3 input, and the plug-in's own events and parameter changes are converted back. Values meant
 * for the controller pass through editorUpdates, which idle() drains. scanParameters() builds the
 * id, index and MIDI tables these paths read.
 */
#include "plugin/vst3/Vst3PluginInstance.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "DpiGuard.h"
#include "base/core/Exception.h"
#include "base/core/System.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginMetadata.h"
#include "plugin/PluginText.h"
#include "plugin/vst3/Vst3ContextMenu.h"
#include "plugin/vst3/Vst3Host.h"
#include "plugin/vst3/Vst3Message.h"
#include "plugin/vst3/Vst3NativeAudioContext.h"
#include "plugin/vst3/Vst3Plugin.h"
#include "plugin/vst3/Vst3Streams.h"

using namespace base::core;

namespace plugin::vst3 {

namespace {

// Pairs a result code with its printable name. Codes missing from the table still have to be
// handled by the callers of nameOf().
struct ResultName {
    tresult value;
    const char* name;
};

const ResultName resultNames[] = {
    {kResultFalse, "kResultFalse"},     {kNotImplemented, "kNotImplemented"}, {kNoInterface, "kNoInterface"},
    {kInternalError, "kInternalError"}, {kNotInitialized, "kNotInitialized"}, {kOutOfMemory, "kOutOfMemory"},
    {kInvalidArgument, "kInvalidArgument"},
};

// Linear search that gives nullptr for a code outside the table. kResultOk is not listed, so
// callers deal with success before they ask for a name.
const char* nameOf(tresult result)
{
    for (const ResultName& entry : resultNames) {
        if (entry.value == result) {
            return entry.name;
        }
    }
    return nullptr;
}

// A call's result checked where it is made.
#define QUONTA_VST3_CHECK(location, call)                                                                              \
    do {                                                                                                               \
        const tresult checkedResult = (call);                                                                          \
        if (checkedResult != kResultOk) {                                                                              \
            throw IOException(resultErrorMessage("\"" location "\"", checkedResult, __FILE__, __LINE__));              \
        }                                                                                                              \
    } while (false)

// The result line of the editor view's calls; true for kResultOk.
bool checkViewResult(const char* location, tresult result)
{
    if (result == kResultOk) {
        return true;
    }
    const char* name = nameOf(result);
    System::err()->println(joinText("Unexpected result in location ", location, name != nullptr ? name : "unknown result"));
    return false;
}

// Reads 32 hex digits into 16 bytes in text order, two digits per byte, in upper or lower case. On
// a wrong length or a bad digit the output is all zero and the result is false, so a caller never
// sees a half-filled id.
bool parseClassId(const String& text, TUID out)
{
    std::memset(out, 0, 16);
    if (text.length() != 32) {
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        int byte = 0;
        for (int k = 0; k < 2; ++k) {
            const char32_t c = text[2 * i + k];
            int digit = -1;
            if (c >= '0' && c <= '9') {
                digit = static_cast<int>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<int>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<int>(c - 'A' + 10);
            }
            if (digit < 0) {
                std::memset(out, 0, 16);
                return false;
            }
            // The first digit ends up as the high half of the byte: "1F" gives 0 * 16 + 1 = 1,
            // then 1 * 16 + 15 = 31.
            byte = byte * 16 + digit;
        }
        out[i] = static_cast<char>(byte);
    }
    return true;
}

// Tells whether arrangeBuses() may hand an arrangement back to the plug-in as it is. Anything
// outside this list is replaced there by 0x3. Zero is in the list, so a bus that reports no
// speakers keeps that.
bool isKeptArrangement(SpeakerArrangement arrangement)
{
    static const SpeakerArrangement kept[] = {0,     0x80000, 0x3,     0xC,       0x30,      0xC0,
                                              0x600, 0x5000,  0x28000, 0x3000000, 0x50000000};
    for (SpeakerArrangement k : kept) {
        if (k == arrangement) {
            return true;
        }
    }
    return false;
}

} // namespace

String resultText(tresult result)
{
    if (result == kResultOk) {
        return String("kResultOk");
    }
    const char* name = nameOf(result);
    return name != nullptr ? String(name) : joinText("Error code ", result);
}

// Builds the text thrown by the check macro, with the call's location, the numeric code, its name
// and the source position. Success gives an empty string, so the result can also serve as a test
// for an error.
String resultErrorMessage(const char* location, tresult result, const char* file, int line)
{
    if (result == kResultOk) {
        return String();
    }
    const char* name = nameOf(result);
    return joinText(location, " returned error code: ", result, " (", name != nullptr ? name : "Unknown result!",
                    ")\n in ", file, " : ", line);
}

// Asks an object for another interface and returns nullptr if the object is null or refuses. By
// the queryInterface convention a returned pointer carries its own reference, so each successful
// query needs a matching release, even where two pointers lead to the same object.
template <class T>
T* Vst3PluginInstance::query(FUnknown* object)
{
    if (object == nullptr) {
        return nullptr;
    }
    void* found = nullptr;
    if (object->queryInterface(T::iid.bytes, &found) != kResultOk) {
        return nullptr;
    }
    return static_cast<T*>(found);
}

Vst3PluginInstance::Vst3PluginInstance(PluginHost& host, Vst3Plugin& module, std::int32_t instanceId,
                                       const String& text)
    : PluginInstance(host, instanceId, &module), plugin(module), hostContext(new Vst3Host(this)),
      inputChanges(new Vst3ParameterChanges()), outputChanges(new Vst3ParameterChanges())
{
    // The text form is rebuilt from the parsed bytes and not copied from the argument, so class
    // lookups by classIdString use one spelling whatever letter case came in.
    parseClassId(text, classId);
    classIdString = classIdText(classId);
}

// The host context is released after the plug-in interfaces, because the plug-in was given
// pointers to it as application, component handler and plug frame and may still call it while it
// is being let go.
Vst3PluginInstance::~Vst3PluginInstance()
{
    releaseInterfaces();
    hostContext->release();
}

// Releases one reference and clears the pointer, so a second call on the same member does nothing.
// That lets terminate() and closeGUI() release some members early without upsetting
// releaseInterfaces().
template <class T>
static void releaseInto(T*& object)
{
    if (object != nullptr) {
        object->release();
        object = nullptr;
    }
}

// Gives back the references the instance holds, with the connection points first and the processor
// and component last, so that the side interfaces are gone before the objects they were queried
// from. The two parameter change lists are made in the constructor alone and are not rebuilt, so
// process() and addPoint() must not run after this.
void Vst3PluginInstance::releaseInterfaces()
{
    releaseInto(componentConnection);
    releaseInto(controllerConnection);
    releaseInto(midiLearn);
    releaseInto(controller);
    releaseInto(controller2);
    releaseInto(hostEditing);
    releaseInto(unitInfo);
    releaseInto(unitData);
    releaseInto(programListData);
    releaseInto(noteExpressionController);
    releaseInto(midiMapping);
    releaseInto(channelContextListener);
    releaseInto(view);
    releaseInto(contentScale);
    releaseInto(contentScaleAgain);
    editorUpdates.reset();
    programParameter = nullptr;
    if (inputChanges != nullptr) {
        inputChanges->release();
        inputChanges = nullptr;
    }
    if (outputChanges != nullptr) {
        outputChanges->release();
        outputChanges = nullptr;
    }
    releaseInto(audioDeviceInformation);
    releaseInto(hostState);
    releaseInto(presetFileLoading);
    releaseInto(presetContainerLoading);
    releaseInto(presentationLatency);
    releaseInto(processor);
    releaseInto(component);
}

// Cuts the host context off from this instance before destruction. The plug-in can hold its own
// references to the context, so the context may outlive the instance that it would otherwise call
// back into.
bool Vst3PluginInstance::onLastReference()
{
    hostContext->detach();
    return true;
}

String Vst3PluginInstance::className() const
{
    const PClassInfo* info = plugin.getClassInfo(classIdString);
    return info != nullptr ? decodePluginText(info->name, sizeof info->name) : String();
}

String Vst3PluginInstance::factoryVendor() const
{
    PFactoryInfo info;
    // Zeroed first so that a missing factory or a failed call yields an empty vendor name and not
    // stack contents.
    std::memset(&info, 0, sizeof info);
    if (plugin.getFactory() != nullptr) {
        plugin.getFactory()->getFactoryInfo(&info);
    }
    return decodePluginText(info.vendor, sizeof info.vendor);
}

// ---- creation ----

void Vst3PluginInstance::initialize()
{
    // A component left from an earlier call is dropped before a new one takes its place.
    releaseInto(component);
    IPluginFactory* factory = plugin.getFactory();
    const String cid = classIdString;
    void* created = nullptr;
    const tresult result =
        factory != nullptr ? factory->createInstance(classId, IComponent::iid.bytes, &created) : kNotInitialized;
    if (result != kResultOk) {
        // A factory may report an error and still have filled in the pointer; the reference is
        // given back before throwing so that the object does not leak.
        if (created != nullptr) {
            static_cast<FUnknown*>(created)->release();
        }
        throw PluginException(joinText("Could not create VST3 instance for class id ", cid, ": ", resultText(result)));
    }
    if (created == nullptr) {
        throw PluginException(
            joinText("Could not create VST3 instance for class id ", cid, ": ", "A null component was returned"));
    }
    component = static_cast<IComponent*>(created);
    const tresult initialized = component->initialize(hostContext->asHostApplication());
    if (initialized != kResultOk) {
        releaseInto(component);
        throw PluginException(joinText("Could not initialize component: ", resultText(initialized)));
    }
    // From here on a failure throws without releasing the component. The pointers already stored
    // stay in their members and are released by the destructor.
    void* found = nullptr;
    const tresult processorResult = component->queryInterface(IAudioProcessor::iid.bytes, &found);
    if (processorResult != kResultOk || found == nullptr) {
        throw PluginException(joinText("Could not query component for the  IAudioProcessor interface: ",
                                       resultText(processorResult != kResultOk ? processorResult : kNoInterface)));
    }
    processor = static_cast<IAudioProcessor*>(found);
    presentationLatency = query<IAudioPresentationLatency>(processor);
    unitData = query<IUnitData>(component);
    programListData = query<IProgramListData>(component);
    hostState = query<IHostState>(component);

    TUID controllerId = {};
    const tresult controllerIdResult = component->getControllerClassId(controllerId);

    // A plug-in may implement the controller in the same object as the processor or component, so
    // both are asked before a separate controller is created from the factory.
    controller = query<IEditController>(processor);
    if (controller == nullptr) {
        controller = query<IEditController>(component);
    }
    if (controller != nullptr) {
        // controllerSeparate decides three later steps: whether the two halves are connected,
        // whether the component state is copied to the controller, and whether terminate() ends
        // the controller on its own. With a combined object the component's initialize() and
        // terminate() already cover it.
        controllerSeparate = false;
    } else {
        TUID zero = {};
        if (controllerIdResult != kResultOk) {
            // Without an id from the component, the first factory class in the controller category
            // is used. The id is cleared beforehand because a failed call may have left partial
            // bytes in it.
            std::memset(controllerId, 0, sizeof controllerId);
            for (std::int32_t i = 0; factory != nullptr && i < factory->countClasses(); ++i) {
                PClassInfo info;
                std::memset(&info, 0, sizeof info);
                if (factory->getClassInfo(i, &info) == kResultOk &&
                    std::strncmp(info.category, "Component Controller Class", sizeof info.category) == 0) {
                    std::memcpy(controllerId, info.cid, 16);
                    break;
                }
            }
        }
        // An id that is still zero means that no controller class is known, so nothing is created
        // and the null test below throws.
        if (std::memcmp(controllerId, zero, 16) != 0 && factory != nullptr) {
            void* object = nullptr;
            if (factory->createInstance(controllerId, IEditController::iid.bytes, &object) == kResultOk &&
                object != nullptr) {
                controller = static_cast<IEditController*>(object);
                controllerSeparate = true;
                controller->initialize(hostContext->asHostApplication());
            } else if (object != nullptr) {
                static_cast<FUnknown*>(object)->release();
            }
        }
    }
    if (controller == nullptr) {
        throw PluginException(String("No EditController was found in the factory, the audio processor or the component"));
    }
    controller->setComponentHandler(hostContext->asComponentHandler());
    controller2 = query<IEditController2>(controller);
    if (controller2 != nullptr) {
        controller2->setKnobMode(kLinearMode);
    }
    hostEditing = query<IEditControllerHostEditing>(controller);
    // For the vendor named here the MIDI mapping is not queried, so midiMapping stays null and
    // scanParameters() leaves the MIDI tables empty.
    if (factoryVendor().compareToIgnoreCase("acqua") != 0) {
        midiMapping = query<IMidiMapping>(controller);
    }
    presetFileLoading = query<IPresetFileLoading>(component);
    presetContainerLoading = query<IPresetContainerFileLoading>(component);
    noteExpressionController = query<INoteExpressionController>(controller);
    unitInfo = query<IUnitInfo>(controller);
    channelContextListener = query<IInfoListener>(controller);
    midiLearn = query<IMidiLearn>(controller);

    if (controllerSeparate) {
        componentConnection = query<IConnectionPoint>(component);
        controllerConnection = query<IConnectionPoint>(controller);
        // The connection is made in both directions and only if both halves offer a connection
        // point. terminate() undoes it under the same condition.
        if (componentConnection != nullptr && controllerConnection != nullptr) {
            componentConnection->connect(controllerConnection);
            controllerConnection->connect(componentConnection);
        }
        // A separate controller starts without knowledge of the component's values, so the
        // component's state is written to a stream and passed on. The rewind is needed because
        // getState() leaves the position at the end of what it wrote.
        auto* state = new MemoryStream();
        if (component->getState(state) == kResultOk) {
            state->rewind();
            controller->setComponentState(state);
        }
        state->release();
    }
    // Has to come after unitInfo is queried, since the program list id is read from it.
    readProgramList();

    audioDeviceInformation = query<IAudioDeviceInformation>(component);
    if (audioDeviceInformation != nullptr) {
        // Translates the host's device kind, used as the index, into the code the plug-in expects:
        // kind 0 sends 7, kind 4 sends 0. The table has nine entries, which is why the test below
        // allows 0 to 8 and nothing else.
        static const int32 driverCodes[] = {7, 8, 1, 2, 0, 4, 5, 6, 3};
        const std::int32_t kind = getHost().getAudioDeviceKind();
        // Until the host knows its device (kind 9) there is nothing to tell.
        if (kind >= 0 && kind <= 8) {
            // The strings are held in locals so that the c_str() pointers stay valid during the
            // setAudioDevice() call.
            const std::string first = getHost().getAudioDeviceIdentifier().toStdString();
            const std::string second = getHost().getAudioDeviceName().toStdString();
            audioDeviceInformation->setAudioDevice(driverCodes[kind], first.c_str(), 0, second.c_str());
        }
    }
    if (view == nullptr) {
        createView();
    }
    completeCreation();
}

// Takes the program list of unit 0, with -1 standing for none. It also forgets the program
// parameter, which scanParameters() finds again in its loop, so between the two steps
// getProgramCount() gives 0.
void Vst3PluginInstance::readProgramList()
{
    programListId = -1;
    programParameter = nullptr;
    if (controller != nullptr && unitInfo != nullptr && unitInfo->getUnitCount() > 0) {
        UnitInfo info;
        std::memset(&info, 0, sizeof info);
        if (unitInfo->getUnitInfo(0, info) == kResultOk) {
            programListId = info.programListId;
        }
    }
}

// ---- kinds, names, buses ----

std::vector<std::uint32_t> Vst3PluginInstance::getDeviceTypes()
{
    String mainCategory;
    if (const PClassInfo2* info = plugin.getClassInfo2(classIdString)) {
        std::vector<String> pieces;
        decodePluginText(info->subCategories, sizeof info->subCategories).split(U'|', 0, pieces);
        if (!pieces.empty()) {
            mainCategory = pieces.front();
        }
    }
    if (!mainCategory.isEmpty()) {
        System::out()->print(mainCategory);
        if (mainCategory.compareToIgnoreCase("instrument") == 0) {
            return {1};
        }
        if (mainCategory.compareToIgnoreCase("fx") == 0) {
            return {0};
        }
    }
    // Auxiliary buses do not count: an effect with a side-chain input is judged by its main input
    // alone.
    auto hasMain = [this](MediaType type, BusDirection direction) {
        const int32 count = component->getBusCount(type, direction);
        for (int32 i = 0; i < count; ++i) {
            BusInfo info;
            std::memset(&info, 0, sizeof info);
            if (component->getBusInfo(type, direction, i, info) == kResultOk && info.busType == kMain) {
                return true;
            }
        }
        return false;
    };
    const bool eventIn = hasMain(kEvent, kInput);
    const bool eventOut = hasMain(kEvent, kOutput);
    const bool audioIn = hasMain(kAudio, kInput);
    const bool audioOut = hasMain(kAudio, kOutput);
    // The order of the tests matters. A plug-in with event input, audio input and audio output
    // meets this condition and the next one, and is classed as 1 because this one comes first.
    if (eventIn && audioOut) {
        return {1};
    }
    if (audioIn && audioOut) {
        return {0};
    }
    if (eventIn && eventOut) {
        return {2};
    }
    if (audioIn && eventOut) {
        return {3};
    }
    return {0};
}

bool Vst3PluginInstance::hasNoteInput()
{
    return component != nullptr && component->getBusCount(kEvent, kInput) > 0;
}

bool Vst3PluginInstance::hasNoteOutput()
{
    return component != nullptr && component->getBusCount(kEvent, kOutput) > 0;
}

// True as soon as one of four expression types is offered on bus 0, channel 0. Plug-ins that offer
// them on other channels alone are not noticed here.
bool Vst3PluginInstance::supportsNoteExpressions()
{
    for (NoteExpressionTypeID type : {0u, 1u, 2u, 5u}) {
        if (supportsNoteExpressionType(0, 0, type)) {
            return true;
        }
    }
    return false;
}

// Walks the plug-in's list of expression types and compares type ids, since the list position says
// nothing about the type. Entries whose info call fails are passed over.
bool Vst3PluginInstance::supportsNoteExpressionType(std::int32_t bus, std::int16_t channel, NoteExpressionTypeID type)
{
    if (noteExpressionController == nullptr) {
        return false;
    }
    const int32 count = noteExpressionController->getNoteExpressionCount(bus, channel);
    for (int32 i = 0; i < count; ++i) {
        NoteExpressionTypeInfo info;
        std::memset(&info, 0, sizeof info);
        if (noteExpressionController->getNoteExpressionInfo(bus, channel, i, info) == kResultOk && info.typeId == type) {
            return true;
        }
    }
    return false;
}

void Vst3PluginInstance::getName(String& out)
{
    out = className();
}

void Vst3PluginInstance::getVendorName(String& out)
{
    out = factoryVendor();
}

void Vst3PluginInstance::getPluginId(String& out)
{
    out = classIdString;
}

void Vst3PluginInstance::getCategory(String& out)
{
    SmartPtr<PluginMetadata> metadata = plugin.getMetadata(classIdString);
    out = metadata ? metadata->getCategory() : String();
}

void Vst3PluginInstance::getVersion(String& out)
{
    const PClassInfo2* info = plugin.getClassInfo2(classIdString);
    out = info != nullptr ? decodePluginText(info->version, sizeof info->version) : String();
}

std::int32_t Vst3PluginInstance::getLatency()
{
    if (processor == nullptr) {
        return 0;
    }
    const uint32 samples = processor->getLatencySamples();
    // The plug-in reports an unsigned count, and a plain cast would turn large values negative.
    // 3000000000 samples becomes 2147483647.
    return samples > static_cast<uint32>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(samples);
}

void Vst3PluginInstance::getInputBuses(PluginAudioBusList& out)
{
    getBus(kInput, out);
}

void Vst3PluginInstance::getOutputBuses(PluginAudioBusList& out)
{
    getBus(kOutput, out);
}

// Appends the audio buses of one direction with consecutive channel numbers. Buses of 2, 1 and 2
// channels start at channels 0, 2 and 3. The buses go after whatever the list already holds, and a
// failing getBusInfo() throws with the earlier buses already added.
void Vst3PluginInstance::getBus(BusDirection direction, PluginAudioBusList& out)
{
    const int32 count = component->getBusCount(kAudio, direction);
    std::int32_t first = 0;
    for (int32 i = 0; i < count; ++i) {
        BusInfo info;
        std::memset(&info, 0, sizeof info);
        QUONTA_VST3_CHECK("Vst3PluginInstance::getBus(...)", component->getBusInfo(kAudio, direction, i, info));
        const String name = fromUtf16(info.name);
        std::int32_t channels = info.channelCount;
        // A negative count is reported and taken as 0, so the bus stays in the list at its index
        // but does not move the first channel of later buses backwards.
        if (channels < 0) {
            reportMisbehaviour(direction == kInput ? inputBusMark : outputBusMark,
                               joinText(direction == kInput ? "Invalid audio input bus [" : "Invalid audio output bus [",
                                        name, "] with channel count: ", channels));
            channels = 0;
        }
        out.push_back(SmartPtr<PluginAudioBus>(new PluginAudioBus(name, first, channels, info.busType == kMain)));
        first += channels;
    }
}

// Asks each audio bus for its arrangement, keeps the listed ones, replaces others with 0x3, and
// proposes the whole set to the plug-in in one call. The answer is not checked, so the plug-in may
// keep its own layout. Called with the component inactive, in activate() and reactivate().
void Vst3PluginInstance::arrangeBuses()
{
    std::vector<SpeakerArrangement> inputs(static_cast<std::size_t>(std::max(0, component->getBusCount(kAudio, kInput))));
    std::vector<SpeakerArrangement> outputs(
        static_cast<std::size_t>(std::max(0, component->getBusCount(kAudio, kOutput))));
    auto arrange = [this](BusDirection direction, std::vector<SpeakerArrangement>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Preset to 0 because the result of the next call is ignored; if the plug-in writes
            // nothing, the bus is proposed with 0, which counts as a kept arrangement.
            SpeakerArrangement arrangement = 0;
            processor->getBusArrangement(direction, static_cast<int32>(i), arrangement);
            list[i] = isKeptArrangement(arrangement) ? arrangement : 0x3;
        }
    };
    arrange(kInput, inputs);
    arrange(kOutput, outputs);
    SpeakerArrangement none = 0;
    // An empty vector may return a null data pointer. A dummy element is passed for a direction
    // without buses, along with a count of 0.
    processor->setBusArrangements(inputs.empty() ? &none : inputs.data(), static_cast<int32>(inputs.size()),
                                  outputs.empty() ? &none : outputs.data(), static_cast<int32>(outputs.size()));
}

// Turns on the first audio input, the other audio inputs as inputBusStates says, and all event
// buses and audio outputs. Failure on the first input, an output or an event bus throws, while
// failure on a further audio input is ignored because those are optional.
void Vst3PluginInstance::activateBuses()
{
    const int32 inputs = component->getBusCount(kAudio, kInput);
    if (inputs > 0) {
        QUONTA_VST3_CHECK("Could not activate first audio input", component->activateBus(kAudio, kInput, 0, 1));
    }
    for (int32 i = inputs - 1; i >= 1; --i) {
        // The bus number is compared with MAX_BUSES before the shift, so higher buses are switched
        // off without reading a bit that does not exist. With three inputs and a mask of binary
        // 100, bus 2 goes on and bus 1 goes off.
        const bool active = i < MAX_BUSES && ((inputBusStates >> i) & 1) != 0;
        component->activateBus(kAudio, kInput, i, active ? 1 : 0);
    }
    activateBussesOfType(kEvent, kInput);
    activateBussesOfType(kAudio, kOutput);
    activateBussesOfType(kEvent, kOutput);
    // Makes the next process() call with a transport send the presentation latencies again, even
    // if the numbers are unchanged.
    latenciesSent = false;
}

void Vst3PluginInstance::activateBussesOfType(MediaType type, BusDirection direction)
{
    for (int32 i = component->getBusCount(type, direction) - 1; i >= 0; --i) {
        QUONTA_VST3_CHECK("Vst3PluginInstance::activateBussesOfType(...)", component->activateBus(type, direction, i, 1));
    }
}

// Follows the order VST3 asks for: processing setup, bus arrangements and bus activation take
// place while the component is inactive, and setActive(1) comes last. A failed check throws before
// the state changes to ACTIVE. Without a component or processor only the state is set.
void Vst3PluginInstance::activate()
{
    if (component != nullptr && processor != nullptr) {
        ProcessSetup setup{isRealtime() ? kRealtime : kOffline, kSample32, getHost().getBlockSize(),
                           static_cast<double>(getHost().getSampleRate())};
        QUONTA_VST3_CHECK("Vst3PluginInstance::activate()#setupProcessing", processor->setupProcessing(setup));
        arrangeBuses();
        activateBuses();
        QUONTA_VST3_CHECK("Vst3PluginInstance::activate()#setActive", component->setActive(1));
    }
    setProcessingState(ACTIVE);
}

void Vst3PluginInstance::deactivate()
{
    if (component != nullptr) {
        QUONTA_VST3_CHECK("Vst3PluginInstance::deactivate()", component->setActive(0));
    }
    setProcessingState(INACTIVE);
}

// Cycles the component through inactive so that bus changes can take effect. The processing setup
// and the recorded processing state are left as they are, so block size, sample rate or mode
// changes are not passed on here.
void Vst3PluginInstance::reactivate()
{
    if (component != nullptr && processor != nullptr) {
        component->setActive(0);
        arrangeBuses();
        activateBuses();
        component->setActive(1);
    }
}

void Vst3PluginInstance::setAudioInputBusActiveState(std::int32_t bus, bool active)
{
    const tresult result = component->activateBus(kAudio, kInput, bus, active ? 1 : 0);
    if (bus < 0 || bus >= MAX_BUSES) {
        throw std::out_of_range("audio input bus index");
    }
    // One bit per bus: bus 3 is the value 8. The mask records what the plug-in accepted, because
    // activateBuses() replays it on the next activation.
    const std::uint64_t bit = std::uint64_t{1} << bus;
    if (result == kResultOk) {
        inputBusStates = active ? (inputBusStates | bit) : (inputBusStates & ~bit);
    } else {
        // After a refusal the bus is recorded as off whichever way it was being switched, so it
        // stays off at the next activation until a later request succeeds.
        inputBusStates &= ~bit;
        System::err()->println(joinText("Error set activate state of plugin audio input bus ", bus, " to ",
                                        active ? "active" : "not-active"));
    }
}

// Ends the plug-in objects but keeps most interface pointers for releaseInterfaces(). The
// controller goes before the component, and is terminated on its own only if it is a separate
// object; otherwise the component's terminate() would be followed by a second one on the same
// object.
void Vst3PluginInstance::terminate()
{
    if (controller != nullptr && controllerSeparate) {
        // Both halves are disconnected while they are still alive and initialized, so that neither
        // can send a message to a peer that has already been terminated.
        if (componentConnection != nullptr && controllerConnection != nullptr) {
            componentConnection->disconnect(controllerConnection);
            controllerConnection->disconnect(componentConnection);
            releaseInto(componentConnection);
            releaseInto(controllerConnection);
        }
        controller->terminate();
    }
    if (component != nullptr) {
        component->terminate();
    }
}

void Vst3PluginInstance::updateTrackInfo(const String& title, std::int32_t color, std::int32_t index,
                                         const String& uniqueId)
{
    if (channelContextListener == nullptr) {
        return;
    }
    auto* list = new Vst3AttributeList();
    list->setStringWithLength("channel name", "channel name length", title);
    list->setStringWithLength("channel uid", "channel uid length", uniqueId);
    list->setInt("channel color", static_cast<int64>(color));
    list->setInt("channel plugin location", 0);
    // The host's index starts at 0 and the plug-in is given a number from 1, so track 0 is sent as
    // 1. The value is widened before the addition, so the largest 32-bit index does not overflow.
    list->setInt("channel index", static_cast<int64>(index) + 1);
    channelContextListener->setChannelContextInfos(list);
    // Drops the reference from the constructor. A listener that wants to keep the list beyond the
    // call has to add its own.
    list->release();
}

// Passes on the two hardware input channels. Both output entries are sent as -1, so no output
// channel numbers are given.
void Vst3PluginInstance::updateHardwareChannelMapping(std::int32_t left, std::int32_t right)
{
    if (audioDeviceInformation != nullptr) {
        const int32 inputs[2] = {left, right};
        const int32 outputs[2] = {-1, -1};
        audioDeviceInformation->setHardwareChannelMapping(inputs, 2, outputs, 2);
    }
}

bool Vst3PluginInstance::hasLatencyQuirk() const
{
    const String& vendor = PluginInstance::getVendorName();
    return vendor.compareToIgnoreCase("u-he") == 0 || vendor.compareToIgnoreCase("D16 Group Audio Software") == 0;
}

// ---- processing ----

void Vst3PluginInstance::createNativeAudioContext(PluginIOState& ioState)
{
    if (PluginAudioContext* context = ioState.getAudioContext()) {
        context->setNativeContext(new Vst3NativeAudioContext(ioState, *context));
    }
}

void Vst3PluginInstance::startProcessing()
{
    if (processor != nullptr) {
        processor->setProcessing(1);
    }
}

void Vst3PluginInstance::stopProcessing()
{
    if (processor != nullptr) {
        processor->setProcessing(0);
    }
}

// Adds a point to the list for the next processor call. The queue for the id comes from
// inputChanges, which process() clears after the plug-in has seen it, so a point is delivered
// once.
void Vst3PluginInstance::addPoint(ParamID id, std::int32_t sampleOffset, ParamValue value)
{
    int32 index = 0;
    IParamValueQueue* queue = inputChanges->addParameterData(id, index);
    int32 point = 0;
    queue->addPoint(sampleOffset, value, point);
}

// Gathers the input for one block, calls the plug-in and converts its output. If the state is not
// PROCESSING, or the processor, native context or 32-bit sample support is missing, the plug-in
// call is skipped and only the tail result is computed. The order inside matters: inputs are
// complete before processor->process(), and the lists are cleared after it.
std::int32_t Vst3PluginInstance::process(std::int32_t frameCount, bool inputActive)
{
    PluginAudioContext* context = getAudioContext();
    Vst3EventListPair* lists = nullptr;
    if (context != nullptr) {
        const std::int32_t thread = context->getCurrentAudioThreadIndex();
        // Event lists belong to the audio thread and not to the instance, so they are cleared
        // before use to drop what another instance left. A thread index out of range leaves lists
        // null, and the block then runs without events.
        if (thread >= 0 && thread < PluginAudioThreadContextManager::getContextCount()) {
            lists = &PluginAudioThreadContextManager::getVst3EventLists(thread);
            lists->input->clear();
            lists->output->clear();
        }
    }
    auto* native = context != nullptr ? static_cast<Vst3NativeAudioContext*>(context->getNativeContext()) : nullptr;
    if (getProcessingState() == PROCESSING && processor != nullptr && native != nullptr &&
        processor->canProcessSampleSize(kSample32) == kResultOk) {
        PluginTransportInfo* transport = context->getTransport();
        if (hostState != nullptr && transport != nullptr) {
            const std::int16_t a = transport->firstExtensionValue;
            const std::int16_t b = transport->secondExtensionValue;
            // The top bit marks a value as absent. At most one value is sent per block, and the
            // first has precedence: with 5 and 9 only 5 is sent, and with the first marked absent
            // 9 is sent.
            if ((a & 0x8000) == 0) {
                hostState->setHostValue(true, a);
            } else if ((b & 0x8000) == 0) {
                hostState->setHostValue(false, b);
            }
            const bool first = (transport->flags & (1u << 8)) != 0;
            // The two flags are compared with the last sent state, so the plug-in is called on a
            // change and not in every block.
            if (first != lastFirstHostFlag) {
                lastFirstHostFlag = first;
                hostState->setFirstHostFlag(first);
            }
            const bool second = (transport->flags & (1u << 7)) != 0;
            if (second != lastSecondHostFlag) {
                lastSecondHostFlag = second;
                hostState->setSecondHostFlag(second);
            }
        }
        // exchange() takes the request and clears it in one step, so a program change is applied
        // once. It comes before the parameter records, so its point is queued ahead of them.
        if (programChangePending.exchange(false)) {
            setProgramAtOffset(pendingProgram, 0);
        }
        const std::int32_t records = context->getParameterChangeCount();
        const PluginParameterChangeRecord* changes = context->getParameterChanges();
        IParamValueQueue* queue = nullptr;
        ParamID previous = 0;
        for (std::int32_t r = 0; r < records; ++r) {
            PluginParameterChangeRecord record;
            // Worked on as a local copy, so the index tested here is the same one used for the
            // lookups below.
            std::memcpy(&record, changes + r, sizeof record);
            // A list shrunk by a restart, or a bad record: no id to send it to.
            if (record.parameterIndex >= indexToId.size()) {
                continue;
            }
            const ParamID id = indexToId[record.parameterIndex];
            // Neighbouring records for one parameter share a queue. For the ids 7, 7, 9 the queue
            // is looked up twice, not three times. previous has no meaning until queue is set,
            // hence the null test.
            if (queue == nullptr || id != previous) {
                int32 position = 0;
                queue = inputChanges->addParameterData(id, position);
                previous = id;
            }
            // Offset and echo mark share one integer, so the offset must be masked out before it
            // goes to the queue.
            const std::int32_t offset = record.offsetAndEcho & PluginParameterChangeRecord::OFFSET_MASK;
            int32 point = 0;
            queue->addPoint(offset, static_cast<double>(record.value), point);
            // Records carrying the echo mark reach the processor but are not sent on to the
            // controller. Others are stored for idle(), since the controller is not called from
            // here.
            if ((record.offsetAndEcho & PluginParameterChangeRecord::ECHO_MARK) == 0 && editorUpdates &&
                getParameterByIndex(record.parameterIndex) != nullptr) {
                editorUpdates->set(record.parameterIndex, static_cast<double>(record.value));
            }
        }
        if (editorUpdates) {
            editorUpdates->publish();
        }
        ProcessData& data = native->getProcessData();
        data.processMode = isRealtime() ? kRealtime : kOffline;
        data.numSamples = frameCount;
        if (data.numInputs > 0) {
            AudioBusBuffers& first = data.inputs[0];
            // One bit per channel, set for silence: an inactive stereo bus gives (1 << 2) - 1 = 3.
            // From 64 channels on the mask is written directly, because shifting a 64-bit value by
            // 64 is undefined. Only the first input bus is marked.
            first.silenceFlags =
                inputActive ? 0 : (first.numChannels >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << first.numChannels) - 1);
        }
        data.inputParameterChanges = inputChanges;
        data.outputParameterChanges = outputChanges;
        data.inputEvents = nullptr;
        data.outputEvents = nullptr;
        PluginIOState* io = getIOState();
        const bool noteInput = io != nullptr && io->hasNoteInput();
        const bool noteOutput = io != nullptr && io->hasNoteOutput();
        if (lists != nullptr && noteInput) {
            // Events are sorted before the count and pointer are read, so that the plug-in
            // receives them in order of time.
            context->sortInputEventsIfNeeded();
            const std::int32_t events = context->getInputEventCount();
            const PluginEventRecord* input = context->getInputEvents();
            for (std::int32_t e = 0; e < events; ++e) {
                PluginEventRecord record;
                std::memcpy(&record, input + e, sizeof record);
                // The conversion gets this instance as well as the list, because a MIDI controller
                // event can turn into a parameter change and not a note event.
                Vst3EventList::addEngineEvent(*lists->input, *this, record);
            }
            data.inputEvents = lists->input;
        }
        if (lists != nullptr && noteOutput) {
            data.outputEvents = lists->output;
        }
        ProcessContext& time = native->getProcessContext();
        if (transport != nullptr) {
            std::uint32_t state = 0x2E00;
            state |= (transport->flags & 1u) != 0 ? static_cast<std::uint32_t>(kPlaying) : 0u;
            state |= (transport->flags & (1u << 5)) != 0 ? static_cast<std::uint32_t>(kRecording) : 0u;
            time.tempo = transport->tempo;
            // Written as a negated comparison so that NaN is caught along with values below 1. The
            // plug-in then gets a usable 110, with the tempo bit cleared to say that it is not a
            // real tempo.
            if (!(time.tempo >= 1)) {
                time.tempo = 110;
                state &= ~static_cast<std::uint32_t>(kTempoValid);
            }
            time.sampleRate = static_cast<double>(getHost().getSampleRate());
            time.projectTimeSamples = static_cast<int64>(transport->positionInSamples);
            time.systemTime = static_cast<int64>(transport->systemTimeNanos);
            time.projectTimeMusic = transport->positionInBeats;
            time.barPositionMusic = transport->barStartInBeats;
            time.timeSigNumerator = transport->timeSignatureNumerator;
            time.timeSigDenominator = transport->timeSignatureDenominator;
            // A zero in either part would invite a division by zero in the plug-in. 4/4 is filled
            // in and the time signature is marked as not valid.
            if (time.timeSigNumerator == 0 || time.timeSigDenominator == 0) {
                time.timeSigNumerator = 4;
                time.timeSigDenominator = 4;
                state &= ~static_cast<std::uint32_t>(kTimeSigValid);
            }
            // The loop bits are added only when the transport flag is set. Otherwise both loop
            // positions are reset, so the values of an earlier block do not linger.
            if ((transport->flags & (1u << 4)) != 0) {
                time.cycleStartMusic = transport->loopStartInBeats;
                time.cycleEndMusic = transport->loopEndInBeats;
                state |= kCycleValid | kCycleActive;
            } else {
                time.cycleStartMusic = 0;
                time.cycleEndMusic = 0;
            }
            time.state = state;
            if (presentationLatency != nullptr && io != nullptr) {
                const auto in = static_cast<std::uint32_t>(transport->inputLatency);
                const auto out = static_cast<std::uint32_t>(transport->outputLatency);
                // Latencies are sent per bus, but only when the number differs from the last one
                // or activateBuses() has cleared latenciesSent. latenciesSent must be set after
                // both tests, as each of them reads it.
                if (!latenciesSent || in != lastInputLatency) {
                    for (std::size_t b = 0; b < io->getInputBuses().size(); ++b) {
                        presentationLatency->setAudioPresentationLatencySamples(kInput, static_cast<int32>(b), in);
                    }
                    lastInputLatency = in;
                }
                if (!latenciesSent || out != lastOutputLatency) {
                    for (std::size_t b = 0; b < io->getOutputBuses().size(); ++b) {
                        presentationLatency->setAudioPresentationLatencySamples(kOutput, static_cast<int32>(b), out);
                    }
                    lastOutputLatency = out;
                }
                latenciesSent = true;
            }
        }
        processor->process(data);
        if (lists != nullptr && noteOutput) {
            convertOutputEvents(*context);
        }
        // Reads outputChanges, so it has to run before the lists are cleared. Without the
        // clearing, the points of this block would be delivered again in the next one.
        convertOutputParameterChanges();
        inputChanges->clear();
        outputChanges->clear();
    }
    return tail(frameCount, inputActive);
}

// Decides whether the plug-in still needs processing: 1 with active input, an open editor or an
// infinite tail, 2 while a finite tail is running, 0 once it is over. The silence counter grows by
// the block length and falls back to 0 when input returns.
std::int32_t Vst3PluginInstance::tail(std::int32_t frameCount, bool inputActive)
{
    if (inputActive) {
        silenceCounter = 0;
        return 1;
    }
    silenceCounter += frameCount;
    if (isEditorOpen()) {
        return 1;
    }
    const uint32 tailSamples = processor != nullptr ? processor->getTailSamples() : kNoTail;
    if (tailSamples == kInfiniteTail) {
        return 1;
    }
    if (tailSamples == kNoTail) {
        return 0;
    }
    const PluginIOState* io = getIOState();
    const std::int64_t latency = io != nullptr ? io->getLatency() : 0;
    // The tail is extended by the latency and summed in 64 bits. With a tail of 1000, a latency of
    // 200 and blocks of 512, the second silent block counts 1024 and gives 2, the third counts
    // 1536 and gives 0.
    return silenceCounter <= static_cast<std::int64_t>(tailSamples) + latency ? 2 : 0;
}

// Turns the plug-in's events into engine records. The existing count is passed in and replaced by
// the result, so records already in the buffer are taken into account. The current thread index
// must be valid, which process() has checked by the time it calls this.
void Vst3PluginInstance::convertOutputEvents(PluginAudioContext& context)
{
    Vst3EventList& list = *PluginAudioThreadContextManager::getVst3EventLists(context.getCurrentAudioThreadIndex()).output;
    std::int32_t* countPointer = context.getOutputEventCountPointer();
    PluginEventRecord* out = context.getOutputEvents();
    if (countPointer == nullptr || out == nullptr) {
        return;
    }
    const std::vector<Event>& events = list.getEvents();
    *countPointer = convertVst3OutputEvents(events.data(), static_cast<std::int32_t>(events.size()), out,
                                            *countPointer, PluginAudioContext::EVENT_CAPACITY,
                                            std::max(getHost().getBlockSize() - 1, 0), noteIds, *this);
}

void Vst3PluginInstance::reportOutputFault(Vst3OutputFault fault, const String& message)
{
    // The order must match the enumerators of Vst3OutputFault, because the fault's number selects
    // the mark. A new enumerator needs an entry here, or the index runs past the array.
    bool* marks[] = {&noteOnPitchMark,  &noteOnVelocityMark, &noteOffPitchMark,
                     &noteOffVelocityMark, &pressurePitchMark, &pressureValueMark};
    reportMisbehaviour(*marks[static_cast<int>(fault)], message);
}

// Hands the plug-in's own parameter changes to the controller side. Ids that are not in idToIndex
// are dropped. The final publish() also covers values that addParameterChange() stored after the
// earlier publish() in process().
void Vst3PluginInstance::convertOutputParameterChanges()
{
    if (!editorUpdates) {
        return;
    }
    const int32 queues = outputChanges->getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = outputChanges->getParameterData(q);
        const int32 points = queue != nullptr ? queue->getPointCount() : 0;
        if (points == 0) {
            continue;
        }
        const std::int32_t index = indexOfParameterId(queue->getParameterId());
        int32 offset = 0;
        ParamValue value = 0;
        // Only the last point of a queue is used. With points at offsets 0, 64 and 400, the
        // controller is sent the value at 400, as it shows the state after the block.
        if (index >= 0 && queue->getPoint(points - 1, offset, value) == kResultOk) {
            editorUpdates->set(static_cast<std::uint32_t>(index), value);
        }
    }
    editorUpdates->publish();
}

// Answers from the tables that scanParameters() filled and does not call the plug-in. Those tables
// hold event bus 0 alone. On a false result id is left unchanged.
bool Vst3PluginInstance::getMidiControllerAssignment(std::int16_t channel, std::int16_t controllerNumber, ParamID& id)
{
    if (controllerNumber >= 0 && controllerNumber < 128) {
        // Channel and controller number are packed into one key, as in scanParameters(): channel
        // 2, controller 7 gives 2 * 256 + 7 = 519. The two places must keep the same formula.
        auto found = ccTable.find(static_cast<std::uint16_t>(channel * 256 + controllerNumber));
        if (found != ccTable.end()) {
            id = found->second;
            return true;
        }
        return false;
    }
    const auto& table = controllerNumber == kAfterTouch ? aftertouchTable : pitchBendTable;
    if (controllerNumber != kAfterTouch && controllerNumber != kPitchBend) {
        return false;
    }
    auto found = table.find(channel);
    if (found == table.end()) {
        return false;
    }
    id = found->second;
    return true;
}

// Sends a change to the processor and stores it for the controller as well, so the editor follows.
// It does not publish; the stored value becomes visible to idle() at the next publish().
void Vst3PluginInstance::addParameterChange(ParamID id, std::int32_t sampleOffset, ParamValue value)
{
    addPoint(id, sampleOffset, value);
    const std::int32_t index = indexOfParameterId(id);
    if (index >= 0 && editorUpdates) {
        editorUpdates->set(static_cast<std::uint32_t>(index), value);
    }
}

// The pair is stored before the flag, and idle() reads it after seeing the flag set, so the order
// of these lines must stay. A later call made before idle() runs replaces the earlier pair.
void Vst3PluginInstance::setMidiLearnController(std::int16_t channel, std::int16_t controllerNumber)
{
    midiLearnChannel = channel;
    midiLearnController = controllerNumber;
    midiLearnPending.store(1);
}

// Looks on bus 0 for the plug-in's volume expression and copies its range. If there is none, the
// three output values are left as the caller set them.
bool Vst3PluginInstance::getVolumeExpressionRange(std::int16_t channel, double& defaultValue, double& minimum,
                                                  double& maximum)
{
    if (noteExpressionController == nullptr) {
        return false;
    }
    const int32 count = noteExpressionController->getNoteExpressionCount(0, channel);
    for (int32 i = 0; i < count; ++i) {
        NoteExpressionTypeInfo info;
        std::memset(&info, 0, sizeof info);
        if (noteExpressionController->getNoteExpressionInfo(0, channel, i, info) == kResultOk &&
            info.typeId == kVolumeTypeID) {
            defaultValue = info.valueDesc.defaultValue;
            minimum = info.valueDesc.minimum;
            maximum = info.valueDesc.maximum;
            return true;
        }
    }
    return false;
}

// Carries out the work that other methods leave behind for it: the pending MIDI learn call and the
// stored controller updates.
void Vst3PluginInstance::idle()
{
    PluginInstance::idle();
    if ((midiLearnPending.load() & 1) != 0 && midiLearn != nullptr) {
        midiLearn->onLiveMIDIControllerInput(0, midiLearnChannel, midiLearnController);
        midiLearnPending.exchange(0);
    }
    drainEditorUpdates();
}

void Vst3PluginInstance::drainEditorUpdates()
{
    if (editorUpdates && editorUpdates->isPublished()) {
        // The callback takes a plain context pointer, so this is passed separately and cast back
        // inside the lambda.
        editorUpdates->consume(this, [](void* self, std::uint32_t index, double value) {
            static_cast<Vst3PluginInstance*>(self)->applyEditorUpdate(index, value);
        });
    }
}

// Passes one stored value to the controller. The index may belong to a listed parameter or to one
// the engine does not list; for the latter the id comes from indexToId. Indexes beyond that table,
// as after a rescan with fewer parameters, are ignored.
void Vst3PluginInstance::applyEditorUpdate(std::uint32_t index, double value)
{
    if (controller == nullptr) {
        return;
    }
    if (PluginParameterInfo* info = getParameterByIndex(static_cast<std::int32_t>(index))) {
        // A parameter in the middle of a gesture is being moved by the user, and an update from
        // the host would pull the control away from its position.
        if (info->hasFlag(PluginParameterInfo::READ_ONLY) || info->hasFlag(PluginParameterInfo::IN_GESTURE)) {
            return;
        }
        // Where the plug-in supports host editing, a change to a parameter that is not automatable
        // is wrapped in a begin and end pair. The end call must follow the value.
        if (!info->hasFlag(PluginParameterInfo::AUTOMATABLE) && hostEditing != nullptr) {
            hostEditing->beginEditFromHost(info->getId());
            controller->setParamNormalized(info->getId(), value);
            hostEditing->endEditFromHost(info->getId());
        } else {
            controller->setParamNormalized(info->getId(), value);
        }
    } else if (index < indexToId.size()) {
        controller->setParamNormalized(indexToId[index], value);
    }
}

// ---- parameters ----

std::int32_t Vst3PluginInstance::indexOfParameterId(ParamID id) const
{
    auto found = idToIndex.find(id);
    return found == idToIndex.end() ? -1 : found->second;
}

// Rebuilds the parameter tables from the controller. The steps depend on each other: sizes first,
// then the MIDI tables, then the pitch bend test, then the program list, and at last the loop that
// sorts each parameter into listed, program or not automatable. The update queue is sized once
// indexToId is final.
void Vst3PluginInstance::scanParameters()
{
    idToIndex.clear();
    std::int32_t count = controller != nullptr ? controller->getParameterCount() : 0;
    // A bad count is brought into the range 0 to MAX_PARAMETERS before it sizes the vectors; a
    // negative number cast to size_t would ask for an enormous allocation.
    if (count < 0) {
        System::err()->println(joinText("Plugin ", className(), " reported invalid parameter count: ", count));
        count = 0;
    } else if (count > MAX_PARAMETERS) {
        System::err()->println(joinText("Plugin ", className(), " reports more parameter than Quonta can manage: ",
                                        count, ". Shrinking the parameter count to: ", MAX_PARAMETERS));
        count = MAX_PARAMETERS;
    }
    indexToId.assign(static_cast<std::size_t>(count), 0);
    lastValues.assign(static_cast<std::size_t>(count), 0.0);
    setReportedParameterCount(count);
    notAutomatable.clear();

    ccTable.clear();
    aftertouchTable.clear();
    pitchBendTable.clear();
    std::unordered_set<ParamID> midiAssigned;
    if (midiMapping != nullptr) {
        const int32 buses = component->getBusCount(kEvent, kInput);
        for (int32 bus = 0; bus < buses; ++bus) {
            for (int16 channel = 0; channel < 16; ++channel) {
                // Asks for the 128 controllers and also for aftertouch and pitch bend, which VST3
                // numbers directly after them. The loop therefore includes its upper bound.
                for (int16 number = 0; number <= kPitchBend; ++number) {
                    ParamID id = 0;
                    if (midiMapping->getMidiControllerAssignment(bus, channel, number, id) != kResultOk) {
                        continue;
                    }
                    // Ids from every event bus are noted as MIDI parameters, but the lookup tables
                    // below take bus 0 only. If several controllers share an id, the set holds it
                    // once while each table entry remains.
                    midiAssigned.insert(id);
                    if (bus != 0) {
                        continue;
                    }
                    if (number < 128) {
                        ccTable[static_cast<std::uint16_t>(channel * 256 + number)] = id;
                    } else if (number == kAfterTouch) {
                        aftertouchTable[channel] = id;
                    } else {
                        pitchBendTable[channel] = id;
                    }
                }
            }
        }
    }
    // Finds out whether an automatable parameter is also a pitch bend target. If so, the plug-in
    // is taken to mark its MIDI parameters as automatable in general, and the loop below leaves
    // them out of the list. A filled table implies a midiMapping and with it a controller, so no
    // null test is needed.
    pitchBendParameter = false;
    if (!pitchBendTable.empty()) {
        const int32 total = std::max(controller->getParameterCount(), 0);
        for (int32 i = 0; i < total && !pitchBendParameter; ++i) {
            ParameterInfo info;
            std::memset(&info, 0, sizeof info);
            if (controller->getParameterInfo(i, info) != kResultOk || (info.flags & kCanAutomate) == 0) {
                continue;
            }
            for (const auto& entry : pitchBendTable) {
                if (entry.second == info.id) {
                    pitchBendParameter = true;
                }
            }
        }
    }
    // Must come before the loop, which compares programListId and fills programParameter again.
    readProgramList();

    // Takes an id out of all three MIDI tables. Without this, a parameter listed for automation
    // could also be moved by a MIDI controller.
    auto removeMidiEntries = [this](ParamID id) {
        for (auto it = ccTable.begin(); it != ccTable.end();) {
            it = it->second == id ? ccTable.erase(it) : std::next(it);
        }
        for (auto* table : {&aftertouchTable, &pitchBendTable}) {
            for (auto it = table->begin(); it != table->end();) {
                it = it->second == id ? table->erase(it) : std::next(it);
            }
        }
    };
    std::vector<ParamID> duplicates;
    std::unordered_set<ParamID> duplicateSet;
    std::unordered_map<ParamID, std::int32_t> firstIndex;
    for (std::int32_t i = 0; i < count; ++i) {
        ParameterInfo info;
        std::memset(&info, 0, sizeof info);
        const tresult result = controller->getParameterInfo(i, info);
        if (result != kResultOk) {
            // The entry is skipped but the index is not closed up, so later parameters keep the
            // index the plug-in uses for them.
            reportMisbehaviour(parameterInfoMark,
                               joinText("IEditController::getParameterInfo(", i, ") failed with error code: ", result));
            continue;
        }
        const ParamID id = info.id;
        const bool seen = idToIndex.count(id) != 0;
        // The first index of a repeated id is kept for now. The set makes sure that an id defined
        // three times appears once in the closing message.
        if (seen) {
            if (duplicateSet.insert(id).second) {
                duplicates.push_back(id);
            }
        } else {
            idToIndex[id] = i;
            firstIndex[id] = i;
        }
        indexToId[static_cast<std::size_t>(i)] = id;
        // A program parameter needs a known program list, the root unit and the program change
        // flag. Regular ones must be automatable, visible and writable, and not a program
        // parameter.
        const bool program =
            programListId != -1 && info.unitId == kRootUnitId && (info.flags & kIsProgramChange) != 0;
        const bool regular = (info.flags & kCanAutomate) != 0 && (info.flags & (kIsReadOnly | kIsHidden)) == 0 && !program;
        const bool bypass = (info.flags & kIsBypass) != 0;
        if (midiAssigned.count(id) != 0) {
            // An automatable parameter with a MIDI assignment is normally treated as a real
            // parameter: it is reported and loses its MIDI entries. With pitchBendParameter set,
            // or if it is not regular, it stays a MIDI parameter and appears in neither the list
            // nor notAutomatable.
            if (regular && !pitchBendParameter) {
                reportMisbehaviour(midiParameterMark, joinText("Listed an automatable parameter as a MIDI parameter: "
                                                               "ParamID = ",
                                                               static_cast<std::uint64_t>(id), " index = ", i));
                midiAssigned.erase(id);
                removeMidiEntries(id);
            } else {
                continue;
            }
        }
        // These are polled by getNotAutomatableParameterValues(). A bypass parameter is entered
        // here even when it is regular, so it can be both listed and polled.
        if (bypass || (!regular && !program)) {
            notAutomatable.emplace_back(i, id);
        }
        if (!regular && !program) {
            continue;
        }
        SmartPtr<PluginParameterInfo> description(new PluginParameterInfo(this, i, id));
        updateParameterInfo(*description);
        if (program) {
            // The first program parameter wins. Later ones are still polled for value changes but
            // do not affect program selection.
            if (!programParameter) {
                programParameter = description;
            }
            notAutomatable.emplace_back(i, id);
            continue;
        }
        // An id that is already listed is not added again, so among several regular definitions
        // the first one counts.
        if (getParameterById(id) != nullptr) {
            continue;
        }
        addParameter(description.get());
        // A regular definition replaces an earlier one that was not listed. If id 42 is hidden at
        // index 3 and automatable at index 8, idToIndex[42] becomes 8, the MIDI entries for 42 go,
        // and the pair (3, 42) leaves notAutomatable.
        if (seen) {
            const std::int32_t earlier = firstIndex[id];
            idToIndex[id] = i;
            removeMidiEntries(id);
            for (auto it = notAutomatable.begin(); it != notAutomatable.end();) {
                it = it->first == earlier && it->second == id ? notAutomatable.erase(it) : std::next(it);
            }
        }
    }
    ensureParamUpdateQueue(editorUpdates, static_cast<std::uint32_t>(indexToId.size()));
    if (getHost().isTracing()) {
        System::out()->println(joinText("Parameter count: ", getParameterCount(), " Plugin parameter count: ", count));
    }
    if (!duplicates.empty()) {
        StringBuilder message(
            "Multiple definitions of parameters with the same parameter id were found for the following parameter ids: ");
        for (std::size_t d = 0; d < duplicates.size(); ++d) {
            if (d > 0) {
                message << ", ";
            }
            message << static_cast<std::uint64_t>(duplicates[d]);
        }
        reportMisbehaviour(duplicateIdMark, message.toString());
    }
}

// Reads the plug-in's current description into an existing entry, which keeps its index and id. On
// failure the misbehaviour is reported and the entry stays as it was. The controller must exist.
void Vst3PluginInstance::updateParameterInfo(PluginParameterInfo& description)
{
    ParameterInfo info;
    std::memset(&info, 0, sizeof info);
    const tresult result = controller->getParameterInfo(description.getIndex(), info);
    if (result != kResultOk) {
        reportMisbehaviour(parameterInfoMark, joinText("IEditController::getParameterInfo(", description.getIndex(),
                                                       ") failed with error code: ", result));
        return;
    }
    const bool readOnly = (info.flags & kIsReadOnly) != 0;
    // Read-only overrides the automatable flag. A step count of 1 sets the first of the two step
    // flags and 2 or more the second; 0, which means continuous in VST3, sets neither.
    setParameterInfo(description, fromUtf16(info.title), fromUtf16(info.shortTitle), String(), fromUtf16(info.units),
                     readOnly, (info.flags & kCanAutomate) != 0 && !readOnly, info.stepCount == 1, info.stepCount >= 2,
                     0, info.stepCount, info.defaultNormalizedValue);
}

void Vst3PluginInstance::getParameterText(String& out, PluginParameterInfo& info)
{
    computeParameterTextFromNormalizedValue(out, info, getParameterNormalizedValue(info.getIndex(), info.getId()));
}

// Lets the plug-in format the value itself. The buffer starts zeroed, and without a controller or
// after a refused call the text is empty.
void Vst3PluginInstance::computeParameterTextFromNormalizedValue(String& out, PluginParameterInfo& info, double value)
{
    String128 text = {};
    out = controller != nullptr && controller->getParamStringByValue(info.getId(), value, text) == kResultOk
              ? fromUtf16(text)
              : String();
}

double Vst3PluginInstance::getParameterNormalizedValue(std::int32_t, std::uint32_t id)
{
    if (controller == nullptr) {
        return 0.0;
    }
    const double value = controller->getParamNormalized(id);
    // The negated test also catches NaN, which fails every comparison. Callers can rely on a
    // result from 0 to 1; anything else is reported and replaced by 1.0.
    if (!(value >= 0.0 && value <= 1.0)) {
        reportMisbehaviour(normalizedMark, joinText("IEditController::getParamNormalized(", static_cast<std::uint64_t>(id),
                                                    ") returned ", vst3NumberText(value),
                                                    " which is not normalized (must be between 0 and 1)"));
        return 1.0;
    }
    return value;
}

// Lets the plug-in parse the text. Unlike the value getter it throws when the result is out of
// range, because text typed by the user should be refused and not silently changed.
double Vst3PluginInstance::computeParameterNormalizedValueFromText(PluginParameterInfo& info, const String& text)
{
    if (controller == nullptr) {
        throw PluginException(
            String("VST 3 plug-in does not have an edit controller so cannot determine parameter value from text"));
    }
    // A local copy is needed since getParamValueByString() takes a pointer to writable characters.
    std::u16string units = toUtf16(text);
    double value = 0;
    if (controller->getParamValueByString(info.getId(), units.data(), value) != kResultOk) {
        throw PluginException(String("Could not get parameter value from string"));
    }
    if (!(value >= 0.0 && value <= 1.0)) {
        throw PluginException(String("Plug-in normalized value from text is not in the range 0...1"));
    }
    return value;
}

// Parameters the engine knows go the normal way through the base class. The rest have no entry
// there, so their value is sent by index in a notification of its own.
void Vst3PluginInstance::onPluginChangedNormalizedValue(std::int32_t index, std::uint32_t id, double value)
{
    if (getParameterByIndex(index) != nullptr) {
        PluginInstance::onPluginChangedNormalizedValue(index, id, value);
    } else {
        sendNotification(new UpdateNotAutomatableParameterValueNotification(index, static_cast<float>(value)));
    }
}

bool Vst3PluginInstance::getNotAutomatableParameterValues(std::vector<NotAutomatableParameterValue>& out)
{
    bool changed = false;
    for (const auto& [index, id] : notAutomatable) {
        const double value = getParameterNormalizedValue(index, id);
        if (static_cast<std::size_t>(index) < lastValues.size() && value != lastValues[static_cast<std::size_t>(index)]) {
            out.push_back({index, static_cast<float>(value)});
            lastValues[static_cast<std::size_t>(index)] = value;
            changed = true;
        }
    }
    return changed;
}

// ---- programs ----

std::int32_t Vst3PluginInstance::getProgramCount()
{
    return programParameter && programListId != -1 ? programParameter->getMaximum() : 0;
}

void Vst3PluginInstance::getProgramName(String& out, std::int32_t index)
{
    if (programListId == -1 || unitInfo == nullptr) {
        out = String();
        return;
    }
    String128 name = {};
    String converted;
    if (unitInfo->getProgramName(programListId, index, name) == kResultOk) {
        converted = fromUtf16(name);
    }
    // A refused call or an empty name falls back to a number counted from 1, so index 4 reads
    // "Program 5".
    out = converted.isEmpty() ? joinText("Program ", index + 1) : converted;
}

// Leaves the change for process(), which runs it at the start of its next block. The number must
// be written before the flag, since the flag announces it. Out-of-range numbers are ignored, and
// of several requests before that block the last one wins.
void Vst3PluginInstance::setCurrentProgram(std::int32_t program)
{
    if (program >= 0 && program < getProgramCount()) {
        pendingProgram = program;
        programChangePending.store(true);
    }
}

void Vst3PluginInstance::setProgramAtOffset(std::int32_t program, std::int32_t sampleOffset)
{
    const std::int32_t steps = programParameter ? programParameter->getMaximum() : 0;
    if (!programParameter || program < 0 || program >= getProgramCount() || steps <= 0) {
        return;
    }
    // The program number is scaled to the normalized range: with a maximum of 4, program 1 becomes
    // 0.25. steps has been tested above, so there is no division by zero.
    const double value = std::fmin(std::fmax(static_cast<double>(program) / steps, 0.0), 1.0);
    addPoint(programParameter->getId(), sampleOffset, value);
    // The processor got its point above; the controller learns of the new program through the
    // update queue.
    if (editorUpdates) {
        editorUpdates->set(static_cast<std::uint32_t>(programParameter->getIndex()), value);
    }
    if (!areNotificationsSuppressed()) {
        markParameterValuesChanged();
    }
}

// ---- presets ----

namespace {

// The whole file, or errno.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, int& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = errno;
        return false;
    }
    std::uint8_t buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        out.insert(out.end(), buffer, buffer + n);
        // A short read means the end of the file or an error, and ferror() tells them apart below.
        // A file of exactly 65536 bytes takes a second read that returns 0.
        if (n < sizeof buffer) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    // Read errors are reported as EIO, in place of an errno that later calls could have changed.
    // Bytes read before the error remain in out, so callers must test the result first.
    error = failed ? EIO : 0;
    std::fclose(file);
    return !failed;
}

} // namespace

// Tries four forms in turn: a .vstpreset file, a preset inside a container, a file the plug-in
// opens itself, and plain bytes given to the controller as state. The form is chosen by the path
// and the interfaces present; a form that fails throws and does not go on to the next.
void Vst3PluginInstance::loadPreset(const String& path)
{
    const std::string native = path.toStdString();
    if (path.endsWith(String(".vstpreset"))) {
        std::vector<std::uint8_t> bytes;
        int error = 0;
        if (!readWholeFile(native, bytes, error)) {
            throw IOException(joinText("Could not open ", path, " for reading: errno = ", error));
        }
        const bool loaded = loadVst3Preset(bytes.data(), bytes.size(), classId, component, controller);
        // Marked before the result is looked at, because a load that fails halfway may already
        // have changed some values.
        if (!areNotificationsSuppressed()) {
            markParameterValuesChanged();
        }
        if (!loaded) {
            // For this vendor a reported failure is logged and treated as success, so the caller
            // sees no exception.
            if (factoryVendor().compareTo("Waves") == 0) {
                System::err()->println(
                    joinText("Could not load preset for Waves plug-in - ignoring as they incorrectly report this: ", path));
                return;
            }
            throw IOException(joinText("Error loading VST3 preset: ", path));
        }
        return;
    }
    // Zeroed so that the text is terminated even when the plug-in reports failure without writing
    // a message.
    TChar errorText[128] = {};
    int newline = -1;
    for (int i = 0; i < path.length() && newline < 0; ++i) {
        newline = path[i] == U'\n' ? i : -1;
    }
    // A line break separates the container path from the preset name, and both parts must be
    // non-empty. "a.bin\nLead" breaks at index 5 and gives "a.bin" and "Lead"; a break at either
    // end leaves the path to be treated as an ordinary file.
    if (newline > 0 && newline < path.length() - 1) {
        if (presetContainerLoading == nullptr) {
            throw IOException(String("Cannot load a preset from within a container file as the "
                                     "IPresetContainerFileLoading interface is not supported"));
        }
        const std::u16string container = toUtf16(path.substring(0, newline));
        const std::u16string name = toUtf16(path.substring(newline + 1));
        if (!presetContainerLoading->loadPresetFromContainer(container.c_str(), name.c_str(), errorText)) {
            throw IOException(fromUtf16(errorText));
        }
        return;
    }
    if (presetFileLoading != nullptr) {
        const std::u16string units = toUtf16(path);
        if (!presetFileLoading->loadPresetFile(units.c_str(), errorText)) {
            throw IOException(fromUtf16(errorText));
        }
        return;
    }
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!readWholeFile(native, bytes, error)) {
        throw IOException(joinText("Could not open ", path, " for reading: errno = ", error));
    }
    // The stream is released right after the call, before the result is tested, so the throw below
    // does not leak it.
    auto* stream = new MemoryStream(bytes.data(), bytes.size());
    const tresult result = controller->setState(stream);
    stream->release();
    if (result != kResultOk) {
        throw IOException(String("Error setting state from contents of preset file"));
    }
    if (!areNotificationsSuppressed()) {
        markParameterValuesChanged();
    }
}

void Vst3PluginInstance::savePreset(const String& path)
{
    // Written beside the target and renamed over it, so that a failed save
    // leaves the earlier preset as it was.
    const std::string target = path.toStdString();
    // The partial file lies in the target's directory so that the rename stays on one file system.
    // The process id in the name keeps two processes from writing to the same partial file.
    const std::string partial = target + ".saving-" + std::to_string(::getpid());
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        throw IOException(joinText("Could not open ", path, " for writing: errno = ", errno));
    }
    auto* stream = new FileStreamWithCloseMethod(file, path);
    std::vector<std::uint8_t> bytes;
    bool saved = saveVst3Preset(bytes, classId, component, controller);
    if (saved) {
        saved = stream->write(bytes.data(), static_cast<int32>(bytes.size()), nullptr) == kResultOk;
    }
    try {
        // Closing comes before the rename, because buffered data may be written out only now and
        // an error at this point has to stop the old preset from being replaced. On an exception
        // the partial file is removed and the error passed on.
        stream->close();
    } catch (...) {
        stream->release();
        std::remove(partial.c_str());
        throw;
    }
    stream->release();
    // A failed save and a failed rename end the same way: the partial file is deleted and the
    // target is untouched. The short-circuit keeps an incomplete file from being renamed.
    if (!saved || std::rename(partial.c_str(), target.c_str()) != 0) {
        std::remove(partial.c_str());
        throw IOException(joinText("Error saving VST3 preset: ", path));
    }
}

// ---- context menus ----

IContextMenu* Vst3PluginInstance::createParameterContextMenu(ParamID id)
{
    PluginHost& pluginHost = getHost();
    if (!pluginHost.isMainThread()) {
        struct Result {
            IContextMenu* menu = nullptr;
            Semaphore done{0};
        };
        // Shared by the waiting thread and the posted function, so the semaphore lives until both
        // are finished with it. self keeps the instance alive in the same way. If the instance was
        // destroyed in the meantime, the menu stays null.
        auto result = std::make_shared<Result>();
        SmartPtr<PluginInstance> self(this);
        pluginHost.asyncExecFunction([self, this, id, result] {
            if (!isDestroyed()) {
                result->menu = createParameterContextMenu(id);
            }
            result->done.release();
        });
        result->done.acquire();
        return result->menu;
    }
    auto* menu = new Vst3ParameterContextMenu(this, id);
    PluginParameterInfo* info = getParameterById(id);
    if (info == nullptr) {
        return menu;
    }
    // A late answer to an earlier request must not fill this menu.
    pluginHost.takeCreatedContextMenu();
    // Uses up signals left by answers that came after their deadline. With one left over, the wait
    // below would end at once and find no menu.
    while (pluginHost.getContextMenuSemaphore().tryAcquire()) {
    }
    sendNotification(new CreateParameterContextMenuNotification(info->getPosition()));
    // Sends the request out now, since this thread is about to block and would not get to a later
    // flush.
    flushNotifications();
    // The time limit is converted from milliseconds to nanoseconds: 500 ms adds 500000000. If no
    // answer comes in time, the take below yields nothing and the menu is returned without engine
    // items.
    const std::int64_t deadline = static_cast<std::int64_t>(System::currentTimeNanos(true)) +
                                  contextMenuTimeoutMillis * 1000000;
    pluginHost.getContextMenuSemaphore().acquireUntil(deadline);
    if (SmartPtr<ContextMenuInfo> items = pluginHost.takeCreatedContextMenu()) {
        Vst3ParameterContextMenuBuilder builder(*menu);
        for (const auto& item : items->getItems()) {
            item->accept(builder);
        }
    }
    return menu;
}

// Unlike creating a menu, showing one needs no result, so a call from another thread is posted
// without waiting. self holds a reference until the posted function has run, and isDestroyed()
// covers an instance that was closed in the meantime.
void Vst3PluginInstance::showParameterContextMenu(ParamID id, std::int32_t x, std::int32_t y)
{
    if (!getHost().isMainThread()) {
        SmartPtr<PluginInstance> self(this);
        getHost().asyncExecFunction([self, this, id, x, y] {
            if (!isDestroyed()) {
                showParameterContextMenu(id, x, y);
            }
        });
        return;
    }
    PluginParameterInfo* info = getParameterById(id);
    if (info == nullptr) {
        return;
    }
    // The plug-in gives the point in its editor window; the engine shows the
    // menu at a screen position.
    if (PluginWindow* window = getEditorWindow()) {
        std::int32_t windowX = 0;
        std::int32_t windowY = 0;
        window->getPosition(windowX, windowY);
        x += windowX;
        y += windowY;
    }
    // Applied after the window position has been added, so the whole screen point is converted. It
    // is needed only if the plug-in is DPI aware and the host is not.
    if (supportsDpiAware() && !getHost().isDpiAware()) {
        int px = x;
        int py = y;
        logicalToPhysical(nullptr, px, py);
        x = px;
        y = py;
    }
    sendNotification(new ShowParameterContextMenuNotification(info->getPosition(), x, y));
}

// Tells the engine which item was chosen. The parameter is looked up on the main thread and sent
// by its position, so an id without a listed parameter is dropped.
void Vst3PluginInstance::invokeClientParameterAction(ParamID id, std::int32_t tag)
{
    if (!getHost().isMainThread()) {
        SmartPtr<PluginInstance> self(this);
        getHost().asyncExecFunction([self, this, id, tag] {
            if (!isDestroyed()) {
                invokeClientParameterAction(id, tag);
            }
        });
        return;
    }
    if (PluginParameterInfo* info = getParameterById(id)) {
        sendNotification(new InvokeParameterMenuItemActionNotification(info->getPosition(), tag));
    }
}

// Handles two action names for the first listed parameter and leaves other names to the base
// class. Both build the real menu, so they take the same path as a request from the plug-in,
// including the wait for the engine's answer.
void Vst3PluginInstance::invokeDebugAction(const String& name)
{
    const bool show = name.compareTo("show-first-param-context-menu") == 0;
    const bool invoke = name.compareTo("invoke-first-item-in-first-param-context-menu") == 0;
    if (!show && !invoke) {
        PluginInstance::invokeDebugAction(name);
        return;
    }
    if (getParameters().empty()) {
        return;
    }
    IContextMenu* menu = createParameterContextMenu(getParameters().front()->getId());
    if (show) {
        menu->popup(0, 0);
    } else if (menu->getItemCount() > 0) {
        ContextMenuItem item;
        IContextMenuTarget* target = nullptr;
        if (menu->getItem(0, item, &target) == kResultOk && target != nullptr) {
            target->executeMenuItem(item.tag);
        }
    }
    menu->release();
}

// ---- editor view ----

void Vst3PluginInstance::createView()
{
    if (controller == nullptr) {
        return;
    }
    view = controller->createView("editor");
    if (view == nullptr) {
        view = controller->createView(nullptr);
    }
    if (view == nullptr) {
        view = query<IPlugView>(controller);
    }
    if (view == nullptr) {
        view = query<IPlugView>(component);
    }
    if (view != nullptr) {
        view->setFrame(hostContext->asPlugFrame());
        // Both scale pointers hold references of their own, and closeGUI() must release them
        // together with the view they came from.
        contentScale = query<IPlugViewContentScaleSupport>(view);
        contentScaleAgain = query<IPlugViewContentScaleSupport>(view);
    }
}

// Creates the view if there is none, so the question has a side effect. After closeGUI() has
// dropped the view, this is how it comes back.
bool Vst3PluginInstance::hasEditor()
{
    if (controller == nullptr) {
        return false;
    }
    if (view == nullptr) {
        createView();
    }
    return view != nullptr;
}

bool Vst3PluginInstance::prepareEditor()
{
    return hasEditor();
}

bool Vst3PluginInstance::supportsDpiScaling()
{
    if (view == nullptr) {
        createView();
    }
    return contentScale != nullptr || contentScaleAgain != nullptr;
}

bool Vst3PluginInstance::canResize()
{
    return view != nullptr && view->canResize() == kResultOk;
}

// Lets the plug-in correct a proposed size. The rectangle starts at 0, 0, so right and bottom can
// be read as width and height. On false the arguments are unchanged.
bool Vst3PluginInstance::checkSizeConstraint(std::int32_t& width, std::int32_t& height)
{
    if (view == nullptr) {
        return false;
    }
    ViewRect rect{0, 0, width, height};
    if (view->checkSizeConstraint(&rect) != kResultOk) {
        return false;
    }
    width = rect.right;
    height = rect.bottom;
    return true;
}

void Vst3PluginInstance::adjustEditorSize(std::int32_t& width, std::int32_t& height)
{
    if (view == nullptr) {
        return;
    }
    ViewRect rect{0, 0, width, height};
    const bool checked = view->checkSizeConstraint(&rect) == kResultOk;
    // A view of fixed size, or one that rejects the proposal, is asked for its present size
    // instead, and that overwrites the proposed rectangle.
    if (view->canResize() == kResultFalse || !checked) {
        view->getSize(&rect);
    }
    // Computed as differences because getSize() may return a rectangle that does not start at 0:
    // 10, 10, 410, 310 gives 400 by 300.
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
}

void Vst3PluginInstance::setContentScaleFactor(double factor)
{
    if (IPlugViewContentScaleSupport* scale = contentScale != nullptr ? contentScale : contentScaleAgain) {
        scale->setContentScaleFactor(static_cast<float>(factor));
    }
}

bool Vst3PluginInstance::getPluginSize(std::int32_t& width, std::int32_t& height)
{
    width = 0;
    height = 0;
    if (view == nullptr) {
        return false;
    }
    ViewRect rect{0, 0, 0, 0};
    if (!checkViewResult("Vst3PluginInstance::getPluginSize", view->getSize(&rect))) {
        return false;
    }
    // Subtracted in 64 bits, since extreme 32-bit edges would overflow. The test below accepts 10
    // to 16000 in each direction, so the cast back to 32 bits loses nothing; after a rejection
    // both outputs remain 0.
    const std::int64_t w = static_cast<std::int64_t>(rect.right) - rect.left;
    const std::int64_t h = static_cast<std::int64_t>(rect.bottom) - rect.top;
    if (w < 10 || w > 16000 || h < 10 || h > 16000) {
        System::err()->println(joinText("IPlugView::getSize returned invalid size: ", std::to_string(w), ", ", std::to_string(h)));
        return false;
    }
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);
    return true;
}

bool Vst3PluginInstance::attachEditor()
{
    PluginWindow* window = getEditorWindow();
    if (view == nullptr || window == nullptr) {
        return false;
    }
    // On X11 the window handle is a number, and the VST3 interface expects it in the form of a
    // pointer. The window must exist before this call and outlive the attachment, which closeGUI()
    // ensures by calling removed() first.
    return view->attached(reinterpret_cast<void*>(window->getNativeHandle()), "X11EmbedWindowID") == kResultOk;
}

bool Vst3PluginInstance::resizePlugin(std::int32_t width, std::int32_t height)
{
    if (view == nullptr) {
        return false;
    }
    ViewRect rect{0, 0, width, height};
    return checkViewResult("Vst3PluginInstance::resizePlugin", view->onSize(&rect));
}

// Informs the view of a size the window already has. Unlike resizePlugin() it neither logs nor
// returns the plug-in's answer.
void Vst3PluginInstance::windowResized(std::int32_t width, std::int32_t height)
{
    if (view != nullptr) {
        ViewRect rect{0, 0, width, height};
        view->onSize(&rect);
    }
}

void Vst3PluginInstance::onMouseWheel(float distance)
{
    if (view != nullptr) {
        view->onWheel(distance);
    }
}

namespace {

// Maps the window's modifier bits to those of VST3: 1 is shift, 2 is command and 8 is alternate. A
// value of 9 gives shift with alternate, and other bits are dropped.
int16 keyModifiers(std::int32_t window)
{
    int16 modifiers = 0;
    modifiers |= (window & 1) != 0 ? kShiftKey : 0;
    modifiers |= (window & 2) != 0 ? kCommandKey : 0;
    modifiers |= (window & 8) != 0 ? kAlternateKey : 0;
    return modifiers;
}

} // namespace

// True only if the plug-in says it has used the key, so a caller can treat a false result as a key
// still free for others.
bool Vst3PluginInstance::onKeyDown(char16_t character, std::int16_t keyCode, std::int32_t modifiers)
{
    return view != nullptr && view->onKeyDown(character, keyCode, keyModifiers(modifiers)) == kResultOk;
}

bool Vst3PluginInstance::onKeyUp(char16_t character, std::int16_t keyCode, std::int32_t modifiers)
{
    return view != nullptr && view->onKeyUp(character, keyCode, keyModifiers(modifiers)) == kResultOk;
}

void Vst3PluginInstance::onFocus(bool focus)
{
    if (view != nullptr) {
        view->onFocus(focus ? 1 : 0);
    }
}

// The order matters: the view leaves the window first, its references are released next, and the
// window is deleted last, so the plug-in does not draw into a window that is gone. removed() is
// skipped without a window, since attachEditor() needs one. A new view is made on the next
// hasEditor().
void Vst3PluginInstance::closeGUI()
{
    if (view != nullptr && getEditorWindow() != nullptr) {
        view->removed();
    }
    releaseInto(view);
    releaseInto(contentScale);
    releaseInto(contentScaleAgain);
    deleteEditorWindow();
    setEditorHidden(false);
}

// Carries out a resize the plug-in asked for. Window calls belong on the main thread, so a request
// from elsewhere is posted and returns at once, before the window has its new size.
void Vst3PluginInstance::requestWindowResize(std::int32_t width, std::int32_t height)
{
    if (!getHost().isMainThread()) {
        SmartPtr<PluginInstance> self(this);
        getHost().asyncExecFunction([self, this, width, height] {
            if (!isDestroyed()) {
                requestWindowResize(width, height);
            }
        });
        return;
    }
    if (PluginWindow* window = getEditorWindow()) {
        // The flag surrounds the size change, so code running during it can tell a resize
        // requested by the plug-in from one made by the user.
        setPluginResizing(true);
        window->storeSize(width, height);
        window->setContentSize(width, height);
        setPluginResizing(false);
    }
}

} // namespace plugin::vst3
