#pragma once

// PluginDeviceParameterAtom: one parameter of a hosted plug-in in the
// document, and the meeting point of two flows of normalized values: what
// the plug-in reports becomes "gui_value" and goes to the user interface;
// what the user, automation and modulation make of it reaches the atom's
// node, which queues it for the plug-in (PluginDeviceParameterAtomNode).
//
// Every "gui_value" store also tells the node (message 2) whether the value
// may be recorded (a user edit) and whether the plug-in already holds it, so
// that the node neither records a value the plug-in changed by itself nor
// sends it back where the format does not want it. A value that is not a
// finite number is neither stored nor passed on, whoever sends it.
//
// The questions only the plug-in answers (a value's text, a text's value, a
// parameter's context menu) go to the instance of the owning contents; with
// no instance they are dropped and the user interface gets no answer.
//
// Threads: the "Object Manager" thread, inside events; the node reads only
// `resendsPluginReportedValues`, a constant of the class, copied when the
// node is made.

#include <cstdint>
#include <vector>

#include "base/core/String.h"
#include "tmo/component/Atom.h"
#include "tmo/core/PluginDeviceParameterAtomBase.h"

namespace plugin {
class ContextMenuInfo;
}

namespace tmo::core {

class PluginDeviceContents;

class PluginDeviceParameterAtom : public PluginDeviceParameterAtomBase {
public:
    // Model to node.
    static constexpr uint32_t VALUE_MESSAGE = 2;             // double value, bool not a user edit, bool plug-in has it
    static constexpr uint32_t OBSOLETE_MESSAGE = 27;         // bool
    static constexpr uint32_t PARAMETER_INDEX_MESSAGE = 28;  // int32
    static constexpr uint32_t PLUGIN_EDIT_MESSAGE = 29;      // bool
    // Node to model.
    static constexpr uint32_t AUTOMATION_PLAYBACK_REPORT = 0; // double
    static constexpr uint32_t DOCUMENT_VALUE_REPORT = 1;      // int32 source, double value, mapping owner
    // What the atom's shared-memory helper is given once the atom is read.
    static constexpr int32_t PARAMETER_HELPER_SETTING = 20;

    PluginDeviceParameterAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // Whether a value equal to the plug-in's own last report is still sent to it.
    virtual bool resendsPluginReportedValues() const { return false; }

    // Stores a finite value as the plug-in's own, then sends it to the user interface.
    void updateValueFromPlugin(double value) override;
    // Stores a finite value when it differs, then always tells the node.
    void setGuiValue(double value) override;
    // True only inside updateValueFromPlugin's store.
    bool isValueFromPlugin() const { return valueFromPlugin; }
    // While the plug-in's own gesture on the parameter lasts; the node is
    // told of every change of it (message 29).
    void setPluginEditInProgress(bool value);
    bool isPluginEditInProgress() const { return pluginEditInProgress; }

    // Once read from the user interface: the atom's shared-memory helper gets
    // the setting 20.
    void afterRead(const modrix::core::ReadOptions& options) override;

    // Reports 0 and 1 of the node, then the value atom's own.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    void askEngineToComputeTextFromNormalizedValue(int32_t requestId, double normalizeValue) override;
    void askEngineToComputeNormalizedValueFromText(int32_t requestId, const base::core::String& value) override;
    // Big-endian items with UTF-8 texts; bytes that do not read give the empty menu.
    void createdContextMenu(const std::vector<unsigned char>& menuInfoData) override;

    // The creator of the atom's processor (a port layout, no work of its own).
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    // Its voice processors have no ports: the node sends what matters.
    bool usesProcessors() override { return false; }
    // VST 2 and VST 3 atoms: a PluginDeviceParameterAtomNode.
    EngineObjectNode* instantiateNode() override;

    // The nearest ancestor that is a plug-in device's contents, or null.
    PluginDeviceContents* owningContents() const;
    // `menuInfoData` as the user interface encodes it; an unreadable array
    // logs its reason and gives an empty menu.
    static base::core::SmartPtr<plugin::ContextMenuInfo> readMenuInfo(const std::vector<unsigned char>& menuInfoData);

private:
    bool valueFromPlugin = false;
    bool pluginEditInProgress = false;
};

} // namespace tmo::core
