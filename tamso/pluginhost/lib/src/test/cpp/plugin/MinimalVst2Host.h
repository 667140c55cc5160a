/*
 * Loads a VST 2 library and drives its effect directly through the AEffect function pointers. The
 * constructor takes the effect all the way to the started state, process() renders one block per
 * call, and the destructor walks the same steps back. A failed load or entry shows only in ok(),
 * so a test has to check that before it calls dispatch() or process(), which use the effect
 * pointer unchecked.
 */
#pragma once

// Test support: a VST 2 plug-in driven the plainest way a host can (load,
// entry, open, rate, block, switch on, start, processReplacing), to compare
// our instance's output with the plug-in's own.

#include <dlfcn.h>
#include <xmmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/vst2/AEffect.h"

namespace plugintest {

class MinimalVst2Host {
public:
    MinimalVst2Host(const std::string& path, float sampleRate, int blockSize) : blockSize(blockSize)
    {
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        auto entry = reinterpret_cast<plugin::vst2::VstPluginMainProc>(::dlsym(library, "VSTPluginMain"));
        if (entry == nullptr) {
            // Older VST 2 plug-ins export their entry as "main" instead of "VSTPluginMain".
            entry = reinterpret_cast<plugin::vst2::VstPluginMainProc>(::dlsym(library, "main"));
        }
        effect = entry == nullptr ? nullptr : entry(callback);
        if (effect == nullptr) {
            return;
        }
        dispatch(plugin::vst2::effOpen);
        dispatch(plugin::vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(plugin::vst2::effSetBlockSize, 0, blockSize);
        dispatch(plugin::vst2::effMainsChanged, 0, 1);
        dispatch(plugin::vst2::effStartProcess);
    }
    ~MinimalVst2Host()
    {
        // Checked apart from the library, because a library can load and still give no effect. The
        // effect must be closed before dlclose, as its dispatcher is code inside that library.
        if (effect != nullptr) {
            dispatch(plugin::vst2::effStopProcess);
            dispatch(plugin::vst2::effMainsChanged, 0, 0);
            dispatch(plugin::vst2::effClose);
        }
        if (library != nullptr) {
            ::dlclose(library);
        }
    }

    bool ok() const { return effect != nullptr; }
    plugin::vst2::VstIntPtr dispatch(plugin::vst2::VstInt32 opcode, plugin::vst2::VstInt32 index = 0,
                                     plugin::vst2::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // One block, in the floating-point mode of our audio threads (denormals flushed).
    void process(std::vector<float*> inputs, std::vector<float*> outputs)
    {
        const unsigned mode = _mm_getcsr();
        // Bit 15 (0x8000) flushes denormal results to zero and bit 6 (0x0040) reads denormal
        // inputs as zero. The caller's mode is put back afterwards.
        _mm_setcsr(mode | 0x8040);
        effect->processReplacing(effect, inputs.data(), outputs.data(), blockSize);
        _mm_setcsr(mode);
    }

    void* library = nullptr;
    plugin::vst2::AEffect* effect = nullptr;
    int blockSize;

private:
    // A plug-in may call this from inside its entry function, before effect is assigned, so the
    // answers depend on the opcode alone.
    static plugin::vst2::VstIntPtr callback(plugin::vst2::AEffect*, plugin::vst2::VstInt32 opcode,
                                            plugin::vst2::VstInt32, plugin::vst2::VstIntPtr, void* ptr, float)
    {
        switch (opcode) {
        case plugin::vst2::audioMasterVersion:
            return 2400;
        case plugin::vst2::audioMasterGetSampleRate:
            return 48000;
        case plugin::vst2::audioMasterGetBlockSize:
            return 64;
        case plugin::vst2::audioMasterGetProductString:
            std::strcpy(static_cast<char*>(ptr), "minimal");
            return 1;
        default:
            return 0;
        }
    }
};

} // namespace plugintest
