/*
 * Loads a CLAP library, lists the plug-ins its factory describes and creates instances of them.
 * load() opens the library, runs the entry's init() and fetches the factories, and the other
 * methods work from that stored state. Listing and metadata both walk the descriptors through
 * forEachDescriptor(). unload() runs the entry's deinit(), while the library itself stays open
 * until the destructor closes it.
 */
#include "plugin/clap/ClapPlugin.h"

#include <cstring>

#include "base/core/System.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginLibrary.h"
#include "plugin/PluginMetadata.h"
#include "plugin/PluginText.h"
#include "plugin/clap/ClapPluginInstance.h"

using namespace base::core;

namespace plugin::clap {

namespace {

// Null texts read as empty.
String text(const char* value)
{
    return value == nullptr ? String() : decodePluginText(value, std::strlen(value));
}

} // namespace

ClapPluginApi& ClapPluginApi::get()
{
    static ClapPluginApi api;
    return api;
}

// load() may throw; the smart pointer then releases the half-loaded plug-in, whose destructor
// closes the library.
SmartPtr<Plugin> ClapPluginApi::loadPlugin(PluginHost& host, const String& path)
{
    SmartPtr<ClapPlugin> plugin(new ClapPlugin(*this, path, host));
    plugin->load();
    return SmartPtr<Plugin>(plugin.get());
}

ClapPlugin::ClapPlugin(PluginApi& api, const String& path, PluginHost& host) : Plugin(api, path), host(host) {}

ClapPlugin::~ClapPlugin()
{
    freeLibrary();
}

void ClapPlugin::load()
{
    checkPluginArchitecture(getPath(), "CLAP plug-in");
    library = openPluginLibrary(getPath());
    // entry points into the library's own memory, so it is valid only while the library is open.
    entry = static_cast<const clap_plugin_entry*>(findPluginSymbol(library, "clap_entry"));
    if (library == nullptr || entry == nullptr) {
        freeLibrary();
        throw NotAPluginException();
    }
    if (entry->init != nullptr && !entry->init(getPath().toStdString().c_str())) {
        if (entry->deinit != nullptr) {
            entry->deinit();
        }
        // Cleared before the library closes, so that a later unload() does not call through it.
        entry = nullptr;
        freeLibrary();
        throw PluginException(
            joinText("Failed to initialized CLAP plug-in ", getPath(), ": clap_plugin_entry->init() returned false"));
    }
    // An entry without get_factory still loads; factory is then not set here, and
    // hasCompleteFactory() decides whether the plug-in can be listed or created.
    if (entry->get_factory != nullptr) {
        factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        invalidationFactory = entry->get_factory(CLAP_PLUGIN_INVALIDATION_FACTORY_ID);
    }
}

bool ClapPlugin::hasCompleteFactory() const
{
    return factory != nullptr && factory->get_plugin_count != nullptr && factory->get_plugin_descriptor != nullptr;
}

// Calls visit for each usable descriptor until it returns false. The factory is used unchecked, so
// callers test hasCompleteFactory() first. Null descriptors and those with CLAP major version 0
// are passed over.
template <class Visit>
void ClapPlugin::forEachDescriptor(Visit visit) const
{
    const std::uint32_t count = factory->get_plugin_count(factory);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, i);
        if (descriptor == nullptr) {
            continue;
        }
        if (descriptor->clap_version.major == 0) {
            System::out()->println(joinText("Skip incompatible plugin version: ",
                                            static_cast<std::uint64_t>(descriptor->clap_version.major), ".",
                                            static_cast<std::uint64_t>(descriptor->clap_version.minor), ".",
                                            static_cast<std::uint64_t>(descriptor->clap_version.revision)));
            continue;
        }
        if (!visit(*descriptor)) {
            return;
        }
    }
}

// False means there is no usable factory; true with nothing added means the library describes no
// usable plug-in.
bool ClapPlugin::listClassIds(std::vector<String>& out)
{
    if (!hasCompleteFactory()) {
        return false;
    }
    forEachDescriptor([&](const clap_plugin_descriptor& descriptor) {
        if (descriptor.id != nullptr) {
            out.push_back(text(descriptor.id));
        }
        return true;
    });
    return true;
}

// Returns a null pointer when no descriptor has the id. If several share it, the first one wins,
// because the visitor stops the walk there.
SmartPtr<PluginMetadata> ClapPlugin::getMetadata(const String& classId)
{
    SmartPtr<PluginMetadata> result;
    if (!hasCompleteFactory()) {
        return result;
    }
    forEachDescriptor([&](const clap_plugin_descriptor& descriptor) {
        if (descriptor.id == nullptr || text(descriptor.id) != classId) {
            return true;
        }
        std::vector<String> features;
        std::vector<std::uint32_t> kinds;
        // The feature list ends with a null entry, and the list itself may be null. Every feature
        // is kept as text, but only the ones named below add a kind; an analyzer counts as an
        // audio effect.
        for (const char* const* feature = descriptor.features; feature != nullptr && *feature != nullptr; ++feature) {
            const String name = text(*feature);
            features.push_back(name);
            if (name.compareTo("audio-effect") == 0 || name.compareTo("analyzer") == 0) {
                kinds.push_back(AUDIO_EFFECT);
            } else if (name.compareTo("instrument") == 0) {
                kinds.push_back(INSTRUMENT);
            } else if (name.compareTo("note-effect") == 0) {
                kinds.push_back(NOTE_EFFECT);
            }
        }
        result = new PluginMetadata(text(descriptor.vendor), text(descriptor.name), getApi(), text(descriptor.id),
                                    text(descriptor.version), String(), kinds);
        for (const String& feature : features) {
            result->addFeature(feature);
        }
        return false;
    });
    return result;
}

// createPlugin() throws on failure and the smart pointer then frees the instance, so a returned
// non-null instance is fully created.
SmartPtr<PluginInstance> ClapPlugin::createInstance(PluginHost& host, std::int32_t instanceId, const String& pluginId)
{
    if (!hasCompleteFactory()) {
        return SmartPtr<PluginInstance>();
    }
    SmartPtr<ClapPluginInstance> instance(new ClapPluginInstance(host, instanceId, this, pluginId.toStdString()));
    instance->createPlugin();
    return SmartPtr<PluginInstance>(instance.get());
}

// Clearing entry makes a second call do nothing.
void ClapPlugin::unload()
{
    if (entry != nullptr && entry->deinit != nullptr) {
        entry->deinit();
    }
    entry = nullptr;
}

void ClapPlugin::freeLibrary()
{
    closePluginLibrary(library);
    library = nullptr;
}

} // namespace plugin::clap
