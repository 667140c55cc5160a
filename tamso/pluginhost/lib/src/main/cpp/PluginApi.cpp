/*
 * Maps the number of a plug-in format to the object that loads it, and holds two defaults of the
 * plug-in base class. Lookups, additions and removals share one map behind one mutex, both built
 * at first use. The map holds plain pointers, so an added object must outlive its entry and the
 * references that lookups gave out.
 */
#include "plugin/PluginApi.h"

#include <map>
#include <mutex>

#include "base/core/StringBuilder.h"
#include "plugin/PluginMetadata.h"
#include "plugin/clap/ClapPlugin.h"
#include "plugin/vst2/Vst2Plugin.h"
#include "plugin/vst3/Vst3Plugin.h"

using namespace base::core;

namespace plugin {

namespace {

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

// The released formats are there from the start; tests add their own.
std::map<std::int32_t, PluginApi*>& registry()
{
    static std::map<std::int32_t, PluginApi*> apis{
        {0, &vst2::Vst2PluginApi::get()},
        {1, &vst3::Vst3PluginApi::get()},
        {2, &clap::ClapPluginApi::get()},
    };
    return apis;
}

} // namespace

// An entry already under this type is replaced.
void registerPluginApi(PluginApi* api)
{
    std::lock_guard<std::mutex> guard(registryLock());
    registry()[api->getType()] = api;
}

void unregisterPluginApi(std::int32_t type)
{
    std::lock_guard<std::mutex> guard(registryLock());
    registry().erase(type);
}

PluginApi& getPluginApi(std::int32_t type)
{
    {
        std::lock_guard<std::mutex> guard(registryLock());
        auto found = registry().find(type);
        if (found != registry().end()) {
            return *found->second;
        }
    }
    StringBuilder message("Unknown plugin API type: ");
    message << type;
    throw PluginException(message.toString());
}

SmartPtr<PluginMetadata> Plugin::getMetadata(const String&)
{
    return SmartPtr<PluginMetadata>();
}

// Both separators count: "a/b\c.clap" gives "c.clap", a path without a separator comes back whole,
// and one that ends in a separator gives an empty name.
String Plugin::getFileName() const
{
    int start = 0;
    for (int i = 0; i < path.length(); ++i) {
        if (path[i] == U'/' || path[i] == U'\\') {
            start = i + 1;
        }
    }
    return path.substring(start);
}

} // namespace plugin
