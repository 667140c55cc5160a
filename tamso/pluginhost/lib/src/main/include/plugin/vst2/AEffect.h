/*
 * Declares the binary contract between the host and a VST 2 library: plain data and numeric codes,
 * with no behaviour of its own. Calling the library's entry with the host callback yields an
 * AEffect, whose function pointers then carry the traffic towards the plug-in, while the callback
 * carries requests back. Both directions use the same six-argument shape, so the opcode decides
 * how index, value, ptr and opt are read and which structure ptr refers to. Field order, widths
 * and constants must stay as they are, since separately built binaries rely on them.
 */
#pragma once

// The VST 2.4 plug-in object and the structures exchanged through its
// dispatcher and the host callback, declared from the format's published
// interface (only what the host uses). Layouts of the 64-bit ABI, pinned
// below: real plug-ins are built against them.

#include <cstddef>
#include <cstdint>

#include "plugin/vst2/VstEvents.h"

namespace plugin::vst2 {

using VstInt16 = std::int16_t;

// Declared ahead of its body because the function types below take an AEffect pointer and the
// struct in turn holds members of those types.
struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);
// The library's entry ("VSTPluginMain", or "main" in older libraries).
using VstPluginMainProc = AEffect* (*)(audioMasterCallback host);

// Read from the high byte down: 0x56 'V', 0x73 's', 0x74 't', 0x50 'P'. A little-endian machine
// therefore stores the bytes as P, t, s, V.
constexpr VstInt32 kEffectMagic = 0x56737450; // 'VstP'

struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    // The host callback is a free function handed just the effect pointer, so this slot is its way
    // back to the instance. Callbacks made while the entry is still running come before the host
    // has the effect, and so before it can fill the slot.
    VstIntPtr resvd1; // the host's: our instance
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    // Overwrites the output buffers, whereas process adds to what they already hold, so swapping
    // one for the other needs the outputs cleared first.
    AEffectProcessProc processReplacing;
    // Usable when effFlagsCanDoubleReplacing is set in flags; the pointer should not be called on
    // the strength of being present.
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// Bits to be combined and tested with a mask: a synth with an editor and replacing output has 1 +
// 16 + 256 = 273.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Requests from host to plug-in, passed as the dispatcher's opcode. The gaps in the numbering are
// codes not declared here, so a new entry needs its explicit number.
enum AEffectOpcodes : VstInt32 {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effBeginLoadBank = 75,
};

// Requests from plug-in to host. The numbers overlap with the dispatcher's: 2 is
// audioMasterCurrentId here but effSetProgram there, and as both functions take a plain VstInt32
// the compiler accepts a mix-up.
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    // Arrives while a shell library's entry is creating an effect, so the answer cannot depend on
    // an existing instance.
    audioMasterCurrentId = 2,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

enum VstProcessLevels : VstInt32 { kVstProcessLevelUnknown = 0, kVstProcessLevelUser = 1, kVstProcessLevelRealtime = 2 };
constexpr VstInt32 kVstLangEnglish = 1;

// Handed over as a pointer returned from audioMasterGetTime, so the storage must outlive the
// callback. Musical positions count quarter notes: at a constant 120 BPM and 48000 Hz, sample
// 24000 is 0.5 s, or ppqPos 1.0 when counted from zero.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// The Valid bits tell the reader which fields were filled in; samplePos and sampleRate have none.
// Playing with valid position and tempo gives 2 + 512 + 1024 = 1538.
enum VstTimeInfoFlags : VstInt32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
};

struct VstPinProperties {
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};

enum VstPinPropertiesFlags : VstInt32 { kVstPinIsActive = 1, kVstPinIsStereo = 2, kVstPinUseSpeaker = 4 };

// The four 16-bit fields after shortLabel occupy bytes 104 to 111, which puts categoryLabel at 112
// without padding.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    VstInt32 flags;
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[8];
    VstInt16 displayIndex;
    VstInt16 category;
    VstInt16 numParametersInCategory;
    VstInt16 reserved;
    char categoryLabel[24];
    char future[16];
};

enum VstParameterFlags : VstInt32 {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterSupportsDisplayCategory = 1 << 5,
};

// Edges, not a size: width is right - left and height is bottom - top. The order starts with top,
// which matters for positional initialisation.
struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

struct MidiKeyName {
    VstInt32 thisProgramIndex;
    VstInt32 thisKeyNumber;
    char keyName[64];
    VstInt32 reserved;
    VstInt32 flags;
};

struct VstPatchChunkInfo {
    VstInt32 version;
    VstInt32 pluginUniqueID;
    VstInt32 pluginVersion;
    VstInt32 numElements;
    char future[48];
};

// Ranges are given by their ends: numpad digit n is 24 + n, so 9 is 33, just below VKEY_MULTIPLY,
// and F5 is 40 + 4 = 44.
enum VstVirtualKey : VstInt32 {
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_CLEAR = 3,
    VKEY_RETURN = 4,
    VKEY_PAUSE = 5,
    VKEY_ESCAPE = 6,
    VKEY_SPACE = 7,
    VKEY_NEXT = 8,
    VKEY_END = 9,
    VKEY_HOME = 10,
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_SELECT = 17,
    VKEY_PRINT = 18,
    VKEY_SNAPSHOT = 20,
    VKEY_INSERT = 21,
    VKEY_DELETE = 22,
    VKEY_HELP = 23,
    VKEY_NUMPAD0 = 24,
    VKEY_MULTIPLY = 34,
    VKEY_ADD = 35,
    VKEY_SEPARATOR = 36,
    VKEY_SUBTRACT = 37,
    VKEY_DECIMAL = 38,
    VKEY_DIVIDE = 39,
    VKEY_F1 = 40,
    VKEY_F2 = 41,
    VKEY_F12 = 51,
    VKEY_NUMLOCK = 52,
    VKEY_SCROLL = 53,
    VKEY_SHIFT = 54,
    VKEY_CONTROL = 55,
    VKEY_ALT = 56,
};

enum VstModifierKey : VstInt32 { MODIFIER_SHIFT = 1, MODIFIER_ALTERNATE = 2, MODIFIER_COMMAND = 4, MODIFIER_CONTROL = 8 };

// The 4-byte magic is padded to 8 so dispatcher is aligned, and flags ends at 60 and is padded to
// 64 for resvd1. The tail gives 136 + 56 = 192. A 32-bit build fails here because its pointers are
// narrower.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96 && offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120 && offsetof(AEffect, future) == 136);
// Eight doubles take 64 bytes and five integers 20 more, hence flags at 84.
static_assert(sizeof(VstTimeInfo) == 88 && offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, flags) == 64);
static_assert(sizeof(VstParameterProperties) == 152 && offsetof(VstParameterProperties, categoryLabel) == 112);
// Checks the size alone: exchanging two fields of equal width would still compile, here and in the
// two structures below.
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(MidiKeyName) == 80);
static_assert(sizeof(VstPatchChunkInfo) == 64);

} // namespace plugin::vst2
