#include <cstring>

#include "plugin/PluginHost.h"
#include "plugin/vst2/Vst2Plugin.h"
#include "plugin/vst2/Vst2PluginInstance.h"

#ifndef QUONTA_VENDOR_VERSION
#define QUONTA_VENDOR_VERSION 1000
#endif

namespace plugin::vst2 {

namespace {

constexpr const char* HOST_CAPABILITIES[] = {
    "sendVstEvents",    "sendVstMidiEvent",     "sendVstSysexEvent", "sendVstTimeInfo",
    "receiveVstEvents", "receiveVstMidiEvent",  "receiveVstSysexEvent", "startStopProcess",
    "sizeWindow",       "supportShell",         "shellCategory",
};

VstIntPtr canDo(const void* question)
{
    if (question == nullptr) {
        return 0;
    }
    for (const char* capability : HOST_CAPABILITIES) {
        if (std::strcmp(capability, static_cast<const char*>(question)) == 0) {
            return 1;
        }
    }
    return 0;
}

// The product texts go into buffers of the format's 64 bytes.
void copyName(void* buffer, const char* text)
{
    if (buffer != nullptr) {
        std::strncpy(static_cast<char*>(buffer), text, 63);
        static_cast<char*>(buffer)[63] = 0;
    }
}

} // namespace

// The rows that hold whether or not an instance owns the effect; the
// instance's own rows come first in its callback.
VstIntPtr answerWithoutInstance(VstInt32 opcode, void* ptr)
{
    PluginHost* host = PluginHost::getCurrent();
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterCurrentId:
        return currentShellPluginId.load();
    case audioMasterIOChanged:
    case audioMasterSizeWindow:
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        return 1;
    case audioMasterGetSampleRate:
        return host == nullptr ? 44100 : host->getSampleRate();
    case audioMasterGetBlockSize:
        return host == nullptr ? 512 : host->getBlockSize();
    case audioMasterGetCurrentProcessLevel:
        return host != nullptr && host->isMainThread() ? kVstProcessLevelUser : kVstProcessLevelUnknown;
    case audioMasterGetVendorString:
        copyName(ptr, HOST_VENDOR_NAME);
        return 1;
    case audioMasterGetProductString:
        copyName(ptr, HOST_PRODUCT_NAME);
        return 1;
    case audioMasterGetVendorVersion:
        return QUONTA_VENDOR_VERSION;
    case audioMasterCanDo:
        return canDo(ptr);
    case audioMasterGetLanguage:
        return kVstLangEnglish;
    default:
        return 0;
    }
}

VstIntPtr vst2HostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // resvd1 is ours: the instance, once the effect is opened by one.
    if (effect != nullptr && effect->resvd1 != 0) {
        return reinterpret_cast<Vst2PluginInstance*>(effect->resvd1)->hostCallback(opcode, index, value, ptr, opt);
    }
    return answerWithoutInstance(opcode, ptr);
}

} // namespace plugin::vst2
