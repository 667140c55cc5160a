#pragma once

// The VST 3 module entry and plug-in factory interfaces, declared from the
// format's published description (only what the loader uses). Linux form:
// plain calling convention, interface ids as their 16 bytes in order.

#include <cstddef>
#include <cstdint>

namespace plugin::vst3 {

using tresult = std::int32_t;
using TUID = std::uint8_t[16];

enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// The 16 bytes of an interface id given as its four 32-bit words.
struct InterfaceId {
    std::uint8_t bytes[16];
    constexpr InterfaceId(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
        : bytes{static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                static_cast<std::uint8_t>(a >> 8),  static_cast<std::uint8_t>(a),
                static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                static_cast<std::uint8_t>(b >> 8),  static_cast<std::uint8_t>(b),
                static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                static_cast<std::uint8_t>(c >> 8),  static_cast<std::uint8_t>(c),
                static_cast<std::uint8_t>(d >> 24), static_cast<std::uint8_t>(d >> 16),
                static_cast<std::uint8_t>(d >> 8),  static_cast<std::uint8_t>(d)}
    {
    }
};

constexpr InterfaceId FUnknown_iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
constexpr InterfaceId IPluginFactory_iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
constexpr InterfaceId IPluginFactory2_iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};

class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;
};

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
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, subCategories) == 120);

} // namespace plugin::vst3
