#pragma once

// The VST 2.4 format: its loader and the loaded library.
//
// A library exports "VSTPluginMain" or, in older ones, "main"; calling it with
// the host callback makes one effect. A shell library's effect names the
// plug-ins inside it, which are made by calling the entry again while the
// host callback answers the wanted id.

#include <atomic>
#include <cstdint>

#include "plugin/PluginApi.h"
#include "plugin/vst2/AEffect.h"

namespace plugin::vst2 {

class Vst2PluginApi : public PluginApi {
public:
    static Vst2PluginApi& get();
    std::int32_t getType() const override { return 0; }
    base::core::String getName() const override { return base::core::String("VST 2.4"); }
    base::core::String getPresetFileExtension() const override { return base::core::String("fxb"); }
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost& host, const base::core::String& path) override;
};

class Vst2Plugin : public Plugin {
public:
    Vst2Plugin(PluginApi& api, const base::core::String& path, PluginHost& host, void* library,
               VstPluginMainProc entry);
    ~Vst2Plugin() override;

    base::core::SmartPtr<PluginInstance> createInstance(PluginHost& host, std::int32_t instanceId,
                                                        const base::core::String& pluginId) override;
    bool listClassIds(std::vector<base::core::String>& out) override;
    base::core::SmartPtr<PluginMetadata> getMetadata(const base::core::String& classId) override;
    void* getLibraryHandle() const override { return library; }
    void freeLibrary() override;

    VstPluginMainProc getEntry() const { return entry; }
    PluginHost& getHost() const { return host; }
    // The effect made while listing a plain library, for its first instance.
    AEffect* getPendingEffect() const { return pendingEffect; }
    AEffect* takePendingEffect();

private:
    void* library;
    VstPluginMainProc entry;
    PluginHost& host;
    AEffect* pendingEffect = nullptr;
};

// The id a shell library is asked for while an effect is being made; the
// host callback answers it to audioMasterCurrentId. Main thread writes.
extern std::atomic<std::int32_t> currentShellPluginId;

// The host callback every VST 2 effect is given.
VstIntPtr vst2HostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

// The maker and product names the host gives its plug-ins.
constexpr const char* HOST_VENDOR_NAME = "Quonta";
constexpr const char* HOST_PRODUCT_NAME = "Quonta Studio";

} // namespace plugin::vst2
