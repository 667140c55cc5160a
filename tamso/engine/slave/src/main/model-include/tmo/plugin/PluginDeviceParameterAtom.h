#pragma once

// PluginDeviceParameterAtom: one parameter of a hosted plug-in in the
// document. A value the plug-in reports is stored as "gui_value" while the
// atom knows it comes from the plug-in, then announced to the user interface.
//
// Threads: the "Object Manager" thread.

#include <cstdint>
#include <vector>

#include "base/core/String.h"
#include "tmo/component/Atom.h"
#include "tmo/core/PluginDeviceParameterAtomBase.h"

namespace tmo::core {

class PluginDeviceParameterAtom : public PluginDeviceParameterAtomBase {
public:
    // Model to node.
    static constexpr uint32_t OBSOLETE_MESSAGE = 27;         // bool
    static constexpr uint32_t PARAMETER_INDEX_MESSAGE = 28;  // int32
    static constexpr uint32_t PLUGIN_EDIT_MESSAGE = 29;      // bool

    PluginDeviceParameterAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // Stores the value as the plug-in's own, then sends it to the user interface.
    void updateValueFromPlugin(double value) override;
    // True only inside updateValueFromPlugin's store.
    bool isValueFromPlugin() const { return valueFromPlugin; }
    // While the plug-in's own gesture on the parameter lasts; the node is
    // told of every change of it (message 29).
    void setPluginEditInProgress(bool value);
    bool isPluginEditInProgress() const { return pluginEditInProgress; }

    // Questions only the plug-in answers; they reach it with the parameter
    // atoms' nodes, until then each is logged and dropped.
    void askEngineToComputeTextFromNormalizedValue(int32_t requestId, double normalizeValue) override;
    void askEngineToComputeNormalizedValueFromText(int32_t requestId, const base::core::String& value) override;
    void createdContextMenu(const std::vector<unsigned char>& menuInfoData) override;

private:
    bool valueFromPlugin = false;
    bool pluginEditInProgress = false;
};

} // namespace tmo::core
