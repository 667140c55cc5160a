#pragma once

// The VST 3 format: its loader and the loaded module. A module is a shared
// library, or a bundle folder "<name>.vst3" holding
// Contents/x86_64-linux/<name>.so.

#include <map>
#include <vector>

#include "plugin/PluginApi.h"
#include "plugin/vst3/Vst3Factory.h"

namespace plugin::vst3 {

class Vst3PluginApi : public PluginApi {
public:
    static Vst3PluginApi& get();
    std::int32_t getType() const override { return 1; }
    base::core::String getName() const override { return base::core::String("VST 3"); }
    base::core::String getPresetFileExtension() const override { return base::core::String("vstpreset"); }
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost& host, const base::core::String& path) override;
};

// The class id text: the 16 bytes of the id in order, as upper-case hex.
base::core::String classIdText(const TUID id);

class Vst3Plugin : public Plugin {
public:
    Vst3Plugin(PluginApi& api, const base::core::String& path, PluginHost& host);
    ~Vst3Plugin() override;

    base::core::SmartPtr<PluginInstance> createInstance(PluginHost& host, std::int32_t instanceId,
                                                        const base::core::String& pluginId) override;
    bool listClassIds(std::vector<base::core::String>& out) override;
    base::core::SmartPtr<PluginMetadata> getMetadata(const base::core::String& classId) override;
    void* getLibraryHandle() const override { return library; }
    void unload() override;
    void freeLibrary() override;

    IPluginFactory* getFactory() const { return factory; }
    // The listed class of that id text, or null.
    const PClassInfo* getClassInfo(const base::core::String& classId) const;
    const PClassInfo2* getClassInfo2(const base::core::String& classId) const;
    // Main thread, by the loader: maps the module and reads its classes.
    void load(const base::core::String& libraryPath);

private:
    // An empty id stands for the only class.
    base::core::String resolveClassId(const base::core::String& classId) const;

    PluginHost& host;
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    IPluginFactory2* factory2 = nullptr;
    std::vector<base::core::String> classIds;
    std::map<base::core::String, PClassInfo> classInfos;
    std::map<base::core::String, PClassInfo2> classInfos2;
};

} // namespace plugin::vst3
