#include "plugin/vst2/Vst2Plugin.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "base/core/System.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginLibrary.h"
#include "plugin/PluginMetadata.h"
#include "plugin/PluginText.h"
#include "plugin/vst2/Vst2PluginInstance.h"

using namespace base::core;

namespace plugin::vst2 {

std::atomic<std::int32_t> currentShellPluginId{0};

namespace {

String decimal(std::int32_t value)
{
    return joinText(value);
}

// dlerror() begins with the file it could not load: our own path means the
// file itself is unusable, any other file a library it needs.
bool namesAnotherFile(const std::string& error, const std::string& path)
{
    return error.compare(0, path.size() + 1, path + ":") != 0;
}

} // namespace

Vst2PluginApi& Vst2PluginApi::get()
{
    static Vst2PluginApi api;
    return api;
}

SmartPtr<Plugin> Vst2PluginApi::loadPlugin(PluginHost& host, const String& path)
{
    checkPluginArchitecture(path, "VST plug-in");
    errno = 0;
    void* library = openPluginLibrary(path);
    if (library == nullptr) {
        const int code = errno;
        const char* reason = ::dlerror();
        const std::string error = reason == nullptr ? std::string() : std::string(reason);
        if (!error.empty() && namesAnotherFile(error, path.toStdString())) {
            throw PluginException(joinText("VST plug-in ", path,
                                           " could not be loaded because a library it depends on is missing.\n\n",
                                           "Check that the plug-in is properly installed."));
        }
        throw PluginException(joinText("LoadLibrary for VST plug-in ", path, " return NULL. Error code: ", code, ". ",
                                       decodePluginText(error.data(), error.size())));
    }
    auto entry = reinterpret_cast<VstPluginMainProc>(findPluginSymbol(library, "VSTPluginMain"));
    if (entry == nullptr) {
        entry = reinterpret_cast<VstPluginMainProc>(findPluginSymbol(library, "main"));
    }
    if (entry == nullptr) {
        closePluginLibrary(library);
        throw NotAPluginException();
    }
    return SmartPtr<Plugin>(new Vst2Plugin(*this, path, host, library, entry));
}

Vst2Plugin::Vst2Plugin(PluginApi& api, const String& path, PluginHost& host, void* library, VstPluginMainProc entry)
    : Plugin(api, path), library(library), entry(entry), host(host)
{
}

Vst2Plugin::~Vst2Plugin()
{
    freeLibrary();
}

bool Vst2Plugin::listClassIds(std::vector<String>& out)
{
    currentShellPluginId.store(0);
    AEffect* effect = entry == nullptr ? nullptr : entry(vst2HostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic) {
        throw PluginException(String("createAEffectInstance returned NULL"));
    }
    const VstIntPtr category = effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f);
    if (category == kPlugCategShell) {
        char name[256];
        std::memset(name, 0, sizeof name);
        std::set<std::int32_t> seen;
        for (;;) {
            const auto id = static_cast<std::int32_t>(
                effect->dispatcher(effect, effShellGetNextPlugin, 0, 0, name, 0.0f));
            if (id == 0) {
                break;
            }
            // A shell that never answers 0 would hold the scan for ever.
            if (!seen.insert(id).second) {
                System::err()->println(
                    joinText("PluginHost: VST shell ", getPath(), " repeated plug-in id ", id, ": listing ends there"));
                break;
            }
            out.push_back(decimal(id));
        }
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return true;
    }
    out.push_back(decimal(effect->uniqueID));
    if (pendingEffect != nullptr) {
        pendingEffect->dispatcher(pendingEffect, effClose, 0, 0, nullptr, 0.0f);
    }
    pendingEffect = effect;
    return false;
}

AEffect* Vst2Plugin::takePendingEffect()
{
    AEffect* effect = pendingEffect;
    pendingEffect = nullptr;
    return effect;
}

SmartPtr<PluginInstance> Vst2Plugin::createInstance(PluginHost& owner, std::int32_t instanceId, const String& classId)
{
    const std::int32_t shellId = classId.isEmpty() ? 0 : classId.parseInt();
    SmartPtr<Vst2PluginInstance> instance(new Vst2PluginInstance(owner, instanceId, this, shellId));
    instance->open(takePendingEffect());
    return SmartPtr<PluginInstance>(instance.get());
}

SmartPtr<PluginMetadata> Vst2Plugin::getMetadata(const String& classId)
{
    SmartPtr<PluginInstance> created = createInstance(host, 1, classId);
    auto* instance = static_cast<Vst2PluginInstance*>(created.get());
    AEffect* effect = instance->getEffect();
    String vendor;
    String name;
    String id;
    String version;
    String category;
    instance->getVendorName(vendor);
    instance->getName(name);
    instance->getPluginId(id);
    instance->getVersion(version);
    instance->getCategory(category);
    SmartPtr<PluginMetadata> metadata(new Vst2PluginMetadata(vendor, name, getApi(), id, version, category,
                                                             instance->getDeviceTypes(), effect->numInputs,
                                                             effect->numOutputs, instance->supportsDpiScaling()));
    return metadata; // releasing the instance closes its effect
}

void Vst2Plugin::freeLibrary()
{
    // An effect made for a listing and never taken is closed while its code is there.
    if (pendingEffect != nullptr) {
        AEffect* effect = takePendingEffect();
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    if (library != nullptr) {
        closePluginLibrary(library);
        library = nullptr;
        entry = nullptr;
    }
}

} // namespace plugin::vst2
