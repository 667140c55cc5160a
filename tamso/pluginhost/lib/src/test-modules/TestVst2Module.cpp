// A VST 2.4 plug-in library of our own for tests, built in several variants
// (QUONTA_VST2_VARIANT): a plain stereo gain effect exporting
// "VSTPluginMain", the same exporting only "main", a shell naming 1001 and
// 1002, one whose effect has a bad magic, one without any entry, and an
// unnamed synth (built as Synth.so).

#include <cstdlib>
#include <cstring>

#include "plugin/vst2/AEffect.h"

using namespace plugin::vst2;

#define VARIANT_PLAIN 1
#define VARIANT_MAIN_ONLY 2
#define VARIANT_SHELL 3
#define VARIANT_BAD_MAGIC 4
#define VARIANT_NO_ENTRY 5
#define VARIANT_SYNTH 6

namespace {

struct TestEffect {
    AEffect effect;
    audioMasterCallback host;
    float parameters[3] = {0.5f, 0.25f, 1.0f};
    std::int32_t program = 0;
    std::int32_t shellIndex = 0;
};

TestEffect* self(AEffect* effect)
{
    return static_cast<TestEffect*>(effect->object);
}

void copyText(void* buffer, const char* text, std::size_t size)
{
    std::strncpy(static_cast<char*>(buffer), text, size - 1);
}

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float)
{
    TestEffect* test = self(effect);
    switch (opcode) {
    case effClose:
        delete test;
        return 1;
    case effGetPlugCategory:
#if QUONTA_VST2_VARIANT == VARIANT_SHELL
        return kPlugCategShell;
#elif QUONTA_VST2_VARIANT == VARIANT_SYNTH
        return kPlugCategSynth;
#else
        return kPlugCategEffect;
#endif
    case effShellGetNextPlugin: {
        // QUONTA_TEST_SHELL_REPEAT: a shell that never ends its list.
        if (std::getenv("QUONTA_TEST_SHELL_REPEAT") != nullptr) {
            copyText(ptr, "Again", 64);
            return 1001;
        }
        static const VstInt32 ids[] = {1001, 1002};
        static const char* names[] = {"Shell One", "Shell Two"};
        if (test->shellIndex >= 2) {
            return 0;
        }
        copyText(ptr, names[test->shellIndex], 64);
        return ids[test->shellIndex++];
    }
    case effGetEffectName:
#if QUONTA_VST2_VARIANT != VARIANT_SYNTH
        copyText(ptr, "Test Gain", 64);
#endif
        return 1;
    case effGetVendorString:
        copyText(ptr, "Quonta Test", 64);
        return 1;
    case effGetVendorVersion:
        return 1200;
    case effGetVstVersion:
        return 2400;
    case effGetProgram:
        return test->program;
    case effSetProgram:
        test->program = static_cast<std::int32_t>(index);
        return 0;
    default:
        return 0;
    }
}

void setParameter(AEffect* effect, VstInt32 index, float value)
{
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
    const float gain = 2.0f * self(effect)->parameters[0];
    for (int c = 0; c < effect->numOutputs; ++c) {
        for (VstInt32 i = 0; i < frames; ++i) {
            outputs[c][i] = c < effect->numInputs ? inputs[c][i] * gain : 0.0f;
        }
    }
}

[[maybe_unused]] AEffect* makeEffect(audioMasterCallback host)
{
    auto* test = new TestEffect();
    std::memset(&test->effect, 0, sizeof test->effect);
    AEffect& e = test->effect;
    e.magic = kEffectMagic;
#if QUONTA_VST2_VARIANT == VARIANT_BAD_MAGIC
    e.magic = 0x12345678;
#endif
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = 2;
    e.numParams = 3;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing;
#if QUONTA_VST2_VARIANT == VARIANT_SYNTH
    e.flags |= effFlagsIsSynth;
    e.numInputs = 0;
#endif
    e.object = test;
    e.uniqueID = 0x51547332;
    e.version = 3;
    test->host = host;
    return &e;
}

} // namespace

#if QUONTA_VST2_VARIANT == VARIANT_MAIN_ONLY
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
#else
extern "C" __attribute__((visibility("default"))) int quontaTestNothingHere()
{
    return 0;
}
#endif
