/*
 * Connects the model's copy of a plug-in parameter with the audio node and the plug-in host. Value
 * changes pass through setGuiValue, which sends the node the value together with two flags telling
 * it how to treat the change; the node's reports return through handleNodeMessage. Text
 * conversions and context menus go to the host proxy of the enclosing contents, which is looked up
 * afresh for each request. Conversion replies reach those contents asynchronously under the
 * caller's request id.
 */
#include "tmo/plugin/PluginDeviceParameterAtom.h"

#include <cmath>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/VectorInputStream.h"
#include "engine/core/Arguments.h"
#include "engine/core/ProcessorCreator.h"
#include "plugin/ContextMenuInfo.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/plugin/ClapPluginDeviceParameterAtom.h"
#include "tmo/plugin/ClapPluginDeviceParameterAtomNode.h"
#include "tmo/plugin/PluginDeviceContents.h"
#include "tmo/plugin/PluginDeviceParameterAtomNode.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"

namespace tmo::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::System;

void PluginDeviceParameterAtom::updateValueFromPlugin(double value)
{
    // A plug-in's NaN or infinity is no value of a 0..1 parameter: it is
    // neither stored, nor shown, nor sent back.
    if (!std::isfinite(value)) {
        return;
    }
    // setGuiValue takes just the number, so this member tells it where the value came from. It
    // must be cleared again at once, or the next user edit would be flagged as the plug-in's.
    valueFromPlugin = true;
    setGuiValue(value);
    valueFromPlugin = false;
    PluginDeviceParameterAtomBase::updateValueFromPlugin(value);
}

void PluginDeviceParameterAtom::afterRead(const modrix::core::ReadOptions& options)
{
    PluginDeviceParameterAtomBase::afterRead(options);
    if (EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper()) {
        helper->setHolderSetting(PARAMETER_HELPER_SETTING);
    }
}

void PluginDeviceParameterAtom::setGuiValue(double value)
{
    // Repeated here because setGuiValue can also be called without passing through
    // updateValueFromPlugin.
    if (!std::isfinite(value)) {
        return;
    }
    PluginDeviceParameterAtomBase::setGuiValue(value);
    // The plug-in's own change outside a gesture of its own: neither recorded
    // nor sent back. In a gesture it counts as the user's edit, still known to
    // the plug-in. While a preset is assigned nothing is recorded and every
    // value is the plug-in's.
    const bool assigning = isAssigningPluginPreset.load(std::memory_order_relaxed);
    // The resulting pairs (notUserEdit, pluginHasValue) are: user edit false/false, plug-in change
    // inside its gesture false/true, plug-in change outside a gesture true/true, preset being
    // assigned true/true.
    bool notUserEdit = assigning;
    bool pluginHasValue = valueFromPlugin || assigning;
    if (valueFromPlugin && !pluginEditInProgress) {
        notUserEdit = true;
        pluginHasValue = true;
    }
    // The node reads these arguments by position: 0 the value, 1 notUserEdit, 2 pluginHasValue.
    // Keep the order in step with its processMessage.
    reactions::Message message(*this, VALUE_MESSAGE);
    message.addDouble(value);
    message.addBool(notUserEdit);
    message.addBool(pluginHasValue);
    message.send();
}

void PluginDeviceParameterAtom::setPluginEditInProgress(bool value)
{
    // Both sides keep a copy of this flag: here it decides whether a plug-in change counts as a
    // user edit, in the node it holds back automation and edits until the gesture ends.
    pluginEditInProgress = value;
    reactions::Message message(*this, PLUGIN_EDIT_MESSAGE);
    message.addBool(value);
    message.send();
}

void PluginDeviceParameterAtom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    // Missing arguments count as zero, so the count checks below also guard each dereference.
    const uint32_t count = arguments != nullptr ? arguments->count : 0;
    if (messageId == AUTOMATION_PLAYBACK_REPORT) {
        if (count >= 1 && !getIsObsolete()) {
            setValueFromAutomationPlayback(arguments->getDouble(0));
        }
        // The report ends here even when it was ignored, so the base class does not see this
        // message id.
        return;
    }
    if (messageId == DOCUMENT_VALUE_REPORT) {
        // Two arguments are required, an integer and the value; the mappings at position 2 are
        // optional as far as this check goes.
        if (count >= 2 && std::isfinite(arguments->getDouble(1))) {
            const double value = arguments->getDouble(1);
            setDocumentValueFromEngine(arguments->getInt(0), value, mappingsArgument(*arguments, 2));
            // The node has the value already: stored without a message.
            mGuiValue = value;
        }
        return;
    }
    PluginDeviceParameterAtomBase::handleNodeMessage(messageId, arguments);
}

// Walks up the parents, starting above this atom. The result is null while no contents enclose the
// atom, so callers have to check it.
PluginDeviceContents* PluginDeviceParameterAtom::owningContents() const
{
    for (modrix::core::ModelObject* owner = getParent(); owner != nullptr; owner = owner->getParent()) {
        if (auto* contents = dynamic_cast<PluginDeviceContents*>(owner)) {
            return contents;
        }
    }
    return nullptr;
}

// If there are no contents, no plug-in instance, or the contents are detached, the request is
// dropped here and neither callback is called from this method.
void PluginDeviceParameterAtom::askEngineToComputeTextFromNormalizedValue(int32_t requestId, double value)
{
    PluginDeviceContents* contents = owningContents();
    if (contents == nullptr || !contents->hasPluginInstance() || contents->isDetached()) {
        return;
    }
    // The request id travels inside the handler, which lets the contents match a late reply to its
    // request.
    SmartPtr<PluginDeviceContentsAsyncReplyHandler> handler(new PluginDeviceContentsAsyncReplyHandler(
        contents, requestId, &PluginDeviceContents::onParameterTextComputed,
        &PluginDeviceContents::onParameterTextComputeFailed));
    contents->getPluginHostProxy()->computeParameterTextFromNormalizedValue(
        contents->getPluginInstanceId(), getPluginParamIndex(), value, handler.get());
}

// The reverse of the conversion above, under the same conditions but with its own pair of
// callbacks.
void PluginDeviceParameterAtom::askEngineToComputeNormalizedValueFromText(int32_t requestId, const String& text)
{
    PluginDeviceContents* contents = owningContents();
    if (contents == nullptr || !contents->hasPluginInstance() || contents->isDetached()) {
        return;
    }
    SmartPtr<PluginDeviceContentsAsyncReplyHandler> handler(new PluginDeviceContentsAsyncReplyHandler(
        contents, requestId, &PluginDeviceContents::onParameterValueComputed,
        &PluginDeviceContents::onParameterValueComputeFailed));
    contents->getPluginHostProxy()->computeParameterNormalizedValueFromText(
        contents->getPluginInstanceId(), getPluginParamIndex(), text, handler.get());
}

// Unreadable data gives an empty menu rather than a null pointer: an IOException is logged and a
// fresh ContextMenuInfo returned. Other exception types pass through to the caller.
SmartPtr<plugin::ContextMenuInfo> PluginDeviceParameterAtom::readMenuInfo(const std::vector<unsigned char>& data)
{
    try {
        SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(&data));
        return plugin::ContextMenuInfo::read(*in);
    } catch (const base::core::IOException& e) {
        base::core::StringBuilder text;
        text << "Could not read context menu info from application: " << e.getMessage();
        System::err()->println(text.toString());
    }
    return SmartPtr<plugin::ContextMenuInfo>(new plugin::ContextMenuInfo());
}

void PluginDeviceParameterAtom::createdContextMenu(const std::vector<unsigned char>& menuInfoData)
{
    PluginDeviceContents* contents = owningContents();
    if (contents == nullptr || contents->isDetached()) {
        return;
    }
    // Parsed before the instance check, so malformed data is logged even when there is no plug-in
    // instance to receive the menu.
    SmartPtr<plugin::ContextMenuInfo> menu = readMenuInfo(menuInfoData);
    if (contents->hasPluginInstance()) {
        contents->getPluginHostProxy()->createdContextMenu(contents->getPluginInstanceId(), menu.get());
    }
}

engine::ProcessorCreatorSingletonBase* PluginDeviceParameterAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<PluginDeviceParameterAtomProcessor>::getInstance();
}

// The node's constructor reads the parameter index, obsolete state and GUI value from this atom,
// so they should be in place before this is called.
EngineObjectNode* PluginDeviceParameterAtom::instantiateNode()
{
    return new PluginDeviceParameterAtomNode(this);
}

EngineObjectNode* ClapPluginDeviceParameterAtom::instantiateNode()
{
    return new ClapPluginDeviceParameterAtomNode(this);
}

} // namespace tmo::core
