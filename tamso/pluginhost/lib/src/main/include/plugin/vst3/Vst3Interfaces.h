/*
 * Fixes the binary contract between the host and separately built plug-ins: virtual slots and
 * record offsets must match on both sides. A component and its audio processor make the sound, an
 * edit controller describes the parameters and creates the view, and the host answers through
 * handler, frame, stream and message interfaces. Each block travels as one ProcessData, which
 * gathers buffers, parameter changes, events and transport. An interface is obtained by passing
 * its iid to queryInterface, and lifetimes run on addRef and release. Moving a slot compiles
 * without complaint yet sends calls to the wrong method; only some records have a size check.
 */
#pragma once

// The VST 3 interfaces a hosted plug-in and the host call each other
// through, declared from the format's public description on the base
// declarations of Vst3Events.h: every slot in published order, the records
// with their published layouts, the non-COM ABI used outside Windows
// (plain calling convention, char16_t texts). Also the interfaces of our
// own that a plug-in may implement, under their fixed ids.

#include <cstddef>
#include <cstdint>

#include "plugin/vst3/Vst3Events.h"

namespace plugin::vst3 {

using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using CString = const char*;
using UnitID = int32;
using ProgramListID = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using SpeakerArrangement = uint64;
using KnobMode = int32;
using CtrlNumber = int16;
using NoteExpressionTypeID = uint32;
using AttrID = const char*;
using UCoord = int32;

// These enums only name values. Slots and records use the int32 aliases, to which unscoped
// enumerators convert without a cast. The enumerators land in the namespace itself, so a new name
// must not clash with an existing one.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum KnobModes : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };
enum IBStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// restartComponent receives these combined, so test single bits instead of comparing the whole
// value: 12 means kParamValuesChanged (4) and kLatencyChanged (8) together.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
};

// Alt is bit 1 and control bit 3 here, while the engine's set, as described in
// Vst2PluginInstance.h, has control at bit 1 and alt at bit 3. Passed on untranslated, the
// engine's alt (8) would arrive as control.
enum KeyModifier : int16 { kShiftKey = 1 << 0, kAlternateKey = 1 << 1, kCommandKey = 1 << 2, kControlKey = 1 << 3 };

// A Valid bit vouches for the matching ProcessContext fields; without it their contents mean
// nothing. Playing at a known tempo is 2 + 1024 = 1026.
enum ProcessContextStates : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
};

// An automatable bypass parameter carries 1 + 65536 = 65537. Mask for the wanted flag, since a
// plug-in may also set bits that have no name here.
enum ParameterFlags : int32 {
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
};

// Flags combine: a disabled, ticked entry is 2 + 4 = 6.
enum ContextMenuItemFlags : int32 { kIsSeparator = 1 << 0, kIsDisabled = 1 << 1, kIsChecked = 1 << 2 };

inline constexpr UnitID kRootUnitId = 0;
// Marks a unit without programs. It is negative because 0 can be a real list id.
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr uint32 kNoTail = 0;
// Check for this value before doing arithmetic with a tail: adding a block of 512 wraps to 511,
// and as a signed 32-bit number it reads as -1.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Declared ahead because records and slots point to interfaces defined further down, such as the
// IParameterChanges in ProcessData.
class IBStream;
class IPlugView;
class IPlugFrame;
class IComponentHandler;
class IMessage;
class IAttributeList;
class IParameterChanges;
class IContextMenu;
class IContextMenuTarget;

// Keeps the destructor protected and non-virtual. A virtual one would take up table entries and
// shift the slots after it, and an object made by a plug-in has to end through release, not
// delete. The expansion closes with public, so the slots written after it are callable.
#define QUONTA_VST3_INTERFACE(name)                                                                                     \
protected:                                                                                                           \
    ~name() = default;                                                                                               \
                                                                                                                     \
public:

// ---- records ----

// The output event that carries a MIDI controller, channel pressure or
// pitch bend, in an Event's union.
inline constexpr uint16 kLegacyMIDICCOutEvent = 65535;
// Event's union has no member for this record, so it has to be laid over the union's bytes; its 4
// bytes fit well within the 24 of space. The channel is one byte here, not the int16 of the note
// events.
struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    std::int8_t channel;
    std::int8_t value;
    std::int8_t value2;
};

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
// Three int32 (12 bytes), the name (128 units of 2 bytes, 256) and two more 4-byte fields add up
// without padding.
static_assert(sizeof(BusInfo) == 276);

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // Lies at offset 16: the three int32 end at 12 and alignment adds 4 bytes.
    double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24);

struct AudioBusBuffers {
    int32 numChannels;
    // Bit n stands for channel n, so a fully silent stereo bus has the value 3.
    uint64 silenceFlags;
    // Nothing in this record tells which member is live; symbolicSampleSize of the surrounding
    // ProcessData decides, kSample32 for the float pointers and kSample64 for the double ones.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24);

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

// Some fields, such as chord, frameRate and samplesToNextClock, have no Valid bit named in
// ProcessContextStates. They must stay declared all the same, because the offsets and the total
// size depend on them.
struct ProcessContext {
    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;
    int64 continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};
// The last member ends at byte 108; the 8-byte alignment of the doubles rounds that up to 112.
static_assert(sizeof(ProcessContext) == 112);

// Describes a single process call, and the pointers are not to be kept after it. inputs and
// outputs hold numInputs and numOutputs entries. The event lists, the output changes and the
// context are optional in the format, so check them for null.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// The position used to fetch this record and the id inside it are separate numbers:
// getParameterInfo takes the position, the value and text slots take the id.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts steps, not states: 0 is continuous, 1 a switch, and 3 gives the four normalized
    // values 0, 1/3, 2/3 and 1.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};
static_assert(sizeof(ParameterInfo) == 792);

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    // Matches the id of a ProgramListInfo, or is kNoProgramListId. Several units may name the same
    // list.
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    // A program-change parameter over 128 programs has a stepCount of 127, so program 64 is the
    // normalized value 64/127.
    int32 programCount;
};

struct NoteExpressionValueDescription {
    double defaultValue;
    double minimum;
    double maximum;
    int32 stepCount;
};

struct NoteExpressionTypeInfo {
    NoteExpressionTypeID typeId;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 unitId;
    // Gives the range that normalized values map to; its minimum and maximum need not be 0 and 1.
    NoteExpressionValueDescription valueDesc;
    ParamID associatedParameterId;
    int32 flags;
};

// Holds edges, not a size: left 100, top 50, right 500, bottom 350 is 400 wide and 300 high.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

struct ContextMenuItem {
    String128 name;
    // Identifies the entry to its IContextMenuTarget, whose executeMenuItem takes a tag; it is not
    // the entry's position in the menu.
    int32 tag;
    int32 flags;
};
static_assert(sizeof(ContextMenuItem) == 264);

// ---- interfaces ----

class IPluginBase : public FUnknown {
    QUONTA_VST3_INTERFACE(IPluginBase)
    virtual tresult initialize(FUnknown* context) = 0;
    // Counterpart of initialize. Connections and views have to be gone before this call, while the
    // object can still answer them.
    virtual tresult terminate() = 0;
    // Every interface declares its own iid, which hides the inherited one. If a derived interface
    // lacked it, its name would still compile but yield the base's id, and queryInterface would be
    // asked for the wrong thing.
    static constexpr InterfaceId iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
};

// Five inherited entries come before getControllerClassId in the table: three from FUnknown and
// two from IPluginBase.
class IComponent : public IPluginBase {
    QUONTA_VST3_INTERFACE(IComponent)
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    // Buses are numbered from 0 separately for each media type and direction, so index 0 can mean
    // four different buses.
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    // setupProcessing has to come before activation, while the component is inactive, and
    // setProcessing(true) after it. Stopping runs the other way round: setProcessing(false), then
    // setActive(false).
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    // What this writes serves two readers: the component's own setState and the controller's
    // setComponentState, which brings the controller in line with the component. Rewind the stream
    // between uses.
    virtual tresult getState(IBStream* state) = 0;
    static constexpr InterfaceId iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
};

class IAudioProcessor : public FUnknown {
    QUONTA_VST3_INTERFACE(IAudioProcessor)
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    // An arrangement is a bit set with one bit per speaker: left 1 plus right 2 makes stereo 3,
    // and the number of set bits is the channel count.
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // The answer is a result code in which kResultTrue is 0. Used directly as a C++ condition it
    // would turn yes into no; compare with the constant.
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    // A block with numSamples 0 is allowed and serves to deliver parameter changes without
    // rendering audio.
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
    static constexpr InterfaceId iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
};

class IAudioPresentationLatency : public FUnknown {
    QUONTA_VST3_INTERFACE(IAudioPresentationLatency)
    virtual tresult setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex, uint32 latencyInSamples) = 0;
    static constexpr InterfaceId iid{0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6};
};

// Values cross this interface normalized from 0 to 1; plain units appear only in the two
// conversion slots. The state here is the controller's own, apart from the component's state that
// arrives through setComponentState.
class IEditController : public IPluginBase {
    QUONTA_VST3_INTERFACE(IEditController)
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    // The text is input although the pointer is not const. No length goes with it, so it must be
    // terminated.
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The returned view carries a reference that the caller has to release; null means there is no
    // view of that name.
    virtual IPlugView* createView(FIDString name) = 0;
    static constexpr InterfaceId iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
};

class IEditController2 : public FUnknown {
    QUONTA_VST3_INTERFACE(IEditController2)
    virtual tresult setKnobMode(KnobMode mode) = 0;
    // With onlyCheck set, the call just asks whether help exists and must open nothing.
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;
    static constexpr InterfaceId iid{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038};
};

// For edits that start in the host, the reverse direction of IComponentHandler's beginEdit and
// endEdit. Each begin needs its end with the same id.
class IEditControllerHostEditing : public FUnknown {
    QUONTA_VST3_INTERFACE(IEditControllerHostEditing)
    virtual tresult beginEditFromHost(ParamID paramID) = 0;
    virtual tresult endEditFromHost(ParamID paramID) = 0;
    static constexpr InterfaceId iid{0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E};
};

// Joins a component and a controller that are separate objects. Each side gets its own connect
// call with the other as argument, and each connection has to be undone with disconnect before
// either object is terminated.
class IConnectionPoint : public FUnknown {
    QUONTA_VST3_INTERFACE(IConnectionPoint)
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
    static constexpr InterfaceId iid{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1};
};

class IAttributeList : public FUnknown {
    QUONTA_VST3_INTERFACE(IAttributeList)
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not in UTF-16 units: a String128 target is 256, and passing 128 would
    // allow only half the text.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Hands out a pointer into the list's own storage instead of filling a buffer. Copy the data
    // if it must outlive the list or a later change of that entry.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
    static constexpr InterfaceId iid{0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4};
};

class IMessage : public FUnknown {
    QUONTA_VST3_INTERFACE(IMessage)
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    // The list belongs to the message and comes without a new reference, so it must not be
    // released or used after the message is gone.
    virtual IAttributeList* getAttributes() = 0;
    static constexpr InterfaceId iid{0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613};
};

class IBStream : public FUnknown {
    QUONTA_VST3_INTERFACE(IBStream)
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    // mode takes an IBStreamSeekMode value. The resulting position goes to result, which may be
    // null when the caller does not need it.
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
    static constexpr InterfaceId iid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
};

// The plug-in receives this as the plain FUnknown context of initialize and queries for it.
// createInstance then lets it obtain host-made objects such as an IMessage.
class IHostApplication : public FUnknown {
    QUONTA_VST3_INTERFACE(IHostApplication)
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
    static constexpr InterfaceId iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
};

// One gesture is beginEdit, then any number of performEdit calls, then endEdit, all with the same
// id. The host needs the brackets to know where a gesture starts and stops.
class IComponentHandler : public FUnknown {
    QUONTA_VST3_INTERFACE(IComponentHandler)
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
    static constexpr InterfaceId iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
};

class IComponentHandler2 : public FUnknown {
    QUONTA_VST3_INTERFACE(IComponentHandler2)
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    // Edits between this and finishGroupEdit belong together as one gesture over several
    // parameters.
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
    static constexpr InterfaceId iid{0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC};
};

// paramID is a pointer so that null can ask for a menu tied to no parameter; an id of 0 could not
// say that, being a valid ParamID.
class IComponentHandler3 : public FUnknown {
    QUONTA_VST3_INTERFACE(IComponentHandler3)
    virtual IContextMenu* createContextMenu(IPlugView* plugView, const ParamID* paramID) = 0;
    static constexpr InterfaceId iid{0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB};
};

// Used when the plug-in itself wants a new size: it passes its view and the wanted rectangle, and
// the host adapts the window and confirms through the view's onSize.
class IPlugFrame : public FUnknown {
    QUONTA_VST3_INTERFACE(IPlugFrame)
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
    static constexpr InterfaceId iid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
};

// setFrame comes before attached so that the view can already ask for a resize while it opens.
// removed has to precede the final release and the destruction of the parent window.
class IPlugView : public FUnknown {
    QUONTA_VST3_INTERFACE(IPlugView)
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16_t key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16_t key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    // Another yes or no given as a result code: kResultTrue, which is 0, means resizable.
    virtual tresult canResize() = 0;
    // The rectangle is both question and answer: the view may change it in place to the nearest
    // size it accepts, so read it back after the call.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
    static constexpr InterfaceId iid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
};

class IPlugViewContentScaleSupport : public FUnknown {
    QUONTA_VST3_INTERFACE(IPlugViewContentScaleSupport)
    virtual tresult setContentScaleFactor(float factor) = 0;
    static constexpr InterfaceId iid{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};
};

// Holds one parameter's changes within a block, in ascending sample offsets. Values between points
// are meant to run linearly: 0.2 at sample 0 and 0.4 at sample 100 give 0.3 at sample 50.
class IParamValueQueue : public FUnknown {
    QUONTA_VST3_INTERFACE(IParamValueQueue)
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
    static constexpr InterfaceId iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
};

class IParameterChanges : public FUnknown {
    QUONTA_VST3_INTERFACE(IParameterChanges)
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // index is an output, the position of the queue in this list and not the parameter's id. The
    // queue stays the property of the list, so the caller does not release it.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
    static constexpr InterfaceId iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
};

class IUnitInfo : public FUnknown {
    QUONTA_VST3_INTERFACE(IUnitInfo)
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) = 0;
    // What the first argument means depends on the component: a program list id, used with
    // programIndex, if it supports IProgramListData, or a unit id if it supports IUnitData.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
    static constexpr InterfaceId iid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};
};

class IUnitData : public FUnknown {
    QUONTA_VST3_INTERFACE(IUnitData)
    virtual tresult unitDataSupported(UnitID unitID) = 0;
    virtual tresult getUnitData(UnitID unitId, IBStream* data) = 0;
    virtual tresult setUnitData(UnitID unitId, IBStream* data) = 0;
    static constexpr InterfaceId iid{0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD};
};

class IProgramListData : public FUnknown {
    QUONTA_VST3_INTERFACE(IProgramListData)
    virtual tresult programDataSupported(ProgramListID listId) = 0;
    virtual tresult getProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
    virtual tresult setProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
    static constexpr InterfaceId iid{0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF};
};

// The controller number is 16 bits wide because it reaches past the 128 control changes:
// kAfterTouch is 128 and kPitchBend 129. Use id only when the call reports success, as a
// controller may have no parameter assigned.
class IMidiMapping : public FUnknown {
    QUONTA_VST3_INTERFACE(IMidiMapping)
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;
    static constexpr InterfaceId iid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
};

class IMidiLearn : public FUnknown {
    QUONTA_VST3_INTERFACE(IMidiLearn)
    virtual tresult onLiveMIDIControllerInput(int32 busIndex, int16 channel, CtrlNumber midiCC) = 0;
    static constexpr InterfaceId iid{0x6B2449CC, 0x419740B5, 0xAB3C79DA, 0xC5FE5C86};
};

// Expressions are looked up per event bus and channel, so the same index may name a different type
// on another channel.
class INoteExpressionController : public FUnknown {
    QUONTA_VST3_INTERFACE(INoteExpressionController)
    virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                          NoteExpressionTypeInfo& info) = 0;
    virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   double valueNormalized, String128 string) = 0;
    virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   const TChar* string, double& valueNormalized) = 0;
    static constexpr InterfaceId iid{0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3};
};

// The channel-context listener.
class IInfoListener : public FUnknown {
    QUONTA_VST3_INTERFACE(IInfoListener)
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
    static constexpr InterfaceId iid{0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0};
};

class IContextMenuTarget : public FUnknown {
    QUONTA_VST3_INTERFACE(IContextMenuTarget)
    virtual tresult executeMenuItem(int32 tag) = 0;
    static constexpr InterfaceId iid{0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D};
};

class IContextMenu : public FUnknown {
    QUONTA_VST3_INTERFACE(IContextMenu)
    using Item = ContextMenuItem;
    virtual int32 getItemCount() = 0;
    virtual tresult getItem(int32 index, Item& item, IContextMenuTarget** target) = 0;
    virtual tresult addItem(const Item& item, IContextMenuTarget* target) = 0;
    virtual tresult removeItem(const Item& item, IContextMenuTarget* target) = 0;
    // The position is relative to the top left corner of the plug-in's view, not to the screen.
    virtual tresult popup(UCoord x, UCoord y) = 0;
    static constexpr InterfaceId iid{0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D};
};

// ---- our own interfaces (ids from their text form, word by word) ----

// A component that loads preset files of its own kind itself.
class IPresetFileLoading : public FUnknown {
    // The result is a plain bool, so true is success, the opposite of testing a tresult, whose
    // success is 0. The caller supplies the errorText buffer.
    QUONTA_VST3_INTERFACE(IPresetFileLoading)
    // True when loaded; else the reason in the 128-unit buffer.
    virtual bool loadPresetFile(const TChar* path, TChar* errorText) = 0;
    static constexpr InterfaceId iid{0x4CC80877, 0x47B04A83, 0x85A71AD4, 0x9DDE6F72};
};

// A component that loads a named preset out of a container file.
class IPresetContainerFileLoading : public FUnknown {
    QUONTA_VST3_INTERFACE(IPresetContainerFileLoading)
    virtual bool loadPresetFromContainer(const TChar* containerPath, const TChar* presetName, TChar* errorText) = 0;
    static constexpr InterfaceId iid{0x8B4BC7F6, 0xC3AA493F, 0x872DA5B4, 0xD779DAEB};
};

// A component told the engine's host state with every block.
class IHostState : public FUnknown {
    // The first slot, reserved, does nothing by contract but holds its place in the table;
    // dropping it would move the three setters up by one and misdirect their calls.
    QUONTA_VST3_INTERFACE(IHostState)
    virtual void reserved() = 0;
    virtual void setHostValue(bool first, int16 value) = 0;
    virtual void setFirstHostFlag(bool value) = 0;
    virtual void setSecondHostFlag(bool value) = 0;
    static constexpr InterfaceId iid{0xCFCB7A3F, 0xA2CE4E79, 0xB17CA6F2, 0x59BFA939};
};

// A component told the host's audio device and its channel mapping.
class IAudioDeviceInformation : public FUnknown {
    QUONTA_VST3_INTERFACE(IAudioDeviceInformation)
    virtual void reserved() = 0;
    virtual void setAudioDevice(int32 driver, const char* firstText, int32 zero, const char* secondText) = 0;
    // Both counts are numbers of int32 entries, not bytes, and each belongs to the array before
    // it.
    virtual void setHardwareChannelMapping(const int32* inputs, int32 inputCount, const int32* outputs,
                                           int32 outputCount) = 0;
    static constexpr InterfaceId iid{0x9EEA720F, 0xC52D4448, 0x89A8EEC1, 0xD266D041};
};

// A request that the host start its transport. Not answered by the host
// context's queryInterface; the id is ours.
class ITransportControl : public FUnknown {
    QUONTA_VST3_INTERFACE(ITransportControl)
    virtual void requestTransportPlay() = 0;
    static constexpr InterfaceId iid{0x51554F4E, 0x54415450, 0x4C41590A, 0x00000001};
};

#undef QUONTA_VST3_INTERFACE

// A text of at most 127 UTF-16 units into a 128-unit buffer, terminated.
inline void copyToString128(const char16_t* source, std::size_t length, String128 target)
{
    // The bound is written as a number because an array parameter is really a pointer, so
    // sizeof(target) would not give the buffer's size. A length of 200 is cut to 127, leaving
    // index 127 for the terminator.
    const std::size_t n = length < 127 ? length : 127;
    for (std::size_t i = 0; i < n; ++i) {
        target[i] = source[i];
    }
    // Written for every length. With length 0 the source is not read at all and the result is an
    // empty text.
    target[n] = 0;
}

} // namespace plugin::vst3
