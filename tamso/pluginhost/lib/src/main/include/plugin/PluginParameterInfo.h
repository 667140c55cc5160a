#pragma once

#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace plugin {

class PluginInstance;

// The description of one parameter of a plug-in instance, built on the plug-in
// host by a format's parameter scan and read back by the engine. Shared by
// counted references and never changed once sent.
class PluginParameterInfo : public base::core::Object {
public:
    // Bits of getFlags(). Bits 2 and 3 stay on the host: they never travel.
    enum Flag : std::uint8_t {
        TOGGLE = 1 << 0,
        STEPPED = 1 << 1,
        IN_GESTURE = 1 << 2,
        HIDDEN = 1 << 3,
        READ_ONLY = 1 << 4,
        AUTOMATABLE = 1 << 5,
        MODULATABLE = 1 << 6,
        MODULATABLE_PER_VOICE = 1 << 7,
    };

    // A new description of a scan: position -1, texts empty, numbers 0, flags 0.
    PluginParameterInfo(PluginInstance* instance, std::int32_t index, std::uint32_t id);

    // Engine side. Reads the wire form: no instance, position -1, bits 2 and 3
    // clear. Throws IOException ("Unexpected value for bool") or EOSException.
    static base::core::SmartPtr<PluginParameterInfo> read(base::core::InputStream& in);
    void write(base::core::OutputStream& out) const;

    // Fills the description as a format's parameter update reports it. An
    // empty name becomes "Param " + the id in signed decimal. Bits 2, 3, 6 and
    // 7 are kept as they are.
    void setInfo(const base::core::String& name, const base::core::String& shortName,
                 const base::core::String& group, const base::core::String& units, bool readOnly, bool automatable,
                 bool toggle, bool stepped, std::int32_t minimum, std::int32_t maximum, double defaultValue);

    PluginInstance* getInstance() const { return instance; }
    std::int32_t getIndex() const { return index; }
    std::int32_t getPosition() const { return position; }
    void setPosition(std::int32_t value) { position = value; }
    std::uint32_t getId() const { return id; }
    const base::core::String& getName() const { return name; }
    const base::core::String& getShortName() const { return shortName; }
    const base::core::String& getGroup() const { return group; }
    const base::core::String& getUnits() const { return units; }
    std::int32_t getMinimum() const { return minimum; }
    std::int32_t getMaximum() const { return maximum; }
    double getDefaultValue() const { return defaultValue; }
    std::uint8_t getFlags() const { return flags; }
    bool hasFlag(Flag flag) const { return (flags & flag) != 0; }
    void setFlag(Flag flag, bool on);

private:
    PluginInstance* instance;
    std::int32_t index;
    std::int32_t position = -1;
    std::uint32_t id;
    base::core::String name;
    base::core::String units;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    base::core::String group;
    base::core::String shortName;
    double defaultValue = 0.0;
    std::uint8_t flags = 0;
};

} // namespace plugin
