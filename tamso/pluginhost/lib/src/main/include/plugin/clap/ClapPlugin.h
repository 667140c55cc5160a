#pragma once

// The CLAP format: its loader and the loaded library ("clap_entry").

#include "plugin/PluginApi.h"
#include "plugin/clap/ClapEntry.h"

namespace plugin::clap {

class ClapPluginApi : public PluginApi {
public:
    static ClapPluginApi& get();
    std::int32_t getType() const override { return 2; }
    base::core::String getName() const override { return base::core::String("CLAP"); }
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost& host, const base::core::String& path) override;
};

class ClapPlugin : public Plugin {
public:
    ClapPlugin(PluginApi& api, const base::core::String& path, PluginHost& host);
    ~ClapPlugin() override;

    base::core::SmartPtr<PluginInstance> createInstance(PluginHost& host, std::int32_t instanceId,
                                                        const base::core::String& pluginId) override;
    bool listClassIds(std::vector<base::core::String>& out) override;
    base::core::SmartPtr<PluginMetadata> getMetadata(const base::core::String& classId) override;
    void* getLibraryHandle() const override { return library; }
    void unload() override;
    void freeLibrary() override;

    // Main thread, by the loader.
    void load();
    const clap_plugin_factory* getFactory() const { return factory; }

private:
    // The usable descriptors in order; an 0.x one is skipped with a line.
    template <class Visit>
    void forEachDescriptor(Visit visit) const;
    bool hasCompleteFactory() const;

    [[maybe_unused]] PluginHost& host; // for the instances
    void* library = nullptr;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
    const void* invalidationFactory = nullptr;
};

} // namespace plugin::clap
