/*
 * Gives a loader the binary shapes it needs to look inside a VST 3 module: its export signatures,
 * factory interfaces and class records. A GetFactoryProc yields the factory, indices below
 * countClasses select a class, and that class's cid goes to createInstance. Slot order and record
 * layout belong to the format, so neither may be rearranged.
 */
#pragma once

// The VST 3 module entry and plug-in factory interfaces, declared from the
// format's published description (only what the loader uses), on the base
// declarations of Vst3Events.h.

#include <cstddef>
#include <cstdint>

#include "plugin/vst3/Vst3Events.h"

namespace plugin::vst3 {

constexpr InterfaceId FUnknown_iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
constexpr InterfaceId IPluginFactory_iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
constexpr InterfaceId IPluginFactory2_iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};

struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

struct PClassInfo {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
    // Both ids are 16 raw bytes that may contain zeros, not terminated strings. On success obj
    // receives a reference the caller must release.
    virtual tresult createInstance(const char* cid, const char* iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;
};

// The module's exports.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* libraryHandle);
using ModuleExitProc = bool (*)();

constexpr const char* kVstAudioEffectClass = "Audio Module Class";

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
// subCategories starts at 120: the 116 bytes laid out as in PClassInfo, then 4 for classFlags.
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, subCategories) == 120);

} // namespace plugin::vst3
