#include "tmo/plugin/PluginDeviceParameterAtom.h"

#include "base/core/String.h"
#include "tmo/engine/NodeReactions.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"

namespace tmo::core {

using base::core::String;
using base::core::System;

void PluginDeviceParameterAtom::updateValueFromPlugin(double value)
{
    valueFromPlugin = true;
    setGuiValue(value);
    valueFromPlugin = false;
    PluginDeviceParameterAtomBase::updateValueFromPlugin(value);
}

void PluginDeviceParameterAtom::setPluginEditInProgress(bool value)
{
    pluginEditInProgress = value;
    reactions::Message message(*this, PLUGIN_EDIT_MESSAGE);
    message.addBool(value);
    message.send();
}

void PluginDeviceParameterAtom::askEngineToComputeTextFromNormalizedValue(int32_t, double)
{
    System::err()->println(String("No plugin answers parameter text requests yet"));
}

void PluginDeviceParameterAtom::askEngineToComputeNormalizedValueFromText(int32_t, const String&)
{
    System::err()->println(String("No plugin answers parameter value requests yet"));
}

void PluginDeviceParameterAtom::createdContextMenu(const std::vector<unsigned char>&)
{
    System::err()->println(String("No plugin takes parameter context menus yet"));
}

} // namespace tmo::core
