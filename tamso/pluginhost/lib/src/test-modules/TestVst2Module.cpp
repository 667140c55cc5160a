// A VST 2.4 plug-in library of our own for tests, built in several variants
// (QUONTA_VST2_VARIANT): a plain stereo gain effect exporting
// "VSTPluginMain", the same exporting only "main", a shell naming 1001 and
// 1002, one whose effect has a bad magic, one without any entry, and an
// unnamed synth (built as Synth.so). The knobs (TestVst2Knobs.h) shape the
// effect and record what the host does with it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "TestVst2Knobs.h"

using namespace plugin::vst2;

// QUONTA_VST2_VARIANT is compared with these numbers by the preprocessor alone. A build that
// leaves it undefined compares as 0, matches none of the special cases and behaves like the plain
// variant.
#define VARIANT_PLAIN 1
#define VARIANT_MAIN_ONLY 2
#define VARIANT_SHELL 3
#define VARIANT_BAD_MAGIC 4
#define VARIANT_NO_ENTRY 5
#define VARIANT_SYNTH 6
#define VARIANT_CRASH_ON_OPEN 7

namespace {

// Shared by every effect this module makes, so calls on two live effects end up in the same log
// and counters.
TestVst2Knobs knobs;

// One effect with its state. The AEffect handed to the host lives inside this object, so deleting
// the object also ends the pointer the host holds.
struct TestEffect {
    AEffect effect;
    audioMasterCallback host;
    float parameters[3] = {0.5f, 0.25f, 1.0f};
    std::int32_t program = 0;
    std::int32_t shellIndex = 0;
    char programNames[2][32] = {"Init", "Loud"};
    unsigned char chunk[512] = {};
    ERect rect{0, 0, 200, 300};
    int editorIdles = 0;
};

// Works only because makeEffect stores the TestEffect in the object field; each callback that
// needs per-effect state gets it this way.
TestEffect* self(AEffect* effect)
{
    return static_cast<TestEffect*>(effect->object);
}

// Writes exactly size - 1 bytes: the text, then zeros up to that count. The last byte of the
// buffer is left as it was, so size 8 with "dB" writes two letters and five zeros.
void copyText(void* buffer, const char* text, std::size_t size)
{
    std::strncpy(static_cast<char*>(buffer), text, size - 1);
}

// Keeps the first 512 calls and drops later ones, so logCount stops at 512 and never indexes past
// the log. The value is narrowed to int, so pointer-sized values lose their upper bits on 64-bit
// builds.
void record(VstInt32 opcode, VstInt32 index, VstIntPtr value)
{
    if (knobs.logCount < 512) {
        knobs.log[knobs.logCount][0] = opcode;
        knobs.log[knobs.logCount][1] = index;
        knobs.log[knobs.logCount][2] = static_cast<int>(value);
        ++knobs.logCount;
    }
}

// Logs before the switch, so opcodes that end in the default branch are logged too, and effClose
// is logged before its effect is gone. In variants without the abort case, effOpen takes the
// default branch and returns 0.
VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    TestEffect* test = self(effect);
    record(opcode, index, value);
    knobs.lastOpt = opt;
    switch (opcode) {
#if QUONTA_VST2_VARIANT == VARIANT_CRASH_ON_OPEN
    case effOpen:
        // A plug-in that dies as it opens: the host process goes with it.
        std::abort();
#endif
    case effClose:
        // Clears the shared pointer only if it still names this effect. If A is made and then B,
        // closing A must leave the pointer to B alone.
        if (knobs.effect == effect) {
            knobs.effect = nullptr;
        }
        // This frees the memory holding effect itself, so nothing may touch effect or test after
        // it.
        delete test;
        return 1;
    // The shell and synth variants fix their category at build time; knobs.category counts only in
    // the others.
    case effGetPlugCategory:
#if QUONTA_VST2_VARIANT == VARIANT_SHELL
        return kPlugCategShell;
#elif QUONTA_VST2_VARIANT == VARIANT_SYNTH
        return kPlugCategSynth;
#else
        return knobs.category;
#endif
    case effShellGetNextPlugin: {
        // QUONTA_TEST_SHELL_REPEAT: a shell that never ends its list.
        if (std::getenv("QUONTA_TEST_SHELL_REPEAT") != nullptr) {
            copyText(ptr, "Again", 64);
            return 1001;
        }
        static const VstInt32 ids[] = {1001, 1002};
        static const char* names[] = {"Shell One", "Shell Two"};
        // The position is kept per effect and is not rewound. Successive calls return 1001, 1002
        // and then 0 each time, with 0 ending the list.
        if (test->shellIndex >= 2) {
            return 0;
        }
        copyText(ptr, names[test->shellIndex], 64);
        return ids[test->shellIndex++];
    }
    // Returns 1 even when nothing was written, so a host sees a successful answer and an untouched
    // buffer. The synth variant does this whatever emptyName says.
    case effGetEffectName:
#if QUONTA_VST2_VARIANT != VARIANT_SYNTH
        if (!knobs.emptyName) {
            copyText(ptr, "Test Gain", 64);
        }
#endif
        return 1;
    case effGetVendorString: {
        // QUONTA_TEST_VST2_VENDOR stands in for another maker's name.
        const char* vendor = std::getenv("QUONTA_TEST_VST2_VENDOR");
        copyText(ptr, vendor != nullptr ? vendor : "Quonta Test", 64);
        return 1;
    }
    case effGetVendorVersion:
        return 1200;
    case effGetVstVersion:
        return 2400;
    case effGetProgram:
        return test->program;
    case effSetProgram:
        test->program = static_cast<std::int32_t>(value);
        return 0;
    case effSetProgramName:
        // The mask picks one of the two names even for a larger program number: program 3 renames
        // entry 1. With size 29 at most 28 characters are copied, and the bytes behind them are
        // still zero from construction, so the stored name always ends in a NUL.
        copyText(test->programNames[test->program & 1], static_cast<const char*>(ptr), 29);
        copyText(knobs.lastProgramName, static_cast<const char*>(ptr), 32);
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index > 1) {
            return 0;
        }
        copyText(ptr, test->programNames[index], 32);
        return 1;
    case effGetParamName:
        // Parameter 1 has an empty name on purpose, which lets a test see how the host treats a
        // nameless parameter.
        copyText(ptr, index == 0 ? "Gain" : index == 1 ? "" : "Mix", 32);
        return 0;
    case effGetParamLabel:
        copyText(ptr, index == 0 ? "dB" : "%", 8);
        return 0;
    case effGetParamDisplay:
        copyText(ptr, "0.50", 8);
        return 0;
    case effCanBeAutomated:
        // Parameter 2 is the only one that says it cannot be automated.
        return index == 2 ? 0 : 1;
    case effGetInputProperties:
    case effGetOutputProperties: {
        if (!knobs.pinsSupported) {
            return 0;
        }
        auto* pin = static_cast<VstPinProperties*>(ptr);
        if (index == 0) {
            copyText(pin->label, opcode == effGetInputProperties ? "Main In" : "Main Out", 64);
            pin->flags = kVstPinIsStereo | kVstPinIsActive;
            return 1;
        }
        return 0;
    }
    case effGetTailSize:
        return knobs.tailSize;
    case effCanDo: {
        const char* question = static_cast<const char*>(ptr);
        if (std::strcmp(question, "MPE") == 0) {
            return knobs.canDoMpe;
        }
#if QUONTA_VST2_VARIANT == VARIANT_SYNTH
        if (std::strcmp(question, "receiveVstMidiEvent") == 0) {
            return 1;
        }
#endif
        return 0;
    }
    case effGetMidiKeyName: {
        auto* name = static_cast<MidiKeyName*>(ptr);
        // Copies the whole field as raw bytes, whatever keyName holds, and the answer comes from a
        // separate knob. A test can therefore pair a filled name with a 0 answer.
        std::memcpy(name->keyName, knobs.keyName, sizeof name->keyName);
        return knobs.keyNameAnswer;
    }
    case effProcessEvents: {
        const auto* events = static_cast<const VstEvents*>(ptr);
        // The event count is never reset here, so events from several calls add up until 16 are
        // stored; the rest are dropped.
        for (VstInt32 i = 0; i < events->numEvents && knobs.eventCount < 16; ++i) {
            const VstEvent* event = events->events[i];
            knobs.eventDeltas[knobs.eventCount] = event->deltaFrames;
            if (event->type == kVstMidiType) {
                std::memcpy(knobs.events[knobs.eventCount], reinterpret_cast<const VstMidiEvent*>(event)->midiData, 4);
            } else {
                const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
                // A sysex event is stored as 0xF0 and the low byte of its length, without its
                // data. A dump of 300 bytes is recorded as 0xF0, 44.
                knobs.events[knobs.eventCount][0] = 0xF0;
                knobs.events[knobs.eventCount][1] = static_cast<unsigned char>(sysex->dumpBytes);
            }
            ++knobs.eventCount;
        }
        return 1;
    }
    case effGetChunk:
        if (knobs.chunkNull) {
            *static_cast<void**>(ptr) = nullptr;
            return knobs.chunkSize;
        }
        // The pattern depends on position and on index, so a test can tell the chunk kinds apart.
        // Byte 2 is 14 for index 0 and 15 for index 1; values wrap at 256, so byte 37 for index 0
        // is 3. The host gets a pointer into the effect, which the next effGetChunk may overwrite
        // and effClose frees.
        for (int i = 0; i < knobs.chunkSize && i < 512; ++i) {
            test->chunk[i] = static_cast<unsigned char>(i * 7 + index);
        }
        *static_cast<void**>(ptr) = test->chunk;
        return knobs.chunkSize;
    case effSetChunk:
        knobs.lastChunkIndex = index;
        // The full size is recorded even if the copy below stops at 512 bytes.
        knobs.lastChunkSize = static_cast<int>(value);
        std::memcpy(knobs.lastChunk, ptr, static_cast<std::size_t>(value < 512 ? value : 512));
        return 1;
    case effBeginLoadBank:
        return knobs.refuseBank ? -1 : 0;
    // The editor: QUONTA_TEST_VST2_EDITOR_LOG names a file that gets the idle
    // count when the editor closes; QUONTA_TEST_VST2_RESIZE makes the first
    // idle ask the host for a 320 x 240 window.
    case effEditOpen:
        test->editorIdles = 0;
        return 1;
    case effEditIdle:
        // The old count is tested, so only the first idle after an effEditOpen asks for the
        // resize. Opening the editor again resets the count and allows another request.
        if (test->editorIdles++ == 0 && std::getenv("QUONTA_TEST_VST2_RESIZE") != nullptr) {
            test->host(effect, audioMasterSizeWindow, 320, 240, nullptr, 0.0f);
        }
        return 1;
    case effEditClose:
        if (const char* log = std::getenv("QUONTA_TEST_VST2_EDITOR_LOG")) {
            // Opened for writing from scratch, so each close replaces the count of the previous
            // one.
            if (FILE* file = std::fopen(log, "w")) {
                std::fprintf(file, "%d\n", test->editorIdles);
                std::fclose(file);
            }
        }
        return 1;
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = &test->rect;
        return 1;
    case effEditKeyDown:
        return index == 'q' ? 1 : 0;
    default:
        return 0;
    }
}

// The first 16 calls are recorded with the index and value as given, even for an index outside 0
// to 2. Such an index changes no parameter.
void setParameter(AEffect* effect, VstInt32 index, float value)
{
    if (knobs.parameterSets < 16) {
        knobs.parameterIndex[knobs.parameterSets] = index;
        knobs.parameterValue[knobs.parameterSets] = value;
        ++knobs.parameterSets;
    }
    if (index >= 0 && index < 3) {
        self(effect)->parameters[index] = value;
    }
}

float getParameter(AEffect* effect, VstInt32 index)
{
    return index >= 0 && index < 3 ? self(effect)->parameters[index] : 0.0f;
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    TestEffect* test = self(effect);
    ++knobs.processCalls;
    knobs.lastFrames = frames;
    // The host may answer null; knobs.time then keeps the last time it received.
    if (auto* time = reinterpret_cast<VstTimeInfo*>(test->host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f))) {
        knobs.time = *time;
    }
    if (knobs.sendEventCount > 0) {
        VstMidiEvent midi[4] = {};
        // An event list with room for four pointers. It and the events live on this stack frame,
        // so the host must take what it needs before its callback returns.
        struct {
            VstInt32 numEvents;
            VstIntPtr reserved;
            VstEvent* events[4];
        } list{};
        // At most four events go out, and sendEventCount is not lowered, so each process call
        // sends them again until the test clears it. A count of 6 sends notes 60, 61, 62 and 63 at
        // velocity 100.
        for (int i = 0; i < knobs.sendEventCount && i < 4; ++i) {
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
            midi[i].deltaFrames = knobs.sendDeltas[i];
            midi[i].midiData[0] = static_cast<char>(0x90);
            midi[i].midiData[1] = static_cast<char>(60 + i);
            midi[i].midiData[2] = 100;
            list.events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
            ++list.numEvents;
        }
        test->host(effect, audioMasterProcessEvents, 0, 0, &list, 0.0f);
    }
    // Reads every pin's pointer, as a plug-in may.
    const float gain = 2.0f * test->parameters[0];
    for (int c = 0; c < effect->numOutputs; ++c) {
        for (VstInt32 i = 0; i < frames; ++i) {
            // Outputs without a matching input are silent: with one input and two outputs, output
            // 1 gets zeros. The synth has no inputs, so all its outputs are silent.
            outputs[c][i] = c < effect->numInputs ? inputs[c][i] * gain : 0.0f;
        }
    }
}

#ifdef QUONTA_VST2_NEEDS_LIBRARY
extern "C" int quontaTestDependency();
#endif

// Marked maybe_unused because the variant without an entry has no caller for it. The knobs are
// read here once, so changing the channel counts, flags or id later does not alter an effect that
// already exists.
[[maybe_unused]] AEffect* makeEffect(audioMasterCallback host)
{
#ifdef QUONTA_VST2_NEEDS_LIBRARY
    // The call gives the module a real reference to the library, and its result replaces the
    // tailSize knob.
    knobs.tailSize = quontaTestDependency();
#endif
    auto* test = new TestEffect();
    // Fields that are not set below stay zero or null.
    std::memset(&test->effect, 0, sizeof test->effect);
    AEffect& e = test->effect;
    e.magic = kEffectMagic;
#if QUONTA_VST2_VARIANT == VARIANT_BAD_MAGIC
    // No host closes an effect it cannot trust: the module keeps the last one.
    static std::unique_ptr<TestEffect> unclosed;
    // Making another effect deletes the one kept before it, so a pointer from an earlier call is
    // dead by then.
    unclosed.reset(test);
    e.magic = 0x12345678;
#endif
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = 2;
    e.numParams = 3;
    e.numInputs = knobs.numInputs;
    e.numOutputs = knobs.numOutputs;
    e.flags = effFlagsCanReplacing | effFlagsHasEditor | knobs.extraFlags;
#if QUONTA_VST2_VARIANT == VARIANT_SYNTH
    // Applied after the knobs, so numInputs cannot give the synth inputs.
    e.flags |= effFlagsIsSynth;
    e.numInputs = 0;
#endif
    e.object = test;
    e.uniqueID = knobs.uniqueId;
    e.version = 3;
    test->host = host;
    knobs.host = host;
    knobs.effect = &e;
    return &e;
}

} // namespace

extern "C" __attribute__((visibility("default"))) TestVst2Knobs* quontaTestVst2Knobs()
{
    return &knobs;
}

#if QUONTA_VST2_VARIANT == VARIANT_MAIN_ONLY
// C++ reserves the name main for the program's own entry, so the function has another name in the
// source and the asm label sets the exported symbol. The label has to stand on a declaration ahead
// of the definition.
extern "C" __attribute__((visibility("default"))) AEffect* vstMainEntry(audioMasterCallback host) __asm__("main");
extern "C" AEffect* vstMainEntry(audioMasterCallback host)
{
    return makeEffect(host);
}
#elif QUONTA_VST2_VARIANT != VARIANT_NO_ENTRY
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    return makeEffect(host);
}
#endif
