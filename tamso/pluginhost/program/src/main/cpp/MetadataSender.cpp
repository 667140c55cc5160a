#include "pluginhost/MetadataSender.h"

#include "base/core/System.h"
#include "plugin/PluginText.h"

using namespace base::core;

namespace pluginhost {

void MetadataSender::invalidArgument(const String& name, const String& reason)
{
    System::err()->println(plugin::joinText(path, ": Invalid argument ", name, ": ", reason));
}

void MetadataSender::error(const String& message)
{
    out.writeByte(ERROR);
    out.writeString(message);
}

void MetadataSender::markAsBank()
{
    out.writeByte(BANK);
}

void MetadataSender::markAsContainer()
{
    out.writeByte(CONTAINER);
}

void MetadataSender::beginContainedPreset(const String& presetPath, const String& loadId)
{
    out.writeByte(BEGIN_CONTAINED_PRESET);
    out.writeString(presetPath);
    out.writeString(loadId);
}

void MetadataSender::setDeviceType(std::int32_t deviceType)
{
    out.writeByte(DEVICE_TYPE);
    out.writeInt32(deviceType);
}

void MetadataSender::addTag(const String& tag)
{
    out.writeByte(TAG);
    out.writeString(tag);
}

void MetadataSender::addCreator(const String& creator)
{
    out.writeByte(CREATOR);
    out.writeString(creator);
}

void MetadataSender::setDescription(const String& description)
{
    out.writeByte(DESCRIPTION);
    out.writeString(description);
}

void MetadataSender::setPluginIdSet(PresetDiscoveryDynamicLibrary::PluginIdSet& set)
{
    out.writeByte(PLUGIN_ID_SET);
    set.writeFields(out);
}

void MetadataSender::endFile()
{
    out.writeByte(END_FILE);
    out.flush();
}

} // namespace pluginhost
