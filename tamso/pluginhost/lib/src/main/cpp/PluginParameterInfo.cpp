/*
 * Describes one plug-in parameter and moves that description over a stream. setInfo fills it from
 * the plug-in's data, write sends it and read rebuilds it without a plug-in instance behind it.
 * The yes/no properties share one byte in memory but travel as separate bools, so their order in
 * read and write must match, not their bit positions.
 */
#include "plugin/PluginParameterInfo.h"

#include "base/core/StringBuilder.h"
#include "plugin/WireFormat.h"

using namespace base::core;

namespace plugin {

PluginParameterInfo::PluginParameterInfo(PluginInstance* instance, std::int32_t index, std::uint32_t id)
    : instance(instance), index(index), id(id)
{
}

void PluginParameterInfo::setFlag(Flag flag, bool on)
{
    // Flags 5 with flag 4 switched off gives 5 & ~4 = 1; switched on again it gives 5. The cast is
    // needed because the bit operators widen to int.
    flags = static_cast<std::uint8_t>(on ? (flags | flag) : (flags & ~flag));
}

SmartPtr<PluginParameterInfo> PluginParameterInfo::read(InputStream& in)
{
    const auto id = static_cast<std::uint32_t>(in.readInt32());
    const std::int32_t index = in.readInt32();
    // The instance pointer is null for a description that came from a stream, so code that uses it
    // must expect that.
    SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(nullptr, index, id));
    info->name = in.readString();
    info->shortName = in.readString();
    info->group = in.readString();
    info->units = in.readString();
    info->setFlag(READ_ONLY, in.readBool());
    info->setFlag(AUTOMATABLE, in.readBool());
    info->setFlag(MODULATABLE, in.readBool());
    info->setFlag(MODULATABLE_PER_VOICE, in.readBool());
    info->setFlag(TOGGLE, in.readBool());
    info->setFlag(STEPPED, in.readBool());
    info->minimum = in.readInt32();
    info->maximum = in.readInt32();
    info->defaultValue = in.readDouble();
    return info;
}

void PluginParameterInfo::write(OutputStream& out) const
{
    out.writeInt32(static_cast<std::int32_t>(id));
    out.writeInt32(index);
    out.writeString(name);
    out.writeString(shortName);
    out.writeString(group);
    out.writeString(units);
    writeBool(out, hasFlag(READ_ONLY));
    writeBool(out, hasFlag(AUTOMATABLE));
    writeBool(out, hasFlag(MODULATABLE));
    writeBool(out, hasFlag(MODULATABLE_PER_VOICE));
    writeBool(out, hasFlag(TOGGLE));
    writeBool(out, hasFlag(STEPPED));
    out.writeInt32(minimum);
    out.writeInt32(maximum);
    out.writeDouble(defaultValue);
}

void PluginParameterInfo::setInfo(const String& newName, const String& newShortName, const String& newGroup,
                                  const String& newUnits, bool readOnly, bool automatable, bool toggle, bool stepped,
                                  std::int32_t newMinimum, std::int32_t newMaximum, double newDefault)
{
    // A parameter without a name is called after its id, printed as signed: id 7 gives "Param 7",
    // id 4294967295 gives "Param -1".
    if (newName.isEmpty()) {
        StringBuilder text("Param ");
        text << static_cast<int>(static_cast<std::int32_t>(id));
        name = text.toString();
    } else {
        name = newName;
    }
    shortName = newShortName;
    group = newGroup;
    units = newUnits;
    // The two modulation flags are not among the arguments and keep their earlier values.
    setFlag(READ_ONLY, readOnly);
    setFlag(AUTOMATABLE, automatable);
    setFlag(TOGGLE, toggle);
    setFlag(STEPPED, stepped);
    minimum = newMinimum;
    maximum = newMaximum;
    defaultValue = newDefault;
}

} // namespace plugin
